/**
 * The stores' way to the cloud database, and the cloud-loading state of the chat page.
 *
 * Exports: `cloudLoading` (true while the start-up reads or a read on opening run; the chat
 * page shows its spinner and refuses to send while it is true), `collection(name)`,
 * `firstDoc(read)`, `background(write)`, `writesSettled()`.
 */
import { ref } from 'vue'
import { uniCloud, type CloudQuery } from '../../foundation/cloud'

export const cloudLoading = ref(false)

export function collection(name: string): CloudQuery {
  return uniCloud().database().collection(name)
}

/** First document of a read, or undefined when the read found none. */
export async function firstDoc<T = any>(read: Promise<{ result: { data: T[] } }>): Promise<T | undefined> {
  const reply = await read
  return reply?.result?.data?.[0]
}

/**
 * Start a cloud write without waiting for it: the local state already holds the change, and
 * a failed write is neither retried nor shown.
 */
export function background(write: Promise<unknown>): void {
  const done = write.then(
    () => undefined,
    (err) => console.warn('[cloud] write failed', err),
  )
  inFlight.add(done)
  done.finally(() => inFlight.delete(done))
}

const inFlight = new Set<Promise<void>>()

/** Resolves once every write started so far (and any it started in turn) has ended. */
export async function writesSettled(): Promise<void> {
  while (inFlight.size) await Promise.all([...inFlight])
}
