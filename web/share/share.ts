// The shared conversation page: one question and answer kept by the service under its
// message id, shown read-only to anybody.
import { SERVICE_URL } from '../foundation/config'

export const RECORD_URL = `${SERVICE_URL}/get_record`

/** What the page reads of a kept record (the shared-record reply's `data[0]`). */
export interface SharedRecord {
  question: string
  answer: string
  reasoning?: string
  userData?: { emoji?: string }
  appData?: { emoji?: string; img?: string }
  appLoadHtml?: boolean
}

export type ShareView = 'design' | 'answers'

export function viewOf(record: SharedRecord): ShareView {
  return record.appLoadHtml === true ? 'design' : 'answers'
}

type Get = (url: string) => Promise<Response>

/**
 * The record kept under `id`, or null when the visitor is to go to the chat page; why goes
 * to the console only. A reply without a `data` array counts as no record.
 */
export async function fetchSharedRecord(id: string, get: Get = (url) => fetch(url)): Promise<SharedRecord | null> {
  let res: Response
  let body: any
  try {
    res = await get(`${RECORD_URL}?id=${encodeURIComponent(id)}`)
    if (!res.ok) {
      console.log('请求失败:', res.statusText)
      return null
    }
    body = await res.json()
  } catch (error) {
    console.log('请求出错', error)
    return null
  }
  const record = Array.isArray(body?.data) ? body.data[0] : undefined
  if (!record || typeof record !== 'object') return null
  return { ...record, question: String(record.question ?? ''), answer: String(record.answer ?? '') }
}

/** The app's avatar beside the answer: its emoji, the logo for "vx", else its picture. */
export function appAvatar(app: SharedRecord['appData']): { text: string } | { src: string } {
  const emoji = app?.emoji ?? ''
  if (emoji === 'vx') return { src: '/img/logo.png' }
  if (emoji) return { text: emoji }
  return { src: `.${app?.img ?? ''}` }
}
