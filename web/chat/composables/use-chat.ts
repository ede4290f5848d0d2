import type { ConversationApp } from '../stores/record'
import { useAnswerStream, type PageDeps, type RequestDeps } from './use-answer-stream'
import { useEntries, type EntriesDeps } from './use-entries'

/** The chat page's dependencies, by the part that uses them. */
export interface ChatDeps {
  entries: EntriesDeps
  request: RequestDeps
  page: PageDeps
}

/**
 * The chat page's conversation: the working list of entries (`useEntries`) and the road of
 * one question through its answer stream (`useAnswerStream`), plus what needs both:
 * regenerate, delete, open a conversation, switch its app.
 */
export function useChat(deps: ChatDeps) {
  const entries = useEntries(deps.entries)
  const stream = useAnswerStream(entries, deps.request, deps.page)
  const { input, follow } = deps.page

  function regenerate(): void {
    const entry = entries.last()
    if (!entry?.user || stream.streaming.value) return
    entries.dropLast()
    input.set(entry.user)
    void stream.send({})
  }

  async function deleteLast(): Promise<void> {
    const entry = entries.last()
    if (!entry?.user || stream.streaming.value) return
    if (!(await deps.page.confirm('确认删除单条会话？', '删除'))) return
    entries.dropLast()
    entries.storeAfterDelete()
  }

  /**
   * Shows the current conversation: whatever was being written for the old one is dropped,
   * a model the service no longer offers falls back to the default, an empty conversation of
   * an app with a greeting starts with it.
   */
  function openConversation(options: { skipCloud?: boolean } = {}): void {
    stream.abandon()
    const conversation = entries.conversation()
    if (!deps.page.models()[conversation.model ?? '']?.bol) conversation.model = deps.request.settings().model
    input.resetSuggestions()
    const words = conversation.app?.aiwords
    if (words && !conversation.record.length) {
      conversation.record.push({ user: '', ai: words, aiHtml: words, tips: conversation.app.id })
    }
    entries.load()
    follow.toEndLater()
    if (!options.skipCloud) deps.page.readEntries()
    const waitsForTool = conversation.app?.type === 'aiplus' && !conversation.record.length
    if (!deps.page.mobile && !waitsForTool) setTimeout(() => input.focus(), 266)
  }

  /** The conversation's app was replaced: its greeting takes the place of the old one. */
  function switchApp(app: ConversationApp): void {
    entries.greet(app)
    follow.toEndLater()
    entries.save()
    entries.rebuild()
  }

  return {
    list: entries.list,
    shownFrom: entries.shownFrom,
    context: entries.context,
    streaming: stream.streaming,
    busy: stream.busy,
    thinkBuffer: stream.thinkBuffer,
    send: stream.send,
    stop: stream.stop,
    abandon: stream.abandon,
    regenerate,
    deleteLast,
    load: entries.load,
    openConversation,
    switchApp,
  }
}

export type Chat = ReturnType<typeof useChat>
