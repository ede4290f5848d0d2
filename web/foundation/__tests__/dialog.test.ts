import { mount } from '@vue/test-utils'
import ElementPlus from 'element-plus'
import { afterEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { Dialog } from '@/foundation/components/dialog'

function open(props: Record<string, unknown> = {}) {
  const wrapper = mount(Dialog, {
    props,
    slots: { default: '<p class="inner">内容</p>' },
    global: { plugins: [ElementPlus], stubs: { transition: false } },
    attachTo: document.body,
  })
  return wrapper
}

const settle = async () => {
  await nextTick()
  await new Promise((r) => setTimeout(r, 350))
}

const q = <T extends Element = HTMLElement>(sel: string) => document.body.querySelector<T>(sel)

afterEach(() => {
  document.body.innerHTML = ''
})

describe('dialog', () => {
  it('starts hidden unless dev, and show()/close() toggle it with a close event', async () => {
    const w = open()
    await settle()
    expect(q('.inner')).toBeNull()
    ;(w.vm as any).show()
    await settle()
    expect(q('.el-dialog__title')?.textContent).toBe('标题')
    expect(q('.inner')?.textContent).toBe('内容')
    ;(w.vm as any).close()
    await settle()
    expect(w.emitted('close')).toHaveLength(1)

    const dev = open({ dev: true, title: '设置' })
    await settle()
    expect(q('.inner')).not.toBeNull()
    expect(dev.emitted('close')).toBeUndefined()
  })

  it('footer: primary button emits sure, "删除" only with deleteShow and emits cancelDelete', async () => {
    const w = open({ dev: true, sureText: '保存', deleteShow: true })
    await settle()
    const buttons = [...document.body.querySelectorAll<HTMLButtonElement>('.vexo-dialog-footer button')]
    expect(buttons.map((b) => b.textContent?.trim())).toEqual(['删除', '保存'])
    buttons[0].click()
    buttons[1].click()
    expect(w.emitted('cancelDelete')).toHaveLength(1)
    expect(w.emitted('sure')).toHaveLength(1)
  })

  it.each([
    [{}, ['确定'], true],
    [{ footer: false }, [], true],
    [{ showClose: false }, ['确定'], false],
  ])('with %j: footer buttons %j, close button %s', async (props, texts, closeButton) => {
    open({ dev: true, ...props })
    await settle()
    const buttons = [...document.body.querySelectorAll('.vexo-dialog-footer button')].map((b) => b.textContent?.trim())
    expect(buttons).toEqual(texts)
    expect(q('.el-dialog__headerbtn') !== null).toBe(closeButton)
  })

  it('Escape closes only when the close button is shown', async () => {
    const closable = open({ dev: true })
    await settle()
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true }))
    await settle()
    expect(closable.emitted('close')).toHaveLength(1)
    closable.unmount()
    document.body.innerHTML = ''

    const locked = open({ dev: true, showClose: false })
    await settle()
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true }))
    await settle()
    expect(locked.emitted('close')).toBeUndefined()
  })

  it('applies width, top, body height and the backdrop class, and locks page scrolling', async () => {
    open({ dev: true, width: '320px', top: '5vh', height: '200px', modalClass: 'my-mask' })
    await settle()
    const dlg = q('.el-dialog')!
    expect(dlg.style.getPropertyValue('--el-dialog-width')).toBe('320px')
    expect(dlg.style.getPropertyValue('--el-dialog-margin-top')).toBe('5vh')
    expect(q('.vexo-dialog-body')!.style.maxHeight).toBe('200px')
    expect(q('.el-overlay.my-mask')).not.toBeNull()
    expect(document.body.className).toContain('el-popup-parent--hidden')
  })
})
