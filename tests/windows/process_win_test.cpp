// The Windows process services for real: the run scripts as Prepare Files
// writes them, started through the shell and the command interpreter, with
// the stand-in zarnbatch.exe beside this test program as the real one sits
// beside quorbit.exe. The stand-in writes its record last, just before it
// exits, so a record shows that the run went on to its end; it reads its
// input in text mode, so the setup input's CR LF show as line feeds there.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "run/run_files.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using quorbit::platform::SetupRun;
using quorbit::run::RunFiles;
using quorbit::run::ScriptDialect;
using quorbit::testing::read_file;

namespace {

// How the stand-in behaves, through the environment that the shell hands on
// to the command interpreter and from there to the program. With `wait_for`
// it ends only once that file exists.
class StubSettings {
 public:
  StubSettings(int sleep_ms, int exit_status, const std::string& wait_for = "") {
    SetEnvironmentVariableA("QUORBIT_STUB_SLEEP_MS", std::to_string(sleep_ms).c_str());
    SetEnvironmentVariableA("QUORBIT_STUB_EXIT", std::to_string(exit_status).c_str());
    SetEnvironmentVariableA("QUORBIT_STUB_WAIT_FOR", wait_for.empty() ? nullptr : wait_for.c_str());
  }
  ~StubSettings() {
    for (const char* name : {"QUORBIT_STUB_SLEEP_MS", "QUORBIT_STUB_EXIT", "QUORBIT_STUB_WAIT_FOR"})
      SetEnvironmentVariableA(name, nullptr);
  }
};

// A message-only window with a fast timer: its tick count shows whether
// messages were dispatched while a wait lasted.
class TickingWindow {
 public:
  TickingWindow() {
    WNDCLASSA cls = {};
    cls.lpfnWndProc = &TickingWindow::procedure;
    cls.hInstance = GetModuleHandleA(nullptr);
    cls.lpszClassName = "QuorbitTickingWindow";
    RegisterClassA(&cls);
    window_ = CreateWindowExA(0, cls.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              cls.hInstance, nullptr);
    ticks_ = 0;
    SetTimer(window_, 1, 20, nullptr);
  }
  ~TickingWindow() {
    KillTimer(window_, 1);
    DestroyWindow(window_);
  }
  bool created() const { return window_ != nullptr; }
  static int ticks() { return ticks_; }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_TIMER) {
      ++ticks_;
      return 0;
    }
    return DefWindowProcA(window, message, w, l);
  }
  static int ticks_;
  HWND window_ = nullptr;
};
int TickingWindow::ticks_ = 0;

class WindowsProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = temp_.path();
    quorbit::platform::ProgramFolder found = quorbit::platform::program_folder();
    ASSERT_TRUE(found.status) << found.status.problem();
    program_folder_ = found.folder;
  }
  // A detached run may still hold its log open for a moment.
  void TearDown() override { temp_.remove(std::chrono::seconds(10)); }

  std::string folder() const { return folder_.u8string(); }
  std::string record() const { return read_file(folder_ / "zarnbatch-record.txt"); }

  // The three run files for run "run7", as Prepare Files writes them.
  RunFiles write_run_files(const std::string& map_folder) const {
    RunFiles files = quorbit::run::write_run_files(
        ScriptDialect::windows_batch, {map_folder, "m.map", program_folder_, "run7", 1.4f});
    EXPECT_TRUE(files.status) << files.status.problem();
    return files;
  }

  // The setup run of those files in `maps`, made first, with a stand-in that
  // ends at once.
  SetupRun setup_run_in(const fs::path& maps) const {
    fs::create_directories(maps);
    StubSettings stub(0, 0);
    RunFiles files = write_run_files(maps.u8string());
    return quorbit::platform::run_setup_and_wait(files.setup_script_path, nullptr);
  }

  quorbit::testing::TempFolder temp_;
  fs::path folder_;
  std::string program_folder_;
};

