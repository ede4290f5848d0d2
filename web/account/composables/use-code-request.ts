// Requesting a mailed code: the format checks, the sending flag and the 60 s countdown. The
// countdown keeps running while its dialog is hidden and stops at 0.
import { onBeforeUnmount, ref } from 'vue'
import { call } from '../../foundation/cloud'
import { toast } from '../../foundation/helpers/feedback'
import { isEmail } from './formats'

export type CodeScene = 'register' | 'reset-pwd-by-email'

const COUNTDOWN_SECONDS = 60

export function useCodeRequest() {
  const countdown = ref(0)
  const sending = ref(false)
  let timer: ReturnType<typeof setInterval> | undefined

  function stop() {
    if (timer !== undefined) clearInterval(timer)
    timer = undefined
  }

  function start() {
    stop()
    countdown.value = COUNTDOWN_SECONDS
    timer = setInterval(() => {
      countdown.value -= 1
      if (countdown.value <= 0) {
        countdown.value = 0
        stop()
      }
    }, 1000)
  }

  /** Mails a code; resolves with the request id, or undefined when nothing was sent. */
  async function request(email: string, scene: CodeScene): Promise<string | undefined> {
    if (countdown.value > 0 || sending.value) return undefined
    if (!email) {
      toast('warning', '请输入邮箱')
      return undefined
    }
    if (!isEmail(email)) {
      toast('warning', '邮箱格式错误')
      return undefined
    }
    sending.value = true
    try {
      const reply = await call<{ id?: string }>('A_User-EmailCode', { email, method: 'sendCode', scene })
      toast('success', '邮件已发送，请查收')
      start()
      return typeof reply.id === 'string' ? reply.id : ''
    } catch {
      // The wrapper has shown its warning.
      return undefined
    } finally {
      sending.value = false
    }
  }

  onBeforeUnmount(stop)

  return { countdown, sending, request }
}
