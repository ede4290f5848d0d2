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

const CLASS_SCAN = 'document.querySelectorAll("[class]")'

/**
 * Every generated rule is scoped, so only classes inside the scope can match: the runtime
 * scans those instead of every element of the page on each change of the document. The scope
 * elements themselves stay in: the scoped reset is generated only once their class is seen.
 */
export function scanScopeOnly(source: string): string {
  if (source.split(CLASS_SCAN).length !== 2) throw new Error('[tailwind-runtime] class scan not found')
  return source.replace(CLASS_SCAN, `document.querySelectorAll(${JSON.stringify(`${SCOPE}, ${SCOPE} [class]`)})`)
}

/**
 * Wraps the runtime so it starts when the first scoped markup (or a style sheet meant for it)
 * shows. Most sessions never show any, and starting it costs some 24 MB and a good part of a
 * second of the page's start. Until then `tailwind.config` is a plain object; the runtime takes
 * it over through its own setter, which builds the sheet for what is on the page.
 */
export function startOnFirstScope(source: string): string {
  const wanted = JSON.stringify(`${SCOPE}, style[type="text/tailwindcss"]`)
  return `(function () {
var started = false;
var watcher = new MutationObserver(function () { if (document.querySelector(${wanted})) start(); });
function start() {
  if (started) return;
  started = true;
  watcher.disconnect();
  var config = window.tailwind.config;
${source}
;window.tailwind.config = config;
}
window.tailwind = { config: {} };
watcher.observe(document.documentElement, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
})();
`
}

export function loadScopedRuntime(): string {
  const require = createRequire(import.meta.url)
  return startOnFirstScope(scanScopeOnly(scopeRuntime(readFileSync(require.resolve(RUNTIME), 'utf8'))))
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
