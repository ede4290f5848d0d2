import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import { useChat, type ChatDeps } from '../composables/use-chat'
import type { PageDeps, RequestDeps } from '../composables/use-answer-stream'
import type { Conversation, Entry } from '../stores/record'
import { deepCopy } from '../../foundation/helpers/deep-copy'
import { piece, startPeer, type PeerRequest } from './sse-peer'

/** Waits generously: the loopback peer and the page share a busy machine. */
const until = <T>(check: () => T) => vi.waitFor(check, { timeout: 5000 })

let peer: Awaited<ReturnType<typeof startPeer>>
beforeAll(async () => {
  peer = await startPeer()
})
afterAll(() => peer.close())

const copy = deepCopy
const DONE = 'data: [DONE]\n\n'
const HINT = '【可尝试切换AI模型】'

function setup(options: { conversation?: Partial<Conversation>; request?: Partial<RequestDeps>; page?: Partial<PageDeps> } = {}) {
  const conversation = reactive<Conversation>({
    _id: 'k3Jd9',
    name: '新建会话',
    model: 'gpt-x',
    app: { id: 'vexo', name: 'TamsaAI', type: 'role', reasoning: false, network: false, loadhtml: false },
    record: [],
    plus: {},
    count: 0,
    ...options.conversation,
  })
  const seen = {
    toasts: [] as string[],
    alerts: [] as string[],
    saved: [] as { entries: Entry[]; finished?: Entry }[],
    afterDelete: [] as Entry[][],
    readEntries: 0,
    focus: 0,
  }
  let text = ''
  let ids = 0
  // The current conversation, as the store's `thisData` is; `show` makes another one current.
  let current = conversation
  const settings = { model: 'vx_hub', temperature: 1, context: true }
  const user = { uid: '', token: '', emoji: '🤔', name: '游客' }
  const deps: ChatDeps = {
    entries: {
      conversation: () => current,
      renderMarkdown: (md) => `<p>${md}</p>`,
      addCopyButtons: () => {},
      saveEntries: (entries, finished) => seen.saved.push({ entries: copy(entries), finished: finished && copy(finished) }),
      storeAfterDelete: (entries) => seen.afterDelete.push(copy(entries)),
    },
    request: {
      settings: () => settings,
      user: () => user,
      cloudLoading: () => false,
      endpoint: () => peer.url,
      source: 'exe',
      htmlText: () => undefined,
      readDocument: async () => 'doc',
      tokenPair: () => ({ num: '1700000000000.abcdefghij', token: 'tok' }),
      checkValue: (body) => `vx:${body.length}`,
      newId: (n) => `m${++ids}`.padEnd(n, '0'),
      ...options.request,
    },
    page: {
      input: {
        get: () => text,
        set: (value) => (text = value),
        resetSuggestions: () => {},
        focus: () => seen.focus++,
      },
      follow: { following: true, keepInView: (change) => change(), toEnd: vi.fn(), toEndLater: vi.fn(), watch: vi.fn(), unwatch: vi.fn() },
      toast: {
        info: (t) => seen.toasts.push(`info:${t}`),
        warning: (t) => seen.toasts.push(`warning:${t}`),
        error: (t) => seen.toasts.push(`error:${t}`),
      },
      alert: (html) => seen.alerts.push(html),
      confirm: async () => true,
      mobile: false,
      models: () => ({ vx_hub: { bol: true }, 'gpt-x': { bol: true }, old: { bol: false } }),
      readEntries: () => seen.readEntries++,
      ...options.page,
    },
  }
  const chat = useChat(deps)
  chat.load()
  return {
    chat,
    conversation,
    seen,
    settings,
    user,
    deps,
    get text() {
      return text
    },
    show: (other: Conversation) => (current = other),
    /** Types a question and sends it; resolves with the request as the peer got it. */
    async ask(question: string, trigger = {}): Promise<PeerRequest> {
      text = question
      void chat.send(trigger)
      return peer.next()
    },
    entry: () => chat.list.value[chat.list.value.length - 1],
  }
}

/** Waits until the page has let go of the request. */
const idle = (t: ReturnType<typeof setup>) => until(() => expect(t.chat.busy.value).toBe(false))

