/**
 * What every way of signing in shares: the account object, the profile read that follows it,
 * the upload of a new account's guest conversations, and the fresh start at "/".
 *
 * Exports: `accountObject()`, `errorText(err)`, `readSignInProfile(data)`, `setGuestUpload(fn)`,
 * `uploadGuestConversations()`, `restartAtHome(delay)`, `SIGN_IN_CAPTCHA`.
 */
import { call, uniCloud } from '../../foundation/cloud'

/** The sign-in service asks for a captcha only after repeated failures; the dialog has no input for one. */
export const SIGN_IN_CAPTCHA = 'abcdef'

export interface SignInResult {
  uid: string
  newToken?: { token: string; tokenExpired?: number }
  type?: string
}

export function accountObject() {
  return uniCloud().importObject('uni-id-co')
}

/** The message a refused account call carries for the user. */
export function errorText(err: unknown): string {
  const e = err as { detail?: { errMsg?: string }; errMsg?: string } | undefined
  return e?.detail?.errMsg || e?.errMsg || '请求错误'
}

/** The profile of the account just signed in (`A_User-info`); rejects after the wrapper's warning. */
export async function readSignInProfile(data: { email: string } | { wx: true }): Promise<Record<string, unknown>> {
  const reply = await call<{ data?: Record<string, unknown> }>('A_User-info', data)
  return reply.data ?? {}
}

// The guest's conversations belong to the chat feature, which this feature does not import:
// the application registers the upload when it is put together.
let guestUpload: () => Promise<unknown> = async () => undefined

export function setGuestUpload(upload: () => Promise<unknown>): void {
  guestUpload = upload
}

/** Uploads the guest's local conversations to the account just created. */
export function uploadGuestConversations(): Promise<unknown> {
  return guestUpload()
}

/** Starts the application anew at "/", so the start-up sign-in check runs for the account. */
export function restartAtHome(delay = 0): void {
  setTimeout(() => location.assign('/'), delay)
}
