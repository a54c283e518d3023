// Fuzz target: pasted text through the sequence cleaner and the sequence
// file. Whatever is pasted, the file holds "1" and then only the twenty
// letters, sixty to a line, and cleaning again changes nothing.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "run/sequence.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool is_amino_acid(char c) { return c != '\0' && std::strchr("ACDEFGHIKLMNPQRSTVWY", c) != nullptr; }

// The letters of a sequence file, checking its layout on the way.
std::string letters_of(const std::string& text) {
  FUZZ_EXPECT(text.compare(0, 2, "1\n") == 0, "the file does not begin with \"1\": " + text.substr(0, 20));
  std::string letters;
  size_t start = 2;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    FUZZ_EXPECT(end != std::string::npos, "the last line has no line break");
    const size_t length = end - start;
    FUZZ_EXPECT(length >= 1 && length <= 60, "a line of " + std::to_string(length) + " letters");
    FUZZ_EXPECT(length == 60 || end + 1 == text.size(), "a short line before the last");
    letters.append(text, start, length);
    start = end + 1;
  }
  return letters;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::string pasted(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = quorbit::run::clean_sequence(pasted);
  FUZZ_EXPECT(cleaned.size() <= pasted.size(), "cleaning made the text longer");
  for (char c : cleaned) FUZZ_EXPECT(is_amino_acid(c), "kept the character " + std::to_string(c));
  FUZZ_EXPECT(quorbit::run::clean_sequence(cleaned) == cleaned, "cleaning twice changes the sequence");

  const std::string text = quorbit::run::sequence_file_text(cleaned);
  FUZZ_EXPECT(letters_of(text) == cleaned, "the file's letters are not the cleaned sequence");

  const quorbit::fuzz::Scratch& scratch = quorbit::fuzz::Scratch::get();
  scratch.clear();
  const quorbit::Status written = quorbit::run::write_sequence_file(scratch.folder().string(), "fuzz", cleaned);
  FUZZ_EXPECT(written.ok(), written.problem());
  FUZZ_EXPECT(quorbit::fuzz::read_whole(scratch.path("fuzz.zarnpdbsequence")) == text, "the file on disk differs from its text");
  return 0;
}
