import type { ExtractPropTypes, PropType } from 'vue'

export const dialogProps = {
  /** @description heading of the dialog */
  title: { type: String, default: '标题' },
  /** @description width of the dialog, any CSS length */
  width: { type: String, default: '500px' },
  /** @description maximum height of the body, which scrolls beyond it */
  height: { type: String, default: 'auto' },
  /** @description distance from the top of the window */
  top: { type: String, default: '10vh' },
  /** @description whether the footer with its buttons is shown */
  footer: { type: Boolean, default: true },
  /** @description text of the primary footer button */
  sureText: { type: String, default: '确定' },
  /** @description whether the footer shows the "删除" button */
  deleteShow: { type: Boolean, default: false },
  /** @description visible when created */
  dev: { type: Boolean, default: false },
  /** @description whether the close button is shown; also whether Escape closes */
  showClose: { type: Boolean, default: true },
  /** @description extra class of the backdrop */
  modalClass: { type: String as PropType<string>, default: '' },
} as const

export type DialogProps = ExtractPropTypes<typeof dialogProps>

export const CLOSE_EVENT = 'close'
export const SURE_EVENT = 'sure'
export const DELETE_EVENT = 'cancelDelete'

export const dialogEmits = {
  [CLOSE_EVENT]: () => true,
  [SURE_EVENT]: () => true,
  [DELETE_EVENT]: () => true,
}

export interface DialogExpose {
  show(): void
  close(): void
}
