// Terminals, pipes and files take the UTF-8 bytes as they are.
#include "platform/console.h"

#include <unistd.h>

namespace quorbit::platform {

void send_standard_streams_to_console() {}

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) != 0; }

}  // namespace quorbit::platform
