import type { ModelEntry } from '../../../foundation/remote-config'

/** The hub's value in every model select. */
export const HUB_VALUE = 'vx_hub'

/** The model list's entries as options, in list order, every entry included. */
export function modelOptions(list: ModelEntry[] | undefined): ModelEntry[] {
  return Array.isArray(list) ? list.filter((e) => e && typeof e.val === 'string').map((e) => ({ ...e })) : []
}
