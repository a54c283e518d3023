// The wording this folder's sentences share: numbers in fixed decimals and
// the reason gemmi gives for a failure. For this folder only.
#pragma once

#include <exception>
#include <string>

namespace quorbit::crystal::detail {

// `value` with `decimals` digits after the point, as the log pane shows it.
std::string fixed(double value, int decimals = 2);

// gemmi's message for `e` without the ": <path>" some of them end with; the
// sentence that quotes it names the file itself. On one line (one_line).
std::string reason(const std::exception& e, const std::string& path);

// `text` with its line breaks joined into one line: "; " after a line that
// ends without a mark, a blank after ":", ";", "," or ".".
std::string one_line(const std::string& text);

}  // namespace quorbit::crystal::detail
