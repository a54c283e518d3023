// Prepare Files and Main Run end to end on Windows: a map in a folder with
// accents and blanks, the run files in the Windows dialect, the setup run
// waited for and the complete run started detached, with the stand-in
// zarnbatch.exe beside this test program.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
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
  std::string complete_log() const { return read_file(maps_ / "zarncomplete.log"); }

  // Every file in the map folder with its bytes.
  std::map<std::string, std::string> folder_contents() const {
    std::map<std::string, std::string> contents;
    for (const fs::directory_entry& entry : fs::directory_iterator(maps_))
      contents[entry.path().filename().u8string()] = read_file(entry.path());
    return contents;
  }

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

// The stand-in's complete run waits for a file; whatever happens in the
// test, the file is made at the end, and the run's record (its last act)
// waited for, so that the run has let go of the folder.
class HeldRun {
 public:
  HeldRun(fs::path go_on, fs::path record) : go_on_(std::move(go_on)), record_(std::move(record)) {
    SetEnvironmentVariableW(L"QUORBIT_STUB_WAIT_FOR", go_on_.wstring().c_str());
  }
  ~HeldRun() {
    SetEnvironmentVariableW(L"QUORBIT_STUB_WAIT_FOR", nullptr);
    write_file(go_on_, "");
    for (int i = 0; i < 600 && read_file(record_).find(".zarn complete") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

 private:
  fs::path go_on_;
  fs::path record_;
};

// While the complete run goes on, the command interpreter holds
// zarncomplete.bat open, and it cannot be replaced. A second Prepare Files
// then is refused before it puts anything in place: the new sequence file,
// maps and setup script do not join the old run's zarnsetup.inp and
// zarncomplete.bat.
TEST_F(WindowsWorkflowTest, SecondPrepareFilesDuringTheCompleteRunLeavesTheFolderAsItWas) {
  write_file(maps_ / "m.map", quorbit::testing::xplor_map({-1, 1, -1, 1}));
  RecordingView view;
  run::PrepareResult first = run::prepare_files(request(), view);
  ASSERT_TRUE(first.succeeded) << first.problem;
  HeldRun held(temp_.path() / "go-on", maps_ / "zarnbatch-record.txt");
  ASSERT_TRUE(run::main_run(*first.prepared).started);
  // Its log line shows that the batch program runs, inside the script.
  for (int i = 0; i < 600 && complete_log().find("zarnbatch stub") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_NE(complete_log().find("zarnbatch stub"), std::string::npos);

  write_file(maps_ / "m2.map", quorbit::testing::xplor_map({1, 2, 3, 4}));  // to be normalised
  run::PrepareRequest second = request();
  second.chosen_map_path = (maps_ / "m2.map").u8string();
  second.sequence_text = "WW";
  second.cutoff = 1.2f;
  const std::map<std::string, std::string> before = folder_contents();

  run::PrepareResult refused = run::prepare_files(second, view);

  EXPECT_FALSE(refused.succeeded);
  EXPECT_EQ(refused.problem, "Cannot replace " + (maps_ / "zarncomplete.bat").u8string() +
                                 ": another program has it open, such as a run still going on in "
                                 "this folder. Nothing was changed.");
  EXPECT_EQ(view.log, "\n\nPROBLEM: " + refused.problem);
  EXPECT_EQ(refused.prepare_button, run::ButtonChange::unchanged);
  EXPECT_EQ(refused.mainrun_button, run::ButtonChange::unchanged);
  EXPECT_FALSE(refused.prepared);
  EXPECT_EQ(folder_contents(), before);
}

// Windows will not rename over a read-only file: found before anything is
// put in place, as a file in use is.
TEST_F(WindowsWorkflowTest, ReadOnlySetupInputLeavesTheFolderAsItWas) {
  write_file(maps_ / "m.map", quorbit::testing::xplor_map({-1, 1, -1, 1}));
  RecordingView view;
  ASSERT_TRUE(run::prepare_files(request(), view).succeeded) << view.log;
  const fs::path setup_input = maps_ / "zarnsetup.inp";
  SetFileAttributesW(setup_input.c_str(), FILE_ATTRIBUTE_READONLY);
  write_file(maps_ / "m2.map", quorbit::testing::xplor_map({1, 2, 3, 4}));
  run::PrepareRequest second = request();
  second.chosen_map_path = (maps_ / "m2.map").u8string();
  second.sequence_text = "WW";
  const std::map<std::string, std::string> before = folder_contents();

  run::PrepareResult refused = run::prepare_files(second, view);

  SetFileAttributesW(setup_input.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(refused.problem,
            "Cannot replace " + setup_input.u8string() + ": it is read-only. Nothing was changed.");
  EXPECT_EQ(refused.prepare_button, run::ButtonChange::deactivate);
  EXPECT_EQ(refused.mainrun_button, run::ButtonChange::unchanged);
  EXPECT_EQ(folder_contents(), before);
}

}  // namespace
