// Fuzz target: a whole map file (CCP4, X-PLOR or map coefficients) read for
// pictures and cut for three regions. Reading ends with the density held or
// with one sentence naming the file; every picture then has sections whose
// values fill their pixels, statistics that hold together, and a histogram
// that counts every known point once. Nothing is ever written. The cell
// grid is bounded far below the program's limit.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "crystal/map_sections.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using quorbit::fuzz::Scratch;
namespace crystal = quorbit::crystal;

constexpr int kMostPixels = 48;

void check_picture(const crystal::MapPicture& picture) {
  if (!picture.status) FUZZ_EXPECT(picture.status.problem().back() == '.', picture.status.problem());
  const crystal::DensityStatistics& s = picture.statistics;
  FUZZ_EXPECT(s.points > 0 && s.sd >= 0 && s.min <= s.max, "statistics");
  FUZZ_EXPECT(std::isnan(s.mean) || (s.min <= s.mean + 1e-6 * std::fabs(s.mean) + 1e-30 &&
                                     s.mean <= s.max + 1e-6 * std::fabs(s.mean) + 1e-30) ||
                  !std::isfinite(s.max - s.min),
              "the mean lies outside the values");
  long long counted = picture.histogram.below + picture.histogram.above;
  for (long long c : picture.histogram.counts) counted += c;
  FUZZ_EXPECT(counted == s.points, "the histogram counts " + std::to_string(counted) + " of " +
                                       std::to_string(s.points) + " points");
  for (const crystal::DensitySection& section : picture.sections) {
    FUZZ_EXPECT(section.width >= 1 && section.height >= 1 && section.width <= kMostPixels + 1 &&
                    section.height <= kMostPixels + 1,
                "a section of " + std::to_string(section.width) + " x " + std::to_string(section.height));
    FUZZ_EXPECT(section.values.size() == size_t(section.width) * size_t(section.height), "section values");
    FUZZ_EXPECT(section.index >= 0 && section.index < picture.cell_grid[size_t(section.normal)], "section index");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const Scratch& scratch = Scratch::get();
  scratch.clear();
  const std::string input = scratch.write("input.map", data, size);
  crystal::MapDensity density;
  const quorbit::Status status = density.load(input, "", {}, crystal::RegionLimits{1 << 15, 1 << 15});
  FUZZ_EXPECT(scratch.entries() == std::vector<std::string>{"input.map"}, quorbit::fuzz::joined(scratch.entries()));
  if (!status) {
    quorbit::fuzz::expect_sentence(status, input);
    return 0;
  }
  crystal::RegionSettings cell;
  cell.kind = crystal::RegionKind::cell;
  crystal::RegionSettings around;
  around.kind = crystal::RegionKind::around;
  around.centre = std::array<double, 3>{3, -2, 7};
  around.border = 4;
  for (const crystal::RegionSettings& region : {crystal::RegionSettings{}, cell, around})
    check_picture(density.picture(region, std::nullopt, kMostPixels));
  check_picture(density.picture(crystal::RegionSettings{}, std::array<double, 3>{-50, 1e300, 0.5}, kMostPixels));
  return 0;
}
