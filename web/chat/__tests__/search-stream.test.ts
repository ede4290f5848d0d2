import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import { useSearch, type SearchDeps } from '../composables/search-stream'
import type { Conversation } from '../stores/record'
import { piece, startPeer } from './sse-peer'

const until = <T>(check: () => T) => vi.waitFor(check, { timeout: 5000 })
const HINT = '【可尝试切换AI模型】'
const DONE = 'data: [DONE]\n\n'
const list = (Search: unknown[]) => `data: ${JSON.stringify({ Search })}\n\n`

let peer: Awaited<ReturnType<typeof startPeer>>
beforeAll(async () => {
  peer = await startPeer()
})
afterAll(() => peer.close())

function conversation(over: Partial<Conversation> = {}): Conversation {
  return { _id: 'aB3dE', name: '搜索', model: 'vx_hub', app: { id: 'plus_search', name: '搜索', type: 'aiplus' }, record: [], plus: {}, count: 0, ...over }
}

function setup(options: { user?: { uid: string; token: string }; images?: () => Promise<unknown> } = {}) {
  const store = reactive({ data: [conversation(), conversation({ _id: 'fG5hI', name: '旧搜索' })], thisIndex: 0 })
  const seen = { toasts: [] as string[], saves: [] as string[], focus: 0 }
  const deps: SearchDeps = {
    current: () => store.data[store.thisIndex],
    endpoint: () => peer.url,
    source: 'exe',
    mobile: false,
    user: () => options.user ?? { uid: '', token: '' },
    tokenPair: () => ({ num: '1.n', token: 't' }),
    checkValue: () => 'vx',
    images: options.images ?? (() => Promise.resolve(['https://img.example/1.png'])),
    save: () => seen.saves.push(store.data[store.thisIndex]._id),
    render: (md) => `<p>${md}</p>`,
    rendered: () => {},
    toastError: (text) => seen.toasts.push(text),
    focus: () => seen.focus++,
  }
  const search = useSearch(deps)
  return { store, seen, search, first: () => store.data[0] }
}

describe('a search', () => {
  it('streams its references and answer into the conversation and stores them at [DONE]', async () => {
    const t = setup()
    void t.search.start('今天的天气怎么样，北京和上海哪个更热')
    const request = await peer.next()
    expect(request.body).toEqual({ messages: '今天的天气怎么样，北京和上海哪个更热', num: '1.n', token: 't', Source: 'exe', appName: '搜索', mobile: false })
    expect(request.headers).toMatchObject({ 'x-scf-app': 'vexo', 'x-scf-vx': 'vx', 'content-type': 'application/json' })
    expect(t.first().plus.sse).toBe(true)
    expect(t.search.view).toMatchObject({ searching: true, waiting: true })

    request.send(list([{ link: 'https://a.example', title: 'A' }, { title: 'no link' }]))
    await until(() => expect(t.search.view.waiting).toBe(false))
    expect(t.first()).toMatchObject({ name: '今天的天气怎么样，北京和上海哪', plus: { success: true, title: '今天的天气怎么样，北京和上海哪个更热' } })
    request.send(list([{ link: 'https://b.example', title: 'B', icon: 'https://b.example/i.ico' }, { link: '' }]))
    request.send(piece({ content: '北京' }))
    request.send(piece({ content: '更热' }))
    await until(() => expect(t.search.view.html).toBe('<p>北京更热\n</p>'))
    expect(t.search.view.list).toEqual([{ link: 'https://b.example', title: 'B', icon: 'https://b.example/i.ico' }])
    expect(t.seen.saves).toEqual([])

    request.end(DONE)
    await until(() => expect(t.first().plus.sse).toBe(false))
    expect(t.first().plus).toMatchObject({
      SearchList: [{ link: 'https://b.example', title: 'B', icon: 'https://b.example/i.ico' }],
      ImgList: ['https://img.example/1.png'],
      Search_AI: '北京更热',
    })
    expect(t.seen.saves).toEqual(['aB3dE'])
    expect(t.search.view.searching).toBe(false)
    expect(t.seen.toasts).toEqual([])
  })

  it('names the signed-in user, and keeps pictures that come after the answer', async () => {
    let deliver: (answer: unknown) => void = () => {}
    const t = setup({ user: { uid: 'u1', token: 'tok' }, images: () => new Promise((resolve) => (deliver = resolve)) })
    void t.search.start('q')
    const request = await peer.next()
    expect(request.body.user).toBe('tok_u1')
    request.send(list([{ link: 'https://a.example' }]))
    request.end(DONE)
    await until(() => expect(t.first().plus.sse).toBe(false))
    expect(t.first().plus.ImgList).toEqual([])
    deliver(['https://img.example/late.png', 'javascript:alert(1)', 7])
    await until(() => expect(t.first().plus.ImgList).toEqual(['https://img.example/late.png']))
    expect(t.search.view.images).toEqual(['https://img.example/late.png'])
    expect(t.seen.saves).toEqual(['aB3dE', 'aB3dE'])
  })
})

