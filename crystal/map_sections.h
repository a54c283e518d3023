// What a map looks like before a run: three sections through the unit
// cell's density at a centre, a histogram of its values, and the numbers
// that go with them (the map's statistics, its grid spacing and the size of
// the region that will be written). The density is read once and held;
// each picture after that is cut from it.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crystal/cell_symmetry.h"
#include "crystal/region_settings.h"
#include "maps/progress.h"
#include "platform/status.h"

namespace quorbit::crystal {

// Over the values the map stores, each grid point of the cell once (for map
// coefficients, the whole cell's density): the values the model builder's
// map is normalised by when the map goes as stored.
struct DensityStatistics {
  double mean = 0, sd = 0, min = 0, max = 0;
  long long points = 0;
};

// The values in units of the map's sd from its mean: counts[i] holds those
// in [low + i * width, low + (i + 1) * width), width = (high - low) / bins.
struct DensityHistogram {
  static constexpr double kLow = -4.0, kHigh = 6.0;
  static constexpr int kBins = 100;
  double low = kLow, high = kHigh;
  std::vector<long long> counts;  // kBins of them
  long long below = 0, above = 0;  // outside [low, high)
};

// A plane of the unit cell's grid across one cell axis, sampled at the
// picture's pixels. Coordinates in it are fractions of the cell along the
// two axes in the plane: `across` runs left to right, `up` bottom to top.
struct DensitySection {
  int normal = 2;          // 0, 1, 2 for a, b, c: the axis across the plane
  int across = 0, up = 1;  // the axes in the plane, in cell order
  int index = 0;           // the plane's grid index along `normal`, within the cell
  int width = 0, height = 0;
  // width * height values, the top row first, each row left to right; NaN
  // where the map gives no value (outside a stored box that symmetry does
  // not fill).
  std::vector<float> values;
  // The fractions at the picture's left and bottom edges (`from`) and its
  // right and top edges (`to`): the middle of pixel (i, j), top row j = 0,
  // is at from[0] + (i + 0.5) * (to[0] - from[0]) / width across, and
  // to[1] - (j + 0.5) * (to[1] - from[1]) / height up, and the pixel shows
  // the grid point nearest that middle (grid point k of n along an axis is
  // at fraction k / n, and owns the half grid step on either side of it).
  // The pictures cover the cell's grid points and the region's box.
  std::array<double, 2> from{}, to{};
  // The region's box, in the same fractions.
  std::array<double, 2> box_from{}, box_to{};
};

struct MapPicture {
  Status status = Status::success();
  CellSymmetry symmetry;
  std::array<int, 3> cell_grid{};    // grid points along a, b, c in one unit cell
  std::array<double, 3> spacing{};   // Angstrom between grid points along a, b, c
  DensityStatistics statistics;
  DensityHistogram histogram;
  std::array<double, 3> centre{};           // Angstrom: the point all three sections pass through
  std::array<double, 3> centre_fraction{};  // the same point in fractions of the cell
  // The region that will be written, as the X-PLOR map holds it.
  std::array<long long, 3> region_points{};   // grid points along a, b, c
  std::array<double, 3> region_angstrom{};    // from its first grid point to its last
  long long region_bytes = 0;                 // of X-PLOR text, as written
  // Across a (the b-c plane), across b (a-c) and across c (a-b).
  std::array<DensitySection, 3> sections;
};

// The unit cell's density of one map or set of map coefficients, held for
// pictures; cheap to cut many pictures from.
class MapDensity {
 public:
  MapDensity();
  ~MapDensity();
  MapDensity(MapDensity&&) noexcept;
  MapDensity& operator=(MapDensity&&) noexcept;

  // Reads the map (CCP4 with its space group's symmetry, or X-PLOR) or
  // computes the density of map coefficients from `columns` ("F,PHI"; empty
  // takes the usual pair), over one unit cell. A map that covers less than
  // the cell is held as far as it goes. The sentence says why a map cannot
  // be read; `progress` may stop the work.
  Status load(const std::string& map_path, const std::string& columns,
              const maps::ProgressCallback& progress = {}, const RegionLimits& limits = {});
  bool loaded() const;

  // The picture for `region`. The sections pass through `centre` (Angstrom)
  // when given, else through the region's centre: the box's for a region
  // around a model or centre, the stored map's middle, or the cell's. The
  // longest side of a section is at most `most_pixels`, and all three use
  // the same Angstrom per pixel. A region that cannot be made gives its
  // sentence in `status`.
  MapPicture picture(const RegionSettings& region, const std::optional<std::array<double, 3>>& centre,
                     int most_pixels = 256) const;

  // Angstrom of a point given in fractions of the loaded cell.
  std::array<double, 3> angstrom(const std::array<double, 3>& fraction) const;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

// The amplitude and phase column pairs of map coefficients, as "F,PHI":
// the usual pairs first, then each amplitude column followed by a phase
// column, then the weighted triples "F,PHI,W". `picked` is the pair that
// `columns` chooses (empty: the usual one), or -1 when it names none of
// them.
struct CoefficientPairs {
  Status status = Status::success();
  std::vector<std::string> pairs;
  int picked = -1;
};
CoefficientPairs coefficient_pairs(const std::string& path, const std::string& columns);

}  // namespace quorbit::crystal
