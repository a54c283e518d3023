#!/usr/bin/env python3
"""quorbit-prepare with map coefficients and with a region, run as a user
would from a script: the built command copied with the stand-in batch
program into a program folder, on small synthetic data made here with gemmi
(a few atoms in P 21 21 21, their structure factors written to an MTZ file
as FWT/PHWT, and a one-water coordinate file).

Checked from outside: the exit status, standard error, zarnsetup.inp, and
the grid line of the X-PLOR map it names: the whole unit cell for map
coefficients, a box that holds the water plus the border for --around-model
and --around, both on the MTZ and on the CCP4 example map. Wrong columns are
refused with one sentence and status 1, and leave nothing in the folder.

Usage: cli_region_session.py QUORBIT_PREPARE STUB_ZARNBATCH CCP4_MAP
"""
import os
import shutil
import subprocess
import sys
import tempfile

import gemmi

CELL = (30.0, 36.0, 40.0, 90.0, 90.0, 90.0)
ATOMS = [("N", (12.1, 9.3, 14.2)), ("C", (13.4, 9.9, 14.8)), ("O", (14.6, 9.1, 15.5)),
         ("S", (11.0, 12.4, 17.9)), ("C", (9.8, 11.7, 16.3))]
WATER = (13.0, 10.0, 15.0)
failures = []


def expect(what, got, wanted):
    if got == wanted:
        print("ok:", what)
    else:
        print("FAILED: %s: got %r, wanted %r" % (what, got, wanted))
        failures.append(what)


def write_model(path, atoms, space_group="P 21 21 21"):
    structure = gemmi.Structure()
    structure.cell = gemmi.UnitCell(*CELL)
    structure.spacegroup_hm = space_group
    model = gemmi.Model("1")
    chain = gemmi.Chain("A")
    residue = gemmi.Residue()
    residue.name = "HOH" if len(atoms) == 1 else "LIG"
    residue.seqid = gemmi.SeqId(1, " ")
    residue.het_flag = "H"
    for number, (element, xyz) in enumerate(atoms):
        atom = gemmi.Atom()
        atom.name = element + str(number + 1) if len(atoms) > 1 else "O"
        atom.element = gemmi.Element(element)
        atom.pos = gemmi.Position(*xyz)
        atom.occ = 1.0
        atom.b_iso = 20.0
        residue.add_atom(atom)
    chain.add_residue(residue)
    model.add_chain(chain)
    structure.add_model(model)
    structure.setup_entities()
    structure.write_pdb(path)
    return structure


def write_mtz(path, structure, d_min=2.5):
    """Structure factors of the model, as refinement programs write them."""
    calculator = gemmi.DensityCalculatorX()
    calculator.d_min = d_min
    calculator.set_grid_cell_and_spacegroup(structure)
    calculator.put_model_density_on_grid(structure[0])
    grid = gemmi.transform_map_to_f_phi(calculator.grid, half_l=True)
    data = grid.prepare_asu_data(dmin=d_min)
    mtz = gemmi.Mtz(with_base=True)
    mtz.spacegroup = structure.find_spacegroup()
    mtz.set_cell_for_all(structure.cell)
    mtz.add_dataset("synthetic")
    mtz.add_column("FWT", "F")
    mtz.add_column("PHWT", "P")
    mtz.set_data(data)
    mtz.write_to_file(path)


def grid_line(path):
    with open(path) as f:
        for line in f:
            words = line.split()
            if len(words) == 9 and all(w.lstrip("-").isdigit() for w in words):
                return [int(w) for w in words]
    return None


class Folders:
    def __init__(self, root, program, stub):
        self.program_folder = os.path.join(root, "program")
        os.makedirs(self.program_folder)
        self.program = shutil.copy(program, os.path.join(self.program_folder, "quorbit-prepare"))
        shutil.copy(stub, os.path.join(self.program_folder, "zarnbatch"))
        self.maps = os.path.join(root, "maps")
        os.makedirs(self.maps)
        self.sequence = os.path.join(self.maps, "seq.txt")
        with open(self.sequence, "w") as f:
            f.write("MKVLAT\n")

    def path(self, name):
        return os.path.join(self.maps, name)

    def prepare(self, *arguments):
        return subprocess.run([self.program, "--sequence", self.sequence, "--no-setup"]
                              + list(arguments), capture_output=True, text=True, timeout=300)

    def map_for_zarn(self):
        with open(self.path("zarnsetup.inp")) as f:
            return self.path(f.readline().strip())


