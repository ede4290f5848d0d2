import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { ModelEntry } from '../../../foundation/remote-config'
import { deepCopy } from '../../../foundation/helpers/deep-copy'
import { useAppStore, resolveModel, repairModel } from '../app'
import { useUserStore } from '../../../account/stores/user'
import { dbCalls, freshStores, settle, startPeer, type Peer } from '../../../foundation/cloud/__tests__/cloud-peer'

let peer: Peer
beforeAll(async () => (peer = await startPeer()))
afterAll(() => peer.close())
beforeEach(async () => {
  await freshStores(useUserStore, useAppStore)
  peer.reset()
})

const m = (val: string, bol = true, over: Partial<ModelEntry> = {}): ModelEntry => ({ val, name: val.toUpperCase(), icon: 'gpt1', bol, ...over })

describe('modelObjFun', () => {
  it.each([
    { name: 'an offered, enabled default stays', list: [m('ds'), m('glm')], model: 'ds', expected: 'ds' },
    { name: 'a default the list lacks falls back', list: [m('glm')], model: 'ds', expected: 'vx_hub' },
    { name: 'a disabled default falls back', list: [m('ds', false)], model: 'ds', expected: 'vx_hub' },
    { name: 'a later duplicate wins (disabled)', list: [m('ds'), m('ds', false)], model: 'ds', expected: 'vx_hub' },
    { name: 'a later duplicate wins (enabled)', list: [m('ds', false), m('ds')], model: 'ds', expected: 'ds' },
    { name: 'an empty list keeps the hub', list: [], model: 'vx_hub', expected: 'vx_hub' },
    { name: 'a disabled hub from the list still resets to the hub id', list: [m('vx_hub', false)], model: 'ds', expected: 'vx_hub' },
  ])('$name', ({ list, model, expected }) => {
    const store = useAppStore()
    store.Config.model = model
    store.setModelList(list)
    expect(store.Config.model).toBe(expected)
    expect(Object.keys(store.modelObj)).toEqual(['vx_hub', ...new Set(list.map((e) => e.val).filter((v) => v !== 'vx_hub'))])
  })

  it('a list entry for the hub replaces the built-in one, name and icon included', () => {
    const store = useAppStore()
    store.setModelList([m('vx_hub', true, { name: 'Hub 2', icon: 'glm' })])
    expect(store.modelObj.vx_hub).toMatchObject({ name: 'Hub 2', icon: 'glm' })
    expect(resolveModel('unknown').name).toBe('Hub 2')
  })

  it('resolves and repairs a conversation model against the offered models', () => {
    const store = useAppStore()
    store.setModelList([m('ds'), m('old', false)])
    store.Config.model = 'ds'
    expect(resolveModel().val).toBe('ds')
    expect(resolveModel('old').val).toBe('old')
    const gone = { model: 'removed' }
    const disabled = { model: 'old' }
    const fine = { model: 'vx_hub' }
    ;[gone, disabled, fine].forEach(repairModel)
    expect([gone.model, disabled.model, fine.model]).toEqual(['ds', 'ds', 'vx_hub'])
  })
})

describe('SYNC', () => {
  it.each([
    { uid: 'u1', field: 'APPData', writes: 1 },
    { uid: 'u1', field: 'Config', writes: 1 },
    { uid: 'u1', field: 'modelList', writes: 0 },
    { uid: '', field: 'Config', writes: 0 },
  ])('uid "$uid", field $field: $writes write(s)', async ({ uid, field, writes }) => {
    useUserStore().uid = uid
    const store = useAppStore()
    store.APPData.role.push({ id: 'abcde', name: 'mine', emoji: '🐱', describe: '', aiwords: '', type: 'role', prompt: 'p', user: true })
    store.Config.temperature = 0.6
    store.SYNC(field)
    await settle()
    const calls = dbCalls(peer)
    expect(calls).toHaveLength(writes)
    if (writes) {
      expect(calls[0]).toMatchObject({ collection: 'User-APP', action: 'update', doc: uid })
      expect(calls[0].data).toEqual({ [field]: deepCopy((store as any)[field]) })
    }
  })
})

describe('defaults', () => {
  it('start with empty user apps (no tool key), the hub model and suggestions on', () => {
    const store = useAppStore()
    expect(Object.keys(store.APPData)).toEqual(['role', 'office', 'life', 'learn', 'text', 'code', 'game'])
    expect(store.Config).toEqual({ model: 'vx_hub', temperature: 1, context: true, lenovo: true })
    expect(store.modelObj).toEqual({ vx_hub: { bol: true, icon: 'vx_hub', name: 'TamsaHub', val: 'vx_hub' } })
  })
})
