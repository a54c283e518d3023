"""quorbit-prepare.exe --picture under Wine, from the programs unpacked from
the release archive: the PNG it writes is byte for byte the one the Linux
build's quorbit-prepare writes from the same map and options, and so are the
numbers it prints (with the map given by a path that starts with "/"); it
writes nothing else (the map's folder stays as it
was); a folder that is not there gets its sentence and leaves no file.
Without a Linux build to compare with, the comparison is skipped, and said
so; the PNG's header is still read back.
"""
import os
import shutil
import struct
import subprocess

from wine_desktop import expect, read_bytes, windows_path

CASES = [("stored", []),
         ("around", ["--around", "10,10,10", "--border", "5", "--cutoff", "2.0"])]


def png_size(path):
    """Width and height from the PNG's header, or None for no PNG."""
    head = read_bytes(path)[:24]
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def numbers(stdout):
    """The printed lines but the last, which names the file."""
    return stdout.decode("utf-8").replace("\r\n", "\n").splitlines()[:-1]


def picture_command(wine, program_folder, ccp4_map, work, linux_prepare):
    folder = os.path.join(work, "picture")
    maps, out = os.path.join(folder, "maps"), os.path.join(folder, "out")
    os.makedirs(maps)
    os.makedirs(out)
    map_path = shutil.copy(ccp4_map, os.path.join(maps, "sample.map"))
    program = os.path.join(program_folder, "quorbit-prepare.exe")
    if not linux_prepare:
        print("SKIPPED: quorbit-prepare.exe --picture against Linux's PNG: no Linux build given")
    for name, options in CASES:
        png = os.path.join(out, name + "-windows.png")
        # The map by a path from the drive's root with "/", as a Unix-like
        # shell on Windows passes it: a value, not a Windows-style option.
        given_map = map_path if name == "stored" else windows_path(map_path)
        done = wine.run([program, "--map", given_map, "--picture", windows_path(png)] + options,
                        folder)
        what = "quorbit-prepare.exe --picture, " + name
        expect(what + ": exit status (%s)" % done.stderr.decode("utf-8", "replace").strip(),
               done.returncode, 0)
        expect(what + ": nothing on standard error", done.stderr, b"")
        expect(what + ": the map's folder as it was", os.listdir(maps), ["sample.map"])
        printed = done.stdout.decode("utf-8").split(", ")[-1].split(" pixels")[0].split(" x ")
        expect(what + ": a PNG of the size printed", png_size(png),
               tuple(int(n) for n in printed) if len(printed) == 2 else printed)
        if linux_prepare:
            linux_png = os.path.join(out, name + "-linux.png")
            linux = subprocess.run([linux_prepare, "--map", map_path, "--picture", linux_png] + options,
                                   capture_output=True, timeout=300)
            expect(what + ": Linux's exit status", linux.returncode, 0)
            expect(what + ": the same bytes as Linux's PNG", read_bytes(png) == read_bytes(linux_png),
                   True)
            expect(what + ": the same numbers as Linux's", numbers(done.stdout), numbers(linux.stdout))
    missing = os.path.join(out, "none", "a.png")
    done = wine.run([program, "--map", windows_path(map_path), "--picture", windows_path(missing)],
                    folder)
    expect("quorbit-prepare.exe --picture into a missing folder: exit status", done.returncode, 1)
    expect("quorbit-prepare.exe --picture into a missing folder: the sentence",
           done.stderr.decode("utf-8", "replace").startswith(
               "quorbit-prepare: Cannot create " + windows_path(missing) + ": "), True)
    expected = sorted(n + "-" + side + ".png" for n, _ in CASES
                      for side in (("windows", "linux") if linux_prepare else ("windows",)))
    expect("quorbit-prepare.exe --picture: no other file written", sorted(os.listdir(out)), expected)
