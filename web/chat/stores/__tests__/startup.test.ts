import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { useUserStore } from '../../../account/stores/user'
import { EXPIRED_TEXT } from '../../../account/stores/session'
import { useAppStore } from '../../../apps/stores/app'
import { freshStores } from '../../../foundation/cloud/__tests__/cloud-peer'
import { withFakeCloud } from '../../../foundation/cloud/__tests__/fake-cloud'
import { cloudLoading } from '../cloud-loading'
import { useRecordStore, defaultConversation } from '../record'
import { signInCheck } from '../startup'

const cloud = withFakeCloud()
beforeEach(async () => {
  await freshStores(useUserStore, useRecordStore, useAppStore)
  cloudLoading.value = false
  document.body.innerHTML = ''
})

const A = 'a'.repeat(24)

function signedIn() {
  Object.assign(useUserStore(), { uid: 'u1', token: 'tok', email: 'a@b.c', emoji: '🐱', wx: true, name: 'Ann' })
  localStorage.setItem('uni_id_token', 'u1')
  localStorage.setItem('uni_id_token_expired', String(Date.now() + 3600_000))
}

const hooks = () => ({ openSignIn: vi.fn(), reopen: vi.fn() })

describe('the start-up sign-in check', () => {
  it('asks a guest to sign in and reads nothing', async () => {
    const h = hooks()
    await signInCheck(h)
    expect(h.openSignIn).toHaveBeenCalledTimes(1)
    expect(cloud.requests).toEqual([])
    expect(cloudLoading.value).toBe(false)
  })

  it('turns an expired sign-in into a guest and keeps the local conversations', async () => {
    signedIn()
    const records = useRecordStore()
    records.data = [{ ...defaultConversation(), _id: A, record: [{ user: 'q', ai: 'a' }] }, { ...defaultConversation(), _id: 'abcde' }]
    const checking = signInCheck(hooks())
    expect(cloudLoading.value).toBe(true)
    await checking
    const user = useUserStore()
    expect(user.$state).toEqual({ uid: '', name: '游客', token: 'tok', email: 'a@b.c', emoji: '🐱', wx: true, register_date: 0 })
    expect(localStorage.getItem('uni_id_token')).toBeNull()
    expect(localStorage.getItem('uni_id_token_expired')).toBeNull()
    expect(records.data.map((c) => c._id)).toEqual([A, 'abcde'])
    expect(records.data[0].record).toHaveLength(1)
    expect(cloudLoading.value).toBe(false)
    await vi.waitFor(() => expect(document.body.textContent).toContain(EXPIRED_TEXT))
  })

  it('keeps the user signed in when the profile read fails', async () => {
    signedIn()
    cloud.fail('User-Info')
    await signInCheck(hooks())
    expect(useUserStore().uid).toBe('u1')
    expect(cloudLoading.value).toBe(false)
    expect(cloud.requests.some((r) => r.body.collection === 'User-Record')).toBe(false)
  })

  it('copies the profile, then loads the list and the apps, and ends the loading state', async () => {
    signedIn()
    cloud.put('User-Info', { _id: 'u1', name: 'Bob', email: 'b@c.d', register_date: 1700000000, score: 42 })
    cloud.put('User-Record', { _id: A, uid: 'u1', name: 'cloud', model: 'vx_hub', app: { id: 'vexo', name: 'TamsaAI' }, plus: {}, count: 1, record: [{ user: 'q', ai: 'a' }], updata_time: 7 })
    cloud.put('User-APP', { _id: 'u1', APPData: { role: [{ id: 'abcde', name: 'mine', type: 'role', user: true }] }, Config: { model: 'vx_hub', temperature: 0.6, context: false } })
    const h = hooks()
    await signInCheck(h)

    const user = useUserStore()
    expect(user.$state).toMatchObject({ uid: 'u1', name: 'Bob', email: 'b@c.d', register_date: 1700000000, wx: false })
    await nextTick()
    const persisted = JSON.parse(localStorage.getItem('vexo_user')!)
    expect(persisted).not.toHaveProperty('score')
    expect(persisted.name).toBe('Bob')

    expect(useRecordStore().data.map((c) => c._id)).toEqual([A])
    expect(useRecordStore().thisData.record).toEqual([{ user: 'q', ai: 'a' }])
    const apps = useAppStore()
    expect(apps.APPData).toEqual({ role: [{ id: 'abcde', name: 'mine', type: 'role', user: true }] })
    expect(apps.Config).toEqual({ model: 'vx_hub', temperature: 0.6, context: false })
    expect(apps.Config.lenovo).toBeFalsy()
    expect(cloudLoading.value).toBe(false)
  })
})
