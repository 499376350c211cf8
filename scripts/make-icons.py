#!/usr/bin/env python3
"""Draws the program icon: a flame-coloured rounded square with an ink eye
and a sky-blue beak, anti-aliased by supersampling. Writes the PNG sizes under
icons/, the raw 32x32 RGBA pixels that the tray embeds, and the two bundle
icons of other systems: icon.ico (the six PNG images of the Windows icon
group, 16 to 256 pixels) and icon.icns (PNG images of 16 to 512 pixels)."""
import math
import struct
import sys
import zlib
from pathlib import Path

FLAME = (0xF2, 0x6A, 0x1B)
INK = (0x17, 0x12, 0x0D)
SKY = (0x3F, 0xA9, 0xE6)
PAPER = (0xFF, 0xFF, 0xFF)


def inside_rounded_square(x, y, radius):
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def in_triangle(px, py, a, b, c):
    def side(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])
    d1, d2, d3 = side((px, py), a, b), side((px, py), b, c), side((px, py), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def colour_at(x, y):
    """The colour at a point of the unit square, or None outside the shape."""
    if not inside_rounded_square(x, y, 0.22):
        return None
    if (x - 0.42) ** 2 + (y - 0.45) ** 2 <= 0.17 ** 2:
        if (x - 0.46) ** 2 + (y - 0.43) ** 2 <= 0.07 ** 2:
            return INK
        return PAPER
    if in_triangle(x, y, (0.60, 0.38), (0.60, 0.56), (0.84, 0.47)):
        return SKY
    return FLAME


def render(size, samples=4):
    out = bytearray()
    for j in range(size):
        for i in range(size):
            acc = [0.0, 0.0, 0.0]
            hits = 0
            for sj in range(samples):
                for si in range(samples):
                    c = colour_at((i + (si + 0.5) / samples) / size, (j + (sj + 0.5) / samples) / size)
                    if c:
                        hits += 1
                        for k in range(3):
                            acc[k] += c[k]
            if hits:
                out += bytes(round(acc[k] / hits) for k in range(3))
                out.append(round(255 * hits / samples ** 2))
            else:
                out += b"\0\0\0\0"
    return bytes(out)


def png(size, rgba):
    raw = b"".join(b"\0" + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    """A Windows icon file whose images are stored as PNG; images: (size, png bytes)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def icns(images):
    """A macOS icon file of PNG elements; images: (element type, png bytes)."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "icons")
    root.mkdir(parents=True, exist_ok=True)
    for name, size in [("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)]:
        (root / name).write_bytes(png(size, render(size)))
    (root / "tray-32x32.rgba").write_bytes(render(32))
    pngs = {size: png(size, render(size)) for size in (16, 24, 32, 48, 64, 128, 256, 512)}
    (root / "icon.ico").write_bytes(ico([(size, pngs[size]) for size in (16, 24, 32, 48, 64, 256)]))
    (root / "icon.icns").write_bytes(icns([(b"icp4", pngs[16]), (b"icp5", pngs[32]), (b"icp6", pngs[64]),
                                           (b"ic07", pngs[128]), (b"ic08", pngs[256]), (b"ic09", pngs[512])]))


if __name__ == "__main__":
    main()
