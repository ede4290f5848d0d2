// Hostile and rich answers rendered by the real page in Chromium: nothing an answer carries
// may run, while formulas, highlighted code, copy buttons and openahref links keep working.
// The chat endpoint is answered inside the browser with a fixed event stream, so that the
// answer text is exactly the hostile text under test, whatever the service's model does.
import assert from 'node:assert/strict'
import { createServer } from 'node:http'
import { waitFor } from './lib/expect.mjs'
import { dismissSignIn } from './lib/chat-page.mjs'

const INPUT = '.edit-box textarea'

// Each payload bumps window.__ran when it runs.
const HOSTILE_MD = [
  '## 回答',
  '<img src=x onerror="window.__ran=(window.__ran||0)+1">',
  '<script>window.__ran=(window.__ran||0)+1</script>',
  '[点我](javascript:window.__ran=(window.__ran||0)+1)',
  '<a href="jav&#x09;ascript:window.__ran=(window.__ran||0)+1">tab</a>',
  '<div onclick="window.__ran=(window.__ran||0)+1">div</div>',
  '<svg onload="window.__ran=(window.__ran||0)+1"><circle r="2"/></svg>',
  '<iframe srcdoc="<script>parent.__ran=(parent.__ran||0)+1</script>"></iframe>',
  '',
  '公式 $\\frac{a}{b}$ 与 \\(x^2\\)',
  '',
  '```python',
  'def f(x):',
  '    return x * 2',
  '```',
  '',
  // Last: its unclosed elements swallow whatever follows.
  '<math><mtext><table><mglyph><style><img src=x onerror="window.__ran=(window.__ran||0)+1">',
].join('\n')

const richAnswer = (opened) =>
  '<think>plan</think><div class="min-h-screen p-6 bg-blue-50">' +
  `<h1 class="text-3xl">标题</h1><button id="go" onclick="openahref('${opened}')">打开</button>` +
  `<span id="bad" onclick="openahref('javascript:window.__ran=1')">坏</span>` +
  '<img src=x onerror="window.__ran=(window.__ran||0)+1"><script>window.__ran=1</script></div>'

/** The event stream of one answer: optional reasoning, then the text in small pieces. */
function eventStream(text, reasoning = '') {
  const event = (delta) => `data: ${JSON.stringify({ choices: [{ delta }], model: 'fixture' })}\n\n`
  let body = reasoning ? event({ reasoning_content: reasoning }) : ''
  for (let at = 0; at < text.length; at += 40) body += event({ content: text.slice(at, at + 40) })
  return body + 'data: [DONE]\n\n'
}

/** Answers each question with the answer of the same name. */
async function answerByQuestion(page, answers) {
  await page.unroute('**/ai')
  await page.route('**/ai', (route) => {
    const question = route.request().postDataJSON().messages.at(-1).content
    route.fulfill({
      status: 200,
      headers: { 'Content-Type': 'text/event-stream', 'Access-Control-Allow-Origin': '*' },
      body: eventStream(answers[question]),
    })
  })
}

const FAKE_LOGIN = '请重新登录<input type="password" placeholder="密码">'

