import { defineStore, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { createStoreRegistry, tolerantParse } from '@/foundation/stores'

const defaults = () => ({
  user: { name: 'guest', prefs: { theme: 'light', size: 14 } },
  list: [1, 2, 3],
  flag: true,
  label: 'x',
})

const useProbe = defineStore('vexo_probe', { state: defaults, persist: true })
const useUnpersisted = defineStore('vexo_plain', { state: () => ({ n: 1 }) })

describe('persistence rule', () => {
  beforeEach(() => {
    localStorage.clear()
    setActivePinia(createStoreRegistry())
  })

  it.each([
    [
      'nested objects merge field by field, arrays and scalars replace, missing fields keep defaults',
      { user: { prefs: { size: 20 } }, list: [9], flag: false },
      { user: { name: 'guest', prefs: { theme: 'light', size: 20 } }, list: [9], flag: false, label: 'x' },
    ],
    [
      'an array where an object was expected replaces it',
      { user: ['odd'] },
      { ...defaults(), user: ['odd'] },
    ],
    ['an empty array replaces a full one', { list: [] }, { ...defaults(), list: [] }],
  ])('%s', (_name, stored, expected) => {
    localStorage.setItem('vexo_probe', JSON.stringify(stored))
    expect(useProbe().$state).toEqual(expected)
  })

  it.each([
    ['text that is not JSON', 'not json {'],
    ['a JSON string', '"hello"'],
    ['a JSON array', '[1,2]'],
    ['null', 'null'],
  ])('%s leaves the defaults', (_name, text) => {
    localStorage.setItem('vexo_probe', text)
    expect(useProbe().$state).toEqual(defaults())
  })

  it('drops __proto__ and constructor.prototype while parsing', () => {
    localStorage.setItem(
      'vexo_probe',
      '{"__proto__":{"polluted":1},"user":{"constructor":{"prototype":{"polluted":2}},"name":"ann"}}',
    )
    const store = useProbe()
    expect(({} as Record<string, unknown>).polluted).toBeUndefined()
    expect(store.user.name).toBe('ann')
    expect(Object.keys(store.$state)).not.toContain('__proto__')
    expect(Object.prototype.hasOwnProperty.call(store.user, 'constructor')).toBe(false)
    expect(tolerantParse('{"a":{"constructor":{"x":1}}}')).toEqual({ a: { constructor: { x: 1 } } })
  })

  it('writes the whole state under the store id after every change, and on $persist', async () => {
    const store = useProbe()
    store.user.prefs.theme = 'dark'
    await nextTick()
    expect(JSON.parse(localStorage.getItem('vexo_probe')!)).toEqual({
      ...defaults(),
      user: { name: 'guest', prefs: { theme: 'dark', size: 14 } },
    })
    localStorage.removeItem('vexo_probe')
    store.$persist()
    expect(JSON.parse(localStorage.getItem('vexo_probe')!).user.prefs.theme).toBe('dark')
  })

  it('restores after a restart, and a deleted key gives the defaults again', async () => {
    useProbe().label = 'kept'
    await nextTick()
    setActivePinia(createStoreRegistry())
    expect(useProbe().label).toBe('kept')
    localStorage.removeItem('vexo_probe')
    setActivePinia(createStoreRegistry())
    expect(useProbe().$state).toEqual(defaults())
  })

  it('stores without persist are never written', async () => {
    useUnpersisted().n = 2
    await nextTick()
    expect(localStorage.getItem('vexo_plain')).toBeNull()
  })
})
