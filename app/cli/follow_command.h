// quorbit-prepare's following of the complete run (--follow) and its
// Coot-ready copy of one PDB file (--coot-ready).
#pragma once

#include <string>

#include "run/complete_run.h"

namespace quorbit::cli {

// Looks at the run once a second until it ends, printing each new line of
// the run as it comes to standard output; on a terminal standard error
// shows how long it has gone on. Returns the exit status for the command:
// 0 only when the run finished with its last file, the run's own status
// when that was not 0, and 1 otherwise.
int follow_complete_run(run::CompleteRunWatch& watch);

// Writes the Coot-ready copy of `pdb_path` with the cell and space group of
// the map at `map_path`; returns the command's exit status.
int write_coot_ready_command(const std::string& pdb_path, const std::string& map_path);

}  // namespace quorbit::cli
