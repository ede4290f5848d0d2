// @vitest-environment happy-dom
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { loadKit, startFakeService } from './loopback'
import type { CloudError, UniCloud } from '../index'

let service: Awaited<ReturnType<typeof startFakeService>>
let kit: UniCloud

beforeAll(async () => {
  service = await startFakeService()
  ;(window as any).TAMSA_SERVICE_URL = service.url
  loadKit()
  kit = (window as any).uniCloud
})
afterAll(() => service.close())
beforeEach(() => {
  service.reset()
  localStorage.clear()
})

const HOUR = 3600_000

describe('sign-in token', () => {
  it.each([
    { name: 'valid token is sent', token: 'tok-a', expired: () => Date.now() + HOUR, sent: 'Bearer tok-a' },
    { name: 'expired token is not sent', token: 'tok-b', expired: () => Date.now() - 1000, sent: undefined },
    { name: 'token without expiry is not sent', token: 'tok-c', expired: () => null, sent: undefined },
    { name: 'unreadable expiry is not sent', token: 'tok-d', expired: () => 'soon', sent: undefined },
    { name: 'no token, nothing sent', token: null, expired: () => Date.now() + HOUR, sent: undefined },
  ])('$name', async ({ token, expired, sent }) => {
    if (token !== null) localStorage.setItem('uni_id_token', token)
    const e = expired()
    if (e !== null) localStorage.setItem('uni_id_token_expired', String(e))
    await kit.database().collection('User-Record').doc('a'.repeat(24)).get()
    expect(service.seen[0].authorization).toBe(sent)
  })

  it.each([
    { where: 'an account reply', path: '/cloud/object/uni-id-co/login', call: () => kit.importObject('uni-id-co').login({}), wrap: (nt: object) => ({ errCode: 0, uid: 'u1', newToken: nt }) },
    { where: 'a function result', path: '/cloud/function/A_User-info', call: () => kit.callFunction({ name: 'A_User-info' }), wrap: (nt: object) => ({ result: { status: 200, newToken: nt } }) },
    { where: 'a database reply', path: '/cloud/db', call: () => kit.database().collection('User-APP').doc('x').get(), wrap: (nt: object) => ({ result: { data: [] }, newToken: nt }) },
  ])('is replaced by a newToken in $where and used by the next call', async ({ path, call, wrap }) => {
    localStorage.setItem('uni_id_token', 'old')
    localStorage.setItem('uni_id_token_expired', String(Date.now() + HOUR))
    const expiry = Date.now() + 2 * HOUR
    service.answer(path, { json: wrap({ token: 'fresh', tokenExpired: expiry }) })
    await call()
    expect(service.seen[0].authorization).toBe('Bearer old')
    expect(localStorage.getItem('uni_id_token')).toBe('fresh')
    expect(localStorage.getItem('uni_id_token_expired')).toBe(String(expiry))
    await kit.callFunction({ name: 'A_User-info' })
    expect(service.seen[1].authorization).toBe('Bearer fresh')
  })

  it('is kept when a reply carries an incomplete newToken', async () => {
    localStorage.setItem('uni_id_token', 'keep')
    localStorage.setItem('uni_id_token_expired', '123')
    service.answer('/cloud/object/uni-id-co/login', { json: { errCode: 0, newToken: { token: '' } } })
    await kit.importObject('uni-id-co').login({})
    expect(localStorage.getItem('uni_id_token')).toBe('keep')
    expect(localStorage.getItem('uni_id_token_expired')).toBe('123')
  })
})

