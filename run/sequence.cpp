// Sequence cleaning and the sequence file.
#include "run/sequence.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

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

// The bytes of a file's start that tell a map, model or MTZ file from text.
constexpr std::size_t kHeadBytes = 4096;

// The lines of `head`, without their line breaks (LF or CR LF). Unless the
// head is the whole text, a last line without its line break is left out:
// it may go on otherwise.
std::vector<std::string> whole_lines(const std::string& head, bool whole_text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = head.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = head.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  if (whole_text && start < head.size()) lines.push_back(head.substr(start));
  return lines;
}

bool is_blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// The whole line is `count` integers separated by blanks, and nothing else.
bool holds_integers(const std::string& line, int count) {
  std::istringstream in(line);
  long long number = 0;
  for (int i = 0; i < count; ++i)
    if (!(in >> number)) return false;
  std::string rest;
  return !(in >> rest);
}

// An empty first line, a count of title lines (CNS puts " !NTITLE" after
// it), those lines, then a grid line of nine integers.
bool is_xplor_map(const std::vector<std::string>& lines) {
  if (lines.size() < 3 || !is_blank(lines[0])) return false;
  std::istringstream count(lines[1]);
  long long titles = -1;
  if (!(count >> titles) || titles < 0) return false;
  return static_cast<std::size_t>(titles) + 2 < lines.size() &&
         holds_integers(lines[static_cast<std::size_t>(titles) + 2], 9);
}

// A record name of a PDB file in its six columns (blank-padded), followed
// by a blank or a number as in every record; a line of sequence letters
// that happens to begin with one ("HELIXAG") is not one.
bool is_pdb_record(const std::string& line) {
  static const char* const kRecords[] = {
      "HEADER", "OBSLTE", "TITLE",  "SPLIT",  "CAVEAT", "COMPND", "SOURCE", "KEYWDS", "EXPDTA",
      "NUMMDL", "MDLTYP", "AUTHOR", "REVDAT", "SPRSDE", "JRNL",   "REMARK", "DBREF",  "SEQADV",
      "SEQRES", "MODRES", "HET",    "HETNAM", "HETSYN", "FORMUL", "HELIX",  "SHEET",  "SSBOND",
      "LINK",   "CISPEP", "SITE",   "CRYST1", "ORIGX1", "SCALE1", "MTRIX1", "MODEL",  "ATOM",
      "HETATM", "ANISOU", "TER",    "ENDMDL", "CONECT", "MASTER", "END"};
  for (const char* record : kRecords) {
    std::string field = record;
    field.resize(6, ' ');
    if (line != record && line.compare(0, 6, field) != 0) continue;
    return line.size() <= 6 || line[6] == ' ' || (line[6] >= '0' && line[6] <= '9');
  }
  return false;
}

std::string first_line_that_says(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (!is_blank(line) && line[0] != '#') return line;
  return std::string();
}

// What the file that begins with `head` is, when it is one of the files a
// crystallographer has at hand beside the sequence ("an X-PLOR map"); empty
// for anything else.
std::string kind_of_other_file(const std::string& head, bool whole_text) {
  if (head.compare(0, 4, "MTZ ") == 0) return "an MTZ file";
  if (head.size() >= 212 && head.compare(208, 4, "MAP ") == 0) return "a CCP4 map";
  const std::vector<std::string> lines = whole_lines(head, whole_text);
  if (is_xplor_map(lines)) return "an X-PLOR map";
  const std::string first = first_line_that_says(lines);
  if (first.compare(0, 5, "data_") == 0) return "an mmCIF file";
  if (is_pdb_record(first)) return "a PDB coordinate file";
  return std::string();
}

// A map, model or MTZ file given as the sequence, refused with its kind.
Status check_not_other_file(const std::string& head, bool whole_text, const std::string& what) {
  const std::string kind = kind_of_other_file(head, whole_text);
  if (kind.empty()) return Status::success();
  return Status::failure(what + " is " + kind + ", not a sequence: " + kGiveText);
}

// Refused, naming the kind of file when it is known, else with `otherwise`.
Status refused(const std::string& head, const std::string& what, const std::string& otherwise) {
  if (Status other = check_not_other_file(head, false, what); !other) return other;
  return Status::failure(what + otherwise + kGiveText);
}

}  // namespace

SequenceText read_sequence_text(std::FILE* stream, const std::string& what) {
  SequenceText sequence;
  std::string head;
  char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
    if (head.size() < kHeadBytes) head.append(buffer, std::min(got, kHeadBytes - head.size()));
    // /dev/zero, or a map: refused at its first NUL, not at the bound.
    if (std::memchr(buffer, '\0', got)) {
      sequence.status =
          refused(head, what, " holds NUL bytes, so it is not text (is it a map?): ");
      return sequence;
    }
    sequence.text.append(buffer, got);
    if (sequence.text.size() > kMaxSequenceCharacters) {
      sequence.status = refused(head, what,
                                " holds more than ten million characters, more than a sequence field takes: ");
      return sequence;
    }
  }
  if (std::ferror(stream))
    sequence.status = Status::failure("Cannot read " + lower_first(what) + ".");
  else if (sequence.text.empty())
    sequence.status = Status::failure(what + " is empty.");
  else if (Status other = check_not_other_file(head, head.size() == sequence.text.size(), what); !other)
    sequence.status = other;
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
