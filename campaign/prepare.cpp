// A campaign's runs prepared through the Prepare Files workflow itself, each
// with its map linked into its run folder, so that every folder holds what
// one Prepare Files of that map in that folder writes.
#include "campaign/prepare.h"

#include <charconv>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/files.h"
#include "run/run_files.h"
#include "run/workflow.h"

namespace quorbit::campaign {

namespace fs = std::filesystem;

namespace {

// The workflow's log is not shown run by run; the last text is kept for a
// failure.
class QuietView : public run::PrepareView {
 public:
  void show_log(const std::string& text) override { last = text; }
  void show_sequence(const std::string&) override {}
  std::string last;
};

// Paths are UTF-8 text throughout, hence u8path. The overload with an error code is used so that a
// folder that cannot be looked at does not throw out of the preparation.
bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::u8path(path), error);
}

// A linear search that returns the first record with this identifier, or nullptr when the campaign
// has none. The identifier is compared within one campaign only, so the same run_id may occur in
// the file of another map folder.
const RunRecord* find_run(const Campaign& campaign, const std::string& run_id) {
  for (const RunRecord& run : campaign.runs)
    if (run.run_id == run_id) return &run;
  return nullptr;
}

// The pointer leads into campaign.runs and holds only until that vector grows, so prepare_campaign
// looks the record up afresh for each run and does not use it after push_back.
RunRecord* find_run(Campaign& campaign, const std::string& run_id) {
  for (RunRecord& run : campaign.runs)
    if (run.run_id == run_id) return &run;
  return nullptr;
}

// "2", "1.85": the shortest text that reads back as the value.
std::string resolution_text(double angstrom) {
  // The shortest form of a double takes at most 24 characters, so 32 are enough and the call
  // cannot run out of room. to_chars writes no closing zero; the length comes from written.ptr.
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, angstrom);
  return std::string(text, written.ptr);
}

// The campaign file of each map folder the plan touches, as it is now (or
// new and empty).
std::map<std::string, Campaign> campaigns_of(const Plan& plan, const CampaignSettings& settings) {
  std::map<std::string, Campaign> campaigns;
  for (const PlannedRun& run : plan.runs) {
    // Runs of one map folder share one campaign, so the file is read once, for the first of them.
    // A plan over maps in two folders gives two entries here and two campaign files in the end.
    if (campaigns.count(run.map_folder)) continue;
    const std::string path = campaign_file_path(run.map_folder, settings.name);
    Campaign campaign;
    if (exists(path)) {
      ReadCampaign read = read_campaign(path);
      if (read.status) campaign = std::move(read.campaign);
    }
    // The settings of this call replace those in the file, so a resumed campaign can go to another
    // scheduler or use another number of jobs. The recorded runs stay as they were read.
    campaign.path = path;
    campaign.where = settings.where;
    campaign.jobs = settings.jobs;
    campaign.scheduler_options = settings.scheduler_options;
    // The resolution alone is replaced only when one was given; otherwise the text read from the
    // file stays.
    if (settings.resolution) campaign.resolution = resolution_text(*settings.resolution);
    // Each record carries a copy of the campaign's resolution, so the copies must follow when it
    // changes.
    for (RunRecord& r : campaign.runs) r.resolution = campaign.resolution;
    campaigns[run.map_folder] = std::move(campaign);
  }
  return campaigns;
}

// The first reason not to touch any run folder, or empty.
std::string folders_refused(const Plan& plan, const CampaignSettings& settings,
                            const std::map<std::string, Campaign>& campaigns,
                            const ActiveTest& active) {
  // The whole plan is checked before the first folder is touched. Were this done run by run in
  // prepare_campaign, a refusal at the fifth run would come after four had been replaced.
  for (const PlannedRun& run : plan.runs) {
    if (!exists(run.run_folder)) continue;
    if (!settings.resume && !settings.replace)
      return "The run folder " + run.run_folder +
             " is there from an earlier campaign; give --resume to submit the runs that have not "
             "run, or --replace to prepare them all again.";
    // campaigns.at cannot throw here: campaigns_of made an entry for the map folder of each
    // planned run. A folder without a record has no job to ask about, so replace goes ahead with
    // it.
    const RunRecord* record = find_run(campaigns.at(run.map_folder), run.run_id);
    if (settings.replace && record && active(*record))
      return "The run " + run.run_id +
             " is still queued or running, so it cannot be replaced; cancel it first (--cancel " +
             run.map_folder + " " + run.run_id + ") or wait for it to end.";
  }
  return std::string();
}

// What the resumed campaign does with a run it recorded; false when the run
// is to be prepared again.
bool keep_recorded(RunRecord& record, bool main_run) {
  // A recorded setup job decides where the run takes up again. With setup_job empty it goes back
  // to waiting and starts from the setup run; with an id there it goes to ready and only the
  // complete run is left to submit. The note told of the earlier failure and goes with it.
  if (record.phase == Phase::not_submitted || record.phase == Phase::cancelled) {
    record.phase = record.setup_job.empty() ? Phase::waiting : Phase::ready;
    record.note.clear();
  }
  // Resuming can add the complete run to a run that has not reached it, but never takes it away:
  // main_run is only ever set to true here. Runs in setup or complete keep what they had.
  if ((record.phase == Phase::waiting || record.phase == Phase::ready) && main_run)
    record.main_run = true;
  return true;
}

// What one run hands back to prepare_campaign: made is kept for later runs with the same map_key,
// and linked only words the report line.
struct RunPrepared {
  Status status = Status::success();
  std::optional<run::MapMade> made;
  bool linked = true;
};

