// Reading what a scheduler's commands print: lines, and the gist of an
// error for one sentence.
#pragma once

#include <string>

namespace quorbit::cluster {

// Calls `take(line)` for each line of `text`, without its line end.
template <typename Take>
void each_line(const std::string& text, Take take) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    take(line);
    start = end + 1;
  }
}

inline std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// What a command's standard error says went wrong, as the end of a
// sentence: its "error:" messages (without the program's prefix) joined, or
// else its last line, or else its exit status. Ends with a full stop.
inline std::string error_gist(const std::string& err, int exit_status) {
  std::string gist, last;
  each_line(err, [&](const std::string& line) {
    std::string::size_type at = line.find("error: ");
    if (at != std::string::npos) gist += (gist.empty() ? "" : "; ") + line.substr(at + 7);
    if (line.find_first_not_of(" \t") != std::string::npos) last = line;
  });
  if (gist.empty()) gist = last;
  while (!gist.empty() && (gist.back() == ' ' || gist.back() == '.')) gist.pop_back();
  if (gist.empty()) gist = "it ended with status " + std::to_string(exit_status);
  if (gist.size() > 300) gist = gist.substr(0, 300) + "...";
  return gist + ".";
}

}  // namespace quorbit::cluster
