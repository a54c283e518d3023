"""The model judge against cctbx's map-model correlation.

A model of two helices is judged against a map made from a disturbed copy
of it (atoms moved by up to 0.8 Angstrom, B factors changed; seeded), with
`quorbit-prepare --judge --json`, and the same map and model go to cctbx's
mmtbx.maps.map_model_cc: its CC_mask against our overall correlation and its
per-residue CC against ours, within the tolerances below. Done in P 1 and in
P 21 21 21 with the model beside a two-fold screw axis, so that symmetry
mates lie within a few Angstrom of it.

Usage: judge_oracle.py QUORBIT_PREPARE WORK_FOLDER
"""

import json
import math
import os
import random
import shutil
import subprocess
import sys

import gemmi

# Both sides calculate the model's density to the same resolution on the
# same grid and take the same masks; they differ in the form factors' fits,
# in cctbx's direct summation against gemmi's blurred grid and FFT, and in
# the edges of the masks. The tolerances hold that and no more.
OVERALL_TOLERANCE = 0.01
RESIDUE_TOLERANCE = 0.01
RESOLUTION = 2.0

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def helix(chain, count, origin, first_number):
    """An ideal alpha helix along z: N, CA, C, O and CB of each residue."""
    names = "AEKLRDGSVI"
    places = {  # radius (A), angle offset (degrees), height offset (A)
        "N": (1.55, -28.0, -0.85), "CA": (2.30, 0.0, 0.0), "C": (1.65, 28.0, 0.85),
        "O": (1.80, 35.0, 2.00), "CB": (3.30, -5.0, -0.90)}
    for i in range(count):
        residue = gemmi.Residue()
        residue.name = gemmi.expand_protein_one_letter(names[i % len(names)])
        residue.seqid = gemmi.SeqId(first_number + i, " ")
        for name, (r, offset, dz) in places.items():
            if name == "CB" and residue.name == "GLY":
                continue
            angle = math.radians(100.0 * i + offset)
            atom = gemmi.Atom()
            atom.name = name
            atom.element = gemmi.Element(name[0])
            atom.pos = gemmi.Position(origin[0] + r * math.cos(angle), origin[1] + r * math.sin(angle),
                                      origin[2] + 1.5 * i + dz)
            atom.b_iso = 20.0
            atom.occ = 1.0
            residue.add_atom(atom)
        chain.add_residue(residue)


def make_model(group, cell, origins):
    st = gemmi.Structure()
    st.cell = gemmi.UnitCell(*cell)
    st.spacegroup_hm = group
    model = gemmi.Model("1")
    for name, origin in zip("AB", origins):
        chain = gemmi.Chain(name)
        helix(chain, 16, origin, 1)
        model.add_chain(chain)
    st.add_model(model)
    st.setup_entities()
    return st


def disturbed(st, seed):
    copy = st.clone()
    rng = random.Random(seed)
    for chain in copy[0]:
        for residue in chain:
            for atom in residue:
                atom.pos = gemmi.Position(*(c + rng.uniform(-0.8, 0.8) for c in (atom.pos.x, atom.pos.y, atom.pos.z)))
                atom.b_iso = rng.uniform(10.0, 60.0)
    return copy


def write_map(st, path):
    """The density of `st` to RESOLUTION, on a grid of about d/3, as CCP4."""
    calc = gemmi.DensityCalculatorX()
    calc.d_min = RESOLUTION
    calc.rate = 1.5
    calc.set_grid_cell_and_spacegroup(st)
    calc.set_refmac_compatible_blur(st[0])
    calc.put_model_density_on_grid(st[0])
    coefficients = gemmi.transform_map_to_f_phi(calc.grid)
    asu = coefficients.prepare_asu_data(dmin=RESOLUTION, unblur=calc.blur)
    size = [calc.grid.nu, calc.grid.nv, calc.grid.nw]
    grid = asu.transform_f_phi_to_map(exact_size=size)
    ccp4 = gemmi.Ccp4Map()
    ccp4.grid = grid
    ccp4.update_ccp4_header(2)
    ccp4.write_ccp4_map(path)
    return size


