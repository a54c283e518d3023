// The unit cell's density, from whichever source the user chose: map
// coefficients through gemmi's FFT, a CCP4 map expanded by its space group,
// or an X-PLOR map, which names no space group, placed on the cell's grid by
// lattice translations alone. Each source is bounded in the memory it takes
// and refuses a cell no crystal has. For this folder only: the region and
// picture work read their density here.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <gemmi/grid.hpp>

#include "crystal/chosen_map.h"
#include "maps/ccp4_map.h"
#include "platform/status.h"

namespace quorbit::crystal::detail {

// The whole unit cell's grid, X fastest, and what it came from.
struct CellDensity {
  Status status = Status::success();
  gemmi::Grid<float> grid;
  std::string columns;  // "F/PHI" or "F/PHI weighted by W" for map coefficients
  double d_min = 0;
  // The grid indices along x, y and z of the first and last point the file
  // stores; the whole cell for map coefficients.
  std::array<std::int64_t, 3> stored_first{}, stored_last{};
};

// How much of the cell a map must give.
enum class Coverage {
  whole,    // every point, by the map and its symmetry; less is refused
  partial,  // the points the map stores, the others NaN: symmetry is not applied
};

// The density of the chosen map or map coefficients (`columns` as in
// RegionSettings), refused when the cell's grid holds more than `limit`
// points. Map coefficients are taken as `map` holds them, read at most once.
CellDensity cell_density(ChosenMap& map, const std::string& columns, long long limit, Coverage coverage);
// The same for the file at `path`, read here.
CellDensity cell_density(const std::string& path, const std::string& columns, long long limit, Coverage coverage);

// True for a file with the CCP4 map's "MAP " at byte 208.
bool is_ccp4_map(const std::string& path);

// The 1024-byte header of a CCP4 map; `read` says whether it was all there.
std::array<unsigned char, maps::Ccp4Header::kBytes> ccp4_head(const std::string& path, bool& read);

// The first six numbers of an X-PLOR map's cell line.
std::array<double, 6> numbers_of(const std::string& text);

}  // namespace quorbit::crystal::detail
