import { describe, expect, it } from 'vitest'
import { readFileSync, existsSync } from 'node:fs'
import { fileURLToPath, URL as NodeURL } from 'node:url'
import { appData, categoryKeys, categoryLabels, plusApps } from '../app-data'
import { modelIcons } from '../model-icons'
import { renderAppData } from '../gen-app-data.mjs'

const here = (p: string) => fileURLToPath(new NodeURL(p, import.meta.url))
const publicFile = (p: string) => here('../../../public/' + p.replace(/^\.?\//, ''))

// The catalogue as the product lists it: category, then ids in display order.
const ORDER: Record<string, string> = {
  role: 'vexo _9tIu _Ly6Z _OMED _LTrb _uYu6 _i0Tx _wf6x',
  text: '_dOVZ _GKN3 _GKY3 _EogY _UH5e _Dia1 _Dizh _Zw0W _RZMF',
  tool: '_vxss _lffY _dAwv _qi8S _H4om _Yxxw _Yxsd',
  office: '_W1oU _BJJH _TcQu _bvsV _UB2s _LbWN _iCJj _Emvx',
  life: '_6UQi _q3al _ewEf _KS94 _p1bW _X9FM _nScy _NEKV',
  learn: '_k2at _sLhY _ZM0h _Ppcr _ptUw',
  code: '_Yufr _yiC8 _ScvC _I83I _prLN _Filf _x5DR _9MkE _fXhj _cXII',
  game: '_OFar _0nGz _DP0Q _ewC5 _tAEE _BXtZ _8DwE',
}

const rows = Object.values(appData).flat()
const byId = Object.fromEntries(rows.map((r) => [r.id, r]))

describe('built-in catalogue', () => {
  it('has 62 rows in eight categories in the listed order', () => {
    expect(Object.keys(appData)).toEqual([...categoryKeys])
    expect(Object.fromEntries(Object.entries(appData).map(([k, v]) => [k, v.map((r) => r.id).join(' ')]))).toEqual(ORDER)
    expect(rows).toHaveLength(62)
    expect(new Set(rows.map((r) => r.id)).size).toBe(62)
  })

  it('every row is well formed: its category as type, no prompt or user flag, an avatar, text', () => {
    for (const [key, list] of Object.entries(appData)) {
      for (const r of list) {
        expect(r.type, r.id).toBe(key)
        expect(r, r.id).not.toHaveProperty('prompt')
        expect(r, r.id).not.toHaveProperty('user')
        expect(r.emoji || r.img, r.id).toBeTruthy()
        expect(r.describe, r.id).not.toBe('')
      }
    }
  })

  it.each([
    ['vexo', { emoji: '', img: './img/logo.png', describe: 'TamsaAI-智能助手', aiwords: '' }],
    ['_9tIu', { name: 'vove', emoji: '', img: './app_img/alxy.png', describe: '不论何时何地，vove都会回应你', aiwords: '嗨~ 想我了吗 ♪' }],
    ['_nScy', { aiwords: '你好，请说明要生成的评价\n如：吃了xxx餐厅的牛肉，我要给好评。' }],
    ['_0nGz', { aiwords: '👋' }],
    ['_DP0Q', { aiwords: '🤪' }],
    ['_yiC8', { aiwords: '请发送要解释的代码' }],
    ['_vxss', { describe: 'AI搜索工具' }],
  ])('row %s is as given', (id, fields) => {
    expect(byId[id]).toMatchObject(fields)
  })

  it('search greets with a link that opens in a new window; code experts but one have no greeting', () => {
    expect(byId._vxss.aiwords).toMatch(/^请输入要搜索的内容。.*<a [^>]*target="_blank"/)
    expect(byId._vxss.aiwords).toContain('13px')
    expect(appData.code.filter((r) => r.aiwords).map((r) => r.id)).toEqual(['_yiC8'])
    const others = rows.filter((r) => r.type !== 'code' && !['vexo', '_0nGz', '_DP0Q', '_vxss'].includes(r.id))
    for (const r of others) expect(r.aiwords, r.id).not.toBe('')
  })

  it('the served app_data.json equals the module, byte for byte', async () => {
    const file = readFileSync(publicFile('data/app_data.json'), 'utf8')
    expect(file).toBe(await renderAppData())
    expect(JSON.parse(file)).toEqual(appData)
  })

  it('the service holds an instruction for every built-in app, under the same ids', () => {
    const prompts = JSON.parse(readFileSync(here('../../../../service/data/app_prompts.json'), 'utf8'))
    expect(Object.keys(prompts).sort()).toEqual(rows.map((r) => r.id).sort())
    for (const [id, text] of Object.entries(prompts)) expect(typeof text === 'string' && text.length > 20, id).toBe(true)
  })

  it('every picture the catalogue and the tool apps name is served', () => {
    for (const r of [...rows, ...plusApps].filter((r) => r.img)) expect(existsSync(publicFile(r.img!)), r.img).toBe(true)
  })
})

describe('fixed tables', () => {
  it('tool apps and category labels', () => {
    expect(plusApps.map((a) => [a.id, a.name, a.img, a.type])).toEqual([
      ['plus_search', '搜索', './AiPlus/search.png', 'aiplus'],
      ['plus_docs', '链接', './AiPlus/link.png', 'aiplus'],
      ['plus_file', '文档', './AiPlus/zixun.png', 'aiplus'],
      ['plus_img', '图像', './AiPlus/xianche.png', 'aiplus'],
    ])
    expect(Object.entries(categoryLabels)).toEqual([
      ['role', '角色'], ['text', '文本'], ['tool', '工具'], ['office', '办公'],
      ['life', '生活'], ['learn', '学习'], ['code', '编程'], ['game', '娱乐'],
    ])
  })

  it('has a 1024-unit SVG with the class mo_icon for every model icon key', () => {
    const keys = 'gpt1 gpt2 gpt3 deepseek glm qwen doubao vx_hub wenxin xinhuo google hunyuan claude moonshot'.split(' ')
    expect(Object.keys(modelIcons).sort()).toEqual([...keys].sort())
    const parser = new DOMParser()
    for (const [key, svg] of Object.entries(modelIcons)) {
      const doc = parser.parseFromString(svg, 'image/svg+xml')
      const root = doc.documentElement
      expect(root.tagName.toLowerCase(), key).toBe('svg')
      expect(root.getAttribute('class'), key).toBe('mo_icon')
      expect(root.getAttribute('viewBox'), key).toBe('0 0 1024 1024')
      expect(root.children.length, key).toBeGreaterThan(0)
    }
  })
})
