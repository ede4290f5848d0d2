// The page-wide link opener: every external link leaves through here, so inside the desktop
// shell it opens in the system browser instead of replacing the application.
import { SHELL_PROTOCOL } from '@/foundation/config'

type OpenUrl = (url: string) => Promise<unknown>

export interface LinkOpener {
  open(url: string): Promise<void>
}

// Globbed rather than imported so that the page still builds and runs where the bridge
// modules are absent; outside the shell they could not answer anyway.
const shellOpener = import.meta.glob<{ openUrl: OpenUrl }>('../shell/opener.ts')

// The opened page gets no handle on ours (`window.opener`) and no referrer.
function browserOpen(url: string): Promise<unknown> {
  window.open(url, '_blank', 'noopener,noreferrer')
  return Promise.resolve()
}

/** Loads the means of opening a URL that fits where the page runs. */
export async function loadOpenUrl(protocol: string = window.location.protocol): Promise<OpenUrl> {
  const load = shellOpener['../shell/opener.ts']
  if (protocol !== SHELL_PROTOCOL || !load) return browserOpen
  return (await load()).openUrl
}

export function createOpener(openUrl: OpenUrl): LinkOpener {
  return {
    async open(url: string) {
      await openUrl(url)
    },
  }
}

function suppressContextMenu(event: Event) {
  event.preventDefault()
}

/**
 * Start-up step: loads the opener in the background, then cancels every context menu and
 * publishes the page-wide opener.
 */
export async function installOpener(): Promise<void> {
  const openUrl = await loadOpenUrl()
  window.addEventListener('contextmenu', suppressContextMenu)
  window.$opener = createOpener(openUrl)
}

/** Opens a URL through the page-wide opener; fails while start-up has not installed it. */
export function openUrl(url: string): Promise<void> {
  const opener = window.$opener
  if (!opener) return Promise.reject(new Error('[opener] the link opener is not installed yet'))
  return opener.open(url)
}

/** Click handler for anchors: opens the anchor's address through the opener instead of navigating. */
export function openLink(event: MouseEvent): Promise<void> {
  const anchor = (event.target as Element | null)?.closest?.('a')
  event.preventDefault()
  const href = anchor?.getAttribute('href')
  return href ? openUrl(href) : Promise.resolve()
}
