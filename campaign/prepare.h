// Preparing a campaign's runs: each in its own run folder, with the files
// one Prepare Files writes for that map in that folder, the map made for
// the model builder once per map and region and shared by hard links.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "campaign/plan.h"
#include "campaign/record.h"
#include "platform/status.h"

namespace quorbit::campaign {

// What every run of a campaign shares.
struct CampaignSettings {
  std::string name;  // names the campaign file: <name>.quorbit-campaign
  std::string sequence_text;
  std::string program_folder;
  std::string program_folder_problem;
  std::string where = "local";
  int jobs = 1;
  std::string scheduler_options;
  // For judging the models of a map (map coefficients give their own);
  // empty keeps what an earlier campaign of the same name was given.
  std::optional<double> resolution;
  bool main_run = false;
  bool resume = false;   // keep the runs an earlier campaign submitted
  bool replace = false;  // prepare every run again
};

struct PreparedCampaign {
  // Failure: one sentence; the runs prepared before it are recorded as
  // waiting and nothing is submitted.
  Status status = Status::success();
  std::vector<std::string> campaign_files;  // one for each map folder
};

// True for a run whose job may still be queued or running.
using ActiveTest = std::function<bool(const RunRecord&)>;
// Each line of what is done, as it is done.
using Report = std::function<void(const std::string& line)>;

// Refuses, before anything is written, run folders that are there already
// (unless resume or replace is asked for, and replace only when none of
// their runs is still active); then prepares each run that is not yet,
// and writes the campaign files.
PreparedCampaign prepare_campaign(const Plan& plan, const CampaignSettings& settings,
                                  const ActiveTest& active, const Report& report);

}  // namespace quorbit::campaign
