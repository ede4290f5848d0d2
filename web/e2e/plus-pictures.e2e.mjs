// The picture tool against the real service: pictures chosen, dropped and pasted, the checks
// that refuse them, the upload under the user's path, the first question about the picture,
// and a second picture in the same conversation after clearing it.
import assert from 'node:assert/strict'
import { deflateSync } from 'node:zlib'
import { waitFor } from './lib/expect.mjs'
import { openAsGuest, signUpAndStart, stored } from './lib/chat-page.mjs'

const CHOOSER = '.plus-img .img-chooser'

// --- pictures made here, so that each has a known size in pixels ---------------------------

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})

function crc32(bytes) {
  let c = 0xffffffff
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}

function chunk(type, data) {
  const head = Buffer.alloc(8)
  head.writeUInt32BE(data.length, 0)
  head.write(type, 4, 'latin1')
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])))
  return Buffer.concat([head, data, crc])
}

/** A grey PNG of `width` × `height` pixels, filled with `shade`. */
function png(width, height, shade = 0) {
  const ihdr = Buffer.alloc(13)
  ihdr.writeUInt32BE(width, 0)
  ihdr.writeUInt32BE(height, 4)
  ihdr[8] = 8 // bit depth
  ihdr[9] = 0 // greyscale
  const row = Buffer.alloc(width + 1, shade)
  row[0] = 0 // no filter
  const raw = Buffer.alloc(row.length * height)
  for (let y = 0; y < height; y++) row.copy(raw, y * row.length)
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

const picture = (name, buffer, mimeType = 'image/png') => ({ name, mimeType, buffer })

// --- the page ------------------------------------------------------------------------------

const warning = (page, text) => page.locator('.el-message--warning', { hasText: text }).first().waitFor({ timeout: 10_000 })

async function openImageTool(page) {
  await page.locator('.col-app .ai-plus-item.plus_img').click()
  await page.waitForSelector('.plus-img .img-drop')
}

const listedName = (page) => page.locator('.plus-img .img-name').innerText()

/** Drops a picture on the drop zone as a file dragged from the desktop would arrive. */
async function drop(page, name, bytes) {
  const transfer = await page.evaluateHandle(({ name, bytes }) => {
    const dt = new DataTransfer()
    dt.items.add(new File([new Uint8Array(bytes)], name, { type: 'image/png' }))
    return dt
  }, { name, bytes: [...bytes] })
  await page.dispatchEvent('.plus-img .img-drop', 'drop', { dataTransfer: transfer })
}

/** Pastes a picture into the panel (a paste event whose clipboard holds it). */
async function pastePicture(page, bytes, type) {
  await page.evaluate(({ bytes, type }) => {
    const dt = new DataTransfer()
    dt.items.add(new File([new Uint8Array(bytes)], 'clip', { type }))
    document.querySelector('.plus-img input').dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }))
  }, { bytes: [...bytes], type })
}

/** The chat requests the page makes, parsed. */
function watchAsks(page) {
  const bodies = []
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/ai') bodies.push(request.postDataJSON())
  })
  return bodies
}

const current = async (page) => {
  const store = await stored(page, 'vexo_record')
  return store.data[store.thisIndex]
}

async function answered(page, count) {
  await waitFor(() => page.evaluate((n) => document.querySelectorAll('.ai-item').length === n, count), { message: `${count} entries` })
  await page.waitForSelector('.ai-item:last-child .ai-hui-options', { timeout: 20_000 })
}

async function clearConversation(page) {
  await page.locator('.chat-header .clear-button').first().click()
  await page.locator('.el-message-box .el-button--primary', { hasText: '确定' }).click()
  await page.waitForSelector('.plus-img .img-drop')
}

export const timeout = 120_000

