import type { PropType } from 'vue'
import type { AccountForm } from '../../composables/account-form'

export const accountFieldsProps = {
  /** @description the form the fields edit in place */
  form: { type: Object as PropType<AccountForm>, required: true },
  /** @description seconds left before another code may be requested; 0: now */
  countdown: { type: Number, default: 0 },
  /** @description the code field takes digits (the sign-in dialog's numeric keypad) */
  numericCode: { type: Boolean, default: false },
} as const

export const CODE_EVENT = 'code'
export const ENTER_EVENT = 'enter'

export const accountFieldsEmits = {
  /** the code button was pressed */
  [CODE_EVENT]: () => true,
  /** Enter in the confirmation field */
  [ENTER_EVENT]: () => true,
}
