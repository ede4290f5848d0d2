// Small waiting helpers for e2e tests; plain assertions come from node:assert/strict.

/** Polls `probe` until it returns a truthy value (returned) or the time is up (throws). */
export async function waitFor(probe, { timeout = 10_000, interval = 100, message } = {}) {
  const deadline = Date.now() + timeout
  let last
  for (;;) {
    try {
      const value = await probe()
      if (value) return value
      last = value
    } catch (error) {
      last = error
    }
    if (Date.now() > deadline) {
      const detail = last instanceof Error ? last.message : JSON.stringify(last)
      throw new Error(`${message ?? 'condition not met'} within ${timeout} ms (last: ${detail})`)
    }
    await new Promise((r) => setTimeout(r, interval))
  }
}

/** Waits until the document title equals `title`. */
export function waitForTitle(page, title, timeout = 10_000) {
  return waitFor(async () => (await page.title()) === title, {
    timeout,
    message: `title "${title}"`,
  })
}
