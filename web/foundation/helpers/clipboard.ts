// The one way the pages copy to the clipboard. A temporary text area and the copy command work
// inside every web view, also where the asynchronous clipboard interface is refused.
import { toast } from './feedback'

/** Copies `text` silently; false when the web view refused. */
export function writeClipboard(text: string): boolean {
  const area = document.createElement('textarea')
  area.className = 'copy-input'
  area.value = text
  area.setAttribute('readonly', '')
  area.style.position = 'fixed'
  area.style.opacity = '0'
  document.body.appendChild(area)
  area.select()
  try {
    return document.execCommand('copy')
  } finally {
    area.remove()
  }
}

/** Copies `text` and says so with a toast. */
export function copyText(text: string, message?: string): void {
  writeClipboard(text)
  toast('success', message || '文本复制成功')
}
