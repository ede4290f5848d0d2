// A loopback web server with fixed pages, for the web page reader to fetch: the service reaches
// it only when started with TAMSA_FETCH_ALLOW naming 127.0.0.1.
import { createServer } from 'node:http'

/**
 * @param {Record<string, {type: string, body: string | Buffer}>} pages by path
 * @returns {Promise<{url: string, hits: string[], close(): Promise<void>}>}
 */
export async function startPageServer(pages) {
  const hits = []
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname
    hits.push(path)
    const page = pages[path]
    if (!page) return void res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found')
    res.writeHead(200, { 'Content-Type': page.type }).end(page.body)
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    hits,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections()
        server.close(() => resolve())
      }),
  }
}
