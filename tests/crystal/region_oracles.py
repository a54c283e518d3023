"""Region maps against independent programs, on synthetic data made here.

Small models in P 1, P 21 21 21 and C 2 (beta 100 degrees) give structure
factors (gemmi's Python module) written as map coefficients. What Quorbit
writes is read back with cctbx's X-PLOR reader and compared grid point by
grid point with gemmi's command line:
  - the whole cell from map coefficients against `gemmi sf2map`;
  - a box around the model against `gemmi sf2map --mapmask --margin`, and
    the box must hold the model plus its border;
  - the whole cell from an asymmetric unit cut from the full map against
    `gemmi map --write-full`, exactly (no FFT on either side), and the same
    unit under a header naming a space group it does not have refused;
  - experimental phases in Phaser's layout (FP SIGFP PHIB FOM HLA-HLD FWT
    PHIFWT): the default FWT/PHIFWT against `gemmi sf2map -f FWT -p PHIFWT`
    and FP,PHIB,FOM against `gemmi sf2map -f FP -p PHIB --weight=FOM`.
Usage: region_oracles.py REGION_TOOL WORK_FOLDER
"""
import math
import os
import shutil
import subprocess
import sys

import gemmi
import iotbx.xplor.map

TOOL, WORK = sys.argv[1], sys.argv[2]
CASES = [
    ("P 1", (22.0, 24.0, 26.0, 90.0, 90.0, 90.0)),
    ("P 21 21 21", (24.0, 28.0, 30.0, 90.0, 90.0, 90.0)),
    ("C 1 2 1", (30.0, 20.0, 25.0, 90.0, 100.0, 90.0)),
]
ATOMS = [("C", (3.1, 4.2, 5.3)), ("N", (4.4, 5.0, 6.9)), ("O", (6.0, 3.3, 4.1)), ("S", (5.2, 7.7, 8.8))]
D_MIN = 3.0
BORDER = 6.0
failures = []
passed = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(*args):
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("%s failed: %s%s" % (" ".join(args), done.stdout, done.stderr))


def make_inputs(folder, group, cell):
    st = gemmi.Structure()
    st.cell = gemmi.UnitCell(*cell)
    st.spacegroup_hm = group
    model = gemmi.Model("1")
    chain = gemmi.Chain("A")
    for n, (element, pos) in enumerate(ATOMS):
        residue = gemmi.Residue()
        residue.name = "HOH"
        residue.seqid = gemmi.SeqId(n + 1, " ")
        atom = gemmi.Atom()
        atom.name = element
        atom.element = gemmi.Element(element)
        atom.pos = gemmi.Position(*pos)
        atom.b_iso = 15.0
        atom.occ = 1.0
        residue.add_atom(atom)
        chain.add_residue(residue)
    model.add_chain(chain)
    st.add_model(model)
    st.setup_cell_images()
    pdb = os.path.join(folder, "model.pdb")
    st.write_pdb(pdb)
    calc = gemmi.StructureFactorCalculatorX(st.cell)
    rows = []
    for hkl in gemmi.make_miller_array(st.cell, st.find_spacegroup(), D_MIN):
        sf = calc.calculate_sf_from_model(st[0], [int(i) for i in hkl])
        rows.append([float(hkl[0]), float(hkl[1]), float(hkl[2]), abs(sf), math.degrees(math.atan2(sf.imag, sf.real))])
    mtz = gemmi.Mtz(with_base=True)
    mtz.spacegroup = st.find_spacegroup()
    mtz.set_cell_for_all(st.cell)
    mtz.add_dataset("synthetic")
    mtz.add_column("FWT", "F")
    mtz.add_column("PHWT", "P")
    import numpy
    mtz.set_data(numpy.array(rows, dtype=numpy.float32))
    mtz.update_reso()
    path = os.path.join(folder, "coefficients.mtz")
    mtz.write_to_file(path)
    return st, pdb, path


def run_refused(words, *args):
    done = subprocess.run(args, capture_output=True, text=True)
    return done.returncode != 0 and words in done.stderr


