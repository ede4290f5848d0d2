/** The model that writes its thoughts into the answer text between think tags. */
export const THINKING_MODEL = 'claude-3-7-sonnet-thinking'

/** Value of the think buffer once the thoughts are over. */
export const THOUGHTS_OVER = 'true'

export interface ThinkStep {
  /** The new think buffer. */
  buffer: string
  /** Text to show now; empty while the thoughts are still held back. */
  show: string
}

/**
 * Holds answer pieces back until the thoughts close, then lets the rest through. The buffer
 * is what the page shows in its thinking box meanwhile.
 */
export function filterThink(buffer: string, piece: string): ThinkStep {
  if (buffer === THOUGHTS_OVER) return { buffer, show: piece }
  const held = buffer + piece
  if (held.includes('<think>') && held.includes('</think>')) {
    const after = held.slice(held.indexOf('</think>') + '</think>'.length)
    return { buffer: THOUGHTS_OVER, show: after.trim() }
  }
  return { buffer: held, show: '' }
}
