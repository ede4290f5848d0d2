// Sharing an answer: the share card's picture at each width with a QR code that opens the
// answer's shared page, the picture saved and copied, the link copied; the shared page as a
// visitor sees it, for a markdown and an HTML answer, an unknown id and a hostile answer.
import assert from 'node:assert/strict'
import { createRequire } from 'node:module'
import { waitFor } from './lib/expect.mjs'
import { openAsGuest, stored } from './lib/chat-page.mjs'
import { startFakeUpstream } from './lib/fake-upstream.mjs'

const JSQR = createRequire(import.meta.url).resolve('jsqr')
let upstream

export const timeout = 120_000

export async function setup() {
  upstream = await startFakeUpstream()
  return { env: { TAMSA_UPSTREAM_URL: upstream.url }, teardown: () => upstream.close() }
}

const MARKDOWN = '## 分享标题\n\n一段说明文字，用来检查分享卡片。\n\n```js\nconsole.log(1)\n```\n'
const HTML = '<div class="p-6 bg-white"><h1 class="text-2xl md:text-4xl">网页回答</h1><p class="hidden md:block">宽版才显示</p></div>'
const HOSTILE =
  '<div class="p-6"><h2>看起来无害</h2><img src="x" onerror="window.__pwned=1"><script>window.__pwned=2</script>' +
  '<a href="javascript:window.__pwned=3">点我</a><iframe src="/"></iframe><form action="/cloud/db"><input name="q"></form></div>'

/** Asks one question as a guest (with the rich-answer switch when `html`); returns the stored entry. */
async function askAndAnswer(page, question, answer, html = false, reasoning = '') {
  upstream.answerWith(answer, reasoning)
  if (html) await page.locator('.tool-loadhtml').click()
  await page.fill('.edit-box textarea', question)
  await page.press('.edit-box textarea', 'Enter')
  return waitFor(async () => {
    const s = await stored(page, 'vexo_record')
    const entry = s?.data[s.thisIndex]?.record.find((e) => e.user === question)
    return entry?.ai && entry
  }, { timeout: 20_000, message: `the answer to ${question}` })
}

const dialog = (page) => page.locator('.el-dialog.share-dialog')

/** The card's picture once drawn: its pixel width and what its QR code says (null: none). */
async function drawnCard(page) {
  const img = dialog(page).locator('img.share-picture')
  await img.waitFor({ timeout: 20_000 })
  if (!(await page.evaluate(() => typeof window.jsQR === 'function'))) await page.addScriptTag({ path: JSQR })
  return img.evaluate(async (el) => {
    await el.decode()
    const canvas = document.createElement('canvas')
    canvas.width = el.naturalWidth
    canvas.height = el.naturalHeight
    const ctx = canvas.getContext('2d')
    ctx.drawImage(el, 0, 0)
    const { data, width, height } = ctx.getImageData(0, 0, canvas.width, canvas.height)
    return { width: el.naturalWidth, src: el.src, qr: window.jsQR(data, width, height)?.data ?? null }
  })
}

/** Picks an option of the dialog and waits for the picture drawn with it. */
async function choose(page, group, label) {
  const before = await dialog(page).locator('img.share-picture').getAttribute('src')
  await dialog(page).locator(`.${group} .el-radio-button`, { hasText: label }).click()
  await waitFor(async () => {
    const src = await dialog(page).locator('img.share-picture').getAttribute('src').catch(() => null)
    return src && src !== before
  }, { timeout: 20_000, message: `a picture drawn with ${label}` })
  return drawnCard(page)
}

const closeDialog = (page) => dialog(page).locator('.el-dialog__headerbtn').click()

