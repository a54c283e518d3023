// The campaign commands of quorbit-prepare over the campaign library and the
// scheduler back ends.
#include "app/cli/campaign_command.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "app/cli/campaign_table.h"
#include "campaign/background.h"
#include "campaign/driver.h"
#include "campaign/follow.h"
#include "campaign/judged_runs.h"
#include "campaign/prepare.h"
#include "cluster/scheduler.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/run_files.h"
#include "run/run_identifier.h"

namespace quorbit::cli {

namespace {

// The two exit statuses the commands below end with. A problem goes to standard error through
// fail, so a script can tell the outcome from the status without reading the text.
constexpr int kDone = 0;
constexpr int kFailed = 1;

namespace fs = std::filesystem;

int fail(const std::string& problem) {
  std::cerr << "quorbit-prepare: " << problem << "\n";
  return kFailed;
}

// Whole seconds since the system clock's epoch, as look_at_runs takes them. This is wall-clock
// time, unlike the run::Clock reading that CampaignFollow gets in drive.
std::int64_t seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The back ends the campaigns asked for, each opened once.
class Schedulers {
 public:
  // Gives the back end for the campaign's `where` and scheduler options, opening it on first use.
  // The pointer belongs to this object and stays good while the object lives, so callers must not
  // delete it or keep it longer. On failure it returns null and fills `status`; on success
  // `status` is left as it was, so callers start it at success.
  cluster::Scheduler* get(const campaign::Campaign& c, Status& status) {
    // The line break keeps the two parts apart: without it "ab" with "c" and "a" with "bc" would
    // share one key and so one back end.
    const std::string key = c.where + "\n" + c.scheduler_options;
    auto found = opened_.find(key);
    if (found != opened_.end()) return found->second.get();
    const cluster::SplitOptions split = cluster::split_scheduler_options(c.scheduler_options);
    if (!split.status) {
      status = split.status;
      return nullptr;
    }
    cluster::OpenedScheduler opened = cluster::open_scheduler(c.where, {split.options});
    if (!opened.status) {
      status = opened.status;
      return nullptr;
    }
    // Just a back end that opened is kept. A failed opening leaves no entry, so the next call with
    // the same key tries again.
    return (opened_[key] = std::move(opened.scheduler)).get();
  }

