// Fuzz target: typed text through the run identifier check. An accepted
// identifier is a short word that names a file inside the map folder and
// nowhere else; a refused one gets a sentence.
#include <cstdint>
#include <string>
#include <vector>

#include "run/run_identifier.h"
#include "run/sequence.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool is_word_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string typed(reinterpret_cast<const char*>(data), size);
  const quorbit::Status status = quorbit::run::check_run_id(typed);
  if (!status) {
    FUZZ_EXPECT(!status.problem().empty() && status.problem().back() == '.', "sentence: " + status.problem());
    return 0;
  }
  FUZZ_EXPECT(size >= 1 && size <= quorbit::run::kMaxRunIdLength, "accepted " + std::to_string(size) + " characters");
  FUZZ_EXPECT(typed[0] != '.' && typed[0] != '-', "accepted a leading " + typed.substr(0, 1));
  for (char c : typed) FUZZ_EXPECT(is_word_character(c), "accepted the character " + std::to_string(c));

  // The files named after it land in the map folder, under exactly that name.
  const quorbit::fuzz::Scratch& scratch = quorbit::fuzz::Scratch::get();
  scratch.clear();
  const quorbit::Status written = quorbit::run::write_sequence_file(scratch.folder().string(), typed, "ACDE");
  FUZZ_EXPECT(written.ok(), written.problem());
  FUZZ_EXPECT(scratch.entries() == std::vector<std::string>{typed + ".zarnpdbsequence"},
              quorbit::fuzz::joined(scratch.entries()));
  return 0;
}
