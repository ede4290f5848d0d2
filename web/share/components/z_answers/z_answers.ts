import type { PropType } from 'vue'
import type { SharedRecord } from '../../share'

export const zAnswersProps = {
  /** @description the kept record: question, markdown answer, reasoning */
  shareData: { type: Object as PropType<SharedRecord>, required: true },
} as const
