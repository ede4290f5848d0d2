// Types of the chat page's own working state; the stored conversation types are the record
// store's (`chat/stores/record`).

/** A message of the context list. The marks never leave the page. */
export interface ContextMessage {
  role: 'user' | 'assistant'
  content: string
  limit?: boolean
  html_i?: number
}

/** What starts a send: empty for typed, regenerated and guide questions. */
export interface Trigger {
  Plus?: boolean
  content?: string
}

/** One server-sent message as the stream reader hands it over. */
export interface StreamMessage {
  event: string
  data: string
}
