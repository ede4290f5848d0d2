import { nextTick } from 'vue'

/** Scroll events are looked at no more often than this. */
const CHECK_MS = 25
/** Within this distance of the bottom, following resumes. */
const NEAR_BOTTOM_PX = 20
/** Upward steps that mean the user has scrolled away. */
const UPWARD_STEPS = 2

export interface FollowOptions {
  /** The answer area ("flex-height"). */
  area(): HTMLElement | null
  /** On the narrow layout the whole document scrolls instead of the answer area. */
  narrow(): boolean
}

/**
 * Keeps the answer area at its end while an answer grows, until the user scrolls up twice;
 * scrolling back near the bottom resumes it.
 */
export function useFollow(options: FollowOptions) {
  const state = { following: true, last: 0, upward: 0 }
  let watched: HTMLElement | null = null
  let checkTimer: ReturnType<typeof setTimeout> | undefined

  function scroller(): HTMLElement | null {
    return options.narrow() ? document.documentElement : options.area()
  }

  function toEnd(): void {
    const el = scroller()
    if (el) el.scrollTop = el.scrollHeight
  }

  /** Runs `change`, which adds content above the view, and keeps the view on what it showed. */
  function keepInView(change: () => void): void {
    const el = scroller()
    if (!el) return change()
    const fromEnd = el.scrollHeight - el.scrollTop
    change()
    void nextTick(() => {
      el.scrollTop = el.scrollHeight - fromEnd
    })
  }

  /**
   * Scrolls once the page has rendered its changes, before they are painted, and again 40 ms
   * later for what settles after (pictures, fonts, formulas).
   */
  function toEndLater(): void {
    void nextTick(() => {
      toEnd()
      setTimeout(toEnd, 40)
    })
  }

  function check(): void {
    checkTimer = undefined
    const el = watched
    if (!el) return
    const offset = el.scrollTop
    if (state.following) {
      if (offset < state.last && ++state.upward >= UPWARD_STEPS) state.following = false
    } else if (el.scrollHeight - offset - el.clientHeight <= NEAR_BOTTOM_PX) {
      state.following = true
      state.upward = 0
    }
    state.last = offset
  }

  function onScroll(): void {
    if (checkTimer === undefined) checkTimer = setTimeout(check, CHECK_MS)
  }

  /** Starts (or restarts) watching the user's scrolling for a new answer. */
  function watch(): void {
    const el = options.area()
    if (watched !== el) {
      unwatch()
      el?.addEventListener('scroll', onScroll, { passive: true })
      watched = el
    }
    state.following = true
    state.upward = 0
    state.last = el ? el.scrollTop : 0
  }

  function unwatch(): void {
    watched?.removeEventListener('scroll', onScroll)
    watched = null
    clearTimeout(checkTimer)
    checkTimer = undefined
  }

  return {
    keepInView,
    get following() {
      return state.following
    },
    toEnd,
    toEndLater,
    watch,
    unwatch,
  }
}

export type Follow = ReturnType<typeof useFollow>
