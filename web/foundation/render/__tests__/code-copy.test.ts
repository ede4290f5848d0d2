import { afterEach, describe, expect, it, vi } from 'vitest'
import { addCopyButtons, COPIED_LABEL, COPIED_MS, COPY_LABEL, decorateCodeBlocks } from '../code-copy'
import { renderMarkdown } from '../markdown'

function answer(markdown: string): HTMLElement {
  const box = document.createElement('div')
  box.className = 'ai-hui-html-box'
  box.innerHTML = renderMarkdown(markdown)
  document.body.appendChild(box)
  return box
}

afterEach(() => {
  document.body.innerHTML = ''
  vi.useRealTimers()
})

// The first highlight compiles highlight.js's grammars, which takes seconds on a busy machine.
describe('code copy buttons', { timeout: 30_000 }, () => {
  it('gives every code block of every answer exactly one button, also on a second pass', () => {
    answer('```\na\n```\ntext\n```\nb\n```')
    answer('```\nc\n```')
    expect(decorateCodeBlocks()).toBe(3)
    expect(decorateCodeBlocks()).toBe(0)
    const buttons = [...document.querySelectorAll('.code_copy')]
    expect(buttons.map((b) => b.getAttribute('data-clipboard-target'))).toEqual(['#code_0', '#code_1', '#code_2'])
    expect(buttons.every((b) => b.textContent === COPY_LABEL && b.getAttribute('data-clipboard-action') === 'copy')).toBe(true)
    expect(document.querySelector('#code_2')?.textContent).toBe('c\n')
  })

  it('numbers by document order, so a block added later gets the next id', () => {
    answer('```\na\n```')
    decorateCodeBlocks()
    answer('```\nb\n```')
    decorateCodeBlocks()
    expect(document.querySelector('#code_1')?.textContent).toBe('b\n')
    expect(document.querySelectorAll('.code_copy')).toHaveLength(2)
  })

  it('leaves pre blocks outside markdown answers and without a leading code element alone', () => {
    const rich = document.createElement('div')
    rich.className = 'tailwind-vexo'
    rich.innerHTML = '<pre><code>x</code></pre>'
    document.body.appendChild(rich)
    const box = answer('plain')
    box.insertAdjacentHTML('beforeend', '<pre><span>y</span><code>z</code></pre>')
    expect(decorateCodeBlocks()).toBe(0)
  })

  it('waits 200 ms before its one pass', () => {
    vi.useFakeTimers()
    answer('```\na\n```')
    addCopyButtons()
    vi.advanceTimersByTime(199)
    expect(document.querySelector('.code_copy')).toBeNull()
    vi.advanceTimersByTime(1)
    expect(document.querySelectorAll('.code_copy')).toHaveLength(1)
  })
})

describe('a code copy button', () => {
  it('copies its code block through the one clipboard helper and says so for a moment', () => {
    answer('```\nprint(1)\n```')
    decorateCodeBlocks()
    addCopyButtons()
    const copied: string[] = []
    document.execCommand = vi.fn(() => {
      copied.push(document.querySelector<HTMLTextAreaElement>('textarea.copy-input')!.value)
      return true
    })
    vi.useFakeTimers()
    const button = document.querySelector<HTMLElement>('.code_copy')!
    button.click()
    expect(copied).toEqual(['print(1)\n'])
    expect(button.textContent).toBe(COPIED_LABEL)
    vi.advanceTimersByTime(COPIED_MS)
    expect(button.textContent).toBe(COPY_LABEL)
  })

  it('keeps its label when the web view refuses to copy', () => {
    answer('```\nx\n```')
    decorateCodeBlocks()
    addCopyButtons()
    document.execCommand = vi.fn(() => false)
    const button = document.querySelector<HTMLElement>('.code_copy')!
    button.click()
    expect(document.execCommand).toHaveBeenCalledWith('copy')
    expect(button.textContent).toBe(COPY_LABEL)
  })
})
