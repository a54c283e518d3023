#!/usr/bin/python3
"""Checks our maps against independent readers from Debian.

CCP4 maps are made here byte by byte in all six axis orders (with and
without symmetry records, in both byte orders, as floats and as 16-bit
integers), on a box of odd sizes that starts away from the origin;
gemmi reads each one and says what density lies at every grid point. The
map tool converts the map and normalises the result, and cctbx's X-PLOR
reader must find the same grid, cell and values in both outputs.

Run: /usr/bin/python3 interop_check.py PATH/TO/quorbit_map_tool
"""
import math
import os
import struct
import subprocess
import sys
import tempfile

import gemmi
import iotbx.xplor.map as xplor

GRID = (24, 24, 24)           # NX, NY, NZ
CELL = (31.5, 42.25, 27.0, 90.0, 101.5, 90.0)
BOX_SIZE = (7, 5, 9)          # along X, Y, Z: sections of 35 values
BOX_START = (-3, 2, 10)


def density(x, y, z):
    return 0.3 + 0.9 * math.sin(0.5 * x + 0.3 * y * z) + 0.01 * z


def ccp4_bytes(axes, byte_order, mode, nsymbt):
    """A CCP4 map of the box with columns, rows, sections along `axes`."""
    along = [a - 1 for a in axes]
    nc, nr, ns = (BOX_SIZE[a] for a in along)
    words = [0] * 256
    words[0:4] = [nc, nr, ns, mode]                       # NC, NR, NS, MODE
    words[4:7] = [BOX_START[a] for a in along]            # NCSTART, NRSTART, NSSTART
    words[7:10] = list(GRID)                              # NX, NY, NZ
    words[16:19] = list(axes)                             # MAPC, MAPR, MAPS
    words[22:24] = [1, nsymbt]                            # ISPG, NSYMBT
    header = b""
    for i, word in enumerate(words):
        if 10 <= i < 16:
            header += struct.pack(byte_order + "f", CELL[i - 10])
        elif i == 52:
            header += b"MAP "
        elif i == 53:
            header += b"\x11\x11\x00\x00" if byte_order == ">" else b"\x44\x41\x00\x00"
        else:
            header += struct.pack(byte_order + "i", word)
    values = []
    p = [0, 0, 0]
    for s in range(ns):
        for r in range(nr):
            for c in range(nc):
                p[along[0]] = BOX_START[along[0]] + c
                p[along[1]] = BOX_START[along[1]] + r
                p[along[2]] = BOX_START[along[2]] + s
                values.append(density(*p))
    if mode == 1:
        data = struct.pack(byte_order + "%dh" % len(values), *(round(1000 * v) for v in values))
    else:
        data = struct.pack(byte_order + "%df" % len(values), *values)
    return header + b"S" * nsymbt + data


def box_points():
    for z in range(BOX_START[2], BOX_START[2] + BOX_SIZE[2]):
        for y in range(BOX_START[1], BOX_START[1] + BOX_SIZE[1]):
            for x in range(BOX_START[0], BOX_START[0] + BOX_SIZE[0]):
                yield x, y, z


def gemmi_values(path):
    """Density at every box point, as gemmi reads the CCP4 map."""
    m = gemmi.read_ccp4_map(path)
    m.setup(float("nan"))
    g = m.grid
    return {p: g.get_value(p[0] % GRID[0], p[1] % GRID[1], p[2] % GRID[2]) for p in box_points()}


def check_xplor(path, expected, what):
    """cctbx must read `path` with our grid, cell and the expected values."""
    r = xplor.reader(file_name=path)
    last = tuple(s + n - 1 for s, n in zip(BOX_START, BOX_SIZE))
    assert tuple(r.gridding.n) == GRID, (what, r.gridding.n)
    assert tuple(r.gridding.first) == BOX_START, (what, r.gridding.first)
    assert tuple(r.gridding.last) == last, (what, r.gridding.last)
    for a, b in zip(r.unit_cell.parameters(), CELL):
        assert abs(a - b) < 1e-4, (what, r.unit_cell.parameters())
    for p, want in expected.items():
        got = r.data[p]
        assert abs(got - want) <= 6e-6 * max(abs(want), 1e-3), (what, p, got, want)


def run_tool(tool, *args):
    done = subprocess.run([tool, *args], capture_output=True, text=True)
    assert done.returncode == 0, (args, done.stderr)
    return done.stdout


def main():
    tool = sys.argv[1]
    orders = [(1, 2, 3), (1, 3, 2), (2, 1, 3), (2, 3, 1), (3, 1, 2), (3, 2, 1)]
    cases = [(axes, "<>"[i % 2], 2, 80 * (i % 3 == 0)) for i, axes in enumerate(orders)]
    cases += [(axes, "<", 1, 0) for axes in orders]
    with tempfile.TemporaryDirectory(prefix="quorbit-interop-") as folder:
        outputs = {}
        for axes, byte_order, mode, nsymbt in cases:
            what = "order %s %s mode %d" % (axes, byte_order, mode)
            ccp4 = os.path.join(folder, "in.ccp4")
            with open(ccp4, "wb") as f:
                f.write(ccp4_bytes(axes, byte_order, mode, nsymbt))
            values = gemmi_values(ccp4)
            scale = 1000 if mode == 1 else 1
            for p, v in values.items():  # the fixture is what gemmi reads
                assert abs(v - scale * density(*p)) <= 0.5 * (mode == 1) + 1e-5, (what, p, v)

            converted = os.path.join(folder, "converted.map")
            run_tool(tool, "convert", ccp4, converted)
            check_xplor(converted, values, what + " converted")
            with open(converted, "rb") as f:
                outputs.setdefault(mode, set()).add(f.read())

            normalised = os.path.join(folder, "normalised.map")
            assert run_tool(tool, "normalise", converted, normalised).startswith("written")
            read_back = {p: float("%.5e" % v) for p, v in values.items()}
            mean = sum(read_back.values()) / len(read_back)
            sd = math.sqrt(sum((v - mean) ** 2 for v in read_back.values()) / len(read_back))
            check_xplor(normalised, {p: (v - mean) / sd for p, v in read_back.items()},
                        what + " normalised")
        # The same density in any order and byte order converts to the same file.
        assert all(len(files) == 1 for files in outputs.values()), "orders differ"
    print("gemmi and cctbx agree with", len(cases), "maps")


if __name__ == "__main__":
    main()
