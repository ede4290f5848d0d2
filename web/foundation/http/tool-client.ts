// The shared HTTP client of the small tool calls (suggestions, web page reader, image search).
import axios, { AxiosHeaders, type AxiosInstance, type AxiosResponse, type InternalAxiosRequestConfig } from 'axios'
import { toast } from '@/foundation/helpers/feedback'
import { requestIdx, type Fields } from './check-value'

export const MARK_HEADER = 'X-Request-Idx'
export const TIMEOUT_MS = 20_000

function isEmpty(value: unknown): boolean {
  return value == null || (typeof value === 'object' && Object.keys(value as object).length === 0)
}

function bodyFields(data: unknown): Fields {
  if (typeof data === 'string') {
    try {
      const parsed = JSON.parse(data)
      return parsed && typeof parsed === 'object' ? parsed : {}
    } catch {
      return {}
    }
  }
  return data && typeof data === 'object' ? (data as Fields) : {}
}

/** A marked request gets its check value over the query parameters, or the body without any. */
async function markRequest(config: InternalAxiosRequestConfig) {
  const headers = AxiosHeaders.from(config.headers)
  if (headers.has(MARK_HEADER)) {
    const fields = isEmpty(config.params) ? bodyFields(config.data) : (config.params as Fields)
    headers.set(MARK_HEADER, await requestIdx(fields))
    config.headers = headers
  }
  return config
}

/** Only 200 is success: another 2xx is a failure the client itself reports. */
function checkStatus(response: AxiosResponse) {
  if (response.status === 200) return response.data
  const msg = response.data && typeof response.data === 'object' ? response.data.msg : undefined
  toast('error', msg || 'Error', 5000)
  return Promise.reject(Object.assign(new Error(`unexpected status ${response.status}`), { response }))
}

export function createToolClient(): AxiosInstance {
  const client = axios.create({ baseURL: '', timeout: TIMEOUT_MS })
  client.interceptors.request.use(markRequest)
  client.interceptors.response.use(checkStatus)
  return client
}

export const toolClient = createToolClient()

/** GET with query parameters; pass the header `X-Request-Idx` (any value) to mark the request. */
export function get<T = any>(url: string, params?: Record<string, unknown>, headers?: Record<string, string>): Promise<T> {
  return toolClient.get(url, { params, headers }) as unknown as Promise<T>
}
