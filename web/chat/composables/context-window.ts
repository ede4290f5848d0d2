import { deepCopy } from '../../foundation/helpers/deep-copy'
import type { Entry } from '../stores/record'
import type { ContextMessage } from './types'

/** Apps that answer one question at a time, whatever the continuous-dialogue setting. */
export const SINGLE_QUESTION_APPS: readonly string[] = ['_dAwv', '_KS94']

/**
 * Rebuilds the context list from a working list and gives every entry from `renderFrom` on
 * its `aiHtml` (markdown answers before it are left to the caller: see `useEntries`).
 * A greeting with text starts the context afresh: nothing before it is sent again.
 */
export function rebuildContext(entries: Entry[], renderMarkdown: (text: string) => string, renderFrom = 0): ContextMessage[] {
  let context: ContextMessage[] = []
  entries.forEach((entry, index) => {
    if (entry.tips) {
      if (entry.ai) {
        context = [{ role: 'assistant', content: entry.ai }]
        entry.aiHtml = entry.ai
      }
      return
    }
    context.push({ role: 'user', content: entry.user })
    if (!entry.ai) return
    context.push(assistantMessage(entry.ai, entry, index))
    if (entry.type === 'html') entry.aiHtml = entry.ai
    else if (index >= renderFrom) entry.aiHtml = renderMarkdown(entry.ai)
  })
  return context
}

/** The assistant message of an answered entry, with the marks the next cuts need. */
export function assistantMessage(content: string, entry: Entry, index: number): ContextMessage {
  const message: ContextMessage = { role: 'assistant', content }
  if (entry.limit) message.limit = true
  if (entry.type === 'html') message.html_i = index
  return message
}

export interface CutOptions {
  /** The continuous-dialogue setting. */
  continuous: boolean
  appId: string
}

/**
 * The messages a request carries: a short window of recent turns, never reaching back past an
 * answer the service refused for length. Works on a copy; the marks stay for the caller.
 */
export function cutMessages(context: ContextMessage[], { continuous, appId }: CutOptions): ContextMessage[] {
  const copy: ContextMessage[] = deepCopy(context)
  let window: ContextMessage[]
  if (continuous && !SINGLE_QUESTION_APPS.includes(appId)) {
    if (copy.length <= 3) window = copy
    else if (copy.length <= 5) window = copy.slice(-3)
    else window = copy.slice(-5)
  } else {
    window = copy.slice(-1)
  }
  for (let i = window.length - 1; i >= 0; i--) {
    if (window[i].limit) return window.slice(i + 1)
  }
  return window
}

/**
 * Sends a rich answer back as what the user saw, not its markup: the visible text of its
 * rendered element when there is one. Strips the page-only marks.
 */
export function resolveMarks(
  messages: ContextMessage[],
  visibleText: (index: number) => string | null | undefined,
): { role: ContextMessage['role']; content: string }[] {
  return messages.map((message) => {
    let content = message.content
    if (message.html_i !== undefined) {
      const text = visibleText(message.html_i)
      if (text) content = text
    }
    return { role: message.role, content }
  })
}

/**
 * Takes the messages of the last entry off the context list: its question and, when one was
 * added, its answer. A failed answer adds none, so blindly taking two would eat the turn before.
 */
export function dropLastTurn(context: ContextMessage[]): void {
  if (context.length && context[context.length - 1].role === 'assistant') context.pop()
  if (context.length && context[context.length - 1].role === 'user') context.pop()
}
