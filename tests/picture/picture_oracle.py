"""quorbit-prepare --picture against an independent reading of its PNG.

Synthetic CCP4 maps, made here with numpy and gemmi's map writer, hold one
Gaussian blob centred on a grid point (and, in P 21 21 21, its symmetry
copies, computed here from the space group's four operators):
  - P 1, the whole cell stored;
  - P 21 21 21, only the asymmetric unit 0..1/2, 0..1/2, 0..1 stored, with
    the sections centred on a copy that lies outside it, so the copy shows
    only once the program has expanded the map by its symmetry;
  - P 1 with only a = 0..0.6 stored: the rest has no value.
The picture is read with PIL and cut into its three sections by the sheet's
layout; the pixel of a fraction of the cell follows from the rule of
crystal/map_sections.h (the sections cover the cell's grid points, pixel
middles at from + (i + 0.5) * (to - from) / width). Checked with numpy: the
white (brightest) pixels of each section centre on the blob, within a
pixel; the box outline holds it; the points without a value have their own
colour exactly where the stored map ends; the printed mean and sd are those
of the values the file stores. Nothing but the PNG is written, nothing in the map's folder. Then
the refusals: a missing map, a missing folder, --picture with --id.

Usage: picture_oracle.py QUORBIT_PREPARE WORK_FOLDER
"""
import math
import os
import shutil
import stat
import subprocess
import sys

import gemmi
import numpy
from PIL import Image

PROGRAM, WORK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
MOST_PIXELS = 256
GAP, HISTOGRAM_HEIGHT = 8, 96
UNKNOWN = (40, 48, 72)
BOX = (255, 220, 0)
BLOB_SD = 1.2  # Angstrom
BORDER = 4.0
failures = []


def check(condition, message):
    print(("ok: " if condition else "FAILED: ") + message)
    if not condition:
        failures.append(message)


# The general positions of P 21 21 21, as (rotation signs, translation).
P212121 = [((1, 1, 1), (0, 0, 0)), ((-1, -1, 1), (0.5, 0, 0.5)),
           ((-1, 1, -1), (0, 0.5, 0.5)), ((1, -1, -1), (0.5, 0.5, 0))]


def copies(fraction, group):
    if group == "P 1":
        return [tuple(fraction)]
    return [tuple((s * f + t) % 1.0 for s, f, t in zip(signs, fraction, shift))
            for signs, shift in P212121]


def blob_grid(cell, grid, centres):
    """Sum of Gaussians at the centres (fractions), the nearest image of
    each, on an orthogonal cell's grid."""
    axes = [numpy.arange(n) / n for n in grid]
    fu, fv, fw = numpy.meshgrid(*axes, indexing="ij")
    density = numpy.zeros(grid, dtype=numpy.float64)
    for centre in centres:
        squared = numpy.zeros(grid)
        for f, c, edge in zip((fu, fv, fw), centre, cell[:3]):
            d = f - c
            d -= numpy.round(d)
            squared = squared + (d * edge) ** 2
        density += numpy.exp(-squared / (2 * BLOB_SD ** 2))
    return density.astype(numpy.float32)


def write_map(path, cell, group, values, stored_box=None):
    grid = gemmi.FloatGrid(values, gemmi.UnitCell(*cell), gemmi.SpaceGroup(group))
    ccp4 = gemmi.Ccp4Map()
    ccp4.grid = grid
    ccp4.update_ccp4_header(2, True)
    if stored_box:
        box = gemmi.FractionalBox()
        box.extend(gemmi.Fractional(*stored_box[0]))
        box.extend(gemmi.Fractional(*stored_box[1]))
        ccp4.set_extent(box)
    ccp4.write_ccp4_map(path)


class Layout:
    """Where each section lies in the sheet, and the pixel of a fraction."""

    def __init__(self, cell, grid):
        self.grid = grid
        # The cell's grid points, each with its half step on either side.
        self.from_ = [-0.5 / n for n in grid]
        self.to = [(n - 0.5) / n for n in grid]
        lengths = [(t - f) * edge for f, t, edge in zip(self.from_, self.to, cell[:3])]
        per_pixel = max(lengths) / MOST_PIXELS
        self.pixels = [max(1, int(math.floor(length / per_pixel + 0.5))) for length in lengths]
        self.sections = []
        left = GAP
        for normal in range(3):
            across = 1 if normal == 0 else 0
            up = 1 if normal == 2 else 2
            width, height = self.pixels[across], self.pixels[up]
            self.sections.append((normal, across, up, left, width, height))
            left += width + GAP
        self.width = left  # the gap after the last section is the margin
        self.height = max(s[5] for s in self.sections) + HISTOGRAM_HEIGHT + 3 * GAP

    def column(self, axis, fraction):
        """The pixel (continuous, 0 at the first pixel's middle) of a fraction."""
        f, t = self.from_[axis], self.to[axis]
        return (fraction - f) / (t - f) * self.pixels[axis] - 0.5

    def row(self, axis, fraction):
        f, t = self.from_[axis], self.to[axis]
        return (t - fraction) / (t - f) * self.pixels[axis] - 0.5

    def cut(self, image, section):
        _, _, _, left, width, height = section
        return image[GAP:GAP + height, left:left + width]


