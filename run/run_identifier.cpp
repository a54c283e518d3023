// The run identifier rule.
#include "run/run_identifier.h"

#include <cstdio>

namespace quorbit::run {

namespace {

bool is_word_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '-' || c == '.';
}

std::string upper_case(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Windows opens these as devices whatever extension follows them.
bool is_device_name(const std::string& run_id) {
  std::string stem = upper_case(run_id.substr(0, run_id.find('.')));
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '0' && stem[3] <= '9';
}

// The identifier as a sentence can show it: control characters as C escapes
// (a line feed as \n, escape as \x1b), so that none can break the sentence,
// and a pasted text of any length cut to a few lines' worth.
std::string shown(const std::string& run_id) {
  constexpr std::size_t kShownLength = 2 * kMaxRunIdLength;
  std::string text;
  for (char c : run_id.substr(0, kShownLength)) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c == '\t') {
      text += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", u);
      text += escaped;
    } else {
      text += c;
    }
  }
  return run_id.size() > kShownLength ? text + "..." : text;
}

bool is_short_word(const std::string& run_id) {
  if (run_id.empty() || run_id.size() > kMaxRunIdLength) return false;
  if (run_id[0] == '.' || run_id[0] == '-') return false;
  for (char c : run_id)
    if (!is_word_character(c)) return false;
  return true;
}

}  // namespace

Status check_run_id(const std::string& run_id) {
  if (run_id.empty()) return Status::failure("Please type an identifier for this run.");
  if (!is_short_word(run_id))
    return Status::failure("The identifier \"" + shown(run_id) +
                           "\" is not a short word: use up to " + std::to_string(kMaxRunIdLength) +
                           " letters, digits, \"_\", "
                           "\"-\" or \".\", without blanks, and not starting with \".\" or \"-\".");
  if (is_device_name(run_id))
    return Status::failure("The identifier \"" + run_id +
                           "\" is a Windows device name: please choose another.");
  return Status::success();
}

}  // namespace quorbit::run
