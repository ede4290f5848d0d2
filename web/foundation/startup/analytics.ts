/**
 * Loads the configured analytics script, only on https pages: the shell's own origin is not
 * https, so the desktop build never loads it.
 */
export function injectAnalytics(src: string, protocol: string = location.protocol): boolean {
  if (protocol !== 'https:' || !src) return false
  const script = document.createElement('script')
  script.src = src
  script.async = true
  document.head.appendChild(script)
  return true
}
