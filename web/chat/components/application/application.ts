import type { AppRecord, CategoryKey } from '../../../apps/data/app-data'
import { appData, categoryKeys } from '../../../apps/data/app-data'
import type { ConversationApp } from '../../stores/record'

export const PHONE_APP_DRAWER = 'phoneAppDrawer'

export const applicationProps = {
  /** @description empty: the wide-layout panel with the user box; "phoneAppDrawer": drawer mode */
  className: { type: String, default: '' },
} as const

export const applicationEmits = {
  /** @description a new conversation was appended and made current */
  switchRecord: () => true,
  /** @description the current conversation's app was replaced after an edit or a deletion */
  switchAPP: (app: ConversationApp) => !!app,
}

export interface ApplicationExpose {
  /** Opens the sign-in dialog the panel hosts. */
  loginShow(): void
}

export const LOGIN_FIRST = '请先完成登录'
export const CODE_TIP = '编程应用将使用编程大模型，体验更佳！'

/**
 * The lists under the tabs: a fresh copy of the built-in rows of each category, with the
 * user's own apps of that category first while signed in (never while signed out).
 */
export function appLists(userApps: Record<string, AppRecord[] | undefined>, signedIn: boolean): Record<CategoryKey, AppRecord[]> {
  const lists = {} as Record<CategoryKey, AppRecord[]>
  for (const key of categoryKeys) {
    const own = signedIn && Array.isArray(userApps?.[key]) ? userApps[key]! : []
    lists[key] = [...own, ...appData[key].map((row) => ({ ...row }))]
  }
  return lists
}
