/*
 * Routes engine allocations through the function table held in RwEngineInstance, so the instance
 * must exist before the first call; the default table forwards to the C library.
 */
#include "engine/core/rw_memory.h"

#include <cstdlib>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_engine_local.h"
#include "engine/core/rw_error.h"

namespace {

// The defaults ignore the hint; it matters only to a replacement table.
void* DefaultMalloc(size_t size, RwUInt32) { return std::malloc(size); }
void DefaultFree(void* block) { std::free(block); }
void* DefaultRealloc(void* block, size_t size, RwUInt32) { return std::realloc(block, size); }
void* DefaultCalloc(size_t count, size_t size, RwUInt32) { return std::calloc(count, size); }

}  // namespace

const RwMemoryFunctions rwDefaultMemoryFunctions = {DefaultMalloc, DefaultFree, DefaultRealloc, DefaultCalloc};

void* RwMalloc(size_t size, RwUInt32 hint) { return RwEngineInstance->memoryFuncs.rwmalloc(size, hint); }

// The block goes to whichever table is installed now, so swapping tables while blocks are live
// would free them through functions that did not allocate them.
void RwFree(void* block) { RwEngineInstance->memoryFuncs.rwfree(block); }

void* RwRealloc(void* block, size_t size, RwUInt32 hint) {
    return RwEngineInstance->memoryFuncs.rwrealloc(block, size, hint);
}

void* RwCalloc(size_t count, size_t size, RwUInt32 hint) {
    return RwEngineInstance->memoryFuncs.rwcalloc(count, size, hint);
}
