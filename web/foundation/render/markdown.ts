import { Marked, type Token, type Tokens } from 'marked'
import { markedHighlight } from 'marked-highlight'
import markedKatex from 'marked-katex-extension'
// The common grammars (about 40) cover what models write; detection over all 190 is several
// times slower and most of the page's weight.
import hljs from 'highlight.js/lib/common'
import katex from 'katex'
import { escapeHtml } from '../helpers/html'

// One leftmost-first scan: a code span (fenced, or inline on one line) is kept as it is, so
// `\[` written inside code is never turned into a formula.
const TEX_DELIMITERS =
  /(```[\s\S]*?```|`[^`\n]*`)|\\\[([\s\S]*?[^\\])\\\]|\\\((.*?)\\\)/g

/** Rewrites `\[…\]` and `\(…\)` into the dollar forms the math extension reads. */
export function rewriteTexDelimiters(text: string): string {
  return text.replace(TEX_DELIMITERS, (whole, code, display, inline) => {
    if (code !== undefined) return code
    if (display !== undefined) return `\n\n$$\n${display.trimStart()}\n$$\n\n`
    return `$${inline}$`
  })
}

/**
 * Every piece of a streaming answer renders the whole answer again, so each finished code block
 * and formula would be highlighted or typeset once per piece (automatic language detection
 * alone costs tens of milliseconds per block). Results are kept by their source text; the
 * output is the same as without the cache.
 */
const CACHE_LIMIT = 2000

function remember(cache: Map<string, string>, key: string, make: () => string): string {
  let value = cache.get(key)
  if (value === undefined) {
    value = make()
    if (cache.size >= CACHE_LIMIT) cache.delete(cache.keys().next().value!)
    cache.set(key, value)
  }
  return value
}

const highlighted = new Map<string, string>()
const typeset = new Map<string, string>()

const KATEX_OPTIONS = { throwOnError: false, nonStandard: true }

// While a code block is still being written its language is not detected: detection would run
// again for every piece, and on half a block it often guesses wrong.
let detecting = true

function highlight(code: string): string {
  if (!detecting) return escapeHtml(code)
  // The fence's language is often wrong or missing in model output; detection is safer.
  return remember(highlighted, code, () => hljs.highlightAuto(code).value)
}

type MathToken = Tokens.Generic & { text: string; displayMode: boolean }

function formula(token: MathToken, blockLevel: boolean): string {
  const html = remember(typeset, `${token.displayMode ? 'D' : 'I'}${token.text}`, () =>
    katex.renderToString(token.text, { ...KATEX_OPTIONS, displayMode: token.displayMode }),
  )
  return blockLevel ? `${html}\n` : html
}

function createMarked(withMath: boolean): Marked {
  const marked = new Marked({ gfm: true, pedantic: false }, markedHighlight({ highlight }))
  if (withMath) {
    // KaTeX's own option types are not shipped with it, hence the widening.
    marked.use(markedKatex(KATEX_OPTIONS as Parameters<typeof markedKatex>[0]))
    // Same output as the extension's renderers, through the cache.
    marked.use({
      extensions: [
        { name: 'inlineKatex', renderer: (token) => formula(token as MathToken, false) },
        { name: 'blockKatex', renderer: (token) => formula(token as MathToken, true) },
      ],
    })
  }
  marked.use({
    renderer: {
      // The label is shown as written (no inline formatting) and doubles as the tooltip.
      link({ href, text }: Tokens.Link) {
        const label = escapeHtml(text)
        return `<a href="${escapeHtml(href)}" title="${label}" target="_blank">${label}</a>`
      },
      // Models write `~~` for ranges ("3~~5"), so it is shown as text rather than struck out.
      del(this: { parser: { parseInline(tokens: Tokens.Generic[]): string } }, { tokens }: Tokens.Del) {
        return `~${this.parser.parseInline(tokens)}~`
      },
    },
  })
  return marked
}

let withMath: Marked | undefined
let withoutMath: Marked | undefined

function finish(html: string, keepEnd = false): string {
  const pre = html.replace(/<pre>/g, "<pre class='hljs'>")
  return keepEnd ? pre : pre.replace(/\n$/, '')
}

export interface RenderOptions {
  /** The text's last code block is still open: show it plain. */
  openCode?: boolean
  /** Keep the line feed that ends the HTML: more blocks follow. */
  keepEnd?: boolean
}

/**
 * Markdown answer to HTML. The result is not sanitised: insert it only through
 * `sanitizeAnswer` (the answer components do that).
 */
export function renderMarkdown(text: string, options: RenderOptions = {}): string {
  withMath ??= createMarked(true)
  detecting = !options.openCode
  try {
    return finish(withMath.parse(rewriteTexDelimiters(text), { async: false }) as string, options.keepEnd)
  } finally {
    detecting = true
  }
}

/** The top-level blocks of a markdown text, as the renderer reads them. */
export function lexBlocks(text: string): Token[] {
  withMath ??= createMarked(true)
  return withMath.lexer(text)
}

/** The same settings without mathematics, for web search answers. */
export function renderMarkdownPlain(text: string): string {
  withoutMath ??= createMarked(false)
  return finish(withoutMath.parse(text, { async: false }) as string)
}
