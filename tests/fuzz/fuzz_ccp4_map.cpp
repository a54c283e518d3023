// Fuzz target: a whole CCP4 file through the conversion step. The step ends
// with an X-PLOR map that reads back whole, or with one sentence and no file;
// a refused axis order, and only that, puts the failure marker in the path.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include "maps/ccp4_map.h"
#include "maps/map_handlers.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using quorbit::fuzz::Scratch;

// NC x NR x NS as the header gives them, in whichever byte order it settles on.
std::int64_t header_values(const std::uint8_t* data) {
  std::array<unsigned char, quorbit::maps::Ccp4Header::kBytes> bytes;
  std::copy(data, data + bytes.size(), bytes.begin());
  const quorbit::maps::Ccp4Header header(bytes);
  return std::int64_t{header.int_word(1)} * header.int_word(2) * header.int_word(3);
}

// Every value of the X-PLOR map at `path`, bit for bit as the reader takes it.
std::vector<float> text_values(const std::string& path) {
  std::vector<float> values;
  std::FILE* file = quorbit::platform::open_file(path, "rb");
  quorbit::maps::XplorReader reader(file, path);
  quorbit::maps::XplorHeader header;
  if (reader.read_header(header)) {
    for (std::int64_t s = 0; s < header.sections(); ++s) {
      std::int32_t number;
      if (!reader.read_section_number(number)) break;
      const size_t at = values.size();
      values.resize(at + static_cast<size_t>(header.values_per_section()));
      reader.read_values(&values[at], header.values_per_section());
    }
  }
  std::fclose(file);
  return values;
}

void check_output(const std::uint8_t* data, const std::string& map, const std::string& xplor) {
  const quorbit::fuzz::ReadBack back = quorbit::fuzz::read_back(xplor);
  FUZZ_EXPECT(back.status.ok(), "the converted map does not read back: " + back.status.problem());
  const std::int64_t expected = header_values(data);
  FUZZ_EXPECT(back.values == expected && back.header.sections() * back.header.values_per_section() == expected,
              "the converted map holds " + std::to_string(back.values) + " values, its header gives " +
                  std::to_string(back.header.sections()) + " sections of " +
                  std::to_string(back.header.values_per_section()) + "; the CCP4 map has " +
                  std::to_string(expected));

  // The output must not depend on how much memory the conversion may use,
  // and the staged conversion's copy of the values must be what the text
  // reads back as.
  const std::string small = Scratch::get().path("small_buffers.map");
  std::vector<float> copied;
  {
    quorbit::platform::OutputFile staged(small, true);
    quorbit::platform::ScratchFile copy(small, "values");
    const auto again = quorbit::maps::convert_ccp4_to_staged_xplor(map, staged, copy.stream(), {1, 1});
    FUZZ_EXPECT(again.status.ok() && staged.commit().ok(), "with the smallest buffers: " + again.status.problem());
    copied.resize(static_cast<size_t>(expected));
    std::rewind(copy.stream());
    FUZZ_EXPECT(std::fread(copied.data(), sizeof(float), copied.size(), copy.stream()) == copied.size() &&
                    std::fgetc(copy.stream()) == EOF,
                "the copy of the values has another length");
  }
  FUZZ_EXPECT(quorbit::fuzz::read_whole(small) == quorbit::fuzz::read_whole(xplor), "the smallest buffers give other bytes");
  const std::vector<float> text = text_values(xplor);
  FUZZ_EXPECT(text.size() == copied.size() && std::memcmp(text.data(), copied.data(), 4 * text.size()) == 0,
              "the copy of the values differs from the text read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const Scratch& scratch = Scratch::get();
  scratch.clear();
  const std::string input = scratch.write("input.ccp4", data, size);
  std::string map_path = input, map_file_name = "input.ccp4";
  const quorbit::Status status =
      quorbit::maps::ccp4_map_handler(map_path, scratch.folder().string(), "fuzz", map_file_name);
  FUZZ_EXPECT(map_file_name == "input.ccp4", "the file name changed to " + map_file_name);

  if (!status) {
    quorbit::fuzz::expect_sentence(status, input);
    FUZZ_EXPECT(scratch.entries() == std::vector<std::string>{"input.ccp4"}, quorbit::fuzz::joined(scratch.entries()));
    FUZZ_EXPECT(map_path == input || map_path == quorbit::maps::kConversionFailureMarker, "map path: " + map_path);
    // The marker stands for a refused axis order alone.
    const auto direct = quorbit::maps::convert_ccp4_to_xplor(input, scratch.path("direct.map"));
    FUZZ_EXPECT(direct.status.problem() == status.problem(), "the handler and the conversion disagree");
    FUZZ_EXPECT(direct.order_refused == (map_path == quorbit::maps::kConversionFailureMarker),
                "marker and refusal disagree: " + status.problem());
    return 0;
  }
  const std::string xplor = scratch.path("fuzz_xplor.map");
  FUZZ_EXPECT(map_path == xplor, "map path: " + map_path);
  FUZZ_EXPECT((scratch.entries() == std::vector<std::string>{"fuzz_xplor.map", "input.ccp4"}),
              quorbit::fuzz::joined(scratch.entries()));
  check_output(data, input, xplor);
  return 0;
}
