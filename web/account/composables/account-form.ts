// The e-mail, code and password form shared by registration, reset and binding: its fields,
// limits and rules with their messages.
import type { FormItemRule, FormRules } from 'element-plus'
import { toast } from '../../foundation/helpers/feedback'
import { isEmail, isPassword } from './formats'

export interface AccountForm {
  email: string
  code: string
  password: string
  passwordEnter: string
}

export const emptyAccountForm = (): AccountForm => ({ email: '', code: '', password: '', passwordEnter: '' })

export const LIMITS = { email: 50, code: 6, password: 16 } as const

export const PASSWORD_FORMAT_TEXT = '密码须包含字母和数字，长度6-16位'

// An empty field is the required rule's to report.
const emailFormat: FormItemRule['validator'] = (_rule, value: string, done) =>
  !value || isEmail(value) ? done() : done(new Error('请输入正确的邮箱'))

export const accountRules: FormRules<AccountForm> = {
  email: [
    { required: true, message: '邮箱不能为空', trigger: 'change' },
    { validator: emailFormat, message: '请输入正确的邮箱', trigger: 'blur' },
  ],
  code: [
    { required: true, message: '验证码不能为空', trigger: 'blur' },
    { pattern: /^\d{6}$/, message: '请输入正确的验证码', trigger: 'blur' },
  ],
  password: [{ required: true, message: '密码不能为空', trigger: 'blur' }],
  passwordEnter: [{ required: true, message: '请再次确认密码', trigger: 'blur' }],
}

/**
 * The checks before registration, reset or binding is sent, each with its warning: password
 * format, confirmation, then the form rules (`validate`). True when the form may be sent.
 */
export async function accountFormReady(form: AccountForm, validate: () => Promise<boolean>): Promise<boolean> {
  if (!isPassword(form.password)) {
    toast('warning', PASSWORD_FORMAT_TEXT)
    return false
  }
  if (form.password !== form.passwordEnter) {
    toast('warning', '密码确认错误')
    return false
  }
  if (!(await validate())) {
    toast('warning', '请检查表单信息')
    return false
  }
  return true
}
