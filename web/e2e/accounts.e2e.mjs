// Accounts through the real cloud kit in Chromium against the real service: e-mail
// registration with a mailed code, sign-in, its refusals and slow-down, password reset, the
// WeChat sign-in through the dev stand-in and the redirect page, and upload clean-up.
import assert from 'node:assert/strict'
import { waitFor } from './lib/expect.mjs'
import { accountCall, freshEmail, functionCall, kitPage, mailedCode, registerInPage, storedToken } from './lib/accounts.mjs'

/** Puts a frame into the page and records the window messages the page receives. */
async function frameWithMessages(page, src) {
  await page.evaluate((url) => {
    window.__messages = []
    if (!window.__listening) {
      window.__listening = true
      window.addEventListener('message', (e) => {
        const frame = document.querySelector('#qr')
        window.__messages.push({ data: e.data, origin: e.origin, fromFrame: !!frame && e.source === frame.contentWindow })
      })
    }
    document.querySelector('#qr')?.remove()
    const f = document.createElement('iframe')
    f.id = 'qr'
    f.width = '300'
    f.height = '400'
    f.src = url
    document.body.appendChild(f)
  }, src)
}
const messages = (page) => page.evaluate(() => window.__messages)

function qrAddress(baseURL, state) {
  const redirect = encodeURIComponent(`${baseURL}/html/wx_bind.html`)
  return `${baseURL}/dev/wechat/qrconnect?appid=wx0123456789abcdef&scope=snsapi_login&redirect_uri=${redirect}&state=${state}&login_type=jssdk&self_redirect=true&styletype=&sizetype=&bgcolor=&rst=`
}

async function scanInFrame(page, baseURL, state, persona) {
  await frameWithMessages(page, qrAddress(baseURL, state))
  const frame = page.frameLocator('#qr')
  if (persona) await frame.locator('input[name=persona]').fill(persona)
  await frame.locator('#dev-wechat-confirm').click()
  const [message] = await waitFor(async () => {
    const got = await messages(page)
    return got.length ? got : null
  }, { message: 'a message from the redirect page' })
  return message
}

