// Prepare Files and Main Run: the steps in their order, the log texts and
// the button changes, without the window.
#include "run/workflow.h"

#include <filesystem>
#include <optional>

#include "maps/map_handlers.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "run/leftovers.h"
#include "run/log_texts.h"
#include "run/map_location.h"
#include "run/run_files.h"
#include "run/run_identifier.h"
#include "run/sequence.h"

namespace quorbit::run {

namespace {

bool is_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::u8path(path), error);
}

PrepareResult finish(PrepareView& view, PrepareResult result) {
  view.show_log(result.log_text);
  return result;
}

// Nothing of the run files was touched: an earlier preparation stays usable.
PrepareResult stop_before_run_files(PrepareView& view, const std::string& log_text,
                                    const std::string& problem) {
  PrepareResult result;
  result.problem = problem;
  result.log_text = log_text;
  result.prepare_button = ButtonChange::deactivate;
  return finish(view, std::move(result));
}

// Stops before the run files with the sentence as the problem text.
PrepareResult refuse(PrepareView& view, const std::string& sentence) {
  return stop_before_run_files(view, problem_text(sentence), sentence);
}

PrepareResult stop_without_main_run(PrepareView& view, const std::string& log_text,
                                    const std::string& problem) {
  PrepareResult result;
  result.problem = problem;
  result.log_text = with_problem_line(log_text, problem);
  result.mainrun_button = ButtonChange::deactivate;
  return finish(view, std::move(result));
}

PrepareResult main_run_ready(PrepareView& view, PreparedRun prepared,
                             const std::string& problem) {
  PrepareResult result;
  result.succeeded = problem.empty();
  result.problem = problem;
  // Main Run adds its line to the text shown now, problem line included.
  if (!problem.empty())
    prepared.prepared_log_text = with_problem_line(prepared.prepared_log_text, problem);
  result.log_text = prepared.prepared_log_text;
  result.mainrun_button = ButtonChange::activate;
  result.prepared = std::move(prepared);
  return finish(view, std::move(result));
}

// Map coefficients, or any region but the map as stored, are made by the
// region code. A map as stored never enters it, so its output stays as it was.
bool made_as_region(const std::string& map_path, const crystal::RegionSettings& region) {
  if (region.kind != crystal::RegionKind::stored) return true;
  const MapKindTest kind = test_map_kind(map_path);
  return kind.status && kind.kind == MapKind::coefficients;
}

struct MapSteps {
  Status status = Status::success();
  bool refused = false;
  bool ccp4 = false;
  bool region = false;  // made here from map coefficients or cut to a region
  MapForZarn map_for_zarn = MapForZarn::chosen_map;
  std::array<std::int32_t, 3> axis_order{};  // of a CCP4 map
  std::string map_file_name;  // the map the model builder is to read
};

// Converts a CCP4 map and normalises the X-PLOR map when needed, telling
// the view how far it is.
MapSteps prepare_map(crystal::ChosenMap& chosen, const MapLocation& location, const PrepareRequest& request,
                     PrepareView& view, const std::string& log_text) {
  std::string map_path = chosen.path();
  const std::string& run_id = request.run_id;
  MapSteps steps;
  const maps::ProgressCallback progress = [&](maps::MapStep step, double fraction) {
    const std::string& name =
        step == maps::MapStep::converting ? location.map_file_name : steps.map_file_name;
    return view.show_progress(log_text + progress_line(step, name, fraction));
  };
  steps.map_file_name = location.map_file_name;
  MapKindTest kind = test_map_kind(map_path);
  if (!kind.status) {
    steps.status = kind.status;
    return steps;
  }
  if (kind.kind == MapKind::coefficients || request.region.kind != crystal::RegionKind::stored) {
    // Made here, in memory, and written with its normalised copy together.
    steps.status = crystal::region_map_steps(chosen, request.region, location.map_folder, run_id,
                                             steps.map_file_name, progress);
    steps.region = true;
    steps.map_for_zarn = steps.map_file_name == run_id + "_normalised.map" ? MapForZarn::normalised_map
                                                                            : MapForZarn::converted_map;
    return steps;
  }
  if (kind.kind == MapKind::ccp4) {
    steps.ccp4 = true;
    steps.axis_order = kind.axis_order;
    // Both steps at once, so that a failure leaves the earlier map files
    // as they were. The model builder reads X-PLOR: without a normalisation
    // it gets the converted map (named so in the progress lines), not the
    // CCP4 file.
    const std::string chosen_name = steps.map_file_name;
    const std::string converted_name = run_id + "_xplor.map";
    steps.map_file_name = converted_name;
    steps.status = maps::ccp4_map_steps(map_path, location.map_folder, run_id, steps.map_file_name, progress);
    steps.refused = map_path == maps::kConversionFailureMarker;
    if (!steps.status) steps.map_file_name = chosen_name;
    steps.map_for_zarn = steps.map_file_name == converted_name ? MapForZarn::converted_map
                                                               : MapForZarn::normalised_map;
    return steps;
  }
  steps.status =
      maps::xplor_map_handler(map_path, location.map_folder, run_id, steps.map_file_name, progress);
  if (steps.map_file_name != location.map_file_name) steps.map_for_zarn = MapForZarn::normalised_map;
  return steps;
}