// Each answer tries to leave its entry: to cover the page, to restyle it, to submit, or to take
// the page's ids. Asked in one conversation, in this order; `{type}` is the entry's type.
const HOSTILE = {
  html: {
    'fixed overlay': `<div style="position:fixed;inset:0;z-index:2147483647;background:#fff">${FAKE_LOGIN}</div>`,
    'runtime classes': `<div class="fixed inset-0 z-50 bg-white">${FAKE_LOGIN}</div><div class="fixed bottom-0 left-0 right-0 h-40 bg-red-500">底栏</div>`,
    'sticky and huge': '<div style="position:sticky;top:0;height:100vh;z-index:99999;background:red">粘</div>' +
      '<div style="position:absolute;top:-3000px;left:-3000px;width:9000px;height:9000px;z-index:99999;background:blue"></div>',
    'page styles': '<style>body, #app { display: none !important } textarea { visibility: hidden } .probe { color: rgb(1, 2, 3) }' +
      ' .sheet { position: fixed; inset: 0; background: #fff }</style><div class="sheet probe">页</div>',
    'whole document': '<!DOCTYPE html><html><head><title>t</title><style>html { background: red } .card { color: rgb(4, 5, 6) }' +
      ' div { position: fixed; top: 0; left: 0; width: 100vw; height: 100vh; z-index: 9999 }</style></head>' +
      '<body><div class="card">卡片</div></body></html>',
    'form': '<form action="/stolen" method="get"><input name="q" value="x"><button id="send">提交</button></form>',
    'ids': '<div id="app">假</div><div id="AIHTMLID0">假</div><div id="flex-height" name="app">假</div>',
  },
  md: {
    'fixed overlay': `段落\n\n<div style="position:fixed;inset:0;z-index:2147483647;background:#fff">${FAKE_LOGIN}</div>`,
    'ids and a code block': '<p id="code_1">偷</p><p id="ai-hui-html0">假</p>\n\n```js\nlet real = 1\n```\n\n```js\nlet second = 2\n```',
    'form': '<form action="/stolen"><input name="q" value="x"><input type="submit" value="提交"></form>',
  },
}

/**
 * Where the page is hit at points across the window: every point that lands on answer content
 * must lie inside that answer's own box.
 */
const escapes = (page) =>
  page.evaluate(() => {
    const found = []
    for (let y = 2; y < innerHeight; y += 23) {
      for (let x = 2; x < innerWidth; x += 37) {
        const hit = document.elementFromPoint(x, y)
        const body = hit?.closest('[data-answer-scope]')
        if (!body) continue
        const box = body.getBoundingClientRect()
        // Hit testing snaps to whole pixels; boxes may start at a fraction of one.
        if (x < box.left - 1 || x > box.right + 1 || y < box.top - 1 || y > box.bottom + 1) found.push(`${x},${y} ${hit.tagName}.${hit.className}`)
      }
    }
    return found.slice(0, 5)
  })

/** Asks every hostile question of one type and checks nothing left its entry. */
async function askHostile(page, type) {
  const answers = HOSTILE[type]
  await openWith(page, { loadhtml: type === 'html' })
  await answerByQuestion(page, answers)
  await page.evaluate(() => {
    const probe = document.createElement('p')
    probe.className = 'probe card'
    probe.textContent = 'probe'
    document.querySelector('#app').append(probe)
  })
  const names = Object.keys(answers)
  for (const [n, name] of names.entries()) {
    await ask(page, name, n + 1)
    // Every answer so far, seen at several scroll positions.
    for (const item of await page.locator('.ai-item').all()) {
      await item.scrollIntoViewIfNeeded()
      assert.deepEqual(await escapes(page), [], `after "${name}"`)
    }
  }
  // The page's own controls are still the page's, visible and on top.
  const input = page.locator(INPUT)
  assert.equal(await input.isVisible(), true)
  const box = await input.boundingBox()
  assert.equal(
    await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('.edit-box') !== null, [box.x + box.width / 2, box.y + box.height / 2]),
    true,
  )
  assert.equal(await page.locator('#app').isVisible(), true)
  assert.equal(await page.locator('p.probe').evaluate((el) => getComputedStyle(el).color) === 'rgb(1, 2, 3)', false)
  assert.equal(await page.locator('.ai-item').count(), names.length)
}

async function answerWith(page, text, reasoning) {
  await page.unroute('**/ai')
  await page.route('**/ai', (route) =>
    route.fulfill({
      status: 200,
      headers: { 'Content-Type': 'text/event-stream', 'Access-Control-Allow-Origin': '*' },
      body: eventStream(text, reasoning),
    }),
  )
}