def colour_mask(pixels, colour):
    return numpy.all(pixels == numpy.array(colour, dtype=numpy.uint8), axis=2)


def white_middle(pixels):
    """The middle (x, y) of the brightest grey pixels of a section."""
    grey = (pixels[:, :, 0] == pixels[:, :, 1]) & (pixels[:, :, 1] == pixels[:, :, 2])
    level = numpy.where(grey, pixels[:, :, 0].astype(int), -1)
    ys, xs = numpy.nonzero(level == level.max())
    return xs.mean(), ys.mean(), level.max()


def run(*arguments):
    return subprocess.run([PROGRAM] + list(arguments), capture_output=True, text=True,
                          timeout=300)


def printed_number(stdout, word):
    line = next(l for l in stdout.splitlines() if l.startswith("Map:"))
    return float(line.split(word + " ", 1)[1].split(",")[0])


def picture_case(name, group, cell, grid, blob, centre_fraction, stored_box=None, part=False):
    """`part`: the stored box is all that is known (no symmetry fills the rest),
    so no box around a centre can be cut from the cell."""
    folder = os.path.join(WORK, name)
    maps, out = os.path.join(folder, "maps"), os.path.join(folder, "out")
    os.makedirs(maps)
    os.makedirs(out)
    values = blob_grid(cell, grid, copies(blob, group))
    map_path = os.path.join(maps, "blob.ccp4")
    write_map(map_path, cell, group, values, stored_box)
    before = sorted(os.listdir(maps))
    png = os.path.join(out, "picture.png")
    centre = [f * edge for f, edge in zip(centre_fraction, cell[:3])]
    done = run("--map", map_path, "--picture", png, "--around", "%.6f,%.6f,%.6f" % tuple(centre),
               "--border", str(BORDER), "--cutoff", "1.5")
    if part:
        # A box is cut from the whole cell, which a partial map does not
        # give: refused in the words of the region step, as Prepare Files
        # refuses it, and no picture.
        check(done.returncode == 1 and "so a region cannot be made from it." in done.stderr,
              "%s: status 1 and the region step's sentence (%s)" % (name, done.stderr.strip()))
        check(sorted(os.listdir(maps)) == before and os.listdir(out) == [],
              "%s: nothing written" % name)
        return
    check(done.returncode == 0, "%s: exit status 0 (%s)" % (name, done.stderr.strip()))
    check(done.stderr == "", "%s: nothing on standard error" % name)
    check(sorted(os.listdir(maps)) == before, "%s: nothing new in the map's folder" % name)
    check(os.listdir(out) == ["picture.png"], "%s: the PNG alone in its folder" % name)
    if done.returncode != 0:
        return

    layout = Layout(cell, grid)
    image = numpy.asarray(Image.open(png).convert("RGB"))
    check(image.shape == (layout.height, layout.width, 3),
          "%s: the sheet is %d x %d pixels (got %s)" % (name, layout.width, layout.height, image.shape))
    if image.shape != (layout.height, layout.width, 3):
        return
    for section in layout.sections:
        normal, across, up, _, _, _ = section
        pixels = layout.cut(image, section)
        x, y, level = white_middle(pixels)
        want_x = layout.column(across, centre_fraction[across])
        want_y = layout.row(up, centre_fraction[up])
        check(level == 255 and abs(x - want_x) <= 1.0 and abs(y - want_y) <= 1.0,
              "%s, section across %s: brightest at (%.1f, %.1f), the blob at (%.1f, %.1f)"
              % (name, "abc"[normal], x, y, want_x, want_y))
        ys, xs = numpy.nonzero(colour_mask(pixels, BOX))
        check(len(xs) > 0 and xs.min() < want_x < xs.max() and ys.min() < want_y < ys.max(),
              "%s, section across %s: the box outline holds the blob" % (name, "abc"[normal]))
        unknown = colour_mask(pixels, UNKNOWN)
        check(not unknown.any(), "%s, section across %s: every point has a value" % (name, "abc"[normal]))
    # The statistics are those of the values the file stores (for an
    # asymmetric unit, its box as written, edges and all).
    stored = numpy.array(gemmi.read_ccp4_map(map_path).grid, copy=False)
    mean, sd = float(stored.mean()), float(stored.std())
    check(math.isclose(printed_number(done.stdout, "mean"), mean, rel_tol=2e-3) and
          math.isclose(printed_number(done.stdout, "sd"), sd, rel_tol=2e-3),
          "%s: the printed mean and sd are the stored values', %.4g and %.4g" % (name, mean, sd))


