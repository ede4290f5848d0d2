import type { ConversationApp } from '../../stores/record'

export const mAppEmits = {
  /** @description a new conversation was appended and made current */
  switchRecord: () => true,
  /** @description the current conversation's app was replaced */
  switchAPP: (app: ConversationApp) => !!app,
}

export interface MAppExpose {
  show(): void
  close(): void
}
