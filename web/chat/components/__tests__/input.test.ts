import { createServer, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { setActivePinia } from 'pinia'
import ElementPlus from 'element-plus'
import { createStoreRegistry } from '../../../foundation/stores'
import { useAppStore } from '../../../apps/stores/app'
import { useRecordStore } from '../../stores/record'
import { buttonState, placeholder, suggestionQuery, TOUR_KEY } from '../AInput/AInput'
import { arrange, moveHighlight } from '../Lenovo/Lenovo'
import AInput from '../AInput/AInput.vue'
import Lenovo from '../Lenovo/Lenovo.vue'

// A loopback suggestion endpoint: answers three suggestions for any query and counts the asks.
const asked: Array<{ q: string | null; url: string | null; idx: string | undefined }> = []
type Reply = (q: string) => { status: number; body: unknown }
const threeSuggestions: Reply = (q) => ({ status: 200, body: [{ q: `${q} 1` }, { q: `${q} 2` }, { q: `${q} 3` }] })
let reply = threeSuggestions
let server: Server
let endpoint = ''

beforeAll(async () => {
  server = createServer((req, res) => {
    res.setHeader('Access-Control-Allow-Origin', '*')
    res.setHeader('Access-Control-Allow-Headers', '*')
    if (req.method === 'OPTIONS') return res.writeHead(204).end()
    const url = new URL(req.url!, 'http://x')
    const q = url.searchParams.get('q') ?? ''
    asked.push({ q, url: url.searchParams.get('url'), idx: req.headers['x-request-idx'] as string | undefined })
    const { status, body } = reply(q)
    res.writeHead(status, { 'Content-Type': 'application/json' }).end(JSON.stringify(body))
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  endpoint = `http://127.0.0.1:${(server.address() as AddressInfo).port}/lenovo`
})
afterAll(() => {
  server.closeAllConnections()
  return new Promise<void>((resolve) => server.close(() => resolve()))
})

let wrapper: VueWrapper<any> | undefined
beforeEach(() => {
  localStorage.clear()
  localStorage.setItem('CloudData', JSON.stringify({ APILenovo: endpoint }))
  localStorage.setItem(TOUR_KEY, 'huida')
  setActivePinia(createStoreRegistry())
  asked.length = 0
  reply = threeSuggestions
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
  vi.useRealTimers()
})

const until = <T>(check: () => T, ms = 3000) => vi.waitUntil(check, { timeout: ms, interval: 10 })

describe('input rules', () => {
  it.each([
    ['a', 'a'],
    ['x'.repeat(99), 'x'.repeat(99)],
    ['x'.repeat(100), ''],
    ['', ''],
    ['two\nlines', ''],
  ])('suggestions for %j ask %j', (text, query) => {
    expect(suggestionQuery(text)).toBe(query)
  })

  it.each([
    [{ cloLoad: false, accepts: true, streaming: false }, 'send'],
    [{ cloLoad: false, accepts: true, streaming: true }, 'stop'],
    [{ cloLoad: true, accepts: true, streaming: false }, 'spin'],
    [{ cloLoad: true, accepts: true, streaming: true }, 'stop'],
    [{ cloLoad: false, accepts: false, streaming: false }, 'none'],
    [{ cloLoad: true, accepts: false, streaming: false }, 'spin'],
  ])('button for %j is %s', (state, expected) => {
    expect(buttonState(state)).toBe(expected)
  })

  it.each([
    [false, true, '问问TamsaAI，Enter 发送 / Shift+Enter 换行'],
    [false, false, '问问TamsaAI，Enter 发送 / Shift+Enter 换行'],
    [true, true, '问问TamsaAI，右滑可查看会话记录与设置~'],
    [true, false, '正在使用AI+功能，请在上方进行输入'],
  ])('placeholder mobile=%s accepts=%s', (mobile, accepts, text) => {
    expect(placeholder(mobile, accepts)).toBe(text)
  })

  it.each([
    [-1, 2, 'ArrowDown', 0],
    [0, 2, 'ArrowDown', 1],
    [1, 2, 'ArrowDown', 0],
    [-1, 2, 'ArrowUp', 1],
    [0, 2, 'ArrowUp', 1],
    [1, 2, 'ArrowUp', 0],
    [-1, 0, 'ArrowDown', -1],
  ] as const)('highlight %i of %i after %s is %i', (from, length, key, to) => {
    expect(moveHighlight(from, length, key)).toBe(to)
  })

  it('orders suggestions by mode and device', () => {
    const list = Array.from({ length: 8 }, (_, n) => ({ q: String(n) }))
    expect(arrange(list.slice(0, 3), false, false).map((s) => s.q)).toEqual(['2', '1', '0'])
    expect(arrange(list.slice(0, 3), true, false).map((s) => s.q)).toEqual(['0', '1', '2'])
    expect(arrange(list, false, true).map((s) => s.q)).toEqual(['0', '1', '2', '3', '4', '5'])
  })
})

function mountInput(props: Record<string, unknown> = {}) {
  wrapper = mount(AInput, { props, global: { plugins: [ElementPlus] }, attachTo: document.body })
  return wrapper
}

function key(init: KeyboardEventInit) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })
  document.querySelector('textarea')!.dispatchEvent(event)
  return event
}

