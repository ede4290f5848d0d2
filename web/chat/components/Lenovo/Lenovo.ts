import type { ExtractPropTypes } from 'vue'

export const lenovoProps = {
  /** @description whether the input field the list belongs to has the focus */
  focus: Boolean,
  /** @description tool mode (web search panel): service order, opens downwards */
  plus: Boolean,
} as const

export type LenovoProps = ExtractPropTypes<typeof lenovoProps>

export const UP_INPUT = 'upInput'
export const SHOW_BOL = 'showBol'

export const lenovoEmits = {
  /** @description put `text` into the input field; with `submit` also send it */
  [UP_INPUT]: (text: string, submit: boolean) => typeof text === 'string' && typeof submit === 'boolean',
  /** @description the list's visibility, each time it is evaluated */
  [SHOW_BOL]: (shown: boolean) => typeof shown === 'boolean',
}

export interface Suggestion {
  q: string
}

export const HIDE_AFTER_BLUR_MS = 200
export const EMPTY_AFTER_CLEAR_MS = 200
export const HIDE_AFTER_PICK_MS = 220
export const MOBILE_LIMIT = 6
/** Space between the edit box and the list above it. */
export const LIST_GAP_PX = 18

/** Suggestions in display order: nearest the input box is the service's first one in chat mode. */
export function arrange(list: Suggestion[], plus: boolean, mobile: boolean): Suggestion[] {
  if (mobile) return list.slice(0, MOBILE_LIMIT)
  return plus ? [...list] : [...list].reverse()
}

/** The next highlighted index for an arrow key, wrapping at both ends; -1 is "none". */
export function moveHighlight(index: number, length: number, key: 'ArrowDown' | 'ArrowUp'): number {
  if (length <= 0) return -1
  if (key === 'ArrowDown') return index < 0 || index >= length - 1 ? 0 : index + 1
  return index <= 0 ? length - 1 : index - 1
}
