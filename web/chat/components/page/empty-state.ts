import type { ExtractPropTypes, PropType } from 'vue'
import type { GuideQuestion } from '../../../foundation/remote-config'

export const emptyStateProps = {
  /** @description the guide questions shown under "你可以这样问" */
  guides: { type: Array as PropType<GuideQuestion[]>, default: () => [] },
  /** @description narrow layout: adds the row of hints under the header controls */
  narrow: Boolean,
  /** @description whether to offer the link to the product's downloads (not in app builds) */
  siteLink: { type: Boolean, default: true },
} as const

export type EmptyStateProps = ExtractPropTypes<typeof emptyStateProps>

export const emptyStateEmits = {
  /** @description a guide question was clicked */
  ask: (guide: GuideQuestion) => !!guide,
  /** @description the link to the product's website */
  site: () => true,
}
