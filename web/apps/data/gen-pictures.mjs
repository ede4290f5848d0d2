// Draws the pictures of the tool apps and of the vove avatar as 128 px PNGs:
// node apps/data/gen-pictures.mjs. Plain shapes, rendered with 4x4 supersampling.
import { deflateSync } from 'node:zlib'
import { mkdirSync, writeFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'

const SIZE = 128
const SS = 4

// Shapes take a point in 0..1 coordinates and say whether it is inside.
const disc = (cx, cy, r) => (x, y) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r
const ring = (cx, cy, r, w) => (x, y) => Math.abs(Math.hypot(x - cx, y - cy) - r) <= w / 2
const capsule = (ax, ay, bx, by, r) => (x, y) => {
  const dx = bx - ax, dy = by - ay
  const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
  return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= r * r
}
const box = (x0, y0, x1, y1) => (x, y) => x >= x0 && x <= x1 && y >= y0 && y <= y1
const rotated = (shape, deg, cx = 0.5, cy = 0.5) => {
  const a = (-deg * Math.PI) / 180, c = Math.cos(a), s = Math.sin(a)
  return (x, y) => shape(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c)
}
const minus = (a, b) => (x, y) => a(x, y) && !b(x, y)
const union = (...shapes) => (x, y) => shapes.some((f) => f(x, y))
const triangle = (ax, ay, bx, by, cx, cy) => (x, y) => {
  const s = (px, py, qx, qy) => (x - qx) * (py - qy) - (px - qx) * (y - qy)
  const d1 = s(ax, ay, bx, by), d2 = s(bx, by, cx, cy), d3 = s(cx, cy, ax, ay)
  return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0))
}

const WHITE = [255, 255, 255]
const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16))

// Each picture: layers painted in order, later over earlier.
const pictures = {
  'AiPlus/search.png': [
    [disc(0.5, 0.5, 0.5), hex('#2f7bff')],
    [union(ring(0.44, 0.44, 0.17, 0.07), capsule(0.57, 0.57, 0.72, 0.72, 0.045)), WHITE],
  ],
  'AiPlus/link.png': [
    [disc(0.5, 0.5, 0.5), hex('#19b36b')],
    [
      rotated(
        union(
          minus(capsule(0.27, 0.5, 0.47, 0.5, 0.12), capsule(0.27, 0.5, 0.47, 0.5, 0.065)),
          minus(capsule(0.53, 0.5, 0.73, 0.5, 0.12), capsule(0.53, 0.5, 0.73, 0.5, 0.065)),
        ),
        -45,
      ),
      WHITE,
    ],
  ],
  'AiPlus/zixun.png': [
    [disc(0.5, 0.5, 0.5), hex('#ff8a1f')],
    [minus(box(0.3, 0.24, 0.7, 0.76), triangle(0.58, 0.24, 0.7, 0.24, 0.7, 0.36)), WHITE],
    [union(box(0.37, 0.4, 0.63, 0.44), box(0.37, 0.5, 0.63, 0.54), box(0.37, 0.6, 0.55, 0.64)), hex('#ff8a1f')],
  ],
  'AiPlus/xianche.png': [
    [disc(0.5, 0.5, 0.5), hex('#8b5cf6')],
    [box(0.24, 0.3, 0.76, 0.7), WHITE],
    [union(triangle(0.28, 0.66, 0.45, 0.42, 0.6, 0.66), triangle(0.5, 0.66, 0.62, 0.5, 0.72, 0.66)), hex('#8b5cf6')],
    [disc(0.64, 0.4, 0.05), hex('#ffd43b')],
  ],
  'app_img/alxy.png': [
    [disc(0.5, 0.5, 0.5), hex('#ff9cbc')],
    [disc(0.5, 0.54, 0.3), hex('#fff1f5')],
    [union(disc(0.4, 0.5, 0.04), disc(0.6, 0.5, 0.04)), hex('#5b3a4a')],
    [minus(disc(0.5, 0.6, 0.09), box(0, 0, 1, 0.6)), hex('#e8577f')],
    [union(disc(0.33, 0.6, 0.035), disc(0.67, 0.6, 0.035)), hex('#ffb3c8')],
  ],
}

function render(layers) {
  const raw = Buffer.alloc(SIZE * (SIZE * 4 + 1))
  for (let py = 0; py < SIZE; py++) {
    raw[py * (SIZE * 4 + 1)] = 0
    for (let px = 0; px < SIZE; px++) {
      let r = 0, g = 0, b = 0, a = 0
      for (let sy = 0; sy < SS; sy++) {
        for (let sx = 0; sx < SS; sx++) {
          const x = (px + (sx + 0.5) / SS) / SIZE, y = (py + (sy + 0.5) / SS) / SIZE
          let colour = null
          for (const [shape, c] of layers) if (shape(x, y)) colour = c
          if (colour) {
            r += colour[0]
            g += colour[1]
            b += colour[2]
            a += 1
          }
        }
      }
      const o = py * (SIZE * 4 + 1) + 1 + px * 4
      raw[o] = a ? Math.round(r / a) : 0
      raw[o + 1] = a ? Math.round(g / a) : 0
      raw[o + 2] = a ? Math.round(b / a) : 0
      raw[o + 3] = Math.round((a / (SS * SS)) * 255)
    }
  }
  return png(raw)
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})
const crc = (buf) => {
  let c = 0xffffffff
  for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}
function chunk(type, data) {
  const len = Buffer.alloc(4), sum = Buffer.alloc(4)
  len.writeUInt32BE(data.length)
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
  sum.writeUInt32BE(crc(body))
  return Buffer.concat([len, body, sum])
}
function png(raw) {
  const ihdr = Buffer.alloc(13)
  ihdr.writeUInt32BE(SIZE, 0)
  ihdr.writeUInt32BE(SIZE, 4)
  ihdr.set([8, 6, 0, 0, 0], 8) // 8-bit RGBA
  const sig = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])
  return Buffer.concat([sig, chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))])
}

for (const [path, layers] of Object.entries(pictures)) {
  const file = fileURLToPath(new URL('../../public/' + path, import.meta.url))
  mkdirSync(fileURLToPath(new URL('.', 'file://' + file)), { recursive: true })
  writeFileSync(file, render(layers))
  console.log('wrote', path)
}