export const tests = {
  async 'a card at each width links to the shared page of its answer; save, copy and link'({ page, context, baseURL }) {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: baseURL })
    await openAsGuest(page)
    const link = (id) => `${baseURL}/s/${id}`

    for (const kind of ['md', 'html']) {
      const entry = await askAndAnswer(page, `分享${kind}`, kind === 'md' ? MARKDOWN : HTML, kind === 'html')
      assert.equal(entry.type, kind)
      const index = (await stored(page, 'vexo_record')).data.at(-1).record.findIndex((e) => e.id === entry.id)
      const shownId = kind === 'html' ? `#AIHTMLID${index}` : `#AIitemID${index}`
      const shown = await page.locator(shownId).evaluate((el) => el.offsetWidth)
      await page.locator(`#AIitemID${index} .option-share-button`).click()

      const fit = kind === 'html' ? Math.max(shown, 650) : Math.min(shown, 800)
      const scale = (w) => (w > 500 ? 2 : 2.5)
      let card = await drawnCard(page)
      assert.equal(card.width, Math.floor(fit * scale(fit)), `${kind} fit width from ${shown}`)
      assert.equal(card.qr, link(entry.id), 'the QR code opens this answer')
      card = await choose(page, 'share-width', '400px')
      assert.equal(card.width, 1000)
      assert.equal(card.qr, link(entry.id))
      card = await choose(page, 'share-width', '800px')
      assert.equal(card.width, 1600)
      card = await choose(page, 'share-style', '无二维码')
      assert.equal(card.qr, null, 'the plain footer has no QR code')
      card = await choose(page, 'share-style', '默认')
      assert.equal(card.qr, link(entry.id))

      // Drawing put everything back: breakpoints, root font size, the shown entry's height.
      assert.deepEqual(
        await page.evaluate(() => ({ font: document.documentElement.style.fontSize, screens: window.tailwind.config.theme?.screens?.md })),
        { font: '', screens: '768px' },
      )
      assert.equal(await page.locator('[id^="AIitemIDCopy"]').count(), 0, 'the drawing copy is gone')
      if (kind === 'md') {
        const download = page.waitForEvent('download')
        await dialog(page).locator('.share-save').click()
        assert.equal((await download).suggestedFilename(), 'TamsaAI_Share.png')

        await dialog(page).locator('.share-copy').click()
        await page.locator('.el-message', { hasText: '图片已复制到剪贴板' }).waitFor()
        const types = await page.evaluate(async () => (await navigator.clipboard.read()).flatMap((item) => item.types))
        assert.deepEqual(types, ['image/png'])
      }
      await closeDialog(page)
      await waitFor(() => page.locator(shownId).evaluate((el) => el.style.height === ''), { message: 'natural height back' })
    }

    // The link: copied, and the dialog closes.
    const last = (await stored(page, 'vexo_record')).data.at(-1).record.at(-1)
    const lastIndex = (await stored(page, 'vexo_record')).data.at(-1).record.length - 1
    await page.locator(`#AIitemID${lastIndex} .option-share-button`).click()
    await dialog(page).locator('.share-link').click()
    await page.locator('.el-message', { hasText: '分享链接已复制' }).waitFor()
    await dialog(page).waitFor({ state: 'hidden' })
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link(last.id))
  },

  async 'the first card drawn shows its formulas, whose fonts travel inside the picture'({ page }) {
    await openAsGuest(page)
    await askAndAnswer(page, '公式分享', '$$\\color{#ff0000}{\\Huge MMMM}$$')
    await page.locator('.katex').first().waitFor()
    await page.locator('#AIitemID0 .option-share-button').click()
    await drawnCard(page)
    // Pure red is nowhere else on the card: it counts the formula's drawn glyphs.
    const red = await dialog(page).locator('img.share-picture').evaluate((el) => {
      const canvas = document.createElement('canvas')
      canvas.width = el.naturalWidth
      canvas.height = el.naturalHeight
      const ctx = canvas.getContext('2d')
      ctx.drawImage(el, 0, 0)
      const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height)
      let n = 0
      for (let i = 0; i < data.length; i += 4) if (data[i] > 200 && data[i + 1] < 60 && data[i + 2] < 60) n++
      return n
    })
    assert.ok(red > 1000, `the formula's glyphs are drawn (${red} red pixels)`)
  },

  async 'a visitor opens shared answers; an unknown or missing id goes to the chat page'({ page, browser, baseURL }) {
    await openAsGuest(page)
    const md = await askAndAnswer(page, '把它分享出去', MARKDOWN, false, '先想一想')
    const html = await askAndAnswer(page, '网页分享', HTML, true)

    const visitor = await browser.newContext({ baseURL, viewport: { width: 1200, height: 800 } })
    try {
      const v = await visitor.newPage()
      await v.goto(`/s/${md.id}`)
      assert.equal(await v.title(), 'TamsaAI - 对话分享')
      await v.locator('.share-answers .ai-hui-html-box h2', { hasText: '分享标题' }).waitFor()
      assert.equal(await v.locator('.share-bubble').innerText(), '把它分享出去')
      await v.locator('.share-answers pre .code_copy').waitFor()
      // The reasoning panel starts closed and opens on a click.
      const reasoning = v.locator('.share-reasoning')
      assert.ok((await reasoning.innerText()).includes('深度思考'))
      assert.equal(await reasoning.locator('.share-reasoning-text').isVisible(), false)
      await reasoning.locator('.el-collapse-item__header').click()
      await reasoning.locator('.share-reasoning-text', { hasText: '先想一想' }).waitFor()
      assert.ok((await v.locator('.share-footer-line').innerText()).includes('页面内容由TamsaAI生成'))

      await v.goto(`/s/${html.id}`)
      await v.locator('.share-page-html .tailwind-vexo h1', { hasText: '网页回答' }).waitFor()
      assert.equal(await v.locator('.share-bubble').count(), 0, 'the HTML view shows no question')
      assert.equal(await v.locator('.share-reasoning').count(), 0, 'no reasoning, no panel')
      assert.ok((await v.locator('.share-footer-bar').innerText()).includes('『绘答』生成'))

      for (const path of ['/s/zzzzzzzzzz', '/s/', '/s', `/s/${encodeURIComponent("' OR 1=1 --")}`]) {
        await v.goto(path)
        await v.waitForURL((url) => url.pathname === '/', { timeout: 15_000 })
      }
    } finally {
      await visitor.close()
    }
  },

  async 'a hostile HTML answer stays inert on the shared page'({ page, browser, baseURL }) {
    await openAsGuest(page)
    const entry = await askAndAnswer(page, '恶意网页', HOSTILE, true)
    const visitor = await browser.newContext({ baseURL })
    try {
      const v = await visitor.newPage()
      const dialogs = []
      v.on('dialog', (d) => (dialogs.push(d.message()), d.dismiss()))
      await v.goto(`/s/${entry.id}`)
      const box = v.locator('.share-page-html .tailwind-vexo')
      await box.locator('h2', { hasText: '看起来无害' }).waitFor()
      await box.locator('a', { hasText: '点我' }).click()
      await v.waitForTimeout(300)
      const found = await box.evaluate((el) => ({
        pwned: window.__pwned ?? null,
        scripts: el.querySelectorAll('script, iframe, form').length,
        handlers: [...el.querySelectorAll('*')].filter((n) => [...n.attributes].some((a) => a.name.startsWith('on'))).length,
        jsLinks: [...el.querySelectorAll('a')].filter((a) => (a.getAttribute('href') ?? '').startsWith('javascript')).length,
      }))
      assert.deepEqual(found, { pwned: null, scripts: 0, handlers: 0, jsLinks: 0 })
      assert.deepEqual(dialogs, [])
    } finally {
      await visitor.close()
    }
  },
}
