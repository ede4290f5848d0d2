// The web search tool against the real service and a fake search engine on loopback: a search
// streamed with its references and pictures, suggestions while typing, a search stopped by
// switching conversations, a follow-up question, and the failure without a search engine.
import assert from 'node:assert/strict'
import { waitFor } from './lib/expect.mjs'
import { openAsGuest, reloadAsGuest, stored } from './lib/chat-page.mjs'
import { startFakeSearxng } from './lib/fake-searxng.mjs'
import { startService } from './lib/service.mjs'

const QUERY = '.plus-search .search-field input'
const HINT = '【可尝试切换AI模型】'

let engine

export const timeout = 120_000

export async function setup() {
  engine = await startFakeSearxng()
  return { env: { TAMSA_SEARCH_URL: engine.url }, teardown: () => engine.close() }
}

async function openSearchTool(page) {
  await page.locator('.col-app .ai-plus-item.plus_search').click()
  await page.waitForSelector(QUERY)
}

const storedConversations = async (page) => (await stored(page, 'vexo_record')).data

/** The search requests the page makes, parsed. */
function watchPath(page, path) {
  const bodies = []
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === path) bodies.push(request.method() === 'POST' ? request.postDataJSON() : request.url())
  })
  return bodies
}

async function searchFor(page, text) {
  await page.fill(QUERY, text)
  await page.press(QUERY, 'Enter')
}

const done = (page, name) =>
  waitFor(async () => (await storedConversations(page)).find((c) => c.name === name && c.plus.sse === false && c.plus.Search_AI), {
    timeout: 30_000,
    message: `the search "${name}" stored`,
  })

