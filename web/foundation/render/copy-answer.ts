import { copyText } from '../helpers/clipboard'
import { COPY_LABEL } from './code-copy'

export const MARKDOWN_COPIED = 'Markdown 内容复制成功'

/**
 * The visible text of an answer block as the copy icon hands it over: without the code
 * blocks' button labels, and with each pair of line feeds (left to right, no overlap) made one.
 */
export function cleanVisibleText(text: string): string {
  return text.split(COPY_LABEL).join('').replace(/\n\n/g, '\n')
}

/** Copies the answer block of entry `index` as shown (reasoning, body and references). */
export function copyAnswerText(index: number, root: Document = document): void {
  const block = root.getElementById(`ai-hui-html${index}`)
  copyText(cleanVisibleText(block?.innerText ?? ''))
}

/** Copies the entry's answer as it was written. */
export function copyAnswerMarkdown(ai: string | undefined): void {
  copyText(ai ?? '', MARKDOWN_COPIED)
}
