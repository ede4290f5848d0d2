/**
 * Starting conversations from the conversation list and the catalogue panel: the limits with
 * their warnings, the 500 ms guard, a fresh conversation, and the catalogue's rule for an empty
 * last conversation.
 *
 * Exports: `GUEST_LIMIT`, `LIMIT`, `GUARD_MS`, `limitWarning`, `createClickGuard`,
 * `makeConversation`, `isReplaceableLast`, `useNewConversation`.
 */
import { useUserStore } from '../../account/stores/user'
import { useAppStore } from '../../apps/stores/app'
import { deepCopy } from '../../foundation/helpers/deep-copy'
import { toast } from '../../foundation/helpers/feedback'
import { randomId } from '../../foundation/helpers/random-id'
import { isCloudId, useRecordStore, type Conversation, type ConversationApp } from '../stores/record'

/** Conversations a guest may keep; signing in lifts it. */
export const GUEST_LIMIT = 5
/** Conversations anyone may keep. */
export const LIMIT = 35
export const GUARD_MS = 500

export const GUEST_LIMIT_TEXT = '会话达到上限，登录账号可解除限制！'
export const LIMIT_TEXT = '会话数量超出上限，请删除部分会话后再试！'

/** The warning that refuses one more conversation, or null when it may be added. */
export function limitWarning(count: number, signedIn: boolean): string | null {
  if (!signedIn && count >= GUEST_LIMIT) return GUEST_LIMIT_TEXT
  if (count >= LIMIT) return LIMIT_TEXT
  return null
}

/** Clicks less than `ms` after the last accepted one are ignored; a refused click starts nothing. */
export function createClickGuard(ms = GUARD_MS, now: () => number = () => Date.now()) {
  let last = -Infinity
  return {
    blocked: () => now() - last < ms,
    accept: () => {
      last = now()
    },
  }
}

/** A new local conversation (five-character id) with its own copy of the app. */
export function makeConversation(name: string, app: ConversationApp, model: string): Conversation {
  return { _id: randomId(5), name, model, app: deepCopy(app), record: [], updata_time: Date.now(), plus: {}, count: 0 }
}

/**
 * The catalogue replaces the last conversation when it holds nothing (no entries, or a lone
 * greeting) and its tool has not produced anything (`plus.success`). A conversation whose
 * entries were never read but whose `count` says it has some is not empty: after a list load
 * every conversation looks entry-less, and replacing one would delete a real conversation.
 */
export function isReplaceableLast(c: Conversation): boolean {
  if (c.plus?.success === true) return false
  const record = c.record ?? []
  if (record.length === 0) return !(c.count > 0)
  return record.length === 1 && record[0].user === ''
}

/**
 * The shared steps of starting a conversation. `admit` runs the guard and the limit checks
 * (with the caller's step in between, the catalogue's removal of an empty last conversation)
 * and accepts the click; `append` adds the conversation, makes it current and gives it its
 * cloud document.
 */
export function useNewConversation() {
  const records = useRecordStore()
  const apps = useAppStore()
  const user = useUserStore()
  const guard = createClickGuard()

  function admit(beforeLimits?: () => void): boolean {
    if (guard.blocked()) return false
    beforeLimits?.()
    const warning = limitWarning(records.data.length, !!user.uid)
    if (warning) {
      void toast('warning', warning)
      return false
    }
    guard.accept()
    return true
  }

  function append(name: string, app: ConversationApp): Conversation {
    records.data.push(makeConversation(name, app, apps.Config.model))
    records.thisIndex = records.data.length - 1
    records.AddRecord()
    return records.thisData
  }

  /**
   * The catalogue's first step: with more than one conversation, an empty last one is removed
   * (and its document deleted). Returns whether it was the current one.
   */
  function dropEmptyLast(): boolean {
    if (records.data.length <= 1) return false
    const lastIndex = records.data.length - 1
    const last = records.data[lastIndex]
    if (!isReplaceableLast(last)) return false
    if (isCloudId(last._id)) records.Delete(last._id)
    const wasCurrent = records.thisIndex === lastIndex
    records.data.splice(lastIndex, 1)
    if (records.thisIndex > records.data.length - 1) records.thisIndex = records.data.length - 1
    return wasCurrent
  }

  return { admit, append, dropEmptyLast }
}