export const tests = {
  async 'a guest searches: answer, references and pictures stream in, are stored, and survive a restart'({ page }) {
    const searches = watchPath(page, '/search')
    const pictures = watchPath(page, '/search_img')
    await openAsGuest(page)
    await openSearchTool(page)
    assert.equal(await page.locator('.edit-box textarea').isDisabled(), true, 'the input box waits for the search')

    await searchFor(page, '北京天气')
    await page.waitForSelector('.Search-plus-success .search-answer', { timeout: 30_000 })
    const conversation = await done(page, '北京天气')
    assert.equal(searches.length, 1)
    assert.equal(searches[0].messages, '北京天气')
    assert.equal(searches[0].appName, '搜索')
    assert.equal('user' in searches[0], false, 'a guest search names no user')
    assert.equal(new URL(pictures[0]).searchParams.get('q'), '北京天气')

    const titles = await page.locator('.search-refs .search-ref-title').allInnerTexts()
    assert.deepEqual(titles, ['北京天气 — 新闻', '北京天气 百科'])
    assert.equal(await page.locator('.search-pics .search-pic').count(), 3)
    assert.ok((await page.locator('.search-answer').innerText()).length > 0)
    assert.equal(conversation.count, 1)
    assert.deepEqual(conversation.plus.SearchList.map((e) => e.title), titles)
    assert.equal(conversation.plus.ImgList.length, 3)
    assert.ok(engine.requests.some((r) => r.q === '北京天气' && !r.images && r.format === 'json'))

    // The viewer opens at the picture clicked.
    await page.locator('.search-pics .search-pic').nth(1).click()
    const viewed = page.locator('.el-image-viewer__wrapper .el-image-viewer__img:visible')
    await viewed.waitFor()
    assert.equal(await viewed.getAttribute('src'), conversation.plus.ImgList[1])
    await page.keyboard.press('Escape')

    // After a restart the stored result shows without a new search.
    await reloadAsGuest(page)
    await page.waitForSelector('.Search-plus-success .search-answer')
    assert.deepEqual(await page.locator('.search-refs .search-ref-title').allInnerTexts(), titles)
    assert.equal(await page.locator('.search-query').innerText(), '北京天气')
    assert.equal(searches.length, 1)

    // A follow-up question goes through the chat with the stored result.
    const asks = watchPath(page, '/ai')
    await page.fill('.edit-box textarea', '明天呢')
    await page.press('.edit-box textarea', 'Enter')
    await page.waitForSelector('.ai-item .ai-hui-options', { timeout: 30_000 })
    assert.equal(asks.length, 1)
    assert.equal(asks[0].Plus.title, '北京天气')
    assert.equal(asks[0].Plus.Search_AI, conversation.plus.Search_AI)
  },

  async 'suggestions while typing: arrows fill the field, a click searches'({ page }) {
    await openAsGuest(page)
    await openSearchTool(page)
    await page.locator(QUERY).pressSequentially('写一篇', { delay: 30 })
    const items = page.locator('.plus-search .lenovo-item')
    // The first keystroke asks at once, the whole word after the pause: wait for its answer.
    await waitFor(async () => (await items.first().innerText()).startsWith('写一篇'), { message: 'suggestions for 写一篇' })
    assert.equal(await page.locator('.plus-search .searchShow').count(), 1)
    const texts = await items.allInnerTexts()
    await page.keyboard.press('ArrowDown')
    await page.keyboard.press('ArrowDown')
    assert.equal(await page.locator(QUERY).inputValue(), texts[1])
    assert.equal(await page.locator('.Search-plus-success').count(), 0, 'arrows do not search')
    await items.nth(0).click()
    await page.waitForSelector('.Search-plus-success')
    await done(page, texts[0].slice(0, 15))
  },

  async 'switching conversations stops a search; the one switched to keeps its result'({ page }) {
    await openAsGuest(page)
    await openSearchTool(page)
    await searchFor(page, '第一次')
    await done(page, '第一次')

    // The catalogue ignores a second start within half a second of the first; a quick search
    // finishes sooner than that.
    await page.waitForTimeout(600)
    await openSearchTool(page)
    engine.hold()
    await searchFor(page, '第二次')
    await page.waitForSelector('.Search-plus-success .search-skeleton')
    const before = await storedConversations(page)
    assert.equal(before.at(-1).plus.sse, true)

    // The first search conversation, from the list.
    await page.locator('.col-record .list-item', { hasText: '第一次' }).click()
    await page.waitForSelector('.search-answer')
    assert.equal(await page.locator('.search-query').innerText(), '第一次')
    const after = await storedConversations(page)
    assert.equal(after.at(-1).plus.sse, false)
    assert.deepEqual(after.find((c) => c.name === '第一次'), before.find((c) => c.name === '第一次'))
    engine.release()
    // The stopped one is searchable again from its empty input view.
    await page.locator('.col-record .list-item').last().click()
    await page.waitForSelector(QUERY)
    assert.equal(await page.locator(QUERY).inputValue(), '')
  },

  async 'without a search engine the search fails with the reason and can be tried again'({ browser }) {
    const service = await startService({ bin: process.env.TAMSA_SERVICE_BIN, distDir: process.env.TAMSA_DIST_DIR, env: { TAMSA_SEARCH_URL: '' } })
    const context = await browser.newContext({ baseURL: service.url, viewport: { width: 1400, height: 800 } })
    try {
      const page = await context.newPage()
      await openAsGuest(page)
      await openSearchTool(page)
      await searchFor(page, '没有搜索引擎')
      const toast = page.locator('.el-message--error')
      await toast.first().waitFor({ timeout: 15_000 })
      assert.equal(await toast.first().innerText(), `✘ 请求错误，请稍后再试。未配置搜索服务${HINT}`)
      await page.waitForSelector(QUERY)
      assert.equal(await page.locator(QUERY).inputValue(), '')
      const [conversation] = (await storedConversations(page)).filter((c) => c.app.id === 'plus_search')
      assert.equal(conversation.plus.sse, false)
      assert.notEqual(conversation.plus.success, true)
    } finally {
      await context.close()
      await service.stop()
    }
  },
}
