// The page side of the streaming benchmark. With `?auto` it fetches the pieces from the
// driver, feeds them to the answer pipeline the bundle was built with (`@bench-pipeline`), and
// posts the figures back: per piece, the time from its arrival to the frame that shows it
// painted, split into the script's share (rendering and changing the DOM) and the browser's
// (style, layout and paint of that frame); and the time of the final render of the whole answer.
import { createPipeline } from '@bench-pipeline'

/**
 * Resolves after the frame that shows the current DOM has been painted, with the time its
 * animation-frame callbacks ended (the script's part of the frame).
 */
function painted(): Promise<number> {
  return new Promise((resolve) => {
    requestAnimationFrame(() => {
      const scriptEnd = performance.now()
      // rAF runs before paint; a message posted from it is handled after that paint.
      const channel = new MessageChannel()
      channel.port1.onmessage = () => resolve(scriptEnd)
      channel.port2.postMessage(null)
    })
  })
}

const post = (path: string, body: unknown) => fetch(path, { method: 'POST', body: JSON.stringify(body) })

async function run(pieces: string[]) {
  const box = document.getElementById('answer')!
  const pipeline = createPipeline()
  await pipeline.ready?.()
  const total: number[] = []
  const script: number[] = []
  const browser: number[] = []
  let text = ''
  for (const [n, piece] of pieces.entries()) {
    // The frame's callbacks run in order: the start mark, the pipeline's own, the end mark.
    let frameStart = 0
    requestAnimationFrame(() => (frameStart = performance.now()))
    const arrived = performance.now()
    text += piece
    pipeline.arrive(box, text)
    const inArrive = performance.now() - arrived
    const scriptEnd = await painted()
    const done = performance.now()
    total.push(done - arrived)
    script.push(inArrive + scriptEnd - frameStart)
    browser.push(done - scriptEnd)
    if ((n + 1) % 250 === 0) void post('/progress', n + 1)
  }
  const started = performance.now()
  pipeline.finish(box, text)
  await painted()
  return { total, script, browser, final: performance.now() - started }
}

if (location.search.includes('auto')) {
  const pieces: string[] = await (await fetch('/pieces')).json()
  try {
    await post('/result', await run(pieces))
  } catch (error) {
    await post('/result', { error: String(error) })
  }
}
