// The shared page's record fetch: which replies show a record and which send the visitor home.
import { describe, expect, it, vi } from 'vitest'
import { appAvatar, fetchSharedRecord, viewOf } from '../share'
import { dropLeadingThink } from '../components/z_design/z_design'

const reply = (status: number, body: unknown) => async () =>
  new Response(typeof body === 'string' ? body : JSON.stringify(body), { status, statusText: status === 200 ? 'OK' : 'Bad' })

const record = { question: 'q', answer: 'a', appLoadHtml: true, appData: { emoji: 'vx' } }

describe('fetching the record', () => {
  it.each([
    { name: 'a record', get: reply(200, { data: [record] }), found: true },
    { name: 'no record for the id', get: reply(200, { data: [] }), found: false },
    { name: 'a reply without data', get: reply(200, {}), found: false },
    { name: 'data that is not a list', get: reply(200, { data: record }), found: false },
    { name: 'a reply that is not JSON', get: reply(200, '<html>'), found: false },
    { name: 'a server error', get: reply(500, { errCode: 'x' }), found: false },
    { name: 'a network failure', get: async () => Promise.reject(new TypeError('offline')), found: false },
  ])('$name', async ({ get, found }) => {
    vi.spyOn(console, 'log').mockImplementation(() => {})
    const got = await fetchSharedRecord('Ab3dE9xY0q', get)
    expect(got !== null).toBe(found)
  })

  it('asks for the id encoded, and reads missing texts as empty', async () => {
    const urls: string[] = []
    const got = await fetchSharedRecord('a b&c', async (url) => (urls.push(url), reply(200, { data: [{ appLoadHtml: 'yes' }] })()))
    expect(urls[0]).toMatch(/\/get_record\?id=a%20b%26c$/)
    expect(got).toMatchObject({ question: '', answer: '' })
    expect(viewOf(got!)).toBe('answers')
    expect(viewOf(record)).toBe('design')
  })
})

it.each([
  { app: { emoji: '🤖', img: './x.png' }, shown: { text: '🤖' } },
  { app: { emoji: 'vx', img: './x.png' }, shown: { src: '/img/logo.png' } },
  { app: { emoji: '', img: './app_img/alxy.png' }, shown: { src: '../app_img/alxy.png' } },
])('the app avatar for $app.emoji', ({ app, shown }) => {
  expect(appAvatar(app)).toEqual(shown)
})

it('drops only a leading think element that is a direct child', () => {
  const box = document.createElement('div')
  box.innerHTML = '<think>plan</think><div><think>inner</think>answer</div><think>late</think>'
  dropLeadingThink(box)
  expect(box.innerHTML).toBe('<div><think>inner</think>answer</div><think>late</think>')
})
