#include "runtime/allocator.h"

#include <malloc.h>

namespace mervalo::runtime {

namespace {

// Blocks below this size come from the heaps, not mappings of their own.
constexpr int kLargestHeapBlock = 1 << 20;
// A heap keeps up to this much free memory at its top.
constexpr int kKeptAtTop = 1 << 20;

}

bool keep_freed_memory_for_reuse()
{
    // Setting either turns the allocator's own adjustment of both off, so both are set.
    return mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock) == 1 && mallopt(M_TRIM_THRESHOLD, kKeptAtTop) == 1;
}

}
