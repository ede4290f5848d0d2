// The WeChat QR frame of the sign-in and binding dialogs, and the one message listener that
// takes the redirect page's answer from that frame only.
import { onBeforeUnmount, onMounted, watch, type Ref } from 'vue'
import { uniCloud } from '../../foundation/cloud'
import { WX_APPID, WX_QR_URL, WX_REDIRECT_URL } from '../../foundation/config'
import { toast } from '../../foundation/helpers/feedback'

// Fits WeChat's QR page into the frame: hides its title and info text and sizes the code.
export const WX_STYLE = [
  '* {margin:0;padding:0}',
  '.normalPanel .panelContent {width:160px;height:160px;margin:0 auto}',
  '.normalPanel .wrp_code {position:relative;width:160px;height:160px;margin:0}',
  '.impowerBox .title,.normalPanel .info {display:none}',
  '.impowerBox .qrcode {margin-top:0;border:0;width:160px;height:160px;border-radius:12px;}',
  '.web_qrcode_switch_wrp {margin-top:0}',
  '.qlogin_user_nickname {margin-bottom:5px;}',
  '.weui-btn,button {cursor:pointer}',
  '.web_qrcode_type_iframe {display:flex;justify-content:center;align-items:center;}',
].join('\n')

export interface WxPages {
  appid: string
  qrUrl: string
  redirectUrl: string
}

/** The configured pages; empty settings point at the service the cloud kit talks to. */
export function wxPages(): WxPages {
  const service = WX_QR_URL && WX_REDIRECT_URL ? '' : uniCloud().serviceUrl()
  return {
    appid: WX_APPID,
    qrUrl: WX_QR_URL || `${service}/dev/wechat/qrconnect`,
    redirectUrl: WX_REDIRECT_URL || `${service}/html/wx_bind.html`,
  }
}

function base64Utf8(text: string): string {
  return btoa(String.fromCharCode(...new TextEncoder().encode(text)))
}

/** Address of the QR frame; `href` goes last and unencoded, as WeChat's page reads it. */
export function qrAddress(state: string, pages: WxPages = wxPages()): string {
  const query = [
    ['appid', pages.appid],
    ['scope', 'snsapi_login'],
    ['redirect_uri', encodeURIComponent(pages.redirectUrl)],
    ['state', encodeURIComponent(state)],
    ['login_type', 'jssdk'],
    ['self_redirect', 'true'],
    ['styletype', ''],
    ['sizetype', ''],
    ['bgcolor', ''],
    ['rst', ''],
    ['href', `data:text/css;base64,${base64Utf8(WX_STYLE)}`],
  ]
  return `${pages.qrUrl}?${query.map(([k, v]) => `${k}=${v}`).join('&')}`
}

export interface WxFrameOptions {
  /** The state text of the next frame: a fresh random id to sign in, "bind" to bind. */
  state: () => string
  /** What the redirect page says before "$" and the code: "wx_success" or "wx_bind". */
  kind: 'wx_success' | 'wx_bind'
  /** Takes the authorisation code of a redirect. */
  onCode: (code: string) => void
}

/**
 * Builds frames into `container` and listens for the redirect page's answer, taking only
 * strings that come from the current frame and from the redirect page's origin. A redirect
 * without a code gets a warning and a new frame.
 */
export function useWxFrame(container: Ref<HTMLElement | undefined>, options: WxFrameOptions) {
  let frame: HTMLIFrameElement | undefined
  let expectedOrigin = ''

  function build() {
    const box = container.value
    if (!box) return
    const pages = wxPages()
    expectedOrigin = new URL(pages.redirectUrl, location.href).origin
    frame = document.createElement('iframe')
    frame.name = 'wx-qr'
    frame.className = 'wx-qr-frame'
    frame.src = qrAddress(options.state(), pages)
    frame.width = '300'
    frame.height = '400'
    frame.setAttribute('frameborder', '0')
    frame.setAttribute('scrolling', 'no')
    frame.setAttribute('allowtransparency', 'true')
    box.replaceChildren(frame)
  }

  function listen(event: MessageEvent) {
    if (!frame || event.source !== frame.contentWindow) return
    if (event.origin !== expectedOrigin || typeof event.data !== 'string') return
    const message = event.data
    if (message === 'wx_error1') {
      toast('warning', '登录参数错误，请重试')
      build()
    } else if (message.startsWith(options.kind)) {
      options.onCode(message.slice(options.kind.length + 1))
    }
  }

  // A freshly drawn QR container (a dialog's first opening, a switch to WeChat) gets a frame.
  watch(container, (box) => {
    if (box) build()
  })
  onMounted(() => window.addEventListener('message', listen))
  onBeforeUnmount(() => {
    window.removeEventListener('message', listen)
    frame = undefined
  })

  return { build }
}
