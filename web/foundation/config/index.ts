// Where the page finds tamsa-service, and the build settings the pages share.

const env = import.meta.env

/** The desktop shell serves the page from its own scheme. */
export const SHELL_PROTOCOL = 'tamsa:'

export const SITE_URL: string = env.VITE_SITE_URL || 'https://tamsa.ai'
export const FEEDBACK_URL: string = env.VITE_FEEDBACK_URL || SITE_URL

interface PageLocation {
  protocol: string
  origin: string
}

/**
 * Base URL of the service, without a trailing slash. Inside the shell and on the Vite dev
 * server the page's own origin serves no API, so the build setting applies; everywhere else
 * the service itself served the page, so its origin is the service.
 */
export function resolveServiceUrl(
  location: PageLocation,
  configured: string = env.VITE_SERVICE_URL || 'http://127.0.0.1:8787',
  dev: boolean = env.DEV,
): string {
  const useConfigured = location.protocol === SHELL_PROTOCOL || dev || !/^https?:$/.test(location.protocol)
  const base = useConfigured ? configured : location.origin
  return base.replace(/\/+$/, '')
}

export const SERVICE_URL: string =
  typeof window === 'undefined' ? '' : resolveServiceUrl(window.location)

/** Built-in endpoints, used while the remote configuration names none. */
export const DEFAULT_CHAT_URL = `${SERVICE_URL}/ai`
export const DEFAULT_LENOVO_URL = `${SERVICE_URL}/lenovo`
export const REMOTE_CONFIG_URL = `${SERVICE_URL}/vexo.json`
/** The AI+ tools' endpoints: web page reader, document upload, image search. */
export const DOCS_URL = `${SERVICE_URL}/get_docs`
export const UPLOAD_DOC_URL = `${SERVICE_URL}/uploadDoc`
export const SEARCH_IMG_URL = `${SERVICE_URL}/search_img`

/** The desktop shell's page origin: a frame of the service posts its answers there too. */
export const SHELL_ORIGIN = 'tamsa://localhost'

/** The product website's policy pages, opened from the sign-in dialog. */
export const PRIVACY_URL = `${SITE_URL}/html/privacy.html`
export const AGREEMENT_URL = `${SITE_URL}/html/agreement.html`

/**
 * WeChat QR sign-in. Empty QR and redirect settings mean the dev stand-in of the service the
 * cloud kit talks to (`/dev/wechat/qrconnect`, `/html/wx_bind.html`); a deployment sets the
 * open platform's QR-connect page and the redirect page on its web domain.
 */
export const WX_APPID: string = env.VITE_WX_APPID || 'wx0000000000000000'
export const WX_QR_URL: string = env.VITE_WX_QR_URL || ''
export const WX_REDIRECT_URL: string = env.VITE_WX_REDIRECT_URL || ''
