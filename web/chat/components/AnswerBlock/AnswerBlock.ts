import type { ExtractPropTypes, PropType } from 'vue'
import type { Entry } from '../../stores/record'

/** What the block shows of an entry; greeting entries (`tips`) are always markdown bodies. */
export type BlockEntry = Pick<Entry, 'type' | 'tips' | 'aiHtml' | 'reasoning' | 'rea_active' | 'rea_load' | 'references'>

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
