#!/usr/bin/env python3
"""Draws Quorbit's window icon: a protein chain traced through contoured
electron density, drawn on a 64 by 64 grid, with alpha.

Writes quorbit.png (the picture at 64 by 64) and quorbit.ico (for the
Windows resource file) beside this script. The .ico holds the picture drawn
anew at each size Windows asks for: 16, 32 and 48 (title bar, taskbar,
Explorer) and 64 as 32-bit BMP entries, and 256 (large Explorer views) as a
PNG entry, as Windows keeps that size. Standard library only, so anyone can
redraw the icon anywhere.
"""
import math
import os
import struct
import zlib

SIZE = 64  # the grid the picture is drawn on
ICON_SIZES = [16, 32, 48, 64, 256]
PNG_ENTRY_FROM = 256  # sizes from this up are PNG entries in the .ico
SUB = 4  # samples per pixel edge, for smooth edges

# Density peaks (x, y, height, spread) and the chain's atoms through them.
PEAKS = [(17, 40, 1.0, 9.0), (30, 24, 1.0, 8.0), (44, 34, 1.0, 9.0), (47, 15, 0.8, 6.0),
         (22, 17, 0.6, 6.0)]
CHAIN = [(9, 49), (17, 40), (24, 31), (30, 24), (38, 29), (44, 34), (50, 26), (47, 15)]
CONTOUR_LEVELS = [0.35, 0.7]


def density(x, y):
    return sum(h * math.exp(-((x - px) ** 2 + (y - py) ** 2) / (2 * s * s))
               for px, py, h, s in PEAKS)


def inside_rounded_square(x, y, margin=1.0, radius=11.0):
    lo, hi = margin + radius, SIZE - margin - radius
    dx = max(lo - x, 0.0, x - hi)
    dy = max(lo - y, 0.0, y - hi)
    return dx * dx + dy * dy <= radius * radius


def distance_to_segment(x, y, a, b):
    (ax, ay), (bx, by) = a, b
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(x - ax - t * vx, y - ay - t * vy)


def over(dst, src):
    """Porter-Duff source-over with straight (non-premultiplied) colours."""
    sr, sg, sb, sa = src
    dr, dg, db, da = dst
    a = sa + da * (1 - sa)
    if a == 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda s, d: (s * sa + d * da * (1 - sa)) / a
    return (mix(sr, dr), mix(sg, dg), mix(sb, db), a)


def sample(x, y):
    colour = (0.0, 0.0, 0.0, 0.0)
    if not inside_rounded_square(x, y):
        return colour
    shade = 0.10 + 0.12 * (1 - y / SIZE)
    colour = (shade * 0.5, shade * 0.7, shade + 0.15, 1.0)
    # Contour lines: where the density crosses a level, scaled by its slope
    # so the lines keep an even width.
    d = density(x, y)
    gx = (density(x + 0.25, y) - density(x - 0.25, y)) / 0.5
    gy = (density(x, y + 0.25) - density(x, y - 0.25)) / 0.5
    slope = math.hypot(gx, gy) + 1e-6
    for level in CONTOUR_LEVELS:
        if abs(d - level) / slope < 0.8:
            colour = over(colour, (0.35, 0.75, 1.0, 0.9))
    bonds = min(distance_to_segment(x, y, a, b) for a, b in zip(CHAIN, CHAIN[1:]))
    if bonds < 2.0:
        colour = over(colour, (1.0, 0.62, 0.12, 1.0))
    atoms = min(math.hypot(x - ax, y - ay) for ax, ay in CHAIN)
    if atoms < 3.4:
        colour = over(colour, (1.0, 0.85, 0.35, 1.0))
    if atoms < 1.4:
        colour = over(colour, (1.0, 1.0, 0.9, 1.0))
    return colour


def render(size=SIZE):
    """The picture at size x size pixels, as rows of RGBA tuples."""
    scale = SIZE / size
    pixels = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUB):
                for sx in range(SUB):
                    r, g, b, a = sample((px + (sx + 0.5) / SUB) * scale,
                                        (py + (sy + 0.5) / SUB) * scale)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SUB * SUB
            alpha = acc[3] / n
            if alpha > 0:
                rgb = [c / acc[3] for c in acc[:3]]
            else:
                rgb = [0.0, 0.0, 0.0]
            row.append(tuple(int(round(max(0.0, min(1.0, c)) * 255)) for c in rgb + [alpha]))
        pixels.append(row)
    return pixels


def png_bytes(pixels):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in pixels)
    size = len(pixels)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bmp_entry(pixels):
    # BGRA rows bottom-up, then the 1-bit AND mask (set where fully
    # transparent), which older loaders still want; mask rows are padded to
    # whole 32-bit words.
    size = len(pixels)
    xor = b"".join(bytes((b, g, r, a)) for row in reversed(pixels) for r, g, b, a in row)
    mask = bytearray()
    row_bytes = (size + 31) // 32 * 4
    for row in reversed(pixels):
        bits = 0
        for r, g, b, a in row:
            bits = (bits << 1) | (1 if a == 0 else 0)
        bits <<= row_bytes * 8 - size
        mask += bits.to_bytes(row_bytes, "big")
    return (struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                        len(xor) + len(mask), 0, 0, 0, 0) + xor + bytes(mask))


def ico_bytes(pictures):
    """An .ico of the given pictures, smallest first."""
    images = [png_bytes(p) if len(p) >= PNG_ENTRY_FROM else bmp_entry(p) for p in pictures]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for pixels, image in zip(pictures, images):
        side = len(pixels) % 256  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return directory + entries + b"".join(images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "quorbit.png"), "wb") as f:
        f.write(png_bytes(render(SIZE)))
    with open(os.path.join(here, "quorbit.ico"), "wb") as f:
        f.write(ico_bytes([render(size) for size in ICON_SIZES]))


if __name__ == "__main__":
    main()
