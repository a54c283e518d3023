#!/usr/bin/env python3
"""Writes example_ccp4.map: a small synthetic CCP4 map for trying Quorbit.

The density is a chain of Gaussian "atoms" winding through a 24 x 32 x 20
Angstrom P1 cell, sampled on a 2 Angstrom grid. The map is little-endian,
mode 2 (32-bit reals), in axis order (2, 1, 3) - columns along Y, rows along
X, sections along Z - which Quorbit converts to X-PLOR. Its values are not at
mean 0 and sd 1, so Prepare Files also writes a normalised map.

Run it again to get the same bytes: python3 make_example_map.py [OUTPUT]
"""
import math
import struct
import sys

CELL = (24.0, 32.0, 20.0, 90.0, 90.0, 90.0)
GRID = (12, 16, 10)  # NX, NY, NZ: points along a, b, c
MAPC, MAPR, MAPS = 2, 1, 3
LABEL = b"Quorbit example: synthetic density made by examples/make_example_map.py"


def atoms():
    """Points of a helix-like chain, in Angstrom."""
    for i in range(14):
        t = i * 0.9
        yield (12.0 + 5.0 * math.cos(t), 4.0 + 1.8 * i, 10.0 + 5.0 * math.sin(t))


def density(x, y, z, centres):
    total = 0.0
    for cx, cy, cz in centres:
        d2 = (x - cx) ** 2 + (y - cy) ** 2 + (z - cz) ** 2
        total += 2.0 * math.exp(-d2 / 2.0)
    return total + 0.3


def values():
    nx, ny, nz = GRID
    step = (CELL[0] / nx, CELL[1] / ny, CELL[2] / nz)
    centres = list(atoms())
    # Columns (Y) fastest, then rows (X), then sections (Z).
    for k in range(nz):
        for i in range(nx):
            for j in range(ny):
                yield density(i * step[0], j * step[1], k * step[2], centres)


def header(data):
    nx, ny, nz = GRID
    nc, nr, ns = ny, nx, nz  # along Y, X, Z
    mean = sum(data) / len(data)
    rms = math.sqrt(sum((v - mean) ** 2 for v in data) / len(data))
    words = struct.pack("<10i", nc, nr, ns, 2, 0, 0, 0, nx, ny, nz)
    words += struct.pack("<6f", *CELL)
    words += struct.pack("<3i", MAPC, MAPR, MAPS)
    words += struct.pack("<3f", min(data), max(data), mean)
    words += struct.pack("<3i", 1, 0, 0)  # ISPG, NSYMBT, LSKFLG
    words += bytes(4 * 27)  # SKWMAT, SKWTRN, future use
    words += b"MAP " + bytes([0x44, 0x41, 0, 0])  # MAP, MACHST (little-endian)
    words += struct.pack("<f", rms) + struct.pack("<i", 1)  # ARMS, NLABL
    words += LABEL.ljust(80) + bytes(80 * 9)
    assert len(words) == 1024
    return words


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "example_ccp4.map"
    data = list(values())
    with open(output, "wb") as out:
        out.write(header(data))
        out.write(struct.pack("<%df" % len(data), *data))


if __name__ == "__main__":
    main()