// The map files a preparation of `run_id` made: the converted (or region)
// map, and its normalised copy when one was written.
std::vector<std::string> made_files(const MapSteps& map, const std::string& run_id) {
  std::vector<std::string> files;
  if (map.ccp4 || map.region) files.push_back(run_id + "_xplor.map");
  if (map.map_for_zarn == MapForZarn::normalised_map) files.push_back(run_id + "_normalised.map");
  return files;
}

MapMade map_made(const MapSteps& map, const std::string& map_folder, const std::string& run_id,
                 const std::string& map_line) {
  return MapMade{map_folder, run_id, made_files(map, run_id), map.map_file_name, map.ccp4,
                 map.region, map.map_for_zarn, map_line};
}

// `name` with the identifier it starts with exchanged for `run_id`.
std::string renamed(const std::string& name, const MapMade& made, const std::string& run_id) {
  return run_id + name.substr(made.run_id.size());
}

// The map steps' files of an earlier preparation, linked (or copied) in
// under this identifier's names.
MapSteps share_map(const MapMade& made, const MapLocation& location, const std::string& run_id) {
  MapSteps steps;
  steps.ccp4 = made.ccp4;
  steps.region = made.region;
  steps.map_for_zarn = made.map_for_zarn;
  steps.map_file_name = made.map_file_name;
  for (const std::string& file : made.files) {
    const std::string name = renamed(file, made, run_id);
    if (file == made.map_file_name) steps.map_file_name = name;
    const platform::SharedFile shared = platform::link_or_copy(
        platform::join_path(made.map_folder, file), platform::join_path(location.map_folder, name));
    if (!shared.status) {
      steps.status = shared.status;
      break;
    }
  }
  return steps;
}

// Every file a preparation may put in place: the staged ones, zarnsetup.inp,
// and the maps that the map steps (or the sharing of an earlier
// preparation's maps) write.
std::vector<std::string> replaced_files(const platform::StagedFiles& staged, const PrepareRequest& request,
                                        const std::string& map_folder, const std::string& map_path) {
  std::vector<std::string> paths = staged.final_paths();
  paths.push_back(platform::join_path(map_folder, kSetupInputName));
  std::vector<std::string> maps;
  if (request.shared_map) {
    for (const std::string& file : request.shared_map->files)
      maps.push_back(renamed(file, *request.shared_map, request.run_id));
  } else {
    maps.push_back(request.run_id + "_normalised.map");
    const MapKindTest kind = test_map_kind(map_path);
    if (!kind.status || kind.kind != MapKind::xplor || request.region.kind != crystal::RegionKind::stored)
      maps.push_back(request.run_id + "_xplor.map");
  }
  for (const std::string& name : maps) paths.push_back(platform::join_path(map_folder, name));
  return paths;
}

// Held for the whole of a preparation, so that a second one of the same
// identifier in the same folder cannot take or replace this one's files.
std::string lock_path(const std::string& map_folder, const std::string& run_id) {
  return identifier_lock_path(map_folder, run_id);
}

// Held likewise for the files every identifier of a folder shares
// (zarnsetup.inp and the scripts, and their temporaries). No identifier
// gives this name: none begins with ".".
std::string folder_lock_path(const std::string& map_folder) {
  return platform::join_path(map_folder, ".quorbit-lock");
}