describe('AInput keys', () => {
  it.each([
    ['Enter sends and keeps the line break out', { key: 'Enter' }, 1, true],
    ['Shift+Enter makes a new line', { key: 'Enter', shiftKey: true }, 0, false],
    ['Enter ending an IME composition does not send', { key: 'Enter', isComposing: true }, 0, false],
    ['Enter with the IME key code does not send', { key: 'Enter', keyCode: 229 }, 0, false],
    ['other keys do nothing', { key: 'a' }, 0, false],
  ])('%s', async (_name, init, sends, prevented) => {
    const input = mountInput()
    await input.get('textarea').trigger('focus')
    const event = key(init)
    expect(input.emitted('submit')?.length ?? 0).toBe(sends)
    expect(event.defaultPrevented).toBe(prevented)
  })

  it('ignores Enter while the text area has no focus', async () => {
    const input = mountInput()
    key({ key: 'Enter' })
    expect(input.emitted('submit')).toBeUndefined()
  })
})

describe('AInput state', () => {
  it('flips the conversation switches and marks them active', async () => {
    const input = mountInput()
    const app = useRecordStore().thisData.app as Record<string, unknown>
    app.loadhtml = false
    await input.get('.tool-loadhtml').trigger('click')
    expect(app.loadhtml).toBe(true)
    expect(input.get('.tool-loadhtml').classes()).toContain('tool-item-active')
    expect(input.findAll('.tool-item').map((s) => s.text())).toEqual(['思考(R1)', '联网', '绘答'])
  })

  it('in a tool conversation before its source is read: disabled, no switches, no send button', async () => {
    const records = useRecordStore()
    records.thisData.app.type = 'aiplus'
    records.thisData.plus = { success: false }
    const input = mountInput()
    expect(input.get('textarea').attributes('disabled')).toBeDefined()
    expect(input.find('.tool-item').exists()).toBe(false)
    expect(input.find('.send-btn').exists()).toBe(false)
    records.thisData.plus.success = true
    await flushPromises()
    expect(input.find('.send-btn').exists()).toBe(true)
  })

  it('shows stop while streaming and emits stopXY', async () => {
    const input = mountInput({ stopShow: true })
    await input.get('.stop-btn').trigger('click')
    expect(input.emitted('stopXY')).toHaveLength(1)
  })

  it('setTextarea replaces the text without asking for suggestions', async () => {
    const input = mountInput()
    input.vm.setTextarea('hello')
    await flushPromises()
    expect(input.vm.getTextarea()).toBe('hello')
    expect((input.get('textarea').element as HTMLTextAreaElement).value).toBe('hello')
    await new Promise((r) => setTimeout(r, 100))
    expect(asked).toHaveLength(0)
  })

  it('asks once for the first keystroke and once more 350 ms after typing stops', async () => {
    const input = mountInput()
    const area = input.get('textarea')
    for (const text of ['h', 'he', 'hel', 'hell', 'hello']) {
      await area.setValue(text)
      await new Promise((r) => setTimeout(r, 60))
    }
    await until(() => asked.length === 2)
    await new Promise((r) => setTimeout(r, 400))
    expect(asked.map((a) => a.q)).toEqual(['h', 'hello'])
    expect(asked[0].url).toBe(endpoint)
    expect(asked[0].idx).toMatch(/\S/)
  })

  it.each([
    ['differs', 92, 1],
    ['is the same', 0, 0],
  ])('after an input, reports the measured height when it %s', async (_name, reserved, reports) => {
    // happy-dom lays nothing out: the measured height is 0.
    const input = mountInput({ InputModel: { textareaHei: reserved } })
    await input.get('textarea').setValue('a')
    await new Promise((r) => setTimeout(r, 250))
    expect(input.emitted('updataModel')?.length ?? 0).toBe(reports)
    expect(input.emitted('getBGD')?.length ?? 0).toBe(reports)
    if (reports) expect(input.emitted('updataModel')![0]).toEqual([{ key: 'textareaHei', val: 0 }])
  })

  it('asks nothing while suggestions are switched off', async () => {
    useAppStore().Config.lenovo = false
    const input = mountInput()
    await input.get('textarea').setValue('hi')
    await new Promise((r) => setTimeout(r, 100))
    expect(asked).toHaveLength(0)
    expect(input.findComponent(Lenovo).exists()).toBe(false)
  })

  it('opens the introduction once and never after 知道了', async () => {
    localStorage.removeItem(TOUR_KEY)
    vi.useFakeTimers()
    const input = mountInput()
    vi.advanceTimersByTime(1000)
    await flushPromises()
    vi.useRealTimers()
    const button = await until(() => [...document.querySelectorAll('button')].find((b) => b.textContent?.includes('知道了')))
    expect(document.body.textContent).toContain('更具表现力的AI回复')
    button.click()
    await flushPromises()
    expect(localStorage.getItem(TOUR_KEY)).toBe('huida')
    input.unmount()
    wrapper = undefined
    document.body.innerHTML = ''
    vi.useFakeTimers()
    mountInput()
    vi.advanceTimersByTime(1500)
    await flushPromises()
    expect(document.body.textContent).not.toContain('更具表现力的AI回复')
  })
})

