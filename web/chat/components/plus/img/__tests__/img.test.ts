import { describe, expect, it } from 'vitest'
import {
  checkFile,
  checkPixels,
  extensionOf,
  fullViewUrl,
  imagePlus,
  kilobytes,
  pastedPicture,
  storagePath,
  thumbnailUrl,
} from '../img'

describe('pictures the panel takes', () => {
  it.each([
    ['a.png', 5_242_879, null],
    ['a.png', 5_242_880, '图像大小不能超过 5MB'],
    // Size is checked first: a big file of a wrong type is refused for its size.
    ['a.bmp', 9_000_000, '图像大小不能超过 5MB'],
    ['a.JPG', 10, null],
    ['photo.final.JpEg', 10, null],
    ['a.webp', 10, null],
    ['a.ico', 10, null],
    ['a.icns', 10, null],
    ['a.bmp', 10, '暂不支持该图像类型'],
    ['a.tiff', 10, '暂不支持该图像类型'],
    ['a.gif', 10, '暂不支持该图像类型'],
    ['png', 10, '暂不支持该图像类型'],
    ['a.png.exe', 10, '暂不支持该图像类型'],
  ])('%s of %i bytes: %s', (name, size, refusal) => {
    expect(checkFile({ name, size })).toBe(refusal)
  })

  it.each([
    [13_000_000, null],
    [13_000_001, '图像分辨率超出限制，可尝试降低分辨率;13000001'],
    [4000 * 4000, '图像分辨率超出限制，可尝试降低分辨率;16000000'],
  ])('%i pixels: %s', (pixels, refusal) => {
    expect(checkPixels(pixels)).toBe(refusal)
  })
})

describe('a pasted picture', () => {
  const item = (type: string, blob: Blob | null) => ({ kind: 'file', type, getAsFile: () => blob }) as unknown as DataTransferItem

  it('is the first picture item, named "粘贴图片.png" with its own type and size, stored as .png', () => {
    const jpeg = new Blob([new Uint8Array(321)], { type: 'image/jpeg' })
    const file = pastedPicture([item('text/plain', null), item('image/jpeg', jpeg), item('image/png', new Blob(['x'], { type: 'image/png' }))])
    expect(file).toMatchObject({ name: '粘贴图片.png', type: 'image/jpeg', size: 321 })
    expect(storagePath('u1', 'aB3dE', extensionOf(file!.name))).toBe('/AI-Plus/u1/aB3dE.png')
  })

  it.each([
    ['text only', [item('text/plain', null)]],
    ['nothing', []],
    ['no clipboard data', null],
  ])('%s: none', (_, items) => {
    expect(pastedPicture(items)).toBeNull()
  })
})

describe('the stored picture', () => {
  it('is shown through the image processing query with the conversation stamp', () => {
    const url = 'http://127.0.0.1:8787/files/AI-Plus/u1/aB3dE.jpg'
    expect(thumbnailUrl(url, 1700000000000)).toBe(`${url}?x-oss-process=image/format,webp/resize,h_160/quality,q_80&v=1700000000000`)
    expect(fullViewUrl(url)).toBe(`${url}?x-oss-process=image/format,webp/quality,q_80&v=`)
  })

  it('keeps the clear stamp of the old plus and nothing else of it', () => {
    const picture = { name: 'cat.png', size: 2048, pixels: 640 * 480 }
    expect(imagePlus(picture, 'https://x/cat.png', '', { v: 5, imgUrl: 'https://x/old.png', Question: 'old' })).toEqual({
      success: true,
      title: 'cat.png',
      size: 2048,
      imgUrl: 'https://x/cat.png',
      Pixels: 307200,
      Question: '',
      v: 5,
    })
    expect(imagePlus(picture, 'u', 'q', {})).not.toHaveProperty('v')
  })

  it.each([
    [12_800, '12.5'],
    [1024, '1'],
    [1000, '0.98'],
    [5_242_879, '5120'],
  ])('%i bytes show as %s KB', (bytes, text) => {
    expect(kilobytes(bytes)).toBe(text)
  })
})
