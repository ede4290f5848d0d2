import { describe, expect, it } from 'vitest'
import { filterThink, THOUGHTS_OVER } from '../composables/think-filter'

/** Feeds pieces through the filter as the stream would. */
function feed(pieces: string[]) {
  let buffer = ''
  const shown: string[] = []
  for (const piece of pieces) {
    const step = filterThink(buffer, piece)
    buffer = step.buffer
    shown.push(step.show)
  }
  return { buffer, shown }
}

describe('filterThink', () => {
  it.each([
    ['thoughts closed in a later piece show only the rest, trimmed', ['<think>hmm, let me', ' see</think>  word'], ['', 'word']],
    ['pieces after the thoughts pass unchanged', ['<think>x</think>a', ' b ', '</think>'], ['a', ' b ', '</think>']],
    ['tags split across pieces', ['<thi', 'nk>x</th', 'ink>\n\nok'], ['', '', 'ok']],
    ['nothing after the close tag shows nothing yet', ['<think>x</think>', 'next'], ['', 'next']],
  ])('%s', (_, pieces, shown) => {
    const result = feed(pieces)
    expect(result.shown).toEqual(shown)
    expect(result.buffer).toBe(THOUGHTS_OVER)
  })

  it.each([
    ['thoughts never closed', ['<think>a', 'b']],
    ['a close tag without an open one', ['plain</think>', 'text']],
  ])('holds everything back: %s', (_, pieces) => {
    const result = feed(pieces)
    expect(result.shown.join('')).toBe('')
    expect(result.buffer).toBe(pieces.join(''))
  })
})
