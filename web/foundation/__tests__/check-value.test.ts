import { describe, expect, it } from 'vitest'
import { canon, requestIdx, scfVx, tokenPair } from '@/foundation/http/check-value'

// The same file is what the service's side is tested against.
import vectors from '../../../docs/check-values.vectors.json'
const keys = { clientKey: vectors.clientKey, pageKey: vectors.pageKey }

describe('check values match the shared vectors', () => {
  it.each(vectors.tokenPair.map((v: any) => [v.num, v]))('token pair %s', async (_n, v: any) => {
    expect(await tokenPair(keys, v.ts, v.nonce)).toEqual({ num: v.num, token: v.token })
  })

  it.each(vectors.scfVx.map((v: any) => [JSON.stringify(v.body), v]))('x-scf-vx over body %s', async (_b, v: any) => {
    expect(await scfVx(v.body, keys, v.ts)).toBe(v.value)
  })

  it.each(vectors.requestIdx.map((v: any) => [v.canon, v]))('X-Request-Idx over "%s"', async (_c, v: any) => {
    expect(canon(v.fields)).toBe(v.canon)
    expect(await requestIdx(v.fields, keys, v.ts)).toBe(v.value)
  })

  it('depends on the page key, the client key and the time stamp', async () => {
    const v = vectors.requestIdx[0]
    const base = await requestIdx(v.fields, keys, v.ts)
    expect(await requestIdx(v.fields, { ...keys, pageKey: '418' }, v.ts)).not.toBe(base)
    expect(await requestIdx(v.fields, { ...keys, clientKey: 'other' }, v.ts)).not.toBe(base)
    expect((await requestIdx(v.fields, keys, '1')).split('.')[1]).not.toBe(base.split('.')[1])
  })
})

describe('fresh token pairs', () => {
  it('carry the current time and a ten-character nonce', async () => {
    const before = Date.now()
    const { num } = await tokenPair(keys)
    const [ts, nonce] = num.split('.')
    expect(Number(ts)).toBeGreaterThanOrEqual(before)
    expect(Number(ts)).toBeLessThanOrEqual(Date.now())
    expect(nonce).toMatch(/^[0-9A-Za-z]{10}$/)
  })
})
