#!/usr/bin/env python3
"""Draws the launcher's icon, resources/spindrel.png (256 x 256), from the same shapes as
resources/spindrel.svg: a dark rounded square, a ring shaded from violet to cyan (the
page's two accent colours) and a white Run triangle. Python standard library only, so
the picture needs no SVG renderer; run it after changing the shapes and commit both."""

import math
import os
import struct
import zlib

SIZE = 256
SAMPLES = 4  # per pixel and axis, for smooth edges
BACKGROUND = (8, 8, 12)
VIOLET = (0x8B, 0x5C, 0xF6)
CYAN = (0x22, 0xD3, 0xEE)
WHITE = (255, 255, 255)
TRIANGLE = ((110, 90), (172, 128), (110, 166))
CORNER = 6  # the triangle's corners are rounded by this much, as the SVG's stroke does


def in_rounded_square(x, y):
    inset, radius = 8, 56
    cx = min(max(x, inset + radius), SIZE - inset - radius)
    cy = min(max(y, inset + radius), SIZE - inset - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def segment_distance(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    t = ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(px - (ax + t * (bx - ax)), py - (ay + t * (by - ay)))


def in_triangle(x, y):
    def side(a, b):
        return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0])
    a, b, c = TRIANGLE
    inside = side(a, b) >= 0 and side(b, c) >= 0 and side(c, a) >= 0
    edges = ((a, b), (b, c), (c, a))
    return inside or min(segment_distance(x, y, p, q) for p, q in edges) <= CORNER


def colour_at(x, y):
    """The colour of one sample, or None outside the icon."""
    if not in_rounded_square(x, y):
        return None
    if in_triangle(x, y):
        return WHITE
    if 68 <= math.hypot(x - 128, y - 128) <= 90:
        t = min(max((x + y - 76) / 360, 0.0), 1.0)
        return tuple(round(v + (w - v) * t) for v, w in zip(VIOLET, CYAN))
    return BACKGROUND


def pixel(px, py):
    total, rgb = 0, [0, 0, 0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            colour = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
            if colour is not None:
                total += 1
                rgb = [a + b for a, b in zip(rgb, colour)]
    if total == 0:
        return (0, 0, 0, 0)
    return tuple(round(v / total) for v in rgb) + (round(255 * total / SAMPLES ** 2),)


def png(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def main():
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "spindrel.png")
    with open(target, "wb") as out:
        out.write(png(rows))


if __name__ == "__main__":
    main()
