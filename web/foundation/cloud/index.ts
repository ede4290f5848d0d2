import { ElMessage } from 'element-plus'

/** What the pages use of the global cloud kit loaded by index.html (js/closdk.js). */
export interface CloudError extends Error {
  errCode: string | number
  errMsg: string
  detail: { errCode: string | number; errMsg: string; [key: string]: unknown }
}

export interface CloudQuery {
  doc(id: string): CloudQuery
  where(where: Record<string, unknown>): CloudQuery
  field(field: Record<string, boolean | number>): CloudQuery
  get<T = any>(): Promise<{ result: { data: T[] }; success: boolean }>
  add(data: object | object[]): Promise<{ result: { id?: string; ids?: string[] }; success: boolean }>
  update(data: object): Promise<{ result: { updated: number }; success: boolean }>
  remove(): Promise<{ result: { deleted: number }; success: boolean }>
}

export interface UniCloud {
  database(): { collection(name: string): CloudQuery }
  callFunction<T = any>(options: { name: string; data?: object }): Promise<{ result: T }>
  importObject(name: string): Record<string, (arg?: object) => Promise<any>>
  uploadFile(options: {
    filePath: Blob | string
    cloudPath: string
    cloudPathAsRealPath?: boolean
  }): Promise<{ fileID: string }>
  serviceUrl(): string
}

export function uniCloud(): UniCloud {
  const kit = (globalThis as { uniCloud?: UniCloud }).uniCloud
  if (!kit) throw new Error('[cloud] the cloud kit (js/closdk.js) is not loaded')
  return kit
}

/** Reply of a cloud function as the wrapper sees it: `status` 200 means success. */
export interface FunctionReply {
  status?: number
  msg?: string
  [key: string]: any
}

const FALLBACK_MESSAGE = '请求错误'

/**
 * Calls a cloud function. Resolves with the function's reply when its `status` (or the
 * reply itself) is 200; otherwise shows a warning toast with the reply's `msg` and rejects
 * with the reply. A call that got no reply rejects with the kit's error.
 */
export async function call<T extends FunctionReply = FunctionReply>(name: string, data: object = {}): Promise<T> {
  let reply: { result: T | 200 }
  try {
    reply = await uniCloud().callFunction<T | 200>({ name, data })
  } catch (err) {
    const msg = (err as { result?: { msg?: string } })?.result?.msg
    ElMessage({ type: 'warning', message: msg || FALLBACK_MESSAGE })
    throw err
  }
  const result = reply?.result
  if (result === 200 || (result && typeof result === 'object' && result.status === 200)) return result as T
  console.warn('[cloud]', name, reply)
  const msg = result && typeof result === 'object' ? result.msg : undefined
  ElMessage({ type: 'warning', message: msg || FALLBACK_MESSAGE })
  throw result
}

/** A collection of the cloud database, through the loaded kit. */
export function collection(name: string): CloudQuery {
  return uniCloud().database().collection(name)
}

/** First document of a read, or undefined when the read found none. */
export async function firstDoc<T = any>(read: Promise<{ result: { data: T[] } }>): Promise<T | undefined> {
  const reply = await read
  return reply?.result?.data?.[0]
}

const inFlight = new Set<Promise<void>>()

/**
 * Start a cloud write without waiting for it: the local state already holds the change, and
 * a failed write is neither retried nor shown.
 */
export function background(write: Promise<unknown>): void {
  const done = write.then(
    () => undefined,
    (err) => console.warn('[cloud] write failed', err),
  )
  inFlight.add(done)
  done.finally(() => inFlight.delete(done))
}

/** Resolves once every write started so far (and any it started in turn) has ended. */
export async function writesSettled(): Promise<void> {
  while (inFlight.size) await Promise.all([...inFlight])
}
