// The test every map's unit cell must pass, whichever path reads the map,
// and the words that refuse a cell no crystal has.
#pragma once

#include <array>
#include <string>

namespace quorbit::maps {

// True when the angles (degrees, each between 0 and 180) close into a cell:
// each less than the sum of the other two and all three less than 360, so
// that the cell has a volume (120, 120, 120 and 60, 60, 150 have none).
bool cell_angles_close(double alpha, double beta, double gamma);

// "gives the unit cell 8 8 8 120 120 120, which no crystal has: ...", for a
// sentence that begins with the map and its path.
std::string impossible_cell_words(const std::array<double, 6>& cell);

}  // namespace quorbit::maps
