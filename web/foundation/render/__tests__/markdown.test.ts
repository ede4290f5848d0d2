import { beforeAll, describe, expect, it } from 'vitest'
import { Marked } from 'marked'
import { markedHighlight } from 'marked-highlight'
import hljs from 'highlight.js/lib/common'
import { renderMarkdown, renderMarkdownPlain } from '../markdown'
import { loadMath, mathExtensions, mathReady } from '../math'

function parse(html: string): HTMLElement {
  const box = document.createElement('div')
  box.innerHTML = html
  return box
}

it('shows a formula as its source until KaTeX has loaded, then typesets it', async () => {
  expect(mathReady.value).toBe(false)
  const before = parse(renderMarkdown('area $a<b$'))
  expect(before.querySelector('.math-pending')?.textContent).toBe('a<b')
  expect(before.querySelector('.katex')).toBeNull()
  await loadMath()
  expect(mathReady.value).toBe(true)
  expect(parse(renderMarkdown('area $a<b$')).querySelector('annotation')?.textContent).toBe('a<b')
})

describe('renderMarkdown', () => {
  beforeAll(() => loadMath())

  /** Each formula's source and whether it is in display mode. */
  function formulas(html: string): Array<[string, boolean]> {
    return [...parse(html).querySelectorAll('.katex')].map((k) => [
      k.querySelector('annotation')!.textContent!,
      !!k.parentElement?.classList.contains('katex-display'),
    ])
  }

  it.each<[string, string, Array<[string, boolean]>]>([
    ['inline dollars', 'then $x^2$ ends', [['x^2', false]]],
    ['inline parentheses', 'so \\(a^2\\) holds', [['a^2', false]]],
    ['two inline on one line', '\\(a\\) and \\(b\\)', [['a', false], ['b', false]]],
    ['display block', '$$\n\\frac{a}{b}\n$$', [['\\frac{a}{b}', true]]],
    ['display brackets inside a paragraph', 'a\\[\n  x+1\n\\]b', [['x+1', true]]],
    ['display brackets starting a line', 'see\n\\[\n  \\sum_i i\n\\]\nafter', [['\\sum_i i', true]]],
    ['two amounts on a line make one formula', 'cost$5 and $10', [['5 and', false]]],
    ['inline parentheses do not cross lines', '\\(a\n\\)', []],
    ['display content ending in a backslash is not math', '\\[x\\\\]', []],
    ['fenced code stays', '```\n\\[x\\]\n```', []],
    ['a longer fence holding a fence stays', '````md\n```\n\\[x\\]\n```\n````', []],
    ['inline code stays', '`\\(x\\)` but \\(y\\)', [['y', false]]],
    ['plain text', 'no math here $5', []],
  ])('formula: %s', (_name, input, expected) => {
    expect(formulas(renderMarkdown(input))).toEqual(expected)
  })

  it('a display formula that starts a line ends the paragraph before it', () => {
    const box = parse(renderMarkdown('see\n\\[\n  x\n\\]\nafter'))
    expect([...box.children].map((c) => c.tagName)).toEqual(['P', 'SPAN', 'P'])
  })

  it('highlights code by detection whatever the fence says, with the hljs pre', () => {
    const html = renderMarkdown('```nosuchlang\nconst x = 1;\nfunction f() { return x }\n```')
    const box = parse(html)
    const pre = box.querySelector('pre')!
    expect(html.startsWith("<pre class='hljs'><code")).toBe(true)
    expect(pre.firstElementChild!.className).toBe('language-nosuchlang')
    expect(box.querySelectorAll('.hljs-keyword').length).toBeGreaterThan(0)
    expect(pre.textContent).toBe('const x = 1;\nfunction f() { return x }\n')
    expect(html.endsWith('\n')).toBe(false)
  })

  it('names no language class for a bare fence', () => {
    const code = parse(renderMarkdown('```\nx = 1\n```')).querySelector('pre > code')!
    expect(code.className).toBe('')
  })

  it('shows an invalid formula as red source and renders the rest', () => {
    const box = parse(renderMarkdown('bad $\\frac{1}{$ and **bold**'))
    const error = box.querySelector<HTMLElement>('.katex-error')!
    expect(error.textContent).toBe('\\frac{1}{')
    expect(error.getAttribute('title')).toMatch(/ParseError/)
    expect(error.style.color).not.toBe('')
    expect(box.querySelector('strong')?.textContent).toBe('bold')
  })

  it.each([
    ['labelled link', '[see **here**](https://a.example/x "own title")', 'https://a.example/x', 'see **here**'],
    ['autolink', 'go https://a.example/?a=1&b=2 now', 'https://a.example/?a=1&b=2', 'https://a.example/?a=1&b=2'],
    ['angle autolink', '<https://a.example/>', 'https://a.example/', 'https://a.example/'],
    ['quotes cannot leave the title', '[x" onmouseover="y](https://a.example/)', 'https://a.example/', 'x" onmouseover="y'],
  ])('link: %s', (_name, input, href, label) => {
    const links = parse(renderMarkdown(input)).querySelectorAll('a')
    expect(links).toHaveLength(1)
    const a = links[0]
    expect(a.getAttribute('href')).toBe(href)
    expect(a.getAttribute('title')).toBe(label)
    expect(a.getAttribute('target')).toBe('_blank')
    expect(a.textContent).toBe(label)
    expect(a.getAttributeNames().sort()).toEqual(['href', 'target', 'title'])
  })

  it.each([
    ['~~gone~~', '<p>~gone~</p>'],
    ['range 3~~5 days', '<p>range 3~~5 days</p>'],
    ['~~**b**~~', '<p>~<strong>b</strong>~</p>'],
  ])('strike-through %s is written with single tildes', (input, expected) => {
    expect(renderMarkdown(input)).toBe(expected)
  })

  it('leaves math alone in the plain variant', () => {
    expect(renderMarkdownPlain('$x$ and ~~y~~')).toBe('<p>$x$ and ~y~</p>')
  })
})

describe('render caches', () => {
  beforeAll(() => loadMath())

  it('change nothing: a growing answer renders as the uncached highlighter renders it, every time', () => {
    const plain = new Marked(
      { gfm: true, pedantic: false },
      markedHighlight({ highlight: (code) => hljs.highlightAuto(code).value }),
      { extensions: mathExtensions },
    )
    const answer = 'a $x^2$ b\n\n$$\n\\sum_i i\n$$\n\n```\nlet a = 1\n```\n\nagain $x^2$ and $$x^2$$\n\n```\nlet a = 1\n```\n'
    for (const end of [answer.length / 2, answer.length, answer.length]) {
      const text = answer.slice(0, end)
      const expected = (plain.parse(text, { async: false }) as string).replace(/\n$/, '').replace(/<pre>/g, "<pre class='hljs'>")
      expect(renderMarkdown(text)).toBe(expected)
    }
  })
})