describe('account object', () => {
  const obj = () => kit.importObject('uni-id-co')

  it('posts the argument to the method path and resolves with the reply', async () => {
    service.answer('/cloud/object/uni-id-co/registerUserByEmail', { json: { errCode: 0, uid: 'u9' } })
    const arg = { email: 'a@b.cn', password: 'abc123', code: '123456', nickname: 'n' }
    await expect(obj().registerUserByEmail(arg)).resolves.toMatchObject({ uid: 'u9' })
    expect(JSON.parse(service.seen[0].body)).toEqual(arg)
    expect(service.seen[0].contentType).toContain('application/json')
  })

  it.each([
    { name: 'non-zero errCode in a 200 reply', answer: { json: { errCode: 'uni-id-password-error', errMsg: '密码错误' } }, code: 'uni-id-password-error', msg: '密码错误' },
    { name: 'error status with an error body', answer: { status: 429, json: { errCode: 'too-many-attempts', errMsg: '稍后再试' } }, code: 'too-many-attempts', msg: '稍后再试' },
    { name: 'error status without a body', answer: { status: 502, text: 'Bad gateway' }, code: 'http-502', msg: '服务器繁忙，请稍后再试（HTTP 502）' },
    { name: 'a 200 reply that is not JSON', answer: { text: '<html>' }, code: 'bad-reply', msg: '服务器返回了无法识别的数据' },
  ])('rejects on $name with errCode, errMsg and detail', async ({ answer, code, msg }) => {
    service.answer('/cloud/object/uni-id-co/login', answer)
    const err = (await obj().login({ email: 'a@b.cn' }).catch((e: unknown) => e)) as CloudError
    expect(err).toBeInstanceOf(Error)
    expect(err).toMatchObject({ errCode: code, errMsg: msg, detail: { errCode: code, errMsg: msg } })
  })

  it.each(['../db', 'a/b', ''])('refuses the method name %j without a request', async (method) => {
    await expect(obj()[method]({})).rejects.toThrow(/bad method name/)
    expect(service.seen).toHaveLength(0)
  })

  it('rejects a reply that breaks off as a network failure', async () => {
    service.answer('/cloud/object/uni-id-co/login', { cut: true })
    const err = (await obj().login({}).catch((e: unknown) => e)) as CloudError
    expect(err).toMatchObject({ errCode: 'network-error', detail: { errMsg: '网络连接失败，请检查网络后重试' } })
  })

  it('is not mistaken for a promise', async () => {
    const o = await obj()
    expect(typeof o.login).toBe('function')
  })

})

// A service that cannot be reached: fetch itself rejects with a bare TypeError, which the kit
// must turn into a failure the dialogs can show.
describe('unreachable service', () => {
  let closedUrl: string
  beforeAll(async () => {
    const gone = await startFakeService()
    closedUrl = gone.url
    await gone.close()
  })
  afterAll(() => {
    ;(window as any).TAMSA_SERVICE_URL = service.url
  })

  it.each([
    { name: 'account object', run: () => kit.importObject('uni-id-co').login({}) },
    { name: 'cloud function', run: () => kit.callFunction({ name: 'A_User-info' }) },
    { name: 'database', run: () => kit.database().collection('User-Info').doc('x').get() },
    { name: 'upload', run: () => kit.uploadFile({ filePath: new Blob(['x']), cloudPath: 'a/b.png' }) },
  ])('$name rejects with a readable errMsg in detail', async ({ run }) => {
    ;(window as any).TAMSA_SERVICE_URL = closedUrl
    const err = (await run().catch((e: unknown) => e)) as CloudError
    expect(err).toBeInstanceOf(Error)
    expect(err).toMatchObject({ errCode: 'network-error', errMsg: '网络连接失败，请检查网络后重试' })
    expect(err.detail).toEqual({ errCode: 'network-error', errMsg: '网络连接失败，请检查网络后重试' })
  })
})

describe('database', () => {
  const db = () => kit.database().collection('User-Record')
  it.each([
    { name: 'doc get', run: () => db().doc('abc').get(), body: { collection: 'User-Record', action: 'get', doc: 'abc' } },
    { name: 'where field get', run: () => db().where({ uid: 'u1' }).field({ name: true }).get(), body: { collection: 'User-Record', action: 'get', where: { uid: 'u1' }, field: { name: true } } },
    { name: 'add one', run: () => db().add({ name: 'x' }), body: { collection: 'User-Record', action: 'add', data: { name: 'x' } } },
    { name: 'add many', run: () => db().add([{ a: 1 }, { a: 2 }]), body: { collection: 'User-Record', action: 'add', data: [{ a: 1 }, { a: 2 }] } },
    { name: 'doc update', run: () => db().doc('abc').update({ name: 'y' }), body: { collection: 'User-Record', action: 'update', doc: 'abc', data: { name: 'y' } } },
    { name: 'doc remove', run: () => db().doc('abc').remove(), body: { collection: 'User-Record', action: 'remove', doc: 'abc' } },
    { name: 'where remove', run: () => db().where({ uid: 'u1' }).remove(), body: { collection: 'User-Record', action: 'remove', where: { uid: 'u1' } } },
  ])('$name sends its action', async ({ run, body }) => {
    await run()
    expect(service.seen[0].path).toBe('/cloud/db')
    expect(JSON.parse(service.seen[0].body)).toEqual(body)
  })

  it('keeps a query builder reusable: chaining does not change the base query', async () => {
    const base = db().where({ uid: 'u1' })
    await base.field({ name: true }).get()
    await base.get()
    expect(JSON.parse(service.seen[1].body)).not.toHaveProperty('field')
  })

  it('sends writes to one document one at a time, in the order made, each with its data as given', async () => {
    service.answer('/cloud/db', { delay: 300, json: { result: { updated: 1 } } })
    service.answer('/cloud/db', { json: { result: { updated: 1 } } })
    service.answer('/cloud/db', { status: 500, json: { errCode: 'x', errMsg: 'refused' } })
    const data = { name: 'a' }
    const writes: Promise<unknown>[] = [db().doc('abc').update(data)]
    data.name = 'changed after the call'
    writes.push(db().doc('xyz').update({ name: 'z' }), db().doc('abc').update({ name: 'b' }), db().doc('abc').remove())
    const settled = await Promise.allSettled(writes)
    expect(settled.map((s) => s.status)).toEqual(['fulfilled', 'fulfilled', 'rejected', 'fulfilled'])
    // Another document's write does not wait; a failed one does not hold up the next.
    expect(service.seen.map((r) => JSON.parse(r.body)).map((b) => `${b.doc} ${b.action} ${b.data?.name ?? ''}`)).toEqual([
      'abc update a', 'xyz update z', 'abc update b', 'abc remove ',
    ])
    // The second write to "abc" left only once the first was answered.
    expect(service.seen[2].at - service.seen[0].at).toBeGreaterThanOrEqual(250)
    expect(service.seen[1].at - service.seen[0].at).toBeLessThan(250)
  })

  it('hands back result.data and rejects on a refused action', async () => {
    service.answer('/cloud/db', { json: { result: { data: [{ _id: '1' }] } } })
    await expect(db().doc('1').get()).resolves.toMatchObject({ result: { data: [{ _id: '1' }] }, success: true })
    service.answer('/cloud/db', { status: 403, json: { errCode: 'permission-denied', errMsg: 'not yours' } })
    await expect(db().where({ uid: 'other' }).get()).rejects.toMatchObject({ errCode: 'permission-denied' })
  })
})

