// Page side of the shell's invoke bridge. The shell injects a private hook into its own pages
// (an isolated script, not a page global); calls reach it as DOM events carrying JSON text,
// and a call is accepted when the hook cancels the event. Anywhere else nobody cancels it, so
// `invoke` rejects at once and callers can fall back.

/** Event a call travels in: detail is `{"id", "cmd", "args"}` as JSON text. */
export const BRIDGE_CALL_EVENT = '__tamsa_bridge_call'
/** Event a reply travels in: detail is `{"id", "ok", "value" | "error"}` as JSON text. */
export const BRIDGE_REPLY_EVENT = '__tamsa_bridge_reply'

export type InvokeArgs = Record<string, unknown>

interface Waiter {
  resolve(value: unknown): void
  reject(error: Error): void
}

interface ReplyEnvelope {
  id: number
  ok: boolean
  value?: unknown
  error?: string
}

const waiting = new Map<number, Waiter>()
let nextId = 1
let listening = false

function onReply(event: Event) {
  const detail = (event as CustomEvent).detail
  if (typeof detail !== 'string') return
  let reply: ReplyEnvelope
  try {
    reply = JSON.parse(detail)
  } catch {
    return
  }
  const waiter = waiting.get(reply.id)
  if (!waiter) return
  waiting.delete(reply.id)
  if (reply.ok) waiter.resolve(reply.value ?? null)
  else waiter.reject(new Error(`[shell] ${reply.error ?? 'the call was refused'}`))
}

function listen() {
  if (listening) return
  document.addEventListener(BRIDGE_REPLY_EVENT, onReply)
  listening = true
}

/**
 * Calls a native command by name. Resolves with its reply; rejects when the command is unknown,
 * not granted, its arguments are wrong, or the page is not inside the shell.
 */
export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  if (typeof document === 'undefined')
    return Promise.reject(new Error('[shell] invoke needs a document; not running inside the desktop shell'))
  listen()
  return new Promise<T>((resolve, reject) => {
    const id = nextId++
    waiting.set(id, { resolve: resolve as (v: unknown) => void, reject })
    let detail: string
    try {
      detail = JSON.stringify({ id, cmd, args })
    } catch (error) {
      waiting.delete(id)
      reject(new Error(`[shell] arguments of ${cmd} cannot be sent: ${String(error)}`))
      return
    }
    const call = new CustomEvent(BRIDGE_CALL_EVENT, { detail, cancelable: true })
    if (document.dispatchEvent(call)) {
      waiting.delete(id)
      reject(new Error(`[shell] not running inside the desktop shell; cannot invoke ${cmd}`))
    }
  })
}
