// The conversation list, the catalogue panel and the settings against the real service: the
// limits signed out and in, deleting, the clean-ups, opening apps, the conversation editor,
// the settings' single cloud write, and a rename seen on a second device.
import assert from 'node:assert/strict'
import { mkdtemp, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { waitFor } from './lib/expect.mjs'
import {
  addCloudConversations,
  cloudConversations,
  conversation,
  listLength,
  listNames,
  openAsGuest,
  reloadAsGuest,
  signInOn,
  signUpAndStart,
  stored,
  warningShown,
  watchCloud,
} from './lib/chat-page.mjs'

const GUARD = 550
const GUEST_LIMIT = '会话达到上限，登录账号可解除限制！'
const LIMIT = '会话数量超出上限，请删除部分会话后再试！'
const CONFIRM = '.el-message-box .el-button--primary'

const newConversation = (page) => page.locator('.col-record .new-conversation').click()
const items = (page) => page.locator('.col-record .list-item')
const current = (page) => page.locator('.col-record .list-item.listActive .item-name').innerText()
const tile = (page, name) => page.locator('.app-panel .app-item', { has: page.locator('.app-item-name', { hasText: new RegExp(`^${name}$`) }) })
const tab = (page, label) => page.locator('.app-panel .el-tabs__item', { hasText: label }).click()
const updates = (calls, collection) => calls.filter((c) => c.collection === collection && c.action === 'update')

/** Puts a guest's list into local storage and restarts the page. */
async function guestWith(page, list, thisIndex) {
  await openAsGuest(page)
  await page.evaluate(({ data, thisIndex }) => localStorage.setItem('vexo_record', JSON.stringify({ data, thisIndex })), { data: list, thisIndex })
  await reloadAsGuest(page)
}

const greeting = { user: '', ai: '你好，请发送需要润色的文本。', tips: '_dOVZ' }
const exchange = { user: '问题', ai: '回答', type: 'md', id: 'abcdefghij' }
const tool = (id, name, img) => ({ id, name, emoji: '', img, describe: '', aiwords: '', type: 'aiplus' })

export const timeout = 120_000

// This file signs up several accounts from one address: its own service, with room for them
// under the per-address limit of mailed codes (10 an hour by default).
export async function setup() {
  const dir = await mkdtemp(join(tmpdir(), 'tamsa-conversations-e2e-'))
  const config = join(dir, 'settings.json')
  await writeFile(config, JSON.stringify({ accounts: { codes_per_address: 100 } }))
  return { env: { TAMSA_CONFIG: config }, teardown: () => rm(dir, { recursive: true, force: true }) }
}

export const tests = {
  async 'a guest keeps at most five conversations, and two quick clicks add one'({ page }) {
    await openAsGuest(page)
    await listLength(page, 1)
    await newConversation(page)
    await newConversation(page)
    await listLength(page, 2)
    for (let n = 3; n <= 5; n++) {
      await page.waitForTimeout(GUARD)
      await newConversation(page)
      await listLength(page, n)
    }
    assert.equal(await current(page), '新建会话')
    await page.waitForTimeout(GUARD)
    await newConversation(page)
    await warningShown(page, GUEST_LIMIT)
    await page.waitForTimeout(300)
    assert.equal(await items(page).count(), 5)
    assert.equal((await stored(page, 'vexo_record')).data.length, 5)
  },

  async 'signed in, the 35th conversation can be added and the 36th cannot'({ page, service }) {
    const account = await signUpAndStart(page, service)
    await addCloudConversations(page, Array.from({ length: 34 }, (_, i) => conversation({ name: `会话${i}`, record: [exchange], count: 1 })))
    await page.reload()
    await page.waitForSelector('#flex-height')
    await listLength(page, 34)
    const calls = watchCloud(page)
    await newConversation(page)
    await listLength(page, 35)
    // The new conversation gets its document at once.
    await waitFor(() => calls.some((c) => c.action === 'add'), { message: 'the add of the 35th' })
    await page.waitForTimeout(GUARD)
    await newConversation(page)
    await warningShown(page, LIMIT)
    assert.equal(await items(page).count(), 35)
    await waitFor(async () => (await cloudConversations(page, account.uid)).length === 35, { message: '35 documents' })
  },

  async 'deleting the current and then another conversation opens the first, and removes the documents'({ page, service }) {
    const account = await signUpAndStart(page, service)
    await addCloudConversations(page, [
      conversation({ name: '第一', record: [{ ...exchange, user: '第一的问题' }], count: 1 }),
      conversation({ name: '第二', record: [exchange], count: 1 }),
      conversation({ name: '第三', record: [exchange], count: 1 }),
    ])
    await page.reload()
    await page.waitForSelector('#flex-height')
    await listLength(page, 3)
    await items(page).nth(2).click()
    assert.equal(await current(page), '第三')

    await items(page).nth(2).locator('.item-delete').click()
    await page.locator('.el-message-box', { hasText: '确认删除『 第三 』会话？' }).waitFor()
    await page.locator(CONFIRM).click()
    await listLength(page, 2)
    assert.equal(await current(page), '第一')
    // The first conversation's entries were never loaded on this device: opening reads them.
    await page.locator('.ai-item .user-li', { hasText: '第一的问题' }).waitFor()

    await items(page).nth(1).click()
    await items(page).nth(0).click()
    await items(page).nth(1).locator('.item-delete').click()
    await page.locator(CONFIRM).click()
    await listLength(page, 1)
    assert.deepEqual(await listNames(page), ['第一'])
    await waitFor(async () => (await cloudConversations(page, account.uid)).map((d) => d.name).join() === '第一', { message: 'one document left' })

    // The last conversation stays.
    await items(page).nth(0).locator('.item-delete').click()
    await warningShown(page, '最后一个会话就留着吧！')
    assert.equal(await items(page).count(), 1)
  },

  async 'each clean-up keeps the current conversation'({ page }) {
    const list = () => [
      conversation({ _id: 'full1', name: '有内容', record: [exchange], count: 1 }),
      conversation({ _id: 'blank', name: '空白' }),
      conversation({ _id: 'greet', name: '只有招呼', app: { id: '_dOVZ', name: '文本润色', emoji: '📝', type: 'text', aiwords: greeting.ai }, record: [greeting], count: 1 }),
      conversation({ _id: 'tool1', name: '搜索', app: tool('plus_search', '搜索', './AiPlus/search.png'), record: [exchange], count: 1 }),
      conversation({ _id: 'tool2', name: '图像', app: tool('plus_img', '图像', './AiPlus/xianche.png') }),
      conversation({ _id: 'mine', name: '当前空白' }),
    ]
    const cases = [
      { choice: '删除空白会话', kept: ['有内容', '搜索', '当前空白'] },
      { choice: '删除𝐀𝐈+会话', kept: ['有内容', '空白', '只有招呼', '当前空白'] },
    ]
    for (const { choice, kept } of cases) {
      await guestWith(page, list(), 5)
      await page.locator('.col-record .foot-clean').click()
      await page.locator('.clean-choice', { hasText: choice }).click()
      await page.locator('.clean-confirm').click()
      await listLength(page, kept.length)
      assert.deepEqual(await listNames(page), kept, choice)
      assert.equal(await current(page), '当前空白')
      const s = await stored(page, 'vexo_record')
      assert.equal(s.data[s.thisIndex]._id, 'mine')
    }

    await guestWith(page, list(), 3)
    await page.locator('.col-record .foot-clean').click()
    await page.locator('.clean-choice', { hasText: '删除全部会话' }).click()
    await page.locator('.clean-confirm').click()
    await listLength(page, 1)
    assert.deepEqual(await listNames(page), ['默认会话'])
    await page.locator('.empty-title').waitFor()
  },

  async 'opening apps: a greeting shows first, an empty last conversation is replaced, a tool waits for its panel'({ page, pageErrors }) {
    await openAsGuest(page)
    // The heading of the guide questions is there whether or not questions are shown.
    await page.locator('.guide-title', { hasText: '你可以这样问' }).waitFor()

    await tab(page, '文本')
    await tile(page, '文本润色').click()
    await listLength(page, 2)
    assert.equal(await current(page), '文本润色')
    await page.locator('.ai-item .ai-hui-box', { hasText: greeting.ai }).waitFor()
    await page.locator('.chat-header .chat-title', { hasText: '文本润色' }).waitFor()
    assert.equal(await tile(page, '文本润色').getAttribute('class').then((c) => c.includes('app_active')), true)

    // The last conversation holds only its greeting: picking another app replaces it.
    await page.waitForTimeout(GUARD)
    await tab(page, '角色')
    await tile(page, 'TamsaAI').click()
    await waitFor(async () => (await listNames(page)).join() === '默认会话,TamsaAI', { message: 'the greeting-only conversation replaced' })
    // An app without a greeting opens on the empty state.
    await page.locator('.empty-title').waitFor()
    assert.equal(await page.locator('.ai-item').count(), 0)

    // A conversation with an entry stays when the next app opens.
    await page.locator('.edit-box textarea').fill('你好')
    await page.press('.edit-box textarea', 'Enter')
    await page.waitForSelector('.ai-item:last-child .ai-hui-options', { timeout: 30_000 })
    await page.waitForTimeout(GUARD)
    await page.locator('.ai-plus-item', { hasText: '链接' }).click()
    await waitFor(async () => (await listNames(page)).join() === '默认会话,TamsaAI,链接', { message: 'a tool conversation added' })
    const input = page.locator('.edit-box textarea')
    assert.equal(await input.isDisabled(), true)
    assert.equal(await input.getAttribute('placeholder'), '问问TamsaAI，Enter 发送 / Shift+Enter 换行')
    assert.equal(await page.locator('.col-chat.plusApp').count(), 1)
    assert.equal(await page.locator('.col-record .list-item.plusApp .item-model').count(), 0)
    assert.deepEqual(pageErrors, [])
  },

  async 'the editor changes name and model with one write; saving unchanged writes nothing'({ page, service }) {
    await signUpAndStart(page, service)
    await newConversation(page)
    // The new conversation has its document once the add has answered.
    const id = await waitFor(async () => {
      const s = await stored(page, 'vexo_record')
      const c = s.data[s.thisIndex]
      return c._id.length > 6 && c._id
    }, { message: 'a cloud id' })
    const calls = watchCloud(page)

    await page.locator('.chat-header .model-label').click()
    const dialog = page.locator('.el-dialog', { hasText: '编辑会话' })
    await dialog.locator('.record-edit-save').click()
    await dialog.waitFor({ state: 'hidden' })
    await page.waitForTimeout(500)
    assert.deepEqual(updates(calls, 'User-Record'), [])

    await page.locator('.chat-header .model-label').click()
    await dialog.locator('.record-edit-name input').fill('改过的名字')
    await dialog.locator('.record-edit-model').click()
    await page.locator('.vx-hub .el-select-dropdown__item', { hasText: '离线演示模型' }).click()
    await dialog.locator('.record-edit-save').click()
    await page.locator('.chat-header .chat-title', { hasText: '改过的名字' }).waitFor()
    await page.locator('.chat-header .model-name', { hasText: '离线演示模型' }).waitFor()
    await waitFor(() => updates(calls, 'User-Record').length === 1, { message: 'one update' })
    await page.waitForTimeout(500)
    const [write] = updates(calls, 'User-Record')
    assert.equal(write.doc, id)
    assert.equal(write.data.name, '改过的名字')
    assert.equal(write.data.model, 'offline')
    assert.equal(updates(calls, 'User-Record').length, 1)
    assert.equal(await page.locator('.col-record .list-item.listActive .item-model-name').innerText(), '离线演示模型')
  },

  async 'settings are written once when left changed, and not at all when unchanged'({ page, service }) {
    await signUpAndStart(page, service)
    const calls = watchCloud(page)
    const dialog = page.locator('.el-dialog', { hasText: 'AI配置' })
    const close = async () => {
      await dialog.locator('.el-dialog__headerbtn').click()
      await dialog.waitFor({ state: 'hidden' })
      await page.waitForTimeout(500)
    }

    await page.locator('.col-record .foot-setup').click()
    await dialog.waitFor()
    await close()
    assert.deepEqual(updates(calls, 'User-APP'), [])

    // Changed and changed back: the whole Config is as it was.
    await page.locator('.col-record .foot-setup').click()
    await dialog.locator('.steup-context').click()
    await dialog.locator('.steup-context').click()
    await close()
    assert.deepEqual(updates(calls, 'User-APP'), [])

    await page.locator('.col-record .foot-setup').click()
    await dialog.locator('.steup-temperature .el-radio-button', { hasText: '创新' }).click()
    await dialog.locator('.steup-lenovo').click()
    await close()
    await waitFor(() => updates(calls, 'User-APP').length === 1, { message: 'one write of Config' })
    assert.deepEqual(updates(calls, 'User-APP')[0].data.Config, { model: 'vx_hub', temperature: 1.1, context: true, lenovo: false })

    // The settings page writes when it is left.
    await page.goto('/m_setup')
    await page.locator('.steup-page .steup-context').click()
    await page.waitForTimeout(300)
    assert.equal(updates(calls, 'User-APP').length, 1)
    await page.locator('.page-bar').click()
    await page.waitForSelector('#flex-height')
    await waitFor(() => updates(calls, 'User-APP').length === 2, { message: 'the write on leaving' })
    assert.equal(updates(calls, 'User-APP')[1].data.Config.context, false)
    // A visit without a change writes nothing.
    await page.goto('/m_setup')
    await page.locator('.page-bar').click()
    await page.waitForSelector('#flex-height')
    await page.waitForTimeout(500)
    assert.equal(updates(calls, 'User-APP').length, 2)
    assert.equal((await stored(page, 'vexo_app')).Config.context, false)
  },

  async 'a conversation renamed on one device shows renamed on another'({ page, browser, baseURL, service }) {
    const account = await signUpAndStart(page, service)
    await newConversation(page)
    await waitFor(async () => {
      const s = await stored(page, 'vexo_record')
      return s.data[s.thisIndex]._id.length > 6
    }, { message: 'a cloud id' })
    await items(page).nth(1).locator('.item-edit').click()
    await page.locator('.el-dialog .record-edit-name input').fill('两台设备')
    await page.locator('.el-dialog .record-edit-save').click()
    await waitFor(async () => (await cloudConversations(page, account.uid)).some((d) => d.name === '两台设备'), { message: 'the rename in the cloud' })

    const other = await browser.newContext({ baseURL, viewport: { width: 1400, height: 800 }, locale: 'zh-CN' })
    try {
      const second = await other.newPage()
      await signInOn(second, account)
      await second.locator('.col-record .list-item .item-name', { hasText: '两台设备' }).waitFor()
    } finally {
      await other.close()
    }
  },

  async 'the narrow layout: the list and the catalogue in their drawers'({ browser, baseURL }) {
    const narrow = await browser.newContext({ baseURL, viewport: { width: 420, height: 820 }, locale: 'zh-CN' })
    try {
      const page = await narrow.newPage()
      await openAsGuest(page)
      const drawer = page.locator('.phone-record')
      const shown = async () => (await drawer.boundingBox()).x
      assert.ok((await shown()) < -200)
      await page.locator('.chat-header-narrow .records-button').click()
      await waitFor(async () => (await shown()) === 0, { message: 'the drawer open' })
      await page.locator('.phone-record-active').waitFor()
      assert.deepEqual(await drawer.locator('.plus-item').allInnerTexts(), ['搜索', '链接', '文档', '图像'])
      await drawer.locator('.new-conversation').click()
      await waitFor(async () => (await shown()) < -200, { message: 'the drawer closed after a new conversation' })
      await page.locator('.chat-header-narrow .chat-title', { hasText: '新建会话' }).waitFor()

      await page.locator('.chat-header-narrow .records-button').click()
      await page.locator('.phone-record-active').waitFor()
      await drawer.locator('.apps-button').click()
      const sheet = page.locator('.m-app-drawer')
      await sheet.waitFor()
      await sheet.locator('.app-item', { hasText: 'vove' }).click()
      await sheet.waitFor({ state: 'hidden' })
      await page.locator('.chat-header-narrow .chat-title', { hasText: 'vove' }).waitFor()
      await page.locator('.ai-item', { hasText: '嗨~ 想我了吗 ♪' }).waitFor()
      // The empty "新建会话" was the last conversation: it made way for vove.
      assert.deepEqual((await stored(page, 'vexo_record')).data.map((c) => c.name), ['默认会话', 'vove'])
    } finally {
      await narrow.close()
    }
  },
}
