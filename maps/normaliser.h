// Rescaling an X-PLOR map to mean 0 and standard deviation 1 when it is off
// by more than 0.1, without ever holding the map in memory.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "maps/progress.h"
#include "maps/section_text.h"
#include "platform/files.h"
#include "platform/status.h"

namespace quorbit::maps {

struct MapStatistics {
  std::int64_t count = 0;
  float mean = 0.0f;
  float sd = 0.0f;  // population standard deviation
};

// The rewrite decision, with its comparisons exactly as ZARN's users know
// them: single-precision differences widened to double against 0.1, both
// strict. A statistic that is not a number gives false.
bool needs_rescaling(float mean, float sd);
// The refusal of a map whose values are all the same, named `map_name`.
Status flat_map(const std::string& map_name);

struct Normalisation {
  Status status = Status::success();
  bool written = false;  // true when `output_path` now holds the rescaled map
  MapStatistics statistics;
};

// Measures the map at `map_path` and, when it needs rescaling, writes the
// rescaled map to `output_path`. The output appears only when complete; on
// failure nothing is written and an older file of that name is kept.
// `formatting` says how the text is formatted (it never changes the bytes).
Normalisation normalise_xplor_map(const std::string& map_path, const std::string& output_path,
                                  const ProgressCallback& progress = {}, const TextFormatting& formatting = {});

// The values of a map that the converter has just written, as floats in
// file order, each exactly as the reader takes it back from its field; its
// sections are numbered from 0 and its trailer is the converter's.
struct ValueCopy {
  std::FILE* stream;
  std::array<std::string, 2> trailer;  // the "-9999" line, the mean and sd line
  // What the writer put there, when it kept count: a sum taken in file
  // order spares the first measuring pass.
  const CopyTotal* total = nullptr;
};

// A map not yet in place: the normaliser reads it at `read_path` (with its
// values from `copy` when given) and names it `map_path` in its sentences,
// except those about its values, which name `chosen_map` when given: the
// map the user chose, which a converted map that is never put in place
// only copies.
struct StagedMap {
  std::string read_path;
  std::string map_path;
  const ValueCopy* copy = nullptr;
  std::string chosen_map;

  const std::string& values_name() const { return chosen_map.empty() ? map_path : chosen_map; }
};

// Like normalise_xplor_map for a staged map, except that a rescaled map is
// left finished in `output` for the caller to commit.
Normalisation normalise_staged_map(const StagedMap& map, const std::string& output_path,
                                   std::optional<platform::OutputFile>& output,
                                   const ProgressCallback& progress = {}, const TextFormatting& formatting = {});

}  // namespace quorbit::maps