def write_phaser_layout(folder, st):
    """Map coefficients in Phaser's column layout; the figures of merit and
    phase errors follow a fixed rule of the indices."""
    calc = gemmi.StructureFactorCalculatorX(st.cell)
    rows = []
    for hkl in gemmi.make_miller_array(st.cell, st.find_spacegroup(), D_MIN):
        h, k, l = (int(i) for i in hkl)
        sf = calc.calculate_sf_from_model(st[0], [h, k, l])
        fp = abs(sf)
        fom = 0.2 + 0.75 * ((3 * h + 5 * k + 7 * l) % 11) / 10.0
        phib = math.degrees(math.atan2(sf.imag, sf.real)) + 15.0 * ((h + 2 * k + 3 * l) % 5 - 2)
        rows.append([h, k, l, fp, 0.1 * fp + 1.0, phib, fom, 0.5, 0.1, 0.0, 0.0, 1.6 * fom * fp + 3.0, phib + 10.0])
    mtz = gemmi.Mtz(with_base=True)
    mtz.spacegroup = st.find_spacegroup()
    mtz.set_cell_for_all(st.cell)
    mtz.add_dataset("phaser")
    for label, kind in [("FP", "F"), ("SIGFP", "Q"), ("PHIB", "P"), ("FOM", "W"), ("HLA", "A"), ("HLB", "A"),
                        ("HLC", "A"), ("HLD", "A"), ("FWT", "F"), ("PHIFWT", "P")]:
        mtz.add_column(label, kind)
    import numpy
    mtz.set_data(numpy.array(rows, dtype=numpy.float32))
    mtz.update_reso()
    path = os.path.join(folder, "phaser.mtz")
    mtz.write_to_file(path)
    return path


def compare_with_sf2map(name, folder, mtz, columns, sf2map_columns):
    oracle = os.path.join(folder, name.replace(" ", "_") + ".ccp4")
    run("gemmi", "sf2map", "--sample=3", *sf2map_columns, mtz, oracle)
    grid = oracle_grid(oracle, True)
    mine = os.path.join(folder, name.replace(" ", "_") + ".map")
    run(TOOL, mtz, mine, "cell", *columns)
    n, _, _, _, values = quorbit_map(mine)
    check(n == (grid.nu, grid.nv, grid.nw), "%s: grid %s, oracle %s" % (name, n, (grid.nu, grid.nv, grid.nw)))
    compare(name, values, grid, False)


def quorbit_map(path):
    """Grid line and values by grid index, as cctbx reads the X-PLOR map."""
    reader = iotbx.xplor.map.reader(file_name=path)
    g = reader.gridding
    values = {}
    data = reader.data
    first, last = g.first, g.last
    for i in range(first[0], last[0] + 1):
        for j in range(first[1], last[1] + 1):
            for k in range(first[2], last[2] + 1):
                values[(i, j, k)] = data[(i, j, k)]
    return tuple(g.n), tuple(first), tuple(last), reader.unit_cell.parameters(), values


def oracle_grid(path, fill_symmetry):
    m = gemmi.read_ccp4_map(path)
    m.setup(float("nan"), gemmi.MapSetup.Full if fill_symmetry else gemmi.MapSetup.NoSymmetry)
    return m.grid


def compare(name, values, grid, exact):
    compared = 0
    for (i, j, k), value in values.items():
        expected = grid.get_value(i, j, k)
        if math.isnan(expected):
            continue
        compared += 1
        if exact:
            ok = value == float("%.5E" % expected)
        else:
            ok = abs(value - expected) <= 1e-4 * max(1.0, abs(expected))
        if not ok:
            failures.append("%s: %s at %s, oracle %s" % (name, value, (i, j, k), expected))
            return
    check(compared > 0, name + ": no grid point to compare")
    print("%s: %d grid points compared" % (name, compared))
    passed.append(name)


