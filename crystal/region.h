// Maps made to suit the model builder from what the user has: the density
// of map coefficients (an MTZ file), and a map cut to the whole unit cell or
// to a box around the molecule, with the values outside the stored box
// filled in from the space group's symmetry.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "crystal/cell_symmetry.h"
#include "maps/progress.h"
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
  // The amplitude and phase columns of map coefficients, "F,PHI"; empty
  // takes the first of the usual pairs the file holds.
  std::string columns;
};

// True for a file that begins as an MTZ file does.
bool is_map_coefficients(const std::string& path);

// The cell and space group that map coefficients give, from the file's
// headers; the sentence names the file when they cannot be read.
Status read_coefficient_symmetry(const std::string& path, CellSymmetry& symmetry);

// True when the model builder's map is made here rather than converted or
// normalised as stored: map coefficients, or any region but `stored`.
bool needs_region_map(const std::string& map_path, const RegionSettings& region);

// The settings on their own: the border's range, and a model or a centre
// for `around`. The sentence says what is wrong.
Status check_region_settings(const RegionSettings& region);

// One line about the map for the log pane: its kind, space group, cell,
// grid spacing and what it covers, and, where a region is set, what will be
// written. A map that cannot be read gives its sentence instead.
struct MapFacts {
  Status status = Status::success();
  std::string line;
};
MapFacts describe_map(const std::string& map_path, const RegionSettings& region);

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

// Writes the X-PLOR map of the region from the map or map coefficients at
// `map_path` to `xplor_path`, as a whole file or not at all. `progress`
// hears how far the work is and may stop it.
Status write_region_map(const std::string& map_path, const RegionSettings& region,
                        const std::string& xplor_path, const maps::ProgressCallback& progress = {},
                        const RegionLimits& limits = {});

// Both map steps of Prepare Files for a region: writes "<run_id>_xplor.map"
// in `map_folder` and, when its mean or sd is off, "<run_id>_normalised.map";
// sets `map_file_name` to the one the model builder is to read. Nothing is
// put in place unless both succeed.
Status region_map_steps(const std::string& map_path, const RegionSettings& region,
                        const std::string& map_folder, const std::string& run_id,
                        std::string& map_file_name, const maps::ProgressCallback& progress = {});

}  // namespace quorbit::crystal
