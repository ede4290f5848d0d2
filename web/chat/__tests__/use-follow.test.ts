import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useFollow } from '../composables/use-follow'

/** An answer area 1000 px high showing 300 px; the test moves it by hand. */
function area() {
  const el = document.createElement('div')
  Object.defineProperty(el, 'scrollHeight', { value: 1000 })
  Object.defineProperty(el, 'clientHeight', { value: 300 })
  return el
}

function scrollTo(el: HTMLElement, offset: number) {
  el.scrollTop = offset
  el.dispatchEvent(new Event('scroll'))
  vi.advanceTimersByTime(25)
}

describe('useFollow', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('stops after two upward steps and resumes within 20 px of the bottom', () => {
    const el = area()
    el.scrollTop = 700
    const follow = useFollow({ area: () => el, narrow: () => false })
    follow.watch()
    scrollTo(el, 650)
    expect(follow.following).toBe(true)
    scrollTo(el, 660)
    scrollTo(el, 600)
    expect(follow.following).toBe(false)
    scrollTo(el, 679)
    expect(follow.following).toBe(false)
    scrollTo(el, 680)
    expect(follow.following).toBe(true)
    // The upward count starts again from zero.
    scrollTo(el, 600)
    expect(follow.following).toBe(true)
  })

  it('looks at the position once per 25 ms, taken when the check runs', () => {
    const el = area()
    el.scrollTop = 700
    const follow = useFollow({ area: () => el, narrow: () => false })
    follow.watch()
    for (const offset of [690, 680, 670]) {
      el.scrollTop = offset
      el.dispatchEvent(new Event('scroll'))
    }
    vi.advanceTimersByTime(25)
    expect(follow.following).toBe(true)
    scrollTo(el, 660)
    expect(follow.following).toBe(false)
  })

  it('a new answer follows again, and scrolling to the end moves the area', () => {
    const el = area()
    const follow = useFollow({ area: () => el, narrow: () => false })
    follow.watch()
    scrollTo(el, 500)
    scrollTo(el, 400)
    scrollTo(el, 300)
    expect(follow.following).toBe(false)
    follow.watch()
    expect(follow.following).toBe(true)
    follow.toEnd()
    expect(el.scrollTop).toBe(1000)
  })
})
