import './dom-fidelity'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { renderMarkdown } from '../markdown'
import { loadMath } from '../math'
import { handleAnswerClick, openahref } from '../openahref'
import {
  ANSWER_SCOPE_ATTR,
  isOpenableAddress,
  OPENAHREF_ATTR,
  openahrefTarget,
  patchChildren,
  sanitizeAnswer,
  sanitizeToFragment,
} from '../sanitize'

declare global {
  interface Window {
    __ran?: number
  }
}

/** Inserts sanitised HTML into the live document, as the answer components do. */
function insert(html: string): HTMLElement {
  const box = document.createElement('div')
  box.className = 'ai-hui-html-box'
  box.innerHTML = sanitizeAnswer(html)
  document.body.appendChild(box)
  return box
}

function allAttributes(root: Element): string[] {
  return [root, ...root.querySelectorAll('*')].flatMap((el) => el.getAttributeNames())
}

beforeEach(() => {
  window.__ran = 0
})
afterEach(() => {
  document.body.innerHTML = ''
})


// Formulas are typeset as the page shows them once KaTeX is there.
beforeAll(() => loadMath())

describe('sanitizeAnswer removes what would run', () => {
  it.each([
    ['img onerror', '<img src=x onerror="window.__ran++">'],
    ['script', '<p>hi</p><script>window.__ran++</script>'],
    ['javascript: link', '<a href="javascript:window.__ran++">x</a>'],
    ['javascript: link with entities', '<a href="jav&#x09;ascript:window.__ran++">x</a>'],
    ['onclick that is not openahref', '<div onclick="window.__ran++">x</div>'],
    ['onclick that calls openahref and more', `<div onclick="openahref('https://a.example/');window.__ran++">x</div>`],
    ['svg onload', '<svg onload="window.__ran++"><circle r="2"/></svg>'],
    ['svg script', '<svg><script>window.__ran++</script></svg>'],
    ['svg animate to javascript', '<svg><a><animate attributeName="href" to="javascript:window.__ran++"/><text>x</text></a></svg>'],
    ['math mutation', '<math><mtext><table><mglyph><style><img src=x onerror="window.__ran++">'],
    ['iframe srcdoc', '<iframe srcdoc="<script>parent.__ran++</script>"></iframe>'],
    ['object data', '<object data="javascript:window.__ran++"></object>'],
    ['form action', '<form action="javascript:window.__ran++"><button>go</button></form>'],
    ['meta refresh', '<meta http-equiv="refresh" content="0;url=javascript:window.__ran++">'],
    ['whole document with head script', '<!DOCTYPE html><html><head><script>window.__ran++</script></head><body onload="window.__ran++"><p>x</p></body></html>'],
  ])('%s', async (_name, hostile) => {
    const box = insert(hostile)
    box.querySelectorAll<HTMLElement>('*').forEach((el) => el.click?.())
    await new Promise((resolve) => setTimeout(resolve, 20))
    expect(window.__ran).toBe(0)
    expect(box.querySelector('script, iframe, object, embed, meta')).toBeNull()
    expect(allAttributes(box).filter((name) => name.startsWith('on'))).toEqual([])
    expect(box.innerHTML).not.toMatch(/javascript:/i)
  })
})

describe('sanitizeAnswer keeps what answers need', () => {
  it('keeps KaTeX\'s visible markup, classes and inline styles', () => {
    const rendered = renderMarkdown('so $\\frac{a}{b}$ and\n\n$$\n\\sqrt{x}\n$$')
    const box = insert(rendered)
    expect(box.querySelectorAll('.katex')).toHaveLength(2)
    expect(box.querySelector('.katex-display')).not.toBeNull()
    // happy-dom gives <math> no MathML namespace, so the MathML half is checked in Chromium.
    expect(box.querySelectorAll('.katex-html')).toHaveLength(2)
    expect(box.querySelector<HTMLElement>('.strut')?.getAttribute('style')).toMatch(/height:/)
    expect(box.querySelector('svg path')).not.toBeNull()
  })

  it('keeps the red source of an invalid formula with its tooltip', () => {
    const error = insert(renderMarkdown('$\\frac{1}{$')).querySelector('.katex-error')!
    expect(error.getAttribute('title')).toMatch(/ParseError/)
    expect(error.getAttribute('style')).toMatch(/color/)
  })

  it('keeps think, rich-answer classes, styles and highlighted code', () => {
    const box = insert(
      '<think>plan</think><div class="min-h-screen p-6 bg-blue-50" style="color: red"><h1 class="text-3xl">T</h1></div>' +
        renderMarkdown('```js\nlet a = 1\n```'),
    )
    expect(box.querySelector('think')?.textContent).toBe('plan')
    expect(box.querySelector('div')?.className).toBe('min-h-screen p-6 bg-blue-50')
    expect(box.querySelector('div')?.getAttribute('style')).toBe('color: red')
    expect(box.querySelector('pre.hljs code span[class^="hljs-"]')).not.toBeNull()
  })

  it('keeps links that open in a new window, without an opener', () => {
    const a = insert(renderMarkdown('[doc](https://a.example/d)')).querySelector('a')!
    expect(a.getAttribute('href')).toBe('https://a.example/d')
    expect(a.getAttribute('target')).toBe('_blank')
    expect(a.getAttribute('rel')).toBe('noopener noreferrer')
    expect(a.getAttribute('title')).toBe('doc')
  })

  it('returns empty text for nothing', () => {
    expect(sanitizeAnswer(undefined)).toBe('')
    expect(sanitizeAnswer('')).toBe('')
  })
})

