// The campaign file: a campaign's runs in one map folder, their run folders,
// where they went, their job ids and how far each got. It is written whole
// or not at all, and every change is made under a lock, so that the command
// that follows the runs, a --cancel from another shell and the window can
// share it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace quorbit::campaign {

// "<name>.quorbit-campaign" in the map folder.
inline constexpr char kCampaignFileEnding[] = ".quorbit-campaign";

// How far Quorbit took a run; the job's own state comes from the scheduler
// and the run folder.
enum class Phase {
  waiting,        // prepared; its setup job not yet submitted
  setup,          // the setup job was submitted (setup_job)
  ready,          // the setup run finished; the complete run not yet submitted
  complete,       // the complete run was submitted (complete_job)
  not_submitted,  // the last submission failed (note says why); --resume tries again
  cancelled,      // cancelled before it was submitted
};
const char* phase_name(Phase phase);

struct RunRecord {
  std::string run_id;
  std::string cutoff;  // as zarnsetup.inp holds it, "1.2"
  std::string map_path;
  std::string run_folder;
  bool main_run = false;  // the complete run follows the setup run
  Phase phase = Phase::waiting;
  std::string setup_job;
  std::string complete_job;
  std::string note;  // why a submission failed
  // The resolution the campaign was given for judging its models, in
  // Angstrom as given ("2.0"); empty when none was. Kept once for the
  // whole campaign in its file.
  std::string resolution;
};

struct Campaign {
  std::string path;  // the campaign file
  std::string where = "local";  // "local", "slurm" or "template:<file>"
  int jobs = 1;                 // local: complete runs at once
  std::string scheduler_options;  // as given, passed on to every submission
  std::string resolution;  // for judging the models of a map; empty: none given
  std::vector<RunRecord> runs;
};

std::string campaign_file_path(const std::string& map_folder, const std::string& name);

// Writes the whole file under a temporary name and renames it into place.
Status write_campaign(const Campaign& campaign);

struct ReadCampaign {
  Status status = Status::success();
  Campaign campaign;
};
ReadCampaign read_campaign(const std::string& path);

// The campaign files of a folder, in name order.
std::vector<std::string> campaign_files(const std::string& folder);

// Reads the file, lets `change` change it, and writes it back, all under
// the campaign's lock (waiting a few seconds for another holder). `change`
// returns false when nothing is to be written.
Status update_campaign(const std::string& path, const std::function<bool(Campaign&)>& change);

// A single run started by Main Run, recorded as a campaign of one run in its
// map folder (<run_id>.quorbit-campaign; its run folder is the map folder),
// so that a later Quorbit finds it with the campaigns' runs. `job_id` is
// the process id of its job on this machine.
Status record_main_run(const std::string& map_folder, const std::string& run_id,
                       const std::string& map_path, const std::string& job_id);

}  // namespace quorbit::campaign
