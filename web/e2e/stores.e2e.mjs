// The stores' sync as a user meets it: conversations follow the account to a second device,
// and an expired sign-in at start leaves a guest who keeps the local conversations.
//
// Accounts are made the way the sign-in dialog makes them, through the page's cloud kit:
// `A_User-EmailCode` mails a code (dev mode writes mail to <data dir>/outbox), then
// `uni-id-co.registerUserByEmail`; the resulting uid and token go into `vexo_user`.
import assert from 'node:assert/strict'
import { readdir, readFile } from 'node:fs/promises'
import { join } from 'node:path'
import { waitFor } from './lib/expect.mjs'

const INPUT = '.edit-box textarea'
const PASSWORD = 'pass1234'

const randomEmail = () => `s${Date.now().toString(36)}${Math.random().toString(36).slice(2, 8)}@example.com`

async function mailedCode(service, email) {
  return waitFor(
    async () => {
      const dir = join(service.dataDir, 'outbox')
      for (const f of (await readdir(dir).catch(() => [])).sort().reverse()) {
        const text = await readFile(join(dir, f), 'utf8')
        const m = text.includes(`To: ${email}`) && /\b(\d{6})\b/.exec(text.split('\r\n\r\n').slice(1).join('\n'))
        if (m) return m[1]
      }
      return null
    },
    { message: `a mailed code for ${email}` },
  )
}

/** Stores a signed-in user the way a successful sign-in leaves it, then restarts the page. */
async function becomeUser(page, reply, email) {
  await page.evaluate(
    ({ uid, token, email }) =>
      localStorage.setItem('vexo_user', JSON.stringify({ uid, token, email, name: email, emoji: '🤔', register_date: 0, wx: false })),
    { uid: reply.uid, token: reply.newToken.token, email },
  )
  await page.reload()
  await page.waitForSelector('#flex-height')
  // The start-up reads run first; a question typed meanwhile is refused as busy.
  await page.waitForSelector('.send-btn')
}

// The input box's one-time introduction opens a second after the page and takes the focus.
const noTour = (page) => page.addInitScript(() => localStorage.setItem('tour_active', 'huida'))

async function signUp(page, service) {
  const email = randomEmail()
  await noTour(page)
  await page.goto('/')
  await page.waitForSelector('#flex-height')
  await page.evaluate((email) => uniCloud.callFunction({ name: 'A_User-EmailCode', data: { email, method: 'sendCode', scene: 'register' } }), email)
  const code = await mailedCode(service, email)
  const reply = await page.evaluate(
    (a) => uniCloud.importObject('uni-id-co').registerUserByEmail(a),
    { email, password: PASSWORD, code, nickname: Math.random().toString(36).slice(2, 12) },
  )
  await becomeUser(page, reply, email)
  return email
}

const stored = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(k) ?? 'null'), key)

export const timeout = 90_000

export const tests = {
  async 'a conversation saved on one device opens with its entries on another'({ page, browser, baseURL, service }) {
    const email = await signUp(page, service)
    await page.fill(INPUT, '同步测试的问题')
    await page.press(INPUT, 'Enter')
    // The saved answer gives the conversation its cloud document.
    const id = await waitFor(async () => {
      const s = await stored(page, 'vexo_record')
      const c = s?.data[s.thisIndex]
      return c && c._id.length > 6 && c.record.length === 1 && c._id
    }, { timeout: 30_000, message: 'a cloud id for the conversation' })

    const other = await browser.newContext({ baseURL, viewport: { width: 1400, height: 800 } })
    try {
      const second = await other.newPage()
      await noTour(second)
      await second.goto('/')
      await second.waitForSelector('#flex-height')
      const reply = await second.evaluate(
        (a) => uniCloud.importObject('uni-id-co').login(a),
        { email, password: PASSWORD, captcha: 'abcdef' },
      )
      await becomeUser(second, reply, email)
      await second.locator('.ai-item', { hasText: '同步测试的问题' }).waitFor({ timeout: 15_000 })
      const s = await stored(second, 'vexo_record')
      assert.deepEqual(s.data.map((c) => c._id), [id])
      assert.equal(s.data[0].record[0].user, '同步测试的问题')
    } finally {
      await other.close()
    }
  },

  async 'an expired sign-in at start leaves a guest with the local conversations'({ page }) {
    await page.goto('/')
    await page.waitForSelector('#flex-height')
    const conversation = {
      _id: '1', name: '默认会话', model: 'vx_hub', app: { id: 'vexo', name: 'TamsaAI', emoji: 'vx', type: 'role', img: './img/logo.png' },
      record: [{ user: '本地的问题', ai: '本地的回答', type: 'md', id: 'abcdefghij' }], updata_time: 0, plus: {}, count: 1,
    }
    await page.evaluate((c) => {
      localStorage.setItem('vexo_user', JSON.stringify({ uid: 'f'.repeat(24), token: 'old', name: '旧用户', emoji: '🐱', email: 'old@example.com', register_date: 0, wx: false }))
      localStorage.setItem('vexo_record', JSON.stringify({ data: [c], thisIndex: 0 }))
      localStorage.setItem('uni_id_token', 'old')
      localStorage.setItem('uni_id_token_expired', String(Date.now() - 1000))
    }, conversation)
    await page.reload()
    await page.getByText('登录失效，请重新登录').waitFor({ timeout: 15_000 })
    await waitFor(async () => (await stored(page, 'vexo_user')).uid === '', { message: 'a guest' })
    const user = await stored(page, 'vexo_user')
    assert.equal(user.name, '游客')
    assert.equal(user.emoji, '🐱')
    assert.equal(await page.evaluate(() => localStorage.getItem('uni_id_token')), null)
    assert.equal(await page.evaluate(() => localStorage.getItem('uni_id_token_expired')), null)
    assert.deepEqual((await stored(page, 'vexo_record')).data[0].record, conversation.record)
    await page.locator('.ai-item', { hasText: '本地的问题' }).waitFor()
  },
}
