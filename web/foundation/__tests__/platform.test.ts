import { describe, expect, it } from 'vitest'
import { resolveServiceUrl } from '@/foundation/config'
import { detectMobile, detectNarrow } from '@/foundation/helpers/platform'

describe('mobile-device flag', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/131 Safari/537.36 Edg/131', false, false],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15', false, false],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)', false, true],
    ['Mozilla/5.0 (Linux; Android 14; Pixel 8)', false, true],
    ['Mozilla/5.0 (iPad; CPU OS 17_0)', false, true],
    ['mozilla/5.0 (linux; u; android 4.4) mqqbrowser/6.0', false, true],
    ['Opera/9.80 (Windows Phone; Opera Mini)', false, true],
    // A desktop browser showing the page inside a frame counts as mobile.
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/131', true, true],
  ])('%s (framed %s) -> %s', (ua, framed, mobile) => {
    expect(detectMobile(ua, framed)).toBe(mobile)
  })

  it.each([
    [false, 849, true],
    [false, 850, false],
    [false, 1400, false],
    [true, 1400, true],
  ])('narrow: mobile %s, width %i -> %s', (mobile, width, narrow) => {
    expect(detectNarrow(mobile, width)).toBe(narrow)
  })
})

describe('service base URL', () => {
  const configured = 'http://127.0.0.1:8787/'
  it.each([
    ['inside the shell', { protocol: 'tamsa:', origin: 'null' }, false, 'http://127.0.0.1:8787'],
    ['served by the service', { protocol: 'http:', origin: 'http://127.0.0.1:40123' }, false, 'http://127.0.0.1:40123'],
    ['served over https', { protocol: 'https:', origin: 'https://chat.example' }, false, 'https://chat.example'],
    ['the dev server', { protocol: 'http:', origin: 'http://localhost:3010' }, true, 'http://127.0.0.1:8787'],
    ['a file page', { protocol: 'file:', origin: 'null' }, false, 'http://127.0.0.1:8787'],
  ])('%s', (_name, location, dev, expected) => {
    expect(resolveServiceUrl(location, configured, dev)).toBe(expected)
  })
})
