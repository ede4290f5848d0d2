import { describe, expect, it } from 'vitest'
import { Marked } from 'marked'
import { markedHighlight } from 'marked-highlight'
import markedKatex from 'marked-katex-extension'
import hljs from 'highlight.js/lib/common'
import { renderMarkdown, renderMarkdownPlain, rewriteTexDelimiters } from '../markdown'

describe('rewriteTexDelimiters', () => {
  it.each([
    ['display on several lines', 'a\\[\n  x+1\n\\]b', 'a\n\n$$\nx+1\n\n$$\n\nb'],
    ['inline', 'so \\(a^2\\) holds', 'so $a^2$ holds'],
    ['two inline on one line', '\\(a\\) and \\(b\\)', '$a$ and $b$'],
    ['inline does not cross lines', '\\(a\n\\)', '\\(a\n\\)'],
    ['display content ending in a backslash is not math', '\\[x\\\\]', '\\[x\\\\]'],
    ['fenced code stays', '```\n\\[x\\]\n```', '```\n\\[x\\]\n```'],
    ['inline code stays', '`\\(x\\)` but \\(y\\)', '`\\(x\\)` but $y$'],
    ['leftmost match wins: math before code', '\\(a `b\\) c`', '$a `b$ c`'],
    ['leftmost match wins: code before math', '`a \\(b` \\(c\\)', '`a \\(b` $c$'],
    ['unclosed fence: the rest is still rewritten', '``` \\(x\\)', '``` $x$'],
    ['plain text unchanged', 'no math here $5', 'no math here $5'],
  ])('%s', (_name, input, expected) => {
    expect(rewriteTexDelimiters(input)).toBe(expected)
  })
})

function parse(html: string): HTMLElement {
  const box = document.createElement('div')
  box.innerHTML = html
  return box
}

describe('renderMarkdown', () => {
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

  it.each([
    ['inline dollars', 'then $x^2$ ends', 'x^2', false],
    ['inline after \\( rewrite', 'then \\(x^2\\) ends', 'x^2', false],
    ['display block', '$$\n\\frac{a}{b}\n$$', '\\frac{a}{b}', true],
    ['display after \\[ rewrite', 'see\n\\[\n  \\sum_i i\n\\]\nafter', '\\sum_i i', true],
    ['two amounts on a line make one formula', 'cost$5 and $10', '5 and', false],
  ])('formula: %s', (_name, input, tex, display) => {
    const box = parse(renderMarkdown(input))
    expect(box.querySelector('annotation')?.textContent).toBe(tex)
    expect(!!box.querySelector('.katex-display')).toBe(display)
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
  it('change nothing: a growing answer renders as the plain extensions render it, every time', () => {
    const plain = new Marked(
      { gfm: true, pedantic: false },
      markedHighlight({ highlight: (code) => hljs.highlightAuto(code).value }),
      markedKatex({ throwOnError: false, nonStandard: true } as Parameters<typeof markedKatex>[0]),
    )
    const answer = 'a $x^2$ b\n\n$$\n\\sum_i i\n$$\n\n```\nlet a = 1\n```\n\nagain $x^2$ and $$x^2$$\n\n```\nlet a = 1\n```\n'
    for (const end of [answer.length / 2, answer.length, answer.length]) {
      const text = answer.slice(0, end)
      const expected = (plain.parse(text, { async: false }) as string).replace(/\n$/, '').replace(/<pre>/g, "<pre class='hljs'>")
      expect(renderMarkdown(text)).toBe(expected)
    }
  })
})
