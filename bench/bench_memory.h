// Engine memory functions for the benchmarks that count the allocations the engine asks
// for (every malloc, realloc and calloc), so that a benchmark can report how many blocks a
// frame allocates: a steady frame should allocate none.
#pragma once

#include <cstdlib>

#include "engine/core/rw_memory.h"

// Engine allocations since the benchmark last reset it.
inline long g_BenchBlocks = 0;

inline void* BenchCountMalloc(size_t size, RwUInt32) {
    ++g_BenchBlocks;
    return std::malloc(size ? size : 1);
}
inline void BenchCountFree(void* p) { std::free(p); }
inline void* BenchCountRealloc(void* p, size_t size, RwUInt32) {
    ++g_BenchBlocks;
    return std::realloc(p, size ? size : 1);
}
inline void* BenchCountCalloc(size_t n, size_t size, RwUInt32) {
    ++g_BenchBlocks;
    return std::calloc(n ? n : 1, size ? size : 1);
}
inline const RwMemoryFunctions kBenchCountingMemory = {BenchCountMalloc, BenchCountFree, BenchCountRealloc,
                                                       BenchCountCalloc};
