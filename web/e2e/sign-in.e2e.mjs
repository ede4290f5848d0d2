// The sign-in and binding dialogs as a user meets them, against the real service: codes come
// from its dev outbox and WeChat is its dev stand-in, shown in the dialog's own QR frame.
import assert from 'node:assert/strict'
import { randomBytes } from 'node:crypto'
import { mkdtemp, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { waitFor } from './lib/expect.mjs'
import { freshEmail, kitPage, mailedCode, registerInPage } from './lib/accounts.mjs'

const loginDialog = (page) => page.locator('.el-dialog:has(.login)')

// Every toast's text is kept in session storage as it appears: a sign-in reloads the page right
// after its toast, sooner than a look at the page could catch it.
const recording = new WeakSet()
async function recordToasts(page) {
  if (recording.has(page)) return
  recording.add(page)
  await page.addInitScript(() => {
    new MutationObserver(() => {
      const fresh = [...document.querySelectorAll('.el-message:not([data-recorded])')]
      if (!fresh.length) return
      for (const m of fresh) m.setAttribute('data-recorded', '')
      const seen = JSON.parse(sessionStorage.getItem('__toasts') || '[]')
      sessionStorage.setItem('__toasts', JSON.stringify([...seen, ...fresh.map((m) => m.textContent.trim())]))
    }).observe(document, { childList: true, subtree: true })
  })
}

/** Waits for a toast whose text contains `text` (or matches it, a RegExp); each toast counts once. */
async function toast(page, text) {
  const hit = (t) => (text instanceof RegExp ? text.test(t) : t.includes(text))
  await waitFor(async () => {
    const seen = await page.evaluate(() => JSON.parse(sessionStorage.getItem('__toasts') || '[]'))
    const at = seen.findIndex(hit)
    if (at < 0) return false
    seen.splice(at, 1)
    await page.evaluate((rest) => sessionStorage.setItem('__toasts', JSON.stringify(rest)), seen)
    return true
  }, { timeout: 20_000, message: `a toast "${text}"` })
}
const userState = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('vexo_user') || '{}'))
const persona = () => 'p-' + randomBytes(5).toString('hex')

/** Opens the user centre as a guest, whose sign-in dialog opens by itself; optional local conversations. */
async function guestAtUserCentre(page, conversations) {
  await recordToasts(page)
  await page.goto('/m_user')
  if (conversations) {
    await page.evaluate((data) => localStorage.setItem('vexo_record', JSON.stringify({ data, thisIndex: 0 })), conversations)
    await page.reload()
  }
  const dialog = loginDialog(page)
  await dialog.waitFor()
  return dialog
}

const conversation = (name) => ({
  _id: 'k' + randomBytes(2).toString('hex'),
  name,
  model: 'vx_hub',
  app: { id: 'vexo', name: 'TamsaAI', emoji: 'vx', type: 'role', img: './img/logo.png', prompt: '' },
  record: [{ user: 'q of ' + name, ai: 'a of ' + name, type: 'md' }],
  updata_time: 0,
  plus: {},
  count: 1,
})

/** Waits for the fresh start at "/" that every sign-in ends with; returns the stored user. */
async function signedInAtHome(page, baseURL) {
  await page.waitForURL(`${baseURL}/`)
  return waitFor(async () => {
    const user = await userState(page)
    return user.uid ? user : null
  }, { message: 'a signed-in user in the store' })
}

/** Names of the signed-in account's conversations in the cloud. */
const cloudNames = (page, uid) =>
  page.evaluate(async (id) => {
    const reply = await window.uniCloud.database().collection('User-Record').where({ uid: id }).field({ name: true }).get()
    return reply.result.data.map((d) => d.name).sort()
  }, uid)

async function toEmailSignIn(dialog) {
  await dialog.locator('.login-link', { hasText: '邮箱登录' }).click()
  await dialog.locator('input[name=password]').waitFor()
}

async function emailSignIn(page, dialog, email, password) {
  await dialog.locator('input[name=email]').fill(email)
  await dialog.locator('input[name=password]').fill(password)
  await dialog.locator('.login-submit').click()
}

/** Scans the stand-in's QR page inside the dialog's frame as `who`. */
async function scan(scope, who) {
  const frame = scope.frameLocator('.wx-qr iframe')
  await frame.locator('input[name=persona]').fill(who)
  await frame.locator('#dev-wechat-confirm').click()
}

