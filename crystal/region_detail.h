// The region code's own pieces that the map pictures share: the unit cell's
// density as read or computed, and the box a region covers in its grid.
// For this folder only; the rest of Quorbit sees region.h and
// map_sections.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gemmi/grid.hpp>

#include "crystal/region.h"
#include "maps/region_writer.h"
#include "platform/status.h"

namespace quorbit::crystal::detail {

// The whole unit cell's grid, X fastest, and what it came from.
struct CellDensity {
  Status status = Status::success();
  gemmi::Grid<float> grid;
  std::string columns;  // "F/PHI" for map coefficients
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

CellDensity cell_density(const std::string& path, const std::string& columns, long long limit, Coverage coverage);

// Grid indices of the first and last point along each axis.
struct Box {
  Status status = Status::success();
  std::array<std::int64_t, 3> first{}, last{};
};

Box region_box(const gemmi::Grid<float>& grid, const RegionSettings& region, const RegionLimits& limits);

// The box of `grid` ready for the X-PLOR writer; `grid` must outlive it.
maps::RegionGrid region_grid(const gemmi::Grid<float>& grid, const Box& box, const std::string& source);

bool is_ccp4_map(const std::string& path);
std::string fixed(double value, int decimals = 2);

// The amplitude and phase labels of map coefficients, usual pairs first;
// reads only the headers.
struct ColumnLabels {
  Status status = Status::success();
  std::vector<std::string> usual_pairs;                            // "F,PHI", those present
  std::vector<std::pair<std::string, char>> columns;               // label and type, in file order
};
ColumnLabels column_labels(const std::string& path);

}  // namespace quorbit::crystal::detail
