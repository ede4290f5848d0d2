/**
 * The account's side of a session: a stored sign-in that expired, and sign-out.
 *
 * Exports: `readProfile(uid)`, `expireSignIn()`, `signOut()`, `EXPIRED_TEXT`. The start-up
 * check that runs them with the other reads is the chat page's (`chat/stores/startup`).
 */
import { ElMessage } from 'element-plus'
import { collection, firstDoc } from '../../foundation/cloud'
import { useUserStore, GUEST_NAME } from './user'

export const EXPIRED_TEXT = '登录失效，请重新登录'

/** The user's `User-Info` document; undefined when the account is gone. */
export function readProfile(uid: string): Promise<Record<string, unknown> | undefined> {
  return firstDoc(collection('User-Info').doc(uid).get())
}

/** The account behind the stored sign-in is gone: continue as a guest, keeping local data. */
export function expireSignIn(): void {
  const user = useUserStore()
  ElMessage.warning(EXPIRED_TEXT)
  user.uid = ''
  user.name = GUEST_NAME
  localStorage.removeItem('uni_id_token')
  localStorage.removeItem('uni_id_token_expired')
}

/**
 * Forget everything on this device and restart as a guest. Storage is cleared twice because a
 * store may write itself back between the first clear and the reload.
 */
export function signOut(reload: () => void = () => location.reload()): void {
  const user = useUserStore()
  user.uid = ''
  user.name = GUEST_NAME
  localStorage.clear()
  setTimeout(() => {
    localStorage.clear()
    reload()
  }, 100)
}
