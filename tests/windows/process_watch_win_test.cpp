// The complete run watched on Windows, for real under the shell and the
// command interpreter: the stand-in zarnbatch.exe beside this program
// writes the run's PDB files, ends when the test says so, or crashes.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/process.h"
#include "run/complete_run.h"
#include "run/run_files.h"
#include "tests/run/fixture_maps.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using quorbit::platform::RunCheck;
using quorbit::testing::read_file;

namespace {

// An empty value removes the variable, because a null value makes SetEnvironmentVariableA delete
// it. A child process copies the environment when it is created, so a test must call this before
// it starts the run.
void set(const char* name, const std::string& value) {
  SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
}

class WatchedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = temp_.path();
    quorbit::platform::ProgramFolder found = quorbit::platform::program_folder();
    ASSERT_TRUE(found.status) << found.status.problem();
    files_ = quorbit::run::write_run_files(quorbit::run::ScriptDialect::windows_batch,
                                           {folder(), "m.map", found.folder, "run7", 1.4f});
    ASSERT_TRUE(files_.status) << files_.status.problem();
    set("QUORBIT_STUB_WAIT_FOR", (folder_ / "go").u8string());
  }
  // The file "go" comes first, so that a run still waiting after a failed assertion can end and
  // release its folder. The variables belong to the whole process and would otherwise reach the
  // next test.
  void TearDown() override {
    quorbit::testing::write_file(folder_ / "go", "go");
    for (const char* name : {"QUORBIT_STUB_WAIT_FOR", "QUORBIT_STUB_EXIT", "QUORBIT_STUB_PDB_STAGES",
                             "QUORBIT_STUB_CRASH_AFTER"})
      set(name, "");
    temp_.remove(std::chrono::seconds(10));
  }

  std::string folder() const { return folder_.u8string(); }
  std::string record() const { return read_file(folder_ / "zarnbatch-record.txt"); }
  void go() const { quorbit::testing::write_file(folder_ / "go", "go"); }

  quorbit::testing::TempFolder temp_;
  fs::path folder_;
  quorbit::run::RunFiles files_;
};

TEST_F(WatchedRunTest, IsSeenRunningUntilItEndsWithTheBatchProgramsStatus) {
  set("QUORBIT_STUB_EXIT", "7");
  quorbit::platform::WatchedStart started =
      quorbit::platform::start_watched(files_.complete_script_path, folder());
  ASSERT_TRUE(started.status) << started.status.problem();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(started.run->check().state, RunCheck::State::running);
  go();
  RunCheck check;
  // The check that leaves the loop is kept, since it carries the exit status compared below.
  while ((check = started.run->check()).state == RunCheck::State::running)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(check.state, RunCheck::State::ended) << check.problem;
  EXPECT_EQ(check.exit_status, 7);
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // record's prefix.
  EXPECT_EQ(record().rfind("arguments: run7.zarn complete\n", 0), 0u) << record();
}

TEST_F(WatchedRunTest, GoesOnWhenItsHandleIsClosed) {
  quorbit::platform::WatchedStart started =
      quorbit::platform::start_watched(files_.complete_script_path, folder());
  ASSERT_TRUE(started.status) << started.status.problem();
  started.run.reset();
  go();
  // With no handle left to ask, the record's appearance is the only sign of the run's progress.
  EXPECT_EQ(quorbit::testing::wait_for_file(folder_ / "zarnbatch-record.txt")
                .rfind("arguments: run7.zarn complete\n", 0),
            0u);
}

// Main Run followed as the window follows it, looking every 200 ms.
std::string follow(const quorbit::run::PreparedRun& prepared, const std::function<void()>& after_start) {
  quorbit::run::FollowedMainRun followed = quorbit::run::main_run_followed(prepared);
  EXPECT_TRUE(followed.result.started) << followed.result.problem;
  // A fatal ASSERT cannot be used in a function that returns a string; the empty text makes the
  // callers' searches fail instead of a null watch being used.
  if (!followed.watch) return std::string();
  after_start();
  while (!followed.watch->ended()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    followed.watch->look(quorbit::run::Clock::now());
  }
  return followed.watch->text();
}

TEST_F(WatchedRunTest, MainRunFollowedListsTheStagesAndCopiesTheFilesForCoot) {
  quorbit::testing::write_file(folder_ / "m.map", quorbit::testing::xplor_map({1, -1, 1, -1}));
  set("QUORBIT_STUB_PDB_STAGES", "trace,extend,expand");
  quorbit::run::PreparedRun prepared{folder(), files_.complete_script_path, "prepared\n",
                                     (folder_ / "m.map").u8string(), "run7"};
  const std::string text = follow(prepared, [&] { go(); });
  for (const char* stage : {"trace", "extend", "expand"}) {
    const std::string name = std::string("run7_") + stage;
    // For "trace" this looks for the line ending `: run7_trace.pdb ("trace")`.
    EXPECT_NE(text.find(": " + name + ".pdb (\"" + stage + "\")\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Coot-ready copy written: " + name + "_coot.pdb (P 1).\n"), std::string::npos)
        << text;
    EXPECT_EQ(read_file(folder_ / (name + "_coot.pdb")).rfind("REMARK   3 STAND-IN MODEL\r\nCRYST1", 0), 0u);
  }
  EXPECT_NE(text.find("; it reached its last stage, \"expand\".\n"), std::string::npos) << text;
  // The closing sentence must start the last line. Searching from size - 2 skips the final line
  // feed: in "a\nb\n" it finds index 1, and adding 1 gives 2, where "b" starts. With a single
  // line, npos + 1 wraps to 0.
  EXPECT_EQ(text.rfind("Complete run: finished after "), text.rfind('\n', text.size() - 2) + 1) << text;
}

TEST_F(WatchedRunTest, ACrashIsReportedWithItsStatusAndTheCutFileIsNotCopied) {
  quorbit::testing::write_file(folder_ / "m.map", quorbit::testing::xplor_map({1, -1, 1, -1}));
  set("QUORBIT_STUB_PDB_STAGES", "trace,extend,expand");
  set("QUORBIT_STUB_CRASH_AFTER", "trace");
  quorbit::run::PreparedRun prepared{folder(), files_.complete_script_path, "prepared\n",
                                     (folder_ / "m.map").u8string(), "run7"};
  // Nothing writes "go" here, so follow() can return only because the crash ends the run.
  const std::string text = follow(prepared, [] {});
  EXPECT_NE(text.find("No Coot-ready copy of run7_extend.pdb: it ends in the middle of a line"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Complete run: FAILED after "), std::string::npos) << text;
  // The status is expected in hexadecimal, the Windows code of an access violation. The stage
  // "extend" counts as reached although its file was cut short.
  EXPECT_NE(text.find(" with exit status 0xC0000005; it reached \"extend\""), std::string::npos) << text;
  // The stage finished before the crash still gets its copy; only the cut one goes without.
  EXPECT_TRUE(fs::exists(folder_ / "run7_trace_coot.pdb"));
  EXPECT_FALSE(fs::exists(folder_ / "run7_extend_coot.pdb"));
}

}  // namespace
