// The remote configuration document: fetched at start-up, cached in local storage, and the
// source of the chat endpoints, the model list and the guide questions.
import { reactive } from 'vue'
import { DEFAULT_CHAT_URL, DEFAULT_LENOVO_URL, REMOTE_CONFIG_URL } from '@/foundation/config'
import { getText } from '@/foundation/helpers/page'

export const CLOUD_DATA_KEY = 'CloudData'
export const GUIDES_SHOWN = 4

export interface ModelEntry {
  val: string
  name: string
  icon?: string
  bol?: boolean
  [extra: string]: unknown
}

export interface GuideQuestion {
  title: string
  question?: string
  /** 1 thinking, 2 web search, 3 rich HTML answer. */
  tag: number[]
}

export interface RemoteConfig {
  APIURL?: string
  APILenovo?: string
  modelList?: ModelEntry[]
  GuideWenList?: GuideQuestion[]
  [extra: string]: unknown
}

/** Parses a document; anything but a JSON object is refused with null. */
export function parseConfig(text: string | null | undefined): RemoteConfig | null {
  if (!text) return null
  try {
    const value = JSON.parse(text)
    return value && typeof value === 'object' && !Array.isArray(value) ? value : null
  } catch {
    return null
  }
}

/** The stored copy, or null when there is none (or it is unreadable). */
export function readStoredConfig(storage: Storage = localStorage): RemoteConfig | null {
  return parseConfig(storage.getItem(CLOUD_DATA_KEY))
}

/** `q` is the first eight digits of the millisecond clock: it changes every 100 s. */
export function remoteConfigUrl(now: number = Date.now(), base: string = REMOTE_CONFIG_URL): string {
  return `${base}?q=${String(now).slice(0, 8)}`
}

export function chatUrl(doc: RemoteConfig | null | undefined): string {
  return typeof doc?.APIURL === 'string' && doc.APIURL ? doc.APIURL : DEFAULT_CHAT_URL
}

/** The search endpoint is the chat endpoint with its first "/ai" replaced. */
export function searchUrl(doc: RemoteConfig | null | undefined): string {
  return chatUrl(doc).replace('/ai', '/search')
}

export function lenovoUrl(doc: RemoteConfig | null | undefined): string {
  return typeof doc?.APILenovo === 'string' && doc.APILenovo ? doc.APILenovo : DEFAULT_LENOVO_URL
}

/** The three conversation switches a guide question sets: on when listed, off otherwise. */
export function guideSwitches(guide: GuideQuestion) {
  const tag = Array.isArray(guide.tag) ? guide.tag : []
  return { reasoning: tag.includes(1), network: tag.includes(2), loadhtml: tag.includes(3) }
}

/** What clicking a guide question sends. */
export function guideText(guide: GuideQuestion): string {
  return guide.question || guide.title
}

export type Fetcher = typeof getText

export interface RemoteConfigOptions {
  storage?: Storage
  fetchText?: Fetcher
  url?: () => string
  random?: () => number
}

export function createRemoteConfig(options: RemoteConfigOptions = {}) {
  const storage = options.storage ?? localStorage
  const fetchText = options.fetchText ?? getText
  const url = options.url ?? (() => remoteConfigUrl())
  const random = options.random ?? Math.random

  const state = reactive({
    /** The document in effect. */
    doc: null as RemoteConfig | null,
    /** The guide questions shown under "你可以这样问". */
    guides: [] as GuideQuestion[],
  })

  function chooseGuides(fresh?: RemoteConfig | null) {
    if (fresh && JSON.stringify(fresh.GuideWenList) !== JSON.stringify(state.doc?.GuideWenList)) {
      state.guides = []
    }
    state.doc = fresh ?? readStoredConfig(storage)
    const list = state.doc?.GuideWenList
    if (state.guides.length === 0 && Array.isArray(list)) {
      // Shuffle a copy: shuffling the document's own list would make an unchanged fetched
      // list compare unequal to it and replace the questions already shown.
      state.guides = [...list].sort(() => random() - 0.5).slice(0, GUIDES_SHOWN)
    }
  }

  /**
   * Chat page start-up. `fetchRemote` only on the first load; a return to the page applies
   * the stored copy again. `onModelList` receives the model list of every successful fetch.
   */
  function start(fetchRemote: boolean, onModelList?: (list: ModelEntry[]) => void) {
    if (fetchRemote) {
      fetchText(url(), (error, text) => {
        if (error !== null) {
          console.error('请求发生错误:', error)
          return
        }
        // Parsed before storing: an unreadable reply must not replace a good stored copy,
        // or every later start would fail on it.
        const doc = parseConfig(text)
        if (!doc) {
          console.error('请求发生错误:', 'the configuration document is not a JSON object')
          return
        }
        storage.setItem(CLOUD_DATA_KEY, text as string)
        onModelList?.(Array.isArray(doc.modelList) ? doc.modelList : [])
        chooseGuides(doc)
      })
    }
    chooseGuides()
  }

  return { state, start, chooseGuides }
}

/** The application's one instance, shared by the chat page and its pieces. */
export const remoteConfig = createRemoteConfig()
