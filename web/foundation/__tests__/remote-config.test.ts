import { beforeEach, describe, expect, it, vi } from 'vitest'
import { DEFAULT_CHAT_URL, DEFAULT_LENOVO_URL } from '@/foundation/config'
import {
  CLOUD_DATA_KEY,
  chatUrl,
  createRemoteConfig,
  guideSwitches,
  guideText,
  lenovoUrl,
  readStoredConfig,
  remoteConfigUrl,
  searchUrl,
  type Fetcher,
  type GuideQuestion,
} from '@/foundation/remote-config'

const guides = (n: number, prefix = 'g'): GuideQuestion[] =>
  Array.from({ length: n }, (_, i) => ({ title: `${prefix}${i}`, tag: [] }))

const doc = (fields: Record<string, unknown>) => JSON.stringify(fields)

/** A fetcher whose reply the test delivers when it wants. */
function pendingFetch() {
  let deliver: (error: string | null, text: string | null) => void = () => {}
  const fetchText: Fetcher = vi.fn((_url, cb) => {
    deliver = cb
  })
  return { fetchText, reply: (error: string | null, text: string | null) => deliver(error, text) }
}

function setup() {
  const net = pendingFetch()
  const models = vi.fn()
  const rc = createRemoteConfig({ fetchText: net.fetchText, url: () => '/vexo.json?q=1' })
  return { rc, net, models }
}

beforeEach(() => {
  localStorage.clear()
  vi.restoreAllMocks()
})

describe('remote configuration at start-up', () => {
  it('first start without network: built-in endpoints, no guide questions, nothing stored', () => {
    const { rc, net, models } = setup()
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    rc.start(true, models)
    net.reply('0 ', null)
    expect(rc.state.doc).toBeNull()
    expect(chatUrl(rc.state.doc)).toBe(DEFAULT_CHAT_URL)
    expect(rc.state.guides).toEqual([])
    expect(models).not.toHaveBeenCalled()
    expect(localStorage.getItem(CLOUD_DATA_KEY)).toBeNull()
    expect(error).toHaveBeenCalledWith('请求发生错误:', '0 ')
  })

  it('applies the stored copy at once, then the fetched document, stored verbatim', () => {
    localStorage.setItem(CLOUD_DATA_KEY, doc({ APIURL: 'http://old/ai', GuideWenList: guides(2) }))
    const { rc, net, models } = setup()
    rc.start(true, models)
    expect(rc.state.doc?.APIURL).toBe('http://old/ai')
    expect(rc.state.guides).toHaveLength(2)

    const text = '{ "APIURL": "http://new/v2/ai/x", "modelList": [{"val":"m1","name":"M1","bol":true}], "extra": 1 }'
    net.reply(null, text)
    expect(localStorage.getItem(CLOUD_DATA_KEY)).toBe(text)
    expect(models).toHaveBeenCalledWith([{ val: 'm1', name: 'M1', bol: true }])
    expect(chatUrl(rc.state.doc)).toBe('http://new/v2/ai/x')
    expect(searchUrl(rc.state.doc)).toBe('http://new/v2/search/x')
    // The new document has no guide questions: the shown ones go.
    expect(rc.state.guides).toEqual([])
  })

  it('a successful fetch without modelList empties the model list', () => {
    const { rc, net, models } = setup()
    rc.start(true, models)
    net.reply(null, doc({ GuideWenList: guides(1) }))
    expect(models).toHaveBeenCalledWith([])
  })

  it.each([
    ['not JSON', '<html>502 Bad Gateway</html>'],
    ['truncated JSON', '{"APIURL": "http://x/ai"'],
    ['a JSON array', '[1,2,3]'],
    ['JSON null', 'null'],
    ['empty', ''],
  ])('an unparsable 200 reply (%s) never replaces the stored copy', (_name, text) => {
    const stored = doc({ APIURL: 'http://kept/ai', GuideWenList: guides(3) })
    localStorage.setItem(CLOUD_DATA_KEY, stored)
    const { rc, net, models } = setup()
    vi.spyOn(console, 'error').mockImplementation(() => {})
    rc.start(true, models)
    const shown = [...rc.state.guides]
    net.reply(null, text)
    expect(localStorage.getItem(CLOUD_DATA_KEY)).toBe(stored)
    expect(models).not.toHaveBeenCalled()
    expect(rc.state.doc?.APIURL).toBe('http://kept/ai')
    expect(rc.state.guides).toEqual(shown)
    // And the next start still works from the stored copy.
    const next = setup()
    next.rc.start(false)
    expect(next.rc.state.doc?.APIURL).toBe('http://kept/ai')
  })

  it('an unreadable stored copy (from an older client) counts as none', () => {
    localStorage.setItem(CLOUD_DATA_KEY, '<html>')
    expect(readStoredConfig()).toBeNull()
    const { rc } = setup()
    expect(() => rc.start(false)).not.toThrow()
    expect(rc.state.doc).toBeNull()
  })

  it('a return to the page applies the stored copy without fetching', () => {
    localStorage.setItem(CLOUD_DATA_KEY, doc({ GuideWenList: guides(6) }))
    const { rc, net } = setup()
    rc.start(false)
    expect(net.fetchText).not.toHaveBeenCalled()
    expect(rc.state.guides).toHaveLength(4)
  })
})

