import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import type { Plugin } from 'vite'

export const SCOPE = '.tailwind-vexo'
const RUNTIME = 'tailwindcss-cdn/3.4.10/tailwindcss-with-container-queries.js'
const OUT_NAME = 'js/taliw3.js'

// Selectors that address the document root; inside the scope they become the scope element.
const ROOTS = new Set(['html', ':host', 'body'])

function scopeSelector(selector: string): string {
  const s = selector.trim()
  if (ROOTS.has(s)) return SCOPE
  // "*" also covers the scope element itself so that box-sizing applies to it.
  if (s === '*') return `${SCOPE},${SCOPE} *`
  return `${SCOPE} ${s}`
}

/** Prefixes every selector of a flat style sheet (no at-rules) with the scope class. */
export function scopeCss(css: string): string {
  return css.replace(/([^{}]+)\{([^{}]*)\}/g, (_m, selectors: string, body: string) => {
    const scoped = selectors.split(',').map(scopeSelector).join(',')
    return `${scoped}{${body}}`
  })
}

const PREFLIGHT_START = 'preflight:({addBase:i})=>{let e=z.parse(`'

/** Rewrites the runtime so its base reset only reaches elements inside the scope class. */
export function scopeRuntime(source: string): string {
  const at = source.indexOf(PREFLIGHT_START)
  if (at < 0) throw new Error('[tailwind-runtime] preflight block not found')
  const begin = at + PREFLIGHT_START.length
  const end = source.indexOf('`', begin)
  if (end < 0) throw new Error('[tailwind-runtime] preflight block not closed')
  return source.slice(0, begin) + scopeCss(source.slice(begin, end)) + source.slice(end)
}

export function loadScopedRuntime(): string {
  const require = createRequire(import.meta.url)
  return scopeRuntime(readFileSync(require.resolve(RUNTIME), 'utf8'))
}

/**
 * Serves the scoped runtime at /js/taliw3.js in development and writes it into the
 * build output, so the start page can load it as a classic script.
 */
export function tailwindRuntime(): Plugin {
  let code: string | undefined
  const get = () => (code ??= loadScopedRuntime())
  return {
    name: 'tamsa-tailwind-runtime',
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        if (!req.url || req.url.split('?')[0] !== '/' + OUT_NAME) return next()
        res.setHeader('Content-Type', 'text/javascript; charset=utf-8')
        res.end(get())
      })
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: OUT_NAME, source: get() })
    },
  }
}
