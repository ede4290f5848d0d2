import type { ExtractPropTypes, PropType } from 'vue'

export interface ActionEntry {
  user?: string
  ai?: string
  type?: string
}

export const answerActionsProps = {
  /** @description the entry whose answer the row acts on */
  entry: { type: Object as PropType<ActionEntry>, required: true },
  /** @description the entry's index in the working list */
  index: { type: Number, required: true },
  /** @description whether it is the last entry */
  last: Boolean,
  /** @description the page's streaming state */
  streaming: Boolean,
} as const

export type AnswerActionsProps = ExtractPropTypes<typeof answerActionsProps>

export const REGENERATE = 'regenerate'
export const DELETE = 'delete'
export const SHARE = 'share'

export const answerActionsEmits = {
  [REGENERATE]: () => true,
  [DELETE]: () => true,
  /** @description open the share card for the entry at this index */
  [SHARE]: (index: number) => Number.isInteger(index) && index >= 0,
}
