import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { wireTitlebar, WIRING_DELAY_MS } from '@/foundation/titlebar'

beforeEach(() => {
  document.body.innerHTML =
    '<div id="titlebar-minimize"></div><div id="titlebar-maximize"></div><div id="titlebar-close"></div>'
})
afterEach(() => vi.useRealTimers())

const click = (id: string) => document.getElementById(id)!.click()

describe('title bar wiring', () => {
  it('minimize and close act only once the window interface has loaded and 500 ms passed', async () => {
    vi.useFakeTimers()
    const controls = { minimize: vi.fn(async () => {}), close: vi.fn(async () => {}) }
    const wired = wireTitlebar(document, async () => controls)
    await vi.advanceTimersByTimeAsync(WIRING_DELAY_MS - 1)
    click('titlebar-minimize')
    click('titlebar-close')
    expect(controls.minimize).not.toHaveBeenCalled()
    expect(controls.close).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    await wired
    click('titlebar-minimize')
    expect(controls.minimize).toHaveBeenCalledTimes(1)
    expect(controls.close).not.toHaveBeenCalled()
    click('titlebar-close')
    expect(controls.close).toHaveBeenCalledTimes(1)
  })

  it('a window interface that fails to load is logged and the buttons stay inert', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    await wireTitlebar(document, () => Promise.reject(new Error('no bridge')), 0)
    click('titlebar-minimize')
    expect(error).toHaveBeenCalledWith('[titlebar]', expect.objectContaining({ message: 'no bridge' }))
  })

  it('a refused window operation is logged, not thrown', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const controls = { minimize: vi.fn(() => Promise.reject(new Error('denied'))), close: vi.fn(async () => {}) }
    await wireTitlebar(document, async () => controls, 0)
    click('titlebar-minimize')
    await Promise.resolve()
    await Promise.resolve()
    expect(error).toHaveBeenCalledWith('[titlebar]', expect.objectContaining({ message: 'denied' }))
  })
})
