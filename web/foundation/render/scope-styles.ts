/**
 * Style sheets written by an answer (its own `<style>` elements, a whole document's head
 * included) are rewritten so that every rule reaches only elements inside the answer: each
 * selector is put under the answer's scope selector, `html`, `body` and `:root` become the
 * scope itself, and ids are those the sanitiser gave the answer's elements.
 */

/** The prefix the sanitiser gives every id and name an answer carries. */
export const ANSWER_ID_PREFIX = 'user-content-'

// Grouping rules whose style rules are scoped in turn. Keyframes are kept as written; fonts,
// imports, layers and property registrations reach the whole page and are dropped.
const GROUPING = ['@media', '@supports', '@container']

const LEADING_ROOT = /^(?:(?:html|:root|body)(?![\w-])\s*>?\s*)+/i

/** Splits at the commas that separate selectors, not those inside parentheses or strings. */
export function splitSelectors(list: string): string[] {
  const parts: string[] = []
  let depth = 0
  let quote = ''
  let start = 0
  for (let n = 0; n < list.length; n++) {
    const c = list[n]
    if (quote) {
      if (c === '\\') n++
      else if (c === quote) quote = ''
    } else if (c === '"' || c === "'") quote = c
    else if (c === '\\') n++
    else if (c === '(' || c === '[') depth++
    else if (c === ')' || c === ']') depth--
    else if (c === ',' && depth === 0) {
      parts.push(list.slice(start, n))
      start = n + 1
    }
  }
  parts.push(list.slice(start))
  return parts.map((part) => part.trim()).filter(Boolean)
}

/** `#name` outside strings becomes the sanitiser's prefixed id. */
function prefixIds(selector: string): string {
  return selector
    .split(/("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*')/)
    .map((part, n) => (n % 2 ? part : part.replace(/#(?=[^\s>+~.,:#[\]()])/g, `#${ANSWER_ID_PREFIX}`)))
    .join('')
}

/** One selector under the scope, or null when it could only match outside it. */
function scopeSelector(selector: string, scope: string): string | null {
  const ided = prefixIds(selector)
  const rest = ided.replace(LEADING_ROOT, '')
  if (rest === ided) return `${scope} ${ided}`
  if (!rest) return scope
  // `body ~ x` names the page's own elements next to the answer.
  if (/^[+~]/.test(rest)) return null
  return `${scope} ${rest}`
}

function scopeRules(rules: CSSRuleList, scope: string): string {
  const out: string[] = []
  for (const rule of rules) {
    if ('selectorText' in rule && 'style' in rule) {
      const style = rule as CSSStyleRule
      const selectors = splitSelectors(style.selectorText)
        .map((selector) => scopeSelector(selector, scope))
        .filter((selector): selector is string => selector !== null)
      if (selectors.length) out.push(`${selectors.join(', ')} { ${style.style.cssText} }`)
    } else if ('cssRules' in rule && GROUPING.some((at) => rule.cssText.startsWith(at))) {
      const head = rule.cssText.slice(0, rule.cssText.indexOf('{')).trim()
      out.push(`${head} { ${scopeRules((rule as CSSGroupingRule).cssRules, scope)} }`)
    } else if (rule.cssText.startsWith('@keyframes')) {
      out.push(rule.cssText)
    }
  }
  return out.join('\n')
}

function parse(css: string): CSSStyleSheet | null {
  try {
    const sheet = new CSSStyleSheet()
    sheet.replaceSync(css)
    return sheet
  } catch {
    return null
  }
}

/** True when every style rule, at any depth, selects only under the scope. */
function allScoped(rules: CSSRuleList, scope: string): boolean {
  for (const rule of rules) {
    if ('selectorText' in rule && !splitSelectors((rule as CSSStyleRule).selectorText).every((s) => s.startsWith(scope))) {
      return false
    }
    if ('cssRules' in rule && !allScoped((rule as CSSGroupingRule).cssRules, scope)) return false
  }
  return true
}

/**
 * An answer's style sheet, reaching only inside the element `scope` selects. When the result
 * cannot be shown to be scoped (the engine read it differently), nothing is kept.
 */
export function scopeStyleSheet(css: string, scope: string): string {
  const sheet = parse(css)
  if (!sheet) return ''
  const scoped = scopeRules(sheet.cssRules, scope)
  const check = parse(scoped)
  return check && allScoped(check.cssRules, scope) ? scoped : ''
}
