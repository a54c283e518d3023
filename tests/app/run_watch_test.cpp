// The complete run followed in the window after Main Run: its lines under
// the running line as the toolkit's once-a-second timeout finds them, the
// warning before a second Prepare Files in its folder, and Quit while it
// goes on. The stand-in batch program writes its three PDB files at once
// and then waits for the test's "go" file before it ends.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <gtest/gtest.h>

#include "app/window_run_watch.h"
#include "tests/app/window_fixture.h"
#include "tests/run/fixture_maps.h"
#include "tests/support/test_files.h"
#include "tests/widgets/fltk_events.h"
#include "widgets/in_paste.h"
#include "widgets/log_pane.h"

namespace quorbit::testing {
namespace {

namespace fs = std::filesystem;

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Times of day and durations differ from run to run.
std::string without_times(const std::string& text) {
  return std::regex_replace(text, std::regex("[0-9]+:[0-9][0-9]:[0-9][0-9]"), "T");
}

class RunWatchTest : public WindowTest {
 protected:
  void SetUp() override {
    folder_ = fs::canonical(temp_.path());
    fs::create_directory(folder_ / "maps");
    write_file(map(), xplor_map({1.0f, -1.0f, 1.0f, -1.0f}));
    unsetenv("QUORBIT_STUB_EXIT");
    unsetenv("QUORBIT_STUB_SLEEP_MS");
    unsetenv("QUORBIT_STUB_CRASH_AFTER");
    setenv("QUORBIT_STUB_PDB_STAGES", "trace,extend,expand", 1);
    setenv("QUORBIT_STUB_STAGE_MS", "0", 1);
    setenv("QUORBIT_STUB_WAIT_FOR", go_file().c_str(), 1);
    WindowTest::SetUp();
  }
  void TearDown() override {
    write_file(go_file(), "go");  // no stand-in waits past the test
    WindowTest::TearDown();
    unsetenv("QUORBIT_STUB_WAIT_FOR");
    unsetenv("QUORBIT_STUB_PDB_STAGES");
  }

  fs::path map() const { return folder_ / "maps" / "good.map"; }
  fs::path go_file() const { return folder_ / "go"; }
  std::string record() const { return read_file(folder_ / "maps" / "zarnbatch-record.txt"); }
  std::string log() const { return window_->log_output->text(); }

  // Prepare Files (its setup run ends at once), then Main Run, whose run
  // goes on until go_file() is written.
  void prepare_and_start() {
    retype(window_->id_input, "run1");
    retype(window_->sequence_input, "mkvlat");
    choose_map(map().string());
    write_file(go_file(), "go");
    click(window_->prepare_button);
    ASSERT_TRUE(window_->mainrun_button->active()) << log();
    fs::remove(go_file());
    running_ = log() + "zarnbatch running & may take several hours - check the system monitor.\n";
    click(window_->mainrun_button);
    ASSERT_TRUE(window_->run_watch);
  }

  TempFolder temp_;
  fs::path folder_;
  std::string running_;  // the log text Main Run shows
};

TEST_F(RunWatchTest, TheLogFollowsTheRunUntilItEnds) {
  prepare_and_start();
  EXPECT_EQ(without_times(log()), running_ + "Complete run: running for 0 h 00 min.\n");
  // The files are written at once; the copies follow at the second look.
  ASSERT_TRUE(wait_until([&] { return count(log(), "Coot-ready copy written") == 3; })) << log();
  // The copies follow the file lines in the order the looks found the
  // files complete, which a slow start of the run may change.
  const std::string files =
      "New PDB file at T: run1_trace.pdb (\"trace\")\n"
      "New PDB file at T: run1_extend.pdb (\"extend\")\n"
      "New PDB file at T: run1_expand.pdb (\"expand\")\n"
      "The X-PLOR map gives no space group: the Coot-ready copies say P 1, with the map's cell.\n";
  const std::string shown = without_times(log());
  ASSERT_EQ(shown.rfind(running_ + files, 0), 0u) << shown;
  // Each copy is followed by its model's figures, without the correlation
  // since the map gives no resolution.
  for (const char* stage : {"trace", "extend", "expand"})
    EXPECT_EQ(count(shown, std::string("\nCoot-ready copy written: run1_") + stage + "_coot.pdb (P 1).\n" + stage +
                               ": 6 residues in "),
              1u)
        << shown;
  const std::size_t state = shown.rfind("Complete run: running for");
  ASSERT_NE(state, std::string::npos);
  const std::string copies = shown.substr(running_.size() + files.size(), state - running_.size() - files.size());
  EXPECT_EQ(count(copies, "\n"), 6u) << copies;
  EXPECT_EQ(count(copies, "; no map-model correlation without the data's resolution\n"), 3u) << copies;
  EXPECT_EQ(shown, running_ + files + copies + "Complete run: running for 0 h 00 min.\n");
  EXPECT_TRUE(window_->log_output->visible_lines().back().rfind("Complete run: running for", 0) == 0);

  write_file(go_file(), "go");
  ASSERT_TRUE(wait_until([&] { return window_->run_watch->watch().ended(); })) << log();
  EXPECT_EQ(without_times(log()),
            running_ + files + copies +
                "Complete run: finished after T with exit status 0; it reached its last stage, "
                "\"expand\".\n");
  for (const char* stage : {"trace", "extend", "expand"})
    EXPECT_TRUE(fs::exists(folder_ / "maps" / (std::string("run1_") + stage + "_coot.pdb")));
}

TEST_F(RunWatchTest, ASecondPrepareFilesInTheRunsFolderWarnsAndGoesOnWhenPressedAgain) {
  prepare_and_start();
  retype(window_->id_input, "run2");
  ASSERT_TRUE(window_->prepare_button->active());
  click(window_->prepare_button);
  const std::string warned = log();
  EXPECT_EQ(warned.substr(warned.size() - std::string(run::kRewriteWarningLine).size()),
            run::kRewriteWarningLine);
  EXPECT_EQ(count(record(), " setup\n"), 1u) << "nothing was prepared";
  // The warning stays under the run's lines as they change.
  ASSERT_TRUE(wait_until([&] { return count(log(), "Coot-ready copy written") == 3; })) << log();
  EXPECT_EQ(count(log(), run::kRewriteWarningLine), 1u);

  write_file(go_file(), "go");
  click(window_->prepare_button);
  EXPECT_EQ(count(record(), "arguments: run2 setup\n"), 1u) << record();
  EXPECT_EQ(log().rfind("Selected: ", 0), 0u) << log();
  EXPECT_TRUE(window_->mainrun_button->active());
}

TEST_F(RunWatchTest, QuitWhileTheRunGoesOnEndsTheProgramAtOnceAndLeavesTheRunGoing) {
  prepare_and_start();
  Fl::add_timeout(0.0, [](void* data) { click(static_cast<SimpleWindow*>(data)->quit_button); },
                  window_.get());
  EXPECT_EQ(Fl::run(), 0);
  EXPECT_FALSE(window_->run_watch->watch().ended());
  write_file(go_file(), "go");
  // The record holds the setup run's lines already; the complete run adds its own.
  for (int i = 0; i < 3000 && count(record(), "arguments: run1.zarn complete\n") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(count(record(), "arguments: run1.zarn complete\n"), 1u);
}

}  // namespace
}  // namespace quorbit::testing
