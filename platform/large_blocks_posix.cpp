// Large blocks on POSIX systems: advised to take transparent huge pages
// where the system has them (Linux), plain memory elsewhere.
#include "platform/large_blocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace quorbit::platform {

namespace {

constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{2} << 20;

}  // namespace

void* allocate_block(std::size_t bytes) {
  void* block = std::malloc(bytes);
#if defined(MADV_HUGEPAGE)
  // The whole huge pages inside the block. A block taken fresh from the
  // system gets them as it is first touched; one that reuses memory
  // already touched keeps its pages. The advice is only advice: a system
  // without transparent huge pages refuses it, harmlessly.
  if (block && bytes >= kLargeBlockBytes) {
    const auto first = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t start = (first + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const std::uintptr_t end = (first + bytes) & ~(kHugePageBytes - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
#endif
  return block;
}

}  // namespace quorbit::platform
