// Fuzz target: a whole MTZ file through the region step (map coefficients
// to the whole unit cell). The step ends with an X-PLOR map that reads back
// whole, or with one sentence naming the file and no file written. The
// cell grid is bounded far below the program's limit, so that a header
// asking for a big grid is refused rather than computed.
#include <cstdint>
#include <string>
#include <vector>

#include "crystal/region.h"
#include "tests/fuzz/fuzz_support.h"

using quorbit::fuzz::Scratch;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const Scratch& scratch = Scratch::get();
  scratch.clear();
  const std::string input = scratch.write("input.mtz", data, size);
  const std::string output = scratch.path("region.map");
  const quorbit::Status status = quorbit::crystal::write_region_map(
      input, quorbit::crystal::RegionSettings{}, output, {}, quorbit::crystal::RegionLimits{1 << 15, 1 << 15});
  if (!status) {
    quorbit::fuzz::expect_sentence(status, input);
    FUZZ_EXPECT(scratch.entries() == std::vector<std::string>{"input.mtz"}, quorbit::fuzz::joined(scratch.entries()));
    return 0;
  }
  const quorbit::fuzz::ReadBack back = quorbit::fuzz::read_back(output);
  FUZZ_EXPECT(back.status.ok(), "the region map does not read back: " + back.status.problem());
  const auto& g = back.header.grid;
  FUZZ_EXPECT(g[1] == 0 && g[2] == g[0] - 1 && g[4] == 0 && g[5] == g[3] - 1 && g[7] == 0 && g[8] == g[6] - 1,
              "the whole cell is not indices 0 to N-1 along each axis");
  FUZZ_EXPECT(back.values == std::int64_t{g[0]} * g[3] * g[6], "the map holds " + std::to_string(back.values) +
                                                                   " values, not one per grid point");
  return 0;
}
