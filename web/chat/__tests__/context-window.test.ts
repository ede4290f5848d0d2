import { describe, expect, it } from 'vitest'
import { cutMessages, dropLastTurn, rebuildContext, resolveMarks } from '../composables/context-window'
import type { ContextMessage } from '../composables/types'
import type { Entry } from '../stores/record'

/** n alternating messages u0, a1, u2, …; the last one is always the new question. */
function turns(n: number): ContextMessage[] {
  return Array.from({ length: n }, (_, i) => {
    const role = (n - 1 - i) % 2 === 0 ? 'user' : 'assistant'
    return { role, content: `${role[0]}${i}` } as ContextMessage
  })
}
const contents = (messages: ContextMessage[]) => messages.map((m) => m.content)

describe('cutMessages', () => {
  it.each([
    // size, continuous, app, kept (as indexes of the list)
    [1, true, 'vexo', [0]],
    [3, true, 'vexo', [0, 1, 2]],
    [4, true, 'vexo', [1, 2, 3]],
    [5, true, 'vexo', [2, 3, 4]],
    [6, true, 'vexo', [1, 2, 3, 4, 5]],
    [7, true, 'vexo', [2, 3, 4, 5, 6]],
    [5, false, 'vexo', [4]],
    [5, true, '_dAwv', [4]],
    [5, true, '_KS94', [4]],
    [5, true, '_dAwvx', [2, 3, 4]],
  ])('%i messages, continuous %s, app %s', (size, continuous, appId, kept) => {
    const context = turns(size)
    expect(contents(cutMessages(context, { continuous, appId }))).toEqual(kept.map((i) => context[i].content))
  })

  it.each([
    ['limit on the newest answer drops everything before it', [5], ['u6']],
    ['limit in the middle of the window', [3], ['u4', 'a5', 'u6']],
    ['the newest limit wins over an older one', [3, 5], ['u6']],
    ['a limit outside the window changes nothing', [1], ['u2', 'a3', 'u4', 'a5', 'u6']],
  ])('%s', (_, limited, expected) => {
    const context = turns(7)
    for (const i of limited) context[i].limit = true
    expect(contents(cutMessages(context, { continuous: true, appId: 'vexo' }))).toEqual(expected)
  })

  it('leaves the context list itself untouched', () => {
    const context = turns(7)
    context[5].limit = true
    const cut = cutMessages(context, { continuous: true, appId: 'vexo' })
    cut[0].content = 'changed'
    expect(context).toHaveLength(7)
    expect(contents(context)).toEqual(contents(turns(7)))
  })
})

describe('rebuildContext', () => {
  const render = (text: string) => `<p>${text}</p>`

  it('keeps answers with their marks and renders only markdown answers', () => {
    const entries: Entry[] = [
      { user: 'q0', ai: 'md answer', type: 'md' },
      { user: 'q1', ai: '<div>rich</div>', type: 'html' },
      { user: 'q2', ai: 'too long', type: 'md', limit: true },
      { user: 'q3', type: 'md' },
    ]
    expect(rebuildContext(entries, render)).toEqual([
      { role: 'user', content: 'q0' },
      { role: 'assistant', content: 'md answer' },
      { role: 'user', content: 'q1' },
      { role: 'assistant', content: '<div>rich</div>', html_i: 1 },
      { role: 'user', content: 'q2' },
      { role: 'assistant', content: 'too long', limit: true },
      { role: 'user', content: 'q3' },
    ])
    expect(entries.map((e) => e.aiHtml)).toEqual(['<p>md answer</p>', '<div>rich</div>', '<p>too long</p>', undefined])
  })

  it('starts afresh at a greeting with text and skips an empty one', () => {
    const entries: Entry[] = [
      { user: 'old', ai: 'old answer', type: 'md' },
      { user: '', ai: '你好<br>**不渲染**', tips: '_dOVZ' },
      { user: 'q', ai: 'a', type: 'md' },
      { user: '', ai: '', tips: 'vexo' },
    ]
    const context = rebuildContext(entries, render)
    expect(contents(context)).toEqual(['你好<br>**不渲染**', 'q', 'a'])
    expect(context[0].role).toBe('assistant')
    expect(entries[1].aiHtml).toBe('你好<br>**不渲染**')
  })
})

describe('resolveMarks', () => {
  it('sends a rich answer as its visible text when it is on the page, and strips the marks', () => {
    const messages: ContextMessage[] = [
      { role: 'assistant', content: '<b>shown</b>', html_i: 2 },
      { role: 'assistant', content: '<b>gone</b>', html_i: 4 },
      { role: 'assistant', content: '<b>blank</b>', html_i: 6, limit: true },
      { role: 'user', content: 'q' },
    ]
    const visible: Record<number, string> = { 2: 'shown', 6: '' }
    expect(resolveMarks(messages, (i) => visible[i])).toEqual([
      { role: 'assistant', content: 'shown' },
      { role: 'assistant', content: '<b>gone</b>' },
      { role: 'assistant', content: '<b>blank</b>' },
      { role: 'user', content: 'q' },
    ])
  })
})

describe('dropLastTurn', () => {
  it.each([
    ['an answered turn', ['u0', 'a1', 'u2', 'a3'], ['u0', 'a1']],
    ['a failed turn (no answer)', ['u0', 'a1', 'u2'], ['u0', 'a1']],
    ['the only turn', ['u0'], []],
  ])('%s', (_, before, after) => {
    const context = before.map((c) => ({ role: c[0] === 'u' ? 'user' : 'assistant', content: c }) as ContextMessage)
    dropLastTurn(context)
    expect(contents(context)).toEqual(after)
  })
})
