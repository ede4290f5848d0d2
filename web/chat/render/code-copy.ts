import ClipboardJS from 'clipboard'

export const COPY_LABEL = '\u3000复制\u3000'
export const COPIED_LABEL = '\u3000复制成功\u3000'
export const COPY_DELAY_MS = 200
export const COPIED_MS = 1500

let clipboard: ClipboardJS | undefined

/** Binds clipboard.js once to every copy button, present or future (it delegates). */
export function bindCopyButtons(): void {
  if (clipboard) return
  clipboard = new ClipboardJS('.code_copy')
  clipboard.on('success', (event) => {
    event.clearSelection()
    const button = event.trigger as HTMLElement
    button.textContent = COPIED_LABEL
    setTimeout(() => (button.textContent = COPY_LABEL), COPIED_MS)
  })
}

/**
 * One pass over the code blocks of markdown answers: every `pre` whose first child is `code`
 * and which has no button yet gets one. Numbering follows document order, so the ids stay
 * stable when the pass runs again after a conversation is reopened.
 */
export function decorateCodeBlocks(root: ParentNode = document): number {
  let added = 0
  root.querySelectorAll('.ai-hui-html-box pre').forEach((pre, n) => {
    const code = pre.firstElementChild
    if (pre.querySelector('.code_copy') || code?.tagName !== 'CODE') return
    code.id = `code_${n}`
    const button = document.createElement('div')
    button.className = 'code_copy'
    button.textContent = COPY_LABEL
    button.setAttribute('data-clipboard-action', 'copy')
    button.setAttribute('data-clipboard-target', `#code_${n}`)
    pre.appendChild(button)
    added++
  })
  return added
}

/** Adds the copy buttons in one pass, 200 ms after being asked (the answer is on the page by then). */
export function addCopyButtons(root: ParentNode = document): void {
  bindCopyButtons()
  setTimeout(() => decorateCodeBlocks(root), COPY_DELAY_MS)
}
