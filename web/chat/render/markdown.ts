import { Marked, type Tokens } from 'marked'
import { markedHighlight } from 'marked-highlight'
import markedKatex from 'marked-katex-extension'
import hljs from 'highlight.js'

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

const ESCAPES: Record<string, string> = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#39;',
}

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c])
}

function createMarked(withMath: boolean): Marked {
  const marked = new Marked(
    { gfm: true, pedantic: false },
    markedHighlight({
      // The fence's language is often wrong or missing in model output; detection is safer.
      highlight: (code) => hljs.highlightAuto(code).value,
    }),
  )
  // KaTeX's own option types are not shipped with it, hence the widening.
  const katexOptions = { throwOnError: false, nonStandard: true } as Parameters<typeof markedKatex>[0]
  if (withMath) marked.use(markedKatex(katexOptions))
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

function finish(html: string): string {
  return html.replace(/\n$/, '').replace(/<pre>/g, "<pre class='hljs'>")
}

/**
 * Markdown answer to HTML. The result is not sanitised: insert it only through
 * `sanitizeAnswer` (the answer components do that).
 */
export function renderMarkdown(text: string): string {
  withMath ??= createMarked(true)
  return finish(withMath.parse(rewriteTexDelimiters(text), { async: false }) as string)
}

/** The same settings without mathematics, for web search answers. */
export function renderMarkdownPlain(text: string): string {
  withoutMath ??= createMarked(false)
  return finish(withoutMath.parse(text, { async: false }) as string)
}