def check_box_holds_model(name, st, n, first, last):
    cell = st.cell
    margins = (BORDER * cell.reciprocal().a, BORDER * cell.reciprocal().b, BORDER * cell.reciprocal().c)
    for atom in st[0].all():
        f = cell.fractionalize(atom.atom.pos)
        for axis, x in enumerate((f.x, f.y, f.z)):
            check(first[axis] / n[axis] <= x - margins[axis] + 1e-9 and x + margins[axis] - 1e-9 <= last[axis] / n[axis],
                  "%s: the box %s..%s misses atom %s plus the border" % (name, first, last, atom.atom.name))


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    for group, cell in CASES:
        name = group.replace(" ", "")
        folder = os.path.join(WORK, name)
        os.makedirs(folder)
        st, pdb, mtz = make_inputs(folder, group, cell)
        full = os.path.join(folder, "full.ccp4")
        run("gemmi", "sf2map", "--sample=3", mtz, full)
        oracle = oracle_grid(full, True)

        mine = os.path.join(folder, "cell.map")
        run(TOOL, mtz, mine, "cell")
        n, first, last, unit_cell, values = quorbit_map(mine)
        check(n == (oracle.nu, oracle.nv, oracle.nw), "%s: grid %s, oracle %s" % (name, n, (oracle.nu, oracle.nv, oracle.nw)))
        check(first == (0, 0, 0) and last == tuple(x - 1 for x in n), "%s: cell box %s..%s" % (name, first, last))
        check(all(abs(a - b) < 1e-3 for a, b in zip(unit_cell, cell)), "%s: cell %s" % (name, unit_cell))
        compare(name + " whole cell", values, oracle, False)

        mine = os.path.join(folder, "around.map")
        run(TOOL, mtz, mine, "around", "--model", pdb, "--border", str(BORDER))
        boxed = os.path.join(folder, "mapmask.ccp4")
        run("gemmi", "sf2map", "--sample=3", "--mapmask=" + pdb, "--margin=%g" % BORDER, mtz, boxed)
        n, first, last, unit_cell, values = quorbit_map(mine)
        check_box_holds_model(name, st, n, first, last)
        compare(name + " around the model", values, oracle_grid(boxed, False), False)

        if group != "P 1":
            m = gemmi.read_ccp4_map(full)
            m.setup(float("nan"))
            box = gemmi.FractionalBox()
            box.extend(gemmi.Fractional(0, 0, 0))
            box.extend(gemmi.Fractional(0.5, 0.5, 1 - 1e-6))
            m.set_extent(box)
            asu = os.path.join(folder, "asu.ccp4")
            m.write_ccp4_map(asu)
            expanded = os.path.join(folder, "expanded.ccp4")
            run("gemmi", "map", "--write-full=" + expanded, asu)
            mine = os.path.join(folder, "from_asu.map")
            run(TOOL, asu, mine, "cell")
            n, first, last, unit_cell, values = quorbit_map(mine)
            compare(name + " from an asymmetric unit", values, oracle_grid(expanded, True), True)
            if group == "P 21 21 21":
                with open(asu, "rb") as f:
                    data = bytearray(f.read())
                data[88:92] = (18).to_bytes(4, "little")  # ISPG: P 21 21 2
                wrong = os.path.join(folder, "asu_p21212.ccp4")
                with open(wrong, "wb") as f:
                    f.write(data)
                refused = run_refused("do not follow it", TOOL, wrong, os.path.join(folder, "wrong.map"), "cell")
                check(refused, name + ": an asymmetric unit under P 21 21 2 was not refused")
                if refused:
                    passed.append(name + " under a space group it does not have")

        phaser = write_phaser_layout(folder, st)
        compare_with_sf2map(name + " FWT PHIFWT", folder, phaser, [], ["-f", "FWT", "-p", "PHIFWT"])
        compare_with_sf2map(name + " FP PHIB FOM", folder, phaser, ["--columns", "FP,PHIB,FOM"],
                            ["-f", "FP", "-p", "PHIB", "--weight=FOM"])
    for failure in failures:
        print("FAILED:", failure)
    print("%d passed, %d failed" % (len(passed), len(failures)))
    return 1 if failures else 0


sys.exit(main())
