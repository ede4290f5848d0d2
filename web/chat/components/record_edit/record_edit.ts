import type { Conversation } from '../../stores/record'

/** Longest conversation name the editor accepts. */
export const NAME_MAX = 15

export interface RecordEditExpose {
  /** Open the editor for a conversation and its index in the store's `data`. */
  show(conversation: Conversation, index: number): void
}

export interface EditedFields {
  name: string
  model: string
}

/** Saving writes only when the name or the model differs from what the editor opened with. */
export function editChanged(opened: EditedFields, edited: EditedFields): boolean {
  return opened.name !== edited.name || opened.model !== edited.model
}
