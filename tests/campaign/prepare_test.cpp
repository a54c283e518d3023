// A campaign's run folders, each compared byte for byte with what one
// Prepare Files writes for the same map in that folder; the map made for the
// model builder once and linked; earlier run folders refused, resumed or
// replaced.
#include "campaign/prepare.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "run/workflow.h"
#include "tests/run/fixture_maps.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace quorbit::campaign {
namespace {

// Preparing files reports to a view as it goes. These tests look at the files written, so the log
// and the sequence are dropped.
class QuietView : public run::PrepareView {
 public:
  void show_log(const std::string&) override {}
  void show_sequence(const std::string&) override {}
};

// Every file of a folder, by name; the campaign's own lock files go with
// their holders.
std::map<std::string, std::string> files_of(const fs::path& folder) {
  // Keyed by name, because the order in which a folder is listed is not defined; two folders
  // compare equal when names and bytes both agree.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = testing::read_file(entry.path());
  return files;
}

class CampaignPrepareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The space and the quotes in this name are carried into the run folders, the campaign file's
    // path and the messages compared below.
    maps_ = root_.path() / "maps 'x'";
    fs::create_directories(maps_);
    // A CCP4 map off mean 0 and sd 1 (converted and normalised), and an
    // X-PLOR map at 0 and 1 already (read as it is).
    testing::write_file(maps_ / "lyso.ccp4", testing::ccp4_map(2, 2, {1, 2, 3, 5}));
    // Values of 1 and -1 in equal number have mean 0 and deviation 1, so no converted or
    // normalised copy is made. That is why a run of this map holds 5 files and a run of lyso.ccp4
    // holds 7.
    testing::write_file(maps_ / "dm.map", testing::xplor_map({1, -1, 1, -1}));
    settings_.name = "lyso";
    settings_.sequence_text = ">title\nmkvgs 12\n";
    settings_.program_folder = (root_.path() / "program").string();
  }

  Plan plan() const {
    // Two maps at two cut-offs give four runs, in this order: lyso_lyso_c1.2, lyso_lyso_c1.4,
    // lyso_dm_c1.2, lyso_dm_c1.4. The first "lyso" is the campaign's name, the second the map's.
    // The tests index runs and lines by this order.
    return plan_sweep({(maps_ / "lyso.ccp4").string(), (maps_ / "dm.map").string()}, "lyso",
                      {1.2f, 1.4f}, {});
  }

  PreparedCampaign prepare(const CampaignSettings& settings) {
    lines_.clear();
    // The first callback answers whether a run is still queued or running. It reads active_ when
    // called, so a test changes the answer for all runs by setting that member beforehand.
    return prepare_campaign(plan(), settings, [&](const RunRecord&) { return active_; },
                            [&](const std::string& line) { lines_.push_back(line); });
  }

  // What one Prepare Files writes with the map in `run_folder`: the folder
  // is made again with only the map in it.
  std::map<std::string, std::string> single_prepare_files(const fs::path& run_folder,
                                                          const std::string& map_name,
                                                          const std::string& id, float cutoff) {
    // This wipes the campaign's own run folder, so a caller must have read its files first. The
    // same folder and identifier are used again because the files written may name them, and a
    // different path would spoil the comparison.
    fs::remove_all(run_folder);
    fs::create_directories(run_folder);
    fs::copy_file(maps_ / map_name, run_folder / map_name);
    run::PrepareRequest request;
    request.chosen_map_path = (run_folder / map_name).string();
    request.run_id = id;
    request.sequence_text = settings_.sequence_text;
    request.cutoff = cutoff;
    request.program_folder = settings_.program_folder;
    request.run_setup = false;
    QuietView view;
    // An ASSERT cannot be used in a function that returns a value, so a failure is noted here and
    // the comparison still follows.
    EXPECT_TRUE(run::prepare_files(request, view).succeeded);
    return files_of(run_folder);
  }

  testing::TempFolder root_;
  fs::path maps_;
  CampaignSettings settings_;
  bool active_ = false;
  std::vector<std::string> lines_;
};

TEST_F(CampaignPrepareTest, EachRunFolderHoldsWhatOnePrepareFilesWritesThereWithTheMapMadeOnce) {
  const PreparedCampaign prepared = prepare(settings_);
  ASSERT_TRUE(prepared.status) << prepared.status.problem();
  // Both maps lie in one folder, so their four runs share a single campaign file, named after the
  // campaign and not after a map.
  EXPECT_EQ(prepared.campaign_files,
            std::vector<std::string>{(maps_ / "lyso.quorbit-campaign").string()});
  EXPECT_EQ(lines_[1], "lyso_lyso_c1.4: prepared in " + (maps_ / "lyso_lyso_c1.4").string() +
                           " (the map of lyso_lyso_c1.2, linked)");

  // The second run of a map shares the first one's converted and
  // normalised maps: the same bytes, stored once.
  for (const char* made : {"_xplor.map", "_normalised.map"})
    EXPECT_TRUE(fs::equivalent(maps_ / "lyso_lyso_c1.2" / (std::string("lyso_lyso_c1.2") + made),
                               maps_ / "lyso_lyso_c1.4" / (std::string("lyso_lyso_c1.4") + made)));
  EXPECT_TRUE(fs::equivalent(maps_ / "lyso.ccp4", maps_ / "lyso_lyso_c1.4" / "lyso.ccp4"));

  const ReadCampaign read = read_campaign(prepared.campaign_files.front());
  ASSERT_TRUE(read.status);
  ASSERT_EQ(read.campaign.runs.size(), 4u);
  for (const RunRecord& r : read.campaign.runs) EXPECT_EQ(r.phase, Phase::waiting);
  EXPECT_EQ(read.campaign.runs[3].run_id, "lyso_dm_c1.4");
  // The cut-off is kept as the text "1.4", so the float 1.4f does not come back with stray digits.
  EXPECT_EQ(read.campaign.runs[3].cutoff, "1.4");

  struct Case { const char* id; const char* map; float cutoff; std::size_t files; };
  for (const Case& c : {Case{"lyso_lyso_c1.2", "lyso.ccp4", 1.2f, 7}, Case{"lyso_lyso_c1.4", "lyso.ccp4", 1.4f, 7},
                        Case{"lyso_dm_c1.2", "dm.map", 1.2f, 5}, Case{"lyso_dm_c1.4", "dm.map", 1.4f, 5}}) {
    const fs::path folder = maps_ / c.id;
    // Read before the next call, which deletes this folder and prepares it again.
    const std::map<std::string, std::string> campaign = files_of(folder);
    EXPECT_EQ(campaign.size(), c.files) << c.id;
    EXPECT_EQ(campaign, single_prepare_files(folder, c.map, c.id, c.cutoff)) << c.id;
  }
}