RunPrepared prepare_run(const PlannedRun& run, const CampaignSettings& settings,
                        const std::optional<run::MapMade>& shared) {
  RunPrepared prepared;
  std::error_code error;
  // A folder that exists already is no error here, which a resumed run without a record relies on.
  fs::create_directories(fs::u8path(run.run_folder), error);
  if (error) {
    prepared.status = Status::failure("Cannot make the run folder " + run.run_folder + ": " +
                                      error.message() + ".");
    return prepared;
  }
  const std::string map_name = fs::u8path(run.map_path).filename().u8string();
  const std::string map_in_folder = platform::join_path(run.run_folder, map_name);
  const platform::SharedFile map = platform::link_or_copy(run.map_path, map_in_folder);
  prepared.linked = map.linked;
  if (!map.status) {
    prepared.status = map.status;
    return prepared;
  }
  run::PrepareRequest request;
  // The request names the map inside the run folder, not the user's own, because the workflow is
  // to write its files beside the map it is given.
  request.chosen_map_path = map_in_folder;
  request.run_id = run.run_id;
  request.sequence_text = settings.sequence_text;
  request.cutoff = run.cutoff;
  request.program_folder = settings.program_folder;
  request.program_folder_problem = settings.program_folder_problem;
  request.run_setup = false;  // the setup run is submitted with the others
  request.region = run.region;
  request.shared_map = shared;
  QuietView view;
  run::PrepareResult result = run::prepare_files(request, view);
  if (!result.succeeded) {
    prepared.status = Status::failure(result.problem);
    return prepared;
  }
  prepared.made = result.map_made;
  return prepared;
}

// The phase stays at its default, waiting, and the job ids stay empty. The resolution belongs to
// the campaign and is filled in by the caller.
RunRecord new_record(const PlannedRun& run, bool main_run) {
  RunRecord record;
  record.run_id = run.run_id;
  record.cutoff = run::cutoff_text(run.cutoff);
  record.map_path = run.map_path;
  record.run_folder = run.run_folder;
  record.main_run = main_run;
  return record;
}

Status write_all(const std::map<std::string, Campaign>& campaigns, PreparedCampaign& result) {
  for (const auto& [folder, campaign] : campaigns) {
    // Stops at the first file that cannot be written, so campaign_files lists just those that
    // were.
    if (Status written = write_campaign(campaign); !written) return written;
    result.campaign_files.push_back(campaign.path);
  }
  return Status::success();
}

}  // namespace

PreparedCampaign prepare_campaign(const Plan& plan, const CampaignSettings& settings,
                                  const ActiveTest& active, const Report& report) {
  PreparedCampaign result;
  std::map<std::string, Campaign> campaigns = campaigns_of(plan, settings);
  // Up to this point files have only been read, so a refusal leaves the disk as it was.
  if (std::string refused = folders_refused(plan, settings, campaigns, active); !refused.empty()) {
    result.status = Status::failure(refused);
    return result;
  }
  std::map<std::string, run::MapMade> made;  // by map and region
  for (const PlannedRun& run : plan.runs) {
    Campaign& campaign = campaigns[run.map_folder];
    RunRecord* recorded = find_run(campaign, run.run_id);
    // keep_recorded changes the record, so it stands last, behind the tests that decide whether
    // the run may be kept at all. A recorded run whose folder has gone fails the exists test and
    // is prepared again.
    if (recorded && exists(run.run_folder) && settings.resume && keep_recorded(*recorded, settings.main_run)) {
      report(run.run_id + ": kept as the earlier campaign left it (" + phase_name(recorded->phase) + ")");
      continue;
    }
    // Removes the folder with everything the earlier run left in it. folders_refused has already
    // asked about active jobs for these folders.
    if (settings.replace && exists(run.run_folder)) {
      std::error_code error;
      fs::remove_all(fs::u8path(run.run_folder), error);
      if (error) {
        result.status = Status::failure("Cannot remove the run folder " + run.run_folder + ": " +
                                        error.message() + ".");
        break;
      }
    }
    // Three cut-offs of one map with the same region share a key: the first run finds nothing and
    // has the map made, the second and third are handed the first one's.
    const auto shared = made.find(run.map_key);
    RunPrepared prepared =
        prepare_run(run, settings, shared == made.end() ? std::nullopt
                                                        : std::optional<run::MapMade>(shared->second));
    if (!prepared.status) {
      result.status = Status::failure(run.run_id + " was not prepared: " + prepared.status.problem());
      break;
    }
    // Inserting into a std::map leaves its iterators valid, so shared still equals made.end() for
    // the run that made the map, and the report line below names a source only for the runs that
    // reuse it.
    if (shared == made.end() && prepared.made) made[run.map_key] = *prepared.made;
    std::string line = run.run_id + ": prepared in " + run.run_folder;
    if (shared != made.end()) line += " (the map of " + shared->second.run_id + (prepared.linked ? ", linked)" : ", copied)");
    report(line);
    // A run prepared again gets a fresh record in its old place in the table, which drops the
    // earlier job ids and note; a new run goes to the end.
    RunRecord record = new_record(run, settings.main_run);
    record.resolution = campaign.resolution;
    if (recorded)
      *recorded = record;
    else
      campaign.runs.push_back(record);
  }
  // The files are written after a failed run too, so that the runs prepared before it are recorded
  // and can be resumed. The first failure is the one reported; a write error counts only when
  // there was none.
  if (Status written = write_all(campaigns, result); !written && result.status) result.status = written;
  return result;
}

}  // namespace quorbit::campaign
