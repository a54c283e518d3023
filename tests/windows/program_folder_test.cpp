// program_folder() from GetModuleFileNameA: this test program's own folder,
// and the folder of a copy of a small probe program in a folder outside
// ASCII. (check_program_folder.cmake tries one past 260 bytes.)
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// This program's folder as the build saw it; a Unix path is drive Z: under Wine.
std::string expected_test_folder() {
  std::string folder = QUORBIT_TEST_PROGRAM_FOLDER;
  if (!folder.empty() && folder[0] == '/') folder = "Z:" + folder;
  for (char& c : folder)
    if (c == '/') c = '\\';
  return folder;
}

TEST(ProgramFolder, IsTheFolderOfTheRunningExecutable) {
  quorbit::platform::ProgramFolder found = quorbit::platform::program_folder();
  ASSERT_TRUE(found.status) << found.status.problem();
  EXPECT_EQ(found.folder, expected_test_folder());
  EXPECT_TRUE(fs::exists(fs::u8path(found.folder) / "zarnbatch.exe"));
}

// Runs the probe copied into `folder` and returns what it wrote to `answer`.
std::string probe_from(const fs::path& folder, const fs::path& answer) {
  fs::path here = fs::u8path(quorbit::platform::program_folder().folder);
  fs::create_directories(folder);
  fs::path probe = folder / "probe.exe";
  fs::copy_file(here / "program_folder_probe.exe", probe, fs::copy_options::overwrite_existing);

  std::wstring command = L"\"" + probe.wstring() + L"\" \"" + answer.wstring() + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(probe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process))
    return "cannot run the probe, error " + std::to_string(GetLastError());
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return quorbit::testing::read_file(answer);
}

// The narrow call gives such a path in the system's code page, where the
// accents may be lost; the folder must come back in UTF-8 as the files use it.
TEST(ProgramFolder, KeepsLettersOutsideAsciiInUtf8) {
  quorbit::testing::TempFolder temp;
  fs::path folder = temp.path() / fs::u8path(u8"quorbit Kristall \u00e9t\u00e9 \u0394");
  EXPECT_EQ(probe_from(folder, temp.path() / "answer.txt"), folder.u8string());
}

}  // namespace
