import { readdir } from 'node:fs/promises'
import { join, relative } from 'node:path'

const TEST_FILE = /\.e2e\.mjs$/

/** Every *.e2e.mjs under `dir`, sorted, optionally only those whose path contains a filter. */
export async function findTestFiles(dir, filters = []) {
  const found = []
  async function walk(at) {
    for (const entry of await readdir(at, { withFileTypes: true })) {
      if (entry.name === 'node_modules' || entry.name === 'lib') continue
      const full = join(at, entry.name)
      if (entry.isDirectory()) await walk(full)
      else if (TEST_FILE.test(entry.name)) found.push(full)
    }
  }
  await walk(dir)
  return found
    .filter((file) => filters.length === 0 || filters.some((f) => relative(dir, file).includes(f)))
    .sort()
}
