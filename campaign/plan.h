// A campaign's runs, planned before anything is written: several cut-offs,
// several maps or a table of runs, each run with an identifier of its own
// and a run folder of its own under its map's folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "crystal/region.h"
#include "platform/status.h"

namespace quorbit::campaign {

// More runs than this are refused: a campaign is prepared in one go, with
// every run's files written before the first is submitted.
inline constexpr std::size_t kMaxRuns = 1000;

// One run as the user asked for it. An empty run_id is made from the
// campaign's identifier.
struct RunRequest {
  std::string map_path;
  std::string run_id;
  float cutoff = 1.4f;
  crystal::RegionSettings region;
};

struct PlannedRun {
  std::string run_id;
  std::string map_path;    // absolute
  std::string map_folder;  // the map's folder, where the campaign file goes
  std::string run_folder;  // <map_folder>/<run_id>
  float cutoff = 1.4f;
  crystal::RegionSettings region;
  // Runs with the same key share the map made for the model builder.
  std::string map_key;
};

struct Plan {
  Status status = Status::success();  // failure: one sentence, nothing planned
  std::vector<PlannedRun> runs;
};

// Every given map with every given cut-off, in that order, named
// <id>_c1.2 for several cut-offs, <id>_<map> for several maps (the map's
// file name without its ending, or m1, m2 ... when those are not plain
// distinct words) and <id>_<map>_c1.2 for both.
Plan plan_sweep(const std::vector<std::string>& map_paths, const std::string& run_id,
                const std::vector<float>& cutoffs, const crystal::RegionSettings& region);

// The runs of a table, each named as given, or from `run_id` and its line
// number ("<id>_r3") when the table has no identifier for it.
Plan plan_runs(const std::vector<RunRequest>& runs, const std::string& run_id);

// What will be prepared, one line per run: identifier, cut-off, map and run
// folder, shown before anything is written.
std::string plan_text(const Plan& plan);

}  // namespace quorbit::campaign
