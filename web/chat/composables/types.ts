/** One web source of an answer, as the stream delivers it (after clean-up). */
export interface Reference {
  title: string
  url: string
  logo_url: string
  site_name: string
  extra?: unknown
  summary?: unknown
}

/** One entry of a conversation: a question and its answer, or a greeting. */
export interface Entry {
  user: string
  ai?: string
  type?: 'md' | 'html'
  id?: string
  Plus?: boolean
  tips?: string
  limit?: boolean
  reasoning?: string
  rea_active?: string[]
  references?: Reference[]
  // Display-only fields; the store strips or drops them on save.
  aiHtml?: string
  error?: boolean
  bol?: boolean
  rea_load?: string
}

/** A message of the context list. The marks never leave the page. */
export interface ContextMessage {
  role: 'user' | 'assistant'
  content: string
  limit?: boolean
  html_i?: number
}

export interface ChatApp {
  id: string
  name: string
  emoji?: string
  img?: string
  type: string
  aiwords?: string
  prompt?: string
  user?: boolean
  reasoning?: boolean
  network?: boolean
  loadhtml?: boolean
  [key: string]: unknown
}

export interface Conversation {
  _id: string
  name: string
  model?: string
  app: ChatApp
  record: Entry[]
  plus?: Record<string, any>
  count?: number
  updata_time?: number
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
