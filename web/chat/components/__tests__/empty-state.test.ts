import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import EmptyState from '../page/empty-state.vue'

describe('empty state', () => {
  it.each([
    { guides: [], shown: [] },
    { guides: [{ title: '做一份海报', tag: [3] }], shown: ['做一份海报'] },
  ])('shows "你可以这样问" with $shown.length guide question(s)', ({ guides, shown }) => {
    const wrapper = mount(EmptyState, { props: { guides } })
    expect(wrapper.find('.guide-title').text()).toBe('你可以这样问')
    expect(wrapper.findAll('.guide-item').map((g) => g.text())).toEqual(shown)
  })
})
