/*
 * Copies text byte by byte, escaping the characters that a script would otherwise read as syntax.
 */
#include "platform/script_text.h"

namespace quorbit::platform {

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // Closes the quotes, adds an escaped one and reopens them: it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::string double_percent_signs(const std::string& text) {
  std::string doubled;
  for (char c : text) {
    doubled += c;
    if (c == '%') doubled += '%';
  }
  return doubled;
}

}  // namespace quorbit::platform