describe('request', () => {
  it('posts the cut context, the app, the settings and the check value over the exact body', async () => {
    const t = setup({
      conversation: {
        app: { id: 'u1x9Q', name: 'mine', type: 'code', prompt: 'be brief', user: true, loadhtml: true },
        record: [
          { user: 'q0', ai: 'a0', type: 'md' },
          { user: 'q1', ai: '<h1>rich</h1>', type: 'html' },
        ],
      },
      request: { htmlText: (i) => (i === 1 ? 'rich' : undefined) },
    })
    Object.assign(t.user, { uid: 'u42', token: 'tk' })
    const request = await t.ask('q2')
    expect(request.body).toEqual({
      messages: [
        { role: 'user', content: 'q1' },
        { role: 'assistant', content: 'rich' },
        { role: 'user', content: 'q2' },
      ],
      temperature: 1,
      num: '1700000000000.abcdefghij',
      token: 'tok',
      type: 'code',
      appID: 'u1x9Q',
      prompt: 'be brief',
      FunData: {},
      Source: 'exe',
      Plus: {},
      model: 'gpt-x',
      appData: { id: 'u1x9Q', name: 'mine', type: 'code', prompt: 'be brief', user: true, loadhtml: true },
      userData: { emoji: '🤔', name: '游客' },
      id: 'm100000000',
      user: 'tk_u42',
    })
    expect(request.headers['content-type']).toBe('application/json')
    expect(request.headers['x-scf-app']).toBe('vexo')
    expect(request.headers['x-scf-vx']).toBe(`vx:${request.raw.length}`)
    expect(request.headers.accept).toBe('text/event-stream')
    expect(t.entry()).toMatchObject({ user: 'q2', bol: true, type: 'html', id: 'm100000000' })
    request.end(DONE)
    await idle(t)
  })

  it('leaves out what a built-in app and a guest do not have, and falls back to the default model', async () => {
    const t = setup({ conversation: { model: '' } })
    const request = await t.ask('hello')
    expect(request.body).not.toHaveProperty('prompt')
    expect(request.body).not.toHaveProperty('user')
    expect(request.body.model).toBe('vx_hub')
    expect(request.body.messages).toEqual([{ role: 'user', content: 'hello' }])
    request.end(DONE)
    await idle(t)
  })

  it.each([
    ['a new conversation is named after its question', '新建会话', '一二三四五六七八九十一二三四五六七八九十😀多余', '一二三四五六七八九十一二三四五六七八九十'],
    ['a short question names it whole', '新建会话', 'hi', 'hi'],
    ['another name stays', '默认会话', 'hi', '默认会话'],
  ])('%s', async (_, before, question, after) => {
    const t = setup({ conversation: { name: before } })
    const request = await t.ask(question)
    expect(t.conversation.name).toBe(after)
    expect(t.text).toBe('')
    request.end(DONE)
    await idle(t)
  })

  it('carries the stored document text of a document conversation, reading it once by id', async () => {
    const readDocument = vi.fn(async (id: string) => `text of ${id}`)
    const t = setup({
      conversation: { app: { id: 'plus_file', name: '文档', type: 'aiplus' }, plus: { id: 'doc1', success: true } },
      request: { readDocument },
    })
    let request = await t.ask('summarise')
    expect(request.body.Plus).toEqual({ id: 'doc1', success: true, content: 'text of doc1' })
    request.end(DONE)
    await idle(t)
    request = await t.ask('more')
    expect(request.body.Plus.content).toBe('text of doc1')
    expect(readDocument).toHaveBeenCalledTimes(1)
    request.end(DONE)
    await idle(t)
  })

  it('a tool panel hands the document over with its send', async () => {
    const t = setup({ conversation: { app: { id: 'plus_docs', name: '链接', type: 'aiplus' }, plus: { url: 'x' } } })
    const request = await t.ask('', { Plus: true, content: 'page text' })
    expect(request.body.Plus).toEqual({ url: 'x', content: 'page text' })
    expect(request.body.FunData).toEqual({ Plus: true, content: 'page text' })
    expect(t.entry()).toMatchObject({ user: '', Plus: true })
    request.end(DONE)
    await idle(t)
  })

  it('two document conversations in turn each send their own text', async () => {
    const readDocument = vi.fn(async (id: string) => `stored ${id}`)
    const t = setup({ conversation: { _id: 'fileA', app: { id: 'plus_file', name: '文档', type: 'aiplus' } }, request: { readDocument } })
    const a = t.conversation
    const b = reactive<Conversation>({ ...copy(a), _id: 'linkB', app: { id: 'plus_docs', name: '链接', type: 'aiplus' }, plus: { url: 'u' } })
    const open = (c: Conversation) => {
      t.show(c)
      t.chat.openConversation({ skipCloud: true })
    }
    const turn = async (question: string, trigger = {}) => {
      const request = await t.ask(question, trigger)
      request.end(DONE)
      await idle(t)
      return request.body.Plus.content
    }
    expect(await turn('', { Plus: true, content: 'text of A' })).toBe('text of A')
    open(b)
    expect(await turn('', { Plus: true, content: 'text of B' })).toBe('text of B')
    open(a)
    expect(await turn('about A')).toBe('text of A')
    open(b)
    expect(await turn('about B')).toBe('text of B')
    // After a restart only the stored copy is left.
    a.plus = { success: true, id: 'docA' }
    open(a)
    const fresh = setup({ conversation: a, request: { readDocument } })
    const request = await fresh.ask('after restart')
    expect(request.body.Plus.content).toBe('stored docA')
    request.end(DONE)
    await idle(fresh)
    expect(readDocument).toHaveBeenCalledTimes(1)
  })

  it('an unreadable document stops the send and keeps the question without an answer', async () => {
    const t = setup({
      conversation: { app: { id: 'plus_file', name: '文档', type: 'aiplus' }, plus: { id: 'gone' } },
      request: { readDocument: async () => Promise.reject(new Error('missing')) },
    })
    await t.chat.send({ Plus: true }).then(() => idle(t))
    expect(t.seen.toasts).toEqual(['warning:文档获取失败'])
    expect(t.chat.streaming.value).toBe(false)
    expect(t.chat.list.value).toHaveLength(1)
    expect(t.entry().bol).toBeUndefined()
    expect(t.entry().ai).toBeUndefined()
  })
})

