// Files for tests: a temporary folder of the test's own, whole files read
// and written byte for byte, the wait for a file a detached run writes, and
// the bytes a text file has on this platform's disk.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace quorbit::testing {

// The names in `folder`, sorted.
inline std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A new, empty folder in the system's temporary folder, removed with all in
// it when the object goes. The name starts with the running test's name, for
// whoever finds one left behind; a number after it is raised until the folder
// can be made new, because parallel ctest runs and other build folders may
// run the same test at the same moment and must never share a folder.
class TempFolder {
 public:
  TempFolder() {
    namespace fs = std::filesystem;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "test";
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
    // Windows paths are short; the files a test writes still need room.
    name = "quorbit-" + name.substr(0, 80) + "-";
    const fs::path temp = fs::temp_directory_path();
    // create_directory is false only where the name was taken already.
    for (unsigned n = 0;; ++n) {
      path_ = temp / (name + std::to_string(n));
      if (fs::create_directory(path_)) break;
    }
  }
  ~TempFolder() { remove(); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

  std::vector<std::string> entries() const { return folder_entries(path_); }

  // Removes the folder now. On Windows a run the test started may still hold
  // a file open for a moment, which keeps the folder from going: `patience`
  // is how long to keep trying.
  bool remove(std::chrono::milliseconds patience = std::chrono::milliseconds(0)) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
      if (!std::filesystem::exists(path_, ignored)) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

 private:
  std::filesystem::path path_;
};

// The bytes of the file at `path`; empty where there is no such file.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `bytes` as they are, with no line-break translation.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The bytes of a file that a detached run writes, once it is there: the
// run's end is not the test's to wait for. Gives up after a minute, long
// enough for a slow machine, and then reads whatever there is.
inline std::string wait_for_file(const std::filesystem::path& path) {
  for (int i = 0; i < 3000 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the writer finish
  return read_file(path);
}

// `text` with every line feed preceded by a carriage return.
inline std::string to_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The bytes a text file holding `text` has on this platform's disk.
inline std::string on_disk(const std::string& text) {
#ifdef _WIN32
  return to_crlf(text);
#else
  return text;
#endif
}

}  // namespace quorbit::testing
