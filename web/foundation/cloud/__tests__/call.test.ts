import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { ElMessage } from 'element-plus'
import { loadKit, startFakeService, type Answer } from './loopback'
import { call } from '../index'

let service: Awaited<ReturnType<typeof startFakeService>>

beforeAll(async () => {
  service = await startFakeService()
  ;(window as any).TAMSA_SERVICE_URL = service.url
  loadKit()
})
afterAll(() => service.close())
afterEach(() => {
  ElMessage.closeAll()
  service.reset()
  vi.restoreAllMocks()
})

const toasts = () =>
  Array.from(document.querySelectorAll('.el-message')).map((el) => ({
    warning: el.classList.contains('el-message--warning'),
    text: el.textContent?.trim(),
  }))

describe('cloud-function wrapper', () => {
  it.each([
    { name: 'status 200', answer: { json: { result: { status: 200, data: { name: 'n' } } } }, value: { status: 200, data: { name: 'n' } } },
    { name: 'a bare 200', answer: { json: { result: 200 } }, value: 200 },
  ])('resolves with the result on $name without a toast', async ({ answer, value }) => {
    service.answer('/cloud/function/A_User-info', answer as Answer)
    await expect(call('A_User-info', { email: 'a@b.cn' })).resolves.toEqual(value)
    expect(JSON.parse(service.seen[0].body)).toEqual({ email: 'a@b.cn' })
    expect(toasts()).toEqual([])
  })

  it.each([
    { name: 'a refusal with msg', answer: { json: { result: { status: 400, msg: '验证码错误' } } }, toast: '验证码错误', rejects: { status: 400, msg: '验证码错误' } },
    { name: 'a refusal without msg', answer: { json: { result: { status: 500 } } }, toast: '请求错误', rejects: { status: 500 } },
    { name: 'status 200 as text', answer: { json: { result: { status: '200' } } }, toast: '请求错误', rejects: { status: '200' } },
    { name: 'no reply at all', answer: { status: 502, text: '' }, toast: '请求错误', rejects: { errCode: 'http-502' } },
    { name: 'an error reply', answer: { status: 404, json: { errCode: 'no-such-function', errMsg: 'x' } }, toast: '请求错误', rejects: { errCode: 'no-such-function' } },
  ])('warns and rejects on $name', async ({ answer, toast, rejects }) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    service.answer('/cloud/function/A_User-EmailCode', answer as Answer)
    await expect(call('A_User-EmailCode', {})).rejects.toMatchObject(rejects)
    await vi.waitFor(() => expect(toasts()).toEqual([{ warning: true, text: toast }]))
  })
})
