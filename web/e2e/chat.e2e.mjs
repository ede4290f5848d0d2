// The chat page against the real service and its offline responder: a question, its streamed
// answer, stopping, regenerating, deleting, the switches, error events and what is kept.
import assert from 'node:assert/strict'
import { mkdtemp, rm, writeFile } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { waitFor } from './lib/expect.mjs'
import { dismissSignIn } from './lib/chat-page.mjs'

const INPUT = '.edit-box textarea'
const RED = 'rgb(230, 57, 0)'
const HINT = '【可尝试切换AI模型】'

async function openChat(page) {
  // The one-time introduction of the rich-answer switch would sit over the input box.
  await page.addInitScript(() => localStorage.setItem('tour_active', 'huida'))
  await page.goto('/')
  await page.waitForSelector('#flex-height')
  await dismissSignIn(page)
}

/** Records the body of every chat request the page makes. */
function watchRequests(page) {
  const bodies = []
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/ai') bodies.push(request.postDataJSON())
  })
  return bodies
}

async function ask(page, text) {
  await page.fill(INPUT, text)
  await page.press(INPUT, 'Enter')
}

/** Waits until the page has stopped streaming and the last entry shows its action row. */
async function answered(page, count) {
  await waitFor(() => page.evaluate((n) => document.querySelectorAll('.ai-item').length === n, count), {
    message: `${count} entries`,
  })
  await page.waitForSelector('.ai-item:last-child .ai-hui-options')
}

const lastAnswer = (page) => page.locator('.ai-item').last().locator('.ai-hui-html')

/** The stored entries of the current conversation. */
const storedEntries = (page) =>
  page.evaluate(() => {
    const store = JSON.parse(localStorage.getItem('vexo_record') ?? 'null')
    return store ? store.data[store.thisIndex].record : []
  })

/** Starts the page with the default conversation's switches set as given. */
async function withSwitches(page, switches, record = []) {
  await openChat(page)
  await page.evaluate(({ patch, record }) => {
    const app = { id: 'vexo', name: 'TamsaAI', emoji: 'vx', type: 'role', img: './img/logo.png', ...patch }
    const conversation = { _id: '1', name: '默认会话', model: 'vx_hub', app, record, updata_time: 0, plus: {}, count: record.length }
    localStorage.setItem('vexo_record', JSON.stringify({ data: [conversation], thisIndex: 0 }))
  }, { patch: switches, record })
  await page.reload()
  await page.waitForSelector('#flex-height')
  await dismissSignIn(page)
}

export const timeout = 90_000

// This file's own service spaces the offline answer's pieces 80 ms apart (20 by default): on a
// busy machine pieces 20 ms apart reach the page in one read and show as one step, and the
// first test checks that the answer grows piece by piece.
export async function setup() {
  const dir = await mkdtemp(join(tmpdir(), 'tamsa-chat-e2e-'))
  const config = join(dir, 'settings.json')
  await writeFile(config, JSON.stringify({ offline_delay_ms: 80 }))
  return { env: { TAMSA_CONFIG: config }, teardown: () => rm(dir, { recursive: true, force: true }) }
}

