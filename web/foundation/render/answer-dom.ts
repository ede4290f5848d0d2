import { patchChildren, sanitizeToFragment } from './sanitize'
import { BLOCK_BREAK } from './stream-render'

interface ShownBlock {
  html: string
  nodes: Node[]
}

/**
 * Keeps an answer box showing the answer's HTML. A growing answer comes in finished blocks
 * and one open block (see `createStreamRender`): finished blocks are sanitised and inserted
 * once, so each frame costs only its open block. A whole answer replaces what changed.
 */
export function createAnswerDom(scope: string) {
  let box: Element | undefined
  let shown: ShownBlock[] = []
  // The shown HTML up to the last mark, and how many blocks it holds: while the answer grows
  // it starts every new version, and only what follows it needs splitting and comparing.
  let finished = ''
  let finishedBlocks = 0

  return function show(target: Element, html: string): void {
    if (target !== box) {
      box = target
      shown = []
      finished = ''
      finishedBlocks = 0
    }
    if (!html.includes(BLOCK_BREAK)) {
      patchChildren(target, sanitizeToFragment(html, scope))
      shown = [{ html, nodes: [...target.childNodes] }]
      finished = ''
      finishedBlocks = 0
      return
    }
    const grown = finished !== '' && html.startsWith(finished)
    const from = grown ? finishedBlocks : 0
    const blocks = (grown ? html.slice(finished.length) : html).split(BLOCK_BREAK)
    let same = from
    while (same < shown.length && same - from < blocks.length && shown[same].html === blocks[same - from]) same++
    for (const old of shown.splice(same)) for (const node of old.nodes) node.parentNode?.removeChild(node)
    for (let n = same - from; n < blocks.length; n++) {
      const fragment = sanitizeToFragment(blocks[n], scope)
      shown.push({ html: blocks[n], nodes: [...fragment.childNodes] })
      target.append(fragment)
    }
    const lastMark = html.lastIndexOf(BLOCK_BREAK) + BLOCK_BREAK.length
    finished = html.slice(0, lastMark)
    finishedBlocks = shown.length - 1
  }
}