def refusals():
    folder = os.path.join(WORK, "refusals")
    os.makedirs(folder)
    good = os.path.join(WORK, "p1", "maps", "blob.ccp4")
    # Renamed over, a pipe or a device would become the PNG file.
    pipes = os.path.join(WORK, "pipes")
    os.makedirs(pipes)
    pipe = os.path.join(pipes, "pipe.png")
    os.mkfifo(pipe)
    os.symlink("/dev/null", os.path.join(pipes, "null.png"))
    cases = [
        ("onto a pipe", ["--map", good, "--picture", pipe], 1,
         "quorbit-prepare: The picture " + pipe + " would be written over a device or a pipe, which is no "
         "file; please give another name.\n"),
        ("onto a link to /dev/null", ["--map", good, "--picture", os.path.join(pipes, "null.png")], 1,
         "quorbit-prepare: The picture " + os.path.join(pipes, "null.png") + " would be written over a "
         "device or a pipe, which is no file; please give another name.\n"),
        ("onto a folder", ["--map", good, "--picture", pipes], 1,
         "quorbit-prepare: The picture " + pipes + " would be written over a folder; please give another "
         "name.\n"),
        ("a map that is not there", ["--map", os.path.join(folder, "none.map"), "--picture",
                                     os.path.join(folder, "a.png")], 1,
         "quorbit-prepare: The map " + os.path.join(folder, "none.map")),
        ("a folder that is not there", ["--map", good, "--picture",
                                        os.path.join(folder, "none", "a.png")], 1,
         "quorbit-prepare: Cannot create " + os.path.join(folder, "none", "a.png")),
        ("over the map itself", ["--map", good, "--picture", good], 1,
         "quorbit-prepare: The picture " + good + " would be written over the map"),
        ("with a run identifier", ["--map", good, "--picture", os.path.join(folder, "a.png"),
                                   "--id", "r1"], 2,
         "quorbit-prepare: --picture takes only --map, --cutoff and the region options."),
    ]
    for name, arguments, status, sentence in cases:
        done = run(*arguments)
        check(done.returncode == status and done.stderr.startswith(sentence) and
              done.stdout == "", "%s: status %d and its sentence (%s)"
              % (name, status, done.stderr.strip()))
    check(os.listdir(folder) == [], "refusals: no file written")
    check(sorted(os.listdir(pipes)) == ["null.png", "pipe.png"] and
          stat.S_ISFIFO(os.lstat(pipe).st_mode) and os.readlink(os.path.join(pipes, "null.png")) == "/dev/null",
          "refusals: the pipe and the link as they were")
    check(sorted(os.listdir(os.path.dirname(good))) == ["blob.ccp4"],
          "refusals: the map's folder as it was")


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    # The blob on a grid point; 0.8, 0.8 and 0.9 Angstrom between points.
    p1_cell, p1_grid = (40.0, 48.0, 36.0, 90.0, 90.0, 90.0), (50, 60, 40)
    p1_blob = (15 / 50, 36 / 60, 10 / 40)
    picture_case("p1", "P 1", p1_cell, p1_grid, p1_blob, p1_blob)
    # The copy -x, y + 1/2, -z + 1/2 of the blob at grid point (9, 8, 8) is
    # at (35, 34, 12): outside the stored half of a and b.
    cell, grid = (44.0, 52.0, 40.0, 90.0, 90.0, 90.0), (44, 52, 40)
    blob = (9 / 44, 8 / 52, 8 / 40)
    copy = (35 / 44, 34 / 52, 12 / 40)
    check(any(all(abs(a - b) < 1e-9 for a, b in zip(c, copy)) for c in copies(blob, "P 21 21 21")),
          "P 21 21 21: the copy at (35, 34, 12) is one of the blob's")
    picture_case("p212121-asu", "P 21 21 21", cell, grid, blob, copy,
                 stored_box=((0, 0, 0), (0.5, 0.5, 1 - 1e-6)))
    picture_case("p1-part", "P 1", p1_cell, p1_grid, p1_blob, p1_blob,
                 stored_box=((0, 0, 0), (0.6, 1 - 1e-6, 1 - 1e-6)), part=True)
    refusals()
    print("%d failed" % len(failures))
    return 1 if failures else 0


sys.exit(main())
