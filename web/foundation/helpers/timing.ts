type Fn<A extends unknown[]> = (...args: A) => void

/** The first call schedules `fn` after `ms` with its arguments; calls until it has run are ignored. */
export function throttle<A extends unknown[]>(fn: Fn<A>, ms: number): Fn<A> {
  let pending = false
  return (...args: A) => {
    if (pending) return
    pending = true
    setTimeout(() => {
      pending = false
      fn(...args)
    }, ms)
  }
}

/**
 * The very first call runs `fn` at once; every later call cancels the pending run and
 * schedules a new one after `ms`.
 */
export function debounce<A extends unknown[]>(fn: Fn<A>, ms: number): Fn<A> {
  let started = false
  let timer: ReturnType<typeof setTimeout> | undefined
  return (...args: A) => {
    if (!started) {
      started = true
      fn(...args)
      return
    }
    clearTimeout(timer)
    timer = setTimeout(() => fn(...args), ms)
  }
}
