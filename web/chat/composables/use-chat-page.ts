import { ElMessageBox } from 'element-plus'
import type { Ref } from 'vue'
import { useUserStore } from '../../account/stores/user'
import { cloudLoading, collection, firstDoc } from '../../account/stores/cloud'
import { useAppStore } from '../../apps/stores/app'
import { confirmBox, toast } from '../../foundation/helpers/feedback'
import { isMobile, isNarrow, PLATFORM } from '../../foundation/helpers/platform'
import { randomId } from '../../foundation/helpers/random-id'
import { scfVx, tokenPair } from '../../foundation/http/check-value'
import { chatUrl, remoteConfig } from '../../foundation/remote-config'
import { renderMarkdown } from '../render/markdown'
import { readOnOpen } from '../stores/record-sync'
import { useRecordStore } from '../stores/record'
import { deepCopy } from './context-window'
import type { Conversation, Entry } from './types'
import { useChat, type InputBox } from './use-chat'
import { useFollow } from './use-follow'

/** What the chat page needs of its input box component. */
export interface InputHandle {
  setTextarea(text: string): void
  getTextarea(): string
  inputFocus(): void
  LenovoReset(): void
}

/**
 * After deleting the last entry the whole list is written back as it stands (no cut to the
 * newest entries) and the conversation's document follows.
 */
export function storeAfterDelete(conversation: Conversation, entries: Entry[]): void {
  const kept = deepCopy(entries)
    .filter((entry) => !entry.error)
    .map((entry) => {
      delete entry.aiHtml
      if (entry.rea_active) entry.rea_active = []
      return entry
    })
  conversation.record = kept as Conversation['record']
  conversation.count = kept.length
}

/** Text of an uploaded document kept by the document tools. */
async function readDocument(id: string): Promise<string> {
  const doc = await firstDoc<{ content?: string }>(collection('Record_Plus').doc(id).get())
  if (typeof doc?.content !== 'string') throw new Error(`[chat] document ${id} has no text`)
  return doc.content
}

/** The chat page's send routine wired to the stores, the remote configuration and the page. */
export function useChatPage(refs: { area: Ref<HTMLElement | undefined>; input: Ref<InputHandle | undefined>; addCopyButtons(): void }) {
  const records = useRecordStore()
  const apps = useAppStore()
  const user = useUserStore()

  const input: InputBox = {
    get: () => refs.input.value?.getTextarea() ?? '',
    set: (text) => refs.input.value?.setTextarea(text),
    resetSuggestions: () => refs.input.value?.LenovoReset(),
    focus: () => refs.input.value?.inputFocus(),
  }
  const follow = useFollow({ area: () => refs.area.value ?? null, narrow: () => isNarrow })

  const chat = useChat({
    conversation: () => records.thisData as Conversation,
    settings: () => apps.Config,
    user: () => user,
    cloudLoading: () => cloudLoading.value,
    endpoint: () => chatUrl(remoteConfig.state.doc),
    source: PLATFORM,
    input,
    follow,
    renderMarkdown,
    addCopyButtons: () => refs.addCopyButtons(),
    htmlText: (index) => document.getElementById(`AIHTMLID${index}`)?.innerText,
    saveEntries: (entries, finished) => records.saveEntries(entries as any, finished as any),
    storeAfterDelete: (entries) => {
      storeAfterDelete(records.thisData as Conversation, entries)
      records.UpdateReac()
    },
    readDocument,
    models: () => apps.modelObj,
    readEntries: () => void readOnOpen(() => chat.openConversation({ skipCloud: true })),
    mobile: isMobile,
    tokenPair: () => tokenPair(),
    checkValue: (body) => scfVx(body),
    newId: randomId,
    toast: {
      info: (text) => void toast('info', text),
      warning: (text) => void toast('warning', text),
      error: (text) => void toast('error', text),
    },
    alert: (html, title) =>
      void ElMessageBox.alert(html, title, { confirmButtonText: '确定', dangerouslyUseHTMLString: true }).catch(() => {}),
    confirm: (text, title) => confirmBox(text, title).then(
      () => true,
      () => false,
    ),
  })

  return { chat, follow, records, apps, user }
}