describe('choosing guide questions', () => {
  it('an equal list keeps the questions shown; a changed one replaces them', () => {
    const list = guides(8)
    localStorage.setItem(CLOUD_DATA_KEY, doc({ GuideWenList: list }))
    const { rc, net } = setup()
    rc.start(true)
    const shown = rc.state.guides.map((g) => g.title)
    expect(shown).toHaveLength(4)

    // The same list again, as the server sends it: unshuffled.
    net.reply(null, doc({ GuideWenList: list }))
    expect(rc.state.guides.map((g) => g.title)).toEqual(shown)

    // The next fetch brings a different list.
    rc.start(true)
    expect(rc.state.guides.map((g) => g.title)).toEqual(shown)
    net.reply(null, doc({ GuideWenList: guides(5, 'new') }))
    expect(rc.state.guides).toHaveLength(4)
    expect(rc.state.guides.every((g) => g.title.startsWith('new'))).toBe(true)
  })

  it.each([
    [0, 0],
    [2, 2],
    [4, 4],
    [9, 4],
  ])('a list of %i shows %i', (n, shown) => {
    const { rc, net } = setup()
    rc.start(true)
    net.reply(null, doc({ GuideWenList: guides(n) }))
    expect(rc.state.guides).toHaveLength(shown)
  })

  it.each([
    [[2], { reasoning: false, network: true, loadhtml: false }],
    [[1, 3], { reasoning: true, network: false, loadhtml: true }],
    [[], { reasoning: false, network: false, loadhtml: false }],
  ])('tag %j sets exactly those switches', (tag, switches) => {
    expect(guideSwitches({ title: 't', tag })).toEqual(switches)
  })

  it.each([
    [{ title: '标题', question: '问题', tag: [] }, '问题'],
    [{ title: '标题', question: '', tag: [] }, '标题'],
    [{ title: '标题', tag: [] }, '标题'],
  ])('sends the question, or the title without one', (guide, text) => {
    expect(guideText(guide)).toBe(text)
  })
})

describe('addresses', () => {
  it('q is the first eight digits of the clock', () => {
    expect(remoteConfigUrl(1765760012345, 'http://s/vexo.json')).toBe('http://s/vexo.json?q=17657600')
  })

  it.each([
    [null, DEFAULT_CHAT_URL, DEFAULT_LENOVO_URL],
    [{ APIURL: '', APILenovo: '' }, DEFAULT_CHAT_URL, DEFAULT_LENOVO_URL],
    [{ APIURL: 'https://a.example/ai/ai', APILenovo: 'https://b.example/lenovo' }, 'https://a.example/ai/ai', 'https://b.example/lenovo'],
  ])('endpoints of %j', (d, chat, lenovo) => {
    expect(chatUrl(d)).toBe(chat)
    expect(lenovoUrl(d)).toBe(lenovo)
  })

  it('search replaces only the first "/ai"', () => {
    expect(searchUrl({ APIURL: 'https://a.example/ai/ai' })).toBe('https://a.example/search/ai')
  })
})
