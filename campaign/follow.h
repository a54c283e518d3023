// Following a campaign's complete runs as one run is followed: each run's
// PDB files as they appear, a Coot-ready copy of each once it is complete,
// and how the run ended; plus a line whenever a run's state changes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "campaign/driver.h"
#include "run/map_symmetry.h"
#include "run/run_follower.h"

namespace quorbit::campaign {

class CampaignFollow {
 public:
  // One look at the runs as `statuses` tell them; returns the new lines,
  // each "<id>: ..." without a line break.
  std::vector<std::string> look(const std::vector<RunStatus>& statuses, run::Clock::time_point now);

  // True once every run followed ended with its last stage's file.
  bool all_finished_well(const std::vector<RunStatus>& statuses) const;

 private:
  struct Followed {
    std::unique_ptr<run::RunFollower> follower;
    std::optional<run::MapSymmetry> map;
    std::size_t lines_told = 0;
  };
  std::vector<std::string> look_at_run(const RunStatus& status, run::Clock::time_point now);

  std::map<std::string, std::string> states_told_;  // by run folder
  std::map<std::string, Followed> followed_;        // by run folder
};

}  // namespace quorbit::campaign
