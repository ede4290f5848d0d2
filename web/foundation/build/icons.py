#!/usr/bin/env python3
"""Draws the application's own icons into web/public (standard library only).

Run from web/: python3 foundation/build/icons.py
Shapes are signed-distance functions sampled 4x4 per pixel for smooth edges.
"""
import math
import os
import struct
import zlib

PUBLIC = os.path.join(os.path.dirname(__file__), '..', '..', 'public')


def png(width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples."""
    raw = b''.join(b'\x00' + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')


def render(size, shade):
    """shade(x, y) -> (r, g, b, coverage 0..1) in unit coordinates [0, 1)."""
    n = 4
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = shade((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            a = acc[3] / (n * n)
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(c / acc[3]) for c in acc[:3]) + (round(a * 255),))
        rows.append(row)
    return png(size, size, rows)


def seg_dist(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


INK = (58, 64, 92)


def stroke(*segments, width=0.09):
    def shade(x, y):
        d = min(seg_dist(x, y, *s) for s in segments)
        return INK + (1.0 if d <= width / 2 else 0.0,)
    return shade


def refresh(x, y):
    # Two arcs around the centre, each ending in an arrow head.
    cx, cy, r, w = 0.5, 0.5, 0.3, 0.09
    d = math.hypot(x - cx, y - cy)
    ang = math.degrees(math.atan2(y - cy, x - cx)) % 360
    on_arc = abs(d - r) <= w / 2 and (20 <= ang <= 160 or 200 <= ang <= 340)
    heads = []
    for a in (160, 340):
        t = math.radians(a)
        hx, hy = cx + r * math.cos(t), cy + r * math.sin(t)
        tx, ty = -math.sin(t), math.cos(t)  # direction of travel
        nx, ny = math.cos(t), math.sin(t)
        tip = (hx + tx * 0.14, hy + ty * 0.14)
        heads.append(((hx + nx * 0.12, hy + ny * 0.12), tip, (hx - nx * 0.12, hy - ny * 0.12)))
    in_head = any(in_triangle(x, y, *h) for h in heads)
    return INK + (1.0 if on_arc or in_head else 0.0,)


def in_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def logo(x, y):
    # Rounded square with a violet-to-blue gradient and a white "T".
    r = 0.22
    qx, qy = max(abs(x - 0.5) - (0.5 - r), 0), max(abs(y - 0.5) - (0.5 - r), 0)
    if math.hypot(qx, qy) > r:
        return (0, 0, 0, 0.0)
    t = (x + y) / 2
    bg = (round(0x8e + (0x33 - 0x8e) * t), round(0x47 + (0x70 - 0x47) * t), 0xff)
    bar = 0.24 <= x <= 0.76 and 0.24 <= y <= 0.36
    stem = 0.44 <= x <= 0.56 and 0.24 <= y <= 0.78
    return ((255, 255, 255) if bar or stem else bg) + (1.0,)


def square_outline(x, y):
    d = max(abs(x - 0.5), abs(y - 0.5))
    return INK + (1.0 if 0.25 <= d <= 0.25 + 0.09 else 0.0,)


def code_pattern(x, y):
    """A square-code look (finder squares and a fixed dot field); it encodes nothing."""
    cells = 21
    cx, cy = int(x * cells), int(y * cells)
    for fx, fy in ((0, 0), (cells - 7, 0), (0, cells - 7)):
        if fx <= cx < fx + 7 and fy <= cy < fy + 7:
            d = max(abs(cx - fx - 3), abs(cy - fy - 3))
            return ((0, 0, 0) if d != 2 else (255, 255, 255)) + (1.0,)
    dark = (cx * 7 + cy * 13 + cx * cy) % 5 < 2
    return ((0, 0, 0) if dark else (255, 255, 255)) + (1.0,)


def help_logo(x, y):
    # A blue disc with a white question-mark-like hook and dot.
    d = math.hypot(x - 0.5, y - 0.5)
    if d > 0.48:
        return (0, 0, 0, 0.0)
    ang = math.degrees(math.atan2(y - 0.42, x - 0.5)) % 360
    hook = abs(math.hypot(x - 0.5, y - 0.42) - 0.14) <= 0.05 and not (60 <= ang <= 150)
    stem = abs(x - 0.5) <= 0.05 and 0.54 <= y <= 0.64
    dot = math.hypot(x - 0.5, y - 0.75) <= 0.05
    return ((255, 255, 255) if hook or stem or dot else (51, 112, 255)) + (1.0,)


def ico(png_bytes, size):
    # An ICO file may hold a PNG image directly.
    entry = struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(png_bytes), 22)
    return struct.pack('<HHH', 0, 1, 1) + entry + png_bytes


def write(path, data):
    full = os.path.join(PUBLIC, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'wb') as f:
        f.write(data)


def main():
    write('EXE/zuixiao.png', render(32, stroke((0.22, 0.52, 0.78, 0.52))))
    write('EXE/close.png', render(32, stroke((0.25, 0.25, 0.75, 0.75), (0.75, 0.25, 0.25, 0.75))))
    write('EXE/refresh.png', render(32, refresh))
    write('EXE/zuida.png', render(32, square_outline))
    write('ewm.png', render(168, code_pattern))
    write('img/RiviRedi-logo.png', render(64, help_logo))
    big = render(128, logo)
    write('logo.png', big)
    write('img/logo.png', big)
    write('favicon.ico', ico(render(32, logo), 32))


if __name__ == '__main__':
    main()
