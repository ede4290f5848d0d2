/**
 * The app store `vexo_app`: the user's own apps, the chat settings and the offered models,
 * mirrored in the user's `User-APP` document (its id is the user's `uid`).
 *
 * Exports: `useAppStore` (state `APPData`, `Config`, `modelList`, `modelObj`; operations
 * `modelObjFun`, `SYNC`, `setModelList`, and the user apps' `categoryFull`, `addUserApp`,
 * `changeUserApp`, `deleteUserApp`), `loadUserApps()`, `resolveModel(model?)`,
 * `repairModel(conversation)`, `HUB_MODEL`. Model entries are the remote configuration's
 * (`ModelEntry` in `foundation/remote-config`).
 */
import { defineStore } from 'pinia'
import type {} from 'pinia-plugin-persistedstate'
import type { AppRecord } from '../data/app-data'
import { useUserStore } from '../../account/stores/user'
import { background, collection, firstDoc } from '../../foundation/cloud'
import type { ModelEntry } from '../../foundation/remote-config'
import { deepCopy } from '../../foundation/helpers/deep-copy'

export interface ChatConfig {
  model: string
  temperature: number
  context: boolean
  lenovo?: boolean
}

export const HUB_MODEL: ModelEntry = { bol: true, icon: 'vx_hub', name: 'TamsaHub', val: 'vx_hub' }
export const APPS = 'User-APP'
/** A category holding more than this many user apps takes no new or edited app (31 fit). */
export const USER_APP_LIMIT = 30

export const useAppStore = defineStore('vexo_app', {
  state: () => ({
    APPData: { role: [], office: [], life: [], learn: [], text: [], code: [], game: [] } as Record<string, AppRecord[]>,
    Config: { model: 'vx_hub', temperature: 1, context: true, lenovo: true } as ChatConfig,
    modelList: [] as ModelEntry[],
    modelObj: { vx_hub: { ...HUB_MODEL } } as Record<string, ModelEntry>,
  }),
  actions: {
    /** Rebuild `modelObj` from `modelList`; a default model that is gone or disabled falls back to the hub. */
    modelObjFun() {
      const map: Record<string, ModelEntry> = { vx_hub: { ...HUB_MODEL } }
      for (const entry of this.modelList) map[entry.val] = entry
      this.modelObj = map
      if (map[this.Config.model]?.bol !== true) this.Config.model = 'vx_hub'
    },

    setModelList(list: ModelEntry[]) {
      this.modelList = Array.isArray(list) ? list : []
      this.modelObjFun()
    },

    /** True when the category's user apps are over the limit. */
    categoryFull(type: string): boolean {
      const list = this.APPData[type]
      return Array.isArray(list) && list.length > USER_APP_LIMIT
    },

    /** Appends a copy to the category, creating its list on first use. */
    addUserApp(record: AppRecord) {
      ;(this.APPData[record.type] ??= []).push(deepCopy(record))
    },

    /** Replaces the app at `index` of `fromType`; a changed `type` moves it to the end of that category. */
    changeUserApp(record: AppRecord, index: number, fromType: string) {
      if (record.type === fromType) {
        this.APPData[fromType][index] = deepCopy(record)
        return
      }
      this.addUserApp(record)
      this.APPData[fromType]?.splice(index, 1)
    },

    deleteUserApp(type: string, index: number) {
      this.APPData[type]?.splice(index, 1)
    },

    /** Write one field ("APPData" or "Config") whole to the user's document. */
    SYNC(field: string) {
      const uid = useUserStore().uid
      if (!uid || (field !== 'APPData' && field !== 'Config')) return
      background(collection(APPS).doc(uid).update({ [field]: (this as any)[field] }))
    },
  },
  persist: true,
})

/** Start-up: the account's apps and settings replace the local ones whole. */
export async function loadUserApps(): Promise<void> {
  const uid = useUserStore().uid
  if (!uid) return
  const store = useAppStore()
  try {
    const doc = await firstDoc(collection(APPS).doc(uid).get())
    if (doc?.APPData) store.APPData = doc.APPData
    if (doc?.Config) store.Config = doc.Config
  } catch (err) {
    console.warn('[apps] read of the user apps failed', err)
  }
}

/** The model entry shown for a conversation's model (or the default model), else the hub. */
export function resolveModel(model?: string): ModelEntry {
  const store = useAppStore()
  return store.modelObj[model || store.Config.model] ?? store.modelObj.vx_hub ?? HUB_MODEL
}

/** A conversation whose model is not offered (or disabled) takes the default model. */
export function repairModel(conversation: { model: string }): void {
  const store = useAppStore()
  if (store.modelObj[conversation.model]?.bol !== true) conversation.model = store.Config.model
}
