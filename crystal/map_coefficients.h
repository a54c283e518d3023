// Map coefficients (an MTZ file of amplitudes and phases) as the rest of
// Quorbit sees them: whether a file is one, and the cell and space group its
// headers give. Reading them whole is this folder's own work (mtz_input.h).
#pragma once

#include <string>

#include "crystal/cell_symmetry.h"
#include "platform/status.h"

namespace quorbit::crystal {

// True for a file that begins as an MTZ file does.
bool is_map_coefficients(const std::string& path);

// The cell and space group that map coefficients give, from the file's
// headers; the sentence names the file when they cannot be read.
Status read_coefficient_symmetry(const std::string& path, CellSymmetry& symmetry);

}  // namespace quorbit::crystal
