// Helpers for the map tests: a full disk on demand and X-PLOR maps read back
// value by value.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "maps/xplor_format.h"
#include "platform/files.h"
#include "tests/support/ccp4_fixture.h"
#include "tests/support/test_files.h"

namespace quorbit::testing {

#ifndef _WIN32
// While it lives, no file this process writes may grow past `bytes`: a
// write beyond fails as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int);
};
#endif

// Every value of the X-PLOR map at `path`, section by section, read with
// the library's reader; the header is returned through `header`.
inline std::vector<float> read_xplor_values(const std::string& path, maps::XplorHeader& header) {
  std::vector<float> values;
  std::FILE* file = platform::open_file(path, "rb");
  if (!file) {
    ADD_FAILURE() << "cannot open " << path;
    return values;
  }
  maps::XplorReader reader(file, path);
  Status status = reader.read_header(header);
  EXPECT_TRUE(status) << status.problem();
  for (std::int64_t s = 0; status && s < header.sections(); ++s) {
    std::int32_t number;
    EXPECT_TRUE(reader.read_section_number(number)) << reader.problem();
    for (std::int64_t i = 0; i < header.values_per_section(); ++i) {
      float v = 0;
      EXPECT_TRUE(reader.read_value(v)) << reader.problem();
      values.push_back(v);
    }
  }
  std::fclose(file);
  return values;
}

}  // namespace quorbit::testing
