// The sequence file for the model builder: the pasted sequence cleaned down
// to the twenty standard one-letter amino-acid codes.
#pragma once

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/status.h"

namespace quorbit::run {

// The most characters a sequence may have: the room of the window's
// sequence field, which the headless command keeps as well.
inline constexpr std::size_t kMaxSequenceCharacters = 10'000'000;

struct SequenceText {
  std::string text;
  Status status = Status::success();
};

// Reads a sequence from `stream` to its end, stopping soon after
// kMaxSequenceCharacters. Refused, with a sentence that begins with
// `what` ("The sequence file seq.txt"): an empty text, a longer one, and one
// that is no text at all (a NUL byte, or mostly bytes that are neither
// printable ASCII, white space nor UTF-8), such as a map given by mistake.
SequenceText read_sequence_text(std::FILE* stream, const std::string& what);

// Upper-cases the text, drops FASTA title lines (a line that begins with
// ">", up to its line break) and keeps only ACDEFGHIKLMNPQRSTVWY.
std::string clean_sequence(const std::string& text);

// "1", then the cleaned sequence 60 letters to a line; every line ends with
// a line break.
std::string sequence_file_text(const std::string& cleaned);

// "<run_id>.zarnpdbsequence".
std::string sequence_file_name(const std::string& run_id);

// A cleaned sequence with no letter gives the model builder nothing to
// build: refused with a sentence.
Status check_cleaned_sequence(const std::string& cleaned);

// Writes the sequence file into `map_folder`; a failure leaves no partial
// file and names the file.
Status write_sequence_file(const std::string& map_folder, const std::string& run_id,
                           const std::string& cleaned);
// The same file, staged to be put in place with the other files.
Status stage_sequence_file(platform::StagedFiles& staged, const std::string& map_folder,
                           const std::string& run_id, const std::string& cleaned);

}  // namespace quorbit::run
