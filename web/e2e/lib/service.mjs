// Starts a real tamsa-service on a free loopback port with a fresh data directory.
import { spawn } from 'node:child_process'
import { mkdtemp, rm } from 'node:fs/promises'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer()
    server.unref()
    server.on('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

async function waitUntilAnswering(url, child, timeoutMs) {
  const deadline = Date.now() + timeoutMs
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`service exited early with code ${child.exitCode}`)
    try {
      await fetch(url, { signal: AbortSignal.timeout(1000) })
      return
    } catch {
      await sleep(100)
    }
  }
  throw new Error(`service did not answer at ${url} within ${timeoutMs} ms`)
}

/**
 * @param {{ bin: string, distDir: string, env?: Record<string,string> }} options
 * @returns the handle tests receive as `service`
 */
export async function startService({ bin, distDir, env = {} }) {
  const port = await freePort()
  const url = `http://127.0.0.1:${port}`
  const dataDir = await mkdtemp(join(tmpdir(), 'tamsa-e2e-'))
  const lines = []
  const child = spawn(bin, [], {
    env: {
      ...process.env,
      TAMSA_LISTEN: `127.0.0.1:${port}`,
      TAMSA_DATA_DIR: dataDir,
      TAMSA_DEV: '1',
      TAMSA_DIST_DIR: distDir,
      TAMSA_ORIGINS: url,
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  const keep = (chunk) => {
    for (const line of String(chunk).split('\n')) if (line) lines.push(line)
    if (lines.length > 400) lines.splice(0, lines.length - 400)
  }
  child.stdout.on('data', keep)
  child.stderr.on('data', keep)
  const exited = new Promise((resolve) => child.once('exit', resolve))

  try {
    await waitUntilAnswering(`${url}/`, child, 30_000)
  } catch (error) {
    child.kill('SIGKILL')
    await rm(dataDir, { recursive: true, force: true })
    error.message += `\n--- service output ---\n${lines.join('\n')}`
    throw error
  }

  return {
    url,
    port,
    dataDir,
    /** The service's recent output, for failure reports. */
    log: () => lines.join('\n'),
    /** fetch() against the service: `service.fetch('/vexo.json')`. */
    fetch: (path, init) => fetch(url + path, init),
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM')
        const timer = setTimeout(() => child.kill('SIGKILL'), 3000)
        await exited
        clearTimeout(timer)
      }
      await rm(dataDir, { recursive: true, force: true })
    },
  }
}
