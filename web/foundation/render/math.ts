import { ref } from 'vue'
import type { TokenizerAndRendererExtension, Tokens } from 'marked'
import { escapeHtml } from '../helpers/html'
import { remember } from './memo'

type Katex = (typeof import('katex'))['default']

let katex: Katex | undefined
let loading: Promise<void> | undefined

/**
 * KaTeX and its fonts are most of a formula's weight, so they load when the first formula
 * shows. Until then a formula shows its source; renders that read this flag run again.
 */
export const mathReady = ref(false)

export function loadMath(): Promise<void> {
  loading ??= Promise.all([import('katex'), import('katex/dist/katex.min.css')]).then(
    ([module]) => {
      katex = module.default
      mathReady.value = true
    },
    (error: unknown) => {
      // The next formula tries again.
      loading = undefined
      console.error('[render] KaTeX did not load', error)
    },
  )
  return loading
}

const typeset = new Map<string, string>()

function formula(tex: string, display: boolean): string {
  if (!mathReady.value || !katex) {
    void loadMath()
    return `<span class="math-pending${display ? ' math-display' : ''}">${escapeHtml(tex)}</span>`
  }
  const render = katex.renderToString
  return remember(typeset, `${display ? 'D' : 'I'}${tex}`, () => render(tex, { throwOnError: false, displayMode: display }))
}

// Dollars need no space around them: models write "面积为$S$。".
const DOLLAR_INLINE = /^(\${1,2})(?!\$)((?:\\.|[^\\\n])*?(?:\\.|[^\\\n$]))\1/
const PAREN_INLINE = /^\\\((.*?)\\\)/
const BRACKET_INLINE = /^\\\[([\s\S]*?[^\\])\\\]/
const DOLLAR_BLOCK = /^(\${1,2})\n((?:\\[^]|[^\\])+?)\n\1(?:\n|$)/
const BRACKET_BLOCK = /^ {0,3}\\\[([\s\S]*?[^\\])\\\][ \t]*(?:\n|$)/

type MathToken = Tokens.Generic & { text: string; displayMode: boolean }

function inlineToken(src: string): MathToken | undefined {
  let m = DOLLAR_INLINE.exec(src)
  if (m) return { type: 'inlineMath', raw: m[0], text: m[2].trim(), displayMode: m[1].length === 2 }
  m = PAREN_INLINE.exec(src)
  if (m) return { type: 'inlineMath', raw: m[0], text: m[1].trim(), displayMode: false }
  m = BRACKET_INLINE.exec(src)
  if (m) return { type: 'inlineMath', raw: m[0], text: m[1].trim(), displayMode: true }
}

function blockToken(src: string): MathToken | undefined {
  let m = DOLLAR_BLOCK.exec(src)
  if (m) return { type: 'blockMath', raw: m[0], text: m[2].trim(), displayMode: m[1].length === 2 }
  m = BRACKET_BLOCK.exec(src)
  if (m) return { type: 'blockMath', raw: m[0], text: m[1].trim(), displayMode: true }
}

/**
 * Where the first formula of `src` starts, if any. Marked ends plain text (or a paragraph) at
 * this index, so it must point only where the tokenizer will then match: a wrong index would
 * split the text.
 */
function firstMatch(src: string, candidates: RegExp, token: (at: string) => MathToken | undefined): number | undefined {
  candidates.lastIndex = 0
  for (let m = candidates.exec(src); m; m = candidates.exec(src)) {
    const at = m.index + m[1].length
    if (token(src.slice(at))) return at
    candidates.lastIndex = at + 1
  }
}

const INLINE_CANDIDATES = /()(?:\$|\\[([])/g
// Marked asks from the second character of a block on, so a line start is always after a line feed.
const BLOCK_CANDIDATES = /(\n)(?: {0,3}\\\[|\${1,2}\n)/g

/**
 * Formulas as marked tokens: `$…$`, `\(…\)` inline; `$$…$$`, `\[…\]` in display mode, as a
 * block of their own when they start a line. Code spans and fences are tokens of their own
 * first, so TeX written inside code stays as it is.
 */
export const mathExtensions: TokenizerAndRendererExtension[] = [
  {
    name: 'blockMath',
    level: 'block',
    start: (src) => firstMatch(src, BLOCK_CANDIDATES, blockToken),
    tokenizer: (src) => blockToken(src),
    renderer: (token) => `${formula(token.text as string, (token as MathToken).displayMode)}\n`,
  },
  {
    name: 'inlineMath',
    level: 'inline',
    start: (src) => firstMatch(src, INLINE_CANDIDATES, inlineToken),
    tokenizer: (src) => inlineToken(src),
    renderer: (token) => formula(token.text as string, (token as MathToken).displayMode),
  },
]
