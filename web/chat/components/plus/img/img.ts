// The picture tool's rules: which pictures it takes, where they are stored, how they are shown.

export const SUCCESS = 'success'
export const LOGIN = 'login'

export const imgEmits = {
  /** @description the picture is stored and in `plus`; the chat page sends the first question */
  [SUCCESS]: () => true,
  /** @description the user must sign in first */
  [LOGIN]: () => true,
}

/** Pictures of this many bytes or more are refused (the messages say "5MB"). */
export const MAX_BYTES = 5_242_880
export const MAX_PIXELS = 13_000_000
export const EXTENSIONS = ['.png', '.jpg', '.jpeg', '.webp', '.icns', '.ico']
/** What the file chooser offers; BMP and TIFF are then refused by the extension check. */
export const CHOOSER_TYPES = 'image/bmp,image/x-icon,image/jpeg,image/png,image/webp,image/tiff'
export const PASTED_NAME = '粘贴图片.png'
export const QUESTION_MAX = 200
/** The conversation's name is the picture's name, cut to this many characters. */
export const NAME_CHARS = 15

export const TOO_BIG_TEXT = '图像大小不能超过 5MB'
export const BAD_TYPE_TEXT = '暂不支持该图像类型'
export const TOO_MANY_PIXELS_TEXT = '图像分辨率超出限制，可尝试降低分辨率;'
export const NO_CLIPBOARD_IMAGE_TEXT = '剪切板无图片，可尝试粘贴快捷键'
export const NO_PICTURE_TEXT = '请先上传图像'
export const UPLOAD_FAILED_TEXT = '上传失败'
export const SIGN_IN_TEXT = '该功能需登录账号后使用'

/** The text after the last "." of the name, with the dot, lower-cased; "" without a dot. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.')
  return dot < 0 ? '' : name.slice(dot).toLowerCase()
}

/** The refusal for a picture's size and name, in the order they are checked; null when taken. */
export function checkFile(file: { name: string; size: number }): string | null {
  if (file.size >= MAX_BYTES) return TOO_BIG_TEXT
  if (!EXTENSIONS.includes(extensionOf(file.name))) return BAD_TYPE_TEXT
  return null
}

/** The refusal for a decoded picture's resolution; null when taken. */
export function checkPixels(pixels: number): string | null {
  return pixels > MAX_PIXELS ? `${TOO_MANY_PIXELS_TEXT}${pixels}` : null
}

/** A picture from the clipboard, named as if it had been chosen. */
export function pastedFile(blob: Blob): File {
  return new File([blob], PASTED_NAME, { type: blob.type })
}

/** The first clipboard item of a picture type, as a file; null when there is none. */
export function pastedPicture(items: ArrayLike<DataTransferItem> | null | undefined): File | null {
  for (const item of Array.from(items ?? [])) {
    if (!item.type.startsWith('image/')) continue
    const blob = item.getAsFile()
    if (blob) return pastedFile(blob)
  }
  return null
}

/** One stored picture per user and conversation: a second one replaces the first. */
export function storagePath(uid: string, conversationId: string, extension: string): string {
  return `/AI-Plus/${uid}/${conversationId}${extension}`
}

// `v` changes when the conversation is cleared, so a new picture at the same path is fetched anew.
const stamp = (v: unknown) => `&v=${v ?? ''}`

export function thumbnailUrl(imgUrl: string, v?: unknown): string {
  return `${imgUrl}?x-oss-process=image/format,webp/resize,h_160/quality,q_80${stamp(v)}`
}

export function fullViewUrl(imgUrl: string, v?: unknown): string {
  return `${imgUrl}?x-oss-process=image/format,webp/quality,q_80${stamp(v)}`
}

/** "12.5" for 12,800 bytes: kilobytes to two decimals, trailing zeros dropped. */
export function kilobytes(bytes: number): string {
  return String(Number((bytes / 1024).toFixed(2)))
}

/** `plus` of an image conversation once its picture is stored. */
export interface ImagePlus {
  success: true
  title: string
  size: number
  imgUrl: string
  Pixels: number
  Question: string
  v?: unknown
}

export function imagePlus(
  picture: { name: string; size: number; pixels: number },
  imgUrl: string,
  question: string,
  previous: Record<string, any> | undefined,
): ImagePlus {
  const plus: ImagePlus = { success: true, title: picture.name, size: picture.size, imgUrl, Pixels: picture.pixels, Question: question }
  if (previous && 'v' in previous) plus.v = previous.v
  return plus
}
