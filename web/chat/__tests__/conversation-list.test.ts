// The conversation list and the catalogue panel against the real stores;
// cloud writes go to a loopback peer through the real kit.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { nextTick, type Component } from 'vue'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { useUserStore } from '../../account/stores/user'
import { appData, plusApps, type AppRecord } from '../../apps/data/app-data'
import { useAppStore } from '../../apps/stores/app'
import { cloudId, dbCalls, freshStores, settle, startPeer, type Peer } from '../../foundation/cloud/__tests__/cloud-peer'
import { defaultConversation, useRecordStore, type Conversation, type Entry } from '../stores/record'
import record from '../components/record/record.vue'
import application from '../components/application/application.vue'
import { appLists } from '../components/application/application'
import { GUEST_LIMIT_TEXT, LIMIT_TEXT } from '../composables/new-conversation'
import { LAST_ONE_TEXT } from '../components/record/record'

const feedback = vi.hoisted(() => ({ toast: vi.fn(), confirmBox: vi.fn() }))
vi.mock('../../foundation/helpers/feedback', async (original) => ({
  ...(await original<typeof import('../../foundation/helpers/feedback')>()),
  toast: feedback.toast,
  confirmBox: feedback.confirmBox,
}))

let peer: Peer
beforeAll(async () => (peer = await startPeer()))
afterAll(() => peer.close())

let wrapper: VueWrapper<any> | undefined
let router: Router
let now = 1_700_000_000_000
beforeEach(async () => {
  await freshStores(useUserStore, useRecordStore, useAppStore)
  peer.reset()
  feedback.toast.mockReset()
  feedback.confirmBox.mockReset().mockResolvedValue('confirm')
  // The 500 ms guard reads the clock; each test moves it on by hand.
  vi.spyOn(Date, 'now').mockImplementation(() => now)
})
afterEach(async () => {
  // Writes a test started without awaiting land before the next test's peer log starts.
  await settle()
  wrapper?.unmount()
  wrapper = undefined
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

const later = (ms = 600) => (now += ms)
const signIn = () => Object.assign(useUserStore(), { uid: 'u1', token: 't' })
const greeting = (id = '_dOVZ'): Entry => ({ user: '', ai: 'hi', tips: id })
const question: Entry = { user: 'q', ai: 'a', id: 'm1', type: 'md' }

function conv(_id: string, over: Partial<Conversation> = {}): Conversation {
  return { ...defaultConversation(), _id, name: _id, updata_time: 1, ...over }
}

/** A list of `n` conversations with entries, ids "c0".."c{n-1}" (cloud ids when signed in). */
function fill(n: number, cloud = false, last?: Partial<Conversation>) {
  const store = useRecordStore()
  store.data = Array.from({ length: n }, (_, i) => conv(cloud ? cloudId(i + 1) : `c${i}`, { record: [question], count: 1 }))
  if (last) Object.assign(store.data[n - 1], last)
  store.thisIndex = 0
}

async function mountIt(component: Component, props: Record<string, unknown> = {}) {
  const page = { render: () => null }
  router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', name: 'home', component: page },
      { path: '/m_setup', name: 'm_setup', component: page },
      { path: '/m_addapp', name: 'm_addapp', component: page },
    ],
  })
  await router.push('/')
  wrapper = mount(component, { props, global: { plugins: [getActivePinia()!, router] }, attachTo: document.body })
  await flushPromises()
  return wrapper
}

const ids = () => useRecordStore().data.map((c) => c._id)
const warned = () => feedback.toast.mock.calls.filter(([kind]) => kind === 'warning').map(([, text]) => text)

