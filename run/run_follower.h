// Following the complete run from the outside: what the map folder and the
// run's process show at each look, turned into the lines of the log. Plain
// logic that is given the time and the folder listing, so it can be checked
// with any sequence of looks; complete_run.h does the looking.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace quorbit::run {

using Clock = std::chrono::system_clock;

// One file of the map folder. `modified` is the file's time in the file
// system's own ticks: only compared, never shown.
struct FolderEntry {
  std::string name;
  std::uintmax_t size = 0;
  std::int64_t modified = 0;
  // For a PDB file: it ends with an END record, so its writer is done.
  bool ends_with_end = true;
};

struct FolderListing {
  Status status = Status::success();  // failure: the folder could not be read
  std::vector<FolderEntry> entries;
};

// The model builder's three stages, in the order it writes their PDB files.
enum class Stage { none, trace, extend, expand };

// The stage whose word ("trace", "extend", "expand") the name holds, in any
// case; none for a name that holds none of them.
Stage stage_of(const std::string& file_name);

// "0:05:07": hours, minutes and seconds, for a time that may run to days.
std::string duration_text(std::chrono::seconds elapsed);

class RunFollower {
 public:
  // `before` is the folder as it was when the run was started: a file
  // already there counts only once the run has changed it.
  RunFollower(std::string run_id, Clock::time_point started, const FolderListing& before);

  // One look, at `now`: `listing` is the folder as it is now, and
  // `exit_status` is set once the run has ended (a look after the end must
  // list the folder after learning of it). Returns the names of run files
  // to copy now: complete ones, which end with an END record and whose size
  // and time have not changed since the last look, or every one once the
  // run has ended; each version of a file is handed out once. A file that
  // only paused, its writer not yet done, is not copied in part.
  std::vector<std::string> look(Clock::time_point now, const FolderListing& listing,
                                std::optional<int> exit_status);
  // The run could no longer be watched: the follower ends with `problem`.
  void lose(Clock::time_point now, const std::string& problem);

  // Adds a line (a copy written or refused) after the file lines so far.
  void add_line(const std::string& line);

  // Every line so far, each ending in a line break; the state line, which
  // says how long the run has gone on ("running for 1 h 05 min.") or how
  // it ended, comes last.
  std::string text() const;
  bool ended() const { return ended_; }
  Stage stage() const { return stage_; }
  // The run's exit status once it has ended; -1 when it was lost.
  int exit_status() const { return exit_status_; }
  // True once ended with status 0 and the last stage's file written.
  bool finished_well() const { return ended_ && exit_status_ == 0 && stage_ == Stage::expand; }

 private:
  struct Seen {
    std::string name;
    std::uintmax_t size;
    std::int64_t modified;
    bool handed_out;  // this version has been handed out for copying
  };
  bool is_run_file(const FolderEntry& entry) const;
  void note_listing_problem(const FolderListing& listing);
  std::string state_line() const;

  std::string run_id_;
  Clock::time_point started_;
  Clock::time_point last_look_;
  std::vector<FolderEntry> before_;
  std::vector<Seen> seen_;  // run files, in the order they appeared
  std::vector<std::string> lines_;
  std::string listing_problem_;  // the last one reported, so it is said once
  Stage stage_ = Stage::none;
  bool ended_ = false;
  int exit_status_ = -1;
  std::string lost_problem_;
};

}  // namespace quorbit::run
