import { describe, expect, it } from 'vitest'
import { WX_STYLE, qrAddress } from '../use-wx-frame'

describe('WeChat QR frame address', () => {
  const pages = { appid: 'wx0123456789abcdef', qrUrl: 'https://qr.example/connect/qrconnect', redirectUrl: 'https://web.example/html/wx_bind.html' }

  it('lists the query in order, the redirect encoded, the style sheet last and unencoded', () => {
    const url = qrAddress('Ab3dE6gH9k', pages)
    const [base, query] = url.split('?')
    expect(base).toBe(pages.qrUrl)
    const pairs = query.split('&').map((p) => [p.slice(0, p.indexOf('=')), p.slice(p.indexOf('=') + 1)])
    expect(pairs.map(([k]) => k)).toEqual([
      'appid', 'scope', 'redirect_uri', 'state', 'login_type', 'self_redirect', 'styletype', 'sizetype', 'bgcolor', 'rst', 'href',
    ])
    expect(Object.fromEntries(pairs.slice(0, 10))).toEqual({
      appid: 'wx0123456789abcdef',
      scope: 'snsapi_login',
      redirect_uri: 'https%3A%2F%2Fweb.example%2Fhtml%2Fwx_bind.html',
      state: 'Ab3dE6gH9k',
      login_type: 'jssdk',
      self_redirect: 'true',
      styletype: '',
      sizetype: '',
      bgcolor: '',
      rst: '',
    })
    const href = pairs[10][1]
    expect(href.startsWith('data:text/css;base64,')).toBe(true)
    const css = Buffer.from(href.slice('data:text/css;base64,'.length), 'base64').toString('utf8')
    expect(css).toBe(WX_STYLE)
    for (const rule of ['.impowerBox .title,.normalPanel .info {display:none}', '.impowerBox .qrcode {margin-top:0;border:0;width:160px;height:160px;border-radius:12px;}'])
      expect(css).toContain(rule)
  })
})
