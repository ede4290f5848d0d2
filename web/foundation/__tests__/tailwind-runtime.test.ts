import { describe, expect, it } from 'vitest'
import { loadScopedRuntime, scopeCss } from '@/foundation/build/tailwind-runtime'

describe('scoping the runtime base reset', () => {
  it.each([
    ['html,:host{a:b}', '.tailwind-vexo,.tailwind-vexo{a:b}'],
    ['body{margin:0}', '.tailwind-vexo{margin:0}'],
    ['*,::after,::before{x:y}', '.tailwind-vexo,.tailwind-vexo *,.tailwind-vexo ::after,.tailwind-vexo ::before{x:y}'],
    ['h1,h2{font-size:inherit}', '.tailwind-vexo h1,.tailwind-vexo h2{font-size:inherit}'],
    ['abbr:where([title]){t:u}', '.tailwind-vexo abbr:where([title]){t:u}'],
    ["code{font-family:theme('fontFamily.mono', ui-monospace, monospace)}", ".tailwind-vexo code{font-family:theme('fontFamily.mono', ui-monospace, monospace)}"],
  ])('%s', (input, output) => {
    expect(scopeCss(input)).toBe(output)
  })

  it('leaves no reset rule of the shipped runtime unscoped', () => {
    const runtime = loadScopedRuntime()
    const start = runtime.indexOf('z.parse(`', runtime.indexOf('preflight:'))
    const css = runtime.slice(start + 9, runtime.indexOf('`', start + 9))
    const selectors = [...css.matchAll(/([^{}]+)\{[^{}]*\}/g)].flatMap((m) => m[1].split(','))
    expect(selectors.length).toBeGreaterThan(40)
    expect(selectors.filter((s) => !s.startsWith('.tailwind-vexo'))).toEqual([])
  })
})
