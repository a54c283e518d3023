#!/usr/bin/env python3
"""Coot-ready copies read back by two independent readers, gemmi and cctbx.

Usage: read_back_coot_copies.py QUORBIT_PREPARE WORK_FOLDER

Writes a small model with residue numbers out of order, a CCP4 map in
P 21 21 21 and an X-PLOR map, runs `quorbit-prepare --coot-ready` with
each map, and checks that both readers find the map's cell, the space group
(P 1 for the X-PLOR map) and residues numbered 1, 2, 3, ... in each chain,
and that gemmi finds the HELIX and LINK records naming the residues by their
new numbers.
"""
import os
import shutil
import struct
import subprocess
import sys

import gemmi
import iotbx.pdb

MODEL = (
    "HELIX    1   1 ALA A   15  SER A   17A 1                                   3\n"
    "LINK         CA  LEU A   3                 CA  VAL B 203     1555   1555  3.80\n"
    "ATOM      1  N   ALA A  15      11.104   6.134  -6.504  1.00 20.00           N\n"
    "ATOM      2  CA  ALA A  15      11.639   6.071  -5.147  1.00 20.00           C\n"
    "ATOM      3  CA  GLY A  17      14.300   7.150  -3.220  1.00 21.50           C\n"
    "ATOM      4  CA  SER A  17A     17.010   8.400  -1.900  1.00 22.00           C\n"
    "ATOM      5  CA  LEU A   3      20.120   9.600   0.330  1.00 23.00           C\n"
    "TER\n"
    "ATOM      6  CA  VAL B 203       1.500  -2.250   4.125  1.00 30.00           C\n"
    "ATOM      7  CA  ILE B 101       4.750  -3.500   6.000  1.00 31.00           C\n"
    "END\n")
NUMBERS = {"A": [1, 2, 3, 4], "B": [1, 2]}
CELL = (61.25, 72.5, 83.75, 90.0, 90.0, 90.0)


def ccp4_map(path, cell, space_group):
    """A little-endian CCP4 map of 2 x 2 x 2 values, axis order 1, 2, 3."""
    ints = {1: 2, 2: 2, 3: 2, 4: 2, 8: 2, 9: 2, 10: 2, 17: 1, 18: 2, 19: 3, 23: space_group}
    header = bytearray(1024)
    for word, value in ints.items():
        struct.pack_into("<i", header, 4 * (word - 1), value)
    for i, value in enumerate(cell):
        struct.pack_into("<f", header, 4 * (10 + i), value)
    header[208:212] = b"MAP "
    header[212:216] = b"\x44\x41\x00\x00"
    with open(path, "wb") as out:
        out.write(bytes(header) + struct.pack("<8f", *range(8)))


def xplor_map(path, cell):
    cell_line = "".join("%12.5E" % value for value in cell)
    values = "".join("%12.5E" % value for value in (1, 2, 3, 4))
    with open(path, "w") as out:
        out.write("\n       1\n REMARKS test map\n"
                  "       2       0       1       2       0       1       1       0       0\n"
                  + cell_line + "\nZYX\n       0\n" + values + "\n   -9999\n  0.00000E+00 1.00000E+00")


def check(copy, cell, group):
    problems = []
    structure = gemmi.read_structure(copy)
    if structure.spacegroup_hm != group:
        problems.append("gemmi: space group %r, not %r" % (structure.spacegroup_hm, group))
    if [round(x, 3) for x in structure.cell.parameters] != list(cell):
        problems.append("gemmi: cell %s" % (structure.cell.parameters,))
    numbers = {chain.name: [r.seqid.num for r in chain] for chain in structure[0]}
    if numbers != NUMBERS:
        problems.append("gemmi: residue numbers %s" % numbers)
    if any(r.seqid.icode != " " for chain in structure[0] for r in chain):
        problems.append("gemmi: an insertion code is left")
    helices = [(h.start.chain_name, h.start.res_id.seqid.num, h.end.chain_name, h.end.res_id.seqid.num)
               for h in structure.helices]
    if helices != [("A", 1, "A", 3)]:
        problems.append("gemmi: helices %s" % helices)
    links = [(c.partner1.chain_name, c.partner1.res_id.seqid.num, c.partner2.chain_name, c.partner2.res_id.seqid.num)
             for c in structure.connections]
    if links != [("A", 4, "B", 1)]:
        problems.append("gemmi: links %s" % links)

    pdb = iotbx.pdb.input(file_name=copy)
    symmetry = pdb.crystal_symmetry()
    if symmetry is None:
        return problems + ["cctbx: no CRYST1 record"]
    if symmetry.space_group_info().type().lookup_symbol() != group:
        problems.append("cctbx: space group %s" % symmetry.space_group_info())
    if [round(x, 3) for x in symmetry.unit_cell().parameters()] != list(cell):
        problems.append("cctbx: cell %s" % (symmetry.unit_cell().parameters(),))
    hierarchy = pdb.construct_hierarchy()
    numbers = {c.id: [int(rg.resseq) for rg in c.residue_groups()] for c in hierarchy.only_model().chains()}
    if numbers != NUMBERS:
        problems.append("cctbx: residue numbers %s" % numbers)
    return problems


def main():
    prepare, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    model = os.path.join(work, "run1_trace.pdb")
    with open(model, "w") as out:
        out.write(MODEL)
    ccp4_map(os.path.join(work, "p212121.map"), CELL, 19)
    xplor_map(os.path.join(work, "cell.xplor"), CELL)
    cases = [("p212121.map", "P 21 21 21", ""),
             ("cell.xplor", "P 1",
              "The X-PLOR map gives no space group: the Coot-ready copies say P 1, with the map's cell.\n")]
    failures = 0
    for map_name, group, note in cases:
        done = subprocess.run([prepare, "--coot-ready", model, "--map", os.path.join(work, map_name)],
                              capture_output=True, text=True)
        expected = note + "Coot-ready copy written: run1_trace_coot.pdb (%s). run1_trace.pdb ends with END.\n" % group
        problems = []
        if done.returncode != 0 or done.stdout != expected:
            problems.append("quorbit-prepare said %r %r (status %d)" % (done.stdout, done.stderr, done.returncode))
        else:
            problems = check(os.path.join(work, "run1_trace_coot.pdb"), CELL, group)
        for problem in problems:
            print("%s: %s" % (map_name, problem))
        failures += bool(problems)
    print("%d passed, %d failed" % (len(cases) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
