// The program's command-line arguments in UTF-8, as the rest of the program
// keeps every path and text.
#pragma once

#include <string>
#include <vector>

namespace quorbit::platform {

// The arguments of this program's command line, its own name first, in
// UTF-8. On Windows `argv` holds them in the ANSI code page, where a
// character outside that page is already lost, so they are taken again in
// UTF-16 from the C runtime's split of the command line; elsewhere they are
// taken as they are.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace quorbit::platform