describe('conversation list', () => {
  it('a new conversation is the default app with the default model; clicks within 500 ms count once', async () => {
    useAppStore().Config.model = 'gpt-x'
    const list = await mountIt(record)
    await list.find('.new-conversation').trigger('click')
    later(499)
    await list.find('.new-conversation').trigger('click')
    const store = useRecordStore()
    expect(store.data).toHaveLength(2)
    expect(store.thisIndex).toBe(1)
    expect(store.thisData).toMatchObject({
      _id: expect.stringMatching(/^[0-9A-Za-z]{5}$/),
      name: '新建会话',
      model: 'gpt-x',
      app: { id: 'vexo', name: 'TamsaAI', emoji: 'vx', type: 'role', img: './img/logo.png' },
      record: [],
      plus: {},
      count: 0,
      updata_time: now - 499,
    })
    expect(list.emitted()).toMatchObject({ switchStop: [[]], switch: [[]] })
    later(1)
    await list.find('.new-conversation').trigger('click')
    expect(store.data).toHaveLength(3)
  })

  it.each([
    { signedIn: false, count: 4, added: true, warning: undefined },
    { signedIn: false, count: 5, added: false, warning: GUEST_LIMIT_TEXT },
    { signedIn: true, count: 5, added: true, warning: undefined },
    { signedIn: true, count: 34, added: true, warning: undefined },
    { signedIn: true, count: 35, added: false, warning: LIMIT_TEXT },
  ])('signed in $signedIn with $count conversations: added $added', async ({ signedIn, count, added, warning }) => {
    if (signedIn) signIn()
    fill(count, signedIn)
    const list = await mountIt(record)
    await list.find('.new-conversation').trigger('click')
    expect(useRecordStore().data).toHaveLength(added ? count + 1 : count)
    expect(warned()).toEqual(warning ? [warning] : [])
    expect(list.emitted('switch') ?? []).toHaveLength(added ? 1 : 0)
    await settle()
    // Signed in, the new conversation gets its document at once.
    expect(dbCalls(peer).filter((c) => c.action === 'add')).toHaveLength(added && signedIn ? 1 : 0)
    if (!added) {
      // A refused click does not start the guard.
      fill(count - 1, signedIn)
      await list.find('.new-conversation').trigger('click')
      expect(useRecordStore().data).toHaveLength(count)
    }
  })

  it('the drawer offers the four tools; a tool conversation keeps the limits and the guard', async () => {
    fill(3)
    const list = await mountIt(record, { className: 'phoneRecordDrawer' })
    const items = list.findAll('.plus-item')
    expect(items.map((i) => i.text())).toEqual(['搜索', '链接', '文档', '图像'])
    await items[3].trigger('click')
    await items[0].trigger('click')
    expect(useRecordStore().thisData).toMatchObject({ name: '图像', app: plusApps[3], record: [], plus: {}, count: 0 })
    expect(ids()).toHaveLength(4)
    later()
    await items[0].trigger('click')
    expect(ids()).toHaveLength(5)
    later()
    await items[1].trigger('click')
    expect(ids()).toHaveLength(5)
    expect(warned()).toEqual([GUEST_LIMIT_TEXT])
    // Only the list and the tool conversations show no model.
    expect(list.findAll('.list-item.plusApp')).toHaveLength(2)
    expect(list.findAll('.list-item.plusApp .item-model')).toHaveLength(0)
  })

  it('an item shows its count when its entries were never loaded, else the loaded entries', async () => {
    const store = useRecordStore()
    store.data = [conv('a', { record: [], count: 3 }), conv('b', { record: [question, question], count: 0 })]
    const list = await mountIt(record)
    expect(list.findAll('.item-count').map((c) => c.text())).toEqual(['3条', '2条'])
    expect(list.findAll('.item-model-name').map((c) => c.text())).toEqual(['TamsaHub', 'TamsaHub'])
    expect(list.findAll('.list-item')[0].classes()).toContain('listActive')
  })

  it('selecting stops the answer first, then switches', async () => {
    fill(3)
    const list = await mountIt(record)
    await list.findAll('.list-item')[2].trigger('click')
    expect(useRecordStore().thisIndex).toBe(2)
    expect(Object.keys(list.emitted()).filter((k) => k.startsWith('switch'))).toEqual(['switchStop', 'switch'])
  })

  it.each([
    { name: 'the current one', current: 2, target: 2 },
    { name: 'another one', current: 2, target: 1 },
  ])('deleting $name makes the first conversation current and removes its document', async ({ current, target }) => {
    signIn()
    fill(4, true)
    useRecordStore().thisIndex = current
    const list = await mountIt(record)
    await list.findAll('.item-delete')[target].trigger('click')
    await flushPromises()
    expect(feedback.confirmBox).toHaveBeenCalledWith(`确认删除『 ${cloudId(target + 1)} 』会话？`, '删除')
    expect(ids()).toEqual([1, 2, 3, 4].filter((n) => n !== target + 1).map(cloudId))
    expect(useRecordStore().thisIndex).toBe(0)
    expect(list.emitted('switch')).toEqual([['del']])
    // The delete control does not also select the item.
    expect(list.emitted('switchStop')).toBeUndefined()
    await settle()
    expect(dbCalls(peer)).toEqual([expect.objectContaining({ action: 'remove', doc: cloudId(target + 1) })])
  })

  it('the only conversation is never deleted, empty or not; a declined box deletes nothing', async () => {
    useRecordStore().data = [conv('only', { record: [question] })]
    const list = await mountIt(record)
    await list.find('.item-delete').trigger('click')
    expect(warned()).toEqual([LAST_ONE_TEXT])
    expect(feedback.confirmBox).not.toHaveBeenCalled()

    fill(2)
    await nextTick()
    feedback.confirmBox.mockRejectedValueOnce('cancel')
    await list.findAll('.item-delete')[1].trigger('click')
    await flushPromises()
    expect(ids()).toEqual(['c0', 'c1'])
    expect(list.emitted('switch')).toBeUndefined()
  })

  async function cleanUp(list: VueWrapper<any>, choice: string) {
    await list.find('.foot-clean').trigger('click')
    await flushPromises()
    const box = document.querySelector('.clean-choices')!
    expect(box.querySelector('.clean-active')?.textContent?.trim()).toBe('删除空白会话')
    ;(box.querySelector(`.clean-${choice}`) as HTMLElement).click()
    await nextTick()
    ;(document.querySelector('.clean-confirm') as HTMLElement).click()
    await flushPromises()
  }

  it.each([
    {
      choice: 'NullEmpty',
      data: () => [conv('full', { record: [question] }), conv('blank', { record: [], count: 0 }), conv('greet', { record: [greeting()] }), conv('unread', { record: [], count: 3 }), conv('mine', { record: [] })],
      kept: ['full', 'unread', 'mine'],
    },
    {
      choice: 'AIEmpty',
      data: () => [conv('tool1', { app: plusApps[0] }), conv('chat'), conv('mine', { app: plusApps[1] }), conv('tool2', { app: plusApps[2], record: [question] })],
      kept: ['chat', 'mine'],
    },
  ])('clean-up $choice keeps the current conversation current without reopening it', async ({ choice, data, kept }) => {
    const store = useRecordStore()
    store.data = data()
    store.thisIndex = store.data.findIndex((c) => c._id === 'mine')
    const list = await mountIt(record)
    await cleanUp(list, choice)
    expect(ids()).toEqual(kept)
    expect(store.thisData._id).toBe('mine')
    expect(list.emitted('switch')).toBeUndefined()
  })

  it('clean-up of everything leaves one default conversation with the default model, and clears the cloud', async () => {
    signIn()
    fill(3, true)
    useAppStore().Config.model = 'gpt-x'
    const list = await mountIt(record)
    await cleanUp(list, 'Empty')
    const store = useRecordStore()
    expect(store.data).toHaveLength(1)
    expect(store.thisData).toMatchObject({ _id: '1', name: '默认会话', model: 'gpt-x', record: [] })
    expect(store.thisData.app).not.toHaveProperty('prompt')
    expect(list.emitted('switch')).toEqual([['del']])
    await settle()
    expect(dbCalls(peer)).toEqual([expect.objectContaining({ action: 'remove', where: { uid: 'u1' } })])
  })

  it('the editor writes name and model once when they changed, and nothing when they did not', async () => {
    signIn()
    fill(2, true)
    const apps = useAppStore()
    apps.setModelList([{ val: 'gpt-x', name: 'GPT X', icon: 'gpt1', bol: true }])
    const list = await mountIt(record)
    const edit = async (index: number, name?: string) => {
      await list.findAll('.item-edit')[index].trigger('click')
      await flushPromises()
      const input = document.querySelector('.record-edit-name input') as HTMLInputElement
      if (name !== undefined) {
        input.value = name
        input.dispatchEvent(new Event('input'))
      }
      await nextTick()
      ;(document.querySelector('.record-edit-save') as HTMLElement).click()
      await flushPromises()
    }
    await edit(1)
    await settle()
    expect(dbCalls(peer)).toEqual([])

    // The field takes at most 15 characters.
    expect(document.querySelector('.record-edit-name input')?.getAttribute('maxlength')).toBe('15')
    await edit(1, '新的名字')
    await settle()
    const store = useRecordStore()
    expect(store.data[1].name).toBe('新的名字')
    expect(dbCalls(peer)).toEqual([expect.objectContaining({ action: 'update', doc: cloudId(2), data: expect.objectContaining({ name: '新的名字', model: 'vx_hub' }) })])
    expect(Object.keys(dbCalls(peer)[0].data).sort()).toEqual(['app', 'model', 'name', 'updata_time'])
    // Editing does not select: the first conversation stays current.
    expect(store.thisIndex).toBe(0)

    peer.reset()
    await edit(1, '')
    await settle()
    expect(store.data[1].name).toBe('')
    expect(dbCalls(peer)).toHaveLength(1)
  })

  it('settings: the dialog on wide layouts, the page in the drawer', async () => {
    const wide = await mountIt(record)
    await wide.find('.foot-setup').trigger('click')
    await flushPromises()
    expect(document.querySelector('.PC_config')).not.toBeNull()
    wide.unmount()
    document.body.innerHTML = ''
    const drawer = await mountIt(record, { className: 'phoneRecordDrawer' })
    drawer.vm.setupClick()
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/m_setup')
  })
})

