#!/usr/bin/env node
// Benchmark, not a test: a 20,000-character answer with code and formulas arrives in 2,000
// pieces and is shown piece by piece, once by the answer path of a base revision (main unless
// BENCH_BASE says otherwise; its own block pipeline, or for old revisions one that renders the
// whole answer per piece) and once by this tree's. Both run in Chromium and in a bare WebKitGTK
// window, the desktop window's engine. Prints, side by side, the median and p95 time per piece
// from its arrival to the painted frame that shows it, the same for the last 200 pieces, the
// frame's script and browser shares, the whole stream, and the final render of the whole answer;
// beside them the floor (bench/floor-pipeline.ts), which only appends the text.
//
//   cd web && xvfb-run -a -s "-screen 0 1920x1080x24" node bench/render-stream.mjs
// TAMSA_CHROMIUM overrides /usr/bin/chromium; TAMSA_BARE_WINDOW the bare window program
// (build/shell/bench/bare_window, `make shell`); BENCH_BASE the git revision of "before"
// (main); BENCH_PIECES=200 gives a quick look (the figures to report use 2,000); BENCH_PROFILE=1
// prints the Chromium runs' script profile, BENCH_TRACE=1 their main thread's rendering steps.
import { spawn, execFileSync } from 'node:child_process'
import { existsSync, readdirSync } from 'node:fs'
import { mkdtemp, readFile, rm, symlink, writeFile } from 'node:fs/promises'
import { createServer } from 'node:http'
import { tmpdir } from 'node:os'
import { extname, join, normalize } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'
import { chromium } from 'playwright-core'

const TOTAL_CHARS = 20_000
const PIECES = Number(process.env.BENCH_PIECES) || 2_000
const BASE = process.env.BENCH_BASE || 'main'
const web = fileURLToPath(new URL('..', import.meta.url))
const repo = join(web, '..')
const bareWindow = process.env.TAMSA_BARE_WINDOW || join(repo, 'build/shell/bench/bare_window')

/** A long answer of the kind models write: headings, prose, lists, code, inline and display math. */
function answerText() {
  const sections = []
  for (let n = 1; sections.join('').length < TOTAL_CHARS; n++) {
    sections.push(
      `## 第${n}节：数值方法\n\n`,
      `这是一段说明文字，介绍第 ${n} 个例子。设函数 $f(x) = x^${n} + \\frac{1}{x}$，其导数为 \\(f'(x) = ${n}x^{${n - 1}} - x^{-2}\\)。\n\n`,
      `- 要点一：误差 $O(h^2)$\n- 要点二：步长 $h = 10^{-${n % 6}}$\n- 要点三：**收敛**很快\n\n`,
      `\\[\n  \\int_0^1 x^{${n}} \\, dx = \\frac{1}{${n + 1}}\n\\]\n\n`,
      '```python\n' +
        `def newton_${n}(f, df, x0, tol=1e-10):\n    x = x0\n    for _ in range(100):\n        step = f(x) / df(x)\n        x -= step\n        if abs(step) < tol:\n            return x\n    raise ValueError("no convergence")\n` +
        '```\n\n',
      `| 步数 | 误差 |\n|---|---|\n| ${n} | ${(1 / (n + 1)).toFixed(4)} |\n\n`,
    )
  }
  return sections.join('').slice(0, TOTAL_CHARS)
}

function split(text, count) {
  const size = Math.ceil(text.length / count)
  return Array.from({ length: count }, (_, n) => text.slice(n * size, (n + 1) * size))
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff', '.ttf': 'font/ttf' }

/** Serves a built bundle, the pieces, and takes the page's figures. */
function serve(dir, pieces, onResult) {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '')
    if (req.method === 'POST') {
      let body = ''
      for await (const chunk of req) body += chunk
      res.writeHead(204).end()
      if (path === '/progress') process.stderr.write(`    ${body} pieces\n`)
      else onResult(JSON.parse(body))
      return
    }
    if (path === '/pieces') return res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(pieces))
    const file = path === '/' ? 'bench/render-stream.html' : path
    try {
      const body = await readFile(join(dir, file))
      res.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(body)
    } catch {
      res.writeHead(404).end()
    }
  })
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)))
}

/**
 * The base revision's answer path, unpacked beside this tree: its own block pipeline when it
 * has one, else a pipeline that renders the whole answer per piece with its render modules.
 */
