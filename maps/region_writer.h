// Writing an X-PLOR map whose values are made in memory (a region cut from a
// unit cell's grid), in the converter's layout, and the two map steps for
// it: the written map and its normalised copy go in place together or not
// at all.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "maps/progress.h"
#include "maps/section_text.h"
#include "platform/files.h"
#include "platform/status.h"

namespace quorbit::maps {

struct RegionGrid {
  // NA, AMIN, AMAX, NB, BMIN, BMAX, NC, CMIN, CMAX, as the grid line gives them.
  std::array<std::int64_t, 9> grid{};
  std::array<float, 6> cell{};  // a, b, c, alpha, beta, gamma
  std::string title;            // the one title line, without its line break
  std::string source;           // the map or coefficients it is made from, for sentences
  // Puts the values of section `index` (counted from 0 along C) into
  // `section`, A running fastest, then B; sized by the caller.
  std::function<void(std::int64_t index, std::vector<float>& section)> fill;

  std::int64_t along(int axis) const { return grid[3 * axis + 2] - grid[3 * axis + 1] + 1; }
};

// The bytes write_region_grid writes for `region`.
std::int64_t region_text_bytes(const RegionGrid& region);

// Writes the map to `output` (and the values as read back to `value_copy`,
// when given, and what went there to `copy_total`, when given) without
// committing it. `formatting` says how the text is formatted (it never
// changes the bytes).
Status write_region_grid(const RegionGrid& region, platform::OutputFile& output, std::FILE* value_copy,
                         const ProgressCallback& progress = {}, const TextFormatting& formatting = {},
                         CopyTotal* copy_total = nullptr);

// Writes "<run_id>_xplor.map" in `map_folder`, and "<run_id>_normalised.map"
// when its mean or sd is off, and sets `map_file_name` to the map the model
// builder is to read. Nothing is put in place unless both succeed.
// `source_path` names the map or coefficients in sentences about values.
Status region_map_steps(const RegionGrid& region, const std::string& map_folder, const std::string& run_id,
                        const std::string& source_path, std::string& map_file_name,
                        const ProgressCallback& progress = {});

}  // namespace quorbit::maps
