// Fuzz target: a whole X-PLOR file through the normalisation step. The step
// leaves the map alone, or writes a rescaled map that reads back with the
// same header pieces and number of values, or gives one sentence and writes
// nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "maps/map_handlers.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using quorbit::fuzz::Scratch;

void check_output(const std::string& map, const std::string& rescaled) {
  const quorbit::fuzz::ReadBack before = quorbit::fuzz::read_back(map);
  const quorbit::fuzz::ReadBack after = quorbit::fuzz::read_back(rescaled);
  FUZZ_EXPECT(before.status.ok(), "the map was rescaled, yet it does not read whole: " + before.status.problem());
  FUZZ_EXPECT(after.status.ok(), "the rescaled map does not read back: " + after.status.problem());
  // Every header piece reads back as it was read, byte for byte.
  const quorbit::maps::XplorHeader& a = after.header;
  const quorbit::maps::XplorHeader& b = before.header;
  FUZZ_EXPECT(a.first_line == b.first_line && a.count_piece == b.count_piece && a.count_rest == b.count_rest,
              "the rescaled map has another title count line");
  FUZZ_EXPECT(a.title_lines == b.title_lines, "the rescaled map has other titles");
  FUZZ_EXPECT(a.grid == b.grid, "the rescaled map has another grid");
  FUZZ_EXPECT(a.cell_text == b.cell_text, "the rescaled map has another cell line");
  FUZZ_EXPECT(a.axis_order == b.axis_order, "the rescaled map has another section order");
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
