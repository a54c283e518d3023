// What the fuzz targets share: a scratch folder of the process's own that
// each input is written into, and the contract checks, which stop the run
// with a message (libFuzzer then keeps the input as a finding).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "maps/xplor_format.h"
#include "platform/files.h"
#include "platform/status.h"

namespace quorbit::fuzz {

[[noreturn]] inline void broken(const char* condition, const std::string& detail) {
  std::fprintf(stderr, "\nContract broken: %s\n  %s\n", condition, detail.c_str());
  std::abort();
}

#define FUZZ_EXPECT(condition, detail)                                  \
  do {                                                                  \
    if (!(condition)) ::quorbit::fuzz::broken(#condition, (detail));    \
  } while (0)

// One empty folder in the system's temporary folder for the whole run,
// emptied before each input and removed when the process ends normally.
class Scratch {
 public:
  static Scratch& get() {
    static Scratch scratch;
    return scratch;
  }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  const std::filesystem::path& folder() const { return folder_; }

  void clear() const {
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      std::filesystem::remove_all(entry.path());
  }

  // Writes the input as the file `name` and returns its path.
  std::string write(const std::string& name, const std::uint8_t* data, size_t size) const {
    const std::string file = path(name);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                 static_cast<std::streamsize>(size));
    return file;
  }

  // The names in the folder, sorted.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  Scratch() {
    const auto temp = std::filesystem::temp_directory_path();
    for (unsigned n = 0;; ++n) {
      folder_ = temp / ("quorbit-fuzz-" + std::to_string(n));
      if (std::filesystem::create_directory(folder_)) break;
    }
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path folder_;
};

inline std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return "folder holds: " + text;
}

// A failure must be one sentence a user can act on: it names the file it is
// about and ends with a full stop.
inline void expect_sentence(const Status& status, const std::string& file) {
  const std::string& problem = status.problem();
  FUZZ_EXPECT(!problem.empty() && problem.back() == '.', "sentence: " + problem);
  FUZZ_EXPECT(problem.find(file) != std::string::npos, "sentence does not name " + file + ": " + problem);
}

// An X-PLOR map as the library reads it back: the header, the number of
// values, and whether every section and value could be read.
struct ReadBack {
  Status status = Status::success();
  maps::XplorHeader header;
  std::int64_t values = 0;
};

inline ReadBack read_back(const std::string& path) {
  ReadBack result;
  std::FILE* file = platform::open_file(path, "rb");
  if (!file) {
    result.status = Status::failure("cannot open " + path);
    return result;
  }
  maps::XplorReader reader(file, path);
  result.status = reader.read_header(result.header);
  std::vector<float> run(4096);
  for (std::int64_t s = 0; result.status && s < result.header.sections(); ++s) {
    std::int32_t number;
    if (!reader.read_section_number(number)) {
      result.status = Status::failure(reader.problem());
      break;
    }
    for (std::int64_t left = result.header.values_per_section(); left > 0;) {
      const std::int64_t wanted = std::min<std::int64_t>(left, static_cast<std::int64_t>(run.size()));
      const std::int64_t got = reader.read_values(run.data(), wanted);
      result.values += got;
      if (got != wanted) {
        result.status = Status::failure(reader.problem());
        break;
      }
      left -= got;
    }
  }
  std::fclose(file);
  return result;
}

}  // namespace quorbit::fuzz
