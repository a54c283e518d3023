// What a region map is to cover, as the user sets it (the stored map, the
// whole unit cell, or a box around a model or a centre), and the bounds the
// region work keeps to. The settings alone: no map is read here.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "platform/status.h"

namespace quorbit::crystal {

enum class RegionKind {
  stored,  // the map as stored; for map coefficients, the whole unit cell
  cell,    // the whole unit cell
  around,  // a box around a model's atoms or a centre, plus a border
};

// Upper and lower bounds of the border around a model or centre, Angstrom.
inline constexpr double kDefaultBorder = 38.0;
inline constexpr double kLeastBorder = 0.0;
inline constexpr double kGreatestBorder = 100.0;

struct RegionSettings {
  RegionKind kind = RegionKind::stored;
  // For `around`: the atoms of a coordinate file (PDB or mmCIF), or else a
  // centre given as x, y, z in Angstrom.
  std::string model_path;
  std::optional<std::array<double, 3>> centre;
  double border = kDefaultBorder;  // Angstrom on every side of the box
  // The amplitude and phase columns of map coefficients, "F,PHI", or with
  // a weight column "F,PHI,W"; empty takes the first of the usual pairs the
  // file holds.
  std::string columns;
};

// The settings on their own: the border's range, and a model or a centre
// for `around`. The sentence says what is wrong.
Status check_region_settings(const RegionSettings& region);

// The largest unit-cell grid the region work holds in memory: 2^28 values,
// 1 GiB of floats. A larger grid is refused with a sentence.
inline constexpr long long kMostCellGridPoints = 1LL << 28;
// The largest region written, in grid points (8 GiB of text and more).
inline constexpr long long kMostRegionPoints = 1LL << 30;

// The bounds above, as the region work applies them; the fuzz target and
// tests use smaller ones.
struct RegionLimits {
  long long cell_grid_points = kMostCellGridPoints;
  long long region_points = kMostRegionPoints;
};

}  // namespace quorbit::crystal
