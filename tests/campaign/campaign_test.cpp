// Planning a campaign, its file, and moving its runs on through a scheduler
// held in memory.
#include <gtest/gtest.h>

#include <filesystem>

#include "campaign/driver.h"
#include "campaign/plan.h"
#include "campaign/record.h"
#include "fake_scheduler.h"
#include "platform/files.h"
#include "run/map_location.h"
#include "run/run_files.h"
#include "tests/support/test_files.h"

namespace quorbit::campaign {
namespace {

using cluster::JobState;
using testing::FakeScheduler;

// A folder of the fixtures in this platform's own form (on Windows, with
// its drive and backslashes).
std::string host(const std::string& folder) { return run::absolute_map_path(folder); }

// Keeps the plan's order, so a single comparison against a list checks the names, their number and
// their order together.
std::vector<std::string> ids_of(const Plan& plan) {
  std::vector<std::string> ids;
  for (const PlannedRun& run : plan.runs) ids.push_back(run.run_id);
  return ids;
}

TEST(CampaignPlan, NamesEachRunFromTheGivenIdentifierAndPutsItInAFolderUnderItsMap) {
  // With a single map its name is left out of the identifiers: the given "lyso" is followed by
  // "_c" and the cut-off, which gives lyso_c1.2.
  const Plan cutoffs = plan_sweep({"/d/lyso.map"}, "lyso", {1.2f, 1.3f, 1.4f, 1.5f}, {});
  ASSERT_TRUE(cutoffs.status) << cutoffs.status.problem();
  EXPECT_EQ(ids_of(cutoffs), (std::vector<std::string>{"lyso_c1.2", "lyso_c1.3", "lyso_c1.4", "lyso_c1.5"}));
  EXPECT_EQ(cutoffs.runs[0].run_folder, host("/d/lyso_c1.2"));
  EXPECT_EQ(cutoffs.runs[0].map_folder, host("/d"));
  EXPECT_EQ(cutoffs.runs[0].map_key, cutoffs.runs[3].map_key);  // one map, made once

  // With two maps the map's own name goes between the given identifier and the cut-off. Maps are
  // the outer loop and cut-offs the inner one, so runs[2] is the first run of the second map.
  const Plan maps = plan_sweep({"/d/2fofc.ccp4", "/e/dm.map"}, "lyso", {1.2f, 1.4f}, {});
  EXPECT_EQ(ids_of(maps), (std::vector<std::string>{"lyso_2fofc_c1.2", "lyso_2fofc_c1.4",
                                                    "lyso_dm_c1.2", "lyso_dm_c1.4"}));
  // The run folder goes beside its own map, in /e here, even though the campaign's first map is in
  // /d.
  EXPECT_EQ(maps.runs[2].run_folder, host("/e/lyso_dm_c1.2"));
  EXPECT_NE(maps.runs[0].map_key, maps.runs[2].map_key);

  // Maps of the same name, or names that are no plain word, are numbered.
  const Plan same = plan_sweep({"/d/map.ccp4", "/e/map.ccp4"}, "x", {1.4f}, {});
  // One cut-off adds no "_c" part, so the map's number alone has to tell the two runs apart.
  EXPECT_EQ(ids_of(same), (std::vector<std::string>{"x_m1", "x_m2"}));
  // The space in "a b" makes the whole sweep fall back to numbers: c.map would be usable as it is,
  // yet it becomes x_m2.
  const Plan odd = plan_sweep({"/d/a b.map", "/d/c.map"}, "x", {1.4f}, {});
  EXPECT_EQ(ids_of(odd), (std::vector<std::string>{"x_m1", "x_m2"}));

  const std::string text = plan_text(cutoffs);
  EXPECT_EQ(text.substr(0, text.find('\n')), "4 runs to prepare:");
  EXPECT_NE(text.find("  lyso_c1.3  cut-off 1.3  map lyso.map  in " + host("/d/lyso_c1.3") + "\n"),
            std::string::npos);
}

TEST(CampaignPlan, RefusesTooManyRunsUnusableNamesAndSharedFolders) {
  std::vector<std::string> maps;
  // 101 maps at ten cut-offs make 1010 runs, just over the limit. Taking one map away below leaves
  // 100 times 10, exactly 1000, which is still accepted.
  for (int i = 0; i < 101; ++i) maps.push_back("/d/m" + std::to_string(i) + ".map");
  const std::vector<float> ten = {1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f, 1.8f, 1.9f};
  const Plan big = plan_sweep(maps, "x", ten, {});
  EXPECT_EQ(big.status.problem(),
            "A campaign of 1010 runs is more than the 1000 that Quorbit prepares at once; split it "
            "into campaigns of at most 1000 runs.");
  // A refused plan carries no runs, so a caller cannot go on with part of it.
  EXPECT_TRUE(big.runs.empty());
  maps.pop_back();
  EXPECT_TRUE(plan_sweep(maps, "x", ten, {}).status);  // 1000 exactly

  // 37 letters and the five characters of "_c1.2" make an identifier of 42 characters, which is
  // refused when planning, before a folder exists.
  const Plan long_name = plan_sweep({"/d/m.map"}, std::string(37, 'a'), {1.2f, 1.4f}, {});
  EXPECT_NE(long_name.status.problem().find("cannot be used"), std::string::npos);

  // The folder comes from the map's folder and the identifier, not from the map's name, so two
  // different maps in /d with the identifier "a" both lead to /d/a.
  const Plan twice = plan_runs({{"/d/m.map", "a", 1.2f, {}}, {"/d/n.map", "a", 1.4f, {}}}, "t");
  EXPECT_EQ(twice.status.problem(),
            "Two runs would share the run folder " + host("/d/a") +
                "; give each run an identifier of its own.");
  // An empty identifier is filled in from the campaign's name, "t" giving t_r1, while an
  // identifier that was given is kept as it is.
  const Plan unnamed = plan_runs({{"/d/m.map", "", 1.2f, {}}, {"/d/m.map", "b", 1.4f, {}}}, "t");
  EXPECT_EQ(ids_of(unnamed), (std::vector<std::string>{"t_r1", "b"}));
}

// Builds the records by hand, without planning or preparing, so a folder such as "/d" need not
// exist for the driver's tests. main_run says whether a complete run follows each setup, and jobs
// is how many places there are. The phase is left at its default, from which the driver submits a
// setup.
Campaign campaign_of(int runs, const std::string& folder, bool main_run, int jobs = 2) {
  Campaign c;
  c.path = platform::join_path(folder, "lyso.quorbit-campaign");
  c.jobs = jobs;
  for (int i = 0; i < runs; ++i) {
    RunRecord r;
    r.run_id = "lyso_c1." + std::to_string(i);
    r.cutoff = "1." + std::to_string(i);
    r.map_path = folder + "/lyso.map";
    r.run_folder = folder + "/" + r.run_id;
    r.main_run = main_run;
    c.runs.push_back(r);
  }
  return c;
}

TEST(CampaignFile, IsWrittenWholeAndReadBackAsItWas) {
  testing::TempFolder folder;
  Campaign c = campaign_of(3, folder.path().string(), true);
  c.where = "slurm";
  c.scheduler_options = "--partition=long --time=2-00:00:00";
  c.runs[1].phase = Phase::complete;
  c.runs[1].setup_job = "17";
  c.runs[1].complete_job = "18";
  c.runs[2].phase = Phase::not_submitted;
  // The campaign file is made of lines with tabs between fields, so a tab or line break inside a
  // note would split its record. Both come back as spaces, and the note stays on one line.
  c.runs[2].note = "sbatch: error:\tinvalid partition\nspecified";
  ASSERT_TRUE(write_campaign(c));
  EXPECT_FALSE(std::filesystem::exists(c.path + ".part"));
  ReadCampaign read = read_campaign(c.path);
  ASSERT_TRUE(read.status) << read.status.problem();
  EXPECT_EQ(read.campaign.where, "slurm");
  EXPECT_EQ(read.campaign.scheduler_options, c.scheduler_options);
  ASSERT_EQ(read.campaign.runs.size(), 3u);
  EXPECT_EQ(read.campaign.runs[1].phase, Phase::complete);
  EXPECT_EQ(read.campaign.runs[1].complete_job, "18");
  EXPECT_EQ(read.campaign.runs[2].note, "sbatch: error: invalid partition specified");
  // The finished campaign file is the one file found in the folder, so a listing offers no
  // leftover of the writing.
  EXPECT_EQ(campaign_files(folder.path().string()), std::vector<std::string>{c.path});
  EXPECT_EQ(read.campaign.resolution, "");

  // A resolution given for judging is kept for the whole campaign.
  c.resolution = "2.5";
  ASSERT_TRUE(write_campaign(c));
  read = read_campaign(c.path);
  ASSERT_TRUE(read.status) << read.status.problem();
  EXPECT_EQ(read.campaign.resolution, "2.5");
  // The resolution was set on the campaign and not on its runs; reading hands it to each record,
  // where the judging of a run looks for it.
  for (const RunRecord& r : read.campaign.runs) EXPECT_EQ(r.resolution, "2.5");
  EXPECT_EQ(read.campaign.runs[1].complete_job, "18");

  // A heading and a "where" line without runs are refused with a problem that names the file, not
  // taken for a campaign that has nothing to do.
  testing::write_file(c.path, "Quorbit campaign 1\nwhere\tlocal\n");
  EXPECT_EQ(read_campaign(c.path).status.problem(),
            "The campaign file " + c.path + " cannot be read: it is not a campaign file of this Quorbit.");
}

TEST(CampaignDriver, RunsAtMostJobsAtOnceAndTheCompleteRunAfterItsSetup) {
  FakeScheduler scheduler;
  // The fake scheduler numbers its jobs from 1 while its list starts at 0, so jobs[0] is job "1".
  // The jobs here are: 1 and 2, the setups of the first two runs; 3, the first run's complete run;
  // 4, the third run's setup; 5, the third run's complete run.
  Campaign c = campaign_of(3, "/d", true, 2);
  Advanced first = advance(c, scheduler);
  EXPECT_TRUE(first.changed);
  EXPECT_FALSE(first.ended);
  ASSERT_EQ(scheduler.jobs.size(), 2u);  // two places
  EXPECT_EQ(scheduler.jobs[0].script, run::setup_script_name(run::host_dialect()));
  EXPECT_EQ(scheduler.jobs[0].step, "setup");
  EXPECT_EQ(scheduler.jobs[0].run_folder, "/d/lyso_c1.0");
  EXPECT_EQ(scheduler.jobs[0].name, "lyso_c1.0-setup");
  EXPECT_EQ(c.runs[2].phase, Phase::waiting);

  scheduler.set("1", JobState::running);
  // A job going from queued to running changes nothing in the record, as the run is still in its
  // setup phase, so there is nothing new to write to the campaign file.
  EXPECT_FALSE(advance(c, scheduler).changed);
  scheduler.set("1", JobState::finished, 0);
  advance(c, scheduler);
  // The first run's complete run took the place its setup left.
  ASSERT_EQ(scheduler.jobs.size(), 3u);
  EXPECT_EQ(scheduler.jobs[2].script, run::complete_script_name(run::host_dialect()));
  EXPECT_EQ(scheduler.jobs[2].name, "lyso_c1.0-complete");
  EXPECT_EQ(c.runs[0].phase, Phase::complete);
  EXPECT_EQ(c.runs[0].complete_job, "3");

  // A failed setup gets no complete run. Its place goes to the third run, whose setup becomes job
  // 4.
  scheduler.set("2", JobState::failed, 3);  // the second run's setup failed
  advance(c, scheduler);
  EXPECT_EQ(c.runs[2].phase, Phase::setup);
  scheduler.set("3", JobState::running);
  // The start is in seconds. The look below is taken at 1000 + 10800 + 300, so 11100 seconds have
  // passed, shown in hours and minutes as 3:05.
  scheduler.reports["3"].started = 1000;
  scheduler.set("4", JobState::finished, 0);
  advance(c, scheduler);
  EXPECT_EQ(c.runs[2].phase, Phase::complete);

  // Taken just before the look, so that the asks made by advance above are not counted in.
  const int asks = scheduler.asks;
  std::vector<RunStatus> statuses = look_at_runs(c, scheduler, 1000 + 3 * 3600 + 5 * 60);
  EXPECT_EQ(scheduler.asks, asks + 1);  // every job in one ask
  EXPECT_EQ(statuses[0].state_text, "running for 3:05");
  EXPECT_EQ(statuses[1].state_text, "FAILED with status 3 (setup)");
  EXPECT_EQ(statuses[2].state_text, "queued");

  scheduler.set("3", JobState::finished, 0);
  scheduler.set("5", JobState::lost);
  // The campaign has ended once no run can go further, however each one stopped: here one
  // finished, one failed in its setup and one was lost.
  EXPECT_TRUE(advance(c, scheduler).ended);
  statuses = look_at_runs(c, scheduler, 0);
  EXPECT_EQ(status_lines(statuses),
            (std::vector<std::string>{"lyso_c1.0  1.0  lyso.map  local  finished",
                                      "lyso_c1.1  1.1  lyso.map  local  FAILED with status 3 (setup)",
                                      "lyso_c1.2  1.2  lyso.map  local  lost"}));
  const std::string json = status_json(statuses);
  // The map is given by its full path here and by its file name in the lines above. What does not
  // apply is null, but a job never submitted is an empty string: the failed setup keeps job "2"
  // and complete_job is "".
  EXPECT_NE(json.find("{\"id\": \"lyso_c1.1\", \"cutoff\": 1.1, \"map\": \"/d/lyso.map\", \"folder\": "
                      "\"/d/lyso_c1.1\", \"where\": \"local\", \"state\": \"FAILED\", \"state_text\": "
                      "\"FAILED with status 3 (setup)\", \"step\": \"setup\", \"exit_status\": 3, "
                      "\"running_seconds\": null, \"stage\": null, \"setup_job\": \"2\", "
                      "\"complete_job\": \"\"}"),
            std::string::npos)
      << json;
}

TEST(CampaignDriver, ARefusedSubmissionMarksTheRunsDueAndResumingSubmitsThem) {
  FakeScheduler scheduler;
  Campaign c = campaign_of(3, "/d", false, 9);
  c.where = "slurm";
  scheduler.refusal = "sbatch: error: invalid partition specified: nope";
  // One refusal is enough to mark all three runs with the same note, though the problem given back
  // names just the first of them.
  Advanced refused = advance(c, scheduler);
  EXPECT_EQ(refused.status.problem(),
            "lyso_c1.0 was not submitted: sbatch: error: invalid partition specified: nope");
  EXPECT_TRUE(scheduler.jobs.empty());
  for (const RunRecord& r : c.runs) {
    EXPECT_EQ(r.phase, Phase::not_submitted);
    EXPECT_EQ(r.note, "sbatch: error: invalid partition specified: nope");
  }
  EXPECT_TRUE(refused.ended);
  EXPECT_EQ(look_at_runs(c, scheduler, 0)[0].state_text,
            "not submitted: sbatch: error: invalid partition specified: nope");

  std::vector<std::string> cancelled;
  // This run never had a job, so its record is marked cancelled at once and the scheduler is not
  // asked; the list of cancelled jobs checked further down does not hold it.
  ASSERT_TRUE(cancel_runs(c, scheduler, {"lyso_c1.2"}, cancelled));
  EXPECT_EQ(cancelled, std::vector<std::string>{"lyso_c1.2"});
  EXPECT_EQ(c.runs[2].phase, Phase::cancelled);
  EXPECT_EQ(cancel_runs(c, scheduler, {"nosuch"}, cancelled).problem(),
            "The campaign " + c.path + " has no run nosuch.");

  // Without a place limit on a scheduler, every run due is submitted at once.
  scheduler.refusal.clear();
  // Runs marked as not submitted stay so until they are put back to waiting. The third run remains
  // cancelled, which is why two jobs are submitted and not three.
  c.runs[0].phase = c.runs[1].phase = Phase::waiting;
  advance(c, scheduler);
  EXPECT_EQ(scheduler.jobs.size(), 2u);
  scheduler.set("1", JobState::running);
  // An empty list of names means all runs that still have a job to stop, whether running (job 1)
  // or queued (job 2).
  ASSERT_TRUE(cancel_runs(c, scheduler, {}, cancelled));
  EXPECT_EQ(scheduler.cancelled, std::vector<std::string>({"1", "2"}));
  // Without a complete run to follow, a finished setup run is where it ends.
  scheduler.set("2", JobState::finished, 0);
  // Job 2 was asked to stop but is reported as finished, and the report decides: the run counts as
  // set up.
  advance(c, scheduler);
  EXPECT_EQ(look_at_runs(c, scheduler, 0)[1].state_text, "set up");
}

}  // namespace
}  // namespace quorbit::campaign
