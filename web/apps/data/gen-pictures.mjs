// Draws the pictures the catalogue, the conversation list and the settings page show: the tool
// apps' pictures (AiPlus/), the vove avatar, the catalogue's tab icons (img/tab/) and the
// settings page's promotional pictures (img/promo-*.png). Our own artwork, plain shapes rendered
// with 4x4 supersampling: node apps/data/gen-pictures.mjs (from web/).
import { deflateSync } from 'node:zlib'
import { mkdirSync, writeFileSync } from 'node:fs'
import { dirname } from 'node:path'
import { fileURLToPath } from 'node:url'

const SIZE = 128
// Unit coordinates: y runs 0..1 down the picture, x runs 0..width/height across it.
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

const polyline = (r, ...points) =>
  union(...points.slice(1).map((p, i) => capsule(points[i][0], points[i][1], p[0], p[1], r)))
const roundBox = (x0, y0, x1, y1, r) => (x, y) => {
  const qx = Math.max(x0 + r - x, 0, x - x1 + r), qy = Math.max(y0 + r - y, 0, y - y1 + r)
  return x >= x0 && x <= x1 && y >= y0 && y <= y1 && qx * qx + qy * qy <= r * r
}
const outline = (shape, inner) => minus(shape, inner)
const arc = (cx, cy, r, w, from, to) => (x, y) => {
  const a = ((Math.atan2(y - cy, x - cx) * 180) / Math.PI + 360) % 360
  return Math.abs(Math.hypot(x - cx, y - cy) - r) <= w / 2 && (from <= to ? a >= from && a <= to : a >= from || a <= to)
}

const WHITE = [255, 255, 255]
const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16))

// Each picture: layers painted in order, later over earlier; a bare list of layers is 128 px square.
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


// A colour may be a function of the point: a left-to-right gradient between two colours.
const gradient = (a, b, x0 = 0, x1 = 1) => (x, y) => {
  const t = Math.max(0, Math.min(1, ((x + y) / 2 - x0) / (x1 - x0)))
  return a.map((v, i) => v + (b[i] - v) * t)
}
const BRAND = gradient(hex('#8e47ff'), hex('#3370ff'))

// Tab icons: 64 px line drawings in the product's violet-to-blue gradient.
const LINE = 0.045
const tabIcons = {
  // people: two heads and shoulders
  role: [
    [union(ring(0.38, 0.36, 0.13, 2 * LINE), arc(0.38, 0.86, 0.26, 2 * LINE, 180, 360), ring(0.68, 0.4, 0.1, 2 * LINE), arc(0.68, 0.82, 0.2, 2 * LINE, 200, 340)), BRAND],
  ],
  // text lines
  text: [[polyline(LINE, [0.2, 0.26], [0.8, 0.26]), BRAND], [union(polyline(LINE, [0.2, 0.42], [0.8, 0.42]), polyline(LINE, [0.2, 0.58], [0.8, 0.58]), polyline(LINE, [0.2, 0.74], [0.58, 0.74])), BRAND]],
  // application tiles: three squares and a diamond
  tool: [
    [
      union(
        outline(roundBox(0.16, 0.16, 0.44, 0.44, 0.06), roundBox(0.25, 0.25, 0.35, 0.35, 0.01)),
        outline(roundBox(0.16, 0.56, 0.44, 0.84, 0.06), roundBox(0.25, 0.65, 0.35, 0.75, 0.01)),
        outline(roundBox(0.56, 0.56, 0.84, 0.84, 0.06), roundBox(0.65, 0.65, 0.75, 0.75, 0.01)),
        rotated(outline(roundBox(0.58, 0.16, 0.82, 0.4, 0.05), roundBox(0.665, 0.245, 0.735, 0.315, 0.01)), 45, 0.7, 0.28),
      ),
      BRAND,
    ],
  ],
  // workbench: a screen on a stand
  office: [[union(outline(roundBox(0.14, 0.18, 0.86, 0.66, 0.06), roundBox(0.23, 0.27, 0.77, 0.57, 0.02)), polyline(LINE, [0.5, 0.66], [0.5, 0.8]), polyline(LINE, [0.32, 0.82], [0.68, 0.82])), BRAND]],
  // windmill: four curved blades on a stick
  life: [
    [
      union(
        ...[0, 90, 180, 270].map((deg) => rotated(minus(disc(0.5, 0.3, 0.17), disc(0.58, 0.24, 0.15)), deg, 0.5, 0.44)),
        polyline(LINE, [0.5, 0.44], [0.5, 0.88]),
      ),
      BRAND,
    ],
  ],
  // notes: a notebook with rings and lines
  learn: [
    [
      union(
        outline(roundBox(0.22, 0.14, 0.8, 0.86, 0.06), roundBox(0.31, 0.23, 0.71, 0.77, 0.02)),
        polyline(LINE * 0.8, [0.4, 0.38], [0.64, 0.38]),
        polyline(LINE * 0.8, [0.4, 0.52], [0.64, 0.52]),
        polyline(LINE * 0.8, [0.4, 0.66], [0.56, 0.66]),
        disc(0.22, 0.32, 0.05),
        disc(0.22, 0.5, 0.05),
        disc(0.22, 0.68, 0.05),
      ),
      BRAND,
    ],
  ],
  // code folder: a folder with angle brackets
  code: [
    [
      union(
        outline(union(roundBox(0.12, 0.28, 0.88, 0.82, 0.06), roundBox(0.12, 0.2, 0.46, 0.36, 0.05)), roundBox(0.21, 0.37, 0.79, 0.73, 0.02)),
        polyline(LINE * 0.8, [0.42, 0.46], [0.34, 0.55], [0.42, 0.64]),
        polyline(LINE * 0.8, [0.58, 0.46], [0.66, 0.55], [0.58, 0.64]),
      ),
      BRAND,
    ],
  ],
  // game emoji: a laughing face
  game: [
    [union(ring(0.5, 0.5, 0.34, 2 * LINE), arc(0.5, 0.54, 0.18, 2 * LINE, 20, 160), arc(0.38, 0.44, 0.06, LINE * 1.6, 200, 340), arc(0.62, 0.44, 0.06, LINE * 1.6, 200, 340)), BRAND],
  ],
  // the AI+ heading: a four-pointed spark with a small one
  aiplus: [
    [
      union(
        (x, y) => Math.sqrt(Math.abs(x - 0.44)) + Math.sqrt(Math.abs(y - 0.54)) <= Math.sqrt(0.34),
        (x, y) => Math.sqrt(Math.abs(x - 0.76)) + Math.sqrt(Math.abs(y - 0.24)) <= Math.sqrt(0.14),
      ),
      BRAND,
    ],
  ],
}
for (const [key, layers] of Object.entries(tabIcons)) pictures[`img/tab/${key}.png`] = { size: [64, 64], layers }