export const tests = {
  async 'pictures refused by size, type and resolution; chosen, dropped and pasted; asked about and replaced'({ page, context, service }) {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'])
    const account = await signUpAndStart(page, service)
    const asks = watchAsks(page)
    await openImageTool(page)
    // The input box waits for the picture.
    assert.equal(await page.locator('.edit-box textarea').isDisabled(), true)

    await page.locator('.plus-img .img-submit').click()
    await warning(page, '请先上传图像')

    await page.setInputFiles(CHOOSER, picture('big.png', Buffer.alloc(5_242_880)))
    await warning(page, '图像大小不能超过 5MB')
    await page.setInputFiles(CHOOSER, picture('scan.BMP', Buffer.alloc(100), 'image/bmp'))
    await warning(page, '暂不支持该图像类型')
    await page.setInputFiles(CHOOSER, picture('huge.png', png(4000, 3251)))
    await warning(page, '图像分辨率超出限制，可尝试降低分辨率;13004000')
    await page.locator('.plus-img .img-upimg').waitFor()
    assert.equal(await page.locator('.plus-img .img-preview').count(), 0, 'a refused picture leaves the picker empty')

    // The largest accepted resolution, chosen; then replaced by a drop; then by a paste.
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.locator('.plus-img .img-drop').click()])
    assert.equal(chooser.isMultiple(), false)
    await chooser.setFiles(picture('wide.png', png(13_000, 1000)))
    await waitFor(async () => (await listedName(page)) === 'wide.png', { message: 'wide.png listed' })
    await drop(page, 'dropped.png', png(3, 2))
    await waitFor(async () => (await listedName(page)) === 'dropped.png', { message: 'dropped.png listed' })
    await pastePicture(page, png(5, 1, 200), 'image/png')
    await waitFor(async () => (await listedName(page)) === '粘贴图片.png', { message: 'the pasted picture listed' })

    // A real paste of text into the question field inserts nothing: the panel owns pastes.
    await page.evaluate(() => navigator.clipboard.writeText('粘贴的文字'))
    const question = page.locator('.plus-img .img-question input')
    await question.click()
    await page.keyboard.press('Control+V')
    assert.equal(await question.inputValue(), '')
    assert.equal(await listedName(page), '粘贴图片.png', 'a paste without a picture changes nothing')
    await question.fill('图里有什么')

    // The conversation's cloud id names the storage path; wait for it, as a user would be slower.
    await waitFor(async () => (await current(page))._id.length > 6, { message: 'the conversation has its cloud id' })
    const id = (await current(page))._id
    // A failed upload says so and leaves the form as it was.
    await page.route('**/cloud/upload', (route) => route.abort())
    await question.press('Enter')
    await page.locator('.el-message--error', { hasText: '上传失败' }).waitFor()
    assert.equal(await listedName(page), '粘贴图片.png')
    assert.equal(await question.inputValue(), '图里有什么')
    await page.unroute('**/cloud/upload')
    await question.press('Enter')
    await page.waitForSelector('.plus-img .img-card')
    await answered(page, 1)
    const first = await current(page)
    assert.equal(first.name, '粘贴图片.png')
    assert.match(first.plus.imgUrl, new RegExp(`/files/AI-Plus/${account.uid}/${id}\\.png$`))
    assert.deepEqual({ Pixels: first.plus.Pixels, Question: first.plus.Question, success: first.plus.success }, { Pixels: 5, Question: '图里有什么', success: true })
    assert.equal(first.record[0].user, '图里有什么')
    assert.equal(asks.length, 1)
    assert.deepEqual({ imgUrl: asks[0].Plus.imgUrl, Pixels: asks[0].Plus.Pixels, Question: asks[0].Plus.Question }, { imgUrl: first.plus.imgUrl, Pixels: 5, Question: '图里有什么' })
    assert.equal(await page.locator('.plus-img .img-card').innerText().then((t) => t.includes('5 PX')), true)
    const thumb = await page.locator('.plus-img .img-thumb').getAttribute('src')
    assert.equal(thumb, `${first.plus.imgUrl}?x-oss-process=image/format,webp/resize,h_160/quality,q_80&v=`)
    assert.equal(await page.locator('.plus-img .img-thumb').evaluate((img) => img.complete && img.naturalWidth > 0), true, 'the thumbnail loads')

    // The full view opens on a click and closes on a click beside the picture.
    await page.locator('.plus-img .img-card').click()
    const viewed = page.locator('.el-image-viewer__wrapper img')
    await viewed.waitFor()
    assert.equal(await viewed.getAttribute('src'), `${first.plus.imgUrl}?x-oss-process=image/format,webp/quality,q_80&v=`)
    await page.locator('.el-image-viewer__mask').click({ position: { x: 5, y: 300 } })
    await page.locator('.el-image-viewer__wrapper').waitFor({ state: 'detached' })

    // Cleared, the conversation takes a new picture at the same address; its stamp refreshes the card.
    await clearConversation(page)
    const stamp = (await current(page)).plus.v
    assert.equal(typeof stamp, 'number')
    await page.setInputFiles(CHOOSER, picture('second.png', png(2, 2, 90)))
    await waitFor(async () => (await listedName(page)) === 'second.png', { message: 'second.png listed' })
    await page.locator('.plus-img .img-submit').click()
    await page.waitForSelector('.plus-img .img-card')
    await answered(page, 1)
    const second = await current(page)
    assert.equal(second.plus.imgUrl, first.plus.imgUrl)
    assert.deepEqual({ v: second.plus.v, Pixels: second.plus.Pixels, Question: second.plus.Question }, { v: stamp, Pixels: 4, Question: '' })
    assert.equal(await page.locator('.plus-img .img-thumb').getAttribute('src'), `${first.plus.imgUrl}?x-oss-process=image/format,webp/resize,h_160/quality,q_80&v=${stamp}`)
    assert.equal(asks.at(-1).Plus.Pixels, 4)
    const served = Buffer.from(await (await fetch(first.plus.imgUrl)).arrayBuffer())
    assert.equal(served.equals(png(2, 2, 90)), true, 'the address serves the second picture')
  },

  async 'a guest is asked to sign in; the copied-picture link reads the clipboard'({ page, context }) {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'])
    await openAsGuest(page)
    await openImageTool(page)

    await page.evaluate(() => navigator.clipboard.writeText('no picture here'))
    await page.locator('.plus-img .img-clipboard').click()
    await warning(page, '剪切板无图片，可尝试粘贴快捷键')
    assert.equal(await page.locator('.plus-img input[type=file]').evaluate((input) => input.files.length), 0)

    await page.evaluate(async (bytes) => {
      const blob = new Blob([new Uint8Array(bytes)], { type: 'image/png' })
      await navigator.clipboard.write([new ClipboardItem({ 'image/png': blob })])
    }, [...png(4, 4)])
    await page.locator('.plus-img .img-clipboard').click()
    await waitFor(async () => (await listedName(page)) === '粘贴图片.png', { message: 'the copied picture listed' })

    await page.locator('.plus-img .img-submit').click()
    const box = page.locator('.el-message-box', { hasText: '该功能需登录账号后使用' })
    await box.waitFor()
    await box.locator('.el-button--primary', { hasText: '确定' }).click()
    await page.locator('.el-dialog', { hasText: '登录' }).first().waitFor({ state: 'visible' })
  },
}
