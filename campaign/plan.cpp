// Planning a campaign: identifiers, run folders, and the limit on its size.
#include "campaign/plan.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "platform/files.h"
#include "run/map_location.h"
#include "run/run_files.h"
#include "run/run_identifier.h"

namespace quorbit::campaign {

namespace {

// Turns a request for runs into a checked plan, without creating folders or files. Both planners
// refuse too large a count first, then build each run with planned() and pass them all through
// checked(). A plan is all or nothing: the first problem found gives a failed status and an empty
// list of runs.
std::string too_many_sentence(std::size_t count) {
  return "A campaign of " + std::to_string(count) + " runs is more than the " +
         std::to_string(kMaxRuns) + " that Quorbit prepares at once; split it into campaigns of at "
         "most " + std::to_string(kMaxRuns) + " runs.";
}

// The word becomes part of an identifier and of a folder name, so dots, spaces and letters outside
// ASCII are refused. The ranges are spelled out so that the locale has no say.
bool plain_word(const std::string& text) {
  if (text.empty() || text.size() > 16) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

// The part of each run identifier that tells the maps apart: the file names
// without their endings when they are plain and distinct, else m1, m2 ...
std::vector<std::string> map_parts(const std::vector<std::string>& map_paths) {
  std::vector<std::string> parts;
  std::set<std::string> seen;
  for (const std::string& path : map_paths) {
    std::string stem = std::filesystem::u8path(path).stem().u8string();
    if (!plain_word(stem) || !seen.insert(stem).second) {
      // One unfit name renames them all, so the parts are of one kind and the numbers follow the
      // order of the maps. a/lyso.map and b/lyso.map share the stem "lyso" and become m1 and m2.
      parts.clear();
      for (std::size_t i = 0; i < map_paths.size(); ++i) parts.push_back("m" + std::to_string(i + 1));
      return parts;
    }
    parts.push_back(stem);
  }
  return parts;
}

std::string region_key(const crystal::RegionSettings& region) {
  std::string key = std::to_string(static_cast<int>(region.kind)) + "|" + region.model_path + "|";
  // An unset centre leaves its place empty, which keeps it apart from a centre at zero. Centre
  // values are written with six decimals, so a smaller difference does not change the key.
  if (region.centre)
    for (double value : *region.centre) key += std::to_string(value) + ",";
  return key + "|" + std::to_string(region.border) + "|" + region.columns;
}

PlannedRun planned(const RunRequest& request) {
  PlannedRun run;
  run.run_id = request.run_id;
  run.map_path = run::absolute_map_path(request.map_path);
  run.map_folder = run::split_map_path(run.map_path, run::host_path_form()).map_folder;
  run.run_folder = platform::join_path(run.map_folder, run.run_id);
  run.cutoff = request.cutoff;
  run.region = request.region;
  // Runs that differ only in identifier or cut-off get the same key.
  run.map_key = run.map_path + "|" + region_key(request.region);
  return run;
}

// Every identifier usable and distinct, in the order of the runs.
Plan checked(std::vector<PlannedRun> runs) {
  Plan plan;
  if (runs.size() > kMaxRuns) {
    plan.status = Status::failure(too_many_sentence(runs.size()));
    return plan;
  }
  std::set<std::string> folders;
  for (const PlannedRun& run : runs) {
    if (Status id = run::check_run_id(run.run_id); !id) {
      plan.status = Status::failure("The run identifier \"" + run.run_id + "\" cannot be used: " +
                                    id.problem());
      return plan;
    }
    // Folders are compared, not identifiers, because the run folder lies in the map's folder: the
    // same identifier is fine for maps in different folders. Two cut-offs with the same text in a
    // sweep are caught here.
    if (!folders.insert(run.run_folder).second) {
      plan.status = Status::failure("Two runs would share the run folder " + run.run_folder +
                                    "; give each run an identifier of its own.");
      return plan;
    }
  }
  plan.runs = std::move(runs);
  return plan;
}

}  // namespace

Plan plan_sweep(const std::vector<std::string>& map_paths, const std::string& run_id,
                const std::vector<float>& cutoffs, const crystal::RegionSettings& region) {
  // Checked before anything is built, so an oversized sweep costs no path work.
  if (map_paths.size() * cutoffs.size() > kMaxRuns) {
    Plan plan;
    plan.status = Status::failure(too_many_sentence(map_paths.size() * cutoffs.size()));
    return plan;
  }
  const std::vector<std::string> parts = map_parts(map_paths);
  std::vector<PlannedRun> runs;
  for (std::size_t m = 0; m < map_paths.size(); ++m)
    for (float cutoff : cutoffs) {
      std::string id = run_id;
      // A part is added only where it tells runs apart. With "lyso", maps a.map and b.map and
      // three cut-offs there are 6 runs, first the three of "lyso_a", then those of "lyso_b"; a
      // single map with a single cut-off stays "lyso".
      if (map_paths.size() > 1) id += "_" + parts[m];
      if (cutoffs.size() > 1) id += "_c" + run::cutoff_text(cutoff);
      runs.push_back(planned(RunRequest{map_paths[m], id, cutoff, region}));
    }
  return checked(std::move(runs));
}

Plan plan_runs(const std::vector<RunRequest>& requests, const std::string& run_id) {
  if (requests.size() > kMaxRuns) {
    Plan plan;
    plan.status = Status::failure(too_many_sentence(requests.size()));
    return plan;
  }
  std::vector<PlannedRun> runs;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    RunRequest request = requests[i];
    // The number is the place in the whole list, named requests included: if only the second of
    // three has no identifier, it becomes "_r2". A clash with a given name is left to checked().
    if (request.run_id.empty()) request.run_id = run_id + "_r" + std::to_string(i + 1);
    runs.push_back(planned(request));
  }
  return checked(std::move(runs));
}

std::string plan_text(const Plan& plan) {
  std::string text = std::to_string(plan.runs.size()) + (plan.runs.size() == 1 ? " run" : " runs") +
                     " to prepare:\n";
  for (const PlannedRun& run : plan.runs)
    text += "  " + run.run_id + "  cut-off " + run::cutoff_text(run.cutoff) + "  map " +
            std::filesystem::u8path(run.map_path).filename().u8string() + "  in " + run.run_folder +
            "\n";
  return text;
}

}  // namespace quorbit::campaign