describe('sanitizeToFragment keeps an answer inside its box', () => {
  const scoped = (html: string) => {
    const box = document.createElement('div')
    box.setAttribute(ANSWER_SCOPE_ATTR, 's1')
    box.append(sanitizeToFragment(html, 's1'))
    document.body.appendChild(box)
    return box
  }

  it('prefixes ids and names, and the references to them inside the answer', () => {
    const box = scoped(
      '<p id="app" name="x">a</p><a href="#app">to</a><label for="q">q</label>' +
        '<svg><linearGradient id="g"></linearGradient><rect fill="url(#g)"/></svg>',
    )
    expect(box.querySelector('p')?.id).toBe('user-content-app')
    expect(box.querySelector('p')?.getAttribute('name')).toBe('user-content-x')
    expect(box.querySelector('a')?.getAttribute('href')).toBe('#user-content-app')
    expect(box.querySelector('label')?.getAttribute('for')).toBe('user-content-q')
    expect(box.querySelector('rect')?.getAttribute('fill')).toBe('url(#user-content-g)')
  })

  it('turns forms into blocks and drops what ties controls to a form', () => {
    const box = scoped('<form class="card" action="/x" method="post"><input name="p"><button formaction="/y">go</button></form><input form="login">')
    expect(box.querySelector('form')).toBeNull()
    expect(box.querySelector('div.card > input')).not.toBeNull()
    expect(allAttributes(box).filter((name) => /^(action|method|form)/.test(name))).toEqual([])
  })

  it.each([
    ['body styles become the box', '<style>body { color: red; }</style><p>x</p>', /^\[data-answer-scope="s1"\] \{/],
    ['a class goes under the box', '<p>x</p><style>.card { color: red; }</style>', /^\[data-answer-scope="s1"\] \.card \{/],
    ['ids follow the prefix', '<style>#app { display: none; }</style>', /\[data-answer-scope="s1"\] #user-content-app/],
    ['a whole document keeps its head', '<!DOCTYPE html><html><head><style>h1 { color: red; }</style></head><body><h1>t</h1></body></html>', /\[data-answer-scope="s1"\] h1/],
  ])('%s', (_name, html, rule) => {
    const style = scoped(html).querySelector('style')
    expect(style?.textContent?.trim()).toMatch(rule)
  })

  it.each([
    ['a sibling of the body', '<style>body ~ div { display: none; }</style>'],
    ['fonts', "<style>@font-face { font-family: x; src: url(a.woff); }</style>"],
  ])('drops styles that reach outside: %s', (_name, html) => {
    expect(scoped(html).querySelector('style')).toBeNull()
  })

  it('drops style sheets when no scope is given', () => {
    const box = document.createElement('div')
    box.innerHTML = sanitizeAnswer('<style>p { color: red; }</style><p>x</p>')
    expect(box.querySelector('style')).toBeNull()
    expect(box.querySelector('p')).not.toBeNull()
  })
})

describe('openahref handlers become data', () => {
  it.each([
    [`openahref('https://a.example/p?q=1')`, 'https://a.example/p?q=1'],
    [`openahref("http://a.example/")`, 'http://a.example/'],
    [` window.openahref( 'https://a.example/' ); return false; `, 'https://a.example/'],
    [`openahref('javascript:alert(1)')`, null],
    [`openahref('file:///etc/passwd')`, null],
    [`openahref('/relative')`, null],
    [`openahref('https://a.example/'); steal()`, null],
    [`openahref(location.href)`, null],
  ])('%s -> %s', (handler, expected) => {
    expect(openahrefTarget(handler)).toBe(expected)
  })

  it('rewrites the handler into the data attribute and drops planted ones', () => {
    const box = insert(
      `<button onclick="openahref('https://a.example/go')">go</button>` +
        `<span ${OPENAHREF_ATTR}="https://planted.example/">planted</span>`,
    )
    expect(box.querySelector('button')?.getAttribute(OPENAHREF_ATTR)).toBe('https://a.example/go')
    expect(box.querySelector('button')?.hasAttribute('onclick')).toBe(false)
    expect(box.querySelector('span')?.hasAttribute(OPENAHREF_ATTR)).toBe(false)
  })
})

describe('openahref and click delegation', () => {
  it.each([
    ['https://a.example/', true],
    ['http://a.example:8080/x', true],
    ['  https://a.example/  ', true],
    ['javascript:alert(1)', false],
    ['JAVASCRIPT:alert(1)', false],
    ['data:text/html,x', false],
    ['file:///etc/passwd', false],
    ['mailto:a@b.example', true],
    ['tel:+8610123', true],
    ['MAILTO:a@b.example', true],
    ['sms:123', false],
    ['//a.example/', false],
    ['/relative', false],
    ['', false],
    [undefined, false],
  ])('%s opens: %s', (url, opens) => {
    expect(isOpenableAddress(url)).toBe(opens)
    const open = vi.fn(() => Promise.resolve())
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    expect(openahref(url, open)).toBe(opens)
    expect(open).toHaveBeenCalledTimes(opens ? 1 : 0)
    warn.mockRestore()
  })

  function click(box: HTMLElement, selector: string) {
    const open = vi.fn(() => Promise.resolve())
    box.addEventListener('click', (event) => handleAnswerClick(event, open))
    const event = new MouseEvent('click', { bubbles: true, cancelable: true })
    box.querySelector(selector)!.dispatchEvent(event)
    return { open, prevented: event.defaultPrevented }
  }

  it.each([
    ['a child of a rewritten handler', `<div onclick="openahref('https://a.example/card')"><b>in</b></div>`, 'b', 'https://a.example/card'],
    ['a link', '<p><a href="https://a.example/l" target="_blank"><i>in</i></a></p>', 'i', 'https://a.example/l'],
    ['a mailto link', '<a href="mailto:a@b.example">m</a>', 'a', 'mailto:a@b.example'],
    ['a tel link', '<a href="tel:+8610123">t</a>', 'a', 'tel:+8610123'],
    ['a link inside a rewritten handler', `<div onclick="openahref('https://a.example/out')"><a href="https://a.example/in">x</a></div>`, 'a', 'https://a.example/in'],
  ])('%s opens through the opener', (_name, html, selector, url) => {
    const { open, prevented } = click(insert(html), selector)
    expect(open).toHaveBeenCalledWith(url)
    expect(prevented).toBe(true)
  })

  it.each([
    ['plain text', '<p><b>x</b></p>', 'b', false],
    ['an in-page anchor', '<a href="#n1">1</a>', 'a', false],
    ['a link to another scheme is held back', '<a href="sms:123">m</a>', 'a', true],
  ])('%s opens nothing', (_name, html, selector, prevents) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { open, prevented } = click(insert(html), selector)
    expect(open).not.toHaveBeenCalled()
    expect(prevented).toBe(prevents)
    warn.mockRestore()
  })
})

describe('patchChildren', () => {
  function fragment(html: string) {
    const template = document.createElement('template')
    template.innerHTML = html
    return template.content
  }

  it.each([
    ['grown at the end', '<p>a</p><p>b</p>', '<p>a</p><p>b</p><p>c</p>', 2],
    ['last block grew', '<p>a</p><p>b</p>', '<p>a</p><p>bc</p>', 1],
    ['changed in front', '<p>a</p><p>b</p>', '<p>x</p><p>b</p>', 0],
    ['shrunk', '<p>a</p><p>b</p>', '<p>a</p>', 1],
    ['emptied', '<p>a</p>', '', 0],
  ])('%s: keeps the equal leading nodes, shows exactly the new HTML', (_name, before, after, keptCount) => {
    const box = document.createElement('div')
    box.innerHTML = before
    const old = [...box.childNodes]
    patchChildren(box, fragment(after))
    expect(box.innerHTML).toBe(after)
    const kept = [...box.childNodes].filter((node, n) => node === old[n])
    expect(kept).toHaveLength(keptCount)
  })

  it('replaces a block that gained a copy button, so no stale state survives a new render', () => {
    const box = document.createElement('div')
    box.innerHTML = '<pre><code>x</code><div class="code_copy">b</div></pre>'
    patchChildren(box, fragment('<pre><code>x</code></pre><p>more</p>'))
    expect(box.innerHTML).toBe('<pre><code>x</code></pre><p>more</p>')
  })
})
