/**
 * The conversation store `vexo_record` and its mirror in the cloud collection `User-Record`.
 *
 * Exports: `useRecordStore` (state `data`, `thisIndex`; getter `thisData`; operations
 * `getRecordID`, `PushReac`, `UpdateReac`, `CommIn`, `AddRecord`, `RegSYNC`, `deleteImg`,
 * `Delete`, `Empty`, `NullEmpty`, `AIEmpty`, `Remove`, `saveEntries`, `storeAfterDelete`),
 * `isCloudId`, `defaultConversation`, `storedEntries`, `MAX_ENTRIES`, and the types
 * `Conversation`, `ConversationApp`, `Entry`, `Reference`.
 * The cloud reads (start-up refresh, list load, read on opening) live in `record-sync.ts`.
 *
 * Cloud writes happen only for a synchronised conversation (a user is signed in and the
 * `_id` is a cloud id); they start after the local change and are never awaited.
 */
import { toRaw } from 'vue'
import { defineStore } from 'pinia'
import type {} from 'pinia-plugin-persistedstate'
import type { AppRecord } from '../../apps/data/app-data'
import { useUserStore } from '../../account/stores/user'
import { background, call, collection } from '../../foundation/cloud'
import { deepCopy } from '../../foundation/helpers/deep-copy'

/** One web source of an answer, as stored (the stream's extra fields are dropped on arrival). */
export interface Reference {
  title: string
  url: string
  logo_url?: string
  site_name?: string
}

/** One entry of a conversation: a question and its answer, or a greeting (`tips`). */
export interface Entry {
  user: string
  /** The answer as written; missing while it is being written or when it failed. */
  ai?: string
  type?: 'md' | 'html'
  id?: string
  Plus?: boolean
  tips?: string
  limit?: boolean
  reasoning?: string
  rea_active?: string[]
  references?: Reference[]
  // Display-only fields: `storedEntries` strips them.
  aiHtml?: string
  error?: boolean
  bol?: boolean
  rea_load?: string
}

/** A conversation's own copy of its app, with the three switches. */
export type ConversationApp = Partial<AppRecord> & Pick<AppRecord, 'id' | 'name'>

export interface Conversation {
  _id: string
  name: string
  model: string
  app: ConversationApp
  record: Entry[]
  updata_time?: number
  plus: Record<string, any>
  count: number
}

export const MAX_ENTRIES = 80
export const RECORDS = 'User-Record'

/** Local ids are "1" or five characters; the database's ids are longer. */
export function isCloudId(id: unknown): id is string {
  return typeof id === 'string' && id.length > 6
}

/**
 * The conversation a fresh store starts with. Remade ones (after clearing all, or an empty
 * cloud list) take the current default model and carry no prompt.
 */
export function defaultConversation(model = 'vx_hub', img = './img/logo.png', withPrompt = true): Conversation {
  const app: ConversationApp = { id: 'vexo', name: 'TamsaAI', emoji: 'vx', type: 'role', img }
  if (withPrompt) app.prompt = ''
  return { _id: '1', name: '默认会话', model, app, record: [], updata_time: 0, plus: {}, count: 0 }
}


/**
 * The entries as they are stored: a copy without the display-only fields, failed entries
 * dropped, reasoning panels closed.
 */
export function storedEntries(list: Entry[]): Entry[] {
  return deepCopy(list)
    .filter((e) => !e.error)
    .map((e) => {
      delete e.aiHtml
      delete e.bol
      delete e.rea_load
      if (e.rea_active) e.rea_active = []
      return e
    })
}

// The fields a save writes to the conversation's document.
function savedFields(c: Conversation, count: number) {
  return { record: c.record, app: c.app, name: c.name, model: c.model, plus: c.plus, count, updata_time: Date.now() }
}

// A copy for `add`: the database gives the id, and a fresh document has not been read yet.
function addable(c: Conversation) {
  const { _id, updata_time, ...rest } = deepCopy(c)
  return rest
}

function scrollListToEnd() {
  setTimeout(() => {
    const box = typeof document !== 'undefined' ? document.getElementById('listBoxH') : null
    if (box) box.scrollTop = box.scrollHeight
  }, 10)
}

// Conversations whose add is on its way, and whether they changed meanwhile.
const adding = new WeakMap<object, { again: boolean }>()

function synced(c: Conversation | undefined): boolean {
  return !!c && !!useUserStore().uid && isCloudId(c._id)
}

interface ListState {
  data: Conversation[]
  thisIndex: number
  readonly thisData: Conversation
  deleteImg(img: string[]): void
}