async function checkoutBase(dir) {
  const has = (path) => {
    try {
      execFileSync('git', ['-C', repo, 'cat-file', '-e', `${BASE}:${path}`], { stdio: 'ignore' })
      return true
    } catch {
      return false
    }
  }
  // The renderer lived in the chat feature before it moved to the foundation.
  const render = has('web/foundation/render') ? 'foundation/render' : 'chat/render'
  const blocks = has('web/bench/block-render-pipeline.ts')
  const paths = [`web/${render}`, 'web/foundation/helpers', ...(blocks ? ['web/bench/block-render-pipeline.ts'] : [])]
  execFileSync('tar', ['-x', '-C', dir], { input: execFileSync('git', ['-C', repo, 'archive', BASE, ...paths]) })
  await symlink(join(web, 'node_modules'), join(dir, 'web/node_modules'))
  if (blocks) return join(dir, 'web/bench/block-render-pipeline.ts')
  const pipeline = join(dir, 'web/bench/whole-render-pipeline.ts')
  execFileSync('mkdir', ['-p', join(dir, 'web/bench')])
  await writeFile(
    pipeline,
    `import 'katex/dist/katex.min.css'
import '../${render}/answer.css'
import { renderMarkdown } from '../${render}/markdown'
import { patchChildren, sanitizeToFragment } from '../${render}/sanitize'
const show = (box: Element, text: string) => patchChildren(box, sanitizeToFragment(renderMarkdown(text + '\\n')))
export function createPipeline() {
  return { arrive: show, finish: show }
}
`,
  )
  return pipeline
}

async function bundle(pipeline, outDir) {
  await build({
    configFile: false,
    root: web,
    logLevel: 'warn',
    resolve: { alias: { '@bench-pipeline': pipeline, '@': web } },
    build: { outDir, emptyOutDir: true, minify: !process.env.BENCH_PROFILE, rollupOptions: { input: join(web, 'bench/render-stream.html') } },
  })
}

/** BENCH_PROFILE=1: where the Chromium runs spend their script time, by function (self time). */
function printProfile(profile) {
  const byNode = new Map()
  profile.samples.forEach((id, i) => byNode.set(id, (byNode.get(id) ?? 0) + (profile.timeDeltas[i] ?? 0)))
  const self = new Map()
  for (const { id, callFrame } of profile.nodes) {
    const key = `${callFrame.functionName || '(anonymous)'} ${callFrame.url.split('/').pop()}:${callFrame.lineNumber}`
    self.set(key, (self.get(key) ?? 0) + (byNode.get(id) ?? 0) / 1000)
  }
  for (const [key, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 20)) console.log(`${ms.toFixed(0).padStart(8)} ms  ${key}`)
}

/** BENCH_TRACE=1: the main thread's time in the rendering steps of the Chromium runs. */
function printTrace(events) {
  const steps = ['FunctionCall', 'UpdateLayoutTree', 'Layout', 'PrePaint', 'Paint', 'Layerize', 'HitTest', 'ParseHTML', 'MajorGC', 'MinorGC']
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
  const total = new Map(steps.map((s) => [s, 0]))
  for (const e of events)
    if (e.ph === 'X' && total.has(e.name) && main && e.pid === main.pid && e.tid === main.tid) total.set(e.name, total.get(e.name) + e.dur / 1000)
  console.log(steps.map((s) => `${s} ${total.get(s).toFixed(0)} ms`).join(', '))
}

/** Runs the page in Chromium until it posts its figures. */
async function inChromium(url, results) {
  const browser = await chromium.launch({
    executablePath: process.env.TAMSA_CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update'],
  })
  try {
    const page = await browser.newPage({ viewport: { width: 1000, height: 800 } })
    if (process.env.BENCH_TRACE) {
      await browser.startTracing(page, { categories: ['devtools.timeline', 'blink'] })
      await page.goto(url)
      const result = await results
      printTrace(JSON.parse((await browser.stopTracing()).toString()).traceEvents)
      return result
    }
    if (!process.env.BENCH_PROFILE) {
      await page.goto(url)
      return await results
    }
    const cdp = await page.context().newCDPSession(page)
    await cdp.send('Profiler.enable')
    await cdp.send('Profiler.setSamplingInterval', { interval: 500 })
    await cdp.send('Profiler.start')
    await page.goto(url)
    const result = await results
    printProfile((await cdp.send('Profiler.stop')).profile)
    return result
  } finally {
    await browser.close()
  }
}

