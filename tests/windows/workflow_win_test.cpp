// Prepare Files and Main Run end to end on Windows: a map in a folder with
// accents and blanks, the run files in the Windows dialect, the setup run
// waited for and the complete run started detached, with the stand-in
// zarnbatch.exe beside this test program.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "run/workflow.h"
#include "tests/run/fixture_maps.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace quorbit;
using quorbit::testing::read_file;
using quorbit::testing::write_file;

namespace {

class RecordingView : public run::PrepareView {
 public:
  void show_log(const std::string& text) override { log = text; }
  void show_sequence(const std::string& cleaned) override { sequence = cleaned; }
  std::string log;
  std::string sequence;
};

class WindowsWorkflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    maps_ = temp_.path() / fs::u8path(u8"Kristall \u00e9t\u00e9 2");
    fs::create_directories(maps_);
  }
  // The complete run may still hold its log open for a moment.
  void TearDown() override { temp_.remove(std::chrono::seconds(10)); }

  run::PrepareRequest request() const {
    run::PrepareRequest r;
    r.chosen_map_path = (maps_ / "m.map").u8string();
    r.run_id = "run7";
    r.sequence_text = "mkv 12\ngs";
    r.program_folder = platform::program_folder().folder;
    return r;
  }
  std::string record() const { return read_file(maps_ / "zarnbatch-record.txt"); }

  quorbit::testing::TempFolder temp_;
  fs::path maps_;
};

TEST_F(WindowsWorkflowTest, PrepareFilesThenMainRun) {
  // Mean 0 and sd 1 already: the model builder gets the chosen map itself.
  write_file(maps_ / "m.map", quorbit::testing::xplor_map({-1, 1, -1, 1}));
  RecordingView view;

  run::PrepareResult prepared = run::prepare_files(request(), view);

  ASSERT_TRUE(prepared.succeeded) << prepared.problem;
  ASSERT_TRUE(prepared.prepared.has_value());
  EXPECT_EQ(prepared.mainrun_button, run::ButtonChange::activate);
  EXPECT_EQ(prepared.prepared->map_folder, maps_.u8string());
  EXPECT_EQ(prepared.prepared->complete_script_path, (maps_ / "zarncomplete.bat").u8string());
  EXPECT_EQ(view.sequence, "MKVGS");
  EXPECT_EQ(read_file(maps_ / "run7.zarnpdbsequence"), "1\r\nMKVGS\r\n");
  EXPECT_EQ(read_file(maps_ / "zarnsetup.inp"), "m.map\r\nno\r\n1.4");
  EXPECT_EQ(record().rfind("arguments: run7 setup\n", 0), 0u) << record();

  run::MainRunResult main = run::main_run(*prepared.prepared);

  ASSERT_TRUE(main.started) << main.problem;
  EXPECT_EQ(main.log_text, prepared.prepared->prepared_log_text +
                               "zarnbatch.exe running & may take several hours - check "
                               "Windows Task Manager.\n");
  for (int i = 0; i < 300 && record().find("complete") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_NE(record().find("arguments: run7.zarn complete\n"), std::string::npos) << record();
}

}  // namespace
