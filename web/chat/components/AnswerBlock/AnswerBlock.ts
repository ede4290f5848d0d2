import type { ExtractPropTypes, PropType } from 'vue'
import type { ReferenceItem } from '../ReferenceList/ReferenceList'

export interface BlockEntry {
  type?: string
  /** greeting entries are always shown as markdown bodies */
  tips?: string
  aiHtml?: string
  reasoning?: string
  rea_active?: string[]
  rea_load?: string
  references?: ReferenceItem[]
}

export const answerBlockProps = {
  /** @description the entry shown; its `rea_active` is changed in place when the panel opens or closes */
  entry: { type: Object as PropType<BlockEntry>, required: true },
  /** @description the entry's index in the working list (ids "ai-hui-html" + index, "AIHTMLID" + index) */
  index: { type: Number, required: true },
  /** @description whether it is the last entry */
  last: Boolean,
  /** @description the page's streaming state */
  streaming: Boolean,
  /** @description the think buffer of a rich answer ("true" once the thoughts are over) */
  thinkBuffer: { type: String, default: '' },
} as const

export type AnswerBlockProps = ExtractPropTypes<typeof answerBlockProps>
