import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { setActivePinia } from 'pinia'
import { createStoreRegistry } from '../../../foundation/stores'
import { useRecordStore, defaultConversation, type Conversation, type Entry } from '../record'
import { useUserStore } from '../../../account/stores/user'
import { cloudId, dbCalls, fnCalls, freshStores, settle, startPeer, type Peer } from '../../../foundation/cloud/__tests__/cloud-peer'

let peer: Peer
beforeAll(async () => (peer = await startPeer()))
afterAll(() => peer.close())
beforeEach(async () => {
  await freshStores(useUserStore, useRecordStore)
  peer.reset()
})

const signIn = () => Object.assign(useUserStore(), { uid: 'u1', token: 't' })

function conv(_id: string, over: Partial<Conversation> = {}): Conversation {
  return { ...defaultConversation(), _id, name: _id, ...over }
}

const entry = (n: number, over: Partial<Entry> = {}): Entry => ({ user: `q${n}`, ai: `a${n}`, id: `m${n}`, type: 'md', ...over })

describe('saving the page entries', () => {
  it('strips display fields, drops failed entries and copies deeply', () => {
    const store = useRecordStore()
    const list: Entry[] = [
      entry(1, { aiHtml: '<p>a1</p>', rea_active: ['1'], reasoning: 'r' }),
      entry(2, { error: true, aiHtml: 'boom' }),
      entry(3, { references: [{ title: 't', url: 'u' }] }),
    ]
    store.saveEntries(list)
    list[0].user = 'changed later'
    list[2].references![0].title = 'changed later'

    expect(store.thisData.record).toEqual([
      { user: 'q1', ai: 'a1', id: 'm1', type: 'md', rea_active: [], reasoning: 'r' },
      { user: 'q3', ai: 'a3', id: 'm3', type: 'md', references: [{ title: 't', url: 'u' }] },
    ])
    expect(store.thisData.count).toBe(2)
  })

  it.each([
    { given: 80, kept: 80, first: 'q1' },
    { given: 81, kept: 80, first: 'q2' },
    { given: 120, kept: 80, first: 'q41' },
  ])('keeps the newest 80 of $given entries', ({ given, kept, first }) => {
    const store = useRecordStore()
    store.saveEntries(Array.from({ length: given }, (_, i) => entry(i + 1)))
    expect(store.thisData.record).toHaveLength(kept)
    expect(store.thisData.count).toBe(kept)
    expect(store.thisData.record[0].user).toBe(first)
  })

  it('writes a finished answer to the cloud, but not a failed one or a change of app', async () => {
    signIn()
    const store = useRecordStore()
    store.data = [conv(cloudId(1))]
    const ok = entry(1)
    store.saveEntries([ok], ok)
    store.saveEntries([ok])
    store.saveEntries([ok, entry(2, { error: true })], entry(2, { error: true }))
    await settle()
    const calls = dbCalls(peer)
    expect(calls).toHaveLength(1)
    expect(calls[0]).toMatchObject({ collection: 'User-Record', action: 'update', doc: cloudId(1), data: { count: 1, record: [{ user: 'q1' }] } })
  })

  it('after a delete stores the whole list, stripped, and updates the document', async () => {
    signIn()
    const store = useRecordStore()
    store.data = [conv(cloudId(1))]
    const list = Array.from({ length: 81 }, (_, i) => entry(i + 1, { aiHtml: '<p>x</p>', rea_active: ['1'] }))
    list.push(entry(82, { error: true }))
    store.storeAfterDelete(list)
    expect(store.thisData.record).toHaveLength(81)
    expect(store.thisData.count).toBe(81)
    expect(store.thisData.record[0]).toEqual({ ...entry(1), rea_active: [] })
    await settle()
    const calls = dbCalls(peer)
    expect(calls).toHaveLength(1)
    expect(calls[0]).toMatchObject({ collection: 'User-Record', action: 'update', doc: cloudId(1), data: { count: 81 } })
  })

  it('persists the store and restores it in a new registry', async () => {
    const store = useRecordStore()
    store.data.push(conv('abcde', { record: [entry(1)] }))
    store.thisIndex = 1
    await nextTick()
    setActivePinia(createStoreRegistry())
    const again = useRecordStore()
    expect(again.thisIndex).toBe(1)
    expect(again.thisData._id).toBe('abcde')
    expect(again.thisData.record[0].user).toBe('q1')
  })
})

