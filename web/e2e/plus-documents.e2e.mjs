// The AI+ document tools against the real service: a web page read through the link panel
// (from a loopback page server the service is allowed to reach), documents of every kind
// uploaded through the document panel, the first question carrying the text, later questions
// carrying it again, also after a reload from the stored copy, and a guest sent to sign in.
import assert from 'node:assert/strict'
import { randomBytes } from 'node:crypto'
import { waitFor } from './lib/expect.mjs'
import { openAsGuest, signUpAndStart, stored, watchCloud } from './lib/chat-page.mjs'
import { documentsOfEveryKind } from './lib/doc-fixtures.mjs'
import { startPageServer } from './lib/page-server.mjs'

export const timeout = 150_000

const INPUT = '.edit-box textarea'
const LINK_FIELD = '.plus-docs input'
const CARD = '.tool-card'

const article = (title, paragraphs) => ({
  type: 'text/html; charset=utf-8',
  body:
    `<!doctype html><html><head><meta charset="utf-8"><title>${title}</title><link rel="icon" href="/icon.png"></head>` +
    `<body><nav>导航 不是正文</nav><article><h1>${title}</h1>${paragraphs.map((p) => `<p>${p}</p>`).join('')}</article></body></html>`,
})

// A 1 × 1 PNG, the site's icon on the result card.
const ICON = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64')
// Long enough for the service to keep the text as a stored copy instead of handing it back in plus.
const LONG_PARAGRAPH = '长文段落用来检验服务保存的文档副本。'.repeat(8)

let pages
export async function setup() {
  pages = await startPageServer({
    '/article': article('离线阅读测试文章：关于本地网页的一次完整读取', ['短文第一段，说明测试的目的。', '短文第二段：marker-short-article。']),
    '/long': article('很长的文章', Array.from({ length: 20 }, (_, i) => `第${i + 1}段：${LONG_PARAGRAPH}`)),
    '/empty': article('空页面', ['太短']),
    '/icon.png': { type: 'image/png', body: ICON },
  })
  return { env: { TAMSA_FETCH_ALLOW: '127.0.0.1' }, teardown: () => pages.close() }
}

/** Records the body of every chat request the page makes. */
function chatRequests(page) {
  const bodies = []
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/ai') bodies.push(request.postDataJSON())
  })
  return bodies
}

/** The page reader's requests, by their query. */
function readerRequests(page) {
  const queries = []
  page.on('request', (request) => {
    const url = new URL(request.url())
    if (url.pathname === '/get_docs') queries.push(Object.fromEntries(url.searchParams))
  })
  return queries
}

/** Opens a fresh conversation of a tool app from the catalogue and waits for its form. */
async function openTool(page, id) {
  // The catalogue ignores a second click within 500 ms.
  await page.waitForTimeout(600)
  await page.locator(`.ai-plus-item.${id}`).click()
  await page.waitForSelector(id === 'plus_docs' ? LINK_FIELD : '.plus-file .file-drop')
}

/** Waits for the n-th chat request and for its answer to end (the send button is back). */
async function answered(page, bodies, n) {
  await waitFor(() => bodies.length >= n, { timeout: 20_000, message: `${n} chat requests` })
  await page.waitForSelector('.send-btn', { timeout: 20_000 })
  return bodies[n - 1]
}

async function ask(page, text) {
  await page.fill(INPUT, text)
  await page.press(INPUT, 'Enter')
}

const current = async (page) => {
  const store = await stored(page, 'vexo_record')
  return store.data[store.thisIndex]
}

