// The sequence file for the model builder: the pasted sequence cleaned down
// to the twenty standard one-letter amino-acid codes.
#pragma once

#include <string>

#include "platform/status.h"

namespace quorbit::run {

// Upper-cases the text, drops FASTA title lines (a line that begins with
// ">", up to its line break) and keeps only ACDEFGHIKLMNPQRSTVWY.
std::string clean_sequence(const std::string& text);

// "1", then the cleaned sequence 60 letters to a line; every line ends with
// a line break.
std::string sequence_file_text(const std::string& cleaned);

// "<run_id>.zarnpdbsequence".
std::string sequence_file_name(const std::string& run_id);

// Writes the sequence file into `map_folder`; a failure leaves no partial
// file and names the file.
Status write_sequence_file(const std::string& map_folder, const std::string& run_id,
                           const std::string& cleaned);

}  // namespace quorbit::run
