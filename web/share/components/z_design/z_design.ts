import type { PropType } from 'vue'
import type { SharedRecord } from '../../share'

export const zDesignProps = {
  /** @description the kept record; its answer is a whole HTML page */
  shareData: { type: Object as PropType<SharedRecord>, required: true },
} as const

/** An HTML answer may open with the model's thoughts; the page shows only what follows. */
export function dropLeadingThink(container: Element): void {
  container.querySelector(':scope > think')?.remove()
}