describe('a guest writes nothing to the cloud', () => {
  it.each([
    ['PushReac', (s: ReturnType<typeof useRecordStore>) => s.PushReac()],
    ['UpdateReac', (s: ReturnType<typeof useRecordStore>) => s.UpdateReac()],
    ['CommIn', (s: ReturnType<typeof useRecordStore>) => s.CommIn(s.thisData)],
    ['AddRecord', (s: ReturnType<typeof useRecordStore>) => s.AddRecord()],
    ['Delete', (s: ReturnType<typeof useRecordStore>) => s.Delete(s.thisData._id)],
    ['Empty', (s: ReturnType<typeof useRecordStore>) => s.Empty()],
    ['Remove', (s: ReturnType<typeof useRecordStore>) => s.Remove()],
    ['NullEmpty', (s: ReturnType<typeof useRecordStore>) => s.NullEmpty()],
  ])('%s', async (_, op) => {
    const store = useRecordStore()
    store.data = [conv(cloudId(1), { plus: { imgUrl: 'http://x/files/a.png' } }), conv(cloudId(2))]
    op(store)
    await settle()
    expect(peer.seen).toEqual([])
  })

  it('AddRecord still scrolls the conversation list to its end', async () => {
    const box = document.createElement('div')
    box.id = 'listBoxH'
    Object.defineProperty(box, 'scrollHeight', { value: 900 })
    document.body.append(box)
    useRecordStore().AddRecord()
    expect(box.scrollTop).toBe(0)
    await new Promise((r) => setTimeout(r, 30))
    expect(box.scrollTop).toBe(900)
    box.remove()
  })
})

describe('writes of a signed-in user', () => {
  beforeEach(signIn)

  it.each([
    { arg: undefined, count: 2 },
    { arg: { count: 0 }, count: 2 },
    { arg: { count: 1 }, count: 1 },
  ])('PushReac($arg) updates the document with count $count', async ({ arg, count }) => {
    const store = useRecordStore()
    store.data = [conv(cloudId(1), { record: [entry(1), entry(2)], plus: { k: 1 }, model: 'm' })]
    const before = Date.now()
    store.PushReac(arg)
    expect(store.thisData.count).toBe(count)
    await settle()
    const [call] = dbCalls(peer)
    expect(call).toMatchObject({ action: 'update', doc: cloudId(1), data: { count, name: cloudId(1), model: 'm', plus: { k: 1 } } })
    expect(call.data.record).toHaveLength(2)
    expect(call.data.updata_time).toBeGreaterThanOrEqual(before)
  })

  it('PushReac on a local conversation adds it, and the new id goes to that conversation even after a switch', async () => {
    const store = useRecordStore()
    store.data = [conv('abcde', { record: [entry(1)], updata_time: 5 }), conv('fghij')]
    peer.answer('/cloud/db', { json: { result: { id: cloudId(7) } } })
    store.PushReac()
    store.thisIndex = 1
    await vi.waitFor(() => expect(store.data[0]._id).toBe(cloudId(7)))
    const [call] = dbCalls(peer)
    expect(call.action).toBe('add')
    expect(call.data).not.toHaveProperty('_id')
    expect(call.data).not.toHaveProperty('updata_time')
    expect(call.data.record).toEqual([entry(1)])
    expect(store.data[1]._id).toBe('fghij')
  })

  it('a failed add keeps the local id, and the next save tries again', async () => {
    const store = useRecordStore()
    store.data = [conv('abcde')]
    peer.answer('/cloud/db', { status: 500, json: { errCode: 'x', errMsg: 'down' } })
    store.PushReac()
    await settle()
    expect(store.thisData._id).toBe('abcde')
    store.PushReac()
    await settle()
    expect(dbCalls(peer).map((c) => c.action)).toEqual(['add', 'add'])
  })

  it('CommIn and UpdateReac write only a synchronised conversation', async () => {
    const store = useRecordStore()
    store.data = [conv('abcde'), conv(cloudId(2), { record: [entry(1)], count: 9 })]
    store.CommIn(store.data[0])
    store.CommIn(store.data[1])
    store.UpdateReac()
    store.thisIndex = 1
    store.UpdateReac()
    await settle()
    const calls = dbCalls(peer)
    expect(calls).toHaveLength(2)
    expect(Object.keys(calls[0].data).sort()).toEqual(['app', 'model', 'name', 'updata_time'])
    expect(calls[1].data).toMatchObject({ count: 1 })
  })

  it('Remove clears locally and writes emptied tool state after deleting the picture', async () => {
    const store = useRecordStore()
    const img = 'http://127.0.0.1/files/AI-Plus/u1/p.png'
    store.data = [conv(cloudId(3), { record: [entry(1)], count: 1, plus: { imgUrl: img, title: 'pic', n: 2 } })]
    store.Remove()
    expect(store.thisData.record).toEqual([])
    expect(store.thisData.count).toBe(0)
    expect(Object.keys(store.thisData.plus)).toEqual(['v'])
    await settle()
    expect(fnCalls(peer, 'A_User-set')).toEqual([{ method: 'img', id: 'u1', img: [img] }])
    expect(dbCalls(peer)[0]).toMatchObject({ action: 'update', doc: cloudId(3), data: { record: [], count: 0, plus: { imgUrl: '', title: '', n: '' } } })
  })

  it('Delete removes a cloud document with its picture, and ignores a local id', async () => {
    const store = useRecordStore()
    store.data = [conv('abcde'), conv(cloudId(4), { plus: { imgUrl: 'http://h/files/q.png' } })]
    store.Delete('abcde')
    store.Delete(cloudId(4))
    await settle()
    expect(dbCalls(peer)).toEqual([{ collection: 'User-Record', action: 'remove', doc: cloudId(4) }])
    expect(fnCalls(peer, 'A_User-set')[0].img).toEqual(['http://h/files/q.png'])
    expect(store.data).toHaveLength(2)
  })

  it('Empty removes every document of the user and the pictures of cloud conversations', async () => {
    const store = useRecordStore()
    store.data = [conv('abcde', { plus: { imgUrl: 'local-only' } }), conv(cloudId(5), { plus: { imgUrl: 'p5' } }), conv(cloudId(6))]
    store.Empty()
    await settle()
    expect(dbCalls(peer)).toEqual([{ collection: 'User-Record', action: 'remove', where: { uid: 'u1' } }])
    expect(fnCalls(peer, 'A_User-set')).toEqual([{ method: 'img', id: 'u1', img: ['p5'] }])
    expect(store.data).toHaveLength(3)
  })

  it('RegSYNC uploads every conversation in one call and leaves the list alone', async () => {
    const store = useRecordStore()
    store.data = [conv('1'), conv('abcde', { updata_time: 3 })]
    peer.answer('/cloud/db', { json: { result: { ids: [cloudId(1), cloudId(2)] } } })
    await expect(store.RegSYNC()).resolves.toBe(true)
    const [call] = dbCalls(peer)
    expect(call.data.map((d: any) => d.name)).toEqual(['1', 'abcde'])
    expect(call.data.some((d: any) => '_id' in d || 'updata_time' in d)).toBe(false)
    expect(store.data.map((c) => c._id)).toEqual(['1', 'abcde'])
    peer.answer('/cloud/db', { status: 500, json: { errCode: 'x', errMsg: 'down' } })
    await expect(store.RegSYNC()).resolves.toBe(false)
  })
})

