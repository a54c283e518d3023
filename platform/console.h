// How quorbit-prepare's messages reach the person who reads them.
#pragma once

namespace quorbit::platform {

// Sends std::cout and std::cerr, which carry UTF-8 text, on to the
// program's standard output and error so that they read right there: to a
// Windows console as UTF-16 through WriteConsoleW, whatever the console's
// code page (a UTF-8 name such as "données" would otherwise show garbled),
// and to a pipe or a file as the UTF-8 bytes. Elsewhere the streams already
// do that, and this does nothing. Call it once, before the first output.
void send_standard_streams_to_console();

// True when standard error is a terminal or console, where progress can be
// redrawn in place rather than printed line by line.
bool standard_error_is_terminal();

}  // namespace quorbit::platform