 private:
  std::map<std::string, std::unique_ptr<cluster::Scheduler>> opened_;
};

// An empty folder is reported through `status`, which is otherwise left alone, so the caller must
// check `status` before using the list.
std::vector<std::string> files_of_folder(const std::string& folder, Status& status) {
  std::vector<std::string> files = campaign::campaign_files(folder);
  if (files.empty())
    status = Status::failure("There is no campaign in " + folder + " (no file ending in " +
                             campaign::kCampaignFileEnding + ").");
  return files;
}

// How often the runs are looked at: this machine's often, a scheduler's at
// a pace it is glad of.
std::chrono::milliseconds look_interval(const std::vector<std::string>& files) {
  // One campaign away from this machine is enough to slow the whole loop to five seconds, since
  // drive sleeps once for all its files. A file that cannot be read has no say here; drive meets
  // the same problem and tells it.
  for (const std::string& file : files) {
    campaign::ReadCampaign read = campaign::read_campaign(file);
    if (read.status && read.campaign.where != "local") return std::chrono::seconds(5);
  }
  return std::chrono::seconds(1);
}

struct DriveResult {
  bool submit_failed = false;
  bool all_finished_well = false;
  std::vector<campaign::RunStatus> statuses;
};

// Submits and looks until every run of the campaign files has ended;
// `tell` gets each new line.
DriveResult drive(const std::vector<std::string>& files, Schedulers& schedulers,
                  const std::function<void(const std::string&)>& tell) {
  // Each pass first advances a campaign, which may submit runs, and then looks at it, so runs
  // submitted in this pass already show in its statuses. `follow` lives outside the loop because
  // it has to compare one pass with the next.
  DriveResult result;
  campaign::CampaignFollow follow;
  const auto interval = look_interval(files);
  // The loop comes round every one or five seconds, and a lasting problem would be told each time.
  // The set lets each text through once.
  std::set<std::string> problems_told;
  for (;;) {
    // Starts true on each pass and is and-ed with every campaign's answer, so a single campaign
    // with runs still going keeps the loop alive. With answers true, false, true it ends as false.
    bool ended = true;
    // Statuses are gathered afresh on each pass, so the result holds those of the last pass and
    // not a pile of old ones.
    result.statuses.clear();
    for (const std::string& file : files) {
      cluster::Scheduler* scheduler = nullptr;
      Status problem = Status::success();
      // The change is made inside update_campaign's callback, whose return value says whether the
      // campaign was changed. `scheduler` and `problem` are carried out by reference, because the
      // callback can return nothing but that bool.
      Status updated = campaign::update_campaign(file, [&](campaign::Campaign& c) {
        scheduler = schedulers.get(c, problem);
        if (!scheduler) return false;
        campaign::Advanced advanced = campaign::advance(c, *scheduler);
        if (!advanced.status) {
          problem = advanced.status;
          // Stays set for the rest of the drive: a later pass that goes well does not take back an
          // earlier failed submission, and the command still ends as failed.
          result.submit_failed = true;
        }
        ended = ended && advanced.ended;
        return advanced.changed;
      });
      // A failure of the update itself replaces whatever the callback noted, so one problem is
      // told for each file and pass.
      if (!updated) problem = updated;
      if (!problem) {
        if (problems_told.insert(problem.problem()).second) tell("PROBLEM: " + problem.problem());
        // A failed submission still has its back end, so the runs submitted earlier are looked at
        // all the same. Without a back end there is nobody to ask, and the file is passed over.
        if (!scheduler) continue;
      }
      campaign::ReadCampaign read = campaign::read_campaign(file);
      if (!read.status || !scheduler) continue;
      for (campaign::RunStatus& s : campaign::look_at_runs(read.campaign, *scheduler, seconds_now()))
        result.statuses.push_back(std::move(s));
    }
    // Told before the test for the end, so that the last changes, such as a run finishing, still
    // reach the user before the loop is left.
    for (const std::string& line : follow.look(result.statuses, run::Clock::now())) tell(line);
    if (ended) break;
    std::this_thread::sleep_for(interval);
  }
  result.all_finished_well = follow.all_finished_well(result.statuses);
  return result;
}

// Plans from the options or from a table, and hands back through `name` what the campaign will be
// called. A table without a run id lends its file name without the ending: "sets/lysozyme.csv"
// gives "lysozyme". Trouble with the table goes to `status`, trouble with the plan stays in the
// plan's own status, and the caller has to check both, `status` first.
campaign::Plan make_plan(const PrepareOptions& o, std::string& name, Status& status) {
  if (o.campaign_table.empty()) {
    name = o.run_id;
    return campaign::plan_sweep(o.map_paths, o.run_id, o.cutoffs, o.region);
  }
  const CampaignTable table = read_campaign_table(o.campaign_table, o);
  if (!table.status) {
    status = table.status;
    return {};
  }
  name = o.run_id.empty() ? fs::u8path(o.campaign_table).stem().u8string() : o.run_id;
  return campaign::plan_runs(table.runs, name);
}

void print_statuses(const std::vector<campaign::RunStatus>& statuses) {
  for (const std::string& line : campaign::status_lines(statuses)) std::cout << line << "\n";
  std::cout << std::flush;
}

}  // namespace

int campaign_command(const PrepareOptions& o, const std::string& sequence_text) {
  std::string name;
  Status table = Status::success();
  // From here down to the opened back end nothing is prepared, so a bad table, plan, name or
  // scheduler option ends the command before prepare_campaign runs.
  const campaign::Plan plan = make_plan(o, name, table);
  if (!table) return fail(table.problem());
  if (!plan.status) return fail(plan.status.problem());
  if (Status id = run::check_run_id(name); !id)
    return fail("The campaign's name \"" + name + "\" cannot be used: " + id.problem());
  std::cout << campaign::plan_text(plan) << std::flush;

  // The back end is opened (a template read and checked) before anything is written.
  campaign::Campaign asked;
  // Where it runs and the scheduler options are the two fields Schedulers::get reads, so a
  // campaign without runs is enough to open the back end. drive later gets the same `schedulers`
  // and reuses it where the prepared campaign carries the same two values.
  asked.where = o.on;
  asked.scheduler_options = o.scheduler_options;
  Schedulers schedulers;
  Status opened = Status::success();
  cluster::Scheduler* scheduler = schedulers.get(asked, opened);
  if (!scheduler) return fail(opened.problem());

  const platform::ProgramFolder program = platform::program_folder();
  campaign::CampaignSettings settings;
  settings.name = name;
  settings.sequence_text = sequence_text;
  settings.program_folder = program.folder;
  settings.program_folder_problem = program.status.problem();
  settings.where = o.on;
  // hardware_concurrency may return 0 when the number is not known, hence the floor of 1. With no
  // --jobs value, 8 hardware threads give 8 jobs and an unknown number gives 1.
  settings.jobs = o.jobs > 0 ? o.jobs : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  settings.scheduler_options = o.scheduler_options;
  settings.resolution = o.resolution;
  settings.main_run = o.main_run;
  settings.resume = o.resume;
  settings.replace = o.replace;
  // Tells prepare_campaign whether a recorded run is still going, by asking the back end about a
  // campaign holding just that run. A run in the waiting phase does not count, even though it has
  // not ended. The lambda refers to `scheduler` and `asked`, so it must not outlive this function.
  const auto active = [&](const campaign::RunRecord& record) {
    campaign::Campaign one = asked;
    one.runs = {record};
    const auto statuses = campaign::look_at_runs(one, *scheduler, seconds_now());
    return !statuses.empty() && !statuses.front().ended && record.phase != campaign::Phase::waiting;
  };
  const campaign::PreparedCampaign prepared = campaign::prepare_campaign(
      plan, settings, active, [](const std::string& line) { std::cout << line << "\n" << std::flush; });
  if (!prepared.status) {
    if (!prepared.campaign_files.empty())
      std::cout << "Nothing was submitted; the runs prepared so far are recorded in "
                << prepared.campaign_files.front() << ".\n";
    return fail(prepared.status.problem());
  }
  // Must stay after the check of `prepared`: the message says that the runs are prepared, which
  // holds only once that has succeeded.
  if (!o.run_setup) {
    std::cout << "The runs are prepared; nothing was submitted (--no-setup).\n";
    return kDone;
  }
  const auto tell = [](const std::string& line) { std::cout << line << "\n" << std::flush; };
  // Without --follow the command leaves the runs in the hands of the back
  // end, and of a driver in the background for what is submitted later.
  const bool stays = o.follow || (!o.main_run && o.on == "local");
  // The command stays for --follow, and also for setup runs on this machine when no main run is
  // asked for. Then drive submits and waits, and the exit status can speak for how the runs ended
  // and not just for their submission.
  if (stays) {
    const DriveResult driven = drive(prepared.campaign_files, schedulers, tell);
    print_statuses(driven.statuses);
    // Checked before the runs' states, so the user gets the advice to resume and not a complaint
    // about a run that was never submitted.
    if (driven.submit_failed)
      return fail("Some runs were not submitted; give --resume to submit them again.");
    // Without a main run "set up" is the state a run should end in, so the states are checked here
    // one by one. With a main run the verdict is all_finished_well, worked out in drive.
    if (!o.main_run) {
      for (const campaign::RunStatus& s : driven.statuses)
        if (s.state != "set up") return fail("The setup run of " + s.record.run_id + " did not finish.");
      return kDone;
    }
    return driven.all_finished_well ? kDone : kFailed;
  }
  // Submit what can be submitted now, then leave the rest to the driver.
  const Status submitted = campaign::submit_now(prepared.campaign_files, *scheduler);
  // The files are read again after submit_now, so the statuses shown are those after submission
  // and not those from preparation.
  std::vector<campaign::RunStatus> statuses;
  for (const std::string& file : prepared.campaign_files) {
    campaign::ReadCampaign read = campaign::read_campaign(file);
    if (read.status)
      for (auto& s : campaign::look_at_runs(read.campaign, *scheduler, seconds_now())) statuses.push_back(s);
  }
  print_statuses(statuses);
  // Comes after the statuses, so the user sees which runs did go out. Returning here also means
  // that no background driver is started after a failed submission.
  if (!submitted) {
    std::cerr << "quorbit-prepare: " << submitted.problem() << "\n";
    return fail("Some runs were not submitted; give --resume to submit them again.");
  }
  // The driver is started once for each folder and not for each file, because drive_command takes
  // a folder and works through its campaign files.
  if (o.main_run) {
    for (const std::string& folder : campaign::folders_of(prepared.campaign_files)) {
      if (Status started = campaign::start_driver(folder, program.folder); !started)
        return fail("The runs that wait their turn will not be submitted: " + started.problem() +
                    " Give --resume to start them.");
      std::cout << "The runs go on in the background; quorbit-prepare --status " << folder
                << " tells how they stand.\n";
    }
  }
  return kDone;
}

// Gathers the runs of all the folder's campaign files into one report. A file that cannot be read
// or a back end that cannot be opened ends the command, since a report without those runs would
// look complete.
int status_command(const std::string& folder, bool json) {
  Status found = Status::success();
  const std::vector<std::string> files = files_of_folder(folder, found);
  if (!found) return fail(found.problem());
  Schedulers schedulers;
  std::vector<campaign::RunStatus> statuses;
  std::vector<campaign::RunRecord> records;
  for (const std::string& file : files) {
    campaign::ReadCampaign read = campaign::read_campaign(file);
    if (!read.status) return fail(read.status.problem());
    Status opened = Status::success();
    cluster::Scheduler* scheduler = schedulers.get(read.campaign, opened);
    if (!scheduler) return fail(opened.problem());
    for (auto& s : campaign::look_at_runs(read.campaign, *scheduler, seconds_now()))
      statuses.push_back(std::move(s));
    // Each campaign's table beside its file; one that cannot be written is
    // told, and the status still given.
    const std::vector<campaign::JudgedRun> table = campaign::judged_runs(read.campaign.runs);
    // The table beside the file ranks that campaign alone; the one printed below ranks the runs of
    // all files together, which is why `records` is collected as well. A failed write goes to
    // standard error and so does not mix with JSON on standard output.
    const std::string csv = campaign::judged_table_path(file);
    if (Status written = platform::write_text_file(csv, campaign::judged_table_csv(table)); !written)
      std::cerr << "quorbit-prepare: " << written.problem() << "\n";
    records.insert(records.end(), read.campaign.runs.begin(), read.campaign.runs.end());
  }
  // The models are judged by now; this asks only their kept figures.
  const std::vector<campaign::JudgedRun> judged = campaign::judged_runs(records);
  if (json) {
    std::cout << campaign::status_json(statuses, &judged) << std::flush;
  } else {
    print_statuses(statuses);
    // Leaves out the heading and the table when no run has reached a stage with a model. This
    // concerns the text form; the JSON is given the judged runs either way.
    const bool any_model = std::any_of(judged.begin(), judged.end(), [](const campaign::JudgedRun& r) {
      return r.stage != run::Stage::none;
    });
    if (!any_model) return kDone;
    std::cout << "\nThe runs' best models, best first (most residues matching the sequence, then "
                 "map-model correlation, then residues built):\n";
    for (const std::string& line : campaign::judged_table_lines(judged)) std::cout << line << "\n";
  }
  return kDone;
}

// Cancels the named runs, or every run of the folder when `run_ids` is empty. `unknown` starts
// with the names asked for and loses each one that is found, so what is left at the end was in no
// campaign.
int cancel_command(const std::string& folder, const std::vector<std::string>& run_ids) {
  Status found = Status::success();
  const std::vector<std::string> files = files_of_folder(folder, found);
  if (!found) return fail(found.problem());
  Schedulers schedulers;
  std::set<std::string> unknown(run_ids.begin(), run_ids.end());
  std::vector<std::string> cancelled;
  for (const std::string& file : files) {
    Status problem = Status::success();
    Status updated = campaign::update_campaign(file, [&](campaign::Campaign& c) {
      std::vector<std::string> here;
      // The erase does two jobs: it tells whether the run was asked for and strikes it off. It
      // stands before the || so that it is carried out for each run looked at.
      for (const campaign::RunRecord& r : c.runs)
        if (unknown.erase(r.run_id) || run_ids.empty()) here.push_back(r.run_id);
      if (here.empty()) return false;
      cluster::Scheduler* scheduler = schedulers.get(c, problem);
      if (!scheduler) return false;
      // The callback reports a change even when cancel_runs had a problem, because some runs may
      // have been cancelled before it. The problem is looked at after the update.
      problem = campaign::cancel_runs(c, *scheduler, here, cancelled);
      return true;
    });
    if (!updated) return fail(updated.problem());
    if (!problem) return fail(problem.problem());
  }
  if (!unknown.empty()) return fail("No campaign in " + folder + " has a run " + *unknown.begin() + ".");
  for (const std::string& id : cancelled) std::cout << id << ": cancelled\n";
  if (cancelled.empty()) std::cout << "No run was waiting, queued or running.\n";
  return kDone;
}

int drive_command(const std::string& folder) {
  // One driver for a folder: a second one has nothing to add.
  platform::FileLock lock(platform::join_path(folder, ".quorbit-drive.lock"));
  // The lock is taken before the campaign files are listed and held by `lock` until the function
  // returns, so it covers the whole drive. Not getting it counts as success, as another driver is
  // doing the work.
  if (lock.outcome() != platform::FileLock::Outcome::held) return kDone;
  Status found = Status::success();
  const std::vector<std::string> files = files_of_folder(folder, found);
  if (!found) return fail(found.problem());
  Schedulers schedulers;
  const DriveResult driven = drive(files, schedulers, [](const std::string& line) {
    std::cout << line << "\n" << std::flush;
  });
  // The status speaks for submission only. How the runs themselves ended does not make the driver
  // fail.
  return driven.submit_failed ? kFailed : kDone;
}

}  // namespace quorbit::cli
