// The program's operator new, as the standard library's own (std::malloc,
// the new-handler when there is no memory, std::bad_alloc when there is
// none), but taking its blocks through allocate_block so that the large
// ones inside gemmi and the standard containers get large pages. The
// standard library's operator delete releases them with std::free, and its
// array and no-throw forms come here.
#include <cstdlib>
#include <new>

#include "platform/large_blocks.h"

void* operator new(std::size_t bytes) {
  for (;;) {
    if (void* block = quorbit::platform::allocate_block(bytes == 0 ? 1 : bytes)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}