describe('suggestions end to end through the input box', () => {
  async function typed(input: VueWrapper<any>, text: string) {
    await input.get('textarea').trigger('focus')
    await input.get('textarea').setValue(text)
    await until(() => input.findAll('.lenovo-item').length > 0)
  }

  it('shows the service first suggestion nearest the box and walks with the arrows, wrapping', async () => {
    reply = (q) => ({ status: 200, body: [{ q: `${q} A` }, { q: `${q} B` }] })
    const input = mountInput()
    await typed(input, 'go')
    expect(input.findAll('.lenovo-item').map((i) => i.text())).toEqual(['go B', 'go A'])
    const seen: string[] = []
    for (let n = 0; n < 3; n++) {
      key({ key: 'ArrowDown' })
      await new Promise((r) => setTimeout(r, 5))
      await flushPromises()
      seen.push(input.vm.getTextarea())
    }
    expect(seen).toEqual(['go B', 'go A', 'go B'])
    expect(input.get('.lenovo-active').text()).toBe('go B')
    key({ key: 'Enter' })
    expect(input.emitted('submit')).toHaveLength(1)
  })

  it('sends a clicked suggestion at once and hides the list', async () => {
    reply = (q) => ({ status: 200, body: [{ q: `${q}?` }] })
    const input = mountInput()
    await typed(input, 'why')
    await input.get('.lenovo-item').trigger('click')
    await until(() => (input.emitted('submit')?.length ?? 0) === 1)
    expect(input.vm.getTextarea()).toBe('why?')
    await until(() => (input.get('.lenovo').element as HTMLElement).style.display === 'none')
  })

  it('a failed request keeps what the list showed; a line break hides it; typing on shows it again', async () => {
    const input = mountInput()
    await typed(input, 'ok')
    reply = () => ({ status: 500, body: { msg: 'down' } })
    await input.get('textarea').setValue('ok2')
    await new Promise((r) => setTimeout(r, 500))
    expect(input.findAll('.lenovo-item').map((i) => i.text())).toEqual(['ok 3', 'ok 2', 'ok 1'])
    await input.get('textarea').setValue('ok\nmore')
    await new Promise((r) => setTimeout(r, 600))
    expect(input.findAll('.lenovo-item')).toHaveLength(0)
    reply = threeSuggestions
    await input.get('textarea').setValue('ok')
    await until(() => input.findAll('.lenovo-item').length === 3)
    expect((input.get('.lenovo').element as HTMLElement).style.display).not.toBe('none')
  })

  it('LenovoReset empties the list at once', async () => {
    reply = (q) => ({ status: 200, body: [{ q }] })
    const input = mountInput()
    await typed(input, 'x')
    input.vm.LenovoReset()
    await flushPromises()
    expect(input.findAll('.lenovo-item')).toHaveLength(0)
  })
})

