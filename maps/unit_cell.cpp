// A map's unit cell: edges and angles that make a cell with a volume.
#include "maps/unit_cell.h"

#include <cmath>
#include <cstdio>

namespace quorbit::maps {

namespace {

// The volume of a cell of unit edges is the square root of this factor. A
// cell whose factor lies this close to 0 is flat to within the rounding of
// its angles, as 120, 120, 120 is.
constexpr double kLeastVolumeFactor = 1e-6;

constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

}  // namespace

bool cell_angles_close(double alpha, double beta, double gamma) {
  const double ca = std::cos(alpha * kRadiansPerDegree), cb = std::cos(beta * kRadiansPerDegree),
               cg = std::cos(gamma * kRadiansPerDegree);
  const double factor = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
  return factor > kLeastVolumeFactor;
}

std::string impossible_cell_words(const std::array<double, 6>& c) {
  char numbers[200];
  std::snprintf(numbers, sizeof numbers, "%g %g %g %g %g %g", c[0], c[1], c[2], c[3], c[4], c[5]);
  return std::string("gives the unit cell ") + numbers +
         ", which no crystal has: every edge must be longer than 0 and the angles between 0 and 180 degrees must "
         "close into a cell";
}

}  // namespace quorbit::maps