// The desktop window draws directly where there is no GPU render node (see the shell's renderer
// choice); the bare window draws the same way, so the figures are the desktop window's.
const hasRenderNode = () => {
  try {
    return readdirSync('/dev/dri').some((name) => name.startsWith('renderD'))
  } catch {
    return false
  }
}

/** Runs the page in a bare WebKitGTK window until it posts its figures. */
async function inWebKit(url, results) {
  const env = hasRenderNode() ? process.env : { ...process.env, WEBKIT_DISABLE_DMABUF_RENDERER: '1' }
  const child = spawn(bareWindow, [url, '--stay', '--script', 'return 1'], { stdio: ['ignore', 'ignore', 'inherit'], env })
  try {
    return await results
  } finally {
    child.kill()
  }
}

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]

const sorted = (xs) => [...xs].sort((a, b) => a - b)

function figures({ total, script, browser, final }) {
  const all = sorted(total)
  const last = sorted(total.slice(-200))
  return {
    'median per piece': quantile(all, 0.5),
    'p95 per piece': quantile(all, 0.95),
    'max per piece': all.at(-1),
    'last 200: median': quantile(last, 0.5),
    'last 200: p95': quantile(last, 0.95),
    // Of each piece's frame: the script (render, sanitise, DOM) and the browser (style, layout, paint).
    'script p95': quantile(sorted(script), 0.95),
    'browser p95': quantile(sorted(browser), 0.95),
    'last 200: script p95': quantile(sorted(script.slice(-200)), 0.95),
    'last 200: browser p95': quantile(sorted(browser.slice(-200)), 0.95),
    'whole stream': total.reduce((a, b) => a + b, 0),
    'final render': final,
  }
}

function printTable(engine, { before, after, floor }) {
  console.log(`\n${engine.padEnd(24)} before (${BASE})     after   before/after    floor  after/floor`)
  for (const key of Object.keys(before)) {
    const ms = (v) => (key === 'whole stream' ? `${(v / 1000).toFixed(1)} s` : `${v.toFixed(1)} ms`).padStart(10)
    const ratio = (a, b) => `${(a / b).toFixed(1)}x`.padStart(8)
    console.log(`  ${key.padEnd(22)} ${ms(before[key])}  ${ms(after[key])}  ${ratio(before[key], after[key])}  ${ms(floor[key])}  ${ratio(after[key], floor[key])}`)
  }
}

const work = await mkdtemp(join(tmpdir(), 'render-bench-'))
try {
  const text = answerText()
  const pieces = split(text, PIECES)
  const engines = [['Chromium', inChromium]]
  if (existsSync(bareWindow) && process.env.DISPLAY) engines.push(['WebKitGTK', inWebKit])
  else console.log(`WebKitGTK: skipped (${process.env.DISPLAY ? `no ${bareWindow}` : 'no display'})`)
  const pipelines = {
    before: await checkoutBase(work),
    after: join(web, 'bench/block-render-pipeline.ts'),
    floor: join(web, 'bench/floor-pipeline.ts'),
  }
  const bundles = {}
  for (const [name, pipeline] of Object.entries(pipelines)) {
    bundles[name] = join(work, `out-${name}`)
    await bundle(pipeline, bundles[name])
  }
  console.log(`answer: ${text.length} characters in ${pieces.length} pieces; load average ${(await readFile('/proc/loadavg', 'utf8')).split(' ').slice(0, 3).join(' ')}`)
  for (const [engine, runIn] of engines) {
    const measured = {}
    for (const name of Object.keys(pipelines)) {
      process.stderr.write(`  ${engine}, ${name}\n`)
      let deliver
      const results = new Promise((resolve) => (deliver = resolve))
      const server = await serve(bundles[name], pieces, deliver)
      try {
        const result = await runIn(`http://127.0.0.1:${server.address().port}/?auto`, results)
        if (result.error) throw new Error(`${engine} ${name}: ${result.error}`)
        measured[name] = figures(result)
      } finally {
        server.close()
      }
    }
    printTable(engine, measured)
  }
} finally {
  await rm(work, { recursive: true, force: true })
}