const frameState = (scope) => scope.locator('.wx-qr iframe').getAttribute('src').then((src) => new URL(src).searchParams.get('state'))

async function requestCodeAndFill(page, service, scope, email) {
  await scope.locator('input[name=email]').fill(email)
  await scope.locator('.account-code-button').click()
  await toast(page, '邮件已发送，请查收')
  await waitFor(async () => /^\d+ s$/.test(await scope.locator('.account-code-button').innerText()), { message: 'the countdown' })
  await scope.locator('input[name=code]').fill(await mailedCode(service, email))
}

async function openAccountDialog(page) {
  await page.goto('/m_user')
  await page.locator('.m-user-chip', { hasText: '账号信息' }).click()
  const dialog = page.locator('.el-dialog:has(.my-info)')
  await dialog.waitFor()
  return dialog
}

export const timeout = 90_000

// A service of its own: these journeys request more codes from one address than the hourly
// limit allows when they share it with the other account tests.
export async function setup() {
  const dir = await mkdtemp(join(tmpdir(), 'tamsa-sign-in-config-'))
  const config = join(dir, 'config.json')
  await writeFile(config, JSON.stringify({ accounts: { codes_per_address: 100 } }))
  return { env: { TAMSA_CONFIG: config }, teardown: () => rm(dir, { recursive: true, force: true }) }
}

