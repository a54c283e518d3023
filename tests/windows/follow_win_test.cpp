// quorbit-prepare.exe --main-run --follow as a user runs it, from a folder
// of its own beside the stand-in zarnbatch.exe, whose complete run crashes
// as a Windows program does: with the code of an access violation.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/run/fixture_maps.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using quorbit::testing::read_file;
using quorbit::testing::write_file;

namespace {

// Runs `command_line` with its standard output in `output`, and returns its
// exit code once it has ended.
DWORD run_to_end(std::wstring command_line, const fs::path& output) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(out, INVALID_HANDLE_VALUE);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = out;
  start.hStdError = out;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &start, &process);
  CloseHandle(out);
  EXPECT_TRUE(started) << GetLastError();
  if (!started) return 0;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

// All 32 bits of a crash code are the command's exit code, as the run's own
// status; a shell or a script on Windows sees them whole.
TEST(FollowCommandOnWindows, CrashCodeOfTheCompleteRunIsTheExitCode) {
  quorbit::testing::TempFolder temp;
  const fs::path program = temp.path() / "program", maps = temp.path() / "maps";
  fs::create_directories(program);
  fs::create_directories(maps);
  fs::copy_file(fs::u8path(QUORBIT_PREPARE_EXE), program / "quorbit-prepare.exe");
  fs::copy_file(fs::u8path(QUORBIT_STUB_ZARNBATCH), program / "zarnbatch.exe");
  write_file(maps / "m.map", quorbit::testing::xplor_map({-1, 1, -1, 1}));
  write_file(maps / "seq.txt", "MKVGS\n");
  SetEnvironmentVariableA("QUORBIT_STUB_PDB_STAGES", "trace,extend,expand");
  SetEnvironmentVariableA("QUORBIT_STUB_CRASH_AFTER", "trace");

  const DWORD code = run_to_end(L"\"" + (program / "quorbit-prepare.exe").wstring() + L"\" --map \"" +
                                    (maps / "m.map").wstring() + L"\" --id run1 --sequence \"" +
                                    (maps / "seq.txt").wstring() + L"\" --main-run --follow",
                                temp.path() / "output.txt");

  SetEnvironmentVariableA("QUORBIT_STUB_PDB_STAGES", nullptr);
  SetEnvironmentVariableA("QUORBIT_STUB_CRASH_AFTER", nullptr);
  const std::string output = read_file(temp.path() / "output.txt");
  EXPECT_EQ(code, 0xC0000005u) << output;
  EXPECT_NE(output.find("Complete run: FAILED after "), std::string::npos) << output;
  EXPECT_NE(output.find(" with exit status 0xC0000005; "), std::string::npos) << output;
  temp.remove(std::chrono::seconds(10));  // the run's console may hold its log a moment longer
}

}  // namespace
