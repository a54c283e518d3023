// Text that goes into the scripts Quorbit writes: a word quoted for the
// POSIX shell, and a name made safe inside a Windows batch file's double
// quotes.
#pragma once

#include <string>

namespace quorbit::platform {

// The text in single quotes, each "'" in it written '\'': nothing in it
// means anything to the shell.
std::string shell_quoted(const std::string& text);

// The text with every "%" doubled: the command interpreter expands "%"
// even inside double quotes.
std::string double_percent_signs(const std::string& text);

}  // namespace quorbit::platform