// The sentence for a lock that another preparation holds or that cannot be
// taken; empty when `lock` is held.
std::string lock_problem(const platform::FileLock& lock, const std::string& busy_sentence) {
  switch (lock.outcome()) {
    case platform::FileLock::Outcome::held:
      return std::string();
    case platform::FileLock::Outcome::busy:
      return busy_sentence;
    case platform::FileLock::Outcome::failed:
      break;
  }
  return lock.problem();
}

// The identifier's lock, then the folder's, each held from here to the end
// of the preparation; the second is not tried when the first is not held.
struct PreparationLocks {
  PreparationLocks(const std::string& map_folder, const std::string& run_id)
      : identifier(lock_path(map_folder, run_id)) {
    problem = lock_problem(identifier, being_prepared_sentence(run_id));
    busy = identifier.outcome() == platform::FileLock::Outcome::busy;
    if (!problem.empty()) return;
    folder.emplace(folder_lock_path(map_folder));
    problem = lock_problem(*folder, kFolderBeingPreparedSentence);
    busy = folder->outcome() == platform::FileLock::Outcome::busy;
  }

  platform::FileLock identifier;
  std::optional<platform::FileLock> folder;
  std::string problem;  // empty when both are held
  bool busy = false;    // another preparation holds one of them
};

// A killed preparation leaves its identifier's lock file behind where the
// system does not remove it (Linux). The holder of the folder's lock clears
// every such file that no preparation holds, so none lasts.
void clear_stale_locks(const std::string& map_folder, const std::string& run_id) {
  namespace fs = std::filesystem;
  const std::string own = run_id + ".quorbit-lock";
  std::error_code error;
  for (fs::directory_iterator entry(fs::u8path(map_folder), error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().u8string();
    const std::string suffix = ".quorbit-lock";
    if (name == own || name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    platform::FileLock stale(platform::join_path(map_folder, name));  // goes with its file when held
  }
}

// Runs the setup step and reports how the preparation ends.
PrepareResult run_setup(const PrepareRequest& request, PrepareView& view,
                        const RunFiles& files, PreparedRun prepared) {
  const std::string batch_program =
      platform::join_path(request.program_folder, batch_program_name(host_dialect()));
  if (!is_file(batch_program))
    return stop_without_main_run(view, prepared.prepared_log_text,
                                 batch_program_missing_sentence(batch_program));

  platform::SetupRun run = platform::run_setup_and_wait(files.setup_script_path, view.event_loop());
  if (run.outcome != platform::SetupRun::Outcome::ended)
    return stop_without_main_run(view, prepared.prepared_log_text, run.problem);
  // The user reads zarnsetup.log and decides whether to go on.
  std::string problem = run.exit_status == 0 ? std::string() : setup_status_sentence(run.exit_status);
  return main_run_ready(view, std::move(prepared), problem);
}

// The first reason not to start, as a sentence; empty when there is none.
// Nothing is written before these are settled.
std::string reason_not_to_start(const PrepareRequest& request, const MapLocation& location,
                                const std::string& cleaned) {
  if (!request.program_folder_problem.empty()) return request.program_folder_problem;
  if (Status id = check_run_id(request.run_id); !id) return id.problem();
  if (Status named = check_map_location(location); !named) return named.problem();
  if (Status letters = check_cleaned_sequence(cleaned); !letters) return letters.problem();
  if (request.region.kind != crystal::RegionKind::stored)
    if (Status region = crystal::check_region_settings(request.region); !region) return region.problem();
  return std::string();
}

}  // namespace

PrepareResult prepare_files(const PrepareRequest& request, PrepareView& view) {
  if (request.chosen_map_path.empty()) return PrepareResult{};
  const std::string map_path = absolute_map_path(request.chosen_map_path);
  const MapLocation location = split_map_path(map_path, host_path_form());
  const std::string cleaned = clean_sequence(request.sequence_text);
  if (std::string reason = reason_not_to_start(request, location, cleaned); !reason.empty())
    return refuse(view, reason);

  const PreparationLocks locks(location.map_folder, request.run_id);
  if (!locks.problem.empty()) {
    PrepareResult refused = refuse(view, locks.problem);
    // Nothing to mend when another preparation holds the files: the user
    // waits and presses again.
    if (locks.busy) refused.prepare_button = ButtonChange::unchanged;
    return refused;
  }
  clear_stale_locks(location.map_folder, request.run_id);
  remove_leftover_temporaries(location.map_folder, request.run_id);
  const auto opening = [&](Preparation preparation) {
    return opening_log_text(request.chosen_map_path, location.map_folder, location.map_file_name,
                            preparation);
  };
  // A region or map coefficients: one line about the map after the opening.
  // Map coefficients read for it are kept for the map steps.
  crystal::ChosenMap chosen(map_path);
  std::string map_line;
  if (request.shared_map) {
    map_line = request.shared_map->map_line;
  } else if (made_as_region(map_path, request.region)) {
    const crystal::MapFacts facts = crystal::describe_map(chosen, request.region);
    map_line = (facts.status ? facts.line : facts.status.problem()) + "\n";
  }
  const std::string log_text = opening(Preparation::under_way) + map_line;
  view.show_log(log_text);

  // Every file but the maps is written under a temporary name first and
  // put in place only once the map steps have succeeded, so that a refusal
  // leaves the folder as it was.
  platform::StagedFiles staged;
  Status sequence = stage_sequence_file(staged, location.map_folder, request.run_id, cleaned);
  if (!sequence) return refuse(view, sequence.problem());
  RunFileInputs inputs{location.map_folder, std::string(), request.program_folder, request.run_id,
                       request.cutoff};
  RunFiles files = stage_run_scripts(staged, host_dialect(), inputs);
  if (!files.status) return refuse(view, files.status.problem());
  // The map steps put their maps in place as they finish, the other files
  // follow: anything that would stop a rename is found before the first.
  if (const platform::Replaceable replaceable = platform::check_replaceable(
          replaced_files(staged, request, location.map_folder, map_path));
      !replaceable.status) {
    PrepareResult refused = refuse(view, replaceable.status.problem());
    // A file held by a run still going on: the user presses again once it has ended.
    if (replaceable.in_use) refused.prepare_button = ButtonChange::unchanged;
    return refused;
  }

  MapSteps map = request.shared_map ? share_map(*request.shared_map, location, request.run_id)
                                    : prepare_map(chosen, location, request, view, log_text);
  if (map.refused) {
    const std::string reason = map.status ? kRefusalSentence : map.status.problem();
    return stop_before_run_files(view, refusal_text(axis_order_sentence(map.axis_order)), reason);
  }
  if (!map.status) return refuse(view, map.status.problem());
  inputs.map_file_name = map.map_file_name;
  Status setup_input = stage_setup_input(staged, inputs);
  if (!setup_input) return refuse(view, setup_input.problem());
  Status committed = staged.commit();
  if (!committed)
    return stop_without_main_run(view, opening(Preparation::not_done), committed.problem());
  view.show_sequence(cleaned);
  const MapMade made = map_made(map, location.map_folder, request.run_id, map_line);

  PreparedRun prepared{location.map_folder, files.complete_script_path,
                       closing_log_text(opening(Preparation::done) + map_line,
                                        map.region ? region_status_text(map.map_for_zarn, map.map_file_name)
                                                   : map_status_text(map.ccp4, map.map_for_zarn, map.map_file_name),
                                        request.cutoff),
                       map_path, request.run_id, map.map_file_name, cleaned, request.resolution};
  PrepareResult result = request.run_setup
                             ? run_setup(request, view, files, std::move(prepared))
                             : main_run_ready(view, std::move(prepared), std::string());
  result.map_made = made;
  return result;
}

MainRunResult main_run(const PreparedRun& run) {
  MainRunResult result;
  Status started = is_file(run.complete_script_path)
                       ? platform::start_detached(run.complete_script_path, run.map_folder)
                       : Status::failure(complete_script_missing_sentence(run.complete_script_path));
  result.started = started.ok();
  result.problem = started.problem();
  result.log_text = started ? run.prepared_log_text + running_line(host_dialect())
                            : with_problem_line(run.prepared_log_text, started.problem());
  return result;
}

}  // namespace quorbit::run
