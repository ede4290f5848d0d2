#!/usr/bin/env node
// Benchmark, not a test: a guest switches from a short conversation to one of 80 long entries
// (prose, lists, code, formulas, tables). Prints the time from the click to the first painted
// frame that shows the conversation's last answer (the page opens a conversation at its end),
// median and p95 over the rounds, for each built bundle given, side by side in one run.
//
//   make web service && cd web && node bench/open-conversation.mjs ../dist [<other dist>...]
// TAMSA_SERVICE_BIN overrides build/service/tamsa-service; BENCH_ROUNDS the rounds (15);
// BENCH_PROFILE=1 adds one opening's script profile, BENCH_TRACE=1 its main-thread trace.
// "Before" is a bundle built from another revision, e.g. `git worktree add <dir> <rev>` and
// `make web` there.
import { resolve, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { launchBrowser } from '../e2e/lib/browser.mjs'
import { dismissSignIn } from '../e2e/lib/chat-page.mjs'
import { startService } from '../e2e/lib/service.mjs'

const web = fileURLToPath(new URL('..', import.meta.url))
const bin = process.env.TAMSA_SERVICE_BIN || join(web, '../build/service/tamsa-service')
const ROUNDS = Number(process.env.BENCH_ROUNDS) || 15
const dists = process.argv.slice(2).map((d) => resolve(d))
if (!dists.length) {
  console.error('usage: node bench/open-conversation.mjs <dist> [<dist>...]')
  process.exit(2)
}

function longAnswer(n) {
  return [
    `## 第${n}个回答\n\n这是一段较长的说明文字，讨论第 ${n} 个问题的背景与思路。设 $f(x)=x^${(n % 5) + 2}$，则 \\(f'(x)\\) 可以直接求得。`.repeat(3),
    `- 要点一：误差 $O(h^2)$\n- 要点二：**收敛**很快\n- 要点三：见下面的代码\n`,
    '```python\n' + `def solve_${n}(a, b):\n    total = 0\n    for i in range(a, b):\n        total += i * i\n    return total\n` + '```',
    `$$\n\\int_0^1 x^{${n}}\\,dx = \\frac{1}{${n + 1}}\n$$`,
    `| 项 | 值 |\n|---|---|\n| a | ${n} |\n| b | ${n * 2} |`,
  ].join('\n\n')
}

const app = { id: '_TEST', name: '测试', emoji: '', img: '', describe: '', aiwords: '', type: 'default' }
const conversation = (id, name, entries) => ({ _id: id, name, model: '', app, plus: {}, count: entries.length, record: entries })
const long = Array.from({ length: 80 }, (_, n) => ({ user: `问题 ${n}`, ai: longAnswer(n), type: 'md', id: `e${String(n).padStart(9, '0')}` }))
const data = [conversation('short000001', '短会话', [{ user: '你好', ai: '你好！', type: 'md', id: 'short00001' }]), conversation('long0000001', '长会话', long)]

/** Clicks the list item and resolves with the time to the frame after the last answer shows. */
function openAndTime(page, index) {
  return page.evaluate(
    (index) =>
      new Promise((done) => {
        const area = document.getElementById('flex-height')
        const shown = () => {
          const boxes = area.querySelectorAll('.ai-hui-html-box')
          const last = boxes[boxes.length - 1]
          if (!last || !last.childElementCount) return false
          const box = last.getBoundingClientRect()
          const view = area.getBoundingClientRect()
          return box.bottom > view.top && box.top < view.bottom
        }
        const start = performance.now()
        document.querySelectorAll('.col-record .list-item')[index].click()
        const poll = () => (shown() ? requestAnimationFrame(() => done(performance.now() - start)) : requestAnimationFrame(poll))
        requestAnimationFrame(poll)
      }),
    index,
  )
}

/** BENCH_PROFILE=1: where one opening spends its time, by function (self time). */
async function profileOneOpen(page) {
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Profiler.enable')
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 })
  await cdp.send('Profiler.start')
  await openAndTime(page, 1)
  const { profile } = await cdp.send('Profiler.stop')
  await page.locator('.col-record .list-item').first().click()
  const self = new Map()
  const dt = new Map()
  profile.samples.forEach((id, i) => dt.set(id, (dt.get(id) ?? 0) + (profile.timeDeltas[i] ?? 0)))
  for (const node of profile.nodes) {
    const { functionName, url, lineNumber, columnNumber } = node.callFrame
    const key = `${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber}:${columnNumber}`
    self.set(key, (self.get(key) ?? 0) + (dt.get(node.id) ?? 0) / 1000)
  }
  for (const [key, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log(`${ms.toFixed(1).padStart(8)} ms  ${key}`)
}

/** BENCH_TRACE=1: where one opening spends its time on the page's main thread, by trace event (total time). */
async function traceOneOpen(page) {
  const browser = page.context().browser()
  await browser.startTracing(page, { categories: ['devtools.timeline', 'blink', 'v8.execute'] })
  await openAndTime(page, 1)
  const { traceEvents } = JSON.parse((await browser.stopTracing()).toString())
  await page.locator('.col-record .list-item').first().click()
  const main = traceEvents.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
  const total = new Map()
  for (const e of traceEvents)
    if (e.ph === 'X' && e.dur && main && e.pid === main.pid && e.tid === main.tid)
      total.set(e.name, (total.get(e.name) ?? 0) + e.dur / 1000)
  for (const [name, ms] of [...total].sort((a, b) => b[1] - a[1]).slice(0, 15)) console.log(`${ms.toFixed(1).padStart(8)} ms  ${name}`)
}

const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(p * xs.length))]

const browser = await launchBrowser()
const rows = []
try {
  for (const dist of dists) {
    const service = await startService({ bin, distDir: dist })
    try {
      const context = await browser.newContext({ viewport: { width: 1400, height: 800 }, baseURL: service.url })
      const page = await context.newPage()
      await page.addInitScript((stored) => {
        if (!sessionStorage.getItem('seeded')) {
          localStorage.setItem('tour_active', 'huida')
          localStorage.setItem('vexo_record', JSON.stringify(stored))
          sessionStorage.setItem('seeded', '1')
        }
      }, { data, thisIndex: 0 })
      await page.goto('/')
      await page.waitForSelector('.col-record .list-item')
      await dismissSignIn(page)
      const times = []
      for (let round = 0; round <= ROUNDS; round++) {
        const ms = await openAndTime(page, 1)
        if (round > 0) times.push(ms) // the first round also loads the page's lazy parts
        await page.locator('.col-record .list-item').first().click()
        await page.waitForTimeout(300)
      }
      if (process.env.BENCH_PROFILE) await profileOneOpen(page)
      if (process.env.BENCH_TRACE) await traceOneOpen(page)
      rows.push({ dist, median: percentile(times, 0.5), p95: percentile(times, 0.95) })
      await context.close()
    } finally {
      await service.stop()
    }
  }
} finally {
  await browser.close()
}

console.log(`open an 80-entry conversation, click to first painted frame of its end (${ROUNDS} rounds, Chromium 1400x800)`)
for (const r of rows) console.log(`${r.dist}\tmedian ${r.median.toFixed(1)} ms\tp95 ${r.p95.toFixed(1)} ms`)
if (rows.length > 1) console.log(`ratio first/last median: ${(rows[0].median / rows[rows.length - 1].median).toFixed(2)}x`)
