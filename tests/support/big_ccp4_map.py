"""A CCP4 map big enough for a few seconds of map work, for the end-to-end
tests of the window during long work on Linux and under Wine."""
import struct


def write_big_ccp4_map(path, n=200):
    """n^3 little-endian mode-2 values in axis order (2, 1, 3), a pattern
    that is neither constant nor at mean 0 and sd 1: the map is converted,
    measured and rescaled."""
    words = struct.pack("<10i", n, n, n, 2, 0, 0, 0, n, n, n)
    words += struct.pack("<6f", 100.0, 100.0, 100.0, 90.0, 90.0, 90.0)
    words += struct.pack("<3i", 2, 1, 3)
    words += struct.pack("<3f", 0.0, 3.5, 1.75)
    words += struct.pack("<3i", 1, 0, 0)
    words += bytes(4 * 27)
    words += b"MAP " + bytes([0x44, 0x41, 0, 0])
    words += struct.pack("<f", 1.0) + struct.pack("<i", 0)
    words += bytes(800)
    assert len(words) == 1024
    pattern = struct.pack("<8f", 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5)
    with open(path, "wb") as out:
        out.write(words)
        out.write(pattern * (n * n * n // 8))
