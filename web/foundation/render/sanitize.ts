import DOMPurify, { type Config } from 'dompurify'
import { ANSWER_ID_PREFIX, scopeStyleSheet } from './scope-styles'

/**
 * Answers, greetings and rich HTML answers come from a model or a remote document and are
 * inserted as HTML into a page that holds the sign-in token and the native bridge. Everything
 * inserted goes through here first: scripts and inline handlers are removed, while KaTeX's
 * markup, classes, inline styles and the `think` element are kept. What is kept stays inside
 * its answer: ids and names get a prefix the page never uses, forms become plain blocks, and
 * style sheets are scoped to the answer (the answer's box contains its layout and paint,
 * see answer.css).
 */

/** Set on an answer's box; its style sheets reach only inside the box carrying the same value. */
export const ANSWER_SCOPE_ATTR = 'data-answer-scope'

/** Where an `onclick="openahref('…')"` of a rich answer leaves its address. */
export const OPENAHREF_ATTR = 'data-openahref'

// The one inline handler rich answers are allowed to keep, in the forms models write it.
const OPENAHREF_CALL =
  /^\s*(?:window\.)?openahref\(\s*(['"`])([^'"`]*)\1\s*\)\s*;?\s*(?:return\s+false\s*;?\s*)?$/

// The schemes the link opener accepts.
const OPENABLE = new Set(['http:', 'https:', 'mailto:', 'tel:'])

/** True for absolute http, https, mailto and tel addresses, the only ones answers may open. */
export function isOpenableAddress(url: unknown): url is string {
  if (typeof url !== 'string') return false
  try {
    return OPENABLE.has(new URL(url.trim()).protocol)
  } catch {
    return false
  }
}

/** The address an `openahref('…')` handler text would open, when it may be opened. */
export function openahrefTarget(handler: string): string | null {
  const match = OPENAHREF_CALL.exec(handler)
  return match && isOpenableAddress(match[2]) ? match[2].trim() : null
}

const CONFIG: Config = {
  // KaTeX's MathML wraps each formula in <semantics> with its TeX source in <annotation>,
  // plain-text elements the sanitiser drops by default (annotation-xml stays forbidden).
  ADD_TAGS: ['think', 'semantics', 'annotation'],
  ADD_ATTR: ['target', 'encoding'],
  // Nothing may tie a control to a form of the page or send it anywhere.
  FORBID_ATTR: ['action', 'form', 'formaction', 'formmethod', 'formtarget', 'method'],
  // `id="app"` or `id="code_0"` must not take the page's own elements' names.
  SANITIZE_NAMED_PROPS: true,
  // A rich answer may hold a whole document: its body is shown, its head's styles kept.
  WHOLE_DOCUMENT: true,
  RETURN_DOM: true,
}

// Attributes that point at an id of the same answer, which now carries the prefix.
const ID_LISTS = ['for', 'list', 'headers', 'aria-labelledby', 'aria-describedby', 'aria-controls', 'aria-owns']
const ID_LINKS = ['href', 'xlink:href']

function prefixReferences(node: Element): void {
  for (const name of ID_LISTS) {
    const value = node.getAttribute(name)
    if (value) node.setAttribute(name, value.split(/\s+/).filter(Boolean).map((id) => ANSWER_ID_PREFIX + id).join(' '))
  }
  for (const name of ID_LINKS) {
    const value = node.getAttribute(name)
    if (value?.startsWith('#') && value.length > 1) node.setAttribute(name, `#${ANSWER_ID_PREFIX}${value.slice(1)}`)
  }
  // SVG paint servers and clip paths: fill="url(#g)".
  for (const { name, value } of [...node.attributes]) {
    if (value.includes('url(#')) node.setAttribute(name, value.replace(/url\(#/g, `url(#${ANSWER_ID_PREFIX}`))
  }
}

let purifier: ReturnType<typeof DOMPurify> | undefined

function createPurifier() {
  const purify = DOMPurify(window)
  // Set once: passing the configuration to every call would parse it again each time.
  purify.setConfig(CONFIG)
  purify.addHook('beforeSanitizeAttributes', (node) => {
    if (!(node instanceof Element)) return
    // Only an address written by the answer itself survives as data; the handler goes.
    node.removeAttribute(OPENAHREF_ATTR)
    const handler = node.getAttribute('onclick')
    const target = handler === null ? null : openahrefTarget(handler)
    if (target) node.setAttribute(OPENAHREF_ATTR, target)
  })
  purify.addHook('afterSanitizeAttributes', (node) => {
    if (!(node instanceof Element)) return
    if (node.getAttribute('target') === '_blank') node.setAttribute('rel', 'noopener noreferrer')
    prefixReferences(node)
  })
  return purify
}

/** A form keeps its look as a plain block; without a form nothing can be submitted. */
function unform(root: ParentNode): void {
  for (const form of root.querySelectorAll('form')) {
    const block = document.createElement('div')
    for (const { name, value } of form.attributes) block.setAttribute(name, value)
    block.append(...form.childNodes)
    form.replaceWith(block)
  }
}

/**
 * Style sheets under the answer's scope. Without a scope (or where the engine cannot parse
 * style sheets), they are dropped rather than let loose on the page.
 */
function scopeStyles(root: ParentNode, scope: string | undefined): void {
  for (const style of root.querySelectorAll('style')) {
    const css = scope ? scopeStyleSheet(style.textContent ?? '', `[${ANSWER_SCOPE_ATTR}="${scope}"]`) : ''
    if (css) style.textContent = css
    else style.remove()
  }
}

/**
 * Answer HTML made safe, as nodes of the current document ready to insert. `scope` is the
 * value of the box's `data-answer-scope`; the answer's style sheets reach only inside it.
 */
export function sanitizeToFragment(html: string | null | undefined, scope?: string): DocumentFragment {
  const fragment = document.createDocumentFragment()
  if (!html) return fragment
  purifier ??= createPurifier()
  const root = purifier.sanitize(html) as unknown as HTMLElement | null
  if (!root) return fragment
  // Leading style elements land in the head even without a whole document around them.
  const head = root.querySelector('head')
  const body = root.querySelector('body')
  if (head) fragment.append(...head.querySelectorAll('style'))
  if (body) fragment.append(...body.childNodes)
  unform(fragment)
  scopeStyles(fragment, scope)
  return fragment
}

/** Answer HTML made safe to insert, as text. */
export function sanitizeAnswer(html: string | null | undefined, scope?: string): string {
  const box = document.createElement('div')
  box.append(sanitizeToFragment(html, scope))
  return box.innerHTML
}

/**
 * Puts `fresh` into `target`, keeping the leading children that are equal to the new ones.
 * A streaming answer only grows at its end, so the blocks already shown keep their nodes and
 * the browser lays out and paints only what changed.
 */
export function patchChildren(target: Element, fresh: DocumentFragment): void {
  const kept = target.childNodes
  let same = 0
  while (same < kept.length && same < fresh.childNodes.length && kept[same].isEqualNode(fresh.childNodes[same])) same++
  while (kept.length > same) target.lastChild!.remove()
  for (let n = 0; n < same; n++) fresh.firstChild!.remove()
  target.append(fresh)
}
