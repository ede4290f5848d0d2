import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { setActivePinia } from 'pinia'
import { h } from 'vue'
import { createMemoryHistory, createRouter, RouterView } from 'vue-router'
import { createStoreRegistry } from '../../foundation/stores'
import { beforeEachGuard, routes } from '../../foundation/router'
import { remoteConfig } from '../../foundation/remote-config'
import { withFakeCloud } from '../../foundation/cloud/__tests__/fake-cloud'
import { useRecordStore } from '../stores/record'
import { piece, startPeer } from './sse-peer'

/** Waits generously: the loopback peer and the page share a busy machine. */
const until = <T>(check: () => T) => vi.waitFor(check, { timeout: 5000 })

// The page signs a guest's start in with its dialog, which reads the cloud kit.
withFakeCloud()

let peer: Awaited<ReturnType<typeof startPeer>>
beforeAll(async () => (peer = await startPeer()))
afterAll(() => peer.close())

const greeting = '你好，请发送需要润色的文本。'

function storeConversation(record: object[], app: object = { id: 'vexo', name: 'TamsaAI', emoji: 'vx', type: 'role' }) {
  const conversation = { _id: 'k3Jd9', name: '默认会话', model: 'vx_hub', app, record, updata_time: 0, plus: {}, count: record.length }
  localStorage.setItem('vexo_record', JSON.stringify({ data: [conversation], thisIndex: 0 }))
}

async function mountPage() {
  const pinia = createStoreRegistry()
  setActivePinia(pinia)
  const router = createRouter({ history: createMemoryHistory(), routes })
  router.beforeEach(beforeEachGuard)
  await router.push('/')
  const wrapper = mount({ render: () => h(RouterView) }, { global: { plugins: [pinia, router] }, attachTo: document.body })
  await flushPromises()
  return { wrapper, router }
}

// Mounting the whole page with its answer renderer is slow on a busy machine.
describe('chat page', { timeout: 30_000 }, () => {
  let start: ReturnType<typeof vi.spyOn>
  beforeEach(() => {
    localStorage.clear()
    remoteConfig.state.guides = []
    remoteConfig.state.doc = null
    // The stored copy stands in for the document; nothing is fetched from outside.
    const original = remoteConfig.start
    start = vi.spyOn(remoteConfig, 'start').mockImplementation((_fetch, onModels) => original(false, onModels))
  })
  afterEach(() => {
    start.mockRestore()
    document.body.innerHTML = ''
  })

  it('runs the start-up work on the first entry only, and shows the stored conversation at once', async () => {
    storeConversation([{ user: 'stored question', ai: '**stored**', type: 'md' }])
    const { wrapper, router } = await mountPage()
    expect(start).toHaveBeenLastCalledWith(true, expect.any(Function))
    expect(wrapper.find('.user-li').text()).toContain('stored question')
    expect(wrapper.find('.ai-hui-html-box').html()).toContain('<strong>stored</strong>')

    await router.push('/m_setup')
    await router.push('/')
    await flushPromises()
    expect(start).toHaveBeenLastCalledWith(false)
    wrapper.unmount()
  })

  it('a guide question sets the three switches from its tags and is sent at once', async () => {
    localStorage.setItem('CloudData', JSON.stringify({ APIURL: peer.url, GuideWenList: [{ title: '做一份海报', tag: [3] }] }))
    storeConversation([], { id: 'vexo', name: 'TamsaAI', emoji: 'vx', type: 'role', reasoning: true, network: true })
    const { wrapper } = await mountPage()
    const guide = wrapper.find('.guide-item')
    expect(guide.text()).toBe('做一份海报')
    await guide.trigger('click')
    const request = await peer.next()
    expect(request.body.messages).toEqual([{ role: 'user', content: '做一份海报' }])
    expect(request.body.appData).toMatchObject({ reasoning: false, network: false, loadhtml: true })
    request.end(piece({ content: '<ul><li>海报</li></ul>' }) + 'data: [DONE]\n\n')
    await until(() => expect(useRecordStore().thisData.record).toHaveLength(1))
    expect(wrapper.find('#AIHTMLID0 li').text()).toBe('海报')
    wrapper.unmount()
  })

  it.each([
    ['no entries', true, []],
    ['a lone greeting without text', true, [{ user: '', ai: '', tips: 'vexo' }]],
    ['a greeting with text', false, [{ user: '', ai: greeting, tips: '_dOVZ' }]],
    ['a question', false, [{ user: 'q', ai: 'a', type: 'md' }]],
  ])('with %s the empty state shows: %s', async (_, empty, record) => {
    storeConversation(record)
    const { wrapper } = await mountPage()
    expect(wrapper.find('.empty-title').exists()).toBe(empty)
    wrapper.unmount()
  })

  it('clearing after confirmation leaves only the greeting of the conversation app', async () => {
    storeConversation([{ user: 'q', ai: 'a', type: 'md' }], { id: '_dOVZ', name: '文本润色', emoji: '📝', type: 'text', aiwords: greeting })
    const { wrapper } = await mountPage()
    await wrapper.find('.clear-button').trigger('click')
    await until(() => expect(document.querySelector('.el-message-box')?.textContent).toContain('清空当前会话'))
    ;(document.querySelector('.el-message-box .el-button--primary') as HTMLElement).click()
    await until(() => expect(useRecordStore().thisData.record[0].tips).toBe('_dOVZ'))
    expect(useRecordStore().thisData.record).toHaveLength(1)
    expect(useRecordStore().thisData.record[0]).toMatchObject({ user: '', ai: greeting, tips: '_dOVZ' })
    await flushPromises()
    expect(wrapper.findAll('.ai-item')).toHaveLength(1)
    // The greeting's row, without a question (its text is the renderer's to show).
    expect(wrapper.find('.ai-item .al-li._dOVZ').exists()).toBe(true)
    expect(wrapper.find('.ai-item .user-li').exists()).toBe(false)
    wrapper.unmount()
  })

  it('deleting the last exchange stores the whole rest, beyond the usual 80, without display fields', async () => {
    const record = Array.from({ length: 85 }, (_, i) => ({ user: `q${i}`, ai: `a${i}`, type: 'md', rea_active: ['1'], reasoning: 'r' }))
    storeConversation(record)
    const { wrapper } = await mountPage()
    await wrapper.findAll('.ai-item').at(-1)!.find('.option-delete').trigger('click')
    await until(() => expect(document.querySelector('.el-message-box')?.textContent).toContain('确认删除单条会话？'))
    ;(document.querySelector('.el-message-box .el-button--primary') as HTMLElement).click()
    await until(() => expect(useRecordStore().thisData.record).toHaveLength(84))
    const stored = useRecordStore().thisData
    expect(stored.count).toBe(84)
    expect(stored.record[0]).toEqual({ user: 'q0', ai: 'a0', type: 'md', rea_active: [], reasoning: 'r' })
    expect(stored.record.at(-1)!.user).toBe('q83')
    wrapper.unmount()
  })
})
