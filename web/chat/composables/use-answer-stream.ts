import { nextTick, ref } from 'vue'
import type { ChatConfig } from '../../apps/stores/app'
import { deepCopy } from '../../foundation/helpers/deep-copy'
import { escapeHtml } from '../../foundation/helpers/html'
import type { Entry, Reference } from '../stores/record'
import { cutMessages, resolveMarks } from './context-window'
import { readAnswerStream } from './stream-reader'
import { filterThink, THINKING_MODEL } from './think-filter'
import type { StreamMessage, Trigger } from './types'
import type { Entries } from './use-entries'
import type { Follow } from './use-follow'

export const ERROR_HINT = '【可尝试切换AI模型】'
export const BUSY_TEXT = 'AI输出中，请稍后_'
export const SEARCH_BUSY_TEXT = 'AI输出中，请稍后-'
export const EMPTY_QUESTION_TEXT = '请输入内容'
export const DOC_FAILED_TEXT = '文档获取失败'
export const STREAM_FAILED_TEXT = '请求错误，请稍后再试'
export const IMAGE_LIMIT_HTML = '图片理解的对话上限为5句<br/>如需继续提问可新开会话'
/** A conversation keeps this name until its first question names it. */
export const NEW_CONVERSATION_NAME = '新建会话'
/** Image conversations stop taking questions beyond this many context messages. */
const IMAGE_CONTEXT_MAX = 10
/** After an answer with references, the list appears late; keep scrolling while it grows. */
const REFERENCE_SCROLL_MS = [20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, 240, 300]

/** The chat settings a request reads (the app store's `Config`). */
export type ChatSettings = Pick<ChatConfig, 'model' | 'temperature' | 'context'>

export interface ChatUser {
  uid: string
  token: string
  emoji: string
  name: string
}

export interface InputBox {
  get(): string
  set(text: string): void
  resetSuggestions(): void
  focus(): void
}

/** What a request needs to be made: settings, who asks, where, and how it is signed. */
export interface RequestDeps {
  settings(): ChatSettings
  user(): ChatUser
  cloudLoading(): boolean
  /** The chat endpoint in effect. */
  endpoint(): string
  /** The build target, sent as `Source`. */
  source: string
  /** Visible text of the rendered HTML answer of entry `index`, when it is on the page. */
  htmlText(index: number): string | null | undefined
  /** Reads the text of an uploaded document by its id. */
  readDocument(id: string): Promise<string>
  tokenPair(): Promise<{ num: string; token: string }> | { num: string; token: string }
  checkValue(body: string): Promise<string> | string
  newId(length: number): string
  fetch?: typeof fetch
}

/** The page around the chat: its input box, its scrolling and its messages to the user. */
export interface PageDeps {
  input: InputBox
  follow: Follow
  toast: { info(text: string): void; warning(text: string): void; error(text: string): void }
  alert(html: string, title: string): void
  confirm(text: string, title: string): Promise<boolean>
  mobile: boolean
  /** Model entries by id; only those with `bol` may be chosen. */
  models(): Record<string, { bol?: boolean } | undefined>
  /** Reads the conversation's entries from the cloud when they are not loaded yet. */
  readEntries(): void
}

interface OpenRequest {
  entry: Entry
  controller: AbortController
  started: boolean
  ended: boolean
}

/** A web source as the stream delivers it, before clean-up. */
type StreamReference = Reference & { extra?: unknown; summary?: unknown }

export function firstChars(text: string, count: number): string {
  return Array.from(text).slice(0, count).join('')
}

/** The red error text shown in place of the answer, and what the entry becomes. */
export function errorOutcome(message: StreamMessage): { text: string; limited: boolean } {
  if (message.event === 'close') return { text: `✘ 请求错误，请稍后再试。${message.data}`, limited: false }
  if (message.data === '429') return { text: '请求过多，请稍后再试', limited: false }
  if (message.data === '400') return { text: '当前会话超出Token上限，后续对话不再关联上文', limited: true }
  return { text: `请求超载，请稍后再试${message.data}`, limited: false }
}

function cleanReferences(references: StreamReference[]): Reference[] {
  return references.map((reference) => {
    const copy = { ...reference }
    if (typeof copy.site_name === 'string') copy.site_name = copy.site_name.replace('搜索引擎-', '')
    delete copy.extra
    delete copy.summary
    return copy
  })
}

