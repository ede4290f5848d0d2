import { afterEach, describe, expect, it } from 'vitest'
import { BRIDGE_CALL_EVENT, BRIDGE_REPLY_EVENT, invoke } from '../core'
import { getCurrentWindow } from '../window'
import { openUrl } from '../opener'

interface Call {
  id: number
  cmd: string
  args: Record<string, unknown>
}

// Stands in for the shell's injected hook: accepts calls by cancelling them, records them and
// answers with whatever `answer` returns, as JSON text, after the dispatch has returned.
function installHook(answer: (call: Call) => { ok: boolean; value?: unknown; error?: string } | null) {
  const calls: Call[] = []
  const listener = (event: Event) => {
    const call = JSON.parse((event as CustomEvent).detail) as Call
    event.preventDefault()
    calls.push(call)
    const envelope = answer(call)
    if (envelope)
      queueMicrotask(() =>
        document.dispatchEvent(new CustomEvent(BRIDGE_REPLY_EVENT, { detail: JSON.stringify({ id: call.id, ...envelope }) })),
      )
  }
  document.addEventListener(BRIDGE_CALL_EVENT, listener)
  return { calls, remove: () => document.removeEventListener(BRIDGE_CALL_EVENT, listener) }
}

let hook: ReturnType<typeof installHook> | undefined
afterEach(() => {
  hook?.remove()
  hook = undefined
})

describe('invoke outside the shell', () => {
  it.each([
    ['greet', () => invoke('greet', { name: 'abc' })],
    ['window', () => getCurrentWindow().minimize()],
    ['opener', () => openUrl('https://example.com')],
  ])('rejects clearly (%s)', async (_, call) => {
    await expect(call()).rejects.toThrow(/not running inside the desktop shell/)
  })
})

describe('invoke inside the shell', () => {
  it('sends the command and its arguments and resolves with the reply', async () => {
    hook = installHook((c) => ({ ok: true, value: `Hello, ${c.args.name}!` }))
    await expect(invoke('greet', { name: 'abc' })).resolves.toBe('Hello, abc!')
    expect(hook.calls).toEqual([{ id: expect.any(Number), cmd: 'greet', args: { name: 'abc' } }])
  })

  it('rejects with the shell error and keeps working afterwards', async () => {
    hook = installHook((c) => (c.cmd === 'greet' && typeof c.args.name === 'string'
      ? { ok: true, value: 'hi' }
      : { ok: false, error: 'invalid args `name` for command `greet`' }))
    await expect(invoke('greet', {})).rejects.toThrow('[shell] invalid args `name` for command `greet`')
    await expect(invoke('greet', { name: 'x' })).resolves.toBe('hi')
  })

  it('matches replies to calls by id, whatever their order', async () => {
    const held: Call[] = []
    hook = installHook((c) => {
      held.push(c)
      return null
    })
    const first = invoke('a')
    const second = invoke('b')
    const reply = (c: Call, value: unknown) =>
      document.dispatchEvent(new CustomEvent(BRIDGE_REPLY_EVENT, { detail: JSON.stringify({ id: c.id, ok: true, value }) }))
    // Stray replies are ignored: an unknown id, text that is not JSON, a detail that is not text.
    document.dispatchEvent(new CustomEvent(BRIDGE_REPLY_EVENT, { detail: JSON.stringify({ id: 99999, ok: true }) }))
    document.dispatchEvent(new CustomEvent(BRIDGE_REPLY_EVENT, { detail: '{not json' }))
    document.dispatchEvent(new CustomEvent(BRIDGE_REPLY_EVENT, { detail: { id: held[0].id, ok: true } }))
    reply(held[1], 'B')
    reply(held[0], 'A')
    await expect(Promise.all([first, second])).resolves.toEqual(['A', 'B'])
  })

  it('rejects arguments that cannot travel as JSON without calling', async () => {
    hook = installHook(() => ({ ok: true }))
    await expect(invoke('greet', { name: 1n })).rejects.toThrow(/cannot be sent/)
    expect(hook.calls).toHaveLength(0)
  })
})

describe('window and opener commands', () => {
  it.each([
    ['window.minimize', {}, () => getCurrentWindow().minimize()],
    ['window.close', {}, () => getCurrentWindow().close()],
    ['window.toggle_maximize', {}, () => getCurrentWindow().toggleMaximize()],
    ['window.start_dragging', {}, () => getCurrentWindow().startDragging()],
    ['window.is_maximized', {}, () => getCurrentWindow().isMaximized()],
    ['opener.open_url', { url: 'https://example.com', with: null }, () => openUrl('https://example.com')],
    ['opener.open_url', { url: 'mailto:a@b.c', with: 'thunderbird' }, () => openUrl('mailto:a@b.c', 'thunderbird')],
  ])('%s %o', async (cmd, args, call) => {
    hook = installHook(() => ({ ok: true, value: null }))
    await call()
    expect(hook.calls.map(({ cmd, args }) => ({ cmd, args }))).toEqual([{ cmd, args }])
  })

  it('the window is "main" and an opener refusal rejects', async () => {
    expect(getCurrentWindow().label).toBe('main')
    hook = installHook(() => ({ ok: false, error: 'not allowed to open url file:///etc/passwd' }))
    await expect(openUrl('file:///etc/passwd')).rejects.toThrow(/not allowed/)
  })
})
