// Fuzz target: a whole X-PLOR file through the normalisation step. The step
// leaves the map alone, or writes a rescaled map that reads back with the
// same grid and number of values, or gives one sentence and writes nothing.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "maps/map_handlers.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using quorbit::fuzz::Scratch;

// Titles without carriage returns. The reader takes CR LF as a line break,
// so a title that ends in a stray CR before its CR LF keeps that CR before
// the rewrite's line break, and reading the rewrite drops it: no loss.
std::vector<std::string> without_returns(std::vector<std::string> titles) {
  for (std::string& title : titles) title.erase(std::remove(title.begin(), title.end(), '\r'), title.end());
  return titles;
}

void check_output(const std::string& map, const std::string& rescaled) {
  const quorbit::fuzz::ReadBack before = quorbit::fuzz::read_back(map);
  const quorbit::fuzz::ReadBack after = quorbit::fuzz::read_back(rescaled);
  FUZZ_EXPECT(before.status.ok(), "the map was rescaled, yet it does not read whole: " + before.status.problem());
  FUZZ_EXPECT(after.status.ok(), "the rescaled map does not read back: " + after.status.problem());
  FUZZ_EXPECT(after.header.grid == before.header.grid, "the rescaled map has another grid");
  FUZZ_EXPECT(without_returns(after.header.titles) == without_returns(before.header.titles),
              "the rescaled map has other titles");
  FUZZ_EXPECT(after.header.axis_order == before.header.axis_order, "the rescaled map has another section order");
  FUZZ_EXPECT(after.values == before.values,
              "the rescaled map holds " + std::to_string(after.values) + " values, the map " +
                  std::to_string(before.values));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const Scratch& scratch = Scratch::get();
  scratch.clear();
  const std::string input = scratch.write("input.map", data, size);
  std::string map_path = input, map_file_name = "input.map";
  const quorbit::Status status =
      quorbit::maps::xplor_map_handler(map_path, scratch.folder().string(), "fuzz", map_file_name);
  FUZZ_EXPECT(map_path == input, "map path: " + map_path);

  if (!status) {
    quorbit::fuzz::expect_sentence(status, input);
    FUZZ_EXPECT(map_file_name == "input.map", "the file name changed to " + map_file_name);
    FUZZ_EXPECT(scratch.entries() == std::vector<std::string>{"input.map"}, quorbit::fuzz::joined(scratch.entries()));
    return 0;
  }
  if (map_file_name == "input.map") {
    FUZZ_EXPECT(scratch.entries() == std::vector<std::string>{"input.map"}, quorbit::fuzz::joined(scratch.entries()));
    return 0;
  }
  FUZZ_EXPECT(map_file_name == "fuzz_normalised.map", "file name: " + map_file_name);
  FUZZ_EXPECT((scratch.entries() == std::vector<std::string>{"fuzz_normalised.map", "input.map"}),
              quorbit::fuzz::joined(scratch.entries()));
  check_output(input, scratch.path(map_file_name));
  return 0;
}