describe('Lenovo visibility', () => {
  it('hides 200 ms after the focus leaves, unless it comes back', async () => {
    reply = (q) => ({ status: 200, body: [{ q }] })
    const list = mount(Lenovo, { props: { focus: true }, attachTo: document.body })
    list.vm.getData('a')
    await until(() => list.emitted('showBol')?.at(-1)?.[0] === true)
    await list.setProps({ focus: false })
    await new Promise((r) => setTimeout(r, 100))
    await list.setProps({ focus: true })
    await new Promise((r) => setTimeout(r, 150))
    expect(list.emitted('showBol')!.at(-1)).toEqual([true])
    await list.setProps({ focus: false })
    await new Promise((r) => setTimeout(r, 250))
    expect(list.emitted('showBol')!.at(-1)).toEqual([false])
    list.unmount()
  })

  it('walks with the arrows only while the list is shown; hidden, it leaves them to the page', async () => {
    reply = (q) => ({ status: 200, body: [{ q: `${q}1` }, { q: `${q}2` }] })
    const list = mount(Lenovo, { props: { focus: true }, attachTo: document.body })
    list.vm.getData('s')
    await until(() => list.emitted('showBol')?.at(-1)?.[0] === true)
    const arrow = (key: string) => {
      const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true })
      document.body.dispatchEvent(event)
      return event
    }
    expect(arrow('ArrowDown').defaultPrevented).toBe(true)
    expect(list.emitted('upInput')).toEqual([['s2', false]])

    await list.setProps({ focus: false })
    await until(() => list.emitted('showBol')?.at(-1)?.[0] === false)
    expect(list.findAll('.lenovo-item')).toHaveLength(2)
    for (const key of ['ArrowDown', 'ArrowUp']) expect(arrow(key).defaultPrevented).toBe(false)
    expect(list.emitted('upInput')).toHaveLength(1)
    list.unmount()
  })

  it('keeps the service order in tool mode and ignores an answer that arrives after clearing', async () => {
    reply = (q) => ({ status: 200, body: [{ q: `${q}1` }, { q: `${q}2` }] })
    const list = mount(Lenovo, { props: { focus: true, plus: true }, attachTo: document.body })
    list.vm.getData('t')
    await until(() => list.findAll('.lenovo-item').length === 2)
    expect(list.findAll('.lenovo-item').map((i) => i.text())).toEqual(['t1', 't2'])
    list.vm.getData('u')
    list.vm.getData('')
    await new Promise((r) => setTimeout(r, 300))
    expect(list.findAll('.lenovo-item')).toHaveLength(0)
    list.unmount()
  })
})
