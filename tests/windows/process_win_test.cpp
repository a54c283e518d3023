// The Windows process services for real: run scripts started through the
// shell and the command interpreter, with a stand-in zarnbatch.exe that sits
// beside this test program as the real one sits beside quorbit.exe.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/process.h"
#include "tests/windows/windows_scripts.h"

namespace fs = std::filesystem;
using quorbit::platform::SetupRun;
using Clock = std::chrono::steady_clock;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// How the stand-in behaves, through the environment that the shell hands on
// to the command interpreter and from there to the program.
class StubSettings {
 public:
  StubSettings(int sleep_ms, int exit_status) {
    SetEnvironmentVariableA("QUORBIT_STUB_SLEEP_MS", std::to_string(sleep_ms).c_str());
    SetEnvironmentVariableA("QUORBIT_STUB_EXIT", std::to_string(exit_status).c_str());
  }
  ~StubSettings() {
    SetEnvironmentVariableA("QUORBIT_STUB_SLEEP_MS", nullptr);
    SetEnvironmentVariableA("QUORBIT_STUB_EXIT", nullptr);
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
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = fs::temp_directory_path() / ("quorbit-win-" + name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    quorbit::platform::ProgramFolder found = quorbit::platform::program_folder();
    ASSERT_TRUE(found.status) << found.status.problem();
    program_folder_ = found.folder;
  }
  // A detached run may still hold its log open for a moment.
  void TearDown() override {
    for (int i = 0; i < 100; ++i) {
      std::error_code ignored;
      fs::remove_all(folder_, ignored);
      if (!fs::exists(folder_)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  std::string folder() const { return folder_.u8string(); }
  std::string write(const std::string& name, const std::string& text) const {
    std::string path = quorbit::platform::join_path(folder(), name);
    quorbit::Status written = quorbit::platform::write_text_file(path, text);
    EXPECT_TRUE(written) << written.problem();
    return path;
  }
  std::string record() const { return read_file(folder_ / "zarnbatch-record.txt"); }

  // Writes the setup input file and the setup script for run "run7".
  std::string prepare_setup() const {
    write("zarnsetup.inp", "m.map\nno\n1.4");
    return write("zarnsetup.bat", setup_script_text(folder(), program_folder_, "run7"));
  }

  fs::path folder_;
  std::string program_folder_;
};

TEST_F(WindowsProcessTest, SetupRunEndsOnlyWithTheProgramAndServesMessagesMeanwhile) {
  const int sleep_ms = 1500;
  StubSettings stub(sleep_ms, 0);
  std::string script = prepare_setup();
  TickingWindow window;
  ASSERT_TRUE(window.created());

  Clock::time_point start = Clock::now();
  SetupRun run = quorbit::platform::run_setup_and_wait(script, nullptr);
  Clock::duration waited = Clock::now() - start;

  EXPECT_EQ(run.outcome, SetupRun::Outcome::ended) << run.problem;
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_GE(waited, std::chrono::milliseconds(sleep_ms));
  EXPECT_GE(TickingWindow::ticks(), 5);
  EXPECT_EQ(record(), "arguments: run7 setup\nfolder: " + folder() +
                          "\nstdin:\nm.map\r\nno\r\n1.4");
  EXPECT_EQ(read_file(folder_ / "zarnsetup.log"), "zarnbatch stand-in ran\r\n");
}

TEST_F(WindowsProcessTest, SetupRunPassesTheExitStatusThrough) {
  std::string script = prepare_setup();
  for (int status : {1, 42, 255}) {
    StubSettings stub(0, status);
    SetupRun run = quorbit::platform::run_setup_and_wait(script, nullptr);
    EXPECT_EQ(run.outcome, SetupRun::Outcome::ended) << run.problem;
    EXPECT_EQ(run.exit_status, status);
  }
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

TEST_F(WindowsProcessTest, MainRunReturnsAtOnceWhileTheCompleteRunGoesOn) {
  const int sleep_ms = 3000;
  StubSettings stub(sleep_ms, 0);
  std::string script =
      write("zarncomplete.bat", complete_script_text(folder(), program_folder_, "run7"));

  Clock::time_point start = Clock::now();
  quorbit::Status started = quorbit::platform::start_detached(script, folder());
  Clock::duration took = Clock::now() - start;

  ASSERT_TRUE(started) << started.problem();
  EXPECT_LT(took, std::chrono::milliseconds(sleep_ms));
  for (int i = 0; i < 300 && record().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(record(), "arguments: run7.zarn complete\nfolder: " + folder() + "\nstdin:\n");
}

TEST_F(WindowsProcessTest, MainRunOfAMissingScriptSaysSo) {
  std::string script = quorbit::platform::join_path(folder(), "zarncomplete.bat");
  quorbit::Status started = quorbit::platform::start_detached(script, folder());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.problem().rfind("Cannot start " + script + ": ", 0), 0u)
      << started.problem();
}

}  // namespace
