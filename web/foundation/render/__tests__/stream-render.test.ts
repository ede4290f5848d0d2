import './dom-fidelity'
import { beforeAll, describe, expect, it } from 'vitest'
import { createAnswerDom } from '../answer-dom'
import { renderMarkdown } from '../markdown'
import { loadMath } from '../math'
import { sanitizeAnswer } from '../sanitize'
import { BLOCK_BREAK, createStreamRender, withoutBreaks } from '../stream-render'

const ANSWERS: Record<string, string> = {
  'prose, lists and a table':
    '# 标题\n\n第一段，带 **粗体** 和 `code`。\n第二行\n\n- 一\n- 二\n\n  续\n- 三\n\n1. a\n2. b\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n尾段\n',
  'code blocks, one fenced with tildes, one ending the answer':
    '说明\n\n```python\ndef f(x):\n    return x * 2\n```\n\n~~~\nlet a = 1\n~~~\n\n后文\n\n```js\nconst last = true\n```',
  'formulas in every form':
    '设 $f(x)=x^2$，导数 \\(f\'(x)=2x\\)。\n\n\\[\n  \\int_0^1 x\\,dx = \\frac12\n\\]\n\n$$\n\\sum_i i\n$$\n\n价格 $5 和 $10\n',
  'headings by underline, quotes, rules and html':
    '标题\n===\n\n> 引用\n> 续\n\n---\n\n<div class="note">\n提示\n</div>\n\n文字 <b>粗</b>\n\n***\n',
  'a code block that holds a fence-like line and math':
    '````md\n```\n\\[x\\]\n```\n````\n\n末尾 $y$',
}

/** Piece sizes of a stream: fixed sizes and an irregular run. */
const SPLITS = [1, 2, 3, 7, 16, 40, 'irregular'] as const

function pieces(text: string, split: (typeof SPLITS)[number]): string[] {
  const sizes = split === 'irregular' ? [5, 1, 13, 2, 31, 3, 8] : [split]
  const out: string[] = []
  for (let at = 0, n = 0; at < text.length; n++) {
    const size = sizes[n % sizes.length]
    out.push(text.slice(at, at + size))
    at += size
  }
  return out
}


// Formulas are typeset as the page shows them once KaTeX is there.
beforeAll(() => loadMath())

describe('a growing answer renders block by block', () => {
  it.each(Object.entries(ANSWERS).flatMap(([name, text]) => SPLITS.map((split) => [name, split, text] as const)))(
    '%s, in pieces of %s: the blocks make the whole answer\'s HTML',
    (_name, split, text) => {
      const render = createStreamRender(renderMarkdown)
      let html = ''
      let shown = ''
      for (const piece of pieces(text, split)) {
        shown += piece
        html = render(shown + '\n')
      }
      expect(html.split(BLOCK_BREAK).length).toBeGreaterThan(1)
      expect(withoutBreaks(html)).toBe(renderMarkdown(text + '\n'))
    },
  )

  it('renders a finished block once, and an open code block plain until it closes', () => {
    const calls: string[] = []
    const render = createStreamRender((text, options) => {
      calls.push(`${options?.keepEnd ? 'settled' : options?.openCode ? 'open' : 'tail'}:${text}`)
      return renderMarkdown(text, options)
    })
    let text = ''
    for (const piece of ['para one\n\n', '```\nlet a', ' = 1\n', '```\n\n', 'tail']) {
      text += piece
      render(text)
    }
    expect(calls).toEqual([
      'tail:para one\n\n',
      'settled:para one\n\n',
      'open:```\nlet a',
      'open:```\nlet a = 1\n',
      'tail:```\nlet a = 1\n```\n\n',
      'settled:```\nlet a = 1\n```\n\n',
      'tail:tail',
    ])
    expect(createStreamRender(renderMarkdown)('```js\nlet a = 1')).not.toContain('hljs-')
    expect(render(text)).toContain('hljs-')
  })
})

describe('the answer box', () => {
  it('after streaming, the final render of the whole answer keeps every node and shows exactly its HTML', () => {
    // Formulas are left out: happy-dom's MathML nodes never compare equal.
    const text = ANSWERS['prose, lists and a table'] + ANSWERS['code blocks, one fenced with tildes, one ending the answer']
    const box = document.createElement('div')
    const show = createAnswerDom('s')
    const render = createStreamRender(renderMarkdown)
    let shown = ''
    for (const piece of pieces(text, 7)) {
      shown += piece
      show(box, render(shown + '\n'))
    }
    const before = [...box.childNodes]
    const whole = renderMarkdown(text + '\n')
    show(box, whole)
    expect(box.innerHTML).toBe(sanitizeAnswer(whole, 's'))
    const after = [...box.childNodes]
    expect(after.length).toBe(before.length)
    expect(after.filter((node, n) => node !== before[n])).toEqual([])
  })

  it('every frame shows exactly its HTML, also when the answer starts over', () => {
    const first = ANSWERS['prose, lists and a table']
    const second = ANSWERS['code blocks, one fenced with tildes, one ending the answer']
    const box = document.createElement('div')
    const show = createAnswerDom('s')
    let render = createStreamRender(renderMarkdown)
    const frames = [...pieces(first, 16).map((p) => ['first', p]), ...pieces(second, 3).map((p) => ['second', p])]
    let shown = ''
    let answer = 'first'
    for (const [which, piece] of frames) {
      if (which !== answer) {
        // Regenerated: the same box shows a new answer from its start.
        answer = which
        shown = ''
        render = createStreamRender(renderMarkdown)
      }
      shown += piece
      const html = render(shown + '\n')
      show(box, html)
      expect(box.innerHTML).toBe(sanitizeAnswer(withoutBreaks(html), 's'))
    }
  })
})
