/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Build target: "exe" (desktop shell), "andAPP" or "iOSAPP". */
  readonly VITE_BUILD_TARGET: string
  /** Service base URL used inside the desktop shell (and by the dev server). */
  readonly VITE_SERVICE_URL: string
  /** The product's web site, shown in the title bar. */
  readonly VITE_SITE_URL: string
  /** Three-digit page key mixed into X-Request-Idx. */
  readonly VITE_PAGE_KEY: string
  /** Shared client key of the check values. */
  readonly VITE_CLIENT_KEY: string
  readonly VITE_FEEDBACK_URL: string
  readonly VITE_ANALYTICS_SRC: string
  /** WeChat open-platform application id ("wx" and 16 hexadecimal digits). */
  readonly VITE_WX_APPID: string
  /** WeChat QR-connect page; empty: the service's dev stand-in. */
  readonly VITE_WX_QR_URL: string
  /** The WeChat redirect page (`/html/wx_bind.html` on the service's web domain); empty: the service's. */
  readonly VITE_WX_REDIRECT_URL: string
}

interface ImportMeta {
  readonly env: ImportMetaEnv
}

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, any>
  export default component
}

interface Window {
  /** Page key, set by App when it is created. */
  lock_xtkey?: number
  /** Page-wide link opener, installed at start-up. */
  $opener?: { open(url: string): Promise<void> }
  uniCloud?: any
}
