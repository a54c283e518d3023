// The wording this folder's sentences share.
#include "crystal/wording.h"

#include <cstdio>
#include <cstring>

namespace quorbit::crystal::detail {

// Turns numbers and library messages into text for one-line sentences: reason cuts a trailing path
// off a message, then passes the rest through one_line.
std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string reason(const std::exception& e, const std::string& path) {
  std::string text = e.what();
  const std::string tail = ": " + path;
  // The strict comparison keeps a message that is nothing but the tail, so the sentence never
  // quotes an empty reason because of this cut.
  if (text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
    text.resize(text.size() - tail.size());
  return one_line(text);
}

std::string one_line(const std::string& text) {
  if (text.find_first_of("\r\n") == std::string::npos) return text;
  std::string line;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::size_t first = text.find_first_not_of(" \t", start);
    // For a blank piece, such as the one between "\r" and "\n", the search lands at or past `end`,
    // or gives npos, so nothing is added.
    if (first < end) {
      const std::size_t last = text.find_last_not_of(" \t", end - 1);
      if (!line.empty()) line += std::strchr(":;,.", line.back()) ? " " : "; ";
      line.append(text, first, last - first + 1);
    }
    start = end + 1;
  }
  return line;
}

}  // namespace quorbit::crystal::detail
