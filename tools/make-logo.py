#!/usr/bin/env python3
"""Draws the program's logo: white artwork on a transparent ground, 512 x 151.

A ring of five bars (a level meter closing into a circle) and the word
ORVIK in block letters built from strokes. Pure Python (zlib only), so the
PNG can be made again on any machine; the result is committed as
resources/logo.png.

    python3 tools/make-logo.py resources/logo.png
"""
import math
import struct
import sys
import zlib

W, H = 512, 151
SS = 4  # supersampling per axis, for smooth edges


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy)


# Strokes as (x0, y0, x1, y1, half-width), in logo pixels.
STROKES = []
ARCS = []  # (cx, cy, radius, half-width, start-degrees, end-degrees)

# The mark: a ring broken at the bottom, with five bars of rising height.
ARCS.append((75.5, 75.5, 58, 6, 120, 420))
for i, h in enumerate((18, 30, 44, 30, 18)):
    x = 51.5 + i * 12
    STROKES.append((x, 75.5 - h / 2, x, 75.5 + h / 2, 3.5))

# The word, cap height 70, baseline at y = 110.
top, base, hw = 40.0, 110.0, 7.0
x0 = 160.0
# O
ARCS.append((x0 + 34, (top + base) / 2, 30, hw, 0, 360))
x0 += 80
# R
STROKES += [(x0, top, x0, base, hw), (x0, top, x0 + 28, top, hw), (x0, 76, x0 + 28, 76, hw),
            (x0 + 20, 76, x0 + 46, base, hw)]
ARCS.append((x0 + 28, 58, 18, hw, -90, 90))
x0 += 66
# V
STROKES += [(x0, top, x0 + 27, base, hw), (x0 + 27, base, x0 + 54, top, hw)]
x0 += 72
# I
STROKES += [(x0, top, x0, base, hw)]
x0 += 24
# K
STROKES += [(x0, top, x0, base, hw), (x0 + 46, top, x0 + 6, 80, hw), (x0 + 18, 68, x0 + 48, base, hw)]


def coverage(px, py):
    for (ax, ay, bx, by, w) in STROKES:
        if segment_distance(px, py, ax, ay, bx, by) <= w:
            return True
    for (cx, cy, r, w, a0, a1) in ARCS:
        d = math.hypot(px - cx, py - cy)
        if abs(d - r) <= w:
            angle = math.degrees(math.atan2(py - cy, px - cx)) % 360
            span = (a1 - a0) % 360 if (a1 - a0) % 360 else 360
            if (angle - a0) % 360 <= span:
                return True
    return False


def main(path):
    rows = []
    for y in range(H):
        row = bytearray([0])  # filter type 0
        for x in range(W):
            hits = 0
            for sy in range(SS):
                for sx in range(SS):
                    if coverage(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS):
                        hits += 1
            alpha = round(255 * hits / (SS * SS))
            row += bytes((255, 255, 255, alpha))
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/logo.png")