TEST_F(CampaignPrepareTest, AnEarlierCampaignsFoldersAreRefusedUnlessResumedOrReplaced) {
  ASSERT_TRUE(prepare(settings_).status);
  const std::string campaign_file = (maps_ / "lyso.quorbit-campaign").string();
  // Sets the states as if the first run had gone through as job 4711 and a scheduler had refused
  // the second; the last two runs stay waiting.
  update_campaign(campaign_file, [](Campaign& c) {
    c.runs[0].phase = Phase::complete;
    c.runs[0].complete_job = "4711";
    c.runs[1].phase = Phase::not_submitted;
    c.runs[1].note = "refused";
    return true;
  });
  fs::remove_all(maps_ / "lyso_dm_c1.4");  // never prepared, say
  // A marker that tells whether inputs are written again: it must outlive the resume below and be
  // gone after the replace.
  testing::write_file(maps_ / "lyso_dm_c1.2" / "zarnsetup.inp", "changed");

  const PreparedCampaign refused = prepare(settings_);
  EXPECT_EQ(refused.status.problem(),
            "The run folder " + (maps_ / "lyso_lyso_c1.2").string() +
                " is there from an earlier campaign; give --resume to submit the runs that have "
                "not run, or --replace to prepare them all again.");
  // The refusal comes before any preparing, so even the run whose folder is missing has not been
  // prepared.
  EXPECT_FALSE(fs::exists(maps_ / "lyso_dm_c1.4"));

  CampaignSettings resume = settings_;
  resume.resume = true;
  // Resuming decides run by run: one that ran keeps its record, a refused one goes back to waiting
  // without its note, an existing folder keeps its files, and a missing one is prepared.
  ASSERT_TRUE(prepare(resume).status);
  const Campaign resumed = read_campaign(campaign_file).campaign;
  EXPECT_EQ(resumed.runs[0].phase, Phase::complete);  // it ran: left alone
  EXPECT_EQ(resumed.runs[0].complete_job, "4711");
  EXPECT_EQ(resumed.runs[1].phase, Phase::waiting);   // to be submitted again
  EXPECT_EQ(resumed.runs[1].note, "");
  EXPECT_EQ(testing::read_file(maps_ / "lyso_dm_c1.2" / "zarnsetup.inp"), "changed");
  EXPECT_TRUE(fs::exists(maps_ / "lyso_dm_c1.4" / "zarnsetup.inp"));  // prepared now

  CampaignSettings replace = settings_;
  replace.replace = true;
  active_ = true;
  // The check on active runs comes before replacing, and the problem names the first run in the
  // plan that is still busy.
  EXPECT_EQ(prepare(replace).status.problem(),
            "The run lyso_lyso_c1.2 is still queued or running, so it cannot be replaced; cancel it "
            "first (--cancel " + maps_.string() + " lyso_lyso_c1.2) or wait for it to end.");
  active_ = false;
  ASSERT_TRUE(prepare(replace).status);
  // Replacing resets even a run that was complete, which resuming had left alone.
  EXPECT_EQ(read_campaign(campaign_file).campaign.runs[0].phase, Phase::waiting);
  EXPECT_EQ(testing::read_file(maps_ / "lyso_dm_c1.2" / "zarnsetup.inp"),
            testing::on_disk("dm.map\nno\n1.2"));
}

TEST_F(CampaignPrepareTest, ARunThatCannotBePreparedStopsTheCampaignWithTheRunsBeforeItRecorded) {
  // The plan puts the two runs of lyso.ccp4 first, so they are prepared before the broken map is
  // reached at the third run.
  testing::write_file(maps_ / "dm.map", "not a map at all");
  const PreparedCampaign prepared = prepare(settings_);
  // The first 31 characters are the run's name and the fixed words; the reason after them is left
  // open.
  EXPECT_EQ(prepared.status.problem().substr(0, 31), "lyso_dm_c1.2 was not prepared: ");
  const Campaign recorded = read_campaign((maps_ / "lyso.quorbit-campaign").string()).campaign;
  // Neither the run that failed nor the one after it is recorded, so the file lists just the runs
  // whose folders were finished.
  ASSERT_EQ(recorded.runs.size(), 2u);
  EXPECT_EQ(recorded.runs[1].run_id, "lyso_lyso_c1.4");
}

}  // namespace
}  // namespace quorbit::campaign
