// An OpenAI-compatible upstream on loopback for the e2e journeys: it lists one model, keeps
// every chat request it receives and streams the answer the test asked for.
import { createServer } from 'node:http'

export async function startFakeUpstream() {
  const requests = []
  let answer = '好的。'
  let reasoning = ''
  const server = createServer(async (req, res) => {
    let body = ''
    for await (const chunk of req) body += chunk
    if (req.method === 'GET' && req.url.endsWith('/models')) {
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ data: [{ id: 'fake-model' }] }))
      return
    }
    if (req.method === 'POST' && req.url.endsWith('/chat/completions')) {
      requests.push(JSON.parse(body))
      res.writeHead(200, { 'Content-Type': 'text/event-stream' })
      if (reasoning) res.write(`data: ${JSON.stringify({ choices: [{ delta: { reasoning_content: reasoning } }] })}\n\n`)
      res.write(`data: ${JSON.stringify({ choices: [{ delta: { content: answer } }] })}\n\n`)
      res.end('data: [DONE]\n\n')
      return
    }
    res.writeHead(404).end()
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  return {
    url: `http://127.0.0.1:${server.address().port}/v1`,
    /** The chat requests received so far, parsed. */
    requests,
    /** The next answers' text, and their reasoning (none when empty). */
    answerWith: (text, thoughts = '') => ((answer = text), (reasoning = thoughts)),
    close: () => new Promise((resolve) => server.close(resolve)),
  }
}
