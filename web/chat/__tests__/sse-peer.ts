import http from 'node:http'
import type { AddressInfo } from 'node:net'

/** One request as the peer saw it; the test answers it piece by piece. */
export interface PeerRequest {
  raw: string
  body: any
  headers: http.IncomingHttpHeaders
  /** Sends the status and headers (an event stream unless told otherwise). */
  open(status?: number, contentType?: string): void
  send(text: string): void
  end(text?: string): void
  /** Drops the connection without ending the stream. */
  destroy(): void
  closed: Promise<void>
}

const CORS = {
  'access-control-allow-origin': '*',
  'access-control-allow-headers': '*',
  'access-control-allow-methods': 'POST',
}

/** SSE text of one answer piece in the shape of a chat-completion stream. */
export function piece(delta: Record<string, unknown>, extra: Record<string, unknown> = {}): string {
  return `data: ${JSON.stringify({ choices: [{ delta }], ...extra })}\n\n`
}

/** A loopback stand-in for the chat endpoint; requests queue until the test takes them. */
export async function startPeer() {
  const waiting: PeerRequest[] = []
  const takers: ((request: PeerRequest) => void)[] = []
  const server = http.createServer((req, res) => {
    if (req.method === 'OPTIONS') {
      res.writeHead(204, CORS).end()
      return
    }
    let raw = ''
    req.on('data', (chunk) => (raw += chunk))
    req.on('end', () => {
      let opened = false
      const open = (status = 200, contentType = 'text/event-stream') => {
        if (opened) return
        opened = true
        res.writeHead(status, { ...CORS, 'content-type': contentType })
        res.flushHeaders()
      }
      const request: PeerRequest = {
        raw,
        body: JSON.parse(raw),
        headers: req.headers,
        open,
        send: (text) => (open(), res.write(text)),
        end: (text = '') => (open(), res.end(text)),
        destroy: () => res.destroy(),
        closed: new Promise((resolve) => res.on('close', () => resolve())),
      }
      const taker = takers.shift()
      if (taker) taker(request)
      else waiting.push(request)
    })
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address() as AddressInfo
  return {
    url: `http://127.0.0.1:${port}/ai`,
    next(): Promise<PeerRequest> {
      const request = waiting.shift()
      return request ? Promise.resolve(request) : new Promise((resolve) => takers.push(resolve))
    },
    close: () => new Promise<void>((resolve) => (server.closeAllConnections(), server.close(() => resolve()))),
  }
}