describe('clean-up of conversations', () => {
  const greeting: Entry = { user: '', ai: 'hi', tips: '_dOVZ' }
  const tool = { id: 'plus_img', name: '图像', type: 'aiplus' }

  it.each([
    {
      name: 'blank ones (NullEmpty)',
      run: (s: ReturnType<typeof useRecordStore>) => s.NullEmpty(),
      // current blank | lone greeting | empty, count 0 | count 3 never loaded | two entries | one question
      data: () => [
        conv(cloudId(1)),
        conv(cloudId(2), { record: [greeting], plus: { imgUrl: 'g2' } }),
        conv('abcde', { record: [], count: 0 }),
        conv(cloudId(4), { record: [], count: 3 }),
        conv(cloudId(5), { record: [greeting, entry(1)] }),
        conv(cloudId(6), { record: [entry(1)] }),
        conv(cloudId(7), { record: [] }),
      ],
      current: 0,
      kept: [cloudId(1), cloudId(4), cloudId(5), cloudId(6)],
      removed: [cloudId(2), cloudId(7)],
      imgs: ['g2'],
    },
    {
      name: 'tool ones (AIEmpty)',
      run: (s: ReturnType<typeof useRecordStore>) => s.AIEmpty(),
      data: () => [
        conv(cloudId(1), { app: tool, plus: { imgUrl: 'i1' } }),
        conv(cloudId(2)),
        conv(cloudId(3), { app: tool, record: [entry(1)] }),
        conv(cloudId(4), { app: tool, plus: { imgUrl: 'i4' } }),
        conv('abcde', { app: tool }),
      ],
      current: 2,
      kept: [cloudId(2), cloudId(3)],
      removed: [cloudId(1), cloudId(4)],
      imgs: ['i1', 'i4'],
    },
  ])('$name: keeps the current one, removes the documents, one picture call', async ({ run, data, current, kept, removed, imgs }) => {
    signIn()
    const store = useRecordStore()
    store.data = data()
    store.thisIndex = current
    const currentId = store.thisData._id
    run(store)
    expect(store.data.map((c) => c._id)).toEqual(kept)
    expect(store.thisData._id).toBe(currentId)
    await settle()
    expect(dbCalls(peer).map((c) => c.doc).sort()).toEqual(removed)
    expect(fnCalls(peer, 'A_User-set')).toEqual([{ method: 'img', id: 'u1', img: imgs }])
  })

  it('getRecordID finds the first conversation with an id', () => {
    const store = useRecordStore()
    store.data = [conv('a1'), conv('b2', { name: 'first' }), conv('b2', { name: 'second' })]
    expect(store.getRecordID('b2')?.name).toBe('first')
    expect(store.getRecordID('zz')).toBeUndefined()
  })
})
