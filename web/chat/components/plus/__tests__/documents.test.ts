// The link panel `docs` and the document panel `file` against a loopback stand-in of the two
// endpoints, with the real stores.
import { createServer, type IncomingMessage, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { setActivePinia } from 'pinia'
import { createStoreRegistry } from '../../../../foundation/stores'
import { currentKeys, requestIdx } from '../../../../foundation/http/check-value'
import { useUserStore } from '../../../../account/stores/user'
import { useRecordStore, type Conversation } from '../../../stores/record'
import { endpoints } from '../tool-form'
import { extractLink } from '../docs/docs'
import { extension } from '../file/file'
import docs from '../docs/docs.vue'
import file from '../file/file.vue'

interface Seen {
  path: string
  query: URLSearchParams
  headers: IncomingMessage['headers']
  body: string
}
interface Reply {
  status: number
  body?: unknown
  /** The reply waits for this. */
  gate?: Promise<void>
}

const seen: Seen[] = []
let reply: (request: Seen) => Reply = () => ({ status: 500 })
let server: Server

beforeAll(async () => {
  server = createServer((req, res) => {
    res.setHeader('Access-Control-Allow-Origin', '*')
    res.setHeader('Access-Control-Allow-Headers', '*')
    if (req.method === 'OPTIONS') return void res.writeHead(204).end()
    const chunks: Buffer[] = []
    req.on('data', (c: Buffer) => chunks.push(c))
    req.on('end', async () => {
      const url = new URL(req.url!, 'http://x')
      const request = { path: url.pathname, query: url.searchParams, headers: req.headers, body: Buffer.concat(chunks).toString('latin1') }
      seen.push(request)
      const { status, body, gate } = reply(request)
      await gate
      if (body === undefined) return void res.writeHead(status).end()
      const text = typeof body === 'string' ? body : JSON.stringify(body)
      res.writeHead(status, { 'Content-Type': typeof body === 'string' ? 'text/plain; charset=utf-8' : 'application/json' }).end(text)
    })
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
  endpoints.docs = `${base}/get_docs`
  endpoints.upload = `${base}/uploadDoc`
})
afterAll(() => {
  server.closeAllConnections()
  return new Promise<void>((resolve) => server.close(() => resolve()))
})

const until = <T>(check: () => T) => vi.waitFor(check, { timeout: 3000, interval: 10 })

function conversation(appId: 'plus_docs' | 'plus_file', over: Partial<Conversation> = {}): Conversation {
  const name = appId === 'plus_docs' ? '链接' : '文档'
  return { _id: `c${Math.random().toString(36).slice(2, 6)}`, name: '新建会话', model: 'vx_hub', app: { id: appId, name, type: 'aiplus' }, record: [], plus: {}, count: 0, ...over }
}

let wrapper: VueWrapper<any> | undefined
beforeEach(() => {
  localStorage.clear()
  setActivePinia(createStoreRegistry())
  seen.length = 0
  reply = () => ({ status: 500 })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
})

/** Mounts a panel over its own conversation, signed in unless told otherwise. */
function open(panel: typeof docs | typeof file, options: { guest?: boolean; conversations?: Conversation[] } = {}) {
  const records = useRecordStore()
  records.data = options.conversations ?? [conversation(panel === docs ? 'plus_docs' : 'plus_file')]
  records.thisIndex = 0
  if (!options.guest) Object.assign(useUserStore(), { uid: 'u0000000000000000000001', token: 'sign-in-token' })
  wrapper = mount(panel, { attachTo: document.body })
  return { wrapper, records, current: () => records.thisData }
}

const toasts = (kind: 'warning' | 'error') => [...document.querySelectorAll(`.el-message--${kind}`)].map((m) => m.textContent?.trim())
const noToasts = () => document.querySelectorAll('.el-message').length === 0

async function confirmAlert(text: string) {
  await until(() => expect(document.querySelector('.el-message-box')?.textContent).toContain(text))
  ;(document.querySelector('.el-message-box .el-button--primary') as HTMLElement).click()
}

/** A gate the test opens when it wants the held reply to go out. */
function gate() {
  let release!: () => void
  const promise = new Promise<void>((resolve) => (release = resolve))
  return { promise, release }
}

describe('link panel', () => {
  const typeAndSubmit = async (w: VueWrapper<any>, text: string) => {
    await w.find('input').setValue(text)
    await w.find('.docs-submit').trigger('click')
  }

  it.each([
    ['empty', '', null, '请输入网站链接', ''],
    ['blank', '   ', null, '请输入网站链接', '   '],
    ['a host without a scheme', 'example.com/a', null, '请输入正确的网站链接', 'example.com/a'],
    ['another scheme', 'ftp://files.example/x', null, '请输入正确的网站链接', 'ftp://files.example/x'],
    ['a plain link', 'https://a.example/p?id=1', 'https://a.example/p?id=1', '文章解析失败', 'https://a.example/p?id=1'],
    ['a share text cut at the full-width comma', '推荐一篇 https://a.example/p/9，写得很好 https://b.example', 'https://a.example/p/9', '文章解析失败', 'https://a.example/p/9'],
    ['a link ended by white space', 'see http://a.example/x more', 'http://a.example/x', '文章解析失败', 'http://a.example/x'],
    ['text before an upper-case scheme is no link', 'HTTPS://A.EXAMPLE', null, '请输入正确的网站链接', 'HTTPS://A.EXAMPLE'],
  ])('%s', async (_, typed, sent, warning, field) => {
    // A short text is a failed read, so the field keeps what was sent.
    reply = () => ({ status: 200, body: { content: 'too short', title: 't', tokens: 2 } })
    const { wrapper: w } = open(docs)
    await typeAndSubmit(w, typed)
    await until(() => expect(toasts('warning')).toEqual([warning]))
    expect(seen.map((r) => r.query.get('url'))).toEqual(sent ? [sent] : [])
    expect((w.find('input').element as HTMLInputElement).value).toBe(field)
  })

  it('takes only the first link of a text, up to its first comma', () => {
    expect(extractLink('a https://x.example/1，b，c https://y.example')).toBe('https://x.example/1')
    expect(extractLink('no link here')).toBe('no link here')
  })

  it.each([
    ['20 characters', false, 'x'.repeat(20)],
    ['21 characters', true, 'x'.repeat(21)],
    ['11 emoji, 22 code units', false, '😀'.repeat(11)],
    ['no content', false, undefined],
  ])('a page text of %s is accepted: %s', async (_, accepted, content) => {
    reply = () => ({ status: 200, body: { content, title: 'T', tokens: 5 } })
    const { wrapper: w } = open(docs)
    await typeAndSubmit(w, 'https://a.example')
    await until(() => expect(seen).toHaveLength(1))
    if (accepted) await until(() => expect(w.emitted('success')).toEqual([[content]]))
    else await until(() => expect(toasts('warning')).toEqual(['文章解析失败']))
  })

  it('asks with the token triple and the identity header, and stores the answer without its text when it is kept', async () => {
    const text = '正文'.repeat(40)
    reply = () => ({ status: 200, body: { content: text, title: '一篇很长很长很长很长很长的文章标题啊', tokens: 80, icon: 'https://a.example/favicon.ico', id: 'd'.repeat(24), extra: 1 } })
    const { wrapper: w, current } = open(docs)
    await typeAndSubmit(w, '看 https://a.example/p，好')
    await until(() => expect(w.emitted('success')).toEqual([[text]]))

    const [request] = seen
    expect(request.query.get('uid')).toBe('u0000000000000000000001')
    const [token, num, uid] = request.query.get('token')!.split('ο')
    expect(uid).toBe('u0000000000000000000001')
    expect(num).toMatch(/^\d{13}\.[0-9A-Za-z]{10}$/)
    expect(token).toMatch(/^[0-9a-f]{64}$/)
    expect(request.headers['x-request-paramsx']).toBe('{"uid":"u0000000000000000000001","token":"sign-in-token"}')
    expect(request.headers['x-request-idx']).toBeUndefined()

    expect(current().plus).toEqual({ success: true, url: 'https://a.example/p', title: '一篇很长很长很长很长很长的文章标题啊', tokens: 80, icon: 'https://a.example/favicon.ico', id: 'd'.repeat(24), extra: 1 })
    expect(current().name).toBe('一篇很长很长很长很长很长的文章')
    await flushPromises()
    expect(w.find('.tool-card').text()).toContain('80 Tokens')
    expect(w.find('input').exists()).toBe(false)
  })

  it('keeps the text in plus when the service kept no copy', async () => {
    const text = 'a readable article, long enough'
    reply = () => ({ status: 200, body: { content: text, title: 'Short', tokens: 7, icon: '' } })
    const { wrapper: w, current } = open(docs)
    await typeAndSubmit(w, 'https://a.example/s')
    await until(() => expect(w.emitted('success')).toHaveLength(1))
    expect(current().plus).toMatchObject({ success: true, content: text, title: 'Short' })
    expect(current().name).toBe('Short')
  })

  it.each([
    ['a JSON refusal', 400, { message: '不支持的链接地址' }, ['不支持的链接地址']],
    ['a text refusal', 502, '网页获取失败', ['网页获取失败']],
    ['a refusal without a body', 500, undefined, []],
  ])('%s is shown as a warning, and the form is idle again', async (_, status, body, shown) => {
    reply = () => ({ status, body })
    const { wrapper: w } = open(docs)
    await typeAndSubmit(w, 'https://a.example')
    await until(() => expect(seen).toHaveLength(1))
    await until(() => expect(w.find('.docs-submit').text()).toBe('开始总结'))
    await flushPromises()
    expect(toasts('warning')).toEqual(shown)
    expect(w.emitted('success')).toBeUndefined()
  })

  it('while busy the field is disabled and the button spins; a result for another conversation is dropped', async () => {
    const held = gate()
    reply = () => ({ status: 200, body: { content: 'x'.repeat(30), title: 'late', tokens: 3 }, gate: held.promise })
    const first = conversation('plus_docs')
    const second = conversation('plus_docs')
    const { wrapper: w, records } = open(docs, { conversations: [first, second] })
    await typeAndSubmit(w, 'https://a.example')
    await until(() => expect(seen).toHaveLength(1))
    expect(w.find('.docs-submit').text()).toBe('网站解析中')
    expect(w.find('.docs-submit .is-loading').exists()).toBe(true)
    expect(w.find('input').attributes('disabled')).toBeDefined()

    records.thisIndex = 1
    held.release()
    await until(() => expect(w.find('.docs-submit').text()).toBe('开始总结'))
    await flushPromises()
    expect(w.emitted('success')).toBeUndefined()
    expect(records.data.map((c) => [c.name, c.plus])).toEqual([['新建会话', {}], ['新建会话', {}]])
    expect(noToasts()).toBe(true)
  })

  it('a result still lands when the conversation got its cloud id meanwhile', async () => {
    const held = gate()
    reply = () => ({ status: 200, body: { content: 'x'.repeat(30), title: 'kept', tokens: 3 }, gate: held.promise })
    const { wrapper: w, current } = open(docs)
    await typeAndSubmit(w, 'https://a.example')
    await until(() => expect(seen).toHaveLength(1))
    current()._id = 'f'.repeat(24)
    held.release()
    await until(() => expect(w.emitted('success')).toHaveLength(1))
    expect(current().name).toBe('kept')
  })

  it('a guest is asked to sign in, and confirming asks the page for sign-in', async () => {
    const { wrapper: w } = open(docs, { guest: true })
    await typeAndSubmit(w, 'https://a.example')
    await confirmAlert('该功能需登录账号后使用')
    await until(() => expect(w.emitted('login')).toHaveLength(1))
    expect(seen).toEqual([])
  })

  it.each([
    ['a fresh conversation', [], true],
    ['a conversation with entries', [{ user: '', ai: 'a', type: 'md' as const }], false],
  ])('the link field takes the focus 150 ms after showing in %s', async (_, record, focused) => {
    const { wrapper: w } = open(docs, { conversations: [conversation('plus_docs', { record })] })
    const input = w.find('input').element
    expect(document.activeElement).not.toBe(input)
    await new Promise((r) => setTimeout(r, 200))
    expect(document.activeElement === input).toBe(focused)
  })

  it('shows the card of a read page, with the fallback picture when its icon fails', async () => {
    const plus = { success: true, url: 'https://a.example', title: 'Read', tokens: 12, icon: 'http://127.0.0.1:1/none.ico' }
    const { wrapper: w } = open(docs, { conversations: [conversation('plus_docs', { plus })] })
    expect(w.find('.tool-card').text()).toBe('Read12 Tokens')
    await w.find('.tool-card img').trigger('error')
    expect(w.find('.tool-card img').attributes('src')).toBe('./AiPlus/docs.png')
  })
})

describe('document panel', () => {
  const MB6 = 6_000_000
  const doc = (name: string, size = 16) => new File([new Uint8Array(size)], name)

  async function choose(w: VueWrapper<any>, chosen: File) {
    const input = w.find('input[type=file]')
    Object.defineProperty(input.element, 'files', { value: [chosen], configurable: true })
    await input.trigger('change')
  }

  it.each([
    ['a.txt', MB6 - 1, ''],
    ['a.txt', MB6, '文档大小不能超过 6MB'],
    ['Report.PDF', 10, ''],
    ['表格.xlsx', 10, ''],
    ['old.doc', 10, ''],
    ['notes', 10, '暂不支持该文件类型'],
    ['txt', 10, '暂不支持该文件类型'],
    ['setup.exe', 10, '暂不支持该文件类型'],
    ['a.md.exe', 10, '暂不支持该文件类型'],
    ['archive.tar.md', 10, ''],
  ])('%s of %i bytes: %s', async (name, size, warning) => {
    const { wrapper: w } = open(file)
    await choose(w, doc('first.csv'))
    await choose(w, doc(name, size))
    await flushPromises()
    expect(toasts('warning')).toEqual(warning ? [warning] : [])
    // A refused choice empties the picker, an accepted one replaces the file held.
    expect(w.find('.file-name').text()).toBe(warning ? '拖入文档或点击上传文档' : name)
  })

  it('finds the extension after the last dot, lower-cased', () => {
    expect([extension('A.B.DOCX'), extension('none'), extension('.md')]).toEqual(['.docx', '', '.md'])
  })

  it('shows the chosen file by name and size, and takes a dropped one too', async () => {
    const { wrapper: w } = open(file)
    expect(w.find('.file-drop').text()).toContain('（支持 .txt、.docx、.xlsx、.pdf、.csv、.md）')
    await w.find('.file-drop').trigger('drop', { dataTransfer: { files: [doc('dropped.md', 1536)] } })
    expect(w.find('.file-name').text()).toBe('dropped.md')
    expect(w.find('.file-hint').text()).toBe('文档大小： 1.50 KB')
  })

  it('uploads the file with the identity and its check value, then stores the result and hands the text over', async () => {
    const text = '文档正文'.repeat(10)
    reply = () => ({ status: 200, body: { code: 200, data: { tokens: 40, content: text, id: 'e'.repeat(24) } } })
    const { wrapper: w, current } = open(file)
    await choose(w, new File(['hello'], '季度报告-二〇二六年第四季度.docx'))
    await w.find('.file-submit').trigger('click')
    await until(() => expect(w.emitted('success')).toEqual([[text]]))

    const [request] = seen
    expect(request.path).toBe('/uploadDoc')
    expect(request.headers['content-type']).toMatch(/^multipart\/form-data; boundary=/)
    expect(Buffer.from(request.body, 'latin1').toString()).toMatch(/name="file"; filename="季度报告-二〇二六年第四季度.docx"[\s\S]*hello/)
    const fields = { uid: 'u0000000000000000000001', token: 'sign-in-token' }
    expect(request.headers['x-request-paramsx']).toBe(JSON.stringify(fields))
    const idx = String(request.headers['x-request-idx'])
    expect(idx).toBe(await requestIdx(fields, currentKeys(), idx.split('.')[0]))

    expect(current().plus).toEqual({ success: true, title: '季度报告-二〇二六年第四季度.docx', tokens: 40, id: 'e'.repeat(24) })
    expect(current().name).toBe('季度报告-二〇二六年第四季度.')
    await flushPromises()
    expect(w.find('.tool-card').text()).toBe('季度报告-二〇二六年第四季度.docx40 Tokens')
  })

  it('keeps the text in plus without a stored copy', async () => {
    reply = () => ({ status: 200, body: { code: 200, data: { tokens: 3, content: 'short doc' } } })
    const { wrapper: w, current } = open(file)
    await choose(w, doc('a.txt'))
    await w.find('.file-submit').trigger('click')
    await until(() => expect(w.emitted('success')).toEqual([['short doc']]))
    expect(current().plus).toEqual({ success: true, title: 'a.txt', tokens: 3, content: 'short doc' })
  })

  it('a refused upload shows its message as an error and empties the picker', async () => {
    reply = () => ({ status: 413, body: { message: '文档内容超出30000 Tokens限制' } })
    const { wrapper: w, current } = open(file)
    await choose(w, doc('big.pdf'))
    await w.find('.file-submit').trigger('click')
    await until(() => expect(toasts('error')).toEqual(['文档内容超出30000 Tokens限制']))
    expect(w.find('.file-name').text()).toBe('拖入文档或点击上传文档')
    expect(w.find('.file-submit').text()).toBe('开始总结')
    expect(current().plus).toEqual({})
  })

  it('an answer without code 200 leaves the file as sent; only choosing it again sends it again', async () => {
    const answers = [{ code: 500, data: {} }, { code: 200, data: { tokens: 1, content: 'second try' } }]
    reply = () => ({ status: 200, body: answers.shift() })
    const { wrapper: w } = open(file)
    const chosen = doc('a.csv')
    await choose(w, chosen)
    await w.find('.file-submit').trigger('click')
    await until(() => expect(w.find('.file-sent').exists()).toBe(true))
    expect(w.find('.file-name').text()).toBe('a.csv')
    expect(noToasts()).toBe(true)

    await w.find('.file-submit').trigger('click')
    await until(() => expect(toasts('warning')).toEqual(['请先上传文档']))
    expect(seen).toHaveLength(1)

    await choose(w, chosen)
    await w.find('.file-submit').trigger('click')
    await until(() => expect(w.emitted('success')).toEqual([['second try']]))
    expect(seen).toHaveLength(2)
  })

  it('a result for a conversation no longer current is dropped, and the file stays as sent', async () => {
    const held = gate()
    reply = () => ({ status: 200, body: { code: 200, data: { tokens: 1, content: 'late' } }, gate: held.promise })
    const { wrapper: w, records } = open(file, { conversations: [conversation('plus_file'), conversation('plus_file')] })
    await choose(w, doc('a.md'))
    await w.find('.file-submit').trigger('click')
    await until(() => expect(w.find('.file-submit').text()).toBe('文档解析中'))
    records.thisIndex = 1
    held.release()
    await until(() => expect(w.find('.file-sent').exists()).toBe(true))
    await new Promise((r) => setTimeout(r, 80))
    expect(w.emitted('success')).toBeUndefined()
    expect(records.data.map((c) => c.plus)).toEqual([{}, {}])
  })

  it.each([
    ['without a file', false, '请先上传文档'],
    ['as a guest', true, ''],
  ])('submitting %s sends nothing', async (_, guest, warning) => {
    const { wrapper: w } = open(file, { guest })
    await w.find('.file-submit').trigger('click')
    if (guest) {
      await confirmAlert('该功能需登录账号后使用')
      await until(() => expect(w.emitted('login')).toHaveLength(1))
    } else {
      await until(() => expect(toasts('warning')).toEqual([warning]))
    }
    expect(seen).toEqual([])
  })
})
