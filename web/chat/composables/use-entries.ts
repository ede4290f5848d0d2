import { ref, shallowRef, type Ref } from 'vue'
import { deepCopy } from '../../foundation/helpers/deep-copy'
import type { Conversation, ConversationApp, Entry } from '../stores/record'
import { assistantMessage, dropLastTurn, rebuildContext } from './context-window'
import type { ContextMessage } from './types'
import { createStreamRender, type RenderMarkdown } from '../../foundation/render/stream-render'

/** What the working list needs of the stores and the renderer. */
export interface EntriesDeps {
  conversation(): Conversation
  renderMarkdown: RenderMarkdown
  addCopyButtons(): void
  /** Saves the working list after an answer (the store's rule: strip, drop failed, last 80). */
  saveEntries(entries: Entry[], finished?: Entry): void
  /** Stores the working list after deleting its last entry and updates the cloud copy. */
  storeAfterDelete(entries: Entry[]): void
}

/**
 * The chat page's working copy of the current conversation's entries and the context list
 * that goes with them. The entries carry display fields the store strips on saving.
 */
export function useEntries(deps: EntriesDeps) {
  const list: Ref<Entry[]> = ref([])
  const context = shallowRef<ContextMessage[]>([])

  const last = (): Entry | undefined => list.value[list.value.length - 1]

  function rebuild(): void {
    context.value = rebuildContext(list.value, deps.renderMarkdown)
    deps.addCopyButtons()
  }

  /** Takes over the current conversation's entries: a fresh working list and context. */
  function load(): void {
    list.value = deepCopy(deps.conversation().record ?? [])
    rebuild()
  }

  /** Adds the entry of a new question and its context message; returns the entry's index. */
  function ask(entry: Entry): number {
    list.value.push(entry)
    context.value = [...context.value, { role: 'user', content: entry.user }]
    return list.value.length - 1
  }

  /** Renderers of the answers being written, each keeping its finished blocks. */
  const growing = new WeakMap<Entry, (text: string) => string>()

  /**
   * The answer so far, as the entry shows it. While it grows only its last block is rendered
   * again; `final` renders the whole answer once, as reopening the conversation would.
   */
  function show(entry: Entry, answer: string, final = false): void {
    if (entry.type === 'html') {
      entry.aiHtml = answer
      return
    }
    if (final) {
      growing.delete(entry)
      entry.aiHtml = deps.renderMarkdown(answer + '\n')
      return
    }
    let render = growing.get(entry)
    if (!render) growing.set(entry, (render = createStreamRender(deps.renderMarkdown)))
    entry.aiHtml = render(answer + '\n')
  }

  /** The entry's answer joins the context list. */
  function answered(entry: Entry, text: string, index = list.value.indexOf(entry)): void {
    context.value = [...context.value, assistantMessage(text, entry, index)]
  }

  /** A question stopped before any answer: its entry and its context message go. */
  function takeBack(entry: Entry): void {
    const at = list.value.indexOf(entry)
    if (at >= 0) list.value.splice(at, 1)
    const messages = [...context.value]
    if (messages[messages.length - 1]?.role === 'user') messages.pop()
    context.value = messages
  }

  /** Takes the last entry and its turn off the working list. */
  function dropLast(): Entry | undefined {
    const entry = list.value.pop()
    dropLastTurn(context.value)
    context.value = [...context.value]
    return entry
  }

  function save(finished?: Entry): void {
    deps.saveEntries(list.value, finished)
  }

  function storeAfterDelete(): void {
    deps.storeAfterDelete(list.value)
  }

  /** The conversation's app was replaced: its greeting takes the place of the old one. */
  function greet(app: ConversationApp): void {
    if (last()?.tips) list.value.pop()
    const words = app.aiwords ?? ''
    list.value.push({ user: '', ai: words, aiHtml: words, tips: app.id })
  }

  return {
    list,
    context,
    conversation: deps.conversation,
    last,
    rebuild,
    load,
    ask,
    show,
    answered,
    takeBack,
    dropLast,
    save,
    storeAfterDelete,
    greet,
    addCopyButtons: deps.addCopyButtons,
  }
}

export type Entries = ReturnType<typeof useEntries>