// The tool panels' own pictures (drop zones and result cards).
const toolDisc = (colour, ...marks) => [[disc(0.5, 0.5, 0.5), hex(colour)], ...marks]
const page = (x0, y0, x1, y1) => minus(box(x0, y0, x1, y1), triangle(x1 - 0.12, y0, x1, y0, x1, y0 + 0.12))
const upArrow = (cx, y0, y1, r) => union(polyline(r, [cx, y0], [cx, y1]), polyline(r, [cx - 0.1, y0 + 0.1], [cx, y0], [cx + 0.1, y0 + 0.1]))
Object.assign(pictures, {
  // the web page reader's fallback site icon: a globe
  'AiPlus/docs.png': toolDisc('#19b36b', [union(ring(0.5, 0.5, 0.26, 0.06), polyline(0.03, [0.24, 0.5], [0.76, 0.5]), (x, y) => Math.abs(((x - 0.5) / 0.12) ** 2 + ((y - 0.5) / 0.26) ** 2 - 1) < 0.25), WHITE]),
  'AiPlus/file.png': toolDisc('#ff8a1f', [page(0.3, 0.22, 0.7, 0.78), WHITE]),
  'AiPlus/img.png': toolDisc('#8b5cf6', [box(0.24, 0.3, 0.76, 0.7), WHITE], [triangle(0.28, 0.66, 0.45, 0.42, 0.6, 0.66), hex('#8b5cf6')]),
  // the image panel's drop zone: a picture with an upward arrow
  'AiPlus/upimg.png': [
    [roundBox(0.12, 0.2, 0.88, 0.8, 0.08), hex('#efeaff')],
    [union(triangle(0.2, 0.72, 0.4, 0.44, 0.56, 0.72), triangle(0.46, 0.72, 0.6, 0.54, 0.74, 0.72)), hex('#8b5cf6')],
    [disc(0.66, 0.36, 0.06), hex('#ffd43b')],
    [disc(0.78, 0.74, 0.16), hex('#8b5cf6')],
    [upArrow(0.78, 0.66, 0.83, 0.025), WHITE],
  ],
  'AiPlus/upload.png': [[upArrow(0.5, 0.22, 0.7, 0.06), hex('#2f7bff')], [polyline(0.06, [0.22, 0.6], [0.22, 0.8], [0.78, 0.8], [0.78, 0.6]), hex('#2f7bff')]],
  // the document panel's drop zone and result card: a page with an upward arrow
  'AiPlus/uploads.png': [
    [page(0.24, 0.14, 0.7, 0.86), hex('#fff1e3')],
    [union(box(0.32, 0.36, 0.6, 0.4), box(0.32, 0.48, 0.6, 0.52), box(0.32, 0.6, 0.5, 0.64)), hex('#ff8a1f')],
    [disc(0.72, 0.74, 0.16), hex('#ff8a1f')],
    [upArrow(0.72, 0.66, 0.83, 0.025), WHITE],
  ],
})

