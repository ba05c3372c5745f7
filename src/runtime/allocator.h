#pragma once

namespace mervalo::runtime {

// Has the C allocator keep memory that was freed for the next allocation instead of returning it
// to the kernel at once. While uploading, the core makes buffers of 64 kB to a few hundred kB many
// times a second (a chunk, its base64, the JSON text that carries it); by default each of them was
// mapped afresh or given back from the heap's top after use, so every call paid for new zeroed
// pages. The memory kept is bounded: at most 1 MiB free at the top of each of the allocator's heaps.
// Called once, at the start of a process, before its threads; false when the allocator refused.
bool keep_freed_memory_for_reuse();

}
