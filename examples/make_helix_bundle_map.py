#!/usr/bin/env python3
"""Writes helix_bundle_2fofc.map and helix_bundle.pdb: the README's example
map, density as a 2 Angstrom map of a small protein shows it.

The model is four ideal alpha-helices of 22 residues (phi -57, psi -47, with
the backbone's standard bond lengths and angles), packed side by side,
up-down-up-down, 10 Angstrom apart, as a four-helix bundle; its residues
carry a C-beta atom, so each helix shows the bumps of its side chains.
It sits in a real-sized P 21 21 21 cell of 50 x 54 x 60 Angstrom with
its three symmetry mates. gemmi calculates its density, the structure
factors are cut at 2.0 Angstrom and turned back into a map, and a little
noise of a fixed seed is added, as an experimental map would have. The map
covers the molecule and 4 Angstrom around it (as a map from CCP4 around a
model does), on gemmi's grid for the cell, as a mode 2 CCP4 map.

Needs python3-gemmi and python3-numpy. Run it again to get the same bytes:
    python3 make_helix_bundle_map.py [FOLDER]
"""
import math
import os
import sys

import gemmi
import numpy

CELL = (50.0, 54.0, 60.0, 90.0, 90.0, 90.0)
SPACE_GROUP = "P 21 21 21"
D_MIN = 2.0
RESIDUES_PER_HELIX = 22
# One letter code of each helix, a designed bundle's heptads.
HELICES = ["SPEELLKKAEELIKRLEELAKK", "GNPELVKKALELAKRSLELAEK",
           "SPEVIKLAEEALRLSKEALELG", "DPKLIEEALKLLEEALKLAKEG"]
LOOPS = ["GD", "GS", "GN"]
MARGIN = 4.0
NOISE = 0.08  # of the map's standard deviation
SEED = 2024

THREE_LETTERS = dict(zip("ACDEFGHIKLMNPQRSTVWY",
                         "ALA CYS ASP GLU PHE GLY HIS ILE LYS LEU MET ASN PRO GLN ARG SER THR "
                         "VAL TRP TYR".split()))

# Ideal geometry of the backbone (Engh and Huber) and of a helix.
BONDS = {"N-CA": 1.458, "CA-C": 1.525, "C-N": 1.329, "C-O": 1.231, "CA-CB": 1.530}
ANGLES = {"C-N-CA": 121.7, "N-CA-C": 111.2, "CA-C-N": 116.2, "CA-C-O": 120.8}
PHI, PSI, OMEGA = -57.0, -47.0, 180.0


def place(a, b, c, bond, angle, torsion):
    """The atom d bonded to c, at the given bond, angle b-c-d and torsion
    a-b-c-d (the natural extension reference frame)."""
    angle, torsion = math.radians(angle), math.radians(torsion)
    bc = (c - b) / numpy.linalg.norm(c - b)
    n = numpy.cross(b - a, bc)
    n /= numpy.linalg.norm(n)
    m = numpy.cross(n, bc)
    d = numpy.array([-bond * math.cos(angle), bond * math.sin(angle) * math.cos(torsion),
                     bond * math.sin(angle) * math.sin(torsion)])
    return c + d[0] * bc + d[1] * m + d[2] * n


def ideal_helix(count):
    """Backbone and C-beta of `count` residues: a list of dicts of atoms."""
    n = numpy.array([0.0, 1.458, 0.0])
    ca = numpy.array([0.0, 0.0, 0.0])
    c = place(numpy.array([1.0, 2.0, 0.0]), n, ca, BONDS["CA-C"], ANGLES["N-CA-C"], -60.0)
    residues = []
    for i in range(count):
        o = place(n, ca, c, BONDS["C-O"], ANGLES["CA-C-O"], PSI + 180.0)
        # C-beta from the ideal tetrahedral arrangement around C-alpha.
        b = ca - n
        cc = c - ca
        cb_dir = -0.58273431 * numpy.cross(b, cc) + 0.56802827 * b - 0.54067466 * cc
        cb = ca + BONDS["CA-CB"] * cb_dir / numpy.linalg.norm(cb_dir)
        residues.append({"N": n, "CA": ca, "C": c, "O": o, "CB": cb})
        next_n = place(n, ca, c, BONDS["C-N"], ANGLES["CA-C-N"], PSI)
        next_ca = place(ca, c, next_n, BONDS["N-CA"], ANGLES["C-N-CA"], OMEGA)
        next_c = place(c, next_n, next_ca, BONDS["CA-C"], ANGLES["N-CA-C"], PHI)
        n, ca, c = next_n, next_ca, next_c
    return residues


