// The geometry of a region in the unit cell's grid: the box that the whole
// cell or a model's atoms or a centre with a border covers, and the box
// handed to the X-PLOR writer, its indices wrapped into the cell. For this
// folder only; the rest of Quorbit sets a region through region_settings.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <gemmi/grid.hpp>

#include "crystal/region_settings.h"
#include "maps/region_writer.h"
#include "platform/status.h"

namespace quorbit::crystal::detail {

// Grid indices of the first and last point along each axis.
struct Box {
  Status status = Status::success();
  std::array<std::int64_t, 3> first{}, last{};
};

// The box `region` covers in `grid`: the whole cell, or the atoms or centre
// and the border, refused when it lies far off or holds more than the limits.
Box region_box(const gemmi::Grid<float>& grid, const RegionSettings& region, const RegionLimits& limits);

// The box of `grid` ready for the X-PLOR writer; `grid` must outlive it.
maps::RegionGrid region_grid(const gemmi::Grid<float>& grid, const Box& box, const std::string& source);

// `index` brought into 0 .. n-1 by whole cells.
std::int64_t wrapped(std::int64_t index, int n);

}  // namespace quorbit::crystal::detail
