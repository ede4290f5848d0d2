import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { useUserStore, copyProfile, registerDateMs } from '../user'
import { signOut } from '../session'
import { freshStores } from '../../../foundation/cloud/__tests__/cloud-peer'

beforeEach(async () => {
  await freshStores(useUserStore)
})

function signedIn() {
  Object.assign(useUserStore(), { uid: 'u1', token: 'tok', email: 'a@b.c', emoji: '🐱', wx: true, name: 'Ann' })
  localStorage.setItem('uni_id_token', 'u1')
  localStorage.setItem('uni_id_token_expired', String(Date.now() + 3600_000))
}

describe('the profile', () => {
  it.each([
    { profile: { wx: true }, wx: true },
    { profile: { wx: 'yes' }, wx: false },
    { profile: {}, wx: false },
  ])('$profile sets wx to $wx', ({ profile, wx }) => {
    useUserStore().wx = !wx
    copyProfile(profile)
    expect(useUserStore().wx).toBe(wx)
  })

  it.each([
    [1700000000, 1700000000000],
    ['1700000000', 1700000000000],
    [1700000000000, 1700000000000],
    [170000000, 170000000],
  ])('register date %s is %s ms', (value, ms) => {
    expect(registerDateMs(value)).toBe(ms)
  })
})

describe('sign-out', () => {
  afterEach(() => vi.useRealTimers())

  it('clears local storage, again after a store saved itself, then reloads', async () => {
    signedIn()
    localStorage.setItem('CloudData', '{}')
    vi.useFakeTimers()
    const reload = vi.fn()
    signOut(reload)
    expect(useUserStore().uid).toBe('')
    expect(useUserStore().name).toBe('游客')
    expect(localStorage.length).toBe(0)
    localStorage.setItem('vexo_user', '{"uid":""}')
    vi.advanceTimersByTime(99)
    expect(reload).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(localStorage.length).toBe(0)
    expect(reload).toHaveBeenCalledTimes(1)
  })
})
