import { fetchEventSource } from '@microsoft/fetch-event-source'
import type { StreamMessage } from './types'

/** The stream could not be opened: the service answered with a status outside 2xx. */
export class StreamStatusError extends Error {
  constructor(readonly status: number) {
    super(`[chat] answer stream refused with HTTP ${status}`)
  }
}

export interface StreamRequest {
  url: string
  /** The exact body text; the check value is computed over it. */
  body: string
  headers: Record<string, string>
  signal: AbortSignal
  /** Throwing from here ends the request as a failure. */
  onMessage(message: StreamMessage): void
  fetch?: typeof fetch
}

/**
 * Posts the request and hands every server-sent message over. Never reconnects: any failure
 * (network, status, a message the handler cannot read) rejects. Resolves when the stream ends
 * or the request is aborted. Keeps reading while the window is hidden.
 */
export function readAnswerStream(request: StreamRequest): Promise<void> {
  return fetchEventSource(request.url, {
    method: 'POST',
    body: request.body,
    headers: request.headers,
    signal: request.signal,
    openWhenHidden: true,
    fetch: request.fetch,
    // Any content type is accepted; only the status counts.
    async onopen(response) {
      if (!response.ok) throw new StreamStatusError(response.status)
    },
    onmessage(message) {
      // A block of comments only (a keep-alive) is no message.
      if (!message.data && !message.event) return
      request.onMessage({ event: message.event, data: message.data })
    },
    onerror(error) {
      throw error
    },
  })
}
