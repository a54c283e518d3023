// A crystal's unit cell and space group, as a map gives them and as a
// coordinate file's CRYST1 record carries them.
#pragma once

#include <array>
#include <string>

namespace quorbit::crystal {

struct CellSymmetry {
  std::array<double, 6> cell{};  // a, b, c in Angstrom; alpha, beta, gamma in degrees
  int space_group_number = 1;    // 1 is P 1
};

// The Hermann-Mauguin symbol, such as "P 21 21 21" for 19; empty for a
// number that names no space group.
std::string space_group_name(int number);

}  // namespace quorbit::crystal
