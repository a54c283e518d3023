"""cctbx's map-model correlation on a model and a CCP4 map, as the judge
benchmark runs it beside Quorbit's judge: CC_mask and the per-residue CC
only (what the judge gives), X-ray form factors. Prints the seconds from
reading the files to the figures, then CC_mask.

Usage: judge_cctbx.py MODEL MAP RESOLUTION ATOM_RADIUS
"""

import sys
import time

import iotbx.ccp4_map
import iotbx.pdb
import mmtbx.maps.map_model_cc


def main():
    model_path, map_path = sys.argv[1], sys.argv[2]
    resolution, radius = float(sys.argv[3]), float(sys.argv[4])
    start = time.monotonic()
    reader = iotbx.ccp4_map.map_reader(file_name=map_path)
    hierarchy = iotbx.pdb.input(file_name=model_path).construct_hierarchy()
    params = mmtbx.maps.map_model_cc.master_params().extract().map_model_cc
    params.resolution = resolution
    params.scattering_table = "it1992"
    params.atom_radius = radius
    for name in ("cc_per_chain", "fsc", "cc_volume", "cc_peaks", "cc_box"):
        setattr(params.compute, name, False)
    task = mmtbx.maps.map_model_cc.map_model_cc(map_data=reader.map_data().as_double(), pdb_hierarchy=hierarchy,
                                                crystal_symmetry=reader.crystal_symmetry(), params=params)
    task.validate()
    task.run()
    results = task.get_results()
    seconds = time.monotonic() - start
    print("%.3f %.4f %d" % (seconds, results.cc_mask, len(results.cc_per_residue)))


if __name__ == "__main__":
    main()