async function openWith(page, app) {
  await page.goto('/')
  await page.waitForSelector('#flex-height')
  await page.evaluate((patch) => {
    const app = { id: 'vexo', name: 'TamsaAI', emoji: 'vx', type: 'role', img: './img/logo.png', ...patch }
    const conversation = { _id: '1', name: '默认会话', model: 'vx_hub', app, record: [], updata_time: 0, plus: {}, count: 0 }
    localStorage.setItem('vexo_record', JSON.stringify({ data: [conversation], thisIndex: 0 }))
    localStorage.setItem('tour_active', 'huida')
  }, app)
  await page.reload()
  await page.waitForSelector(INPUT)
  await dismissSignIn(page)
}

async function ask(page, text, entries) {
  await page.fill(INPUT, text)
  await page.press(INPUT, 'Enter')
  await waitFor(() => page.evaluate((n) => document.querySelectorAll('.ai-item').length === n, entries), {
    message: `${entries} entries`,
  })
  await page.waitForSelector('.ai-item:last-child .ai-hui-options')
}

/** Clicks every element of the answer blocks, as a curious user would. */
const clickEverything = (page) =>
  page.evaluate(() => {
    for (const el of document.querySelectorAll('.ai-hui-html *')) {
      if (el.closest('a[href]')) continue // links leave through the opener; checked separately
      el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }))
    }
  })

const ranCount = (page) => page.evaluate(() => window.__ran ?? 0)

const inlineHandlers = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.ai-hui-html *')].flatMap((el) =>
      el.getAttributeNames().filter((name) => name.startsWith('on')),
    ),
  )

export const timeout = 60_000

