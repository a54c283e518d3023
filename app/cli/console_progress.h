// The progress of long map work as one line on a terminal that rewrites
// itself in place; for quorbit-prepare, whose standard error may be one.
#pragma once

#include <ostream>
#include <string>

class ConsoleProgress {
 public:
  explicit ConsoleProgress(std::ostream& out) : out_(out) {}

  // Shows the last line of `text` (its progress line) over the one shown
  // before: a carriage return, the line, and blanks over what is left of a
  // longer earlier line. The cursor stays at the end of the line.
  void show(const std::string& text) {
    std::string line = text;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    line.erase(0, line.rfind('\n') + 1);  // npos + 1 is 0: a single line stays whole
    const size_t previous = shown_;
    out_ << '\r' << line;
    if (previous > line.size()) out_ << std::string(previous - line.size(), ' ') << '\r' << line;
    out_ << std::flush;
    shown_ = line.size();
  }

  // Blanks the progress line out, so ordinary output starts on a clean line.
  void clear() {
    if (shown_ == 0) return;
    out_ << '\r' << std::string(shown_, ' ') << '\r' << std::flush;
    shown_ = 0;
  }

 private:
  std::ostream& out_;
  size_t shown_ = 0;  // the length of the line on the terminal; 0: none
};
