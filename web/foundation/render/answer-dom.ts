import { patchChildren, sanitizeToFragment } from './sanitize'
import { blocksOf } from './stream-render'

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

  return function show(target: Element, html: string): void {
    if (target !== box) {
      box = target
      shown = []
    }
    const blocks = blocksOf(html)
    if (blocks.length === 1) {
      patchChildren(target, sanitizeToFragment(html, scope))
      shown = [{ html, nodes: [...target.childNodes] }]
      return
    }
    // Finished blocks are the very strings shown before, so comparing them is a pointer check.
    let same = 0
    while (same < shown.length && same < blocks.length && shown[same].html === blocks[same]) same++
    for (const old of shown.splice(same)) for (const node of old.nodes) node.parentNode?.removeChild(node)
    for (let n = same; n < blocks.length; n++) {
      const fragment = sanitizeToFragment(blocks[n], scope)
      shown.push({ html: blocks[n], nodes: [...fragment.childNodes] })
      target.append(fragment)
    }
  }
}