def along_z(residues):
    """The helix turned so that its axis runs along z through the origin,
    from its first residue upwards."""
    points = numpy.array([r[name] for r in residues for name in ("N", "CA", "C")])
    centre = points.mean(axis=0)
    _, _, axes = numpy.linalg.svd(points - centre)
    axis = axes[0]
    if numpy.dot(points[-1] - points[0], axis) < 0:
        axis = -axis
    x = numpy.cross([0.0, 1.0, 0.0], axis)
    x /= numpy.linalg.norm(x)
    y = numpy.cross(axis, x)
    turn = numpy.array([x, y, axis])
    return [{name: turn @ (xyz - centre) for name, xyz in r.items()} for r in residues]


def bundle():
    """The four helices, up, down, up, down, on the corners of a square."""
    helix = along_z(ideal_helix(RESIDUES_PER_HELIX))
    corners = [(-5.0, -5.0), (5.0, -5.0), (5.0, 5.0), (-5.0, 5.0)]
    helices = []
    for index, (cx, cy) in enumerate(corners):
        down = index % 2 == 1
        residues = []
        for r in (reversed(helix) if down else helix):
            residues.append({name: numpy.array([cx + (xyz[0] if not down else -xyz[0]),
                                                cy + xyz[1],
                                                -xyz[2] if down else xyz[2]])
                             for name, xyz in r.items()})
        helices.append(residues)
    return helices


def structure():
    st = gemmi.Structure()
    st.cell = gemmi.UnitCell(*CELL)
    st.spacegroup_hm = SPACE_GROUP
    model = gemmi.Model("1")
    chain = gemmi.Chain("A")
    # The bundle's middle at a quarter of the cell, clear of its mates.
    middle = numpy.array([CELL[0] / 4, CELL[1] / 4, CELL[2] / 4])
    number = 1
    for index, (residues, letters) in enumerate(zip(bundle(), HELICES)):
        for r, letter in zip(residues, letters):
            residue = gemmi.Residue()
            residue.name = THREE_LETTERS[letter]
            residue.seqid = gemmi.SeqId(number, " ")
            for name in ("N", "CA", "C", "O", "CB"):
                if name == "CB" and letter == "G":
                    continue
                atom = gemmi.Atom()
                atom.name = name
                atom.element = gemmi.Element(name[0])
                atom.pos = gemmi.Position(*(r[name] + middle))
                atom.occ = 1.0
                atom.b_iso = 25.0 if name != "CB" else 30.0
                residue.add_atom(atom)
            chain.add_residue(residue)
            number += 1
        number += len(LOOPS[index]) if index < len(LOOPS) else 0
    model.add_chain(chain)
    st.add_model(model)
    st.setup_entities()
    return st


def density_at_resolution(st):
    calculator = gemmi.DensityCalculatorX()
    calculator.d_min = D_MIN
    calculator.rate = 1.25
    calculator.set_grid_cell_and_spacegroup(st)
    calculator.put_model_density_on_grid(st[0])
    # Structure factors to 2 Angstrom and back: the map's own resolution.
    coefficients = gemmi.transform_map_to_f_phi(calculator.grid).prepare_asu_data(dmin=D_MIN)
    size = [calculator.grid.nu, calculator.grid.nv, calculator.grid.nw]
    grid = coefficients.transform_f_phi_to_map(exact_size=size)
    values = numpy.array(grid, copy=False)
    noise = numpy.random.default_rng(SEED).normal(0.0, NOISE * values.std(), values.shape)
    values += noise.astype(values.dtype)
    return grid


def write_map(st, grid, path):
    ccp4 = gemmi.Ccp4Map()
    ccp4.grid = grid
    ccp4.update_ccp4_header(2, True)
    box = gemmi.FractionalBox()
    for cra in st[0].all():
        box.extend(st.cell.fractionalize(cra.atom.pos))
    box.add_margin(MARGIN / min(CELL[:3]))
    ccp4.set_extent(box)
    ccp4.write_ccp4_map(path)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    st = structure()
    st.write_pdb(os.path.join(folder, "helix_bundle.pdb"))
    write_map(st, density_at_resolution(st), os.path.join(folder, "helix_bundle_2fofc.map"))
    sequence = "".join(h + (LOOPS[i] if i < len(LOOPS) else "") for i, h in enumerate(HELICES))
    with open(os.path.join(folder, "helix_bundle_sequence.txt"), "w") as out:
        out.write(">helix bundle, four designed helices\n%s\n" % sequence)


if __name__ == "__main__":
    main()
