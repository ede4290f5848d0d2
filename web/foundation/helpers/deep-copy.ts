/** A deep copy of plain JSON data; reactive proxies come out as plain objects. */
export function deepCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value))
}