// Promotional pictures of the settings page's "更多产品" box: 16:9 product sketches.
const W = 16 / 9
pictures['img/promo-notes.png'] = {
  size: [320, 180],
  layers: [
    [box(0, 0, W, 1), gradient(hex('#e9e4ff'), hex('#dbe7ff'), 0, 1.2)],
    [roundBox(0.2, 0.14, 1.56, 0.9, 0.05), WHITE],
    [roundBox(0.2, 0.14, 0.56, 0.9, 0.05), hex('#f3f0ff')],
    [union(...[0.26, 0.38, 0.5, 0.62].map((y) => roundBox(0.27, y, 0.5, y + 0.06, 0.03))), hex('#c9bdfc')],
    [roundBox(0.27, 0.26, 0.5, 0.32, 0.03), hex('#8e47ff')],
    [roundBox(0.66, 0.24, 1.2, 0.32, 0.03), hex('#3a405c')],
    [union(...[0.42, 0.52, 0.62].map((y, i) => roundBox(0.66, y, 1.46 - i * 0.14, y + 0.05, 0.025))), hex('#c3c8d9')],
    [disc(1.38, 0.76, 0.1), BRAND],
    [polyline(0.022, [1.33, 0.76], [1.43, 0.76]), WHITE],
    [polyline(0.022, [1.38, 0.71], [1.38, 0.81]), WHITE],
  ],
}
pictures['img/promo-draw.png'] = {
  size: [320, 180],
  layers: [
    [box(0, 0, W, 1), gradient(hex('#ffe9d6'), hex('#ffd6e5'), 0, 1.2)],
    [roundBox(0.3, 0.12, 1.0, 0.88, 0.05), WHITE],
    [box(0.36, 0.18, 0.94, 0.66), hex('#bfe3ff')],
    [union(triangle(0.36, 0.66, 0.58, 0.34, 0.8, 0.66), triangle(0.62, 0.66, 0.78, 0.44, 0.94, 0.66)), hex('#4f9d69')],
    [disc(0.82, 0.3, 0.06), hex('#ffb020')],
    [union(roundBox(0.36, 0.72, 0.7, 0.77, 0.025), roundBox(0.36, 0.8, 0.58, 0.84, 0.02)), hex('#c3c8d9')],
    [rotated(roundBox(1.12, 0.2, 1.2, 0.74, 0.04), -30, 1.16, 0.5), gradient(hex('#ff7a45'), hex('#ff3d7f'), 0.5, 1)],
    [rotated(triangle(1.12, 0.74, 1.2, 0.74, 1.16, 0.86), -30, 1.16, 0.5), hex('#3a405c')],
  ],
}

function render({ size: [width, height], layers }) {
  const stride = width * 4 + 1
  const raw = Buffer.alloc(height * stride)
  for (let py = 0; py < height; py++) {
    raw[py * stride] = 0
    for (let px = 0; px < width; px++) {
      let r = 0, g = 0, b = 0, a = 0
      for (let sy = 0; sy < SS; sy++) {
        for (let sx = 0; sx < SS; sx++) {
          const x = (px + (sx + 0.5) / SS) / height, y = (py + (sy + 0.5) / SS) / height
          let colour = null
          for (const [shape, c] of layers) if (shape(x, y)) colour = typeof c === 'function' ? c(x, y) : c
          if (colour) {
            r += colour[0]
            g += colour[1]
            b += colour[2]
            a += 1
          }
        }
      }
      const o = py * stride + 1 + px * 4
      raw[o] = a ? Math.round(r / a) : 0
      raw[o + 1] = a ? Math.round(g / a) : 0
      raw[o + 2] = a ? Math.round(b / a) : 0
      raw[o + 3] = Math.round((a / (SS * SS)) * 255)
    }
  }
  return png(raw, width, height)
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
function png(raw, width, height) {
  const ihdr = Buffer.alloc(13)
  ihdr.writeUInt32BE(width, 0)
  ihdr.writeUInt32BE(height, 4)
  ihdr.set([8, 6, 0, 0, 0], 8) // 8-bit RGBA
  const sig = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])
  return Buffer.concat([sig, chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))])
}

for (const [path, picture] of Object.entries(pictures)) {
  const file = fileURLToPath(new URL('../../public/' + path, import.meta.url))
  mkdirSync(dirname(file), { recursive: true })
  writeFileSync(file, render(Array.isArray(picture) ? { size: [SIZE, SIZE], layers: picture } : picture))
  console.log('wrote', path)
}
