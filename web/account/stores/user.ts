/**
 * The user store `vexo_user`: who uses the client. An empty `uid` is the one test for a guest.
 *
 * Exports: `useUserStore`, `copyProfile(profile)`, `registerDateMs(value)`, `GUEST_NAME`.
 */
import { defineStore } from 'pinia'
import type {} from 'pinia-plugin-persistedstate'

export const GUEST_NAME = '游客'

export const useUserStore = defineStore('vexo_user', {
  state: () => ({
    uid: '',
    token: '',
    emoji: '🤔',
    email: '',
    name: GUEST_NAME,
    register_date: 0,
    wx: false,
  }),
  persist: true,
})

/**
 * Copy a profile (the `User-Info` document or the reply of `A_User-info`) into the store:
 * only the store's own fields, and `wx` is true only when the profile says so.
 */
export function copyProfile(profile: Record<string, unknown>): void {
  const user = useUserStore()
  const state = user.$state as unknown as Record<string, unknown>
  const patch: Record<string, unknown> = {}
  for (const key of Object.keys(state)) {
    if (Object.prototype.hasOwnProperty.call(profile, key)) patch[key] = profile[key]
  }
  patch.wx = profile.wx === true
  user.$patch(patch)
}

/** Registration time in milliseconds: a ten-digit value is seconds. */
export function registerDateMs(value: number | string): number {
  const n = Number(value)
  return String(value).length === 10 ? n * 1000 : n
}
