const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'] as const

/** "1.50 KB"; the unit stops at TB. */
export function sizeFormat(bytes: number): string {
  if (!(bytes >= 1)) return '0 B'
  // log2 is exact on powers of two, where log(x)/log(1024) can land just below the integer.
  const k = Math.min(Math.floor(Math.log2(bytes) / 10), UNITS.length - 1)
  return `${(bytes / 1024 ** k).toFixed(2)} ${UNITS[k]}`
}

const pad2 = (n: number) => String(n).padStart(2, '0')

/** Local date "YYYY-MM-DD"; a ten-digit value counts as seconds, anything else as milliseconds. */
export function dateFormat(value: number | string | null | undefined): string {
  if (value === '' || value === null || value === undefined || value === 0) return ''
  const text = String(value)
  const ms = text.length === 10 ? Number(text) * 1000 : Number(text)
  const date = new Date(ms)
  if (Number.isNaN(date.getTime())) return ''
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`
}