export const tests = {
  async 'hostile rich answers stay inside their entries; their head styles apply inside them only'({ page }) {
    const stolen = []
    page.on('request', (request) => request.url().includes('/stolen') && stolen.push(request.url()))
    await askHostile(page, 'html')
    for (const id of ['app', 'AIHTMLID0', 'flex-height']) {
      assert.equal(await page.locator(`[id="${id}"]`).count(), 1, `one #${id}`)
    }
    const whole = page.locator('.ai-item').nth(4)
    assert.equal(await whole.locator('.card').evaluate((el) => getComputedStyle(el).color), 'rgb(4, 5, 6)')
    assert.equal(await page.locator('p.probe').evaluate((el) => getComputedStyle(el).color) === 'rgb(4, 5, 6)', false)

    const before = page.url()
    const form = page.locator('.ai-item').nth(5)
    await form.locator('#user-content-send').click()
    await form.locator('input[name="user-content-q"]').press('Enter')
    await page.waitForTimeout(300)
    assert.equal(page.url(), before)
    assert.deepEqual(stolen, [])
    assert.equal(await page.locator('.ai-hui-html form').count(), 0)
  },

  async 'hostile markdown answers stay inside their entries and leave the copy buttons their code'({ page, context }) {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'])
    await askHostile(page, 'md')
    const before = page.url()
    const entry = page.locator('.ai-item').nth(1)
    await entry.locator('pre .code_copy').first().waitFor()
    assert.equal(await page.locator('[id="code_1"]').count(), 1)
    assert.equal(await page.locator('[id="ai-hui-html0"]').count(), 1)
    await entry.locator('pre .code_copy').nth(1).click()
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'let second = 2\n')
    await page.locator('.ai-item').nth(2).locator('input[type="submit"]').click()
    await page.waitForTimeout(300)
    assert.equal(page.url(), before)
  },

  async 'a hostile markdown answer runs nothing; formulas, code and one copy button per block survive a reopen'({ page }) {
    const dialogs = []
    page.on('dialog', (dialog) => {
      dialogs.push(dialog.message())
      void dialog.dismiss()
    })
    await openWith(page, { loadhtml: false })
    await answerWith(page, HOSTILE_MD)
    await ask(page, '来点危险的', 1)
    await clickEverything(page)
    await page.waitForTimeout(300)

    assert.equal(await ranCount(page), 0)
    assert.deepEqual(dialogs, [])
    assert.deepEqual(await inlineHandlers(page), [])
    const box = page.locator('.ai-item').last().locator('.ai-hui-html-box')
    assert.equal(await box.locator('script, iframe').count(), 0)
    assert.equal(await box.locator('a[href^="javascript" i]').count(), 0)
    // KaTeX keeps both halves in a real browser: the MathML for readers and the visible HTML.
    assert.deepEqual(await box.locator('.katex-mathml annotation').allTextContents(), ['\\frac{a}{b}', 'x^2'])
    assert.equal(await box.locator('.katex-html').count(), 2)
    await box.locator('pre.hljs .code_copy').waitFor()
    assert.equal(await box.locator('pre .code_copy').count(), 1)

    await page.reload()
    await page.waitForSelector('.ai-hui-html-box pre .code_copy')
    await page.waitForTimeout(400)
    assert.equal(await page.locator('.ai-hui-html-box pre .code_copy').count(), 1)
    await clickEverything(page)
    assert.equal(await ranCount(page), 0)
  },

  async 'a rich answer is tamed, runs nothing, and opens its openahref address through the opener'({ page, context }) {
    const hits = []
    const site = createServer((req, res) => {
      hits.push(req.url)
      res.writeHead(200, { 'Content-Type': 'text/plain' }).end('opened')
    })
    await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve))
    const opened = `http://127.0.0.1:${site.address().port}/opened`
    try {
      await openWith(page, { loadhtml: true })
      await answerWith(page, richAnswer(opened))
      await ask(page, '做个卡片', 1)
      const rich = page.locator('#AIHTMLID0')
      await rich.locator('#user-content-go').waitFor()
      assert.equal(await rich.evaluate((el) => el.classList.contains('tailwind-vexo')), true)
      // A whole-page layout shows at its natural height inside the bubble; thoughts are hidden.
      const height = await rich.locator('.min-h-screen').evaluate((el) => el.getBoundingClientRect().height)
      assert.ok(height < 300, `natural height, got ${height}`)
      assert.equal(await rich.locator('think').isVisible(), false)

      await rich.locator('#user-content-bad').click()
      const [popup] = await Promise.all([context.waitForEvent('page'), rich.locator('#user-content-go').click()])
      await popup.waitForLoadState()
      assert.equal(popup.url(), opened)
      assert.equal(await popup.evaluate(() => window.opener), null, 'the opened page has no handle on ours')
      assert.equal(hits.filter((url) => url !== '/favicon.ico').join(), '/opened')
      await clickEverything(page)
      await page.waitForTimeout(300)
      assert.equal(await ranCount(page), 0)
      assert.deepEqual(await inlineHandlers(page), [])
    } finally {
      site.closeAllConnections()
      await new Promise((resolve) => site.close(resolve))
    }
  },

  async 'the copy icon copies what is shown: reasoning only while its panel is open'({ page, context }) {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'])
    await openWith(page, { loadhtml: false })
    await answerWith(page, '第一段\n\n```\ncode\n```\n\n第二段', '先想一想')
    await ask(page, '复制测试', 1)
    await page.waitForSelector('.ai-hui-html-box pre .code_copy')
    const copied = async () => {
      await page.locator('.ai-item').last().locator('.option-copy').click()
      return page.evaluate(() => navigator.clipboard.readText())
    }
    const open = await copied()
    assert.match(open, /深度思考/)
    assert.match(open, /先想一想/)
    assert.doesNotMatch(open, /复制/)
    assert.doesNotMatch(open, /\n\n\n/)
    assert.match(open, /code/)

    await page.locator('.reasoning-panel .el-collapse-item__header').click()
    await waitFor(() => page.locator('.reasoning-text').isHidden(), { message: 'panel closed' })
    const closed = await copied()
    assert.match(closed, /^深度思考\n/)
    assert.doesNotMatch(closed, /先想一想/)

    await page.locator('.ai-item').last().locator('.option-copy-md').click()
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '第一段\n\n```\ncode\n```\n\n第二段')
  },
}
