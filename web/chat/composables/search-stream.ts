import { reactive, toRaw } from 'vue'
import type { Conversation } from '../stores/record'
import { readAnswerStream } from './stream-reader'
import type { StreamMessage } from './types'
import { ERROR_HINT, errorOutcome, firstChars, STREAM_FAILED_TEXT } from './use-answer-stream'

/** The conversation is named after the query, cut to this many characters. */
export const SEARCH_NAME_CHARS = 15
/** A new reference list is shown and scrolled to a moment after it arrives. */
export const LIST_RENDER_MS = 20

/** One web page the search consulted. */
export interface SearchEntry {
  link: string
  title?: string
  icon?: string
}

/** What the panel shows. */
export interface SearchView {
  query: string
  /** The answer as markdown, and rendered. */
  answer: string
  html: string
  list: SearchEntry[]
  images: string[]
  /** A search of the current conversation is running. */
  searching: boolean
  /** No message has arrived yet: the skeleton shows. */
  waiting: boolean
}

export interface SearchDeps {
  /** The current conversation. */
  current(): Conversation
  endpoint(): string
  /** The build target, sent as `Source`. */
  source: string
  /** The narrow-layout flag, sent as `mobile`. */
  mobile: boolean
  user(): { uid: string; token: string }
  tokenPair(): Promise<{ num: string; token: string }> | { num: string; token: string }
  checkValue(body: string): Promise<string> | string
  /** Pictures for the query; rejects on any failure. */
  images(query: string): Promise<unknown>
  /** Saves the current conversation as holding one entry (`PushReac` with `count` 1). */
  save(): void
  render(markdown: string): string
  /** The view changed: follow it to its end. */
  rendered(): void
  toastError(text: string): void
  /** Puts the focus into the query field. */
  focus(): void
  fetch?: typeof fetch
}

interface Run {
  conversation: Conversation
  /** The `plus` object the search writes to; replacing it (clearing) ends the search. */
  plus: Record<string, any>
  query: string
  controller: AbortController
  started: boolean
  ended: boolean
  answer: string
  images: string[]
}

/** The listed references: entries without a link are dropped. */
export function searchEntries(list: unknown[]): SearchEntry[] {
  return list.filter((e): e is SearchEntry => !!e && typeof e === 'object' && typeof (e as SearchEntry).link === 'string' && !!(e as SearchEntry).link)
}

