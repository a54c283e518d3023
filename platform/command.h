// Running a program with its arguments and collecting what it says: for a
// scheduler's commands (sbatch, squeue, scancel and a site's own). The
// arguments go to the program as they are: no shell reads them.
#pragma once

#include <string>
#include <vector>

#include "platform/status.h"

namespace quorbit::platform {

struct CommandOutput {
  // Failure when the program could not be run at all (not installed, say)
  // or did not end within the time limit; one sentence naming it.
  Status status = Status::success();
  bool not_found = false;  // the program is not there to run
  int exit_status = 0;     // 128 + the signal for a program ended by one
  std::string out;         // its standard output
  std::string err;         // its standard error
};

// Runs arguments[0] (looked up on the PATH when it names no folder) with
// standard input from /dev/null, waits at most `limit_seconds` for it and
// returns its output. POSIX only: the scheduler back ends are for Linux.
CommandOutput run_command(const std::vector<std::string>& arguments, int limit_seconds = 60);

}  // namespace quorbit::platform
