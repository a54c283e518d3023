// Memory for the program's large blocks: a unit cell's grid, map
// coefficients, the FFT's work arrays, a band of map sections. Most of them
// are std::vector inside gemmi, so the blocks are taken where every C++
// allocation passes, the program's operator new (large_block_new.cpp).
// Where the system gives large pages only on request, as Linux does with
// transparent huge pages in their "madvise" mode, a large block asks for
// them: filling a grid fresh from the system then faults its memory in
// 2 MiB at a time instead of 4 KiB. Elsewhere a block is plain memory.
#pragma once

#include <cstddef>

namespace quorbit::platform {

// Blocks from this size on ask for large pages.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{4} << 20;

// A block of `bytes` from std::malloc, to be released with std::free; null
// when there is no memory.
void* allocate_block(std::size_t bytes);

}  // namespace quorbit::platform
