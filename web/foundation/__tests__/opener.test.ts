import { afterEach, describe, expect, it, vi } from 'vitest'
import { installOpener, loadOpenUrl, openLink, openUrl } from '@/foundation/helpers/opener'
import { injectAnalytics } from '@/foundation/startup/analytics'

const shellOpenUrl = vi.hoisted(() => vi.fn(async (_url: string) => {}))
vi.mock('@/foundation/shell/opener.ts', () => ({ openUrl: shellOpenUrl }))

afterEach(() => {
  vi.restoreAllMocks()
  shellOpenUrl.mockClear()
  delete window.$opener
})

describe('link opener', () => {
  it('fails while start-up has not installed it, and opens nothing', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    await expect(openUrl('https://example.org/')).rejects.toThrow(/not installed/)
    expect(open).not.toHaveBeenCalled()
  })

  it.each([
    ['tamsa:', 'shell'],
    ['http:', 'browser'],
    ['https:', 'browser'],
  ])('on a %s page opens through the %s', async (protocol, via) => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    const openWith = await loadOpenUrl(protocol)
    await openWith('https://example.org/help')
    expect(shellOpenUrl.mock.calls.length).toBe(via === 'shell' ? 1 : 0)
    expect(open.mock.calls).toEqual(via === 'browser' ? [['https://example.org/help', '_blank', 'noopener,noreferrer']] : [])
  })

  it('once installed: page-wide open, anchors routed through it, context menus cancelled', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    await installOpener()
    await window.$opener!.open('https://example.org/a')
    document.body.innerHTML = '<a href="https://example.org/b"><span id="inner">b</span></a>'
    const click = new MouseEvent('click', { bubbles: true, cancelable: true })
    document.getElementById('inner')!.dispatchEvent(click)
    await openLink(click)
    expect(click.defaultPrevented).toBe(true)
    expect(open.mock.calls).toEqual([
      ['https://example.org/a', '_blank', 'noopener,noreferrer'],
      ['https://example.org/b', '_blank', 'noopener,noreferrer'],
    ])

    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    document.body.dispatchEvent(menu)
    expect(menu.defaultPrevented).toBe(true)
  })
})

describe('analytics', () => {
  it.each([
    ['https:', 'https://stats.example/s.js', true],
    ['https:', '', false],
    ['http:', 'https://stats.example/s.js', false],
    ['tamsa:', 'https://stats.example/s.js', false],
  ])('on %s with %j: injected %s', (protocol, src, injected) => {
    document.head.innerHTML = ''
    expect(injectAnalytics(src, protocol)).toBe(injected)
    expect(document.head.querySelectorAll('script').length).toBe(injected ? 1 : 0)
  })
})
