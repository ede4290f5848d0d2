// The answer path as the chat page runs it: pieces of one frame are shown together in that
// frame; finished blocks are rendered and inserted once, only the open block again.
import '../foundation/render/answer.css'
import { createAnswerDom } from '../foundation/render/answer-dom'
import { renderMarkdown } from '../foundation/render/markdown'
import { loadMath } from '../foundation/render/math'
import { createStreamRender } from '../foundation/render/stream-render'

export function createPipeline() {
  const render = createStreamRender(renderMarkdown)
  const show = createAnswerDom('bench')
  let frame = 0
  return {
    // KaTeX loads with the first formula on the page; the figures are about rendering.
    ready: loadMath,
    arrive(box: Element, text: string) {
      if (frame) cancelAnimationFrame(frame)
      frame = requestAnimationFrame(() => {
        frame = 0
        show(box, render(text + '\n'))
      })
    },
    finish(box: Element, text: string) {
      if (frame) cancelAnimationFrame(frame)
      show(box, renderMarkdown(text + '\n'))
    },
  }
}