def quorbit_judgement(prepare, model_path, map_path):
    out = subprocess.run([prepare, "--judge", model_path, "--map", map_path, "--resolution", str(RESOLUTION),
                          "--json"], capture_output=True, text=True)
    check(out.returncode == 0, "quorbit-prepare --judge ended with %d: %s" % (out.returncode, out.stderr))
    if out.returncode != 0:
        return None
    judgement = json.loads(out.stdout)
    # The names scripts rely on.
    for key in ("residues", "fragments", "longest_fragment", "typed_residues", "matched_residues",
                "sequence_length", "correlation", "resolution", "per_residue"):
        check(key in judgement, "the JSON has no \"%s\"" % key)
    for key in ("chain", "number", "name", "correlation"):
        check(all(key in r for r in judgement["per_residue"]), "a residue's JSON has no \"%s\"" % key)
    return judgement


def cctbx_judgement(model_path, map_path, atom_radius):
    import iotbx.ccp4_map
    import iotbx.pdb
    import mmtbx.maps.map_model_cc
    reader = iotbx.ccp4_map.map_reader(file_name=map_path)
    hierarchy = iotbx.pdb.input(file_name=model_path).construct_hierarchy()
    params = mmtbx.maps.map_model_cc.master_params().extract().map_model_cc
    params.resolution = RESOLUTION
    params.scattering_table = "it1992"  # X-ray form factors, as gemmi's IT92
    params.atom_radius = atom_radius
    task = mmtbx.maps.map_model_cc.map_model_cc(map_data=reader.map_data().as_double(), pdb_hierarchy=hierarchy,
                                                crystal_symmetry=reader.crystal_symmetry(), params=params)
    task.validate()
    task.run()
    return task.get_results()


def compare(name, ours, theirs):
    print("%s: overall %.4f (cctbx CC_mask %.4f)" % (name, ours["correlation"], theirs.cc_mask))
    check(abs(ours["correlation"] - theirs.cc_mask) <= OVERALL_TOLERANCE,
          "%s: overall correlation %.4f, cctbx %.4f" % (name, ours["correlation"], theirs.cc_mask))
    theirs_by_residue = {(r.chain_id.strip(), int(r.resseq)): r.cc for r in theirs.cc_per_residue}
    check(len(ours["per_residue"]) == len(theirs_by_residue),
          "%s: %d residues judged, cctbx %d" % (name, len(ours["per_residue"]), len(theirs_by_residue)))
    worst = 0.0
    for residue in ours["per_residue"]:
        key = (residue["chain"], residue["number"])
        if key not in theirs_by_residue or residue["correlation"] is None:
            check(False, "%s: residue %s %d has no figure on one side" % (name, key[0], key[1]))
            continue
        difference = abs(residue["correlation"] - theirs_by_residue[key])
        worst = max(worst, difference)
        check(difference <= RESIDUE_TOLERANCE, "%s: residue %s %d: %.4f, cctbx %.4f" % (
            name, key[0], key[1], residue["correlation"], theirs_by_residue[key]))
    spread = [r["correlation"] for r in ours["per_residue"]]
    print("%s: per residue %.3f to %.3f, largest difference from cctbx %.4f" % (name, min(spread), max(spread), worst))


def main():
    prepare, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    cases = [
        # P 1: two helices side by side in the cell.
        ("P 1", "P 1", (36.0, 38.0, 40.0, 90, 90, 90), [(10.0, 12.0, 6.0), (20.0, 14.0, 8.0)]),
        # P 21 21 21: helix A stands 3 Angstrom from the screw axis along c
        # at x = 0, y = 1/4, so its mate across the axis lies about 6
        # Angstrom away, inside its residues' masks.
        ("P 21 21 21", "P212121", (30.0, 34.0, 38.0, 90, 90, 90), [(3.0, 8.5, 6.0), (14.0, 20.0, 9.0)]),
    ]
    for group, tag, cell, origins in cases:
        st = make_model(group, cell, origins)
        model_path = os.path.join(work, "model_%s.pdb" % tag)
        map_path = os.path.join(work, "map_%s.ccp4" % tag)
        st.write_pdb(model_path)
        write_map(disturbed(st, seed=26), map_path)
        ours = quorbit_judgement(prepare, model_path, map_path)
        if ours is None:
            continue
        theirs = cctbx_judgement(model_path, map_path, ours["residue_mask_radius"])
        compare(group, ours, theirs)
    if failures:
        print("%d differences from cctbx" % len(failures))
        sys.exit(1)
    print("The judge agrees with cctbx's map-model correlation.")


if __name__ == "__main__":
    main()
