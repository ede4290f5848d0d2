import { beforeEach, describe, expect, it, vi } from 'vitest'
import { useRecordStore, defaultConversation, type Conversation } from '../record'
import { loadList, newStartupRun, readOnOpen, refreshCurrent } from '../record-sync'
import { useUserStore } from '../../../account/stores/user'
import { useAppStore } from '../../../apps/stores/app'
import { writesSettled } from '../../../foundation/cloud'
import { cloudLoading } from '../cloud-loading'
import { freshStores } from '../../../foundation/cloud/__tests__/cloud-peer'
import { withFakeCloud } from '../../../foundation/cloud/__tests__/fake-cloud'

const cloud = withFakeCloud()
beforeEach(async () => {
  await freshStores(useUserStore, useRecordStore, useAppStore)
  cloudLoading.value = true
})

const A = 'a'.repeat(24)
const B = 'b'.repeat(24)
const C = 'c'.repeat(24)
const D = 'd'.repeat(24)

function signIn(uid = 'u1') {
  Object.assign(useUserStore(), { uid, token: 'tok' })
  localStorage.setItem('uni_id_token', uid)
  localStorage.setItem('uni_id_token_expired', String(Date.now() + 3600_000))
}

const conv = (_id: string, over: Partial<Conversation> = {}): Conversation => ({ ...defaultConversation(), _id, name: _id, ...over })
const q = (user: string) => ({ user, ai: 'answer to ' + user, type: 'md' as const })
const cloudDoc = (_id: string, over: Record<string, any> = {}) => ({ _id, uid: 'u1', name: 'cloud ' + _id, model: 'vx_hub', app: { id: 'vexo', name: 'TamsaAI' }, plus: {}, count: 0, record: [], updata_time: 111, ...over })
const dbReads = () => cloud.requests.filter((r) => r.body.action === 'get')

describe('loading the conversation list', () => {
  beforeEach(() => signIn())

  it('keeps local entries by id, drops conversations the cloud lacks, keeps the current one current', async () => {
    const store = useRecordStore()
    store.data = [conv(A, { record: [q('local a')], updata_time: 5 }), conv('abcde', { record: [q('local only')] }), conv(C)]
    store.thisIndex = 0
    cloud.put('User-Record', cloudDoc(D, { count: 3, record: [q('d1'), q('d2'), q('d3')] }))
    cloud.put('User-Record', cloudDoc(A, { count: 1, record: [q('cloud a')], updata_time: 999 }))
    cloud.put('User-Record', cloudDoc(B, { uid: 'someone else' }))
    const reopen = vi.fn()

    await loadList(newStartupRun(), reopen)
    expect(store.data.map((c) => c._id)).toEqual([D, A])
    expect(store.data[0]).toMatchObject({ name: 'cloud ' + D, count: 3, record: [] })
    expect(store.data[0].updata_time).toBeUndefined()
    // The current conversation moved to position 1 and was then read whole.
    expect(store.thisIndex).toBe(1)
    expect(store.thisData.record).toEqual([q('cloud a')])
    expect(store.thisData.updata_time).toBe(999)
    expect(reopen).toHaveBeenCalledTimes(1)
    expect(cloudLoading.value).toBe(false)
    // The list read asked for the listed fields only, never the entries.
    expect(dbReads()[0].body).toMatchObject({ where: { uid: 'u1' }, field: { name: true, app: true, plus: true, count: true, model: true } })
  })

  it('with the current conversation already refreshed, reads no document again', async () => {
    const store = useRecordStore()
    store.data = [conv(A, { record: [q('local a')] })]
    cloud.put('User-Record', cloudDoc(A, { record: [q('cloud a')] }))
    const run = newStartupRun()
    const reopen = vi.fn()
    await refreshCurrent(run, reopen)
    expect(run.refreshed).toBe(true)
    await loadList(run, reopen)
    expect(dbReads()).toHaveLength(2)
    expect(store.thisData.record).toEqual([q('cloud a')])
    expect(reopen).toHaveBeenCalledTimes(1)
    expect(cloudLoading.value).toBe(false)
  })

  it('an empty account gives one default conversation with the default model', async () => {
    const store = useRecordStore()
    useAppStore().Config.model = 'm2'
    store.data = [conv('abcde', { record: [q('x')] }), conv(A)]
    store.thisIndex = 1
    const reopen = vi.fn()
    await loadList(newStartupRun(), reopen)
    expect(store.data).toHaveLength(1)
    expect(store.thisIndex).toBe(0)
    expect(store.thisData).toMatchObject({ _id: '1', name: '默认会话', model: 'm2', record: [], count: 0 })
    expect(store.thisData.app).toEqual({ id: 'vexo', name: 'TamsaAI', emoji: 'vx', type: 'role', img: '/img/logo.png' })
    expect(reopen).toHaveBeenCalledTimes(1)
    expect(cloudLoading.value).toBe(false)
  })

  it.each([
    ['an empty account', [] as string[]],
    ['an account with conversations', [A]],
  ])('with %s, a conversation started while the list loads stays current', async (_name, ids) => {
    signIn()
    for (const id of ids) cloud.put('User-Record', cloudDoc(id))
    const store = useRecordStore()
    store.data = [conv('abcde')]
    const loading = loadList(newStartupRun(), vi.fn())
    store.data.push(conv('fghij', { app: { id: 'plus_img', name: '图片' } as Conversation['app'] }))
    store.thisIndex = store.data.length - 1
    await loading
    expect(store.data.map((c) => c._id)).toEqual([...ids, 'fghij'])
    expect(store.thisData.app.id).toBe('plus_img')
    expect(cloudLoading.value).toBe(false)
  })

  it('a failed list read leaves the local list as it was', async () => {
    const store = useRecordStore()
    store.data = [conv('abcde', { record: [q('x')] })]
    cloud.fail('User-Record')
    await loadList(newStartupRun(), vi.fn())
    expect(store.data.map((c) => c._id)).toEqual(['abcde'])
    expect(cloudLoading.value).toBe(false)
  })
})

