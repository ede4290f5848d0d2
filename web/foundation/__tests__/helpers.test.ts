import { createServer, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { copyText, dateFormat, debounce, getText, randomId, sizeFormat, throttle, ID_ALPHABET } from '@/foundation/helpers'

describe('sizeFormat', () => {
  it.each([
    [0, '0 B'],
    [0.5, '0 B'],
    [-3, '0 B'],
    [NaN, '0 B'],
    [1, '1.00 B'],
    [1023, '1023.00 B'],
    [1024, '1.00 KB'],
    [1536, '1.50 KB'],
    [1024 ** 2 - 1, '1024.00 KB'],
    [1024 ** 2, '1.00 MB'],
    [1024 ** 3, '1.00 GB'],
    [1024 ** 4, '1.00 TB'],
    [1024 ** 5, '1024.00 TB'],
  ])('%s bytes -> %s', (bytes, text) => {
    expect(sizeFormat(bytes)).toBe(text)
  })
})

describe('dateFormat', () => {
  // Local dates: build the expectations from local components, so the table holds in any zone.
  const local = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).getTime()

  it.each([
    ['empty string', '', ''],
    ['null', null, ''],
    ['undefined', undefined, ''],
    ['milliseconds', local(2024, 3, 5), '2024-03-05'],
    ['milliseconds as text', String(local(2023, 12, 31)), '2023-12-31'],
    ['ten digits are seconds', Math.floor(local(2024, 1, 9) / 1000), '2024-01-09'],
    ['ten-digit text is seconds', String(Math.floor(local(2030, 11, 20) / 1000)), '2030-11-20'],
    ['nine digits stay milliseconds', 999_999_999, new Date(999_999_999).getFullYear() + '-01-' + String(new Date(999_999_999).getDate()).padStart(2, '0')],
  ])('%s', (_name, value, text) => {
    expect(dateFormat(value as never)).toBe(text)
  })
})

describe('throttle and debounce', () => {
  afterEach(() => vi.useRealTimers())

  it('throttle runs once, later, with the first arguments', () => {
    vi.useFakeTimers()
    const fn = vi.fn()
    const t = throttle(fn, 100)
    t(1)
    t(2)
    expect(fn).not.toHaveBeenCalled()
    vi.advanceTimersByTime(100)
    expect(fn.mock.calls).toEqual([[1]])
    t(3)
    vi.advanceTimersByTime(100)
    expect(fn.mock.calls).toEqual([[1], [3]])
  })

  it('debounce runs the very first call at once, then only the last of each burst', () => {
    vi.useFakeTimers()
    const fn = vi.fn()
    const d = debounce(fn, 100)
    d('a')
    expect(fn.mock.calls).toEqual([['a']])
    d('b')
    vi.advanceTimersByTime(50)
    d('c')
    vi.advanceTimersByTime(99)
    expect(fn.mock.calls).toEqual([['a']])
    vi.advanceTimersByTime(1)
    expect(fn.mock.calls).toEqual([['a'], ['c']])
    // Later bursts never run at once again.
    vi.advanceTimersByTime(1000)
    d('d')
    expect(fn).toHaveBeenCalledTimes(2)
    vi.advanceTimersByTime(100)
    expect(fn.mock.calls.at(-1)).toEqual(['d'])
  })
})

describe('randomId', () => {
  it.each([5, 10])('draws %i characters from the alphabet', (n) => {
    const id = randomId(n)
    expect(id).toHaveLength(n)
    expect([...id].every((c) => ID_ALPHABET.includes(c))).toBe(true)
  })

  it('is uniform over the alphabet (no modulo bias towards the first characters)', () => {
    const counts = new Map<string, number>()
    const draws = 12_400
    for (let i = 0; i < draws; i++) for (const c of randomId(10)) counts.set(c, (counts.get(c) ?? 0) + 1)
    expect(counts.size).toBe(62)
    const expected = (draws * 10) / 62 // 2000 per character
    // A byte taken modulo 62 would give the first eight characters 25 % more.
    for (const n of counts.values()) expect(Math.abs(n - expected)).toBeLessThan(expected * 0.1)
  })
})

describe('copyText', () => {
  it('copies through a temporary text area, removes it and shows the toast', () => {
    const seen: Array<string | null> = []
    document.execCommand = vi.fn(() => {
      const area = document.querySelector<HTMLTextAreaElement>('textarea.copy-input')
      seen.push(area?.value ?? null)
      return true
    })
    copyText('hello 你好')
    copyText('again', '已复制')
    expect(seen).toEqual(['hello 你好', 'again'])
    expect(document.querySelector('textarea.copy-input')).toBeNull()
    expect(document.body.textContent).toContain('文本复制成功')
    expect(document.body.textContent).toContain('已复制')
  })
})

describe('getText', () => {
  let server: Server
  let base = ''
  beforeAll(async () => {
    server = createServer((req, res) => {
      res.setHeader('Access-Control-Allow-Origin', '*')
      if (req.method === 'OPTIONS') {
        res.statusCode = 204
        res.end()
      } else if (req.url === '/ok') res.end('{"a":1}')
      else {
        res.statusCode = 404
        res.statusMessage = 'Not Found'
        res.end('gone')
      }
    })
    await new Promise<void>((r) => server.listen(0, '127.0.0.1', r))
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
  })
  afterAll(() => new Promise<void>((r) => server.close(() => r())))

  const call = (url: string) =>
    new Promise<[string | null, string | null]>((resolve) => getText(url, (e, t) => resolve([e, t])))

  it('hands back the text on 200 and "status statusText" otherwise', async () => {
    expect(await call(`${base}/ok`)).toEqual([null, '{"a":1}'])
    expect(await call(`${base}/missing`)).toEqual(['404 Not Found', null])
  })

  it('reports status 0 when nothing answers', async () => {
    const closed = createServer()
    await new Promise<void>((r) => closed.listen(0, '127.0.0.1', r))
    const port = (closed.address() as AddressInfo).port
    await new Promise<void>((r) => closed.close(() => r()))
    const [error, text] = await call(`http://127.0.0.1:${port}/`)
    expect(error).toMatch(/^0 /)
    expect(text).toBeNull()
  })
})
