import { ElMessageBox } from 'element-plus'
import type { Ref } from 'vue'
import { useUserStore } from '../../account/stores/user'
import { useAppStore } from '../../apps/stores/app'
import { collection, firstDoc } from '../../foundation/cloud'
import { confirmBox, toast } from '../../foundation/helpers/feedback'
import { isMobile, isNarrow, PLATFORM } from '../../foundation/helpers/platform'
import { randomId } from '../../foundation/helpers/random-id'
import { scfVx, tokenPair } from '../../foundation/http/check-value'
import { chatUrl, remoteConfig } from '../../foundation/remote-config'
import { renderMarkdown } from '../../foundation/render/markdown'
import { cloudLoading } from '../stores/cloud-loading'
import { readOnOpen } from '../stores/record-sync'
import { useRecordStore } from '../stores/record'
import type { InputBox } from './use-answer-stream'
import { useChat } from './use-chat'
import { useFollow } from './use-follow'

/** What the chat page needs of its input box component. */
export interface InputHandle {
  setTextarea(text: string): void
  getTextarea(): string
  inputFocus(): void
  LenovoReset(): void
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
    entries: {
      conversation: () => records.thisData,
      renderMarkdown,
      keepInView: (change) => follow.keepInView(change),
      addCopyButtons: () => refs.addCopyButtons(),
      saveEntries: (entries, finished) => records.saveEntries(entries, finished),
      storeAfterDelete: (entries) => records.storeAfterDelete(entries),
    },
    request: {
      settings: () => apps.Config,
      user: () => user,
      cloudLoading: () => cloudLoading.value,
      endpoint: () => chatUrl(remoteConfig.state.doc),
      source: PLATFORM,
      htmlText: (index) => document.getElementById(`AIHTMLID${index}`)?.innerText,
      readDocument,
      tokenPair: () => tokenPair(),
      checkValue: (body) => scfVx(body),
      newId: randomId,
    },
    page: {
      input,
      follow,
      toast: {
        info: (text) => void toast('info', text),
        warning: (text) => void toast('warning', text),
        error: (text) => void toast('error', text),
      },
      alert: (html, title) =>
        void ElMessageBox.alert(html, title, { confirmButtonText: '确定', dangerouslyUseHTMLString: true }).catch(() => {}),
      confirm: (text, title) =>
        confirmBox(text, title).then(
          () => true,
          () => false,
        ),
      mobile: isMobile,
      models: () => apps.modelObj,
      readEntries: () => void readOnOpen(() => chat.openConversation({ skipCloud: true })),
    },
  })

  return { chat, follow, records, apps, user }
}
