import { toast } from './feedback'

/** Copies through a temporary text area, the one way that works inside every web view. */
export function copyText(text: string, message?: string): void {
  const area = document.createElement('textarea')
  area.className = 'copy-input'
  area.value = text
  area.setAttribute('readonly', '')
  area.style.position = 'fixed'
  area.style.opacity = '0'
  document.body.appendChild(area)
  area.select()
  try {
    document.execCommand('copy')
    toast('success', message || '文本复制成功')
  } finally {
    area.remove()
  }
}

export type TextCallback = (error: string | null, text: string | null) => void

/** GET `url`; status 200 hands back the text, anything else "status statusText" (0 offline). */
export function getText(url: string, callback: TextCallback): void {
  const xhr = new XMLHttpRequest()
  xhr.open('GET', url, true)
  xhr.onloadend = () => {
    if (xhr.status === 200) callback(null, xhr.responseText)
    else callback(`${xhr.status} ${xhr.statusText}`, null)
  }
  xhr.send()
}
