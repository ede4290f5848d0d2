import type { ExtractPropTypes, PropType } from 'vue'
import type { ConversationApp, Entry } from '../../stores/record'

export const entryListProps = {
  /** @description the working list */
  entries: { type: Array as PropType<Entry[]>, required: true },
  /** @description the index of the first entry shown; earlier ones are not mounted yet */
  from: { type: Number, default: 0 },
  /** @description the conversation's app: the answer avatar and the answer row's class */
  app: { type: Object as PropType<ConversationApp>, required: true },
  /** @description the page's streaming state: the last entry hides its action row meanwhile */
  streaming: Boolean,
  /** @description the think buffer, shown for a rich answer while its thoughts last */
  thinkBuffer: { type: String, default: '' },
  /** @description the user's avatar emoji */
  userEmoji: { type: String, default: '🤔' },
} as const

export type EntryListProps = ExtractPropTypes<typeof entryListProps>

export const entryListEmits = {
  regenerate: () => true,
  delete: () => true,
  /** @description share the entry at this index */
  share: (index: number) => index >= 0,
}

/** An entry shows when it has an answer, a question or came from a tool. */
export function shownEntry(entry: Entry): boolean {
  return !!(entry.ai || entry.user || entry.Plus)
}
