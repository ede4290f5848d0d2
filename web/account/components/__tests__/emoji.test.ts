// @vitest-environment happy-dom
import { mount } from '@vue/test-utils'
import { describe, expect, it } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import Emoji from '../emoji/emoji.vue'

// The picker's list as the product shows it, one cell per emoji; joined sequences are one cell.
const EXPECTED = (
  '🤔 😀 😄 😁 😆 😅 🤣 😂 🙂 🙃 😉 😊 😇 🥰 😍 🤩 😘 😗 😋 😛 😜 🤪 😝 🤑 🤗 🤭 🤫 🤐 😐 😶 ' +
  '😏 😒 🙄 😬 🤥 😌 😔 😪 🤤 😴 😷 🤕 🤢 🤮 🤧 🥵 🥶 🥴 😵 🤯 🤠 🥳 😎 🤓 🧐 😕 😟 🙁 😮 😲 ' +
  '😳 🥺 😦 😨 😰 😥 😭 😱 😖 😓 😫 🥱 😤 😡 😠 😈 💀 ☠️ 💩 🤡 👹 👺 👻 👽 👾 🤖 😺 😹 🙀 😻 ' +
  '😿 🙈 🙉 🙊 👨\u200d🎓 👨\u200d💻 👨\u200d⚕️ 👼 🎅 🦸 🙇\u200d♀️ 👨\u200d⚖️ 👨\u200d🏫 👩\u200d🏫 🧙 🧚 🧛 🧝 🧞 🧟 👩\u200d💼 👨\u200d🔬 🚶 🧍 🏃 🛌 🐶 🦊 🦝 🦁 ' +
  '🐯 🐼 🦀 🐤 🐲 🦢 🐹 🐧 🐌 🐝 🐙 🐳 🐽 🐔 🦄 🦉 🐣 🐸 🐞 💌 ❤️ 💢 💥 💫 🌈 ⛅ ⚡ 💦 🔥 💧 ' +
  '⭐ 🌟 🕸️ 💣 👁️\u200d🗨️ 💤 🌕 📣 🔔 💪 📢 ✔️ 🙏 🧠 💻 🖥️ 🧰 ⛏️ ☘️ 👍 💔 🌸 🍁 🍃 🌱 🌳 🌴 🍀 🌷 🌻 ' +
  '🌹 ☀️ ✨ 💼 🖱️ ⌨️ 🖨️ 👀 ⏰ 💡 🍂 🍞 🌎 🧭 ⛰️ 🏞️ 🌄 🏛️ 🧱 🛎️ 🎃 🛸 🛰️ 🚀 🪐 🌌 🎈 🎉 🎁 🎯 ' +
  '♟️ 🎨 🎭 💎 👑 🎵 🎹 ☎️ 💾 💿 🎬 📷 📔 📖 📜 📚 📰 🧾 ✉️ 📦 ✒️ ✍️ 📝 🖌️ 📁 📈 🗑️ 📋 💊 🛒 ' +
  '🛠️ 🔎 🧰 ⚠️ 🎮 🕹️ 🔠 💸 👅 👄 💋 🎩 💍 📱 🍴 🍟 🍔 🍄 🏠 🚇 🚨 🔒 🔑 💰 🔰 📍 🌀 🚩 🔮 🎲'
).split(' ')

const graphemes = (text: string) => [...new Intl.Segmenter('en', { granularity: 'grapheme' }).segment(text)].length

describe('emoji picker', () => {
  it('shows the 270 cells in order, each one emoji, with 🧰 twice', () => {
    const cells = mount(Emoji).findAll('.emoji-cell').map((c) => c.text())
    expect(EXPECTED).toHaveLength(270)
    expect(cells).toEqual(EXPECTED)
    expect(cells.filter((c) => graphemes(c) !== 1)).toEqual([])
    expect(cells.filter((c) => c === '🧰')).toHaveLength(2)
  })

  it('emits update:emoji, then change, with the clicked cell', async () => {
    const w = mount(Emoji, { props: { emoji: '🤔' } })
    await w.findAll('.emoji-cell')[95].trigger('click')
    expect(EXPECTED[95]).toBe('👨\u200d💻')
    const order = Object.keys(w.emitted())
    expect(order.indexOf('update:emoji')).toBeLessThan(order.indexOf('change'))
    expect(w.emitted('update:emoji')).toEqual([['👨\u200d💻']])
    expect(w.emitted('change')).toEqual([['👨\u200d💻']])
  })

  it('changes only its own value when two pickers are on screen', async () => {
    const Host = defineComponent(() => {
      const avatar = ref('🤔')
      const app = ref('🚀')
      return () =>
        h('div', [
          h('div', { class: 'a' }, h(Emoji, { emoji: avatar.value, 'onUpdate:emoji': (v: string) => (avatar.value = v) })),
          h('div', { class: 'b' }, h(Emoji, { emoji: app.value, 'onUpdate:emoji': (v: string) => (app.value = v) })),
          h('p', { class: 'values' }, `${avatar.value}|${app.value}`),
        ])
    })
    const w = mount(Host)
    await w.findAll('.a .emoji-cell')[1].trigger('click')
    expect(w.find('.values').text()).toBe('😀|🚀')
    await w.findAll('.b .emoji-cell')[2].trigger('click')
    expect(w.find('.values').text()).toBe('😀|😄')
  })
})
