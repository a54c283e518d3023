// The unit cell and space group that the chosen map gives, for the CRYST1
// record of the Coot-ready copies of the model builder's PDB files.
#pragma once

#include <string>

#include "crystal/cell_symmetry.h"
#include "platform/status.h"

namespace quorbit::run {

struct MapSymmetry {
  Status status = Status::success();
  crystal::CellSymmetry symmetry;
  // An X-PLOR map carries a cell but no space group: P 1 stands in.
  bool space_group_assumed = false;
};

// A CCP4 map's header gives both (words 11-16 and ISPG, word 23); an
// X-PLOR map's header its cell only.
MapSymmetry read_map_symmetry(const std::string& map_path);

}  // namespace quorbit::run