describe('send guards', () => {
  type T = ReturnType<typeof setup>
  it.each<[string, string, (t: T) => void, Record<string, unknown>, string]>([
    ['an empty question', '', () => {}, {}, 'warning:请输入内容'],
    ['while cloud reads still run', 'q', (t) => (t.deps.request.cloudLoading = () => true), {}, 'info:AI输出中，请稍后_'],
    [
      'while a web search still streams, even from its panel',
      'q',
      (t) => ((t.conversation.app = { id: 'plus_search', name: '搜索', type: 'aiplus' }), (t.conversation.plus = { sse: true })),
      { Plus: true },
      'info:AI输出中，请稍后-',
    ],
    [
      'an image conversation past its limit',
      'q',
      (t) => {
        t.conversation.app = { id: 'plus_img', name: '图像', type: 'aiplus' }
        t.conversation.record = Array.from({ length: 6 }, (_, i) => ({ user: `q${i}`, ai: `a${i}`, type: 'md' as const }))
        t.chat.load()
      },
      {},
      'alert:图片理解的对话上限为5句<br/>如需继续提问可新开会话',
    ],
  ])('refuses %s', async (_, question, arrange, trigger, refusal) => {
    const t = setup()
    arrange(t)
    t.deps.page.input.set(question)
    const before = t.chat.list.value.length
    await t.chat.send(trigger)
    expect([...t.seen.toasts, ...t.seen.alerts.map((a) => `alert:${a}`)]).toEqual([refusal])
    expect(t.chat.list.value).toHaveLength(before)
    expect(t.chat.busy.value).toBe(false)
  })

  it('refuses a second question while one is open, but lets a tool panel through', async () => {
    const t = setup({ conversation: { app: { id: 'plus_img', name: '图像', type: 'aiplus' }, plus: { Question: '图里有什么' } } })
    const first = await t.ask('one')
    await t.chat.send({})
    expect(t.seen.toasts).toEqual(['info:AI输出中，请稍后_'])
    expect(t.chat.list.value).toHaveLength(1)
    void t.chat.send({ Plus: true })
    const second = await peer.next()
    expect(second.body.messages.at(-1)).toEqual({ role: 'user', content: '图里有什么' })
    // The panel's request replaces the open one.
    await first.closed
    second.end(DONE)
    await idle(t)
  })
})

