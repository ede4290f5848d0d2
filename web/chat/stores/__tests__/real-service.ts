// Starts the real tamsa-service on a free loopback port with a fresh data directory, for the
// stores' sync tests. The binary is `build/service/tamsa-service` (or TAMSA_SERVICE_BIN).
import { spawn, type ChildProcess } from 'node:child_process'
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { createServer } from 'node:net'
import { request } from 'node:http'
import { tmpdir } from 'node:os'
import { join, resolve } from 'node:path'
import { fileURLToPath, URL as NodeURL } from 'node:url'

export const serviceBin = resolve(
  process.env.TAMSA_SERVICE_BIN || fileURLToPath(new NodeURL('../../../../build/service/tamsa-service', import.meta.url)),
)

const freePort = () =>
  new Promise<number>((res) => {
    const s = createServer().listen(0, '127.0.0.1', () => {
      const port = (s.address() as { port: number }).port
      s.close(() => res(port))
    })
  })

const answers = (url: string) =>
  new Promise<boolean>((res) => {
    const req = request(url, { method: 'GET', timeout: 500 }, (r) => (r.resume(), res(true)))
    req.on('error', () => res(false)).on('timeout', () => (req.destroy(), res(false)))
    req.end()
  })

export async function startService(pageOrigin: string) {
  const port = await freePort()
  const dataDir = mkdtempSync(join(tmpdir(), 'tamsa-stores-'))
  const url = `http://127.0.0.1:${port}`
  const output: string[] = []
  const child: ChildProcess = spawn(serviceBin, [], {
    env: { ...process.env, TAMSA_LISTEN: `127.0.0.1:${port}`, TAMSA_DATA_DIR: dataDir, TAMSA_DEV: '1', TAMSA_ORIGINS: `${pageOrigin},${url}` },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  child.stdout!.on('data', (d) => output.push(String(d)))
  child.stderr!.on('data', (d) => output.push(String(d)))
  const deadline = Date.now() + 30_000
  while (!(await answers(url + '/'))) {
    if (child.exitCode !== null || Date.now() > deadline) {
      throw new Error(`tamsa-service did not start:\n${output.join('').slice(-2000)}`)
    }
    await new Promise((r) => setTimeout(r, 100))
  }
  return {
    url,
    dataDir,
    /** The six-digit code of the newest mail to `email` in the dev outbox. */
    mailedCode(email: string): string {
      const dir = join(dataDir, 'outbox')
      const files = existsSync(dir) ? readdirSync(dir).sort().reverse() : []
      for (const f of files) {
        const text = readFileSync(join(dir, f), 'utf8')
        const code = text.includes(`To: ${email}`) && /\b(\d{6})\b/.exec(text.split('\r\n\r\n').slice(1).join('\n'))
        if (code) return code[1]
      }
      throw new Error(`no mailed code for ${email}`)
    },
    async stop() {
      child.kill('SIGTERM')
      await new Promise((r) => (child.exitCode !== null ? r(null) : child.once('exit', r)))
      rmSync(dataDir, { recursive: true, force: true })
    },
  }
}

export type Service = Awaited<ReturnType<typeof startService>>
