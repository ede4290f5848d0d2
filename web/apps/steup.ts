import type { ExtractPropTypes } from 'vue'
import type { ChatConfig } from './stores/app'

export const steupProps = {
  /** @description absent on the settings page; "PC_config" inside the settings dialog */
  className: { type: String, default: '' },
} as const

export type SteupProps = ExtractPropTypes<typeof steupProps>

export interface SteupExpose {
  /** Take the snapshot of `Config` (and, on the narrow layout, scroll to the top). */
  setOld(): void
  /** Write `Config` to the cloud when it differs from the snapshot. */
  steupSY(): void
}

export const TEMPERATURES = [
  { value: 0.6, label: '保守' },
  { value: 1, label: '默认' },
  { value: 1.1, label: '创新' },
] as const

/** Form start: a stored `Config` without `lenovo` counts as off, and stores it so. */
export function completeConfig(config: ChatConfig): void {
  if (!('lenovo' in config)) config.lenovo = false
}

/**
 * The snapshot rule: one cloud write when the whole `Config` differs in its JSON text from the
 * snapshot; a value changed and changed back writes nothing.
 */
export function createSnapshot(read: () => unknown, write: () => void) {
  let taken = JSON.stringify(read())
  return {
    take() {
      taken = JSON.stringify(read())
    },
    flush() {
      const now = JSON.stringify(read())
      if (now === taken) return
      taken = now
      write()
    },
  }
}