describe('answer stream', () => {
  it('shows pieces as they come, opens reasoning, keeps cleaned references and saves on [DONE]', async () => {
    const t = setup()
    const request = await t.ask('what is 2+2')
    request.send(piece({ reasoning_content: 'add ' }))
    await until(() => expect(t.entry().rea_load).toBe('true'))
    expect(t.entry()).toMatchObject({ rea_active: ['1'], reasoning: 'add ' })
    expect(t.entry().bol).toBeUndefined()
    request.send(piece({ reasoning_content: 'them' }))
    request.send(piece({ content: '**4**' }, { model: 'gpt-x' }))
    await until(() => expect(t.entry().aiHtml).toBe('<p>**4**\n</p>'))
    expect(t.entry().rea_load).toBeUndefined()
    expect(t.entry().reasoning).toBe('add them')
    request.send(piece({ content: '' }, { references: [{ title: 'T', url: 'https://e.x', logo_url: '', site_name: '搜索引擎-搜索引擎-Web', extra: 1, summary: 's' }] }))
    request.send(piece({ content: ' done' }))
    expect(t.chat.streaming.value).toBe(true)
    request.end(DONE)
    await idle(t)
    const entry = t.entry()
    expect(entry).toMatchObject({ ai: '**4** done', aiHtml: '<p>**4** done\n</p>' })
    expect(entry.references).toEqual([{ title: 'T', url: 'https://e.x', logo_url: '', site_name: '搜索引擎-Web' }])
    expect(entry.error).toBeUndefined()
    expect(t.chat.streaming.value).toBe(false)
    expect(t.chat.context.value.at(-1)).toEqual({ role: 'assistant', content: '**4** done' })
    expect(t.seen.saved).toHaveLength(1)
    expect(t.seen.saved[0].finished).toMatchObject({ id: entry.id, ai: '**4** done' })
  })

  it('shows an html answer as it is and marks its context message with the entry index', async () => {
    const t = setup({ conversation: { app: { id: 'vexo', name: 'TamsaAI', type: 'role', loadhtml: true }, record: [{ user: 'q', ai: 'a', type: 'md' }] } })
    const request = await t.ask('page')
    request.send(piece({ content: '<div class="p-6">' }))
    request.end(piece({ content: 'hi</div>' }) + DONE)
    await idle(t)
    expect(t.entry().aiHtml).toBe('<div class="p-6">hi</div>')
    expect(t.chat.context.value.at(-1)).toEqual({ role: 'assistant', content: '<div class="p-6">hi</div>', html_i: 1 })
  })

  it('holds back the thoughts of the thinking model and shows only what follows them', async () => {
    const t = setup()
    const model = { model: 'claude-3-7-sonnet-thinking' }
    let request = await t.ask('q')
    request.send(piece({ content: '<think>let me' }, model))
    await until(() => expect(t.chat.thinkBuffer.value).toBe('<think>let me'))
    expect(t.entry().aiHtml).toBe('')
    request.end(piece({ content: ' see</think>  word' }, model) + DONE)
    await idle(t)
    expect(t.entry().ai).toBe('word')
    expect(t.chat.thinkBuffer.value).toBe('')

    request = await t.ask('again')
    request.end(piece({ content: '<think>endless' }, model) + DONE)
    await idle(t)
    expect(t.entry()).toMatchObject({ ai: '', error: true })
    expect(t.seen.saved).toHaveLength(1)
  })

  it.each([
    ['429 after some text', 'event: error\ndata: 429\n\n', '请求过多，请稍后再试'],
    ['another code', 'event: error\ndata: 503\n\n', '请求超载，请稍后再试503'],
    ['close with a reason, shown as text', 'event: close\ndata: <b>quota</b>\n\n', '✘ 请求错误，请稍后再试。&#60;b&#62;quota&#60;/b&#62;'],
  ])('an error event (%s) replaces the answer in red and nothing is stored', async (_, event, text) => {
    const t = setup()
    const request = await t.ask('q')
    request.send(piece({ content: 'partial' }))
    await until(() => expect(t.entry().aiHtml).toContain('partial'))
    request.send(event)
    await idle(t)
    expect(t.entry().aiHtml).toBe(`<code style='color:#e63900'>${text}${HINT}</code>`)
    expect(t.entry()).toMatchObject({ error: true })
    expect(t.entry().ai).toBeUndefined()
    expect(t.seen.saved).toHaveLength(0)
    expect(t.chat.streaming.value).toBe(false)
    await request.closed
  })

  it('a refusal for length is stored and later questions carry nothing from before it', async () => {
    const t = setup({ conversation: { record: [{ user: 'q0', ai: 'a0', type: 'md' }] } })
    let request = await t.ask('q1')
    request.send('event: error\ndata: 400\n\n')
    await idle(t)
    const refused = t.entry()
    expect(refused).toMatchObject({ limit: true, ai: '当前会话超出Token上限，后续对话不再关联上文' })
    expect(refused.error).toBeUndefined()
    expect(t.seen.saved).toHaveLength(1)

    request = await t.ask('q2')
    expect(request.body.messages).toEqual([{ role: 'user', content: 'q2' }])
    request.end(piece({ content: 'a2' }) + DONE)
    await idle(t)
    request = await t.ask('q3')
    expect(request.body.messages.map((m: any) => m.content)).toEqual(['q2', 'a2', 'q3'])
    request.end(DONE)
    await idle(t)
  })

  it.each<[string, (request: PeerRequest) => void]>([
    ['a status outside 2xx', (r) => r.end.call(r, (r.open(500, 'application/json'), '{"errCode":"x"}'))],
    ['data that is not JSON', (r) => r.send('data: {oops\n\n')],
    ['a message without choices[0].delta', (r) => r.send('data: {"choices":[]}\n\n')],
    ['a dropped connection', (r) => (r.send(piece({ content: 'half' })), setTimeout(() => r.destroy(), 50))],
  ])('%s ends the request at once, tells the user and marks the entry failed', async (_, misbehave) => {
    const t = setup()
    const request = await t.ask('q')
    misbehave(request)
    await idle(t)
    expect(t.seen.toasts).toEqual(['error:请求错误，请稍后再试'])
    expect(t.entry().error).toBe(true)
    expect(t.entry().bol).toBeUndefined()
    expect(t.chat.streaming.value).toBe(false)
    expect(t.seen.saved).toHaveLength(0)
    // The page takes questions again.
    const next = await t.ask('again')
    next.end(DONE)
    await idle(t)
  })

  it('a stream that ends without [DONE] keeps streaming until stop, which stores the text', async () => {
    const t = setup()
    const request = await t.ask('q')
    request.end(piece({ content: 'cut short' }))
    await request.closed
    await until(() => expect(t.entry().aiHtml).toContain('cut short'))
    await new Promise((resolve) => setTimeout(resolve, 50))
    expect(t.chat.streaming.value).toBe(true)
    await t.chat.send()
    expect(t.seen.toasts).toEqual(['info:AI输出中，请稍后_'])
    t.chat.stop()
    expect(t.entry()).toMatchObject({ ai: 'cut short' })
    expect(t.seen.saved).toHaveLength(1)
    expect(t.chat.busy.value).toBe(false)
  })
})

