// Check values that let the service accept only requests from this client. The scheme is
// shared with the service; both sides test against docs/check-values.vectors.json.
import { randomId } from '@/foundation/helpers/random-id'

export type FieldValue = string | number | boolean | null | undefined | object
export type Fields = Record<string, FieldValue>

const encoder = new TextEncoder()

function hex(buffer: ArrayBuffer): string {
  return Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('')
}

const keyCache = new Map<string, Promise<CryptoKey>>()

function importKey(key: string): Promise<CryptoKey> {
  let cached = keyCache.get(key)
  if (!cached) {
    cached = crypto.subtle.importKey('raw', encoder.encode(key), { name: 'HMAC', hash: 'SHA-256' }, false, ['sign'])
    keyCache.set(key, cached)
  }
  return cached
}

/** Lower-case hex HMAC-SHA256 of the UTF-8 bytes of `message` under `key`. */
export async function hmacHex(key: string, message: string): Promise<string> {
  return hex(await crypto.subtle.sign('HMAC', await importKey(key), encoder.encode(message)))
}

function compareBytes(a: string, b: string): number {
  const x = encoder.encode(a)
  const y = encoder.encode(b)
  const n = Math.min(x.length, y.length)
  for (let i = 0; i < n; i++) if (x[i] !== y[i]) return x[i] - y[i]
  return x.length - y.length
}

function plain(value: FieldValue): string {
  if (typeof value === 'string') return value
  if (value === undefined) return ''
  return JSON.stringify(value)
}

/** Fields sorted by name in byte order, `name=value` joined by "&", values not URL-encoded. */
export function canon(fields: Fields): string {
  return Object.keys(fields)
    .sort(compareBytes)
    .map((name) => `${name}=${plain(fields[name])}`)
    .join('&')
}

export interface CheckKeys {
  clientKey: string
  pageKey: string
}

export function currentKeys(): CheckKeys {
  return {
    clientKey: import.meta.env.VITE_CLIENT_KEY || 'tamsa-dev-client-key',
    pageKey: String(window.lock_xtkey ?? import.meta.env.VITE_PAGE_KEY ?? ''),
  }
}

const now = () => String(Date.now())

/** Body fields `num` and `token` of the chat, search and page-reader requests. */
export async function tokenPair(
  keys: CheckKeys = currentKeys(),
  ts: string = now(),
  nonce: string = randomId(10),
): Promise<{ num: string; token: string }> {
  const num = `${ts}.${nonce}`
  return { num, token: await hmacHex(keys.clientKey, `tp|${num}`) }
}

/** Header `x-scf-vx` over the exact request body text. */
export async function scfVx(body: string, keys: CheckKeys = currentKeys(), ts: string = now()): Promise<string> {
  return `${ts}.${await hmacHex(keys.clientKey, `vx|${ts}|${body}`)}`
}

/** Header `X-Request-Idx` over query parameters (or, with none, a body or header object). */
export async function requestIdx(fields: Fields, keys: CheckKeys = currentKeys(), ts: string = now()): Promise<string> {
  return `${ts}.${await hmacHex(keys.clientKey, `idx|${keys.pageKey}|${ts}|${canon(fields)}`)}`
}
