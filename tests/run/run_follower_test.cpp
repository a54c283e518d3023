// The complete run's lines, from given looks: the time and the folder as a
// test lays them out, so no test waits for a clock.
#include "run/run_follower.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace quorbit::run {
namespace {

using std::chrono::seconds;

// 2026-12-17 14:00:00 UTC.
const Clock::time_point kStart = Clock::from_time_t(1797516000);

FolderListing listing(std::vector<FolderEntry> entries) {
  FolderListing folder;
  folder.entries = std::move(entries);
  return folder;
}

class RunFollowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    setenv("TZ", "UTC0", 1);
    tzset();
#endif
  }
};

TEST_F(RunFollowerTest, ListsTheRunsFilesAsTheyAppearAndEndsWithStatusAndStage) {
  // Already there at the start: an older copy and trace file (left alone
  // while unchanged), the map and another run's file.
  RunFollower follower("run1", kStart,
                       listing({{"run1_trace.pdb", 700, 5}, {"run1_trace_coot.pdb", 900, 5},
                                {"map.ccp4", 4000, 1}, {"run2_trace.pdb", 100, 3}}));
  EXPECT_EQ(follower.text(), "Complete run: running for 0 h 00 min.\n");

  auto ready = follower.look(kStart + seconds(1), listing({{"run1_trace.pdb", 700, 5}}), {});
  EXPECT_TRUE(ready.empty());
  EXPECT_EQ(follower.text(), "Complete run: running for 0 h 00 min.\n");

  // The run rewrites trace and, before the next look, writes extend too.
  ready = follower.look(kStart + seconds(3725),
                        listing({{"run1_extend.pdb", 300, 9}, {"run1_trace.pdb", 716, 8},
                                 {"run1_trace_coot.pdb", 900, 5}, {"run2_extend.pdb", 10, 9},
                                 {"run10_trace.pdb", 10, 9}}),
                        {});
  EXPECT_TRUE(ready.empty());
  // trace is complete (same size and time as at the last look), extend is
  // still growing.
  ready = follower.look(kStart + seconds(3726),
                        listing({{"run1_extend.pdb", 716, 10}, {"run1_trace.pdb", 716, 8}}), {});
  EXPECT_EQ(ready, std::vector<std::string>{"run1_trace.pdb"});
  follower.add_line("Coot-ready copy written: run1_trace_coot.pdb (P 1).");
  EXPECT_EQ(follower.text(),
            "New PDB file at 15:02:05: run1_trace.pdb (\"trace\")\n"
            "New PDB file at 15:02:05: run1_extend.pdb (\"extend\")\n"
            "Coot-ready copy written: run1_trace_coot.pdb (P 1).\n"
            "Complete run: running for 1 h 02 min.\n");

  // The run ends: extend is handed out although the last look saw it grow,
  // and trace, unchanged, is not handed out again.
  ready = follower.look(kStart + seconds(3730),
                        listing({{"run1_expand.pdb", 716, 11}, {"run1_extend.pdb", 716, 11},
                                 {"run1_trace.pdb", 716, 8}}),
                        0);
  EXPECT_EQ(ready, (std::vector<std::string>{"run1_extend.pdb", "run1_expand.pdb"}));
  EXPECT_TRUE(follower.ended());
  EXPECT_TRUE(follower.finished_well());
  EXPECT_EQ(follower.text(),
            "New PDB file at 15:02:05: run1_trace.pdb (\"trace\")\n"
            "New PDB file at 15:02:05: run1_extend.pdb (\"extend\")\n"
            "Coot-ready copy written: run1_trace_coot.pdb (P 1).\n"
            "New PDB file at 15:02:10: run1_expand.pdb (\"expand\")\n"
            "Complete run: finished after 1:02:10 with exit status 0; it reached its last stage, "
            "\"expand\".\n");
  // Looks after the end change nothing.
  EXPECT_TRUE(follower.look(kStart + seconds(4000), listing({{"run1_x.pdb", 1, 1}}), 0).empty());
}

// A writer that pauses between records leaves a file unchanged for a look
// or more before it is done: only one that ends with its END record is
// copied while the run goes on, so no part of a model is copied first and
// the whole one after it.
TEST_F(RunFollowerTest, HandsOutAFileThatPausedOnlyOnceItEndsWithEnd) {
  RunFollower follower("run1", kStart, listing({}));
  const auto look = [&](int second, FolderEntry entry, std::optional<int> status = {}) {
    return follower.look(kStart + seconds(second), listing({entry}), status);
  };
  EXPECT_TRUE(look(1, {"run1_trace.pdb", 300, 1, false}).empty());
  EXPECT_TRUE(look(2, {"run1_trace.pdb", 300, 1, false}).empty());  // paused
  EXPECT_TRUE(look(3, {"run1_trace.pdb", 716, 2, true}).empty());   // just ended
  EXPECT_EQ(look(4, {"run1_trace.pdb", 716, 2, true}), std::vector<std::string>{"run1_trace.pdb"});
  EXPECT_TRUE(look(5, {"run1_trace.pdb", 716, 2, true}).empty());

  // One that never gets its END record is copied when the run is over.
  EXPECT_TRUE(look(6, {"run1_extend.pdb", 300, 6, false}).empty());
  EXPECT_TRUE(look(7, {"run1_extend.pdb", 300, 6, false}).empty());
  EXPECT_EQ(look(8, {"run1_extend.pdb", 300, 6, false}, 0), std::vector<std::string>{"run1_extend.pdb"});
}