describe('stop, regenerate, delete', () => {
  it('stop before anything arrived takes the question back into the box and stores nothing', async () => {
    const t = setup({ conversation: { record: [{ user: 'q0', ai: 'a0', type: 'md' }] } })
    const request = await t.ask('take it back')
    t.chat.stop()
    await request.closed
    expect(t.chat.list.value.map((e) => e.user)).toEqual(['q0'])
    expect(t.chat.context.value.map((m) => m.content)).toEqual(['q0', 'a0'])
    expect(t.text).toBe('take it back')
    expect(t.chat.busy.value).toBe(false)
    expect(t.seen.saved).toHaveLength(0)
  })

  it.each([
    ['after answer text, stores it', [piece({ content: 'so far' })], { ai: 'so far' }, 1],
    ['during reasoning, keeps the reasoning but stores nothing', [piece({ reasoning_content: 'hmm' })], { ai: '', reasoning: 'hmm', error: true }, 0],
  ])('stop %s', async (_, pieces, outcome, saves) => {
    const t = setup()
    const request = await t.ask('q')
    pieces.forEach((p) => request.send(p))
    await until(() => expect(t.entry().bol).toBeUndefined())
    t.chat.stop()
    await request.closed
    expect(t.entry()).toMatchObject(outcome)
    expect(t.entry().rea_load).toBeUndefined()
    expect(t.chat.streaming.value).toBe(false)
    expect(t.chat.busy.value).toBe(false)
    expect(t.seen.saved).toHaveLength(saves)
  })

  it('regenerate asks the same question with the same context again', async () => {
    const t = setup({ conversation: { record: [{ user: 'q0', ai: 'a0', type: 'md' }] } })
    const first = await t.ask('q1')
    first.end(piece({ content: 'a1' }) + DONE)
    await idle(t)
    t.chat.regenerate()
    const second = await peer.next()
    expect({ ...second.body, id: '' }).toEqual({ ...first.body, id: '' })
    expect(t.chat.list.value.map((e) => e.user)).toEqual(['q0', 'q1'])
    second.end(DONE)
    await idle(t)
  })

  it('regenerate after a failed answer keeps the turn before it', async () => {
    const t = setup({ conversation: { record: [{ user: 'q0', ai: 'a0', type: 'md' }] } })
    const first = await t.ask('q1')
    first.send('event: error\ndata: 429\n\n')
    await idle(t)
    t.chat.regenerate()
    const second = await peer.next()
    expect(second.body.messages.map((m: any) => m.content)).toEqual(['q0', 'a0', 'q1'])
    second.end(DONE)
    await idle(t)
  })

  it('delete removes the last entry and its turn after confirmation and stores the rest', async () => {
    const confirm = vi.fn(async () => true)
    const t = setup({
      conversation: {
        record: [
          { user: 'q0', ai: 'a0', type: 'md' },
          { user: 'q1', ai: 'a1', type: 'md' },
        ],
      },
      page: { confirm },
    })
    await t.chat.deleteLast()
    expect(confirm).toHaveBeenCalledWith('确认删除单条会话？', '删除')
    expect(t.seen.afterDelete).toHaveLength(1)
    expect(t.seen.afterDelete[0].map((e) => e.user)).toEqual(['q0'])
    expect(t.chat.context.value.map((m) => m.content)).toEqual(['q0', 'a0'])
    confirm.mockResolvedValueOnce(false)
    await t.chat.deleteLast()
    expect(t.chat.list.value).toHaveLength(1)
  })
})