/** Picture addresses of the image search's answer; anything else counts as none. */
export function pictureList(answer: unknown): string[] {
  return Array.isArray(answer) ? answer.filter((a): a is string => typeof a === 'string' && /^https?:\/\//i.test(a)) : []
}

/** The toast of a failed stream event, with the suffix that suggests another model. */
export function searchErrorText(message: StreamMessage): string {
  return errorOutcome(message).text + ERROR_HINT
}

function emptyView(): SearchView {
  return { query: '', answer: '', html: '', list: [], images: [], searching: false, waiting: false }
}

const same = (a: object | undefined, b: object | undefined) => !!a && !!b && toRaw(a) === toRaw(b)

/**
 * The web search of the panel: one search at a time, belonging to the conversation it started
 * in. Its result lives in that conversation's `plus`; the view mirrors the current one.
 */
export function useSearch(deps: SearchDeps) {
  const view = reactive<SearchView>(emptyView())
  let running: Run | null = null

  function isCurrent(run: Run): boolean {
    const current = deps.current()
    return same(current, run.conversation) && same(current.plus, run.plus)
  }

  function show(state: Partial<SearchView>): void {
    Object.assign(view, state)
    if (state.answer !== undefined) view.html = state.answer ? deps.render(`${state.answer}\n`) : ''
  }

  async function start(query: string): Promise<void> {
    if (running) abandon(running)
    const conversation = deps.current()
    if (!conversation.plus) conversation.plus = {}
    const plus = conversation.plus
    const run: Run = { conversation, plus: toRaw(plus), query, controller: new AbortController(), started: false, ended: false, answer: '', images: [] }
    running = run
    show({ ...emptyView(), query, searching: true, waiting: true })
    plus.sse = true
    deps.images(query).then(
      (answer) => takeImages(run, pictureList(answer)),
      () => {},
    )
    try {
      const pair = await deps.tokenPair()
      const user = deps.user()
      const body = JSON.stringify({
        messages: query,
        num: pair.num,
        token: pair.token,
        Source: deps.source,
        appName: conversation.app?.name,
        mobile: deps.mobile,
        user: user.uid ? `${user.token}_${user.uid}` : undefined,
      })
      const headers = { 'Content-Type': 'application/json', 'x-scf-app': 'vexo', 'x-scf-vx': await deps.checkValue(body) }
      if (run.ended) return
      await readAnswerStream({
        url: deps.endpoint(),
        body,
        headers,
        signal: run.controller.signal,
        fetch: deps.fetch,
        onMessage: (message) => onMessage(run, message),
      })
      // A stream that ends without "[DONE]" would leave the conversation refusing questions.
      if (!run.ended) fail(run, STREAM_FAILED_TEXT)
    } catch (error) {
      if (run.ended) return
      console.error('[search] stream failed', error)
      fail(run, STREAM_FAILED_TEXT)
    }
  }

  function onMessage(run: Run, message: StreamMessage): void {
    if (run.ended) return
    // The page has not yet told us of a switch: the other conversation gets nothing.
    if (!isCurrent(run)) return abandon(run)
    if (message.event === 'close' || message.event === 'error') return fail(run, searchErrorText(message))
    const plus = run.conversation.plus
    if (!run.started) {
      run.started = true
      view.waiting = false
      run.conversation.name = firstChars(run.query, SEARCH_NAME_CHARS)
      plus.success = true
      plus.title = run.query
    }
    if (message.data === '[DONE]') return finish(run)
    const data = JSON.parse(message.data)
    if (Array.isArray(data?.Search)) {
      view.list = searchEntries(data.Search)
      setTimeout(() => running === run && deps.rendered(), LIST_RENDER_MS)
    }
    const content = data?.choices?.[0]?.delta?.content
    if (typeof content === 'string' && content) {
      run.answer += content
      show({ answer: run.answer })
      deps.rendered()
    }
  }

  function takeImages(run: Run, images: string[]): void {
    run.images = images
    if (running === run) return void (view.images = images)
    // The pictures came after the answer: they belong to the stored result too.
    if (!run.ended || run.plus.Search_AI === undefined || !isCurrent(run)) return
    view.images = images
    run.conversation.plus.ImgList = images
    deps.save()
  }

  /** Ends the run's stream and its hold on the view. */
  function close(run: Run): void {
    run.ended = true
    run.controller.abort()
    if (running === run) running = null
    view.searching = false
    view.waiting = false
  }

  function finish(run: Run): void {
    close(run)
    const plus = run.conversation.plus
    plus.sse = false
    plus.SearchList = view.list.map((e) => ({ ...e }))
    plus.ImgList = [...run.images]
    plus.Search_AI = run.answer
    if (isCurrent(run)) deps.save()
  }

  function fail(run: Run, text: string): void {
    close(run)
    run.conversation.plus.sse = false
    // Nothing of a partial answer is kept; before the first message the input view returns.
    if (run.started) show({ answer: '', list: [], images: [] })
    else show({ query: '' })
    deps.toastError(text)
  }

  /** Stops a search whose conversation stopped being current: nothing more is written to it. */
  function abandon(run: Run): void {
    close(run)
    // A cleared conversation has a new `plus` without `sse`; it stays so.
    if (same(run.conversation.plus, run.plus)) run.conversation.plus.sse = false
  }

  /** The current conversation (or its `plus`) changed: stop a search of another one, show this one. */
  function sync(): void {
    if (running && !isCurrent(running)) abandon(running)
    // The search of this very conversation goes on: the view is its own.
    if (running) return
    const plus = deps.current().plus ?? {}
    if (plus.sse === undefined) {
      show(emptyView())
      deps.focus()
      return
    }
    // No search of this page runs for it (the page was closed mid-stream): it is over.
    if (plus.sse) plus.sse = false
    show({
      ...emptyView(),
      query: plus.title ?? '',
      answer: plus.Search_AI ?? '',
      list: Array.isArray(plus.SearchList) ? searchEntries(plus.SearchList) : [],
      images: pictureList(plus.ImgList),
    })
    deps.rendered()
  }

  /** The panel goes away: a running search ends with it. */
  function dispose(): void {
    if (running) abandon(running)
  }

  return { view, start, sync, dispose }
}
