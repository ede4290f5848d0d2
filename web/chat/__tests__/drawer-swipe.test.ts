import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { attachDrawerSwipe, followOffset, opensOnRelease, type SwipeDrawer } from '../composables/drawer-swipe'

describe('swipe thresholds of the conversation drawer', () => {
  it.each([
    // dx, dy, where the panel goes while the finger is there, whether letting go opens
    { dx: 80, dy: 0, follow: -285 + 80 * 1.7, opens: false },
    { dx: 85.5, dy: 0, follow: -285 + 85.5 * 1.7, opens: false },
    { dx: 86, dy: 0, follow: -285 + 86 * 1.7, opens: true },
    { dx: 90, dy: 0, follow: -285 + 90 * 1.7, opens: true },
    { dx: 90, dy: 90, follow: null, opens: false }, // as vertical as horizontal: not horizontal
    { dx: 90, dy: -120, follow: null, opens: false }, // more vertical than horizontal
    { dx: 120, dy: 119, follow: -285 + 120 * 1.7, opens: true },
    { dx: -150, dy: 0, follow: null, opens: false }, // leftward
    { dx: 0, dy: 0, follow: null, opens: false },
    { dx: 160, dy: 0, follow: -285 + 160 * 1.7, opens: true }, // just short of fully shown (285 / 1.7 = 167.6)
    { dx: 200, dy: 0, follow: 0, opens: true }, // never beyond the open place
    { dx: 600, dy: 10, follow: 0, opens: true }, // beyond the panel's width: min(1, dx / 285)
  ])('dx $dx, dy $dy: panel at $follow, opens $opens', ({ dx, dy, follow, opens }) => {
    const at = followOffset(dx, dy)
    if (follow === null) expect(at).toBeNull()
    else expect(at).toBeCloseTo(follow, 6)
    expect(opensOnRelease(dx, dy)).toBe(opens)
  })
})

function touch(target: Element, type: string, x?: number, y?: number) {
  const event = new Event(type, { bubbles: true })
  const touches = x === undefined ? [] : [{ clientX: x, clientY: y ?? 0 }]
  Object.defineProperty(event, 'touches', { value: touches })
  target.dispatchEvent(event)
}

describe('swipe on the answer area', () => {
  let area: HTMLElement
  let calls: string[]
  let open: boolean
  let detach: () => void
  const drawer: SwipeDrawer = {
    isOpen: () => open,
    grab: () => void calls.push('grab'),
    follow: (x) => void calls.push(`follow ${Math.round(x)}`),
    release: (opens) => void calls.push(opens ? 'open' : 'back'),
  }

  beforeEach(() => {
    document.body.innerHTML = '<div id="flex-height"><p id="text">text</p><pre id="wide"><code id="code">code</code></pre></div>'
    area = document.getElementById('flex-height')!
    calls = []
    open = false
    detach = attachDrawerSwipe(area, drawer)
  })
  afterEach(() => detach())

  const swipe = (target: Element, moves: Array<[number, number]>) => {
    touch(target, 'touchstart', 10, 300)
    for (const [dx, dy] of moves) touch(target, 'touchmove', 10 + dx, 300 + dy)
    touch(target, 'touchend')
  }

  it('follows a horizontal swipe and opens beyond 85.5 px, snaps back short of it', () => {
    swipe(document.getElementById('text')!, [[40, 2], [90, 5]])
    expect(calls).toEqual(['grab', `follow ${Math.round(-285 + 40 * 1.7)}`, `follow ${Math.round(-285 + 90 * 1.7)}`, 'open'])
    calls = []
    swipe(document.getElementById('text')!, [[80, 3]])
    expect(calls).toEqual(['grab', `follow ${Math.round(-285 + 80 * 1.7)}`, 'back'])
  })

  it('a swipe that ends more vertical than horizontal goes back, even after moving the panel', () => {
    swipe(document.getElementById('text')!, [[100, 10], [100, 150]])
    expect(calls).toEqual(['grab', `follow ${Math.round(-285 + 100 * 1.7)}`, 'back'])
  })

  it('is ignored while the drawer is open and on content that scrolls sideways', () => {
    open = true
    swipe(document.getElementById('text')!, [[150, 0]])
    open = false
    const wide = document.getElementById('wide')!
    Object.defineProperty(wide, 'scrollWidth', { value: 900 })
    Object.defineProperty(wide, 'clientWidth', { value: 300 })
    swipe(document.getElementById('code')!, [[150, 0]])
    expect(calls).toEqual([])
  })

  it('stops watching once detached', () => {
    detach()
    swipe(document.getElementById('text')!, [[150, 0]])
    expect(calls).toEqual([])
  })
})
