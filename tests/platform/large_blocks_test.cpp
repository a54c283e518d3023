// Large blocks on Linux: a std::vector of a map grid's size, made through
// the program's operator new as gemmi makes its grids, lies in a mapping
// advised to take huge pages; a small one is left as it is.
#include "platform/large_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quorbit::platform {
namespace {

// The VmFlags line of the mapping of /proc/self/smaps that holds `address`.
std::string mapping_flags(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t low = 0, high = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> low >> dash >> high && dash == '-' && line.find(':') > line.find(' ')) {
      inside = low <= at && at < high;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line + " ";
    }
  }
  return std::string();
}

TEST(LargeBlocks, AGridSizedVectorIsAdvisedToTakeHugePagesAndASmallOneIsNot) {
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
    GTEST_SKIP() << "this system has no transparent huge pages";
  const std::vector<float> grid(3 * kLargeBlockBytes / sizeof(float), 1.0f);
  const std::vector<float> row(1000, 1.0f);
  EXPECT_NE(mapping_flags(&grid[grid.size() / 2]).find(" hg "), std::string::npos)
      << mapping_flags(&grid[grid.size() / 2]);
  EXPECT_EQ(mapping_flags(row.data()).find(" hg "), std::string::npos) << mapping_flags(row.data());
}

}  // namespace
}  // namespace quorbit::platform
