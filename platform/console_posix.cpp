// Terminals, pipes and files take the UTF-8 bytes as they are.
#include "platform/console.h"

namespace quorbit::platform {

void send_standard_streams_to_console() {}

}  // namespace quorbit::platform
