import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http'
import type { AddressInfo } from 'node:net'
import { readFileSync } from 'node:fs'
import { fileURLToPath, URL as NodeURL } from 'node:url'

/** One request as the fake service saw it. */
export interface Seen {
  path: string
  authorization?: string
  contentType?: string
  body: string
  /** When it arrived (ms since the epoch). */
  at: number
}

/** `cut`: the reply breaks off in the middle of its body (a connection reset); `delay`: ms before it. */
export type Answer = { status?: number; json?: unknown; text?: string; cut?: boolean; delay?: number }

function reply(res: ServerResponse, answer: Answer) {
  if (answer.cut) {
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': '100' })
    res.write('{"errCode":')
    setTimeout(() => res.destroy(), 20)
    return
  }
  res.writeHead(answer.status ?? 200, { 'Content-Type': 'application/json' })
  res.end(answer.text ?? JSON.stringify(answer.json))
}

/**
 * A tiny loopback stand-in for the service: records each request and answers with what the
 * test queued for its path (200 `{}` when nothing was queued). Answers CORS like the service.
 */
export async function startFakeService() {
  const seen: Seen[] = []
  const answers = new Map<string, Answer[]>()
  const server: Server = createServer((req: IncomingMessage, res) => {
    res.setHeader('Access-Control-Allow-Origin', req.headers.origin || '*')
    res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type')
    res.setHeader('Access-Control-Allow-Methods', 'POST, GET, OPTIONS')
    if (req.method === 'OPTIONS') {
      res.writeHead(204).end()
      return
    }
    const chunks: Buffer[] = []
    req.on('data', (c: Buffer) => chunks.push(c))
    req.on('end', () => {
      const path = req.url || '/'
      seen.push({
        path,
        authorization: req.headers.authorization,
        contentType: req.headers['content-type'],
        body: Buffer.concat(chunks).toString('utf8'),
        at: Date.now(),
      })
      const answer = answers.get(path)?.shift() ?? { json: {} }
      if (answer.delay) {
        setTimeout(() => reply(res, answer), answer.delay)
        return
      }
      reply(res, answer)
    })
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
  return {
    url,
    seen,
    answer(path: string, answer: Answer) {
      const queue = answers.get(path) ?? []
      queue.push(answer)
      answers.set(path, queue)
    },
    reset() {
      seen.length = 0
      answers.clear()
    },
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  }
}

export const kitSource = readFileSync(
  // Node's URL: the page environment replaces the global one.
  fileURLToPath(new NodeURL('../../../public/js/closdk.js', import.meta.url)),
  'utf8',
)

/** Runs the kit as the page does: as a classic script against the given window. */
export function loadKit(win: object = window) {
  new Function('window', kitSource)(win)
}
