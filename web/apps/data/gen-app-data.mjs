// Writes public/data/app_data.json from the catalogue module: node apps/data/gen-app-data.mjs [--check]
// With --check it only compares and exits 1 when the file is stale.
import { build } from 'esbuild'
import { readFile, writeFile } from 'node:fs/promises'
import { fileURLToPath } from 'node:url'

const here = (p) => fileURLToPath(new URL(p, import.meta.url))
const target = here('../../public/data/app_data.json')

export async function renderAppData() {
  const out = await build({ entryPoints: [here('./app-data.ts')], bundle: true, write: false, format: 'esm', logLevel: 'silent' })
  const code = out.outputFiles[0].text
  const mod = await import('data:text/javascript;base64,' + Buffer.from(code).toString('base64'))
  return JSON.stringify(mod.appData, null, 2) + '\n'
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const text = await renderAppData()
  if (process.argv.includes('--check')) {
    const current = await readFile(target, 'utf8').catch(() => '')
    if (current !== text) {
      console.error('app_data.json is stale; run node apps/data/gen-app-data.mjs')
      process.exit(1)
    }
  } else {
    await writeFile(target, text)
  }
}
