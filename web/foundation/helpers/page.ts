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