describe('catalogue panel', () => {
  const userApp = (id: string, type: string): AppRecord => ({ id, name: id, emoji: '🤖', describe: '', aiwords: '', type, prompt: 'p', user: true })

  it.each([
    { signedIn: false, role: ['vexo'], tool: ['_vxss'] },
    { signedIn: true, role: ['mine1', 'vexo'], tool: ['mine2', '_vxss'] },
  ])('signed in $signedIn: user apps first only while signed in, the tool key included', ({ signedIn, role, tool }) => {
    const lists = appLists({ role: [userApp('mine1', 'role')], tool: [userApp('mine2', 'tool')] }, signedIn)
    expect(lists.role.slice(0, role.length).map((a) => a.id)).toEqual(role)
    expect(lists.tool.slice(0, tool.length).map((a) => a.id)).toEqual(tool)
    expect(lists.code).toHaveLength(appData.code.length)
    // The built-in rows are copies: the lists never hand out the catalogue itself.
    expect(lists.role.at(-1)).not.toBe(appData.role.at(-1))
  })

  const tile = (panel: VueWrapper<any>, name: string) => panel.findAll('.app-item').find((t) => t.find('.app-item-name').text() === name)!

  it.each([
    { name: 'a guest with 5 whose last is empty: the empty one is replaced, 5 stay', n: 5, last: { record: [], count: 0 }, total: 5, replaced: true },
    { name: 'a last conversation holding only a greeting is replaced', n: 3, last: { record: [greeting()] }, total: 3, replaced: true },
    { name: 'an empty tool conversation that produced something stays', n: 3, last: { record: [], count: 0, plus: { success: true } }, total: 4, replaced: false },
    { name: 'a cloud conversation whose entries were not read stays', n: 3, last: { record: [], count: 4 }, total: 4, replaced: false },
    { name: 'a conversation with a question stays', n: 3, last: {}, total: 4, replaced: false },
    { name: 'exactly one conversation, empty, stays', n: 1, last: { record: [], count: 0 }, total: 2, replaced: false },
  ])('$name', async ({ n, last, total, replaced }) => {
    fill(n, false, last)
    const panel = await mountIt(application)
    await tile(panel, 'vove').trigger('click')
    const store = useRecordStore()
    expect(store.data).toHaveLength(total)
    expect(ids().includes(`c${n - 1}`)).toBe(!replaced)
    expect(store.thisIndex).toBe(total - 1)
    expect(store.thisData).toMatchObject({ name: 'vove', app: { id: '_9tIu', img: './app_img/alxy.png' }, record: [], plus: {}, count: 0 })
    expect(panel.emitted('switchRecord')).toEqual([[]])
    expect(warned()).toEqual([])
  })

  it('the same app again opens another conversation; two clicks within 500 ms open one', async () => {
    fill(1)
    const panel = await mountIt(application)
    await tile(panel, 'TamsaAI').trigger('click')
    await tile(panel, 'TamsaAI').trigger('click')
    expect(ids()).toHaveLength(2)
    // The new one is empty, so the next pick replaces it; a question makes it stay.
    useRecordStore().thisData.record.push(question)
    later()
    await tile(panel, 'TamsaAI').trigger('click')
    expect(useRecordStore().data.map((c) => c.app.id)).toEqual(['vexo', 'vexo', 'vexo'])
    expect(panel.findAll('.app-item.app_active').map((t) => t.find('.app-item-name').text())).toEqual(['TamsaAI'])
  })

  it('a refused pick keeps the removal, and the current index inside the list', async () => {
    signIn()
    // 36 conversations (more than a list may grow to, as a cloud list may hold), the last one
    // empty and current.
    fill(36, true, { record: [], count: 0 })
    useRecordStore().thisIndex = 35
    const panel = await mountIt(application)
    await tile(panel, 'vove').trigger('click')
    const store = useRecordStore()
    expect(store.data).toHaveLength(35)
    expect(store.thisIndex).toBe(34)
    expect(store.thisData._id).toBe(cloudId(35))
    expect(warned()).toEqual([LIMIT_TEXT])
    expect(panel.emitted('switchRecord')).toEqual([[]])
    await settle()
    expect(dbCalls(peer)).toEqual([expect.objectContaining({ action: 'remove', doc: cloudId(36) })])
  })

  it('the AI+ row opens tool conversations; the code tab shows its tip', async () => {
    fill(1)
    const panel = await mountIt(application)
    expect(panel.findAll('.ai-plus-item').map((i) => i.text())).toEqual(['搜索', '链接', '文档', '图像'])
    await panel.findAll('.ai-plus-item')[1].trigger('click')
    expect(useRecordStore().thisData).toMatchObject({ name: '链接', app: { id: 'plus_docs', type: 'aiplus' } })
    expect(panel.find('.code-tip').text()).toBe('编程应用将使用编程大模型，体验更佳！')
  })

  it('signed out, creating an app asks to sign in; the user box offers sign-in', async () => {
    const panel = await mountIt(application)
    expect(panel.find('.user-login').text()).toBe('登录账号')
    await panel.find('.create-app').trigger('click')
    await flushPromises()
    expect(warned()).toEqual(['请先完成登录'])
    expect([...document.querySelectorAll('.el-dialog__title')].map((t) => t.textContent)).toContain('登录')
  })

  it('in the drawer, create and edit go to the editor page with their query', async () => {
    signIn()
    useAppStore().APPData.tool = [userApp('mine1', 'tool'), userApp('mine2', 'tool')]
    const panel = await mountIt(application, { className: 'phoneAppDrawer' })
    expect(panel.find('.user-box').exists()).toBe(false)
    const edits = panel.findAll('.app-item-edit')
    expect(edits).toHaveLength(2)
    await edits[1].trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.query).toEqual({ type: 'tool', index: '1', id: 'mine2' })
    // The edit control is not a pick.
    expect(ids()).toHaveLength(1)
    await panel.findAll('.create-app')[2].trigger('click')
    await flushPromises()
    expect(router.currentRoute.value.query).toEqual({ type: 'tool' })
  })

  it('the editor results: a changed or deleted app of the current conversation replaces its app', async () => {
    signIn()
    const mine = userApp('mine1', 'role')
    useAppStore().APPData.role = [mine]
    fill(1)
    const panel = await mountIt(application)
    await tile(panel, 'mine1').trigger('click')
    const editor = panel.findComponent({ name: 'add_app' })

    editor.vm.$emit('change', { ...mine, name: '新名字', type: 'game' })
    await nextTick()
    expect(useRecordStore().thisData.app).toMatchObject({ id: 'mine1', name: '新名字', type: 'game' })
    expect(panel.emitted('switchAPP')).toEqual([[expect.objectContaining({ id: 'mine1', name: '新名字' })]])
    expect(panel.find('.el-tabs__item.is-active').text()).toContain('娱乐')

    editor.vm.$emit('deleteApp', 'other')
    editor.vm.$emit('change', { ...userApp('other', 'text') })
    await nextTick()
    expect(panel.emitted('switchAPP')).toHaveLength(1)
    expect(panel.find('.el-tabs__item.is-active').text()).toContain('文本')

    editor.vm.$emit('deleteApp', 'mine1')
    await nextTick()
    expect(useRecordStore().thisData.app).toEqual(appData.role[0])
    expect(panel.emitted('switchAPP')).toHaveLength(2)
    expect(panel.find('.el-tabs__item.is-active').text()).toContain('角色')

    editor.vm.$emit('success', 'code')
    await nextTick()
    expect(panel.find('.el-tabs__item.is-active').text()).toContain('编程')
  })
})
