import { writeClipboard } from '../helpers/clipboard'

export const COPY_LABEL = '\u3000复制\u3000'
export const COPIED_LABEL = '\u3000复制成功\u3000'
export const COPY_DELAY_MS = 200
export const COPIED_MS = 1500

let bound = false

// A button copies the text of the code element its `data-clipboard-target` names.
function onCopyClick(event: MouseEvent): void {
  const button = (event.target as Element | null)?.closest?.<HTMLElement>('.code_copy')
  const target = button?.getAttribute('data-clipboard-target')
  const code = target ? document.querySelector(target) : null
  if (!button || !code || !writeClipboard(code.textContent ?? '')) return
  button.textContent = COPIED_LABEL
  setTimeout(() => (button.textContent = COPY_LABEL), COPIED_MS)
}

/** Listens once for clicks on every copy button, present or future (it delegates). */
export function bindCopyButtons(): void {
  if (bound) return
  bound = true
  document.addEventListener('click', onCopyClick)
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