export const tests = {
  async 'a guest sees the answer stream in: highlighted code, formula, copy buttons; a reload shows it again'({ page }) {
    const bodies = watchRequests(page)
    await openChat(page)
    await page.waitForSelector('.empty-title')
    // Sample the answer's text at every change while it streams (its action row is hidden
    // until the end).
    await page.evaluate(() => {
      window.__lengths = []
      new MutationObserver(() => {
        const items = document.querySelectorAll('.ai-item')
        const last = items[items.length - 1]
        const body = last?.querySelector('.ai-hui-html-box')
        if (body && !last.querySelector('.ai-hui-options')) window.__lengths.push(body.textContent.length)
      }).observe(document.getElementById('flex-height'), { subtree: true, childList: true, characterData: true })
    })
    await ask(page, '给我一个例子')
    await answered(page, 1)
    const answer = lastAnswer(page)
    await answer.locator('pre.hljs code [class^="hljs-"]').first().waitFor()
    await answer.locator('.katex').first().waitFor()
    const copy = answer.locator('pre.hljs .code_copy')
    await copy.waitFor()
    assert.equal(await copy.textContent(), '\u3000复制\u3000')
    assert.match(await answer.innerText(), /离线应答/)
    const lengths = (await page.evaluate(() => window.__lengths)).filter((n) => n > 0)
    const final = (await answer.locator('.ai-hui-html-box').textContent()).length
    const distinct = [...new Set(lengths)]
    assert.ok(distinct.length >= 4, `the answer grew piece by piece, seen lengths ${distinct}`)
    assert.ok(lengths[0] < final / 2, `the first piece is a small part of the answer (${lengths[0]} of ${final})`)
    const rises = lengths.filter((n, i) => i > 0 && n > lengths[i - 1]).length
    assert.ok(rises >= 3 && lengths.at(-1) > lengths[0], `the text grew while streaming: ${lengths}`)
    assert.equal(await page.inputValue(INPUT), '')
    assert.equal(bodies.length, 1)
    assert.deepEqual(bodies[0].messages, [{ role: 'user', content: '给我一个例子' }])
    assert.match(bodies[0].id, /^[0-9A-Za-z]{10}$/)
    assert.equal(bodies[0].Source, 'exe')
    assert.equal(bodies[0].user, undefined)

    const stored = await storedEntries(page)
    assert.equal(stored.length, 1)
    assert.match(stored[0].ai, /```python/)
    assert.equal(stored[0].aiHtml, undefined)

    await page.reload()
    await page.waitForSelector('.ai-item .katex')
    assert.equal(await page.locator('.ai-item').count(), 1)
    assert.match(await page.locator('.ai-item .user-li').innerText(), /给我一个例子/)
  },

  async 'a second question carries the first exchange; regenerate repeats it; delete removes the last exchange'({ page }) {
    const bodies = watchRequests(page)
    await openChat(page)
    await ask(page, '第一问')
    await answered(page, 1)
    await ask(page, '第二问')
    await answered(page, 2)
    const first = (await storedEntries(page))[0]
    assert.deepEqual(bodies[1].messages, [
      { role: 'user', content: '第一问' },
      { role: 'assistant', content: first.ai },
      { role: 'user', content: '第二问' },
    ])

    await page.locator('.ai-item').last().locator('.option-regenerate').click()
    await waitFor(() => bodies.length === 3, { message: 'a third request' })
    await answered(page, 2)
    assert.deepEqual(bodies[2].messages, bodies[1].messages)
    assert.notEqual(bodies[2].id, bodies[1].id)

    await page.locator('.ai-item').last().locator('.option-delete').click()
    await page.locator('.el-message-box').getByText('确认删除单条会话？').waitFor()
    await page.locator('.el-message-box .el-button--primary').click()
    await waitFor(async () => (await page.locator('.ai-item').count()) === 1, { message: 'one entry left' })
    assert.deepEqual((await storedEntries(page)).map((e) => e.user), ['第一问'])
  },

  async 'stop before the first piece takes the question back; stop after it keeps the text'({ page }) {
    await openChat(page)
    // "#slow" waits 300 ms before every piece. The page itself clicks stop the moment it shows:
    // a click through the automation can take longer than that on a busy machine.
    await page.evaluate(() => {
      new MutationObserver((_, observer) => {
        const stop = document.querySelector('.stop-btn')
        if (!stop) return
        observer.disconnect()
        stop.click()
      }).observe(document.body, { subtree: true, childList: true })
    })
    await ask(page, '慢慢说 #slow')
    await waitFor(async () => (await page.locator('.ai-item').count()) === 0, { message: 'the entry is gone' })
    assert.equal(await page.inputValue(INPUT), '慢慢说 #slow')
    assert.deepEqual(await storedEntries(page), [])

    await page.press(INPUT, 'Enter')
    await lastAnswer(page).getByText('第 1 段慢速输出。').waitFor()
    await page.locator('.stop-btn').click()
    await page.waitForSelector('.ai-item .ai-hui-options')
    const kept = await storedEntries(page)
    assert.equal(kept.length, 1)
    assert.match(kept[0].ai, /第 1 段/)
    assert.doesNotMatch(kept[0].ai, /第 40 段/)
  },

  async 'reasoning opens its panel, the thinking model shows only what follows its thoughts'({ page }) {
    await withSwitches(page, { reasoning: true })
    await ask(page, '想一想')
    await answered(page, 1)
    const answer = lastAnswer(page)
    assert.match(await answer.innerText(), /深度思考/)
    assert.match(await answer.innerText(), /离线应答器正在思考：先确认问题，再给出带代码和公式的示例回答。/)
    assert.equal((await storedEntries(page))[0].reasoning, '离线应答器正在思考：先确认问题，再给出带代码和公式的示例回答。')

    await ask(page, '#think')
    await answered(page, 2)
    assert.equal((await page.locator('.ai-item').last().locator('.ai-hui-html-box').innerText()).trim(), '完成')
  },

  async 'an HTML answer shows in its scoped container and goes back as its visible text'({ page }) {
    const bodies = watchRequests(page)
    await withSwitches(page, { loadhtml: true })
    await ask(page, '做一张卡片')
    await answered(page, 1)
    const rich = page.locator('#AIHTMLID0.tailwind-vexo')
    await rich.getByText('离线绘答').waitFor()
    assert.equal(await rich.locator('li').count(), 2)
    assert.equal((await storedEntries(page))[0].type, 'html')

    await ask(page, '再来')
    await waitFor(() => bodies.length === 2, { message: 'a second request' })
    const context = bodies[1].messages[1]
    assert.equal(context.role, 'assistant')
    assert.match(context.content, /离线绘答/)
    assert.doesNotMatch(context.content, /<div/)
    await answered(page, 2)
  },

  async 'error events show their texts in red; only the refusal for length is kept, and cuts the context'({ page }) {
    const bodies = watchRequests(page)
    await openChat(page)
    const cases = [
      ['#error429', `请求过多，请稍后再试${HINT}`],
      ['#error503', `请求超载，请稍后再试503${HINT}`],
      ['#close', `✘ 请求错误，请稍后再试。离线应答器按要求中止${HINT}`],
      ['#error400', `当前会话超出Token上限，后续对话不再关联上文${HINT}`],
    ]
    for (const [i, [question, text]] of cases.entries()) {
      await ask(page, question)
      await answered(page, i + 1)
      const code = lastAnswer(page).locator('code')
      assert.equal(await code.innerText(), text)
      assert.equal(await code.evaluate((el) => getComputedStyle(el).color), RED)
    }
    const kept = await storedEntries(page)
    assert.deepEqual(kept.map((e) => [e.user, e.limit]), [['#error400', true]])

    await ask(page, '之后的问题')
    await answered(page, 5)
    assert.deepEqual(bodies.at(-1).messages, [{ role: 'user', content: '之后的问题' }])
  },

  async 'an unreadable piece ends the answer with an error toast and the entry is not kept'({ page }) {
    await openChat(page)
    await ask(page, '#badjson')
    await page.locator('.el-message--error').getByText('请求错误，请稍后再试').waitFor()
    await page.waitForSelector('.send-btn')
    assert.deepEqual(await storedEntries(page), [])
  },

  async 'clearing the conversation after confirmation leaves only the app greeting'({ page }) {
    const greeting = '你好，请发送需要润色的文本。'
    const app = { id: '_dOVZ', name: '文本润色', emoji: '📝', img: '', type: 'text', aiwords: greeting }
    await withSwitches(page, app, [{ user: '旧问题', ai: '旧回答', type: 'md', id: 'a1b2c3d4e5' }])
    assert.equal(await page.locator('.ai-item').count(), 1)
    await page.locator('.chat-header .clear-button').click()
    await page.locator('.el-message-box').getByText('清空当前会话').waitFor()
    await page.locator('.el-message-box .el-button--primary').click()
    await page.locator('.ai-item .ai-hui-html-box').getByText(greeting).waitFor()
    assert.equal(await page.locator('.ai-item .user-li').count(), 0)
    const kept = await storedEntries(page)
    assert.deepEqual(kept.map((e) => [e.user, e.ai, e.tips]), [['', greeting, '_dOVZ']])
  },
}
