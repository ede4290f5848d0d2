import type { Token } from 'marked'
import { lexBlocks, type RenderOptions } from './markdown'

/**
 * Marks where one finished block of a growing answer ends and the next begins. The answer
 * body sanitises and inserts each finished block once; only the block after the last mark
 * is done again for every frame. Blocks joined without the marks are the whole answer's HTML.
 */
export const BLOCK_BREAK = '<!--answer-block-->'

export type RenderMarkdown = (text: string, options?: RenderOptions) => string

const FENCE = /^ {0,3}(`{3,}|~{3,})/

/** A fenced code block whose closing fence has not arrived yet. */
function openFence(token: Token): boolean {
  if (token.type !== 'code') return false
  const opening = FENCE.exec(token.raw)?.[1]
  if (!opening) return false
  const lines = token.raw.trimEnd().split('\n')
  const closing = lines.length > 1 ? lines[lines.length - 1].trim() : ''
  return !(closing.startsWith(opening) && /^(`+|~+)$/.test(closing) && closing[0] === opening[0])
}

/**
 * Renders an answer that only grows at its end. A block followed by another can no longer
 * change (later text starts a block of its own), so it is rendered once and kept; the last
 * block is rendered again each time. An open code block is shown plain: its language is
 * detected once, when it closes. `render` turns one piece of markdown into HTML.
 */
export function createStreamRender(render: RenderMarkdown) {
  let settledText = ''
  // The finished blocks' HTML: as a list, and joined with the marks (grown by appending).
  let settledBlocks: string[] = []
  let settledHtml = ''

  return function renderGrowing(text: string): string {
    if (!text.startsWith(settledText)) {
      settledText = ''
      settledBlocks = []
      settledHtml = ''
    }
    const tokens = lexBlocks(text.slice(settledText.length))
    let last = tokens.length - 1
    while (last > 0 && tokens[last].type === 'space') last--
    // Each finished block with the blank lines after it: they render to nothing.
    let block = ''
    for (let n = 0; n < last; n++) {
      block += tokens[n].raw
      if (tokens[n + 1].type === 'space' && n + 1 < last) continue
      const html = render(block, { keepEnd: true })
      if (html) {
        settledBlocks.push(html)
        settledHtml += html + BLOCK_BREAK
      }
      settledText += block
      block = ''
    }
    const rest = text.slice(settledText.length)
    const tail = rest ? render(rest, { openCode: last >= 0 && openFence(tokens[last]) }) : ''
    const html = settledHtml + tail
    remember({ html, settled: settledBlocks, count: settledBlocks.length, tail })
    return html
  }
}

interface GrowingHtml {
  html: string
  settled: readonly string[]
  count: number
  tail: string
}

// The latest output of the renderers at work, newest first. Reading the characters of a long
// answer's HTML would copy it whole every frame; the answer box finds its blocks here instead.
const latest: GrowingHtml[] = []

function remember(output: GrowingHtml): void {
  const at = latest.findIndex((g) => g.settled === output.settled)
  if (at >= 0) latest.splice(at, 1)
  latest.unshift(output)
  if (latest.length > 4) latest.pop()
}

/** The blocks of HTML a growing answer's renderer returned, without reading its characters. */
export function blocksOf(html: string): string[] {
  // `===` on the very string returned is a pointer check; others differ in length first.
  const known = latest.find((g) => g.html === html)
  return known ? [...known.settled.slice(0, known.count), known.tail] : html.split(BLOCK_BREAK)
}

/** The HTML a growing answer stands for, without the block marks. */
export function withoutBreaks(html: string): string {
  return html.split(BLOCK_BREAK).join('')
}