export const tests = {
  async 'a web page is read, its text goes with the first and every later question, and its card opens it'({ page, service }) {
    await signUpAndStart(page, service)
    const bodies = chatRequests(page)
    await openTool(page, 'plus_docs')
    assert.equal(await page.locator(INPUT).isDisabled(), true, 'the input box waits for the tool')
    // A fresh link conversation puts the cursor into the link field.
    await waitFor(() => page.evaluate((sel) => document.activeElement === document.querySelector(sel), LINK_FIELD), { message: 'the link field focused' })

    await page.fill(LINK_FIELD, `${pages.url}/article`)
    await page.press(LINK_FIELD, 'Enter')
    const first = await answered(page, bodies, 1)
    assert.match(first.FunData.content, /marker-short-article/)
    assert.doesNotMatch(first.FunData.content, /不是正文/)
    assert.equal(first.FunData.Plus, true)
    assert.equal(first.Plus.content, first.FunData.content)
    assert.equal(first.Plus.url, `${pages.url}/article`)
    assert.equal(first.appID, 'plus_docs')

    const card = page.locator(CARD)
    await card.getByText('离线阅读测试文章：关于本地网页的一次完整读取').waitFor()
    assert.match(await card.innerText(), /\d+ Tokens/)
    assert.equal(await card.locator('img').evaluate((img) => img.complete && img.naturalWidth), 1, 'the site icon shows')
    assert.equal(await page.locator(LINK_FIELD).count(), 0, 'the form gave way to the card')
    const conversation = await current(page)
    assert.equal(conversation.name, '离线阅读测试文章：关于本地网页')
    // A short text has no stored copy: it travels in plus.
    assert.equal(conversation.plus.success, true)
    assert.equal(conversation.plus.content, first.FunData.content)
    assert.equal(conversation.plus.id, undefined)

    await ask(page, '这篇文章讲了什么？')
    const second = await answered(page, bodies, 2)
    assert.equal(second.Plus.content, first.FunData.content)
    assert.deepEqual(second.FunData, {})

    const popup = page.context().waitForEvent('page')
    await card.click()
    assert.equal((await popup).url(), `${pages.url}/article`)
  },

  async 'a pasted share text is cut to its link; a page without text and a refused address warn'({ page, service }) {
    await signUpAndStart(page, service)
    const queries = readerRequests(page)
    const bodies = chatRequests(page)
    await openTool(page, 'plus_docs')

    await page.fill(LINK_FIELD, 'www.example.com/no-scheme')
    await page.press(LINK_FIELD, 'Enter')
    await page.locator('.el-message--warning', { hasText: '请输入正确的网站链接' }).waitFor()

    await page.fill(LINK_FIELD, `${pages.url}/empty`)
    await page.press(LINK_FIELD, 'Enter')
    await page.locator('.el-message--warning').filter({ hasText: /文章解析失败|未能从网页中提取到正文/ }).waitFor()
    assert.equal(await page.locator(LINK_FIELD).inputValue(), `${pages.url}/empty`)

    // Only the addresses TAMSA_FETCH_ALLOW names may be loopback: another one is refused by the service.
    await page.fill(LINK_FIELD, 'http://127.0.0.2:9/x')
    await page.press(LINK_FIELD, 'Enter')
    await page.locator('.el-message--warning', { hasText: '不支持的链接地址' }).waitFor()

    await page.fill(LINK_FIELD, `我在用的这篇文章不错 ${pages.url}/article，复制这段话后打开浏览器查看全文`)
    await page.press(LINK_FIELD, 'Enter')
    const first = await answered(page, bodies, 1)
    assert.equal(queries.at(-1).url, `${pages.url}/article`)
    const [, num, uid] = queries.at(-1).token.split('ο')
    assert.match(num, /^\d{13}\./)
    assert.equal(uid, queries.at(-1).uid)
    assert.equal(first.Plus.url, `${pages.url}/article`)
    await page.locator(CARD).waitFor()
  },

  async 'a long page is kept by the service: a question after a reload reads its stored copy'({ page, service }) {
    await signUpAndStart(page, service)
    let bodies = chatRequests(page)
    await openTool(page, 'plus_docs')
    await page.fill(LINK_FIELD, `${pages.url}/long`)
    await page.click('.docs-submit')
    const first = await answered(page, bodies, 1)
    const text = first.FunData.content
    assert.ok([...text].length > 2000, 'a long text')
    const conversation = await current(page)
    assert.match(conversation.plus.id, /^[0-9a-f]{24}$/)
    assert.equal(conversation.plus.content, undefined, 'no text beside the stored copy')

    await page.reload()
    await page.waitForSelector('#flex-height')
    await page.locator(CARD).getByText('很长的文章').waitFor()
    await page.waitForSelector('.send-btn', { timeout: 20_000 })
    const cloud = watchCloud(page)
    bodies = chatRequests(page)
    await ask(page, '总结一下')
    const later = await answered(page, bodies, 1)
    assert.equal(later.Plus.content, text)
    assert.ok(cloud.some((c) => c.collection === 'Record_Plus' && c.doc === conversation.plus.id), 'read from Record_Plus')
  },

  async 'a document of every kind is uploaded and asked about; a damaged one is refused'({ page, service }) {
    await signUpAndStart(page, service)
    const bodies = chatRequests(page)
    const marker = `marker${randomBytes(4).toString('hex')}`
    const documents = documentsOfEveryKind(marker)
    for (const [i, doc] of documents.entries()) {
      await openTool(page, 'plus_file')
      await page.setInputFiles('.plus-file input[type=file]', doc)
      await page.locator('.file-name', { hasText: doc.name }).waitFor()
      assert.match(await page.locator('.file-hint').innerText(), /^文档大小： \d+\.\d\d (B|KB)$/)
      await page.click('.file-submit')
      const body = await answered(page, bodies, i + 1)
      assert.match(body.FunData.content, new RegExp(marker), `${doc.name}: the text of the document`)
      assert.equal(body.Plus.content, body.FunData.content)
      assert.equal(body.appID, 'plus_file')
      await page.locator(CARD).getByText(doc.name).waitFor()
      const conversation = await current(page)
      assert.equal(conversation.name, [...doc.name].slice(0, 15).join(''))
      assert.deepEqual(Object.keys(conversation.plus).sort(), ['content', 'success', 'title', 'tokens'])
    }

    await ask(page, '表格里有什么？')
    const later = await answered(page, bodies, documents.length + 1)
    assert.match(later.Plus.content, new RegExp(marker))

    await openTool(page, 'plus_file')
    await page.setInputFiles('.plus-file input[type=file]', { name: 'broken.docx', mimeType: 'application/octet-stream', buffer: randomBytes(300) })
    await page.click('.file-submit')
    await page.locator('.el-message--error', { hasText: '文档解析失败' }).waitFor()
    await page.locator('.file-name', { hasText: '拖入文档或点击上传文档' }).waitFor()
    assert.equal(bodies.length, documents.length + 1)
  },

  async 'a guest is asked to sign in first, and confirming opens the sign-in dialog'({ page }) {
    await openAsGuest(page)
    const queries = readerRequests(page)
    await openTool(page, 'plus_docs')
    await page.fill(LINK_FIELD, `${pages.url}/article`)
    await page.press(LINK_FIELD, 'Enter')
    const box = page.locator('.el-message-box', { hasText: '该功能需登录账号后使用' })
    await box.locator('.el-button--primary', { hasText: '确定' }).click()
    await page.locator('.el-dialog:has(.login)').waitFor()
    assert.deepEqual(queries, [])
  },
}
