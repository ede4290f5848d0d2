// A loopback stand-in for the cloud database: keeps documents in memory, speaks the kit's
// wire format, takes the caller's uid from the bearer token (the token is the uid here), and
// can hold chosen requests back so that a test decides the order in which replies arrive.
import { createServer } from 'node:http'
import type { AddressInfo } from 'node:net'
import { randomBytes } from 'node:crypto'
import { afterAll, beforeAll, beforeEach } from 'vitest'
import { loadKit } from './loopback'

type Doc = Record<string, any>
type Body = Record<string, any>

export async function startFakeCloud() {
  const collections = new Map<string, Map<string, Doc>>()
  const requests: { path: string; body: Body }[] = []
  const holds: { match: (path: string, body: Body) => boolean; gate: Promise<void> }[] = []
  const failing = new Set<string>()

  const coll = (name: string) => {
    if (!collections.has(name)) collections.set(name, new Map())
    return collections.get(name)!
  }

  function db(body: Body, uid: string) {
    const c = coll(body.collection)
    const mine = () => [...c.values()].filter((d) => d.uid === body.where?.uid && d.uid === uid)
    switch (body.action) {
      case 'get': {
        const found = body.doc ? [c.get(body.doc)].filter((d): d is Doc => !!d) : mine()
        const pick = (d: Doc) => (body.field ? Object.fromEntries(Object.entries(d).filter(([k]) => k === '_id' || body.field[k])) : d)
        return { result: { data: found.map((d) => pick(structuredClone(d))) } }
      }
      case 'add': {
        const add = (d: Doc) => {
          const _id = randomBytes(12).toString('hex')
          c.set(_id, { ...d, _id, uid })
          return _id
        }
        return Array.isArray(body.data) ? { result: { ids: body.data.map(add) } } : { result: { id: add(body.data) } }
      }
      case 'update': {
        const d = c.get(body.doc)
        if (d) Object.assign(d, body.data)
        return { result: { updated: d ? 1 : 0 } }
      }
      case 'remove': {
        const gone = body.doc ? [body.doc].filter((id) => c.has(id)) : mine().map((d) => d._id)
        gone.forEach((id) => c.delete(id))
        return { result: { deleted: gone.length } }
      }
    }
    return { result: {} }
  }

  const server = createServer((req, res) => {
    res.setHeader('Access-Control-Allow-Origin', req.headers.origin || '*')
    res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type')
    if (req.method === 'OPTIONS') return void res.writeHead(204).end()
    const chunks: Buffer[] = []
    req.on('data', (c: Buffer) => chunks.push(c))
    req.on('end', async () => {
      const path = req.url || '/'
      const body: Body = JSON.parse(Buffer.concat(chunks).toString('utf8') || '{}')
      requests.push({ path, body })
      for (const h of holds.filter((h) => h.match(path, body))) await h.gate
      const uid = (req.headers.authorization || '').replace(/^Bearer /, '')
      const key = `${body.collection}`
      if (failing.has(key) || failing.has(path)) {
        res.writeHead(500, { 'Content-Type': 'application/json' })
        return void res.end(JSON.stringify({ errCode: 'SYSTEM_ERROR', errMsg: 'down' }))
      }
      const reply = path === '/cloud/db' ? db(body, uid) : { result: { status: 200 } }
      res.writeHead(200, { 'Content-Type': 'application/json' })
      res.end(JSON.stringify(reply))
    })
  })
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r))

  return {
    url: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    requests,
    /** Documents of a collection, by id. */
    docs: coll,
    put(collection: string, doc: Doc) {
      coll(collection).set(doc._id, structuredClone(doc))
    },
    /** Hold requests that match until the returned function is called. */
    hold(match: (path: string, body: Body) => boolean): () => void {
      let release!: () => void
      holds.push({ match, gate: new Promise<void>((r) => (release = r)) })
      return release
    },
    /** Make every request to a collection (or a path) fail. */
    fail(what: string) {
      failing.add(what)
    },
    reset() {
      collections.clear()
      requests.length = 0
      holds.length = 0
      failing.clear()
    },
    close: () => new Promise<void>((r) => server.close(() => r())),
  }
}

export type FakeCloud = Awaited<ReturnType<typeof startFakeCloud>>

/**
 * For a test file: starts the fake cloud before its tests, points the cloud kit at it, empties
 * it before each test and closes it at the end. The handle stands for the running fake cloud.
 */
export function withFakeCloud(): FakeCloud {
  let running: FakeCloud | undefined
  beforeAll(async () => {
    running = await startFakeCloud()
    ;(window as any).TAMSA_SERVICE_URL = running.url
    loadKit()
  })
  afterAll(() => running?.close())
  beforeEach(() => running?.reset())
  return new Proxy({} as FakeCloud, {
    get(_, key) {
      if (!running) throw new Error('[fake-cloud] used outside the tests of its file')
      return running[key as keyof FakeCloud]
    },
  })
}
