/**
 * Every piece of a streaming answer renders its open block again, so a code block or formula
 * would be highlighted or typeset once per piece. Results are kept by their source text; the
 * output is the same as without the cache.
 */
const CACHE_LIMIT = 2000

export function remember(cache: Map<string, string>, key: string, make: () => string): string {
  let value = cache.get(key)
  if (value === undefined) {
    value = make()
    if (cache.size >= CACHE_LIMIT) cache.delete(cache.keys().next().value!)
    cache.set(key, value)
  }
  return value
}
