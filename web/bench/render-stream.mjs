#!/usr/bin/env node
// Benchmark, not a test: a 20,000-character answer with code and formulas arrives in 2,000
// pieces; each piece re-renders the whole answer (markdown, highlighting, KaTeX, sanitising)
// and is inserted into the page in Chromium. Prints the median and p95 time per piece from
// its arrival to the frame that shows it painted, and the rendering share of that time.
//
//   cd web && node bench/render-stream.mjs        (TAMSA_CHROMIUM overrides /usr/bin/chromium)
import { mkdtemp, readFile, rm } from 'node:fs/promises'
import { createServer } from 'node:http'
import { tmpdir } from 'node:os'
import { extname, join, normalize } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'
import { chromium } from 'playwright-core'

const TOTAL_CHARS = 20_000
// Fewer pieces (BENCH_PIECES=200) give a quick look; the figures to report use 2,000.
const PIECES = Number(process.env.BENCH_PIECES) || 2_000
const web = fileURLToPath(new URL('..', import.meta.url))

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

function serve(dir) {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '')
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

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]
const fmt = (ms) => `${ms.toFixed(2)} ms`

const out = await mkdtemp(join(tmpdir(), 'render-bench-'))
let browser
let server
try {
  await build({
    configFile: false,
    root: web,
    logLevel: 'warn',
    resolve: { alias: { '@': web } },
    build: { outDir: out, emptyOutDir: true, rollupOptions: { input: join(web, 'bench/render-stream.html') } },
  })
  server = await serve(out)
  browser = await chromium.launch({
    executablePath: process.env.TAMSA_CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update'],
  })
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } })
  const started = Date.now()
  await page.exposeFunction('benchProgress', (done) =>
    process.stderr.write(`  ${done} pieces after ${((Date.now() - started) / 1000).toFixed(0)} s\n`),
  )
  await page.goto(`http://127.0.0.1:${server.address().port}/`)
  await page.waitForFunction(() => typeof window.runBench === 'function')
  const text = answerText()
  if (process.env.BENCH_PROFILE) {
    for (let n = 0; n < 3; n++) console.log(await page.evaluate((t) => window.profile(t), text))
  }
  const pieces = split(text, PIECES)
  const { total, render } = await page.evaluate((p) => window.runBench(p), pieces)
  const sortedTotal = [...total].sort((a, b) => a - b)
  const sortedRender = [...render].sort((a, b) => a - b)
  const last = total.slice(-200).sort((a, b) => a - b)
  console.log(`answer: ${text.length} characters in ${pieces.length} pieces`)
  console.log(`arrival to painted, per piece: median ${fmt(quantile(sortedTotal, 0.5))}, p95 ${fmt(quantile(sortedTotal, 0.95))}, max ${fmt(sortedTotal.at(-1))}`)
  console.log(`  of which render + sanitise + insert: median ${fmt(quantile(sortedRender, 0.5))}, p95 ${fmt(quantile(sortedRender, 0.95))}`)
  console.log(`last 200 pieces (answer near full length): median ${fmt(quantile(last, 0.5))}, p95 ${fmt(quantile(last, 0.95))}`)
  console.log(`whole stream: ${(total.reduce((a, b) => a + b, 0) / 1000).toFixed(1)} s`)
} finally {
  await browser?.close()
  server?.close()
  await rm(out, { recursive: true, force: true })
}
