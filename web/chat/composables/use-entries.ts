import { getCurrentScope, onScopeDispose, ref, shallowRef, watch, type Ref } from 'vue'
import { deepCopy } from '../../foundation/helpers/deep-copy'
import type { Conversation, ConversationApp, Entry } from '../stores/record'
import { assistantMessage, dropLastTurn, rebuildContext } from './context-window'
import type { ContextMessage } from './types'
import { mathReady } from '../../foundation/render/math'
import { createStreamRender, type RenderMarkdown } from '../../foundation/render/stream-render'

/** What the working list needs of the stores and the renderer. */
export interface EntriesDeps {
  conversation(): Conversation
  renderMarkdown: RenderMarkdown
  addCopyButtons(): void
  /** Runs a change of entries above the view so that what the view shows stays in place. */
  keepInView?(change: () => void): void
  /** Saves the working list after an answer (the store's rule: strip, drop failed, last 80). */
  saveEntries(entries: Entry[], finished?: Entry): void
  /** Stores the working list after deleting its last entry and updates the cloud copy. */
  storeAfterDelete(entries: Entry[]): void
}

/** Answers rendered before the first screen: the last ones, up to about a screen of text. */
const FIRST_SCREEN_CHARS = 1200
const FIRST_SCREEN_MAX = 4
/**
 * One slice of the earlier entries: the time its answers may take to render and how many
 * entries it may add to the page (mounting one costs a few milliseconds of its own). One slice
 * runs after each painted frame, so the page keeps answering input and scrolling.
 */
const SLICE_MS = 8
const SLICE_ENTRIES = 3

/** Runs `fn` once the next frame has been painted. */
function afterNextPaint(fn: () => void): void {
  requestAnimationFrame(() => setTimeout(fn))
}

export function useEntries(deps: EntriesDeps) {
  const list: Ref<Entry[]> = ref([])
  const context = shallowRef<ContextMessage[]>([])

  const last = (): Entry | undefined => list.value[list.value.length - 1]
  // The first entry the page shows. Mounting every entry of a long conversation costs far more
  // than rendering the few on its first screen, so earlier ones join as their answers render.
  const shownFrom = ref(0)

  // A conversation opens at its end: the last answers render and show at once, earlier ones in
  // short slices after the first screen is painted, from the end backwards.
  let rendering = 0
  // Slices still due when the page goes stop there.
  if (getCurrentScope()) onScopeDispose(() => void rendering++)

  function renderEarlier(entries: Entry[], before: number): void {
    const run = ++rendering
    let next = before - 1
    const slice = () => {
      if (run !== rendering) return
      const until = performance.now() + SLICE_MS
      const change = () => {
        for (let added = 0; next >= 0 && added < SLICE_ENTRIES && performance.now() < until; next--, added++) {
          const entry = entries[next]
          if (entry.ai && !entry.tips && entry.type !== 'html' && entry.aiHtml === undefined) entry.aiHtml = deps.renderMarkdown(entry.ai)
        }
        shownFrom.value = next + 1
      }
      if (deps.keepInView) deps.keepInView(change)
      else change()
      deps.addCopyButtons()
      if (next >= 0) afterNextPaint(slice)
    }
    if (next >= 0) afterNextPaint(slice)
  }

  function rebuild(): void {
    let from = list.value.length
    for (let chars = 0; from > 0 && list.value.length - from < FIRST_SCREEN_MAX && chars < FIRST_SCREEN_CHARS; ) {
      chars += list.value[--from].ai?.length ?? 0
    }
    context.value = rebuildContext(list.value, deps.renderMarkdown, from)
    shownFrom.value = from
    deps.addCopyButtons()
    renderEarlier(list.value, from)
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
  let growing = new WeakMap<Entry, (text: string) => string>()

  // Formulas rendered before KaTeX arrived showed their source: render those answers again.
  // An answer still growing starts a fresh renderer at its next piece.
  watch(mathReady, () => {
    growing = new WeakMap()
    for (const entry of list.value) {
      if (entry.ai && entry.aiHtml?.includes('math-pending')) entry.aiHtml = deps.renderMarkdown(entry.ai)
    }
    deps.addCopyButtons()
  })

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
    shownFrom,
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
