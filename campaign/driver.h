// A campaign's runs on their back end: what each run's job is doing, the
// next submissions (at most `jobs` runs at once on this machine), and
// cancelling. Every call is one look: the command that follows the runs,
// --status and the window call them at their own pace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "campaign/record.h"
#include "cluster/scheduler.h"
#include "run/run_follower.h"

namespace quorbit::campaign {

// How a run stands, as --status and the window tell it.
struct RunStatus {
  RunRecord record;
  std::string where;
  // "queued", "running", "set up", "finished", "FAILED", "cancelled",
  // "lost" or "not submitted".
  std::string state;
  std::string state_text;  // "running for 1:05", "FAILED with status 3", ...
  std::optional<int> exit_status;
  std::optional<std::int64_t> running_seconds;
  std::optional<std::int64_t> started;  // of the job that counts, since the epoch
  run::Stage stage = run::Stage::none;
  bool complete_job = false;  // the state is the complete run's
  bool ended = false;         // nothing more will happen to it
};

// The state of every run, from one ask of the scheduler; `now` in seconds
// since the epoch.
std::vector<RunStatus> look_at_runs(const Campaign& campaign, cluster::Scheduler& scheduler,
                                    std::int64_t now);

struct Advanced {
  // Failure: a submission was refused; that run and those after it that
  // were due are marked not_submitted with the sentence.
  Status status = Status::success();
  bool changed = false;  // the campaign is to be written
  bool ended = false;    // every run has ended
};

// Moves the campaign on: a finished setup run makes its run ready, and as
// many runs are submitted as the back end takes now.
Advanced advance(Campaign& campaign, cluster::Scheduler& scheduler);

// Cancels the named runs (all when `run_ids` is empty): a submitted job
// through the scheduler, a run still waiting by its record. Failure names
// the first run that could not be cancelled, or an identifier not in the
// campaign.
Status cancel_runs(Campaign& campaign, cluster::Scheduler& scheduler,
                   const std::vector<std::string>& run_ids, std::vector<std::string>& cancelled);

// "lyso_c1.2  1.2  lyso.map  local  running for 0:12  trace", padded so
// the columns line up across `statuses`.
std::vector<std::string> status_lines(const std::vector<RunStatus>& statuses);
// The same as a JSON array of objects. With `judged`, each object has a
// "best" key too: its run's best model's figures and place in the table
// ("rank", 1 for the best), or null when no model of the run was judged.
struct JudgedRun;
std::string status_json(const std::vector<RunStatus>& statuses, const std::vector<JudgedRun>* judged = nullptr);

// The last of trace, extend and expand whose PDB file the run wrote.
run::Stage stage_reached(const std::string& run_folder, const std::string& run_id);

}  // namespace quorbit::campaign
