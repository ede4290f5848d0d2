/**
 * The chat page's start-up sign-in check: the account's profile, the conversations and the
 * apps are read side by side while `cloudLoading` is true.
 *
 * Exports: `signInCheck(hooks)`.
 */
import { copyProfile, useUserStore } from '../../account/stores/user'
import { expireSignIn, readProfile } from '../../account/stores/session'
import { loadUserApps } from '../../apps/stores/app'
import { cloudLoading } from './cloud-loading'
import { loadList, newStartupRun, refreshCurrent, type Reopen } from './record-sync'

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
      doc = await readProfile(user.uid)
    } catch (err) {
      console.warn('[user] profile read failed', err)
      cloudLoading.value = false
      return
    }
    if (!doc) {
      expireSignIn()
      cloudLoading.value = false
      return
    }
    copyProfile(doc)
    await Promise.all([loadList(run, hooks.reopen), loadUserApps()])
  })()

  await Promise.all([refresh, profile])
}
