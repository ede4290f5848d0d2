import type { ExtractPropTypes, PropType } from 'vue'

export const answerBodyProps = {
  /** @description the entry's `aiHtml`: rendered markdown, a rich HTML answer, a greeting or an error text */
  html: { type: String, default: '' },
  /** @description "html" shows the scoped rich-answer container, anything else the markdown body */
  type: { type: String as PropType<'md' | 'html' | string>, default: 'md' },
  /** @description the entry's index in the working list; names the rich container "AIHTMLID" + index */
  index: { type: Number, required: true },
} as const

export type AnswerBodyProps = ExtractPropTypes<typeof answerBodyProps>