describe('uploadFile', () => {
  it.each([
    { name: 'a Blob', path: (b: Blob) => b },
    // An object URL is read through fetch, which the browser journeys exercise.
    { name: 'a File named otherwise', path: (b: Blob) => new File([b], 'local-name.png', { type: b.type }) },
  ])('sends $name as multipart with its cloud path', async ({ path }) => {
    service.answer('/cloud/upload', { json: { fileID: 'http://x/files/AI-Plus/u1/p.png' } })
    const blob = new Blob(['PNGDATA'], { type: 'image/png' })
    const reply = await kit.uploadFile({ filePath: path(blob), cloudPath: 'AI-Plus/u1/p.png', cloudPathAsRealPath: true })
    expect(reply.fileID).toBe('http://x/files/AI-Plus/u1/p.png')
    const seen = service.seen.find((s) => s.path === '/cloud/upload')!
    expect(seen.contentType).toMatch(/^multipart\/form-data; boundary=/)
    expect(seen.body).toContain('PNGDATA')
    expect(seen.body).toMatch(/name="cloudPath"\r\n\r\nAI-Plus\/u1\/p\.png/)
    expect(seen.body).toMatch(/name="file"; filename="p\.png"/)
  })
})

describe('service address', () => {
  interface Row {
    page: string
    protocol: string
    origin: string
    meta: string | null
    override?: string
    url: string
  }
  const addressOf = ({ protocol, origin, meta, override }: Row) => {
    const win: any = {
      location: { protocol, origin },
      document: { querySelector: () => (meta === null ? null : { getAttribute: () => meta }) },
      TAMSA_SERVICE_URL: override,
    }
    loadKit(win)
    return win.uniCloud.serviceUrl()
  }
  it.each<Row>([
    { page: 'served over http', protocol: 'http:', origin: 'http://127.0.0.1:9000', meta: null, url: 'http://127.0.0.1:9000' },
    { page: 'served over https', protocol: 'https:', origin: 'https://chat.example', meta: 'http://ignored', url: 'https://chat.example' },
    { page: 'in the shell with a meta', protocol: 'tamsa:', origin: 'null', meta: 'http://10.0.0.2:8787/', url: 'http://10.0.0.2:8787' },
    { page: 'in the shell without a meta', protocol: 'tamsa:', origin: 'null', meta: null, url: 'http://127.0.0.1:8787' },
    { page: 'in the shell with an unreplaced placeholder', protocol: 'tamsa:', origin: 'null', meta: '%VITE_SERVICE_URL%', url: 'http://127.0.0.1:8787' },
    { page: 'with an explicit global', protocol: 'http:', origin: 'http://a', meta: null, override: 'http://b:1', url: 'http://b:1' },
  ])('page $page → $url', (row) => {
    expect(addressOf(row)).toBe(row.url)
  })
})