// Drop the conversations matched by `drop` (never the current one) with their documents and
// pictures; the current conversation keeps being current.
function dropWhere(store: ListState, drop: (c: Conversation) => boolean) {
  const currentId = store.thisData._id
  const all = deepCopy(store.data)
  const kept: Conversation[] = []
  const imgs: string[] = []
  all.forEach((c, i) => {
    if (i === store.thisIndex || !drop(c)) return void kept.push(c)
    if (synced(c)) {
      if (c.plus?.imgUrl) imgs.push(c.plus.imgUrl)
      background(collection(RECORDS).doc(c._id).remove())
    }
  })
  if (imgs.length) store.deleteImg(imgs)
  store.data = kept
  store.thisIndex = Math.max(0, kept.findIndex((c) => c._id === currentId))
}

export const useRecordStore = defineStore('vexo_record', {
  state: () => ({
    data: [defaultConversation()] as Conversation[],
    thisIndex: 0,
  }),
  getters: {
    thisData: (s): Conversation => s.data[s.thisIndex],
  },
  actions: {
    getRecordID(id: string): Conversation | undefined {
      return this.data.find((c) => c._id === id)
    },

    PushReac(arg?: { count?: number }) {
      const c = this.thisData
      if (synced(c)) {
        const count = arg?.count || c.record.length
        c.count = count
        background(collection(RECORDS).doc(c._id).update(savedFields(c, count)))
      } else if (!isCloudId(c._id)) {
        this.AddRecord()
      }
    },

    UpdateReac() {
      const c = this.thisData
      if (!synced(c)) return
      background(collection(RECORDS).doc(c._id).update(savedFields(c, c.record.length)))
    },

    CommIn(c: Conversation) {
      if (!synced(c)) return
      background(collection(RECORDS).doc(c._id).update({ name: c.name, app: c.app, model: c.model, updata_time: Date.now() }))
    },

    AddRecord() {
      if (useUserStore().uid) {
        // The id goes to the conversation copied now, even if another one is current by then.
        const target = this.thisData
        const raw = toRaw(target)
        const pending = adding.get(raw)
        if (pending) {
          // A second add while the first is on its way would leave a duplicate document;
          // the first one's reply writes the newer state instead.
          pending.again = true
        } else {
          const state = { again: false }
          adding.set(raw, state)
          background(
            collection(RECORDS)
              .add(addable(target))
              .then((reply) => {
                const id = reply?.result?.id
                if (!id) return
                target._id = id
                if (state.again) background(collection(RECORDS).doc(id).update(savedFields(target, target.count)))
              })
              .finally(() => adding.delete(raw)),
          )
        }
      }
      scrollListToEnd()
    },

    async RegSYNC(): Promise<boolean> {
      try {
        const reply = await collection(RECORDS).add(this.data.map(addable))
        return !!reply?.result
      } catch (err) {
        console.warn('[record] upload of local conversations failed', err)
        return false
      }
    },

    deleteImg(img: string[]) {
      background(call('A_User-set', { method: 'img', id: useUserStore().uid, img }))
    },

    Delete(id: string) {
      if (!useUserStore().uid || !isCloudId(id)) return
      const imgUrl = this.getRecordID(id)?.plus?.imgUrl
      if (imgUrl) this.deleteImg([imgUrl])
      background(collection(RECORDS).doc(id).remove())
    },

    Empty() {
      const uid = useUserStore().uid
      if (!uid) return
      const imgs = this.data.filter((c) => isCloudId(c._id) && c.plus?.imgUrl).map((c) => c.plus.imgUrl)
      if (imgs.length) this.deleteImg(imgs)
      background(collection(RECORDS).where({ uid }).remove())
    },

    NullEmpty() {
      dropWhere(this, (c) => {
        const record = c.record ?? []
        if (record.length === 1) return record[0].user === ''
        return record.length === 0 && !c.count
      })
    },

    AIEmpty() {
      dropWhere(this, (c) => c.app?.type === 'aiplus')
    },

    Remove() {
      const c = this.thisData
      const kept = deepCopy(c.plus ?? {})
      c.record = []
      c.plus = { v: Date.now() }
      c.count = 0
      if (!synced(c)) return
      if (kept.imgUrl) this.deleteImg([kept.imgUrl])
      for (const key of Object.keys(kept)) kept[key] = ''
      background(collection(RECORDS).doc(c._id).update({ record: [], app: c.app, plus: kept, count: 0, updata_time: Date.now() }))
    },

    /**
     * Write the chat page's working list back into the current conversation: display fields
     * stripped, failed entries dropped, the newest `MAX_ENTRIES` kept. A finished answer
     * without error is then saved to the cloud.
     */
    saveEntries(list: Entry[], finished?: Entry) {
      const entries = storedEntries(list).slice(-MAX_ENTRIES)
      const c = this.thisData
      c.record = entries
      c.count = entries.length
      if (finished && !finished.error) this.PushReac()
    },

    /**
     * After deleting the last entry the whole list is written back as it stands (no cut to the
     * newest entries) and the conversation's document follows.
     */
    storeAfterDelete(list: Entry[]) {
      const entries = storedEntries(list)
      const c = this.thisData
      c.record = entries
      c.count = entries.length
      this.UpdateReac()
    },
  },
  persist: true,
})