TEST_F(WindowsProcessTest, SetupRunEndsOnlyWithTheProgramAndServesMessagesMeanwhile) {
  StubSettings stub(1500, 0);
  RunFiles files = write_run_files(folder());
  TickingWindow window;
  ASSERT_TRUE(window.created());

  SetupRun run = quorbit::platform::run_setup_and_wait(files.setup_script_path, nullptr);

  EXPECT_EQ(run.outcome, SetupRun::Outcome::ended) << run.problem;
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_GE(TickingWindow::ticks(), 5);
  EXPECT_EQ(record(), "arguments: run7 setup\nfolder: " + folder() +
                          "\ninput:\nm.map\nno\n1.4\nend\n");
  EXPECT_EQ(read_file(folder_ / "zarnsetup.log"), "zarnbatch stub: run7 setup\r\n");
}

TEST_F(WindowsProcessTest, SetupRunPassesTheExitStatusThrough) {
  RunFiles files = write_run_files(folder());
  for (int status : {1, 42, 255}) {
    StubSettings stub(0, status);
    SetupRun run = quorbit::platform::run_setup_and_wait(files.setup_script_path, nullptr);
    EXPECT_EQ(run.outcome, SetupRun::Outcome::ended) << run.problem;
    EXPECT_EQ(run.exit_status, status);
  }
}

// "%" means something to cmd even inside double quotes; the others do not.
TEST_F(WindowsProcessTest, SetupRunWorksInAFolderWithCharactersCmdKnows) {
  fs::path maps = folder_ / "maps 100% (A&B)!";
  SetupRun run = setup_run_in(maps);
  EXPECT_EQ(run.outcome, SetupRun::Outcome::ended) << run.problem;
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(read_file(maps / "zarnbatch-record.txt"),
            "arguments: run7 setup\nfolder: " + maps.u8string() +
                "\ninput:\nm.map\nno\n1.4\nend\n");
}

// cmd reads a batch file in the console code page: the scripts are written
// in it, so a folder with accents works, and one with a character that the
// code page lacks is refused before anything could run in the wrong folder.
TEST_F(WindowsProcessTest, SetupRunWorksInAFolderWithAccents) {
  fs::path maps = folder_ / fs::u8path(u8"Kristall \u00e9t\u00e9");
  SetupRun run = setup_run_in(maps);
  EXPECT_EQ(run.outcome, SetupRun::Outcome::ended) << run.problem;
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(read_file(maps / "zarnsetup.log"), "zarnbatch stub: run7 setup\r\n");
  EXPECT_TRUE(fs::exists(maps / "zarnbatch-record.txt"));
}

TEST_F(WindowsProcessTest, RunFilesRefuseAFolderNameCmdCannotRead) {
  fs::path maps = folder_ / fs::u8path(u8"Kristall \U0001F9EA");
  fs::create_directories(maps);
  RunFiles files = quorbit::run::write_run_files(
      ScriptDialect::windows_batch, {maps.u8string(), "m.map", program_folder_, "run7", 1.4f});
  ASSERT_FALSE(files.status);
  EXPECT_EQ(files.status.problem().rfind("Cannot write " + files.setup_script_path + ": ", 0), 0u)
      << files.status.problem();
  EXPECT_FALSE(fs::exists(maps / "zarnsetup.bat"));
  EXPECT_FALSE(fs::exists(maps / "zarnsetup.inp"));  // put in place only with the scripts
}

// The batch program opens the map named in the setup input file with the
// narrow calls, which read names in the ANSI code page: the name is written
// in it, and a name that the code page cannot hold is refused before any
// script exists that could start a run on a map it would not find.
TEST_F(WindowsProcessTest, SetupInputNamesTheMapInTheAnsiCodePage) {
  ASSERT_EQ(GetACP(), 1252u) << "the expected bytes below are those of code page 1252";
  RunFiles files = quorbit::run::write_run_files(
      ScriptDialect::windows_batch,
      {folder(), u8"carte_\u00e9t\u00e9.map", program_folder_, "run7", 1.4f});
  ASSERT_TRUE(files.status) << files.status.problem();
  EXPECT_EQ(read_file(folder_ / "zarnsetup.inp"), "carte_\xe9t\xe9.map\r\nno\r\n1.4");
}