def box_holds(grid, point, border, what):
    """The box's start and end, as fractions of the cell, reach the point
    less and plus the border on every axis."""
    for axis in range(3):
        intervals, start, end = grid[3 * axis:3 * axis + 3]
        edge = CELL[axis]
        low, high = start * edge / intervals, end * edge / intervals
        spacing = edge / intervals
        expect("%s: axis %d starts by %.1f A below the point" % (what, axis, border),
               low <= point[axis] - border + spacing, True)
        expect("%s: axis %d ends by %.1f A above the point" % (what, axis, border),
               high >= point[axis] + border - spacing, True)
        expect("%s: axis %d no more than a grid step beyond" % (what, axis),
               low >= point[axis] - border - 2 * spacing and
               high <= point[axis] + border + 2 * spacing, True)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    program, stub, ccp4_map = (os.path.abspath(a) for a in sys.argv[1:])
    root = tempfile.mkdtemp(prefix="quorbit-cli-region-")
    try:
        folders = Folders(root, program, stub)
        structure = write_model(folders.path("model.pdb"), ATOMS)
        write_mtz(folders.path("refined.mtz"), structure)
        write_model(folders.path("water.pdb"), [("O", WATER)])

        done = folders.prepare("--map", folders.path("refined.mtz"), "--id", "cell1")
        expect("MTZ, whole cell: exit status", done.returncode, 0)
        expect("MTZ, whole cell: nothing on standard error", done.stderr, "")
        cell_grid = grid_line(folders.map_for_zarn())
        expect("MTZ, whole cell: a grid line", cell_grid is not None, True)
        if cell_grid:
            expect("MTZ, whole cell: from 0 to the last point before the next cell",
                   [cell_grid[i] for i in (1, 2, 4, 5, 7, 8)],
                   [0, cell_grid[0] - 1, 0, cell_grid[3] - 1, 0, cell_grid[6] - 1])

        for what, map_name, region in (
                ("MTZ around the water", folders.path("refined.mtz"),
                 ["--around-model", folders.path("water.pdb"), "--border", "6"]),
                ("MTZ around a centre", folders.path("refined.mtz"),
                 ["--region=around", "--around=%g,%g,%g" % WATER, "--border=6",
                  "--columns=FWT,PHWT"])):
            done = folders.prepare("--map", map_name, "--id", "box1", *region)
            expect(what + ": exit status", done.returncode, 0)
            expect(what + ": nothing on standard error", done.stderr, "")
            box = grid_line(folders.map_for_zarn())
            expect(what + ": a grid line", box is not None, True)
            if box:
                box_holds(box, WATER, 6.0, what)

        shutil.copy(ccp4_map, folders.path("example.map"))
        done = folders.prepare("--map", folders.path("example.map"), "--id", "ccp4box",
                               "--around", "5,5,5", "--border", "3")
        expect("CCP4 map around a centre: exit status", done.returncode, 0)
        expect("CCP4 map around a centre: a box is written",
               grid_line(folders.map_for_zarn()) is not None, True)

        before = sorted(os.listdir(folders.maps))
        done = folders.prepare("--map", folders.path("refined.mtz"), "--id", "wrong1",
                               "--columns", "FP,PHIC")
        expect("MTZ with columns it lacks: exit status", done.returncode, 1)
        expect("MTZ with columns it lacks: one sentence that names the file",
               done.stderr.startswith("quorbit-prepare: ") and done.stderr.count("\n") == 1
               and "refined.mtz" in done.stderr, True)
        expect("MTZ with columns it lacks: nothing written",
               sorted(os.listdir(folders.maps)), before)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if failures:
        print("FAILED:", len(failures), "checks")
        sys.exit(1)


if __name__ == "__main__":
    main()
