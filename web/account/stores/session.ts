/**
 * The start-up sign-in check and sign-out.
 *
 * Exports: `signInCheck(hooks)`, `signOut()`, `EXPIRED_TEXT`. While the check's reads run,
 * `cloudLoading` (from `./cloud`) is true.
 */
import { ElMessage } from 'element-plus'
import { useUserStore, copyProfile, GUEST_NAME } from './user'
import { cloudLoading, collection, firstDoc } from './cloud'
import { loadList, newStartupRun, refreshCurrent, type Reopen } from '../../chat/stores/record-sync'
import { loadUserApps } from '../../apps/stores/app'

export const EXPIRED_TEXT = '登录失效，请重新登录'

export interface SignInHooks {
  /** A guest is asked to sign in (the dialog, or the user centre on a mobile device). */
  openSignIn: () => void
  /** Open the current conversation again without a cloud read. */
  reopen: Reopen
}

/**
 * Run once per start. For a signed-in user, refreshes the current conversation and reads the
 * profile side by side; a missing profile means the sign-in expired. Resolves when every read
 * it started has ended.
 */
export async function signInCheck(hooks: SignInHooks): Promise<void> {
  const user = useUserStore()
  if (!user.uid) {
    hooks.openSignIn()
    return
  }
  cloudLoading.value = true
  const run = newStartupRun()
  const refresh = refreshCurrent(run, hooks.reopen)

  const profile = (async () => {
    let doc: Record<string, unknown> | undefined
    try {
      doc = await firstDoc(collection('User-Info').doc(user.uid).get())
    } catch (err) {
      console.warn('[user] profile read failed', err)
      cloudLoading.value = false
      return
    }
    if (!doc) {
      expire()
      return
    }
    copyProfile(doc)
    await Promise.all([loadList(run, hooks.reopen), loadUserApps()])
  })()

  await Promise.all([refresh, profile])
}

// The account behind the stored sign-in is gone: continue as a guest, keeping local data.
function expire() {
  const user = useUserStore()
  ElMessage.warning(EXPIRED_TEXT)
  user.uid = ''
  user.name = GUEST_NAME
  localStorage.removeItem('uni_id_token')
  localStorage.removeItem('uni_id_token_expired')
  cloudLoading.value = false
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
