// The user app form: its required fields, and what saving and deleting do to the app store
// and the cloud copy, driven through the mounted form and the real store.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { ElMessageBox } from 'element-plus'
import { useUserStore } from '../../../../account/stores/user'
import { dbCalls, freshStores, settle, startPeer, type Peer } from '../../../../foundation/cloud/__tests__/cloud-peer'
import type { AppRecord } from '../../../data/app-data'
import { useAppStore } from '../../../stores/app'
import add_app_com from '../add_app_com.vue'
import { emptyForm, formErrors } from '../add_app_com'

let peer: Peer
beforeAll(async () => (peer = await startPeer()))
afterAll(() => peer.close())

let wrapper: VueWrapper<any> | undefined
beforeEach(async () => {
  await freshStores(useUserStore, useAppStore)
  peer.reset()
})
afterEach(async () => {
  await settle()
  wrapper?.unmount()
  wrapper = undefined
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

describe('required fields', () => {
  const filled = { ...emptyForm(), type: 'role', name: '助手', prompt: '你是助手' }
  it.each([
    { name: 'all filled', form: filled, errors: {} },
    { name: 'no category', form: { ...filled, type: '' }, errors: { type: '应用分类不能为空' } },
    { name: 'no name', form: { ...filled, name: '' }, errors: { name: '应用名称不能为空' } },
    { name: 'no prompt', form: { ...filled, prompt: '' }, errors: { prompt: 'AI指令不能为空' } },
    { name: 'a fresh form', form: emptyForm(), errors: { type: '应用分类不能为空', name: '应用名称不能为空', prompt: 'AI指令不能为空' } },
    { name: 'spaces count as content', form: { ...filled, name: ' ', prompt: '   ' }, errors: {} },
    { name: 'an empty greeting is fine', form: { ...filled, aiwords: '' }, errors: {} },
  ])('$name', ({ form, errors }) => {
    expect(formErrors(form)).toEqual(errors)
  })
})

const app = (id: string, type: string, over: Partial<AppRecord> = {}): AppRecord => ({
  id, name: id, emoji: '🤖', describe: '', aiwords: '', type, prompt: 'p', user: true, ...over,
})

function mountForm() {
  wrapper = mount(add_app_com, { global: { plugins: [getActivePinia()!] }, attachTo: document.body })
  return wrapper
}

async function fill(values: Partial<AppRecord>) {
  Object.assign(wrapper!.vm.$.setupState.form, values)
  await flushPromises()
}

const appWrites = () => dbCalls(peer).filter((c) => c.collection === 'User-APP' && c.action === 'update')

// Mounting the form with Element Plus takes seconds on a busy machine.
describe('saving', { timeout: 20_000 }, () => {
  beforeEach(() => Object.assign(useUserStore(), { uid: 'u1', token: 't' }))

  it('creates the first app of a category without a list, with a fresh id and no description', async () => {
    const store = useAppStore()
    expect(store.APPData.tool).toBeUndefined()
    const form = mountForm()
    form.vm.init({ type: 'tool' })
    await fill({ name: '翻译官', prompt: '把中文译成英文', aiwords: '你好', describe: 'ignored' })
    await form.vm.sure()
    expect(store.APPData.tool).toHaveLength(1)
    const made = store.APPData.tool[0]
    expect(made).toMatchObject({ name: '翻译官', prompt: '把中文译成英文', aiwords: '你好', describe: '', type: 'tool', user: true, emoji: '🤖' })
    expect(made.id).toMatch(/^[0-9A-Za-z]{5}$/)
    expect(form.emitted('success')).toEqual([['tool']])
    await settle()
    expect(appWrites().at(-1)).toMatchObject({ doc: 'u1', data: { APPData: { tool: [made] } } })
  })

  it('saves nothing when a required field is empty', async () => {
    const form = mountForm()
    form.vm.init({ type: 'role' })
    await fill({ name: '名字' })
    await form.vm.sure()
    // The field shows its error state after a short debounce.
    await new Promise((r) => setTimeout(r, 150))
    expect(form.text()).toContain('AI指令不能为空')
    expect(form.text()).not.toContain('应用名称不能为空')
    expect(useAppStore().APPData.role).toEqual([])
    expect(form.emitted('success')).toBeUndefined()
    await settle()
    expect(appWrites()).toEqual([])
  })

  it.each([
    { held: 30, mode: 'create', saved: true },
    { held: 31, mode: 'create', saved: false },
    { held: 31, mode: 'edit', saved: false },
  ])('a category holding $held apps: $mode saved=$saved', async ({ held, mode, saved }) => {
    const store = useAppStore()
    store.APPData.code = Array.from({ length: held }, (_, i) => app(`c${i}`, 'code'))
    const form = mountForm()
    form.vm.init(mode === 'create' ? { type: 'code' } : { data: store.APPData.code[3], index: 3 })
    await fill({ name: '新名字', prompt: 'p' })
    await form.vm.sure()
    const names = store.APPData.code.map((a) => a.name)
    expect(names.length).toBe(mode === 'create' && saved ? held + 1 : held)
    expect(names.includes('新名字')).toBe(saved)
  })

  it('edits in place and keeps the description; a new category moves the app there', async () => {
    const store = useAppStore()
    store.APPData.role = [app('a0', 'role', { describe: 'kept' }), app('a1', 'role')]
    const form = mountForm()
    form.vm.init({ data: store.APPData.role[0], index: 0 })
    await fill({ name: '改名' })
    await form.vm.sure()
    expect(store.APPData.role.map((a) => a.name)).toEqual(['改名', 'a1'])
    expect(store.APPData.role[0].describe).toBe('kept')
    expect(form.emitted('change')![0][0]).toMatchObject({ id: 'a0', name: '改名' })

    form.vm.init({ data: store.APPData.role[1], index: 1 })
    await fill({ type: 'tool' })
    await form.vm.sure()
    expect(store.APPData.role.map((a) => a.id)).toEqual(['a0'])
    expect(store.APPData.tool.map((a) => a.id)).toEqual(['a1'])
    expect(JSON.parse(localStorage.getItem('vexo_app')!).APPData.tool[0].id).toBe('a1')
  })

  it('deletes from the category the app was opened from, only after confirmation', async () => {
    const store = useAppStore()
    store.APPData.role = [app('r0', 'role')]
    store.APPData.life = [app('l0', 'life')]
    const confirm = vi.spyOn(ElMessageBox, 'confirm').mockRejectedValueOnce('cancel')
    const form = mountForm()
    form.vm.init({ data: store.APPData.role[0], index: 0 })
    await form.vm.cancelDelete()
    expect(store.APPData.role).toHaveLength(1)

    confirm.mockResolvedValueOnce('confirm' as any)
    await fill({ type: 'life' })
    await form.vm.cancelDelete()
    expect(confirm).toHaveBeenLastCalledWith('确认删除『 r0 』应用？', '删除', expect.anything())
    expect(store.APPData.role).toEqual([])
    expect(store.APPData.life.map((a) => a.id)).toEqual(['l0'])
    expect(form.emitted('deleteApp')).toEqual([['r0']])
  })
})

it('signed out, a saved app stays local and nothing goes to the cloud', { timeout: 20_000 }, async () => {
  const form = mountForm()
  form.vm.init({ type: 'game' })
  await fill({ name: '游戏', prompt: 'p' })
  await form.vm.sure()
  expect(useAppStore().APPData.game).toHaveLength(1)
  await settle()
  expect(appWrites()).toEqual([])
})
