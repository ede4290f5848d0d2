// The page side of the streaming benchmark: the answer grows piece by piece and is rendered
// whole each time, as the chat page does, then inserted the way the answer body inserts it
// (sanitised into nodes; the unchanged leading blocks keep theirs).
import 'katex/dist/katex.min.css'
import '../chat/render/answer.css'
import { renderMarkdown } from '../chat/render/markdown'
import { patchChildren, sanitizeAnswer, sanitizeToFragment } from '../chat/render/sanitize'

declare global {
  interface Window {
    runBench(pieces: string[]): Promise<{ total: number[]; render: number[] }>
    profile(text: string): Record<string, number>
    /** Set by the driver to hear how far the stream has come. */
    benchProgress?: (done: number) => void
  }
}

/** Resolves after the frame that shows the current DOM has been painted. */
function painted(): Promise<void> {
  return new Promise((resolve) => {
    requestAnimationFrame(() => {
      // rAF runs before paint; a message posted from it is handled after that paint.
      const channel = new MessageChannel()
      channel.port1.onmessage = () => resolve()
      channel.port2.postMessage(null)
    })
  })
}

window.runBench = async (pieces) => {
  const box = document.getElementById('answer')!
  const total: number[] = []
  const render: number[] = []
  let text = ''
  for (const [n, piece] of pieces.entries()) {
    performance.mark(`arrive-${n}`)
    const arrived = performance.now()
    text += piece
    patchChildren(box, sanitizeToFragment(renderMarkdown(text + '\n')))
    render.push(performance.now() - arrived)
    await painted()
    performance.mark(`painted-${n}`)
    total.push(performance.measure(`piece-${n}`, `arrive-${n}`, `painted-${n}`).duration)
    if ((n + 1) % 250 === 0) void window.benchProgress?.(n + 1)
  }
  return { total, render }
}

/** Where the time of one full-length piece goes (for looking into a slow run). */
window.profile = (text) => {
  const box = document.getElementById('answer')!
  const t0 = performance.now()
  const html = renderMarkdown(text + '\n')
  const t1 = performance.now()
  const safe = sanitizeAnswer(html)
  const t2 = performance.now()
  box.innerHTML = safe
  const t3 = performance.now()
  void box.offsetHeight
  const t4 = performance.now()
  return { render: t1 - t0, sanitize: t2 - t1, insert: t3 - t2, layout: t4 - t3, htmlKB: html.length / 1024 }
}
