// Large blocks on Linux: each in a mapping of its own, advised to take
// transparent huge pages. Other POSIX systems take plain memory.
#include "platform/large_blocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorbit::platform {

namespace {

constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{2} << 20;

// glibc serves a block above its mapping threshold from a fresh mapping,
// but raises the threshold as such blocks are freed and then serves them
// from the heap, whose pages may be faulted in already and whose mapping
// the advice would split. A fixed threshold keeps every large block fresh.
void keep_large_blocks_in_own_mappings() {
#if defined(__GLIBC__)
  static const int fixed = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeBlockBytes));
  (void)fixed;
#endif
}

}  // namespace

void* allocate_block(std::size_t bytes) {
  if (bytes < kLargeBlockBytes) return std::malloc(bytes);
  keep_large_blocks_in_own_mappings();
  void* block = std::malloc(bytes);
#if defined(MADV_HUGEPAGE)
  // The whole huge pages inside the block; the advice is only advice, and a
  // system without transparent huge pages refuses it harmlessly.
  const auto first = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t start = (first + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
  const std::uintptr_t end = (first + bytes) & ~(kHugePageBytes - 1);
  if (block && end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
  return block;
}

}  // namespace quorbit::platform
