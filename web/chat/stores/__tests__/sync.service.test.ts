// The stores' cloud sync against the real service. Needs the built binary: in `make test` it
// is there; while developing without it the suite is skipped with a note, but where `CI` is
// set a missing binary fails the suite rather than passing it silently.
//
// A test user is signed in as the sign-in dialog does it: `A_User-EmailCode` mails a code
// (dev mode keeps mail in <data dir>/outbox), `uni-id-co.registerUserByEmail` creates the
// account and hands the kit its token, and `A_User-info` returns the profile.
import { existsSync } from 'node:fs'
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nanoid } from 'nanoid'
import { loadKit } from '../../../foundation/cloud/__tests__/loopback'
import { call, uniCloud, writesSettled } from '../../../foundation/cloud'
import { useUserStore, copyProfile } from '../../../account/stores/user'
import { useAppStore, loadUserApps } from '../../../apps/stores/app'
import { useRecordStore, defaultConversation, isCloudId, type Conversation } from '../record'
import { loadList, newStartupRun, refreshCurrent } from '../record-sync'
import { freshStores } from '../../../foundation/cloud/__tests__/cloud-peer'
import { cloudLoading } from '../cloud-loading'
import { signInCheck } from '../startup'
import { serviceBin, startService, type Service } from './real-service'

const present = existsSync(serviceBin)
const required = !!process.env.CI
if (!present && !required) console.warn(`[stores] ${serviceBin} is missing; build the service to run the sync tests`)

let service: Service

async function signUp() {
  const email = `u${nanoid(8).toLowerCase().replace(/[^a-z0-9]/g, 'x')}@example.com`
  await call('A_User-EmailCode', { email, method: 'sendCode', scene: 'register' })
  const reply = await uniCloud().importObject('uni-id-co').registerUserByEmail({
    email,
    password: 'pass1234',
    code: service.mailedCode(email),
    nickname: nanoid(10),
  })
  const user = useUserStore()
  user.uid = reply.uid
  user.token = reply.newToken.token
  const info = await call('A_User-info', { email })
  copyProfile(info.data ?? {})
  return { email, uid: reply.uid as string }
}

const conv = (_id: string, over: Partial<Conversation> = {}): Conversation => ({ ...defaultConversation(), _id, name: 'c ' + _id, ...over })
const q = (user: string) => ({ user, ai: 'a ' + user, type: 'md' as const })

async function cloudList(): Promise<any[]> {
  const reply = await uniCloud().database().collection('User-Record').where({ uid: useUserStore().uid }).get()
  return reply.result.data
}

// Adds the current conversation and waits for its cloud id.
async function addCurrent() {
  const store = useRecordStore()
  store.AddRecord()
  await writesSettled()
  expect(isCloudId(store.thisData._id)).toBe(true)
  return store.thisData._id
}

describe.skipIf(!present && !required)('cloud sync against the service', () => {
  beforeAll(async () => {
    if (!present) throw new Error(`[stores] ${serviceBin} is missing and CI is set: build the service (make service)`)
    service = await startService(window.location.origin)
    ;(window as any).TAMSA_SERVICE_URL = service.url
    loadKit()
  }, 40_000)
  afterAll(() => service?.stop())
  beforeEach(async () => {
    await freshStores(useUserStore, useRecordStore, useAppStore)
    cloudLoading.value = false
  })

  it('a signed-in user gets a cloud id on AddRecord, and saves reach the document', async () => {
    await signUp()
    const store = useRecordStore()
    store.data = [conv('abcde', { record: [q('first')] })]
    const id = await addCurrent()
    store.saveEntries([q('first'), q('second')], q('second'))
    await writesSettled()
    const [doc] = await cloudList()
    expect(doc).toMatchObject({ _id: id, name: 'c abcde', count: 2, uid: useUserStore().uid })
    expect(doc.record.map((e: any) => e.user)).toEqual(['first', 'second'])
  })

  it('the list load keeps local entries by id, drops what the cloud lacks, and an empty account gives the default', async () => {
    await signUp()
    const store = useRecordStore()
    store.data = [conv('aaaaa', { record: [q('kept')] })]
    const kept = await addCurrent()
    store.data.push(conv('bbbbb'))
    store.thisIndex = 1
    const other = await addCurrent()
    // Entries only this device holds, and a conversation the account never had.
    store.data[1].record = [q('local only')]
    store.data.push(conv('zzzzz', { record: [q('gone')] }))
    const reopen = vi.fn()
    await loadList(newStartupRun(), reopen)
    expect(store.data.map((c) => c._id).sort()).toEqual([kept, other].sort())
    expect(store.getRecordID(kept)!.record).toEqual([q('kept')])
    expect(store.thisData._id).toBe(other)
    expect(cloudLoading.value).toBe(false)

    store.Empty()
    await writesSettled()
    await loadList(newStartupRun(), reopen)
    expect(store.data.map((c) => c._id)).toEqual(['1'])
  })

  it('Empty removes every document of the user, also those this device does not list', async () => {
    await signUp()
    const store = useRecordStore()
    store.data = [conv('aaaaa'), conv('bbbbb')]
    await expect(store.RegSYNC()).resolves.toBe(true)
    store.thisIndex = 0
    await addCurrent()
    expect(await cloudList()).toHaveLength(3)
    store.data = [conv('1')]
    store.Empty()
    await writesSettled()
    expect(await cloudList()).toEqual([])
  })

  it('a refresh that returns after the user switched is dropped', async () => {
    await signUp()
    const store = useRecordStore()
    store.data = [conv('aaaaa', { record: [q('one')] }), conv('bbbbb', { record: [q('two')] })]
    const first = await addCurrent()
    store.data[0].record = [q('changed locally')]
    const reopen = vi.fn()
    const refreshing = refreshCurrent(newStartupRun(), reopen)
    store.thisIndex = 1
    await refreshing
    expect(store.getRecordID(first)!.record).toEqual([q('changed locally')])
    expect(reopen).not.toHaveBeenCalled()
  })

  it('SYNC writes the settings that the next start reads back whole', async () => {
    await signUp()
    const apps = useAppStore()
    apps.Config = { model: 'vx_hub', temperature: 0.6, context: false, lenovo: false }
    apps.SYNC('Config')
    await writesSettled()
    apps.Config = { model: 'vx_hub', temperature: 1, context: true, lenovo: true }
    await loadUserApps()
    expect(apps.Config).toEqual({ model: 'vx_hub', temperature: 0.6, context: false, lenovo: false })
  })

  it('an expired sign-in turns the client into a guest and keeps the local conversations', async () => {
    await signUp()
    const store = useRecordStore()
    store.data = [conv('aaaaa', { record: [q('mine')] })]
    await addCurrent()
    localStorage.setItem('uni_id_token_expired', String(Date.now() - 1000))
    await signInCheck({ openSignIn: vi.fn(), reopen: vi.fn() })
    expect(useUserStore().uid).toBe('')
    expect(useUserStore().name).toBe('游客')
    expect(store.thisData.record).toEqual([q('mine')])
    expect(cloudLoading.value).toBe(false)
  })
})
