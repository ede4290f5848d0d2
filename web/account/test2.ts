// The edge-swipe drawer: a 300 px panel pulled in from the left with a finger.
export const DRAWER_WIDTH = 300
/** Travel beyond this (40 % of the width) opens the drawer. */
export const OPEN_TRAVEL = DRAWER_WIDTH * 0.4
export const TRANSITION = 'transform 0.3s ease'

/** The panel's offset while the finger has travelled `travel` px; null: it stays where it is. */
export function dragOffset(travel: number): number | null {
  if (travel <= 0) return null
  return -DRAWER_WIDTH + DRAWER_WIDTH * Math.min(1, travel / DRAWER_WIDTH)
}

export function opensAt(travel: number): boolean {
  return travel > OPEN_TRAVEL
}
