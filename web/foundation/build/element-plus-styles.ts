import { existsSync } from 'node:fs'
import { createRequire } from 'node:module'
import { dirname, join } from 'node:path'
import type { Plugin } from 'vite'

const root = dirname(createRequire(import.meta.url).resolve('element-plus/package.json'))
const IMPORT = /import\s*\{([^}]*)\}\s*from\s*['"]element-plus['"];?/g

const kebab = (name: string) => name.replace(/^El/, '').replace(/[A-Z]/g, (c, at) => (at ? '-' : '') + c.toLowerCase())

/** The style sheet module of an Element Plus export, when it has one. */
function styleOf(name: string): string | null {
  const dir = kebab(name)
  return existsSync(join(root, 'es/components', dir, 'style/css.mjs')) ? `element-plus/es/components/${dir}/style/css` : null
}

/**
 * Element Plus is imported per component, with nothing registered globally. Every module that
 * imports components from it gets their style sheets imported beside them, and a template that
 * uses an `el-` tag whose component its script does not import stops the build (it would
 * otherwise render as an unknown element).
 */
export function elementPlusStyles({ styles = true } = {}): Plugin {
  return {
    name: 'element-plus-styles',
    enforce: 'pre',
    transform(code, id) {
      const file = id.split('?')[0]
      if (file.includes('/node_modules/') || id.includes('?') || !/\.(vue|ts)$/.test(file)) return null
      const imported = new Set<string>()
      const out = code.replace(IMPORT, (statement, names: string) => {
        const sheets = names
          .split(',')
          .map((name) => name.trim().split(/\s+as\s+/)[0])
          .filter(Boolean)
          .map((name) => (imported.add(name), styles ? styleOf(name) : null))
          .filter((style): style is string => style !== null)
        return [statement, ...sheets.map((sheet) => `import '${sheet}'`)].join('\n')
      })
      if (file.endsWith('.vue')) {
        const template = /<template>([\s\S]*)<\/template>/.exec(code)?.[1] ?? ''
        for (const [, tag] of template.matchAll(/<el-([a-z-]+)/g)) {
          const name = `El${tag.replace(/(^|-)([a-z])/g, (_, _dash, c: string) => c.toUpperCase())}`
          if (!imported.has(name)) this.error(`<el-${tag}> in ${file} needs \`import { ${name} } from 'element-plus'\``)
        }
      }
      return out === code ? null : { code: out, map: null }
    },
  }
}
