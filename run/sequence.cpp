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

bool is_text_byte(unsigned char c) {
  return (c >= 0x20 && c < 0x7F) || (c >= '\t' && c <= '\r');
}

// The length of the UTF-8 character at `at`, or 0 when no valid one starts
// there.
std::size_t utf8_length(const std::string& text, std::size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                                                           : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 0;
  return length;
}

// More than half of the bytes are neither printable ASCII, white space
// nor part of a UTF-8 character.
bool mostly_not_text(const std::string& text) {
  std::size_t other = 0;
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (is_text_byte(c)) {
      ++at;
    } else if (std::size_t length = c >= 0x80 ? utf8_length(text, at) : 0) {
      at += length;
    } else {
      ++other;
      ++at;
    }
  }
  return other * 2 > text.size();
}

std::string lower_first(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

constexpr char kGiveText[] = "give the sequence as text, in one-letter code.";

}  // namespace

SequenceText read_sequence_text(std::FILE* stream, const std::string& what) {
  SequenceText sequence;
  char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
    // /dev/zero, or a map: refused at its first NUL, not at the bound.
    if (std::memchr(buffer, '\0', got)) {
      sequence.status = Status::failure(what + " holds NUL bytes, so it is not text (is it a map?): " +
                                        kGiveText);
      return sequence;
    }
    sequence.text.append(buffer, got);
    if (sequence.text.size() > kMaxSequenceCharacters) {
      sequence.status = Status::failure(what + " holds more than ten million characters, more than a "
                                               "sequence field takes: " + kGiveText);
      return sequence;
    }
  }
  if (std::ferror(stream))
    sequence.status = Status::failure("Cannot read " + lower_first(what) + ".");
  else if (sequence.text.empty())
    sequence.status = Status::failure(what + " is empty.");
  else if (mostly_not_text(sequence.text))
    sequence.status = Status::failure(what + " is mostly not text (is it a map?): " + kGiveText);
  return sequence;
}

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

Status check_cleaned_sequence(const std::string& cleaned) {
  if (!cleaned.empty()) return Status::success();
  return Status::failure(
      "The sequence holds none of the twenty amino-acid letters (ACDEFGHIKLMNPQRSTVWY): paste "
      "the protein's sequence in one-letter code.");
}

Status write_sequence_file(const std::string& map_folder, const std::string& run_id,
                           const std::string& cleaned) {
  return platform::write_text_file(
      platform::join_path(map_folder, sequence_file_name(run_id)),
      sequence_file_text(cleaned));
}

Status stage_sequence_file(platform::StagedFiles& staged, const std::string& map_folder,
                           const std::string& run_id, const std::string& cleaned) {
  return staged.stage_text(platform::join_path(map_folder, sequence_file_name(run_id)),
                           sequence_file_text(cleaned));
}

}  // namespace quorbit::run
