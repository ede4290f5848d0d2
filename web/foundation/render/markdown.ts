import { Marked, type Token, type Tokens } from 'marked'
import { markedHighlight } from 'marked-highlight'
// The common grammars (about 40) cover what models write; detection over all 190 is several
// times slower and most of the page's weight.
import hljs from 'highlight.js/lib/common'
import { escapeHtml } from '../helpers/html'
import { mathExtensions } from './math'
import { remember } from './memo'

const highlighted = new Map<string, string>()

// While a code block is still being written its language is not detected: detection would run
// again for every piece, and on half a block it often guesses wrong.
let detecting = true

function highlight(code: string): string {
  if (!detecting) return escapeHtml(code)
  // The fence's language is often wrong or missing in model output; detection is safer.
  return remember(highlighted, code, () => hljs.highlightAuto(code).value)
}

function createMarked(withMath: boolean): Marked {
  const marked = new Marked({ gfm: true, pedantic: false }, markedHighlight({ highlight }))
  if (withMath) marked.use({ extensions: mathExtensions })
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
    return finish(withMath.parse(text, { async: false }) as string, options.keepEnd)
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
