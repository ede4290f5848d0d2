// What the two document tools (`docs`, `file`) share: their texts, the sign-in gate, the
// identity header both endpoints read, and the rule that a result only lands in the
// conversation it was started for.
import { toRaw, type ExtractPropTypes, type PropType } from 'vue'
import { ElMessageBox } from 'element-plus'
import { useUserStore } from '../../../account/stores/user'
import { DOCS_URL, UPLOAD_DOC_URL } from '../../../foundation/config'
import { useRecordStore, type Conversation } from '../../stores/record'

export const SIGN_IN_TEXT = '该功能需登录账号后使用'
export const TOKEN_LIMIT_TEXT = '限制：30000 Tokens'
export const SIZE_LIMIT_TEXT = '大小限制：6MB'
/** The conversation takes this many characters of the source's title as its name. */
const NAME_LENGTH = 15

/** The endpoints the panels call; a test points them at its own loopback peer. */
export const endpoints = { docs: DOCS_URL, upload: UPLOAD_DOC_URL }

function firstChars(text: string, count: number): string {
  return Array.from(text).slice(0, count).join('')
}

/** Characters as a reader counts them: an emoji or a rare ideograph is one, not two. */
export const charCount = (text: string) => Array.from(text).length

/** The header both endpoints check the sign-in with: `uid` first, then the sign-in token. */
export function identity(user: { uid: string; token: string }) {
  const fields = { uid: user.uid, token: user.token }
  return { fields, header: JSON.stringify(fields) }
}

/** The message of a refusal body: the text itself, or its `message`. */
export function refusalText(body: unknown): string {
  if (typeof body === 'string') return body
  const message = body && typeof body === 'object' ? (body as { message?: unknown }).message : undefined
  return typeof message === 'string' ? message : ''
}

/**
 * The panels' common ground: the stores, the sign-in gate, and `start()`, which remembers the
 * current conversation so that a late result can tell whether it is still the one on screen.
 */
export function useToolForm(emitLogin: () => void) {
  const records = useRecordStore()
  const user = useUserStore()

  /** A guest is told to sign in; confirming the alert asks the page to open sign-in. */
  function signedIn(): boolean {
    if (user.uid) return true
    ElMessageBox.alert(SIGN_IN_TEXT, '提示', { confirmButtonText: '确定' }).then(emitLogin, () => {})
    return false
  }

  function start() {
    const target = toRaw(records.thisData)
    const id = target._id
    // The same object may get its cloud id meanwhile, or a cloud read may replace the object
    // under the same id; either way it is still the conversation the request was made for.
    const current = () => toRaw(records.thisData) === target || records.thisData._id === id
    return {
      current,
      /** Stores the tool's result and names the conversation after its source. */
      land(plus: Record<string, any>, title: string) {
        const conversation: Conversation = records.thisData
        conversation.plus = plus
        conversation.name = firstChars(title, NAME_LENGTH)
      },
    }
  }

  return { records, user, signedIn, start }
}

export const toolFrameProps = {
  /** @description the tool's name after "欢迎使用 ", in the accent style */
  title: { type: String, required: true },
  /** @description the guide paragraph up to its feedback link */
  guide: { type: String, required: true },
  /** @description the limits line, one item each */
  limits: { type: Array as PropType<string[]>, required: true },
} as const

export type ToolFrameProps = ExtractPropTypes<typeof toolFrameProps>

export const toolCardProps = {
  /** @description the picture: the site's icon or the document picture */
  picture: { type: String, required: true },
  /** @description shown instead when the picture fails to load */
  fallback: { type: String, default: '' },
  /** @description the source's title */
  title: { type: String, default: '' },
  /** @description size of the text in tokens */
  tokens: { type: [Number, String] as PropType<number | string>, default: 0 },
  /** @description opened in the system browser on a click; a card without one does nothing */
  url: { type: String, default: '' },
} as const

export type ToolCardProps = ExtractPropTypes<typeof toolCardProps>

export const toolSubmitProps = {
  /** @description a request is running: the button spins and shows `busyText` */
  busy: Boolean,
  /** @description what the button says while busy */
  busyText: { type: String, required: true },
} as const
