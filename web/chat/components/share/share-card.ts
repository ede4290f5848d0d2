// Draws an answer into a share card: a copy of the shown entry, at the width the style asks
// for, with a product footer, rendered to a PNG by modern-screenshot.
import type { Ref } from 'vue'
import { SERVICE_URL } from '../../../foundation/config'
import { toast } from '../../../foundation/helpers/feedback'
import { isMobile } from '../../../foundation/helpers/platform'
import { readStoredConfig } from '../../../foundation/remote-config'
import { deepCopy } from '../../../foundation/helpers/deep-copy'
import type { Entry } from '../../stores/record'
import { DRAW_FAILED, defaultStyle, type ShareData, type ShareStyle } from './ShareCom'
import './share-card.css'

const WIDE = 500
const DEFAULT_SCREENS = { sm: '640px', md: '768px', lg: '1024px', xl: '1280px', '2xl': '1536px' }
const DRAW_DELAY_MS = 80

/** Where a shared answer opens: the address the remote configuration names, else the service's own page. */
export function shareLink(id: string, base = readStoredConfig()?.ShareURL): string {
  const page = typeof base === 'string' && base ? base : `${SERVICE_URL}/s/`
  return page + id
}

/** The card's width in CSS pixels, from the width of the shown answer or entry. */
export function cardWidth(type: string, widthStyle: ShareStyle['widthStyle'], shown: number, mobile = isMobile): number {
  if (widthStyle !== '1') return Number(widthStyle)
  const html = type === 'html'
  if (mobile) return html ? (shown > WIDE ? WIDE : shown + 10) : shown + 20
  return html ? Math.max(shown, 650) : Math.min(shown, 800)
}

export const cardScale = (width: number) => (width > WIDE ? 2 : 2.5)

type Screens = Record<keyof typeof DEFAULT_SCREENS, string>

// The styling runtime rebuilds its sheet whenever its configuration object is assigned to.
function setScreens(screens: Screens) {
  const runtime = (window as any).tailwind
  if (runtime?.config) runtime.config.theme = { ...runtime.config.theme, screens }
}

const allScreens = (value: string): Screens => ({ sm: value, md: value, lg: value, xl: value, '2xl': value })

function el(tag: string, className: string, text?: string): HTMLElement {
  const node = document.createElement(tag)
  node.className = className
  if (text) node.textContent = text
  return node
}

/** The footer appended to the card, with the QR code picture or the logo line. */
export function cardFooter(style: ShareStyle['ewmStyle'], type: string, qr: string): HTMLElement {
  if (style === '2') {
    const footer = el('div', `share-bottom-style2 share-${type}`)
    const brand = el('div', 'share-brand')
    const logo = el('img', 'share-logo') as HTMLImageElement
    logo.src = '/logo.png'
    brand.append(logo, el('span', 'share-brand-name', 'TamsaAI'))
    footer.append(brand, el('div', 'share-note', '内容由TamsaAI生成整理'))
    return footer
  }
  const footer = el('div', `share-bottom share-${type}`)
  const words = el('div', 'share-words')
  words.append(el('div', 'share-title', 'TamsaAI为你助力'), el('div', 'share-sub', '全端适配&多端同步&多模型聚合'))
  const code = el('img', 'share-qr') as HTMLImageElement
  code.src = qr
  footer.append(words, code)
  return footer
}

/** A 400 × 400 PNG QR code of the answer's shared page (or of the product site without an id). */
export async function qrPicture(text: string): Promise<string> {
  const { toDataURL } = await import('qrcode')
  return toDataURL(text, { width: 400, margin: 1, errorCorrectionLevel: 'M' })
}

interface ShareDialog {
  show(data: ShareData): void
}

/**
 * The chat page's share operations: `share(index)` from an answer's action row, `restyle`
 * on the dialog's `changeStyle`, `close` on its `shareClose`.
 */
export function useShareCard(dialog: Ref<ShareDialog | undefined>, entries: () => Entry[], siteUrl: string) {
  let shownEl: HTMLElement | null = null
  let last: { item: Entry; index: number } | undefined
  // Only the newest drawing reaches the dialog when styles are switched quickly.
  let round = 0

  async function draw(item: Entry, index: number, styleData: ShareStyle) {
    const mine = ++round
    last = { item, index }
    const data: ShareData = { img: '', error: false, styleData, index, item }
    const show = (over: Partial<ShareData>) => mine === round && dialog.value?.show({ ...data, ...over })
    show({})
    const html = item.type === 'html'
    const shown = document.getElementById(html ? `AIHTMLID${index}` : `AIitemID${index}`)
    const area = document.getElementById('flex-height')
    if (!shown || !area) return show({ error: true })
    shownEl = shown

    const clone = shown.cloneNode(true) as HTMLElement
    clone.querySelectorAll('.ai-hui-options, .code_copy').forEach((n) => n.remove())
    Object.assign(clone.style, { position: 'absolute', top: '-1px', left: '0', zIndex: '-22' })
    shown.style.height = `${shown.offsetHeight}px`
    shown.style.overflowY = 'hidden'
    if (html) clone.classList.add('html2canvas-html')

    const width = cardWidth(item.type ?? 'md', styleData.widthStyle, shown.offsetWidth)
    const fixed = styleData.widthStyle !== '1'
    const root = document.documentElement
    if (fixed) {
      // A wide card takes the answer's wide layout, a narrow one its narrow layout.
      setScreens(allScreens(width > WIDE ? '200px' : '20000px'))
      root.style.fontSize = width > WIDE ? '16px' : '12px'
    }
    clone.style.width = `${width}px`
    clone.style.height = ''
    clone.style.overflowY = ''
    clone.classList.add(width > WIDE ? 'html2canvas-pc' : 'html2canvas-mb', 'html2canvas-body')
    clone.id = `AIitemIDCopy${index}`
    const qr = styleData.ewmStyle === '1' ? await qrPicture(item.id ? shareLink(item.id) : siteUrl) : ''
    clone.append(cardFooter(styleData.ewmStyle, item.type ?? 'md', qr))
    area.append(clone)

    const restore = () => {
      root.style.fontSize = ''
      if (fixed) setScreens(DEFAULT_SCREENS)
      clone.remove()
    }
    await new Promise((resolve) => setTimeout(resolve, DRAW_DELAY_MS))
    try {
      const { createContext, domToPng } = await import('modern-screenshot')
      const context = await createContext(clone, {
        width,
        scale: cardScale(width),
        // The copy sits behind the page; the picture shows it in place.
        style: { position: 'static', top: 'auto', left: 'auto', zIndex: 'auto' },
        fetch: { requestInit: { referrerPolicy: 'no-referrer' } },
        autoDestruct: true,
      })
      // The fonts embedded in the picture (the formulas') load only after it is first drawn,
      // which then shows their text blank: draw it again once they have loaded.
      context.drawImageCount = Math.max(context.drawImageCount, 2)
      const img = await domToPng(context)
      restore()
      show({ img })
    } catch (error) {
      restore()
      void toast('warning', DRAW_FAILED)
      console.error(error)
      show({ error: true })
    }
  }

  return {
    share(index: number) {
      const item = entries()[index]
      if (item) void draw(deepCopy(item), index, defaultStyle())
    },
    restyle(styleData: ShareStyle) {
      if (last) void draw(last.item, last.index, styleData)
    },
    close() {
      // A drawing still under way must not open the dialog again.
      round++
      shownEl?.style.removeProperty('height')
      shownEl?.style.removeProperty('overflow-y')
      shownEl = null
    },
  }
}
