/**
 * Swipe to open the narrow layout's conversation drawer: the panel waits 285 px
 * left of the screen, follows a rightward horizontal swipe 1.7 times as fast (never beyond
 * its open place) and opens when the finger let go more than 0.3 × 285 px to the right.
 *
 * Exports: `DRAWER_SHIFT`, `DRAWER_HIDDEN`, `OPEN_DISTANCE`, `isHorizontal`, `followOffset`, `opensOnRelease`,
 * `scrollsSideways`, `attachDrawerSwipe`.
 */

/** How far left of the screen the closed panel waits (px). */
export const DRAWER_SHIFT = 285
export const DRAWER_HIDDEN = -DRAWER_SHIFT
/** Rightward travel beyond which a released swipe opens the drawer: 85.5 px. */
export const OPEN_DISTANCE = 0.3 * DRAWER_SHIFT
const FOLLOW_FACTOR = 1.7

export const isHorizontal = (dx: number, dy: number) => Math.abs(dx) > Math.abs(dy)

/** Where the panel goes while the finger is at (dx, dy) from its start; null: it stays. */
export function followOffset(dx: number, dy: number): number | null {
  if (!(dx > 0 && isHorizontal(dx, dy))) return null
  return Math.min(0, DRAWER_HIDDEN + DRAWER_SHIFT * Math.min(1, dx / DRAWER_SHIFT) * FOLLOW_FACTOR)
}

export function opensOnRelease(dx: number, dy: number): boolean {
  return dx > OPEN_DISTANCE && isHorizontal(dx, dy)
}

/**
 * Whether the touched element, or one of its ancestors inside the watched area, is wider
 * inside than its box (a wide code block or table): the swipe belongs to it then. The area
 * itself does not count: on the narrow layout it does not scroll, the document does.
 */
export function scrollsSideways(target: EventTarget | null, area: Element): boolean {
  for (let el = target instanceof Element ? target : null; el && el !== area; el = el.parentElement) {
    if (el.scrollWidth > el.clientWidth) return true
  }
  return false
}

export interface SwipeDrawer {
  isOpen(): boolean
  /** The finger took hold: drop the transition so the panel follows it. */
  grab(): void
  /** Move the panel to this offset (px, 0 is fully shown). */
  follow(offset: number): void
  /** The finger let go: open, or go back to the hidden place, with the transition. */
  release(open: boolean): void
}

type Point = { clientX: number; clientY: number }

/** Watches `area` with passive touch listeners; returns the function that removes them. */
export function attachDrawerSwipe(area: HTMLElement, drawer: SwipeDrawer): () => void {
  let start: Point | null = null
  let dx = 0
  let dy = 0

  function onStart(event: TouchEvent) {
    start = null
    const touch = event.touches[0]
    if (!touch || drawer.isOpen() || scrollsSideways(event.target, area)) return
    start = { clientX: touch.clientX, clientY: touch.clientY }
    dx = 0
    dy = 0
    drawer.grab()
  }

  function onMove(event: TouchEvent) {
    const touch = event.touches[0]
    if (!start || !touch) return
    dx = touch.clientX - start.clientX
    dy = touch.clientY - start.clientY
    const offset = followOffset(dx, dy)
    if (offset !== null) drawer.follow(offset)
  }

  function onEnd() {
    if (!start) return
    start = null
    drawer.release(opensOnRelease(dx, dy))
  }

  const passive = { passive: true }
  area.addEventListener('touchstart', onStart, passive)
  area.addEventListener('touchmove', onMove, passive)
  area.addEventListener('touchend', onEnd, passive)
  area.addEventListener('touchcancel', onEnd, passive)
  return () => {
    area.removeEventListener('touchstart', onStart)
    area.removeEventListener('touchmove', onMove)
    area.removeEventListener('touchend', onEnd)
    area.removeEventListener('touchcancel', onEnd)
  }
}
