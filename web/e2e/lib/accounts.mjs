// Helpers of the account journeys: a bare page with the cloud kit, mailed codes from the
// service's dev outbox, fresh addresses.
import { readdir, readFile } from 'node:fs/promises'
import { join } from 'node:path'
import { randomBytes } from 'node:crypto'
import { waitFor } from './expect.mjs'

export const freshEmail = (tag = 'u') => `${tag}.${randomBytes(5).toString('hex')}@mail.example.cn`

/** Opens a plain page of the service with only the cloud kit loaded (no application start-up). */
export async function kitPage(page) {
  await page.goto('/html/wx_bind.html')
  await page.addScriptTag({ url: '/js/closdk.js' })
  await page.waitForFunction(() => typeof window.uniCloud === 'object')
}

/** The newest six-digit code mailed to `email`, waiting for the mail to land. */
export async function mailedCode(service, email) {
  const dir = join(service.dataDir, 'outbox')
  return waitFor(
    async () => {
      const files = (await readdir(dir)).sort().reverse()
      for (const f of files) {
        const text = await readFile(join(dir, f), 'utf8')
        if (!text.startsWith(`To: ${email.toLowerCase()}\r\n`)) continue
        const m = /验证码是 (\d{6})/.exec(text)
        if (m) return m[1]
      }
      return null
    },
    { message: `a code mailed to ${email}` },
  )
}

/** Runs `uniCloud.importObject('uni-id-co')[method](arg)` in the page: {ok, value} or {ok:false, error}. */
export function accountCall(page, method, arg) {
  return page.evaluate(
    async ([m, a]) => {
      try {
        return { ok: true, value: await window.uniCloud.importObject('uni-id-co')[m](a) }
      } catch (e) {
        return { ok: false, error: { errCode: e.errCode, errMsg: e.errMsg, detail: e.detail, isError: e instanceof Error } }
      }
    },
    [method, arg],
  )
}

/** Runs a cloud function through the kit; resolves with the function's reply (`result`). */
export function functionCall(page, name, data) {
  return page.evaluate(async ([n, d]) => (await window.uniCloud.callFunction({ name: n, data: d })).result, [name, data])
}

export function storedToken(page) {
  return page.evaluate(() => ({
    token: localStorage.getItem('uni_id_token'),
    expired: Number(localStorage.getItem('uni_id_token_expired')),
  }))
}

/** Registers a fresh e-mail account in the page; returns {email, password, uid}. */
export async function registerInPage(page, service, email = freshEmail(), password = 'abc123') {
  const sent = await functionCall(page, 'A_User-EmailCode', { email, method: 'sendCode', scene: 'register' })
  if (sent.status !== 200) throw new Error(`code request refused: ${JSON.stringify(sent)}`)
  const code = await mailedCode(service, email)
  const reg = await accountCall(page, 'registerUserByEmail', { email, password, code, nickname: 'n' + randomBytes(4).toString('hex') })
  if (!reg.ok) throw new Error(`registration refused: ${JSON.stringify(reg.error)}`)
  return { email, password, uid: reg.value.uid }
}
