import { describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { useEntries } from '../composables/use-entries'
import { renderMarkdown } from '../../foundation/render/markdown'
import { loadMath } from '../../foundation/render/math'
import type { Conversation, Entry } from '../stores/record'

describe('answers opened before KaTeX has loaded', () => {
  it('are typeset once it arrives, and an answer still growing starts afresh at its next piece', async () => {
    const record: Entry[] = [
      { user: 'q1', ai: 'so $x^2$', type: 'md' },
      { user: 'q2', ai: '<b>$y$</b>', type: 'html' },
    ]
    const entries = useEntries({
      conversation: () => ({ record }) as unknown as Conversation,
      renderMarkdown,
      addCopyButtons: () => {},
      saveEntries: () => {},
      storeAfterDelete: () => {},
    })
    entries.load()
    const [answered, rich] = entries.list.value
    const growing: Entry = { user: 'q3', ai: '', type: 'md' }
    entries.ask(growing)
    entries.show(growing, 'first $a$\n\nthen')
    expect(answered.aiHtml).toContain('math-pending')
    expect(growing.aiHtml).toContain('math-pending')

    await loadMath()
    await nextTick()
    expect(answered.aiHtml).toContain('class="katex"')
    expect(answered.aiHtml).not.toContain('math-pending')
    expect(rich.aiHtml).toBe('<b>$y$</b>')
    entries.show(growing, 'first $a$\n\nthen more')
    expect(growing.aiHtml).not.toContain('math-pending')
  })
})
