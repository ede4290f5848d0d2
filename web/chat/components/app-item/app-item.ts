import type { PropType } from 'vue'
import type { AppRecord } from '../../../apps/data/app-data'

export const appItemProps = {
  /** @description the app record the tile shows */
  ItemData: { type: Object as PropType<AppRecord>, required: true },
} as const

export const appItemEmits = {
  /** @description the edit control of a user app (does not count as a click on the tile) */
  editApp: () => true,
}
