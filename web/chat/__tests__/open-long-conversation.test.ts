import { describe, expect, it, vi } from 'vitest'
import { useEntries } from '../composables/use-entries'
import type { Conversation, Entry } from '../stores/record'

describe('opening a long conversation', () => {
  it('renders and shows the last answers at once and the earlier ones afterwards, keeping the view in place', async () => {
    const record: Entry[] = Array.from({ length: 80 }, (_, n) => ({ user: `q${n}`, ai: `**a${n}**`, type: 'md' }))
    record[10] = { user: 'q10', ai: '<i>rich</i>', type: 'html' }
    const kept: number[] = []
    const entries = useEntries({
      conversation: () => ({ record }) as unknown as Conversation,
      renderMarkdown: (text) => `<p>${text}</p>`,
      keepInView: (change) => {
        // Earlier entries join the page only inside the change the view is kept around.
        const from = entries.shownFrom.value
        change()
        kept.push(from - entries.shownFrom.value)
      },
      addCopyButtons: () => {},
      saveEntries: () => {},
      storeAfterDelete: () => {},
    })
    entries.load()
    const list = entries.list.value
    const rendered = () => list.filter((e) => e.aiHtml !== undefined).length
    expect(list.slice(-4).map((e) => e.aiHtml)).toEqual(['<p>**a76**</p>', '<p>**a77**</p>', '<p>**a78**</p>', '<p>**a79**</p>'])
    expect(list[10].aiHtml).toBe('<i>rich</i>')
    expect(rendered()).toBe(5)
    expect(entries.shownFrom.value).toBe(76)
    // The context list is whole from the start: a question asked now carries it.
    expect(entries.context.value).toHaveLength(160)

    await vi.waitFor(() => expect(rendered()).toBe(80), { timeout: 5000 })
    expect(list[0].aiHtml).toBe('<p>**a0**</p>')
    expect(entries.shownFrom.value).toBe(0)
    expect(kept.reduce((a, b) => a + b, 0)).toBe(76)
  })

  it('renders fewer answers first when the last ones already fill a screen', () => {
    const long = 'x'.repeat(700)
    const record: Entry[] = Array.from({ length: 10 }, (_, n) => ({ user: `q${n}`, ai: `${long}${n}`, type: 'md' }))
    const entries = useEntries({
      conversation: () => ({ record }) as unknown as Conversation,
      renderMarkdown: (text) => text,
      addCopyButtons: () => {},
      saveEntries: () => {},
      storeAfterDelete: () => {},
    })
    entries.load()
    expect(entries.list.value.map((e) => e.aiHtml !== undefined)).toEqual([...Array(8).fill(false), true, true])
  })

  it('stops rendering the old list when another conversation opens', async () => {
    let record: Entry[] = Array.from({ length: 40 }, (_, n) => ({ user: `q${n}`, ai: `a${n}`, type: 'md' }))
    const renders: string[] = []
    const entries = useEntries({
      conversation: () => ({ record }) as unknown as Conversation,
      renderMarkdown: (text) => (renders.push(text), text),
      addCopyButtons: () => {},
      saveEntries: () => {},
      storeAfterDelete: () => {},
    })
    entries.load()
    record = [{ user: 'x', ai: 'only', type: 'md' }]
    entries.load()
    await new Promise((r) => setTimeout(r, 100))
    expect(renders).toEqual(['a36', 'a37', 'a38', 'a39', 'only'])
    expect(entries.shownFrom.value).toBe(0)
  })
})
