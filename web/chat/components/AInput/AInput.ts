import type { ExtractPropTypes, PropType } from 'vue'

export interface InputModel {
  /** height in pixels that the page reserves for the input area */
  textareaHei: number
}

export const aInputProps = {
  /** @description the page's streaming state: the stop button replaces the send button */
  stopShow: Boolean,
  /** @description the page's cloud-loading state: a spinner replaces the send button */
  CloLoad: Boolean,
  /** @description the page's reserved input-area height */
  InputModel: { type: Object as PropType<InputModel>, default: () => ({ textareaHei: 92 }) },
} as const

export type AInputProps = ExtractPropTypes<typeof aInputProps>

export const SUBMIT = 'submit'
export const STOP = 'stopXY'
export const TO_END = 'getBGD'
export const UPDATE_MODEL = 'updataModel'

export const aInputEmits = {
  /** @description send the question in the box */
  [SUBMIT]: () => true,
  /** @description stop the answer being written */
  [STOP]: () => true,
  /** @description scroll the answer area to its end */
  [TO_END]: () => true,
  /** @description the input area's measured height changed */
  [UPDATE_MODEL]: (change: { key: 'textareaHei'; val: number }) => change.key === 'textareaHei',
}

export const MAX_LENGTH = 8000
export const MEASURE_AFTER_MS = 200
export const SUGGEST_DEBOUNCE_MS = 350
export const TOUR_AFTER_MS = 1000
export const TOUR_KEY = 'tour_active'
export const TOUR_DONE = 'huida'

/** What the suggestion list is asked for after an input: the text, or '' to hide it. */
export function suggestionQuery(text: string): string {
  return !text.includes('\n') && text.length >= 1 && text.length <= 99 ? text : ''
}

export function placeholder(mobile: boolean, acceptsInput: boolean): string {
  if (!mobile) return '问问TamsaAI，Enter 发送 / Shift+Enter 换行'
  return acceptsInput ? '问问TamsaAI，右滑可查看会话记录与设置~' : '正在使用AI+功能，请在上方进行输入'
}

/** Which control the bar shows at the right. */
export function buttonState(o: { cloLoad: boolean; accepts: boolean; streaming: boolean }): 'send' | 'stop' | 'spin' | 'none' {
  if (!o.cloLoad && o.accepts && !o.streaming) return 'send'
  if (o.streaming) return 'stop'
  if (o.cloLoad) return 'spin'
  return 'none'
}