describe('opening a conversation', () => {
  it('repairs a model no longer offered, adds the greeting once and focuses the box', async () => {
    vi.useFakeTimers()
    try {
      const t = setup({ conversation: { model: 'old', app: { id: '_dOVZ', name: '文本润色', type: 'text', aiwords: '你好，请发送需要润色的文本。' } } })
      t.chat.openConversation()
      t.chat.openConversation({ skipCloud: true })
      expect(t.conversation.model).toBe('vx_hub')
      expect(t.conversation.record).toEqual([{ user: '', ai: '你好，请发送需要润色的文本。', aiHtml: '你好，请发送需要润色的文本。', tips: '_dOVZ' }])
      expect(t.chat.context.value).toEqual([{ role: 'assistant', content: '你好，请发送需要润色的文本。' }])
      expect(t.seen.readEntries).toBe(1)
      vi.advanceTimersByTime(266)
      expect(t.seen.focus).toBe(2)
    } finally {
      vi.useRealTimers()
    }
  })

  it('drops the answer being written without storing it', async () => {
    const t = setup()
    const request = await t.ask('q')
    request.send(piece({ content: 'partial' }))
    await until(() => expect(t.entry().aiHtml).toContain('partial'))
    t.chat.openConversation()
    await request.closed
    expect(t.chat.busy.value).toBe(false)
    expect(t.chat.streaming.value).toBe(false)
    expect(t.chat.list.value).toEqual([])
    expect(t.seen.saved).toHaveLength(0)
    expect(t.seen.toasts).toEqual([])
  })

  it('a new app replaces the greeting of the old one and is saved without a finished entry', () => {
    const t = setup({ conversation: { record: [{ user: '', ai: 'old hello', tips: '_old' }] } })
    t.chat.switchApp({ id: '_0nGz', name: 'Emoji翻译', type: 'game', aiwords: '👋' })
    expect(t.chat.list.value).toEqual([{ user: '', ai: '👋', aiHtml: '👋', tips: '_0nGz' }])
    expect(t.chat.context.value).toEqual([{ role: 'assistant', content: '👋' }])
    expect(t.seen.saved).toEqual([{ entries: t.chat.list.value, finished: undefined }])
  })
})
