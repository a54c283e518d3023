// quorbit-prepare's campaigns: many runs prepared, submitted and followed
// (--cutoff with a list, several --map, --campaign TABLE), and the commands
// that look after them later (--status, --cancel, --drive).
#pragma once

#include <string>
#include <vector>

#include "app/cli/prepare_options.h"

namespace quorbit::cli {

// Plans, prepares and submits the campaign; with --follow stays until every
// run has ended. Returns the command's exit status.
int campaign_command(const PrepareOptions& options, const std::string& sequence_text);

int status_command(const std::string& folder, bool json);
int cancel_command(const std::string& folder, const std::vector<std::string>& run_ids);
// Submits the waiting runs of the folder's campaigns as places free up,
// until every run has ended; what --main-run leaves in the background.
int drive_command(const std::string& folder);

}  // namespace quorbit::cli