export const tests = {
  async 'register in the dialog with a mailed code, the guest\'s conversations uploaded; sign out; sign in again'({ page, baseURL, service }) {
    const dialog = await guestAtUserCentre(page, [conversation('guest one')])
    // A desktop guest starts at the WeChat QR, titled after the e-mail state.
    assert.equal(await dialog.locator('.el-dialog__title').innerText(), '登录')
    await dialog.locator('.wx-qr iframe').waitFor()
    assert.equal(await dialog.locator('.el-dialog__headerbtn').count(), 0, 'no close button')

    await toEmailSignIn(dialog)
    await dialog.locator('.login-link', { hasText: '注册账号' }).click()
    assert.equal(await dialog.locator('.el-dialog__title').innerText(), '注册')
    assert.equal(await dialog.locator('.login-submit').innerText(), '注册')

    const email = freshEmail('reg')
    await requestCodeAndFill(page, service, dialog, email)
    // A second request within the countdown sends nothing.
    const mails = async () => (await import('node:fs/promises')).readdir(`${service.dataDir}/outbox`).then((f) => f.length)
    const before = await mails()
    await dialog.locator('.account-code-button').click()
    await page.waitForTimeout(500)
    assert.equal(await mails(), before)

    await dialog.locator('input[name=password]').fill('abc123')
    await dialog.locator('input[name=passwordEnter]').fill('abc124')
    await dialog.locator('input[name=passwordEnter]').press('Enter')
    await toast(page, '密码确认错误')
    await dialog.locator('input[name=passwordEnter]').fill('abc123')
    await dialog.locator('input[name=passwordEnter]').press('Enter')
    await toast(page, '注册成功')
    const user = await signedInAtHome(page, baseURL)
    assert.equal(user.email, email)
    assert.match(user.uid, /^[0-9a-f]{24}$/)
    assert.ok(user.token)
    assert.deepEqual(await cloudNames(page, user.uid), ['guest one'])

    // Sign-out asks first; cancelling changes nothing.
    let account = await openAccountDialog(page)
    await account.locator('.my-info-signout').click()
    const box = page.locator('.el-message-box')
    await box.getByText('确定退出登录？').waitFor()
    await box.locator('.el-button', { hasText: '取消' }).click()
    assert.equal((await userState(page)).uid, user.uid)
    await account.locator('.my-info-signout').click()
    await box.getByText('确定退出登录？').waitFor()
    await page.locator('.el-overlay-message-box').click({ position: { x: 20, y: 700 } })
    assert.equal(await box.isVisible(), true, 'a click outside does not close the confirmation')
    await page.evaluate(() => (window.__beforeSignOut = true))
    await box.locator('.el-button', { hasText: '确定' }).click()
    await waitFor(async () => !(await page.evaluate(() => window.__beforeSignOut)), { message: 'the reload after sign-out' })
    const guest = await waitFor(async () => {
      const u = await userState(page)
      return u.uid === '' || u.uid === undefined ? u : null
    })
    assert.equal(guest.name ?? '游客', '游客')
    assert.equal(guest.emoji ?? '🤔', '🤔')
    assert.equal(guest.email ?? '', '')
    assert.equal(guest.wx ?? false, false)
    assert.equal(await page.evaluate(() => localStorage.getItem('uni_id_token')), null)

    // Sign in again with the password.
    const again = await guestAtUserCentre(page)
    await toEmailSignIn(again)
    await again.locator('input[name=email]').fill(email)
    await again.locator('input[name=password]').fill('abc123')
    await again.locator('input[name=password]').press('Enter')
    await toast(page, '登录成功')
    assert.equal((await signedInAtHome(page, baseURL)).uid, user.uid)
    account = await openAccountDialog(page)
    assert.match(await account.innerText(), new RegExp(email.replace(/\./g, '\\.')))
  },

  async 'a wrong password is refused before anything is stored, and the lock is shown as the service words it'({ page, service }) {
    await kitPage(page)
    const { email } = await registerInPage(page, service, freshEmail('lock'), 'abc123')
    await page.evaluate(() => localStorage.clear())
    const dialog = await guestAtUserCentre(page)
    await toEmailSignIn(dialog)

    // Not in the password format: refused on the spot, nothing sent.
    let sent = 0
    page.on('request', (r) => r.url().includes('/uni-id-co/login') && sent++)
    await emailSignIn(page, dialog, email, 'abcdef')
    await toast(page, '密码错误')
    assert.equal(sent, 0)

    await emailSignIn(page, dialog, email, 'abc999')
    await toast(page, '邮箱或密码错误')
    const stored = await page.evaluate(() => ({ user: JSON.parse(localStorage.getItem('vexo_user') || '{}'), token: localStorage.getItem('uni_id_token') }))
    assert.equal(stored.user.uid ?? '', '')
    assert.equal(stored.token, null)
    assert.equal(await dialog.locator('.login-submit.is-loading').count(), 0)

    for (let i = 0; i < 4; i++) {
      await Promise.all([page.waitForResponse((r) => r.url().includes('/uni-id-co/login')), dialog.locator('.login-submit').click()])
    }
    await toast(page, /请\d+秒后再试/)
  },

  async 'reset the password in the dialog, then sign in with the new one'({ page, baseURL, service }) {
    await kitPage(page)
    const { email, uid } = await registerInPage(page, service, freshEmail('reset'), 'abc123')
    await page.evaluate(() => localStorage.clear())
    const dialog = await guestAtUserCentre(page)
    await toEmailSignIn(dialog)
    await dialog.locator('.login-link', { hasText: '忘记密码' }).click()
    assert.equal(await dialog.locator('.el-dialog__title').innerText(), '忘记密码')
    assert.equal(await dialog.locator('.login-submit').innerText(), '修改密码')
    await requestCodeAndFill(page, service, dialog, email)
    for (const [password, message] of [['abcdefg', '密码须包含字母和数字，长度6-16位'], ['new4567', null]]) {
      await dialog.locator('input[name=password]').fill(password)
      await dialog.locator('input[name=passwordEnter]').fill(password)
      await dialog.locator('.login-submit').click()
      if (message) await toast(page, message)
    }
    await toast(page, '密码修改成功')
    assert.equal(await dialog.locator('.el-dialog__title').innerText(), '登录')
    await emailSignIn(page, dialog, email, 'new4567')
    assert.equal((await signedInAtHome(page, baseURL)).uid, uid)
  },

  async 'WeChat: a first sign-in uploads the guest\'s conversations, a returning one does not'({ page, browser, baseURL }) {
    const who = persona()
    const dialog = await guestAtUserCentre(page, [conversation('before wechat')])
    await scan(dialog, who)
    await toast(page, '注册成功')
    const user = await signedInAtHome(page, baseURL)
    assert.equal(user.wx, true)
    assert.deepEqual(await cloudNames(page, user.uid), ['before wechat'])

    const other = await browser.newContext({ baseURL, viewport: { width: 1400, height: 800 } })
    try {
      const second = await other.newPage()
      const again = await guestAtUserCentre(second, [conversation('second device')])
      await scan(again, who)
      await toast(second, '登录成功')
      assert.equal((await signedInAtHome(second, baseURL)).uid, user.uid)
      assert.deepEqual(await cloudNames(second, user.uid), ['before wechat'])
    } finally {
      await other.close()
    }
  },

  async 'forged messages are ignored; a redirect without a code draws a new QR; then the real scan signs in'({ page, baseURL }) {
    const dialog = await guestAtUserCentre(page)
    await dialog.locator('.wx-qr iframe').waitFor()
    const exchanges = []
    page.on('request', (r) => r.url().includes('/uni-id-co/loginByWeixin') && exchanges.push(r.url()))

    // From the page itself and from another frame of the same origin: not the QR frame.
    await page.evaluate(() => {
      window.postMessage('wx_success$forged-top', '*')
      const f = document.createElement('iframe')
      f.srcdoc = '<script>parent.postMessage("wx_success$forged-sibling", "*")</script>'
      document.body.appendChild(f)
    })
    // From the QR frame's own window after it went to another origin.
    await page.evaluate(() => {
      document.querySelector('.wx-qr iframe').src = 'data:text/html,<script>parent.postMessage("wx_success$forged-origin", "*")</script>'
    })
    await page.waitForTimeout(1000)
    assert.deepEqual(exchanges, [])
    assert.equal((await userState(page)).uid ?? '', '')

    // The redirect page without a code: a warning, and a fresh frame with a new state text.
    await dialog.locator('.login-link', { hasText: '邮箱登录' }).click()
    await dialog.locator('.login-wx').click()
    const first = await frameState(dialog)
    assert.match(first, /^[0-9A-Za-z]{10}$/)
    await page.evaluate((url) => (document.querySelector('.wx-qr iframe').src = url), `${baseURL}/html/wx_bind.html?state=x`)
    await toast(page, '登录参数错误，请重试')
    await waitFor(async () => (await frameState(dialog)) !== first, { message: 'a new QR frame' })

    await scan(dialog, persona())
    await signedInAtHome(page, baseURL)
    assert.equal(exchanges.length, 1)
  },

  async 'binding: a WeChat account adds an e-mail, an e-mail account adds WeChat'({ page, baseURL, service }) {
    const dialog = await guestAtUserCentre(page)
    await scan(dialog, persona())
    const wxUser = await signedInAtHome(page, baseURL)
    let account = await openAccountDialog(page)
    assert.match(await account.innerText(), /已绑定/)
    await account.locator('.my-info-link', { hasText: '绑定邮箱' }).click()
    const bind = page.locator('.el-dialog:has(.bind)')
    await bind.waitFor()
    assert.equal(await bind.locator('.el-dialog__title').innerText(), '绑定邮箱')
    const email = freshEmail('bind')
    await requestCodeAndFill(page, service, bind, email)
    await bind.locator('input[name=password]').fill('bind123')
    await bind.locator('input[name=passwordEnter]').fill('bind123')
    await bind.locator('.bind-submit').click()
    await toast(page, '绑定成功')
    await account.getByText(email).waitFor()
    assert.equal(await account.locator('.my-info-link').count(), 0, 'both ways in bound: no binding link')
    assert.equal((await userState(page)).email, email)

    // The bound address now signs in to the same account.
    await page.evaluate(() => localStorage.clear())
    const again = await guestAtUserCentre(page)
    await toEmailSignIn(again)
    await emailSignIn(page, again, email, 'bind123')
    assert.equal((await signedInAtHome(page, baseURL)).uid, wxUser.uid)

    // An e-mail account binds WeChat through the QR in the binding dialog.
    await page.evaluate(() => localStorage.clear())
    await kitPage(page)
    const mailUser = await registerInPage(page, service, freshEmail('bindwx'), 'abc123')
    await page.evaluate(() => localStorage.clear())
    const signIn = await guestAtUserCentre(page)
    await toEmailSignIn(signIn)
    await emailSignIn(page, signIn, mailUser.email, 'abc123')
    await signedInAtHome(page, baseURL)
    account = await openAccountDialog(page)
    await account.locator('.my-info-link', { hasText: '绑定微信' }).click()
    await bind.waitFor()
    assert.equal(await bind.locator('.el-dialog__title').innerText(), '绑定微信')
    assert.equal(await frameState(bind), 'bind')
    await scan(bind, persona())
    await toast(page, '绑定成功')
    await account.getByText('已绑定').waitFor()
    assert.equal((await userState(page)).wx, true)
    const profile = await waitFor(async () => {
      const reply = await page.evaluate((id) => window.uniCloud.database().collection('User-Info').doc(id).get(), mailUser.uid)
      return reply.result.data[0]?.wx === true ? reply.result.data[0] : null
    }, { message: 'wx recorded in the profile' })
    assert.equal(profile.email, mailUser.email)
  },

  async 'rename: ten characters accepted, eleven refused'({ page, baseURL, service }) {
    await kitPage(page)
    const { email, uid } = await registerInPage(page, service, freshEmail('name'), 'abc123')
    await page.evaluate(() => localStorage.clear())
    const dialog = await guestAtUserCentre(page)
    await toEmailSignIn(dialog)
    await emailSignIn(page, dialog, email, 'abc123')
    await signedInAtHome(page, baseURL)
    const account = await openAccountDialog(page)
    await account.locator('.my-info-edit').click()
    const box = page.locator('.el-message-box')
    await box.getByText('修改昵称').waitFor()
    const input = box.locator('input')
    await input.fill('十一个字的名字超过了限')
    await box.locator('.el-button--primary').click()
    await box.getByText('名称长度超过限制').waitFor()
    assert.equal(await box.isVisible(), true)
    await input.fill('')
    await box.locator('.el-button--primary').click()
    await box.getByText('请输入名称').waitFor()
    await input.fill('十个字的名字刚好十个')
    await box.locator('.el-button--primary').click()
    await account.locator('.my-info-name', { hasText: '十个字的名字刚好十个' }).waitFor()
    assert.equal((await userState(page)).name, '十个字的名字刚好十个')
    await waitFor(async () => {
      const reply = await page.evaluate((id) => window.uniCloud.database().collection('User-Info').doc(id).get(), uid)
      return reply.result.data[0]?.name === '十个字的名字刚好十个'
    }, { message: 'the new name in the profile' })
  },

  async 'the service unreachable while submitting: a readable warning, nothing stored'({ page, service }) {
    await kitPage(page)
    const { email } = await registerInPage(page, service, freshEmail('down'), 'abc123')
    await page.evaluate(() => localStorage.clear())
    const dialog = await guestAtUserCentre(page)
    await toEmailSignIn(dialog)
    await page.route('**/cloud/object/uni-id-co/**', (route) => route.abort('connectionrefused'))
    await emailSignIn(page, dialog, email, 'abc123')
    await toast(page, '网络连接失败，请检查网络后重试')
    assert.equal(await dialog.locator('.login-submit.is-loading').count(), 0)
    assert.equal((await userState(page)).uid ?? '', '')
    await page.unroute('**/cloud/object/uni-id-co/**')
    await emailSignIn(page, dialog, email, 'abc123')
    await toast(page, '登录成功')
  },

  async 'the /login_wx route hands the code to its parent of the own origin only'({ page, baseURL, service }) {
    const framed = async (parentUrl, src) => {
      await page.goto(parentUrl)
      return page.evaluate(async (url) => {
        const got = []
        // The route's own start-up takes a while in a frame; a second more shows nothing else follows.
        const first = new Promise((resolve) => window.addEventListener('message', resolve, { once: true }))
        window.addEventListener('message', (e) => got.push({ data: e.data, origin: e.origin }))
        const f = document.createElement('iframe')
        f.src = url
        document.body.appendChild(f)
        await Promise.race([first, new Promise((r) => setTimeout(r, 10_000))])
        await new Promise((r) => setTimeout(r, 1000))
        return got
      }, src)
    }
    assert.deepEqual(await framed(`${baseURL}/html/wx_bind.html`, `${baseURL}/login_wx?code=abc&state=bind`), [{ data: 'wx_bind$abc', origin: baseURL }])
    assert.deepEqual(await framed(`${baseURL}/html/wx_bind.html`, `${baseURL}/login_wx?code=abc`), [{ data: 'wx_error1', origin: baseURL }])
    // The same service under another host name is another origin: nothing reaches it.
    const other = `http://localhost:${service.port}`
    assert.deepEqual(await framed(`${other}/html/wx_bind.html`, `${baseURL}/login_wx?code=abc&state=Q1w2e3r4t5`), [])
  },
}
