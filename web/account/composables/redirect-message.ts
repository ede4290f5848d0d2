// What the WeChat redirect route hands the dialog that holds its frame. The served page
// `html/wx_bind.html` does the same in plain script.
import { SHELL_ORIGIN } from '../../foundation/config'

/** The message for a redirect's `code` and `state`; `wx_error1` when either is missing. */
export function redirectMessage(code: string | undefined, state: string | undefined): string {
  if (!code || !state) return 'wx_error1'
  return (state === 'bind' ? 'wx_bind$' : 'wx_success$') + code
}

/** The application's own page origins: this page's and the desktop shell's. */
export function appOrigins(own: string = location.origin): string[] {
  return own === SHELL_ORIGIN ? [own] : [own, SHELL_ORIGIN]
}

/**
 * Posts to the parent window, addressed to each of the application's origins in turn: the
 * browser delivers only to a parent of the named origin, so no other page ever reads it.
 */
export function tellParent(message: string, target: Window | null = window.parent): void {
  if (!target || target === window) return
  for (const origin of appOrigins()) {
    try {
      target.postMessage(message, origin)
    } catch {
      // An origin this engine cannot use as a target; the others still go out.
    }
  }
}
