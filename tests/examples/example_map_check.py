#!/usr/bin/env python3
"""The example map of the README's pictures: its recipe makes the same
bytes again, and it looks like protein density at 2 Angstrom, as a
crystallographer's map does: a real-sized cell with symmetry, a grid fine
enough for 2 Angstrom (not blocky squares), small enough for the
repository, and its model's atoms in strong density while the space
between molecules is flat.

Usage: example_map_check.py EXAMPLES_FOLDER
"""
import os
import subprocess
import sys
import tempfile

import gemmi
import numpy

FILES = ("helix_bundle_2fofc.map", "helix_bundle.pdb", "helix_bundle_sequence.txt")


class Failure(Exception):
    pass


def expect(what, got, wanted):
    if got != wanted:
        raise Failure("%s: got %r, wanted %r" % (what, got, wanted))
    print("ok:", what)


def remade_the_same(examples):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, os.path.join(examples, "make_helix_bundle_map.py"), folder],
                       check=True, timeout=120)
        for name in FILES:
            with open(os.path.join(examples, name), "rb") as kept, \
                    open(os.path.join(folder, name), "rb") as made:
                expect("%s as its recipe makes it" % name, kept.read() == made.read(), True)


def like_protein_density(examples):
    path = os.path.join(examples, FILES[0])
    expect("small enough for the repository", os.path.getsize(path) <= 400 * 1024, True)
    ccp4 = gemmi.read_ccp4_map(path)
    cell = ccp4.grid.unit_cell
    expect("a real-sized cell", min(cell.a, cell.b, cell.c) >= 40, True)
    expect("a space group with symmetry", ccp4.grid.spacegroup.hm, "P 21 21 21")
    ccp4.setup(float("nan"))  # the whole cell, what the map holds and its mates
    spacing = max(cell.a / ccp4.grid.nu, cell.b / ccp4.grid.nv, cell.c / ccp4.grid.nw)
    expect("a grid for 2 Angstrom (%.2f Angstrom)" % spacing, spacing <= 0.8, True)
    values = numpy.array(ccp4.grid, copy=False)
    known = values[~numpy.isnan(values)]
    mean, sd = float(known.mean()), float(known.std())

    model = gemmi.read_structure(os.path.join(examples, FILES[1]))
    model.setup_entities()
    at_atoms = [ccp4.grid.interpolate_value(cra.atom.pos) for cra in model[0].all()
                if cra.atom.name == "CA"]
    expect("the model's C-alpha atoms in density above 1.5 sd",
           float(numpy.mean(at_atoms)) > mean + 1.5 * sd, True)
    # Between the helices' axes, 7 Angstrom from each, lies solvent.
    middle = numpy.mean([cra.atom.pos.tolist() for cra in model[0].all()], axis=0)
    solvent = ccp4.grid.interpolate_value(gemmi.Position(*middle))
    expect("flat density on the bundle's axis", abs(solvent - mean) < 1.0 * sd, True)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    examples = os.path.abspath(sys.argv[1])
    try:
        remade_the_same(examples)
        like_protein_density(examples)
    except (Failure, subprocess.SubprocessError) as problem:
        print("FAILED:", problem)
        sys.exit(1)


if __name__ == "__main__":
    main()