describe('a failed search', () => {
  it.each([
    ['close', 'upstream gone', `✘ 请求错误，请稍后再试。upstream gone${HINT}`],
    ['error', '429', `请求过多，请稍后再试${HINT}`],
    ['error', '400', `当前会话超出Token上限，后续对话不再关联上文${HINT}`],
    ['error', '503', `请求超载，请稍后再试503${HINT}`],
  ])('event %s %s before any message: toast, and the empty input view is back', async (event, data, text) => {
    const t = setup({ images: () => Promise.reject(new Error('no pictures')) })
    void t.search.start('q')
    const request = await peer.next()
    request.end(`event: ${event}\ndata: ${data}\n\n`)
    await until(() => expect(t.seen.toasts).toEqual([text]))
    expect(t.first().plus).toEqual({ sse: false })
    expect(t.search.view).toMatchObject({ query: '', searching: false, waiting: false })
  })

  it('after the answer began: the query stays, nothing partial is stored, and the view drops it', async () => {
    const t = setup()
    void t.search.start('q')
    const request = await peer.next()
    request.send(list([{ link: 'https://a.example' }]))
    request.send(piece({ content: 'half' }))
    await until(() => expect(t.search.view.answer).toBe('half'))
    request.end('event: error\ndata: 429\n\n')
    await until(() => expect(t.first().plus.sse).toBe(false))
    expect(t.first().plus).toEqual({ sse: false, success: true, title: 'q' })
    expect(t.search.view).toMatchObject({ query: 'q', answer: '', html: '', list: [], searching: false })
    expect(t.seen.saves).toEqual([])
  })

  it.each([
    ['a refused stream', (r: Awaited<ReturnType<typeof peer.next>>) => (r.open(502, 'application/json'), r.end('{}'))],
    ['a broken connection', (r: Awaited<ReturnType<typeof peer.next>>) => (r.send(list([])), r.destroy())],
    ['a stream that ends without [DONE]', (r: Awaited<ReturnType<typeof peer.next>>) => r.end(piece({ content: 'x' }))],
    ['an unreadable message', (r: Awaited<ReturnType<typeof peer.next>>) => r.end('data: {oops\n\n')],
  ])('%s: "请求错误，请稍后再试" without the suffix, and a second search can run', async (_, breakIt) => {
    const t = setup()
    void t.search.start('q')
    breakIt(await peer.next())
    await until(() => expect(t.seen.toasts).toEqual(['请求错误，请稍后再试']))
    expect(t.first().plus.sse).toBe(false)
    void t.search.start('again')
    const second = await peer.next()
    second.end(DONE)
    await until(() => expect(t.first().plus).toMatchObject({ sse: false, title: 'again', Search_AI: '' }))
  })
})

describe('switching conversations', () => {
  it('stops the search of the conversation left, writes nothing to the new one, and shows its stored result', async () => {
    const t = setup()
    const stored = { sse: false, success: true, title: '旧问题', Search_AI: '**旧**', SearchList: [{ link: 'https://old.example', title: 'Old' }], ImgList: ['https://img.example/o.png'] }
    t.store.data[1].plus = structuredClone(stored)
    void t.search.start('q')
    const request = await peer.next()
    request.send(list([{ link: 'https://a.example' }]))
    await until(() => expect(t.first().plus.success).toBe(true))

    t.store.thisIndex = 1
    // Pieces already on their way must not land anywhere.
    request.send(piece({ content: 'late' }))
    t.search.sync()
    await request.closed
    expect(t.first().plus).toEqual({ sse: false, success: true, title: 'q' })
    expect(t.store.data[1].plus).toEqual(stored)
    expect(t.search.view).toMatchObject({ query: '旧问题', answer: '**旧**', html: '<p>**旧**\n</p>', list: stored.SearchList, images: stored.ImgList, searching: false })
    expect(t.seen.saves).toEqual([])
  })

  it.each([
    ['absent: an empty input view with the focus', {}, { query: '', answer: '' }, 1, undefined],
    ['false: the stored result', { sse: false, title: 't', Search_AI: 'a' }, { query: 't', answer: 'a' }, 0, false],
    ['true with no search running (closed mid-stream): over, shown as stored', { sse: true, success: true, title: 't' }, { query: 't', answer: '' }, 0, false],
  ])('sse %s', (_, plus, shown, focus, sse) => {
    const t = setup()
    t.store.data[1].plus = plus
    t.store.thisIndex = 1
    t.search.sync()
    expect(t.search.view).toMatchObject({ ...shown, searching: false })
    expect(t.seen.focus).toBe(focus)
    expect(t.store.data[1].plus.sse).toBe(sse)
  })

  it('leaves the view of a search that is still running in the current conversation', async () => {
    const t = setup()
    void t.search.start('q')
    const request = await peer.next()
    t.search.sync()
    expect(t.search.view).toMatchObject({ query: 'q', searching: true, waiting: true })
    request.end(DONE)
    await until(() => expect(t.first().plus.sse).toBe(false))
  })

  it('clearing the conversation mid-search stops it and leaves the cleared plus alone', async () => {
    const t = setup()
    void t.search.start('q')
    const request = await peer.next()
    t.first().plus = { v: 1 }
    t.search.sync()
    await request.closed
    expect(t.first().plus).toEqual({ v: 1 })
    expect(t.search.view).toMatchObject({ query: '', searching: false })
  })
})
