// User apps as a user meets them: made in the catalogue's dialog, opened as a conversation
// whose instruction reaches the model (a fake upstream on loopback), changed, moved to
// another category, deleted, and following the account to a second device.
import assert from 'node:assert/strict'
import { waitFor } from './lib/expect.mjs'
import { signInOn, signUpAndStart, stored } from './lib/chat-page.mjs'
import { startFakeUpstream } from './lib/fake-upstream.mjs'

let upstream

export const timeout = 120_000

export async function setup() {
  upstream = await startFakeUpstream()
  return { env: { TAMSA_UPSTREAM_URL: upstream.url }, teardown: () => upstream.close() }
}

const editor = (page) => page.locator('.el-dialog.add-app-dialog')
const pane = (page) => page.locator('.col-app .el-tab-pane:visible')
const tile = (page, name) => pane(page).locator('.app-item', { hasText: name })
const toast = (page, text) => page.locator('.el-message', { hasText: text }).first().waitFor({ timeout: 10_000 })
const tab = (page, key) => page.locator(`.col-app .tab-${key}`).click()

async function pickCategory(page, label) {
  await editor(page).locator('.add-app-type').click()
  await page.locator('.el-select-dropdown__item:visible', { hasText: label }).click()
}

async function fillForm(page, { name, prompt, aiwords }) {
  const form = editor(page)
  if (name !== undefined) await form.locator('.add-app-name input').fill(name)
  if (prompt !== undefined) await form.locator('.add-app-prompt textarea').fill(prompt)
  if (aiwords !== undefined) await form.locator('.add-app-aiwords textarea').fill(aiwords)
}

const sure = (page) => editor(page).locator('.vexo-dialog-footer .el-button--primary').click()

async function ask(page, text) {
  const before = upstream.requests.length
  await page.fill('.edit-box textarea', text)
  await page.press('.edit-box textarea', 'Enter')
  return waitFor(() => upstream.requests[before], { timeout: 20_000, message: 'the upstream request' })
}

