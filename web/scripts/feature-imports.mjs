#!/usr/bin/env node
// Checks the imports between the web application's top-level parts: `foundation` imports no
// feature (except the route table, which loads the pages), and the features' imports of each
// other form no cycle. Tests count too: a fixture
// shared across features belongs in `foundation`. Prints the feature graph; exits 1 on a fault.
import { readdirSync, readFileSync } from 'node:fs'
import { dirname, join, relative, resolve, sep } from 'node:path'
import { fileURLToPath } from 'node:url'

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..')
const FEATURES = ['account', 'apps', 'chat', 'share']
const PARTS = ['foundation', ...FEATURES]
// The route table is where the application is put together: it loads each feature's pages.
const ROUTE_TABLE = join('foundation', 'router', 'routes.ts')
const IMPORT = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)['"]([^'"]+)['"]/g

function* files(dir) {
  for (const item of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, item.name)
    if (item.isDirectory()) yield* files(path)
    else if (/\.(ts|vue|mjs|js)$/.test(item.name)) yield path
  }
}

const partOf = (path) => relative(root, path).split(sep)[0]

const edges = new Map(PARTS.map((p) => [p, new Map()]))
for (const part of PARTS) {
  for (const file of files(join(root, part))) {
    for (const [, spec] of readFileSync(file, 'utf8').matchAll(IMPORT)) {
      let target
      if (spec.startsWith('@/')) target = join(root, spec.slice(2))
      else if (spec.startsWith('.')) target = resolve(dirname(file), spec)
      else continue
      const to = partOf(target)
      if (to === part || !PARTS.includes(to) || relative(root, file) === ROUTE_TABLE) continue
      const seen = edges.get(part).get(to) ?? []
      if (!seen.includes(relative(root, file))) seen.push(relative(root, file))
      edges.get(part).set(to, seen)
    }
  }
}

const faults = []
for (const [to, from] of edges.get('foundation')) faults.push(`foundation imports ${to}: ${from.join(', ')}`)

// A cycle among the features: depth-first search over the feature graph.
const state = new Map()
function visit(node, path) {
  state.set(node, 'open')
  for (const next of edges.get(node).keys()) {
    if (next === 'foundation') continue
    if (state.get(next) === 'open') faults.push(`cycle: ${[...path.slice(path.indexOf(next)), next].join(' -> ')}`)
    else if (!state.has(next)) visit(next, [...path, next])
  }
  state.set(node, 'done')
}
for (const feature of FEATURES) if (!state.has(feature)) visit(feature, [feature])

for (const [from, targets] of edges) for (const to of targets.keys()) console.log(`${from} -> ${to}`)
for (const fault of faults) console.error(`[feature-imports] ${fault}`)
process.exit(faults.length ? 1 : 0)
