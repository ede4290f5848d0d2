import { createHmac } from 'node:crypto'
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http'
import type { AddressInfo } from 'node:net'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { canon } from '@/foundation/http/check-value'
import { createToolClient, get, MARK_HEADER, TIMEOUT_MS } from '@/foundation/http/tool-client'

type Handler = (req: IncomingMessage, res: ServerResponse) => void
const routes: Record<string, Handler> = {
  '/echo': (req, res) => {
    res.setHeader('Content-Type', 'application/json')
    res.end(JSON.stringify({ url: req.url, idx: req.headers['x-request-idx'] ?? null }))
  },
  '/204': (_req, res) => {
    res.statusCode = 204
    res.end()
  },
  '/201': (_req, res) => {
    res.statusCode = 201
    res.setHeader('Content-Type', 'application/json')
    res.end(JSON.stringify({ msg: '额度不足' }))
  },
  '/500': (_req, res) => {
    res.statusCode = 500
    res.setHeader('Content-Type', 'application/json')
    res.end(JSON.stringify({ msg: 'boom' }))
  },
  '/hang': () => {},
}

let server: Server
let base = ''
beforeAll(async () => {
  server = createServer((req, res) => {
    res.setHeader('Access-Control-Allow-Origin', '*')
    res.setHeader('Access-Control-Allow-Headers', '*')
    if (req.method === 'OPTIONS') {
      res.statusCode = 204
      return res.end()
    }
    routes[new URL(req.url!, 'http://x').pathname]?.(req, res)
  })
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r))
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
})
afterAll(() => {
  server.closeAllConnections()
  return new Promise<void>((r) => server.close(() => r()))
})

const toastText = () => document.body.textContent ?? ''

beforeEach(() => {
  document.body.innerHTML = ''
  window.lock_xtkey = 417
})

describe('tool request client', () => {
  it('replaces the mark with a check value over the query parameters', async () => {
    const params = { q: '今天 天气', n: 3 }
    const reply = await get(`${base}/echo`, params, { [MARK_HEADER]: 'placeholder' })
    const [ts, mac] = String(reply.idx).split('.')
    const expected = createHmac('sha256', import.meta.env.VITE_CLIENT_KEY)
      .update(`idx|417|${ts}|${canon(params)}`)
      .digest('hex')
    expect(mac).toBe(expected)
    expect(Math.abs(Number(ts) - Date.now())).toBeLessThan(10_000)
  })

  it('sends no check value on an unmarked request', async () => {
    const reply = await get(`${base}/echo`, { url: 'https://example.org/a' })
    expect(reply.idx).toBeNull()
    expect(reply.url).toBe('/echo?url=https:%2F%2Fexample.org%2Fa')
  })

  it.each([
    ['204 without a body', '/204', 'Error'],
    ['201 with a msg', '/201', '额度不足'],
  ])('a 2xx other than 200 fails with a toast: %s', async (_name, path, text) => {
    await expect(get(`${base}${path}`)).rejects.toThrow(/unexpected status/)
    expect(toastText()).toContain(text)
  })

  it('other failures reach the caller without a toast', async () => {
    await expect(get(`${base}/500`)).rejects.toMatchObject({ response: { status: 500 } })
    expect(toastText()).toBe('')
  })

  it('gives up after its time-out, without a toast', async () => {
    expect(TIMEOUT_MS).toBe(20_000)
    const client = createToolClient()
    client.defaults.timeout = 200
    // happy-dom's XMLHttpRequest ignores time-outs; Node's adapter keeps the same config path.
    client.defaults.adapter = 'http'
    const started = Date.now()
    await expect(client.get(`${base}/hang`)).rejects.toMatchObject({ code: 'ECONNABORTED' })
    expect(Date.now() - started).toBeLessThan(5000)
    expect(toastText()).toBe('')
  })
})
