import { openUrl } from '../helpers/opener'
import { isOpenableAddress, OPENAHREF_ATTR } from './sanitize'

type Open = (url: string) => Promise<unknown>

/**
 * Opens an address from an answer through the link opener. Only http, https, mailto and tel
 * leave; anything else (javascript:, file:, a relative path) is refused and reported as false.
 */
export function openahref(url: unknown, open: Open = openUrl): boolean {
  if (!isOpenableAddress(url)) {
    console.warn('[openahref] refused', url)
    return false
  }
  open(url.trim()).catch((error) => console.error('[openahref]', error))
  return true
}

/**
 * Click delegation for an answer container: links and elements whose handler called
 * `openahref('…')` open through the link opener instead of navigating the application.
 */
export function handleAnswerClick(event: MouseEvent, open: Open = openUrl): void {
  const start = event.target as Element | null
  // The nearest of the two wins, as the browser's own handling would.
  const hit = start?.closest?.(`[${OPENAHREF_ATTR}], a[href]`)
  if (!hit) return
  const marked = hit.hasAttribute(OPENAHREF_ATTR)
  const url = hit.getAttribute(marked ? OPENAHREF_ATTR : 'href') ?? ''
  // In-page anchors (#notes) stay in the page.
  if (!marked && url.startsWith('#')) return
  event.preventDefault()
  openahref(url, open)
}

declare global {
  interface Window {
    openahref?: (url: string) => void
  }
}

/** Publishes `openahref` for code that calls it by name. */
export function installOpenahref(target: Window = window): void {
  target.openahref = (url: string) => void openahref(url)
}
