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

/** The raw bytes and media type of a base64 data URL. */
export function dataUrlToBlob(dataUrl: string): Blob {
  const [head, data = ''] = dataUrl.split(',', 2)
  const type = /^data:([^;,]+)/.exec(head)?.[1] ?? 'application/octet-stream'
  const text = atob(data)
  const bytes = new Uint8Array(text.length)
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i)
  return new Blob([bytes], { type })
}

/**
 * Puts a picture (a data URL) on the clipboard. Only the asynchronous clipboard interface
 * carries pictures; false where it is missing or refused.
 */
export async function writeClipboardImage(dataUrl: string): Promise<boolean> {
  try {
    const blob = dataUrlToBlob(dataUrl)
    await navigator.clipboard.write([new ClipboardItem({ [blob.type]: blob })])
    return true
  } catch (error) {
    console.warn('[clipboard] picture refused', error)
    return false
  }
}
