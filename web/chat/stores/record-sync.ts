/**
 * Cloud reads of the conversation store. A reply is applied only when the document's `_id`
 * is still the current conversation's; a late reply for another conversation is dropped.
 *
 * Exports: `refreshCurrent(run, reopen)`, `loadList(run, reopen)`, `readOnOpen(reopen)`,
 * `newStartupRun()`. `reopen` opens the current conversation again without a cloud read.
 */
import { toRaw } from 'vue'
import { useUserStore } from '../../account/stores/user'
import { collection, firstDoc } from '../../foundation/cloud'
import { deepCopy } from '../../foundation/helpers/deep-copy'
import { cloudLoading } from './cloud-loading'
import { useAppStore } from '../../apps/stores/app'
import { RECORDS, defaultConversation, isCloudId, useRecordStore, type Conversation } from './record'

export type Reopen = () => void

/** State shared by the start-up refresh and the list load of one start. */
export interface StartupRun {
  refreshed: boolean
}

export const newStartupRun = (): StartupRun => ({ refreshed: false })

const readDoc = (id: string) => firstDoc<Conversation>(collection(RECORDS).doc(id).get())

// Copy the fields of a document read for the conversation that is current now, if it still is.
function applyToCurrent(doc: Conversation | undefined, fields: (keyof Conversation)[]): boolean {
  const store = useRecordStore()
  const current = store.thisData
  if (!doc || doc._id !== current._id) return false
  for (const f of fields) (current as any)[f] = doc[f]
  return true
}

/** Start-up: bring the current conversation's entries from its document. */
export async function refreshCurrent(run: StartupRun, reopen: Reopen): Promise<void> {
  const store = useRecordStore()
  const id = store.thisData._id
  if (!isCloudId(id)) return
  let doc: Conversation | undefined
  try {
    doc = await readDoc(id)
  } catch (err) {
    console.warn('[record] refresh failed', err)
    cloudLoading.value = false
    return
  }
  if (!doc) return
  if (applyToCurrent(doc, ['record', 'updata_time', 'plus'])) {
    run.refreshed = true
    reopen()
  }
  cloudLoading.value = false
}

/**
 * Start-up, after the profile: the account's conversations replace the local list. Entries
 * already on the device are kept by `_id`; the others are read when a conversation is opened.
 * Conversations started while the list was on its way stay, after the listed ones: the reply
 * cannot know them, and dropping them would lose the user's click.
 */
export async function loadList(run: StartupRun, reopen: Reopen): Promise<void> {
  const store = useRecordStore()
  const uid = useUserStore().uid
  const known = new Set(store.data.map((c) => toRaw(c)))
  let docs: Conversation[]
  try {
    const reply = await collection(RECORDS).where({ uid }).field({ name: true, app: true, plus: true, count: true, model: true }).get()
    docs = reply?.result?.data ?? []
  } catch (err) {
    console.warn('[record] list load failed', err)
    cloudLoading.value = false
    return
  }

  const listed = new Set(docs.map((d) => d._id))
  const started = store.data.filter((c) => !known.has(toRaw(c)) && !listed.has(c._id))
  if (!docs.length && !started.length) {
    store.data = [defaultConversation(useAppStore().Config.model, '/img/logo.png', false)]
    store.thisIndex = 0
    reopen()
    cloudLoading.value = false
    return
  }

  const local = new Map<string, Conversation['record']>(deepCopy(store.data).map((c) => [c._id, c.record]))
  const currentId = store.thisData?._id
  const list: Conversation[] = docs.map(({ updata_time, ...doc }) => ({ ...doc, record: local.get(doc._id) ?? [] }))
  list.push(...started)
  store.data = list
  store.thisIndex = Math.max(0, list.findIndex((c) => c._id === currentId))

  // A conversation just started has nothing in the cloud to read.
  if (run.refreshed || started.some((c) => c._id === currentId)) {
    cloudLoading.value = false
    return
  }
  try {
    const doc = await readDoc(store.thisData._id)
    if (applyToCurrent(doc, ['record', 'updata_time', 'plus'])) reopen()
  } catch (err) {
    console.warn('[record] read of the current conversation failed', err)
  } finally {
    cloudLoading.value = false
  }
}

/** On opening: a conversation whose entries were not read since the list load reads them now. */
export async function readOnOpen(reopen: Reopen): Promise<void> {
  const store = useRecordStore()
  const current = store.thisData
  // A local-only conversation has no document to read.
  if (current.updata_time || !useUserStore().uid || !isCloudId(current._id)) return
  cloudLoading.value = true
  let doc: Conversation | undefined
  try {
    doc = await readDoc(current._id)
  } catch (err) {
    console.warn('[record] read on opening failed', err)
  } finally {
    cloudLoading.value = false
  }
  if (applyToCurrent(doc, ['record', 'app', 'updata_time', 'name', 'plus'])) reopen()
}
