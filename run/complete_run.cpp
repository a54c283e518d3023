// The complete run followed: looks at its process and folder, and its
// Coot-ready copies.
#include "run/complete_run.h"

#include <filesystem>
#include <system_error>

#include "cluster/job_facts.h"
#include "crystal/coot_model.h"
#include "platform/files.h"
#include "run/log_texts.h"
#include "run/map_location.h"
#include "run/model_figures.h"

namespace quorbit::run {

namespace fs = std::filesystem;

namespace {

// The error goes unread: a path that is missing or cannot be reached simply counts as no file, and
// nothing is thrown.
bool is_file(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(fs::u8path(path), error);
}

// Raw ticks of the file system's own clock, good for comparing two looks at a file but not as a
// calendar time. The count means nothing when `error` is set, so callers test that first.
std::int64_t file_ticks(const fs::directory_entry& entry, std::error_code& error) {
  return static_cast<std::int64_t>(entry.last_write_time(error).time_since_epoch().count());
}

// Only A to Z are folded, byte by byte, so the locale plays no part and UTF-8 names are left
// alone: "MODEL.PDB" passes, "model.pdb.gz" does not.
bool is_pdb_name(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ending = name.substr(name.size() - 4);
  for (char& c : ending)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ending == ".pdb";
}

std::string file_name(const std::string& path) { return fs::u8path(path).filename().u8string(); }

// The copy lands beside its model, under the name that coot_ready_name makes from the model's.
std::string coot_copy_path(const std::string& pdb_path) {
  const fs::path path = fs::u8path(pdb_path);
  return (path.parent_path() / fs::u8path(crystal::coot_ready_name(path.filename().u8string()))).u8string();
}

// The refusal when the copy would take the place of the map or the model.
std::string clash_line(const std::string& pdb_path, const std::string& copy_path, const std::string& map_path) {
  // Compares the files themselves through same_file; null means the copy takes the place of
  // neither input, and the caller gets an empty line.
  const char* over = platform::same_file(copy_path, pdb_path) ? "the model itself"
                     : platform::same_file(copy_path, map_path) ? "the map"
                                                      : nullptr;
  if (!over) return std::string();
  return "No Coot-ready copy of " + file_name(pdb_path) + ": the copy, " + file_name(copy_path) +
         ", would be written over " + over + ".";
}

struct FileLook {
  bool seen = false;
  std::uintmax_t size = 0;
  std::int64_t modified = 0;
  // Two failed looks are not equal: a file that could not be seen must not pass for one that
  // stopped changing.
  bool operator==(const FileLook& other) const {
    return seen && other.seen && size == other.size && modified == other.modified;
  }
};

// `seen` becomes true only when both the size and the time were read, so a file that vanishes
// halfway through counts as not seen.
FileLook look_at(const std::string& path) {
  FileLook look;
  std::error_code error;
  const fs::directory_entry entry(fs::u8path(path), error);
  if (error) return look;
  look.size = entry.file_size(error);
  if (!error) look.modified = file_ticks(entry, error);
  look.seen = !error;
  return look;
}

}  // namespace

FolderListing list_folder(const std::string& folder) {
  FolderListing listing;
  std::error_code error;
  fs::directory_iterator it(fs::u8path(folder), error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    // Kept apart from `error`, so trouble with one file drops that file and does not end the
    // listing.
    std::error_code entry_error;
    if (!it->is_regular_file(entry_error)) continue;
    FolderEntry entry;
    entry.name = it->path().filename().u8string();
    entry.size = it->file_size(entry_error);
    entry.modified = file_ticks(*it, entry_error);
    if (is_pdb_name(entry.name))
      entry.ends_with_end = crystal::ends_with_end_record(it->path().u8string());
    // A file that went between the listing and the look is left out.
    if (!entry_error) listing.entries.push_back(std::move(entry));
  }
  if (error) {
    listing.status = Status::failure("Cannot look in the map folder " + folder + ": " +
                                     error.message() + ".");
    // A listing cut short is emptied, so that files it did not reach are not taken for files that
    // are absent.
    listing.entries.clear();
  }
  return listing;
}

// An empty result means the copy may be written. The clash is tested first, as it needs nothing
// from the map's contents.
std::string coot_copy_refusal(const std::string& pdb_path, const MapSymmetry& map, const std::string& map_path) {
  if (std::string clash = clash_line(pdb_path, coot_copy_path(pdb_path), map_path); !clash.empty()) return clash;
  if (!map.status) return "No Coot-ready copy of " + file_name(pdb_path) + ": " + map.status.problem();
  return std::string();
}

CootCopy make_coot_ready_copy(const std::string& pdb_path, const MapSymmetry& map, const std::string& map_path) {
  CootCopy copy;
  // Asked before anything is written, because the writer would otherwise replace an input. `line`
  // ends up filled in each case: the refusal, the success or the writer's problem.
  copy.line = coot_copy_refusal(pdb_path, map, map_path);
  if (!copy.line.empty()) return copy;
  const std::string copy_path = coot_copy_path(pdb_path);
  const std::string copy_name = file_name(copy_path);
  Status written = crystal::write_coot_ready(pdb_path, copy_path, map.symmetry);
  copy.written = written.ok();
  copy.line = written ? "Coot-ready copy written: " + copy_name + " (" +
                            crystal::space_group_name(map.symmetry.space_group_number) + ")."
                      : written.problem();
  return copy;
}

// Looks, pauses and looks again until the file has its END record, holds still or cannot be seen.
// With no END record, sizes of 4000 and then 9000 bytes bring another round, while 9000 twice with
// the same time ends the wait. There is no limit on rounds, and `pause` alone sets how long a file
// must hold still.
ModelEnd wait_for_whole_model(const std::string& pdb_path, const std::function<void()>& pause) {
  FileLook last = look_at(pdb_path);
  for (;;) {
    if (!last.seen) return ModelEnd::unreadable;
    if (crystal::ends_with_end_record(pdb_path)) return ModelEnd::end_record;
    pause();
    const FileLook now = look_at(pdb_path);
    if (now == last) return ModelEnd::stopped_changing;
    // A file that vanished during the pause is caught by the `seen` test at the top of the next
    // round.
    last = now;
  }
}

std::string with_model_end(const std::string& copy_line, const std::string& pdb_path, ModelEnd end) {
  const std::string name = file_name(pdb_path);
  switch (end) {
    case ModelEnd::end_record:
      return copy_line + " " + name + " ends with END.";
    case ModelEnd::stopped_changing:
      return copy_line + " " + name + " had stopped changing (no END record).";
    case ModelEnd::unreadable:
      // Nothing is known about how the file ends, so the line stays as it was.
      break;
  }
  return copy_line;
}

// Takes over the process handle. `before` must be a listing made before the run started, as the
// follower gets it as the starting state of the folder.
CompleteRunWatch::CompleteRunWatch(const PreparedRun& run,
                                   std::unique_ptr<platform::WatchedRun> process,
                                   Clock::time_point started, const FolderListing& before)
    : map_folder_(run.map_folder), map_path_(run.map_path), process_(std::move(process)),
      follower_(run.run_id, started, before), run_(run) {}

void CompleteRunWatch::look(Clock::time_point now) {
  if (follower_.ended()) return;
  // The process is checked before the folder is listed. When the check says it has ended, the
  // listing that follows therefore includes the last files that process wrote; the other order
  // could miss them.
  const platform::RunCheck check = process_->check();
  if (check.state == platform::RunCheck::State::lost) {
    follower_.lose(now, check.problem);
    return;
  }
  // Stays empty while the run goes on, which keeps "still running" distinct from an exit status of
  // 0.
  std::optional<int> exit_status;
  if (check.state == platform::RunCheck::State::ended) exit_status = check.exit_status;
  for (const std::string& name : follower_.look(now, list_folder(map_folder_), exit_status))
    copy_for_coot(name);
}

void CompleteRunWatch::copy_for_coot(const std::string& name) {
  // The map is read for the first model and the result kept, even a failed one, so the line about
  // an assumed space group is added at most once per watch.
  if (!map_) {
    map_ = read_map_symmetry(map_path_);
    if (map_->status && map_->space_group_assumed) follower_.add_line(kAssumedSpaceGroupLine);
  }
  const std::string path = platform::join_path(map_folder_, name);
  const CootCopy copy = make_coot_ready_copy(path, *map_, map_path_);
  follower_.add_line(copy.line);
  // A file that could not be copied (cut short by a crash, no atoms, a map
  // that cannot be read) has no figures either; its line said why.
  if (!copy.written) return;
  // The figures are worked out from the model itself, not from its Coot-ready copy, and take both
  // the model builder's map in the run folder and the run's input map.
  const ModelFigureInputs inputs =
      model_figure_inputs(platform::join_path(map_folder_, run_.model_builder_map), run_.sequence, run_.resolution,
                          run_.map_path, *map_);
  follower_.add_line(model_figures_line(path, name, inputs));
}

namespace {

// The script to start for the complete run. Where a job script can record
// the run's own facts beside it (its start, and its exit status and end
// time), that job script, which runs the complete-run script and ends with
// its status: a later Quorbit then knows how the run went from the folder
// alone. The complete-run script itself is as Prepare Files wrote it.
std::string recorded_start(const PreparedRun& run) {
#ifdef _WIN32
  return run.complete_script_path;
#else
  cluster::JobRequest job;
  job.name = run.run_id + "-complete";
  job.run_folder = run.map_folder;
  // Only the file name, since the job is given the script's folder separately as `run_folder`.
  job.script = fs::u8path(run.complete_script_path).filename().u8string();
  job.step = "complete";
  const cluster::JobScript script = cluster::write_job_script(cluster::host_job_script_kind(), job);
  // If the job script cannot be written, the run still starts from the plain script; it only goes
  // without the recorded facts.
  return script.status ? script.path : run.complete_script_path;
#endif
}

}  // namespace

FollowedMainRun main_run_followed(const PreparedRun& run) {
  FollowedMainRun followed;
  // Listed before the start, so that no file the new run makes can appear among those that were
  // already there.
  const FolderListing before = list_folder(run.map_folder);
  const Clock::time_point started = Clock::now();
  platform::WatchedStart start;
  if (is_file(run.complete_script_path))
    start = platform::start_watched(recorded_start(run), run.map_folder);
  else
    start.status = Status::failure(complete_script_missing_sentence(run.complete_script_path));
  MainRunResult& result = followed.result;
  // On a failed start `watch` stays null and the problem goes into both `problem` and the log
  // text, so callers must test `watch` before using it.
  result.started = start.status.ok();
  result.problem = start.status.problem();
  result.log_text = start.status ? run.prepared_log_text + running_line(host_dialect())
                                 : with_problem_line(run.prepared_log_text, start.status.problem());
  if (start.run)
    followed.watch = std::make_unique<CompleteRunWatch>(run, std::move(start.run), started, before);
  return followed;
}

// True while the watched run goes on and the chosen map lies in the folder that run writes to. An
// ended run or an empty path gives false.
bool would_rewrite_input(const CompleteRunWatch& watch, const std::string& chosen_map_path) {
  if (watch.ended() || chosen_map_path.empty()) return false;
  const std::string folder =
      split_map_path(absolute_map_path(chosen_map_path), host_path_form()).map_folder;
  std::error_code error;
  // Compares the folders on disk, so two spellings of one folder match. When that fails, for
  // instance because a folder does not exist, the texts must be identical.
  bool same = fs::equivalent(fs::u8path(folder), fs::u8path(watch.map_folder()), error);
  return error ? folder == watch.map_folder() : same;
}

}  // namespace quorbit::run
