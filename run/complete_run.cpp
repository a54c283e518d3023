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

bool is_file(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(fs::u8path(path), error);
}

std::int64_t file_ticks(const fs::directory_entry& entry, std::error_code& error) {
  return static_cast<std::int64_t>(entry.last_write_time(error).time_since_epoch().count());
}

}  // namespace

FolderListing list_folder(const std::string& folder) {
  FolderListing listing;
  std::error_code error;
  fs::directory_iterator it(fs::u8path(folder), error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code entry_error;
    if (!it->is_regular_file(entry_error)) continue;
    FolderEntry entry;
    entry.name = it->path().filename().u8string();
    entry.size = it->file_size(entry_error);
    entry.modified = file_ticks(*it, entry_error);
    // A file that went between the listing and the look is left out.
    if (!entry_error) listing.entries.push_back(std::move(entry));
  }
  if (error) {
    listing.status = Status::failure("Cannot look in the map folder " + folder + ": " +
                                     error.message() + ".");
    listing.entries.clear();
  }
  return listing;
}

CootCopy make_coot_ready_copy(const std::string& pdb_path, const MapSymmetry& map) {
  CootCopy copy;
  if (!map.status) {
    copy.line = "No Coot-ready copy of " + fs::u8path(pdb_path).filename().u8string() + ": " +
                map.status.problem();
    return copy;
  }
  const fs::path path = fs::u8path(pdb_path);
  const std::string copy_name = crystal::coot_ready_name(path.filename().u8string());
  const std::string copy_path = (path.parent_path() / fs::u8path(copy_name)).u8string();
  Status written = crystal::write_coot_ready(pdb_path, copy_path, map.symmetry);
  copy.written = written.ok();
  copy.line = written ? "Coot-ready copy written: " + copy_name + " (" +
                            crystal::space_group_name(map.symmetry.space_group_number) + ")."
                      : written.problem();
  return copy;
}

CompleteRunWatch::CompleteRunWatch(const PreparedRun& run,
                                   std::unique_ptr<platform::WatchedRun> process,
                                   Clock::time_point started, const FolderListing& before)
    : map_folder_(run.map_folder), map_path_(run.map_path), process_(std::move(process)),
      follower_(run.run_id, started, before), run_(run) {}

void CompleteRunWatch::look(Clock::time_point now) {
  if (follower_.ended()) return;
  const platform::RunCheck check = process_->check();
  if (check.state == platform::RunCheck::State::lost) {
    follower_.lose(now, check.problem);
    return;
  }
  std::optional<int> exit_status;
  if (check.state == platform::RunCheck::State::ended) exit_status = check.exit_status;
  for (const std::string& name : follower_.look(now, list_folder(map_folder_), exit_status))
    copy_for_coot(name);
}

void CompleteRunWatch::copy_for_coot(const std::string& name) {
  if (!map_) {
    map_ = read_map_symmetry(map_path_);
    if (map_->status && map_->space_group_assumed) follower_.add_line(kAssumedSpaceGroupLine);
  }
  const std::string path = platform::join_path(map_folder_, name);
  const CootCopy copy = make_coot_ready_copy(path, *map_);
  follower_.add_line(copy.line);
  // A file that could not be copied (cut short by a crash, no atoms, a map
  // that cannot be read) has no figures either; its line said why.
  if (!copy.written) return;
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
  job.script = fs::u8path(run.complete_script_path).filename().u8string();
  job.step = "complete";
  const cluster::JobScript script = cluster::write_job_script(cluster::host_job_script_kind(), job);
  return script.status ? script.path : run.complete_script_path;
#endif
}

}  // namespace

FollowedMainRun main_run_followed(const PreparedRun& run) {
  FollowedMainRun followed;
  const FolderListing before = list_folder(run.map_folder);
  const Clock::time_point started = Clock::now();
  platform::WatchedStart start;
  if (is_file(run.complete_script_path))
    start = platform::start_watched(recorded_start(run), run.map_folder);
  else
    start.status = Status::failure(complete_script_missing_sentence(run.complete_script_path));
  MainRunResult& result = followed.result;
  result.started = start.status.ok();
  result.problem = start.status.problem();
  result.log_text = start.status ? run.prepared_log_text + running_line(host_dialect())
                                 : with_problem_line(run.prepared_log_text, start.status.problem());
  if (start.run)
    followed.watch = std::make_unique<CompleteRunWatch>(run, std::move(start.run), started, before);
  return followed;
}

bool would_rewrite_input(const CompleteRunWatch& watch, const std::string& chosen_map_path) {
  if (watch.ended() || chosen_map_path.empty()) return false;
  const std::string folder =
      split_map_path(absolute_map_path(chosen_map_path), host_path_form()).map_folder;
  std::error_code error;
  bool same = fs::equivalent(fs::u8path(folder), fs::u8path(watch.map_folder()), error);
  return error ? folder == watch.map_folder() : same;
}

}  // namespace quorbit::run
