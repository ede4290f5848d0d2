// A loopback stand-in for a SearxNG-compatible search engine: `GET /search?q=…&format=json`
// answers `{results:[{url,title,content}]}`, with `categories=images` results carrying
// `img_src` (pictures it serves itself under /pic/). Searches can be held back until released.
import { createServer } from 'node:http'

// A 1×1 PNG, the body of every picture the engine links to.
export const PIXEL_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
)

/** The web results for a query: two pages, the second without a favicon of its own. */
export function webResults(q) {
  return [
    { url: `https://news.example.cn/a?q=${encodeURIComponent(q)}`, title: `${q} — 新闻`, content: `关于${q}的报道。` },
    { url: 'https://wiki.example.org/b', title: `${q} 百科`, content: `${q}是一个条目。` },
  ]
}

export async function startFakeSearxng() {
  const requests = []
  let held = null

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, 'http://localhost')
    if (url.pathname.startsWith('/pic/')) {
      res.writeHead(200, { 'content-type': 'image/png' }).end(PIXEL_PNG)
      return
    }
    if (url.pathname !== '/search') return void res.writeHead(404).end()
    const q = url.searchParams.get('q') ?? ''
    const images = url.searchParams.get('categories') === 'images'
    requests.push({ q, images, format: url.searchParams.get('format') })
    if (held && !images) await held.gate
    const base = `http://127.0.0.1:${server.address().port}`
    const results = images
      ? [1, 2, 3].map((n) => ({ url: `https://pics.example.cn/${n}`, title: `图${n}`, img_src: `${base}/pic/${n}.png` }))
      : webResults(q)
    res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify({ query: q, results }))
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))

  return {
    url: `http://127.0.0.1:${server.address().port}`,
    /** Every search asked of the engine: {q, images, format}. */
    requests,
    /** Web searches from now on wait until `release()`. */
    hold() {
      let open
      held = { gate: new Promise((resolve) => (open = resolve)), open }
    },
    release() {
      held?.open()
      held = null
    },
    close: () => new Promise((resolve) => (held?.open(), server.closeAllConnections(), server.close(resolve))),
  }
}