export const tests = {
  async 'e-mail: register with the mailed code, sign in, refusals, slow-down and reset'({ page, service }) {
    await kitPage(page)
    const email = freshEmail('mail')
    const { uid } = await registerInPage(page, service, email, 'abc123')
    assert.match(uid, /^[0-9a-f]{24}$/)
    const afterRegister = await storedToken(page)
    assert.match(afterRegister.token, /^[0-9a-f]{64}$/)
    assert.ok(afterRegister.expired > Date.now())

    // The profile document was made with the account and is readable through the kit.
    const profile = await page.evaluate((id) => window.uniCloud.database().collection('User-Info').doc(id).get(), uid)
    assert.equal(profile.result.data.length, 1)
    assert.equal(profile.result.data[0].email, email)
    assert.equal(profile.result.data[0].wx, false)

    // Sign in again: a new token replaces the stored one.
    const login = await accountCall(page, 'login', { captcha: 'abcdef', email, password: 'abc123' })
    assert.ok(login.ok, JSON.stringify(login))
    assert.equal(login.value.uid, uid)
    assert.equal((await storedToken(page)).token, login.value.newToken.token)
    assert.notEqual(login.value.newToken.token, afterRegister.token)
    const info = await functionCall(page, 'A_User-info', { email })
    assert.equal(info.status, 200)
    assert.equal(info.data.email, email)

    // Wrong password: rejected in the shape the dialog reads.
    const wrong = await accountCall(page, 'login', { captcha: 'abcdef', email, password: 'abc124' })
    assert.deepEqual(
      { ok: wrong.ok, isError: wrong.error.isError, errCode: wrong.error.errCode, errMsg: wrong.error.errMsg, detailMsg: wrong.error.detail.errMsg },
      { ok: false, isError: true, errCode: 'uni-id-password-error', errMsg: '邮箱或密码错误', detailMsg: '邮箱或密码错误' },
    )
    // Four more misses lock the address; then even the right password waits.
    for (let i = 0; i < 3; i++) assert.equal((await accountCall(page, 'login', { email, password: 'wrong1' })).error.errCode, 'uni-id-password-error')
    const locked = await accountCall(page, 'login', { email, password: 'wrong1' })
    assert.equal(locked.error.errCode, 'uni-id-password-error-exceed-limit')
    assert.match(locked.error.detail.errMsg, /请\d+秒后再试/)
    assert.equal((await accountCall(page, 'login', { email, password: 'abc123' })).error.errCode, 'uni-id-password-error-exceed-limit')

    // Reset with a reset code lifts the lock; the old password stops working.
    const sent = await functionCall(page, 'A_User-EmailCode', { email, method: 'sendCode', scene: 'reset-pwd-by-email' })
    assert.equal(sent.status, 200)
    const code = await mailedCode(service, email)
    const reset = await accountCall(page, 'resetPwdByEmail', { email, password: 'new456', code })
    assert.ok(reset.ok, JSON.stringify(reset))
    assert.equal((await accountCall(page, 'login', { email, password: 'abc123' })).ok, false)
    assert.equal((await accountCall(page, 'login', { email, password: 'new456' })).ok, true)
    // The used code does not work twice.
    const again = await accountCall(page, 'resetPwdByEmail', { email, password: 'new789', code })
    assert.equal(again.error.detail.errMsg, '验证码错误或已失效')
  },

  async 'code requests: refusals come back as the wrapper reads them'({ page }) {
    await kitPage(page)
    const cases = [
      { data: { email: 'a@b.c', method: 'sendCode', scene: 'register' }, status: 400, msg: '邮箱格式错误' },
      { data: { email: freshEmail(), method: 'sendCode', scene: 'reset-pwd-by-email' }, status: 404, msg: '该邮箱未注册' },
    ]
    for (const c of cases) {
      const reply = await functionCall(page, 'A_User-EmailCode', c.data)
      assert.deepEqual({ status: reply.status, msg: reply.msg }, { status: c.status, msg: c.msg })
    }
    const email = freshEmail()
    assert.equal((await functionCall(page, 'A_User-EmailCode', { email, method: 'sendCode', scene: 'register' })).status, 200)
    const second = await functionCall(page, 'A_User-EmailCode', { email, method: 'sendCode', scene: 'register' })
    assert.equal(second.status, 429)
    assert.match(second.msg, /请\d+秒后再试/)
  },

  async 'WeChat: the stand-in QR page redirects the frame, the redirect page hands over the code, sign-in works'({ page, baseURL }) {
    await kitPage(page)
    const first = await scanInFrame(page, baseURL, 'Ab3dE6gH9k', 'e2e-' + Date.now())
    assert.equal(first.fromFrame, true)
    assert.equal(first.origin, baseURL)
    assert.match(first.data, /^wx_success\$[0-9a-f]+$/)
    const code = first.data.slice('wx_success$'.length)
    const signIn = await accountCall(page, 'loginByWeixin', { code })
    assert.ok(signIn.ok, JSON.stringify(signIn))
    assert.equal(signIn.value.type, 'register')
    assert.equal((await storedToken(page)).token, signIn.value.newToken.token)
    assert.equal((await functionCall(page, 'A_User-info', { wx: true })).data.wx, true)
    // A code is good once.
    const reused = await accountCall(page, 'loginByWeixin', { code })
    assert.equal(reused.ok, false)
    assert.equal(reused.error.detail.errMsg, '微信授权已失效，请重新扫码')
  },

  async 'WeChat binding: state "bind" yields wx_bind$, and the code binds WeChat to an e-mail account'({ page, baseURL, service }) {
    await kitPage(page)
    const { uid } = await registerInPage(page, service)
    const message = await scanInFrame(page, baseURL, 'bind', 'binder-' + Date.now())
    assert.match(message.data, /^wx_bind\$[0-9a-f]+$/)
    const bound = await accountCall(page, 'bindWeixin', { code: message.data.slice('wx_bind$'.length) })
    assert.ok(bound.ok, JSON.stringify(bound))
    const doc = await page.evaluate((id) => window.uniCloud.database().collection('User-Info').doc(id).get(), uid)
    assert.equal(doc.result.data[0].wx, true)
  },

  async 'redirect page: wx_error1 without code or state, and nothing for a parent of another origin'({ page, baseURL, service }) {
    await kitPage(page)
    for (const query of ['?state=abc', '?code=123', '']) {
      await frameWithMessages(page, `${baseURL}/html/wx_bind.html${query}`)
      const got = await waitFor(async () => ((await messages(page)).length ? messages(page) : null), { message: query })
      assert.deepEqual(got.map((m) => m.data), ['wx_error1'], query)
    }
    // The same service under another host name is another origin: the message must not reach it.
    const stranger = `http://localhost:${service.port}`
    await page.goto(`${stranger}/html/wx_bind.html`)
    await frameWithMessages(page, `${baseURL}/html/wx_bind.html?code=secret&state=abc`)
    await page.frameLocator('#qr').locator('#tip').getByText('登录中').waitFor()
    await page.waitForTimeout(300)
    assert.deepEqual(await messages(page), [])
  },

  async 'the stand-in refuses a redirect to anywhere but the redirect page'({ service }) {
    for (const target of ['http://evil.example/html/wx_bind.html', `${service.url}/s/abc`]) {
      const res = await service.fetch(`/dev/wechat/qrconnect?state=a&redirect_uri=${encodeURIComponent(target)}`)
      assert.equal(res.status, 400, target)
    }
  },

  async 'upload from an object URL, then A_User-set img deletes only the caller\'s own picture'({ page, service, browser, baseURL }) {
    await kitPage(page)
    const owner = await registerInPage(page, service)
    const upload = async (p, uid) =>
      p.evaluate(async (id) => {
        const url = URL.createObjectURL(new Blob(['PNG-BYTES-' + id], { type: 'image/png' }))
        const r = await window.uniCloud.uploadFile({ filePath: url, cloudPath: `/AI-Plus/${id}/pic.png`, cloudPathAsRealPath: true })
        return r.fileID
      }, uid)
    const mine = await upload(page, owner.uid)
    assert.match(mine, new RegExp(`/files/AI-Plus/${owner.uid}/`))
    assert.equal(await (await fetch(mine)).text(), 'PNG-BYTES-' + owner.uid)

    // Another user cannot delete it; the owner can.
    const context = await browser.newContext({ baseURL })
    const other = await context.newPage()
    await kitPage(other)
    const stranger = await registerInPage(other, service)
    const refused = await functionCall(other, 'A_User-set', { method: 'img', id: stranger.uid, img: [mine] })
    assert.deepEqual({ status: refused.status, deleted: refused.deleted }, { status: 200, deleted: 0 })
    assert.equal((await fetch(mine)).status, 200)
    const notYours = await functionCall(other, 'A_User-set', { method: 'img', id: owner.uid, img: [mine] })
    assert.equal(notYours.status, 403)
    await context.close()

    const done = await functionCall(page, 'A_User-set', { method: 'img', id: owner.uid, img: [mine] })
    assert.deepEqual({ status: done.status, deleted: done.deleted }, { status: 200, deleted: 1 })
    assert.equal((await fetch(mine)).status, 404)
  },
}
