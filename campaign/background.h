// A campaign handed over: the submissions that can be made now, and a
// quorbit-prepare --drive left running in the background for the runs that
// wait their turn, so that nothing else needs to stay open.
#pragma once

#include <string>
#include <vector>

#include "cluster/scheduler.h"
#include "platform/status.h"

namespace quorbit::campaign {

// One round of submissions for each campaign file. Failure: the sentence of
// the first refused submission (those runs are marked not submitted).
Status submit_now(const std::vector<std::string>& campaign_files, cluster::Scheduler& scheduler);

// Starts `<program_folder>/quorbit-prepare --drive <map_folder>` hidden and
// detached, through a small script in the map folder, as Main Run starts a
// run. A driver already at work on the folder lets the new one end at once.
Status start_driver(const std::string& map_folder, const std::string& program_folder);

// The map folders of the campaign files, each once.
std::vector<std::string> folders_of(const std::vector<std::string>& campaign_files);

}  // namespace quorbit::campaign