TEST_F(RunFollowerTest, SaysHowFarARunGotThatEndedWithoutItsLastFile) {
  struct Case {
    std::vector<FolderEntry> files;
    int status;
    bool finished_well;
    std::string end_line;
  } cases[] = {
      {{{"run1_trace.pdb", 1, 1}, {"run1_extend.pdb", 1, 1}}, 0, false,
       "Complete run: ended without its last file after 0:00:07 with exit status 0; it reached "
       "\"extend\" but wrote no \"expand\" file.\n"},
      {{{"run1_TRACE.PDB", 1, 1}}, 134, false,
       "Complete run: FAILED after 0:00:07 with exit status 134; it reached \"trace\" only, with "
       "no \"extend\" or \"expand\" file.\n"},
      {{}, 1, false,
       "Complete run: FAILED after 0:00:07 with exit status 1; it wrote no PDB file.\n"},
      {{{"run1_trace.pdb", 1, 1}, {"run1_extend.pdb", 1, 1}, {"run1_expand.pdb", 1, 1}}, 3, false,
       "Complete run: FAILED after 0:00:07 with exit status 3; it reached its last stage, "
       "\"expand\".\n"},
      // An access violation on Windows.
      {{{"run1_trace.pdb", 1, 1}}, static_cast<int>(0xC0000005u), false,
       "Complete run: FAILED after 0:00:07 with exit status 0xC0000005; it reached \"trace\" "
       "only, with no \"extend\" or \"expand\" file.\n"},
  };
  for (const Case& c : cases) {
    RunFollower follower("run1", kStart, listing({}));
    follower.look(kStart + seconds(7), listing(c.files), c.status);
    const std::string text = follower.text();
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), c.end_line);
    EXPECT_EQ(follower.finished_well(), c.finished_well);
    EXPECT_EQ(follower.exit_status(), c.status);
  }
}

TEST_F(RunFollowerTest, SaysOnceThatTheFolderCannotBeReadAndAgainAfterItCouldBe) {
  RunFollower follower("run1", kStart, listing({}));
  FolderListing unreadable;
  unreadable.status = Status::failure("Cannot look in the map folder /maps: Permission denied.");
  follower.look(kStart + seconds(1), unreadable, {});
  follower.look(kStart + seconds(2), unreadable, {});
  follower.look(kStart + seconds(3), listing({}), {});
  follower.look(kStart + seconds(4), unreadable, 0);
  EXPECT_EQ(follower.text(),
            "Cannot look in the map folder /maps: Permission denied.\n"
            "Cannot look in the map folder /maps: Permission denied.\n"
            "Complete run: ended without its last file after 0:00:04 with exit status 0; it wrote "
            "no PDB file.\n");
}

TEST_F(RunFollowerTest, EndsWithTheProblemWhenTheRunIsLost) {
  RunFollower follower("run1", kStart, listing({}));
  follower.lose(kStart + seconds(61), "Lost track of the complete run: No child processes.");
  EXPECT_TRUE(follower.ended());
  EXPECT_FALSE(follower.finished_well());
  EXPECT_EQ(follower.text(),
            "Complete run: watched for 0:01:01. Lost track of the complete run: No child "
            "processes.\n");
}

TEST(RunStages, AreFoundByTheirWordInAnyCase) {
  const std::pair<const char*, Stage> names[] = {
      {"run1_trace.pdb", Stage::trace},   {"run1_Extend.pdb", Stage::extend},
      {"RUN1_EXPAND.PDB", Stage::expand}, {"run1_build.pdb", Stage::none},
  };
  for (const auto& [name, stage] : names) EXPECT_EQ(stage_of(name), stage) << name;
}

TEST(Durations, ShowHoursMinutesAndSeconds) {
  const std::pair<long long, const char*> times[] = {
      {0, "0:00:00"}, {59, "0:00:59"}, {3600, "1:00:00"}, {100 * 3600 + 61, "100:01:01"}, {-5, "0:00:00"},
  };
  for (const auto& [count, text] : times) EXPECT_EQ(duration_text(seconds(count)), text);
}

}  // namespace
}  // namespace quorbit::run
