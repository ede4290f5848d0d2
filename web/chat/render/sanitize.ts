import DOMPurify, { type Config } from 'dompurify'

/**
 * Answers, greetings and rich HTML answers come from a model or a remote document and are
 * inserted as HTML into a page that holds the sign-in token and the native bridge. Everything
 * inserted goes through here first: scripts and inline handlers are removed, while KaTeX's
 * markup, classes, inline styles and the `think` element are kept.
 */

/** Where an `onclick="openahref('…')"` of a rich answer leaves its address. */
export const OPENAHREF_ATTR = 'data-openahref'

// The one inline handler rich answers are allowed to keep, in the forms models write it.
const OPENAHREF_CALL =
  /^\s*(?:window\.)?openahref\(\s*(['"`])([^'"`]*)\1\s*\)\s*;?\s*(?:return\s+false\s*;?\s*)?$/

/** True for absolute http and https addresses, the only ones answers may open. */
export function isWebAddress(url: unknown): url is string {
  if (typeof url !== 'string') return false
  try {
    const { protocol } = new URL(url.trim())
    return protocol === 'http:' || protocol === 'https:'
  } catch {
    return false
  }
}

/** The address an `openahref('…')` handler text would open, when it is a web address. */
export function openahrefTarget(handler: string): string | null {
  const match = OPENAHREF_CALL.exec(handler)
  return match && isWebAddress(match[2]) ? match[2].trim() : null
}

const CONFIG: Config = {
  // KaTeX's MathML wraps each formula in <semantics> with its TeX source in <annotation>,
  // plain-text elements the sanitiser drops by default (annotation-xml stays forbidden).
  ADD_TAGS: ['think', 'semantics', 'annotation'],
  ADD_ATTR: ['target', 'encoding'],
  // A rich answer may hold a whole document; its body is what is shown.
  WHOLE_DOCUMENT: false,
}

let purifier: ReturnType<typeof DOMPurify> | undefined

function createPurifier() {
  const purify = DOMPurify(window)
  purify.addHook('beforeSanitizeAttributes', (node) => {
    if (!(node instanceof Element)) return
    // Only an address written by the answer itself survives as data; the handler goes.
    node.removeAttribute(OPENAHREF_ATTR)
    const handler = node.getAttribute('onclick')
    const target = handler === null ? null : openahrefTarget(handler)
    if (target) node.setAttribute(OPENAHREF_ATTR, target)
  })
  purify.addHook('afterSanitizeAttributes', (node) => {
    if (node instanceof Element && node.getAttribute('target') === '_blank') {
      node.setAttribute('rel', 'noopener noreferrer')
    }
  })
  return purify
}

/** Answer HTML made safe to insert. */
export function sanitizeAnswer(html: string | null | undefined): string {
  if (!html) return ''
  purifier ??= createPurifier()
  return purifier.sanitize(html, CONFIG) as string
}

/** Answer HTML made safe, as nodes of the current document ready to insert. */
export function sanitizeToFragment(html: string | null | undefined): DocumentFragment {
  if (!html) return document.createDocumentFragment()
  purifier ??= createPurifier()
  return purifier.sanitize(html, { ...CONFIG, RETURN_DOM_FRAGMENT: true }) ?? document.createDocumentFragment()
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
