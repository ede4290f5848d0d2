// Settings: one cloud write of `Config` when the form is left changed, none otherwise.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { h, nextTick } from 'vue'
import { RouterView, createMemoryHistory, createRouter } from 'vue-router'
import { useUserStore } from '../../account/stores/user'
import { dbCalls, freshStores, settle, startPeer, type Peer } from '../../foundation/cloud/__tests__/cloud-peer'
import config from '../components/config/config.vue'
import { createSnapshot } from '../steup'
import { useAppStore } from '../stores/app'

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
})

const signIn = () => Object.assign(useUserStore(), { uid: 'u1', token: 't' })
const configWrites = () => dbCalls(peer).filter((c) => c.collection === 'User-APP' && c.action === 'update')

describe('the snapshot rule', () => {
  it.each([
    { name: 'nothing changed', change: () => {}, writes: 0 },
    { name: 'a value changed', change: (c: any) => (c.temperature = 0.6), writes: 1 },
    { name: 'changed and changed back', change: (c: any) => ((c.context = false), (c.context = true)), writes: 0 },
    { name: 'a field added', change: (c: any) => (c.extra = 1), writes: 1 },
  ])('$name: $writes write(s), and a second flush adds none', ({ change, writes }) => {
    const config: Record<string, unknown> = { model: 'vx_hub', temperature: 1, context: true, lenovo: true }
    let written = 0
    const snapshot = createSnapshot(
      () => config,
      () => written++,
    )
    change(config)
    snapshot.flush()
    snapshot.flush()
    expect(written).toBe(writes)
  })
})

describe('settings dialog', () => {
  async function open() {
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/', component: { render: () => null } }] })
    await router.push('/')
    // The dialog says it closes from its leave transition, which the default stub never runs.
    wrapper = mount(config, { global: { plugins: [getActivePinia()!, router], stubs: { transition: false } }, attachTo: document.body })
    await wrapper.vm.show()
    await flushPromises()
  }
  const close = async () => {
    wrapper!.vm.close()
    await flushPromises()
    await settle()
  }
  const click = (selector: string) => (document.querySelector(selector) as HTMLElement).click()

  it('opening and closing without a change writes nothing; a change is written once, whole', async () => {
    signIn()
    await open()
    await close()
    expect(configWrites()).toEqual([])

    await wrapper!.vm.show()
    await flushPromises()
    click('.steup-temperature .el-radio-button:first-child input')
    click('.steup-context')
    await nextTick()
    await close()
    expect(useAppStore().Config).toMatchObject({ temperature: 0.6, context: false })
    expect(configWrites()).toEqual([{ collection: 'User-APP', action: 'update', doc: 'u1', data: { Config: { model: 'vx_hub', temperature: 0.6, context: false, lenovo: true } } }])

    // The next opening takes a fresh snapshot: closing again writes nothing more.
    await wrapper!.vm.show()
    await flushPromises()
    await close()
    expect(configWrites()).toHaveLength(1)
  })

  it('a guest changes settings on the device only', async () => {
    await open()
    click('.steup-lenovo')
    await nextTick()
    await close()
    expect(useAppStore().Config.lenovo).toBe(false)
    expect(dbCalls(peer)).toEqual([])
  })

  it('a stored Config without lenovo shows the switch off and stores false, without a write', async () => {
    signIn()
    const apps = useAppStore()
    apps.Config = { model: 'vx_hub', temperature: 1, context: true }
    await open()
    expect(apps.Config.lenovo).toBe(false)
    expect(document.querySelector('.steup-lenovo')?.classList.contains('is-checked')).toBe(false)
    await close()
    expect(configWrites()).toEqual([])
  })
})

describe('settings page', () => {
  it('leaving /m_setup writes a changed Config once, before the navigation completes', async () => {
    signIn()
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/', name: 'home', component: { render: () => h('div', 'home') } },
        { path: '/m_setup', name: 'm_setup', component: () => import('../steup.vue') },
      ],
    })
    await router.push('/m_setup')
    wrapper = mount({ render: () => h(RouterView) }, { global: { plugins: [getActivePinia()!, router] }, attachTo: document.body })
    await flushPromises()
    expect(wrapper.find('.page-bar').exists()).toBe(true)
    useAppStore().Config.model = 'gpt-x'
    await wrapper.find('.page-bar').trigger('click')
    await flushPromises()
    await settle()
    expect(router.currentRoute.value.name).toBe('home')
    expect(configWrites()).toEqual([expect.objectContaining({ data: { Config: expect.objectContaining({ model: 'gpt-x' }) } })])

    // Unchanged, a visit writes nothing.
    peer.reset()
    await router.push('/m_setup')
    await flushPromises()
    await router.push('/')
    await flushPromises()
    await settle()
    expect(configWrites()).toEqual([])
  })
})
