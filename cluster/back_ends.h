// The back ends behind open_scheduler, one file each.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cluster/scheduler.h"

namespace quorbit::cluster {

// A command line split into words at blanks outside single or double
// quotes; false when a quote is left open.
bool split_words(const std::string& line, std::vector<std::string>& words);

std::unique_ptr<Scheduler> make_local_scheduler();
#ifndef _WIN32
std::unique_ptr<Scheduler> make_slurm_scheduler(const SchedulerSettings& settings);
// Reads and checks the site template; failure: one sentence naming the file.
OpenedScheduler open_template_scheduler(const std::string& file, const SchedulerSettings& settings);
#endif

}  // namespace quorbit::cluster
