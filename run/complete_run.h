// Main Run with the complete run followed: its process watched, the map
// folder looked at, and a Coot-ready copy written of each PDB file the run
// completes. The window looks once a second from a toolkit timeout, the
// command line from a plain sleep loop; neither needs a thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/process.h"
#include "run/map_symmetry.h"
#include "run/run_follower.h"
#include "run/workflow.h"

namespace quorbit::run {

// The files of `folder`; a failure says which folder and why. A PDB file's
// entry tells whether it ends with an END record.
FolderListing list_folder(const std::string& folder);

// The line that says a Coot-ready copy was written, or why it was not.
struct CootCopy {
  bool written = false;
  std::string line;  // without a line break
};
// Writes <name>_coot.pdb beside `pdb_path` with the cell and space group of
// the map at `map_path`. A copy that would be written over that map or over
// the model itself is refused.
CootCopy make_coot_ready_copy(const std::string& pdb_path, const MapSymmetry& map, const std::string& map_path);

// Why no copy of `pdb_path` can be made, found without reading the model:
// the copy would be written over the map at `map_path` or over the model
// itself, or the map gave no cell. Empty when there is no such reason.
std::string coot_copy_refusal(const std::string& pdb_path, const MapSymmetry& map, const std::string& map_path);

// How a PDB file that another program may still be writing was found whole.
enum class ModelEnd {
  end_record,        // it ends with an END record
  stopped_changing,  // its size and time were the same at two looks
  unreadable,        // it could not be looked at; the copy says why
};

// Looks at the PDB file now and after each `pause` until it ends with an
// END record or is the same as at the look before: a copy made then holds
// the whole model.
ModelEnd wait_for_whole_model(const std::string& pdb_path, const std::function<void()>& pause);

// The copy's line with a sentence that says how the model was found whole:
// "model.pdb ends with END." or "model.pdb had stopped changing (no END record)."
std::string with_model_end(const std::string& copy_line, const std::string& pdb_path, ModelEnd end);

// Said once when the map is X-PLOR, which carries no space group.
inline constexpr char kAssumedSpaceGroupLine[] =
    "The X-PLOR map gives no space group: the Coot-ready copies say P 1, with the map's cell.";

class CompleteRunWatch {
 public:
  CompleteRunWatch(const PreparedRun& run, std::unique_ptr<platform::WatchedRun> process,
                   Clock::time_point started, const FolderListing& before);

  // One look at `now`: the process first, then the folder, then the copies.
  void look(Clock::time_point now);

  // The run's lines for the log, the state line last.
  std::string text() const { return follower_.text(); }
  bool ended() const { return follower_.ended(); }
  const RunFollower& follower() const { return follower_; }
  const std::string& map_folder() const { return map_folder_; }
  // The run's process id (of its job script, where one records its facts).
  std::int64_t process_id() const { return process_->process_id(); }

 private:
  void copy_for_coot(const std::string& name);

  std::string map_folder_;
  std::string map_path_;
  std::unique_ptr<platform::WatchedRun> process_;
  RunFollower follower_;
  std::optional<MapSymmetry> map_;  // read at the first copy
  PreparedRun run_;
};

struct FollowedMainRun {
  MainRunResult result;                     // as main_run gives it
  std::unique_ptr<CompleteRunWatch> watch;  // set when the run started
};

// Main Run, with the run kept in view.
FollowedMainRun main_run_followed(const PreparedRun& run);

// True when `chosen_map_path` lies in the folder of a run that `watch`
// still sees going: a Prepare Files there would rewrite that run's input.
bool would_rewrite_input(const CompleteRunWatch& watch, const std::string& chosen_map_path);

// The warning shown in its place, until Prepare Files is pressed again.
inline constexpr char kRewriteWarningLine[] =
    "WARNING: the complete run in this map folder is still going, and Prepare Files would "
    "rewrite its input files. Press Prepare Files again to go on all the same.\n";

}  // namespace quorbit::run
