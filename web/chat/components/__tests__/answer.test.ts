import '../../../foundation/render/__tests__/dom-fidelity'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick, reactive } from 'vue'
import ElementPlus from 'element-plus'
import { cleanVisibleText } from '../../../foundation/render/copy-answer'
import AnswerActions from '../AnswerActions/AnswerActions.vue'
import AnswerBlock from '../AnswerBlock/AnswerBlock.vue'

const page = vi.hoisted(() => ({ copied: [] as Array<[string, string | undefined]> }))
vi.mock('../../../foundation/helpers/clipboard', () => ({
  copyText: (text: string, message?: string) => page.copied.push([text, message]),
}))

afterEach(() => {
  page.copied.length = 0
  document.body.innerHTML = ''
})

describe('cleanVisibleText', () => {
  it.each([
    ['a\n\nb', 'a\nb'],
    ['a\n\n\nb', 'a\n\nb'],
    ['a\n\n\n\nb', 'a\n\nb'],
    ['x\u3000复制\u3000y', 'xy'],
    ['code\u3000复制成功\u3000', 'code\u3000复制成功\u3000'],
    ['深度思考\n\nanswer', '深度思考\nanswer'],
  ])('%j -> %j', (input, expected) => {
    expect(cleanVisibleText(input)).toBe(expected)
  })
})

function block(entry: Record<string, unknown>, props: Record<string, unknown> = {}) {
  return mount(AnswerBlock, {
    props: { entry: reactive(entry), index: 3, ...props },
    global: { plugins: [ElementPlus] },
    attachTo: document.body,
  })
}

describe('AnswerBlock', () => {
  it('shows a markdown answer sanitised, under the ids other parts look up', () => {
    const wrapper = block({ type: 'md', aiHtml: '<p>hi</p><img src=x onerror="alert(1)"><script>alert(2)</script>' })
    const body = wrapper.get('#ai-hui-html3 .ai-hui-html-box')
    expect(body.html()).not.toMatch(/onerror|script/)
    expect(body.find('p').text()).toBe('hi')
    expect(wrapper.find('#AIHTMLID3').exists()).toBe(false)
  })

  it('shows a rich answer in the scoped container, and a greeting as markdown', () => {
    expect(block({ type: 'html', aiHtml: '<div class="p-6">x</div>' }).get('#AIHTMLID3').classes()).toContain('tailwind-vexo')
    expect(block({ type: 'html', tips: 'app1', aiHtml: 'hello' }).find('#AIHTMLID3').exists()).toBe(false)
  })

  it.each([
    ['last rich entry with thoughts', { last: true, thinkBuffer: '<think>plan' }, 'html', true],
    ['thoughts over', { last: true, thinkBuffer: 'true' }, 'html', false],
    ['not the last entry', { last: false, thinkBuffer: '<think>plan' }, 'html', false],
    ['markdown entry', { last: true, thinkBuffer: '<think>plan' }, 'md', false],
  ])('thinking box: %s', (_name, props, type, shown) => {
    const wrapper = block({ type, aiHtml: '' }, props)
    expect(wrapper.find('.thinking-box').exists()).toBe(shown)
  })

  it('keeps the reasoning panel state on the entry and spins only while loading on the last entry', async () => {
    const entry = reactive({ type: 'md' as const, aiHtml: '', reasoning: 'step 1\n  step 2', rea_active: ['1'], rea_load: 'true' })
    const wrapper = mount(AnswerBlock, { props: { entry, index: 0, last: true }, global: { plugins: [ElementPlus] } })
    expect(wrapper.get('.reasoning-text').text()).toContain('step 1')
    expect(wrapper.find('.reasoning-loading').exists()).toBe(true)
    await wrapper.get('.el-collapse-item__header').trigger('click')
    expect(entry.rea_active).toEqual([])
    await wrapper.setProps({ last: false })
    expect(wrapper.find('.reasoning-loading').exists()).toBe(false)
  })

  it('hides references on the last entry while streaming', async () => {
    const references = [{ title: 'T', url: 'https://a.example/', logo_url: '', site_name: 'S' }]
    const wrapper = block({ type: 'md', aiHtml: 'a', references }, { last: true, streaming: true })
    expect(wrapper.find('.reference-list').exists()).toBe(false)
    await wrapper.setProps({ streaming: false })
    await nextTick()
    expect(wrapper.get('.reference-list').text()).toContain('网络资料')
    expect(wrapper.findAll('.reference-item')).toHaveLength(1)
  })
})

describe('AnswerActions', () => {
  function actions(props: Record<string, unknown>) {
    return mount(AnswerActions, {
      props: { entry: { user: 'q', ai: '**a**', type: 'md' }, index: 1, ...props },
      global: { plugins: [ElementPlus] },
    })
  }

  it.each([
    ['last, idle', { last: true }, true, '分享'],
    ['last, streaming', { last: true, streaming: true }, false, '分享'],
    ['not last', { last: false }, false, null],
    ['last without question', { last: true, entry: { user: '', ai: 'hi' } }, false, '分享'],
    ['last rich answer', { last: true, entry: { user: 'q', ai: '<b>', type: 'html' } }, true, '分享保存'],
  ])('%s', (_name, props, redo, shareText) => {
    const wrapper = actions(props)
    expect(wrapper.find('.option-regenerate').exists()).toBe(redo)
    expect(wrapper.find('.option-delete').exists()).toBe(redo)
    expect(wrapper.find('.option-share').exists()).toBe(shareText === null)
    if (shareText) expect(wrapper.get('.option-share-button').text()).toBe(shareText)
  })

  it('emits its actions and copies the markdown unchanged', async () => {
    const wrapper = actions({ last: true })
    await wrapper.get('.option-regenerate').trigger('click')
    await wrapper.get('.option-delete').trigger('click')
    await wrapper.get('.option-share-button').trigger('click')
    await wrapper.get('.option-copy-md').trigger('click')
    expect(Object.keys(wrapper.emitted())).toEqual(expect.arrayContaining(['regenerate', 'delete', 'share']))
    expect(wrapper.emitted('share')).toEqual([[1]])
    expect(page.copied).toEqual([['**a**', 'Markdown 内容复制成功']])
  })

  it('copies the visible answer block without copy-button labels', async () => {
    document.body.innerHTML = '<div id="ai-hui-html1"><p>x</p></div>'
    const shown = document.getElementById('ai-hui-html1')!
    Object.defineProperty(shown, 'innerText', { get: () => '深度思考\n\nx\u3000复制\u3000\n\n\ny' })
    await actions({ last: true }).get('.option-copy').trigger('click')
    expect(page.copied).toEqual([['深度思考\nx\n\ny', undefined]])
  })
})
