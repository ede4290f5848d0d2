import type { Entry } from '../../stores/record'

/** Footer and width of a share card. */
export interface ShareStyle {
  /** "1" fits the shown answer; "400" and "800" are fixed widths in CSS pixels. */
  widthStyle: '1' | '400' | '800'
  /** "1" footer with the QR code, "2" without it. */
  ewmStyle: '1' | '2'
}

export const defaultStyle = (): ShareStyle => ({ widthStyle: '1', ewmStyle: '1' })

/** What the dialog shows: the picture (empty while drawing), the entry and its style. */
export interface ShareData {
  img: string
  error: boolean
  styleData: ShareStyle
  index: number
  item: Entry
}

export const STYLE_OPTIONS = [
  { value: '1', label: '默认' },
  { value: '2', label: '无二维码' },
] as const

export const WIDTH_OPTIONS = [
  { value: '1', label: '适应' },
  { value: '400', label: '400px' },
  { value: '800', label: '800px' },
] as const

export const FILE_NAME = 'TamsaAI_Share.png'
export const DRAWING = '图片生成中……'
export const DRAW_FAILED = '图片生成失败'
export const DRAW_FAILED_PANEL = '图片生成失败，可进行链接分享'
export const IMAGE_COPIED = '图片已复制到剪贴板'
export const COPY_FAILED = '复制失败，请右键或长按保存'
export const NO_LINK = '该对话无法分享，重新对话试试吧'
export const LINK_COPIED = '分享链接已复制'
export const SAVE_HINT = '若未保存成功，请长按图片保存'

export const shareComEmits = {
  /** @description a new footer or width was picked: draw the card again */
  changeStyle: (style: ShareStyle) => !!style,
  /** @description the dialog closed */
  shareClose: () => true,
}