TEST_F(WindowsProcessTest, RunFilesRefuseAMapNameTheBatchProgramCannotOpen) {
  RunFiles files = quorbit::run::write_run_files(
      ScriptDialect::windows_batch,
      {folder(), u8"\u043a\u0430\u0440\u0442\u0430.map", program_folder_, "run7", 1.4f});
  ASSERT_FALSE(files.status);
  std::string input_path = quorbit::platform::join_path(folder(), "zarnsetup.inp");
  EXPECT_EQ(files.status.problem(),
            "Cannot write " + input_path +
                ": Windows programs such as zarnbatch.exe cannot read some characters of the "
                "file name in it (code page 1252); please give the map a name without them.");
  for (const char* name : {"zarnsetup.inp", "zarnsetup.bat", "zarncomplete.bat"})
    EXPECT_FALSE(fs::exists(folder_ / name)) << name;
}

TEST_F(WindowsProcessTest, MissingScriptEndsTheWaitAtOnceWithASentence) {
  std::string script = quorbit::platform::join_path(folder(), "zarnsetup.bat");
  SetupRun run = quorbit::platform::run_setup_and_wait(script, nullptr);
  EXPECT_EQ(run.outcome, SetupRun::Outcome::not_started);
  EXPECT_EQ(run.problem.rfind("Cannot start " + script + ": ", 0), 0u) << run.problem;
}

// The shell gets the wide call for a path outside ASCII; the script finds its
// own folder through cmd itself, whatever the script text's encoding.
TEST_F(WindowsProcessTest, ScriptInAFolderWithAccentsRuns) {
  fs::path accented = folder_ / fs::u8path(u8"Kristall \u00e9t\u00e9 \u0394");
  fs::create_directories(accented);
  std::string script = (accented / "zarnsetup.bat").u8string();
  ASSERT_TRUE(quorbit::platform::write_text_file(
      script, "@echo off\necho ran> \"%~dp0ran.txt\"\nexit /b 5"));

  SetupRun run = quorbit::platform::run_setup_and_wait(script, nullptr);
  EXPECT_EQ(run.outcome, SetupRun::Outcome::ended) << run.problem;
  EXPECT_EQ(run.exit_status, 5);
  EXPECT_EQ(read_file(accented / "ran.txt"), "ran\r\n");
}

// The stand-in waits for a file that the test makes only after the launch
// has returned, so the run must have gone on by itself.
TEST_F(WindowsProcessTest, MainRunReturnsAtOnceWhileTheCompleteRunGoesOn) {
  fs::path go = folder_ / "go";
  StubSettings stub(0, 0, go.u8string());
  RunFiles files = write_run_files(folder());

  quorbit::Status started = quorbit::platform::start_detached(files.complete_script_path, folder());
  ASSERT_TRUE(started) << started.problem();
  EXPECT_EQ(record(), "");

  quorbit::testing::write_file(go, "go");
  for (int i = 0; i < 300 && record().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string text = record();
  EXPECT_EQ(text.rfind("arguments: run7.zarn complete\nfolder: " + folder() + "\ninput:\n", 0),
            0u)
      << text;
  EXPECT_EQ(read_file(folder_ / "zarncomplete.log"), "zarnbatch stub: run7.zarn complete\r\n");
}

TEST_F(WindowsProcessTest, MainRunOfAMissingScriptSaysSo) {
  std::string script = quorbit::platform::join_path(folder(), "zarncomplete.bat");
  quorbit::Status started = quorbit::platform::start_detached(script, folder());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.problem().rfind("Cannot start " + script + ": ", 0), 0u)
      << started.problem();
}

}  // namespace
