// Sequence cleaning and the sequence file.
#include "run/sequence.h"

#include <cstring>

#include "platform/files.h"

namespace quorbit::run {

namespace {

constexpr char kKeptLetters[] = "ACDEFGHIKLMNPQRSTVWY";
constexpr std::size_t kLettersPerLine = 60;

bool is_kept_letter(char c) {
  return c != '\0' && std::strchr(kKeptLetters, c) != nullptr;
}

char to_upper_ascii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_line_break(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::string clean_sequence(const std::string& text) {
  std::string cleaned;
  bool at_line_start = true;
  bool in_title = false;
  for (char c : text) {
    if (is_line_break(c)) {
      in_title = false;
      at_line_start = true;
      continue;
    }
    if (at_line_start && c == '>') in_title = true;
    at_line_start = false;
    if (in_title) continue;
    char upper = to_upper_ascii(c);
    if (is_kept_letter(upper)) cleaned += upper;
  }
  return cleaned;
}

std::string sequence_file_text(const std::string& cleaned) {
  std::string text = "1\n";
  for (std::size_t start = 0; start < cleaned.size(); start += kLettersPerLine) {
    text += cleaned.substr(start, kLettersPerLine);
    text += '\n';
  }
  return text;
}

std::string sequence_file_name(const std::string& run_id) {
  return run_id + ".zarnpdbsequence";
}

Status write_sequence_file(const std::string& map_folder, const std::string& run_id,
                           const std::string& cleaned) {
  return platform::write_text_file(
      platform::join_path(map_folder, sequence_file_name(run_id)),
      sequence_file_text(cleaned));
}

}  // namespace quorbit::run