/**
 * The road of one question: the request, its answer stream into the entry, stopping. One
 * stream at a time; a request that is no longer the open one changes nothing.
 */
export function useAnswerStream(entries: Entries, deps: RequestDeps, page: PageDeps) {
  const streaming = ref(false)
  const busy = ref(false)
  const thinkBuffer = ref('')
  /** Document text handed over by a tool panel, per conversation. */
  const documents = new Map<string, string>()
  let answer = ''
  let reasoning = ''
  let open: OpenRequest | null = null
  /** The frame that will show the pieces received since the last one, if one is asked for. */
  let frame = 0

  async function send(trigger: Trigger = {}): Promise<void> {
    const conversation = entries.conversation()
    const app = conversation.app
    let question = page.input.get()
    if (!trigger.Plus && (busy.value || deps.cloudLoading())) return page.toast.info(BUSY_TEXT)
    if (app.id === 'plus_search' && conversation.plus?.sse) return page.toast.info(SEARCH_BUSY_TEXT)
    if (app.id === 'plus_img' && entries.context.value.length > IMAGE_CONTEXT_MAX) return page.alert(IMAGE_LIMIT_HTML, '提示')
    if (trigger.Plus && app.id === 'plus_img' && conversation.plus?.Question) question = conversation.plus.Question
    if (!question && !trigger.Plus) return page.toast.warning(EMPTY_QUESTION_TEXT)

    thinkBuffer.value = ''
    const id = deps.newId(10)
    const index = entries.ask({ user: question, aiHtml: '', bol: true, Plus: trigger.Plus, type: app.loadhtml ? 'html' : 'md', id })
    const entry = entries.list.value[index]
    if (trigger.content !== undefined) documents.set(conversation._id, trigger.content)
    setTimeout(() => page.follow.toEndLater(), 50)
    answer = ''
    reasoning = ''
    if (conversation.name === NEW_CONVERSATION_NAME) conversation.name = firstChars(question, 20)
    page.input.set('')
    page.input.resetSuggestions()
    // Only a tool panel gets here while a request is open; one stream at a time.
    if (open) endRequest(open)
    busy.value = true

    const request: OpenRequest = { entry, controller: new AbortController(), started: false, ended: false }
    open = request
    try {
      const pair = await deps.tokenPair()
      const settings = deps.settings()
      const cut = cutMessages(entries.context.value, { continuous: settings.context, appId: app.id })
      const messages = resolveMarks(cut, deps.htmlText)
      const plus: Record<string, any> = deepCopy(conversation.plus ?? {})
      if (app.type === 'aiplus' && app.id !== 'plus_img' && !plus.content) {
        let text = documents.get(conversation._id)
        if (!text && plus.id) {
          try {
            text = await deps.readDocument(plus.id)
            documents.set(conversation._id, text)
          } catch {
            page.toast.warning(DOC_FAILED_TEXT)
            endRequest(request)
            delete entry.bol
            return
          }
        }
        plus.content = text
      }
      if (open !== request) return
      const user = deps.user()
      const body = JSON.stringify({
        messages,
        temperature: settings.temperature,
        num: pair.num,
        token: pair.token,
        type: app.type,
        appID: app.id,
        prompt: app.prompt,
        FunData: trigger,
        Source: deps.source,
        Plus: plus,
        model: conversation.model || settings.model,
        appData: app,
        userData: { emoji: user.emoji, name: user.name },
        id,
        user: user.uid ? `${user.token}_${user.uid}` : undefined,
      })
      const headers = { 'Content-Type': 'application/json', 'x-scf-app': 'vexo', 'x-scf-vx': await deps.checkValue(body) }
      if (open !== request) return
      streaming.value = true
      await readAnswerStream({
        url: deps.endpoint(),
        body,
        headers,
        signal: request.controller.signal,
        fetch: deps.fetch,
        onMessage: (message) => onMessage(request, index, message),
      })
    } catch (error) {
      fail(request, error)
    }
  }

  function onMessage(request: OpenRequest, index: number, message: StreamMessage): void {
    if (open !== request || request.ended) return
    const entry = request.entry
    streaming.value = true
    if (message.event === 'error' || message.event === 'close') {
      cancelFrame()
      delete entry.bol
      const { text, limited } = errorOutcome(message)
      entry.aiHtml = `<code style='color:#e63900'>${escapeHtml(text + ERROR_HINT)}</code>`
      if (limited) {
        entry.limit = true
        delete entry.error
        entry.ai = text
        entries.answered(entry, text, index)
      }
      return finish(request)
    }
    if (!request.started) {
      request.started = true
      setTimeout(() => open === request && page.follow.watch(), 200)
    }
    if (message.data === '[DONE]') {
      showNow(entry, true)
      delete entry.bol
      entries.answered(entry, answer, index)
      entry.ai = answer
      streaming.value = false
      if (page.follow.following) page.follow.toEndLater()
      if (entry.references?.length) {
        for (const ms of REFERENCE_SCROLL_MS) setTimeout(() => page.follow.toEndLater(), ms)
      }
      entries.addCopyButtons()
      return finish(request)
    }
    const piece = JSON.parse(message.data)
    const delta = piece?.choices?.[0]?.delta
    if (!delta || typeof delta !== 'object') throw new Error('[chat] a stream message without choices[0].delta')
    if (delta.content) {
      if (entry.rea_active) delete entry.rea_load
      delete entry.bol
      let text: string = delta.content
      if (piece.model === THINKING_MODEL) {
        const step = filterThink(thinkBuffer.value, text)
        thinkBuffer.value = step.buffer
        text = step.show
      }
      if (text) {
        answer += text
        showNextFrame(request)
      }
    }
    if (delta.reasoning_content) {
      if (!entry.rea_active) entry.rea_load = 'true'
      delete entry.bol
      entry.rea_active = ['1']
      reasoning += delta.reasoning_content
      entry.reasoning = reasoning
      page.follow.toEndLater()
    }
    if (Array.isArray(piece.references)) entry.references = cleanReferences(piece.references)
  }

  /**
   * Pieces often arrive faster than frames: those of one frame are shown together, once,
   * right before it is painted, and the area follows after the answer box has written them.
   */
  function showNextFrame(request: OpenRequest): void {
    if (frame) return
    frame = requestAnimationFrame(() => {
      frame = 0
      if (open !== request) return
      entries.show(request.entry, answer)
      if (page.follow.following) void nextTick(() => page.follow.toEnd())
    })
  }

  function cancelFrame(): void {
    if (frame) cancelAnimationFrame(frame)
    frame = 0
  }

  /** Shows the answer received so far at once; `final` renders it whole. */
  function showNow(entry: Entry, final = false): void {
    cancelFrame()
    if (answer) entries.show(entry, answer, final)
  }

  /** Ends the open request's busy and streaming states, without touching its entry. */
  function endRequest(request: OpenRequest): void {
    cancelFrame()
    request.ended = true
    request.controller.abort()
    if (open === request) open = null
    streaming.value = false
    busy.value = false
  }

  function finish(request: OpenRequest): void {
    if (request.ended) return
    const entry = request.entry
    endRequest(request)
    delete entry.bol
    delete entry.rea_load
    thinkBuffer.value = ''
    if (!entry.ai && !entry.error) entry.error = true
    if (!entry.error) entries.save(entry)
  }

  /**
   * The stream could not be opened, broke, or sent something unreadable. The user is told and
   * the entry is marked failed, so it is clear that the question needs asking again.
   */
  function fail(request: OpenRequest, error: unknown): void {
    if (request.ended || request.controller.signal.aborted) return
    console.error('[chat] answer stream failed', error)
    showNow(request.entry)
    endRequest(request)
    delete request.entry.bol
    delete request.entry.rea_load
    request.entry.error = true
    page.toast.error(STREAM_FAILED_TEXT)
  }

  function stop(): void {
    const request = open
    if (!request) {
      streaming.value = false
      return
    }
    request.controller.abort()
    streaming.value = false
    const entry = request.entry
    if (entry.bol) {
      delete entry.bol
      delete entry.rea_load
      busy.value = false
      // Only the question went onto the context list so far.
      entries.takeBack(entry)
      page.input.set(entry.user)
    } else {
      showNow(entry, true)
      entries.answered(entry, answer)
      entry.ai = answer
      page.follow.toEndLater()
      entries.addCopyButtons()
    }
    finish(request)
  }

  /** Ends the open request without finishing it: nothing of its entry is stored. */
  function abandon(): void {
    if (open) endRequest(open)
    streaming.value = false
    busy.value = false
  }

  return { streaming, busy, thinkBuffer, send, stop, abandon }
}