describe('late replies', () => {
  beforeEach(() => signIn())

  it.each([
    { name: 'the start-up refresh', run: (reopen: () => void) => refreshCurrent(newStartupRun(), reopen) },
    { name: 'the read on opening', run: (reopen: () => void) => readOnOpen(reopen) },
  ])('$name that returns after the user switched is dropped', async ({ run }) => {
    const store = useRecordStore()
    store.data = [conv(A, { record: [q('local a')] }), conv(B, { record: [q('local b')], updata_time: 3 })]
    cloud.put('User-Record', cloudDoc(A, { record: [q('cloud a')] }))
    const release = cloud.hold((_, body) => body.action === 'get')
    const reopen = vi.fn()
    const done = run(reopen)
    await vi.waitFor(() => expect(dbReads()).toHaveLength(1))
    store.thisIndex = 1
    release()
    await done
    expect(store.data[0].record).toEqual([q('local a')])
    expect(store.data[1].record).toEqual([q('local b')])
    expect(reopen).not.toHaveBeenCalled()
    expect(cloudLoading.value).toBe(false)
  })

  it('the refresh of a conversation whose document is gone changes nothing and leaves the state to the list load', async () => {
    const store = useRecordStore()
    store.data = [conv(A, { record: [q('local a')] })]
    const run = newStartupRun()
    await refreshCurrent(run, vi.fn())
    expect(run.refreshed).toBe(false)
    expect(store.thisData.record).toEqual([q('local a')])
    expect(cloudLoading.value).toBe(true)
  })
})

describe('reading entries on opening', () => {
  it('reads a conversation once after a list load, then not again', async () => {
    signIn()
    const store = useRecordStore()
    store.data = [conv(A, { name: 'old', count: 2 })]
    delete store.data[0].updata_time
    cloud.put('User-Record', cloudDoc(A, { name: 'renamed', record: [q('1'), q('2')], plus: { imgUrl: 'p' }, app: { id: '_dOVZ', name: '文本润色' } }))
    const reopen = vi.fn()
    const reading = readOnOpen(reopen)
    expect(cloudLoading.value).toBe(true)
    await reading
    expect(store.thisData).toMatchObject({ name: 'renamed', updata_time: 111, plus: { imgUrl: 'p' }, app: { id: '_dOVZ' } })
    expect(store.thisData.record).toHaveLength(2)
    expect(reopen).toHaveBeenCalledTimes(1)
    expect(cloudLoading.value).toBe(false)
    await readOnOpen(reopen)
    expect(dbReads()).toHaveLength(1)
  })

  it.each([
    { name: 'a guest', setup: () => useRecordStore().data.splice(0, 1, conv(A)) },
    { name: 'a local conversation', setup: () => (signIn(), useRecordStore().data.splice(0, 1, conv('abcde'))) },
  ])('reads nothing for $name', async ({ setup }) => {
    setup()
    useRecordStore().thisData.updata_time = 0
    cloudLoading.value = false
    await readOnOpen(vi.fn())
    expect(cloud.requests).toEqual([])
    expect(cloudLoading.value).toBe(false)
  })
})

describe('adding a conversation', () => {
  it('a second save while the add is on its way makes no duplicate document and still reaches the cloud', async () => {
    signIn()
    const store = useRecordStore()
    store.data = [conv('abcde')]
    const release = cloud.hold((_, body) => body.action === 'add')
    store.saveEntries([q('one')], q('one'))
    await vi.waitFor(() => expect(cloud.requests).toHaveLength(1))
    store.saveEntries([q('one'), q('two')], q('two'))
    release()
    await writesSettled()
    const docs = [...cloud.docs('User-Record').values()]
    expect(docs).toHaveLength(1)
    expect(store.thisData._id).toBe(docs[0]._id)
    expect(docs[0]).toMatchObject({ count: 2, uid: 'u1' })
    expect(docs[0].record.map((e: any) => e.user)).toEqual(['one', 'two'])
  })
})
