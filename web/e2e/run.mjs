#!/usr/bin/env node
// End-to-end runner: a real tamsa-service serving the built dist/, driven by Chromium.
// Usage: npm run e2e [-- <path filter>...]   (see docs/testing.md for the test file contract)
import { existsSync } from 'node:fs'
import { dirname, relative, resolve } from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { launchBrowser } from './lib/browser.mjs'
import { findTestFiles } from './lib/discover.mjs'
import { startService } from './lib/service.mjs'

const here = dirname(fileURLToPath(import.meta.url))
const bin = resolve(process.env.TAMSA_SERVICE_BIN || resolve(here, '../../build/service/tamsa-service'))
const distDir = resolve(process.env.TAMSA_DIST_DIR || resolve(here, '../../dist'))
const DEFAULT_TIMEOUT_MS = 60_000

function fail(message) {
  console.error(`e2e: ${message}`)
  process.exit(2)
}

function withTimeout(promise, ms, what) {
  let timer
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms)
  })
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer))
}

function testsOf(mod) {
  const tests = mod.tests ?? mod.default
  if (!tests || typeof tests !== 'object') return []
  return Object.entries(tests).filter(([, fn]) => typeof fn === 'function')
}

async function runTest(browser, service, name, fn, timeoutMs) {
  const context = await browser.newContext({
    baseURL: service.url,
    viewport: { width: 1400, height: 800 },
    locale: 'zh-CN',
  })
  const page = await context.newPage()
  const pageErrors = []
  page.on('pageerror', (error) => pageErrors.push(error.message))
  // The page's own warnings say which cloud read or write went wrong when a test fails.
  const consoleLines = []
  page.on('console', (message) => {
    if (message.type() === 'warning' || message.type() === 'error') consoleLines.push(`${message.type()}: ${message.text()}`)
  })
  const started = Date.now()
  try {
    await withTimeout(
      fn({ page, context, browser, baseURL: service.url, service, pageErrors }),
      timeoutMs,
      name,
    )
    return { ok: true, ms: Date.now() - started }
  } catch (error) {
    return { ok: false, ms: Date.now() - started, error, pageErrors, consoleLines }
  } finally {
    await context.close().catch(() => {})
  }
}

async function main() {
  if (!existsSync(bin)) fail(`service binary not found: ${bin} (set TAMSA_SERVICE_BIN)`)
  if (!existsSync(resolve(distDir, 'index.html'))) fail(`no built page in ${distDir} (set TAMSA_DIST_DIR)`)

  const files = await findTestFiles(here, process.argv.slice(2))
  if (files.length === 0) fail('no *.e2e.mjs files found')

  const browser = await launchBrowser()
  let shared
  let passed = 0
  const failures = []
  const retried = []
  try {
    for (const file of files) {
      const label = relative(here, file)
      const mod = await import(pathToFileURL(file).href)
      const tests = testsOf(mod)
      if (tests.length === 0) {
        failures.push(`${label}: exports no tests`)
        console.log(`not ok - ${label}: exports no tests`)
        continue
      }
      // A file with setup() gets its own service, started with the environment it returns
      // (for instance the address of a fake peer the file started).
      let own
      let service
      let teardown
      try {
        if (typeof mod.setup === 'function') {
          const prepared = (await mod.setup()) ?? {}
          teardown = prepared.teardown
          own = await startService({ bin, distDir, env: prepared.env ?? {} })
          service = own
        } else {
          shared ??= await startService({ bin, distDir })
          service = shared
        }
      } catch (error) {
        failures.push(`${label}: setup failed`)
        console.log(`not ok - ${label}: setup failed\n${indent(error.stack || String(error))}`)
        await teardown?.()
        continue
      }
      const timeoutMs = mod.timeout ?? DEFAULT_TIMEOUT_MS
      for (const [name, fn] of tests) {
        let result = await runTest(browser, service, name, fn, timeoutMs)
        if (!result.ok) {
          // A shared, loaded machine makes rare timing faults; a test gets one more try, and a
          // first failure is printed whole either way so that a real race is still seen.
          report(`first try failed - ${label} › ${name}`, result, service)
          result = await runTest(browser, service, name, fn, timeoutMs)
          if (result.ok) retried.push(`${label} › ${name}`)
        }
        if (result.ok) {
          passed++
          console.log(`ok - ${label} › ${name} (${result.ms} ms)`)
        } else {
          failures.push(`${label} › ${name}`)
          report(`not ok - ${label} › ${name}`, result, service)
        }
      }
      await own?.stop()
      await teardown?.()
    }
  } finally {
    await browser.close().catch(() => {})
    await shared?.stop()
  }

  console.log(`\n${passed} passed, ${failures.length} failed`)
  for (const f of retried) console.log(`  passed on the second try: ${f}`)
  for (const f of failures) console.log(`  failed: ${f}`)
  process.exitCode = failures.length ? 1 : 0
}

function report(title, result, service) {
  console.log(`${title} (${result.ms} ms)`)
  console.log(indent(result.error?.stack || String(result.error)))
  if (result.pageErrors.length) console.log(indent(`page errors:\n${result.pageErrors.join('\n')}`))
  if (result.consoleLines.length) console.log(indent(`page warnings:\n${result.consoleLines.slice(-20).join('\n')}`))
  console.log(indent(`service output (last lines):\n${service.log().split('\n').slice(-20).join('\n')}`))
}

function indent(text) {
  return String(text)
    .split('\n')
    .map((line) => `    ${line}`)
    .join('\n')
}

main().catch((error) => {
  console.error(error)
  process.exit(2)
})
