// Token lifetime: with a short-lived token, the kit stops sending it once it has expired and
// the service treats the caller as signed out.
import assert from 'node:assert/strict'
import { mkdtemp, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { functionCall, kitPage, registerInPage, storedToken } from './lib/accounts.mjs'

const LIFETIME_MS = 3000

export async function setup() {
  const dir = await mkdtemp(join(tmpdir(), 'tamsa-accounts-config-'))
  const config = join(dir, 'config.json')
  await writeFile(config, JSON.stringify({ token_lifetime_ms: LIFETIME_MS }))
  return { env: { TAMSA_CONFIG: config }, teardown: () => rm(dir, { recursive: true, force: true }) }
}

export const tests = {
  async 'a token works until it expires, then the caller is a guest'({ page, service }) {
    await kitPage(page)
    const sent = []
    page.on('request', (r) => {
      if (r.url().includes('/cloud/function/')) sent.push(r.headers()['authorization'] ?? null)
    })
    await registerInPage(page, service)
    const { expired } = await storedToken(page)
    assert.ok(expired - Date.now() <= LIFETIME_MS + 1000, 'the service issued a short-lived token')
    assert.equal((await functionCall(page, 'A_User-info', {})).status, 200)
    await page.waitForTimeout(Math.max(0, expired - Date.now()) + 300)
    const late = await functionCall(page, 'A_User-info', {})
    assert.equal(late.status, 401)
    assert.equal(late.msg, '登录已失效，请重新登录')
    assert.match(sent.at(-2), /^Bearer [0-9a-f]{64}$/)
    assert.equal(sent.at(-1), null, 'an expired token is not sent')
  },
}