export const tests = {
  async 'create, use, change, move and delete a user app; the account carries it to another device'({ page, browser, baseURL, service }) {
    const account = await signUpAndStart(page, service)

    // Create in the role tab: the form refuses an empty instruction first.
    await pane(page).locator('.create-app').click()
    await editor(page).waitFor()
    assert.equal(await editor(page).locator('.el-dialog__title').innerText(), '创建AI应用')
    assert.equal(await editor(page).locator('.el-button--danger').count(), 0, 'no delete button when creating')
    await fillForm(page, { name: '翻译官' })
    await sure(page)
    await toast(page, '请检查表单信息')
    await editor(page).getByText('AI指令不能为空').waitFor()
    await fillForm(page, { prompt: '你是翻译官，把中文译成英文。', aiwords: '请发送要翻译的中文' })
    await sure(page)
    await toast(page, 'AI应用添加成功')
    await editor(page).waitFor({ state: 'hidden' })
    // A user app is listed before the built-in apps of its category.
    assert.equal(await pane(page).locator('.app-item .app-item-name').first().innerText(), '翻译官')

    // Opening it starts a conversation with its greeting; its instruction goes to the model.
    await tile(page, '翻译官').click()
    await page.locator('#flex-height', { hasText: '请发送要翻译的中文' }).waitFor()
    const first = await ask(page, '你好世界')
    assert.equal(first.messages[0].role, 'system')
    assert.ok(first.messages[0].content.includes('你是翻译官，把中文译成英文。'), JSON.stringify(first.messages[0]))
    assert.ok(first.messages.some((m) => m.role === 'user' && m.content.includes('你好世界')))

    // Change its instruction and move it to the tool tab; the open conversation follows.
    await tile(page, '翻译官').locator('.app-item-edit').click()
    assert.equal(await editor(page).locator('.el-dialog__title').innerText(), '编辑AI应用')
    await fillForm(page, { name: '英译官', prompt: '你是英译官。' })
    await pickCategory(page, '工具')
    await sure(page)
    await toast(page, 'AI应用修改成功')
    await tile(page, '英译官').waitFor()
    assert.equal(await page.locator('.col-app .el-tabs__item.is-active').innerText(), '工具')
    assert.equal(await pane(page).locator('.app-item .app-item-name').first().innerText(), '英译官')
    let apps = await stored(page, 'vexo_app')
    assert.deepEqual(apps.APPData.role, [])
    assert.equal(apps.APPData.tool[0].name, '英译官')
    const second = await ask(page, '再来一句')
    const current = await stored(page, 'vexo_record')
    assert.ok(second.messages[0].content.includes('你是英译官。'),
      `the changed instruction is sent: ${JSON.stringify({ sent: second.messages, requests: upstream.requests.length, app: current.data[current.thisIndex].app })}`)

    // The cloud copy: a second device signed in as the same user lists the app.
    const other = await browser.newContext({ baseURL, viewport: { width: 1400, height: 800 } })
    try {
      const device = await other.newPage()
      await signInOn(device, account)
      await tab(device, 'tool')
      await tile(device, '英译官').waitFor()
    } finally {
      await other.close()
    }

    // Delete after confirming: the open conversation falls back to the default app.
    await tile(page, '英译官').locator('.app-item-edit').click()
    await editor(page).locator('.el-button--danger', { hasText: '删除' }).click()
    const box = page.locator('.el-message-box')
    assert.ok((await box.innerText()).includes('确认删除『 英译官 』应用？'))
    await box.locator('.el-button--primary').click()
    await tile(page, '英译官').waitFor({ state: 'detached' })
    apps = await stored(page, 'vexo_app')
    assert.deepEqual(apps.APPData.tool, [])
    assert.equal(await page.locator('.col-app .el-tabs__item.is-active').innerText(), '角色')
    const records = await stored(page, 'vexo_record')
    assert.equal(records.data[records.thisIndex].app.id, 'vexo')
    await waitFor(async () => {
      const doc = await page.evaluate(async (uid) => (await uniCloud.database().collection('User-APP').doc(uid).get()).result.data[0], account.uid)
      return doc && Array.isArray(doc.APPData.tool) && doc.APPData.tool.length === 0
    }, { message: 'the deletion in the cloud copy' })
  },

  async 'the page editor creates from a category link and edits only the app the link still names'({ page, service }) {
    await signUpAndStart(page, service)
    await page.goto('/m_addapp?type=life')
    assert.equal(await page.title(), 'TamsaAI - 创建AI应用')
    await page.locator('.add-app-name input').fill('菜谱')
    await page.locator('.add-app-prompt textarea').fill('推荐家常菜')
    await page.locator('.m-add-app-sure', { hasText: '创建应用' }).click()
    await page.waitForURL((url) => url.pathname === '/')
    const made = (await stored(page, 'vexo_app')).APPData.life[0]
    assert.equal(made.name, '菜谱')

    // A link to another id at that index opens the form to create, with the category only.
    await page.goto(`/m_addapp?type=life&index=0&id=${made.id === 'xxxxx' ? 'yyyyy' : 'xxxxx'}`)
    await page.locator('.m-add-app-sure', { hasText: '创建应用' }).waitFor()
    assert.equal(await page.locator('.m-add-app-delete').count(), 0)
    assert.equal(await page.locator('.add-app-name input').inputValue(), '')

    await page.goto(`/m_addapp?type=life&index=0&id=${made.id}`)
    await page.locator('.m-add-app-sure', { hasText: '修改应用' }).waitFor()
    assert.equal(await page.locator('.add-app-name input').inputValue(), '菜谱')
    await page.locator('.add-app-name input').fill('家常菜')
    await page.locator('.m-add-app-sure').click()
    await page.waitForURL((url) => url.pathname === '/')
    assert.equal((await stored(page, 'vexo_app')).APPData.life[0].name, '家常菜')
  },
}
