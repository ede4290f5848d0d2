import type { ConversationApp, Conversation } from '../../stores/record'

export const DRAWER_CLASS = 'phoneRecordDrawer'

export const recordProps = {
  /** @description empty on wide layouts; "phoneRecordDrawer" inside the narrow layout's drawer */
  className: { type: String, default: '' },
} as const

export const SWITCH = 'switch'
export const SWITCH_STOP = 'switchStop'
export const ADD_APP = 'addAPPRe'

export const recordEmits = {
  /** @description the current conversation changed; "del" when because of a deletion */
  [SWITCH]: (reason?: 'del') => reason === undefined || reason === 'del',
  /** @description stop the answer being written */
  [SWITCH_STOP]: () => true,
  /** @description the drawer's apps button */
  [ADD_APP]: () => true,
}

export interface RecordExpose {
  /** The settings action: the dialog on wide layouts, the page `/m_setup` in the drawer. */
  setupClick(): void
}

/** The app of a conversation made with the new-conversation button. */
export const NEW_CONVERSATION_APP: ConversationApp = { id: 'vexo', name: 'TamsaAI', emoji: 'vx', type: 'role', img: './img/logo.png' }
export const NEW_CONVERSATION_NAME = '新建会话'

export const LAST_ONE_TEXT = '最后一个会话就留着吧！'
export const deleteQuestion = (name: string) => `确认删除『 ${name} 』会话？`

/** The number an item shows: `count`, or the loaded entries when `count` is 0. */
export function entryCount(c: Pick<Conversation, 'count' | 'record'>): number {
  return c.count || c.record?.length || 0
}

export const isToolConversation = (c: Pick<Conversation, 'app'>) => c.app?.type === 'aiplus'
