// Large blocks on Windows: plain memory, as large pages there need a
// privilege that users do not hold.
#include "platform/large_blocks.h"

#include <cstdlib>

namespace quorbit::platform {

void* allocate_block(std::size_t bytes) { return std::malloc(bytes); }

}  // namespace quorbit::platform
