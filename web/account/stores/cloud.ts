/**
 * The stores' way to the cloud: the database collections through the cloud kit (global
 * `uniCloud`), the cloud-function wrapper, and the cloud-loading state of the chat page.
 *
 * Exports: `collection(name)`, `callFunction(name, data)`, `background(promise)`,
 * `cloudLoading` (true while the start-up reads run; the chat page shows its spinner and
 * refuses to send while it is true).
 */
import { ref } from 'vue'
import { ElMessage } from 'element-plus'

interface DbReply<T> {
  result: { data: T[] }
}

export interface DocRef {
  get(): Promise<DbReply<any>>
  update(fields: object): Promise<unknown>
  remove(): Promise<unknown>
}

export interface Query {
  field(fields: Record<string, boolean>): Query
  get(): Promise<DbReply<any>>
  remove(): Promise<unknown>
}

export interface Collection {
  doc(id: string): DocRef
  where(filter: object): Query
  add(doc: object | object[]): Promise<{ result: { id?: string; ids?: string[] } }>
}

interface CloudKit {
  database(): { collection(name: string): Collection }
  callFunction(arg: { name: string; data: object }): Promise<{ result: any }>
}

export const cloudLoading = ref(false)

function kit(): CloudKit {
  const k = (globalThis as { uniCloud?: CloudKit }).uniCloud
  if (!k) throw new Error('[cloud] the cloud kit (uniCloud) is not loaded')
  return k
}

export function collection(name: string): Collection {
  return kit().database().collection(name)
}

/** First document of a read, or undefined. */
export async function firstDoc<T = any>(read: Promise<DbReply<T>>): Promise<T | undefined> {
  const reply = await read
  return reply?.result?.data?.[0]
}

/**
 * Start a cloud write without waiting for it: the local state already holds the change, and
 * a failed write is neither retried nor shown.
 */
export function background(write: Promise<unknown>): void {
  write.catch((err) => console.warn('[cloud] write failed', err))
}

/**
 * Call a cloud function; resolves with the reply's `result` when its status is 200, otherwise
 * shows a warning toast and rejects.
 */
export async function callFunction(name: string, data: object): Promise<any> {
  let result: any
  try {
    result = (await kit().callFunction({ name, data })).result
  } catch (err: any) {
    ElMessage.warning(err?.result?.msg || '请求错误')
    throw err
  }
  if (result?.status === 200 || result === 200) return result
  console.warn('[cloud]', name, result)
  ElMessage.warning(result?.msg || '请求错误')
  throw result
}
