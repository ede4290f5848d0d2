export const mRecordEmits = {
  /** @description the current conversation changed (forwarded from the list, without its reason) */
  switch: () => true,
  /** @description the apps button was pressed */
  addAPPRe: () => true,
}

export interface MRecordExpose {
  show(): void
  close(): void
}

/** The mark "open" follows the opening movement by this much (ms). */
export const OPEN_MARK_DELAY = 200
