// Private helpers of the math, frame and camera modules: the engine services they use,
// under short names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"

inline uint8_t* RwMathInstance() { return reinterpret_cast<uint8_t*>(RwEngineInstance); }

inline void RwMathRaise(int32_t owner, uint32_t code) { RwErrorRaise(owner, static_cast<RwInt32>(code)); }

inline void* RwMathAlloc(size_t size, uint32_t hint) { return RwMalloc(size, hint); }
inline void RwMathFree(void* block) { RwFree(block); }

inline RwFreeList* RwMathPoolCreate(uint32_t entrySize, uint32_t perBlock, uint32_t alignment, uint32_t prealloc,
                                    uint32_t hint) {
    return RwFreeListCreateAndPreallocate(static_cast<RwInt32>(entrySize), static_cast<RwInt32>(perBlock),
                                          static_cast<RwInt32>(alignment), static_cast<RwInt32>(prealloc), nullptr,
                                          hint);
}
inline void RwMathPoolDestroy(RwFreeList* pool) { RwFreeListDestroy(pool); }
// The close of a module whose globals (at offset in the instance) hold one object pool:
// the pool is destroyed and the close counted.
template <class Globals>
inline void* RwMathModuleClosePool(void* instance, int32_t offset, int32_t* openCount) {
    Globals* g = reinterpret_cast<Globals*>(static_cast<uint8_t*>(instance) + offset);
    if (g->pool) RwMathPoolDestroy(g->pool);
    g->pool = nullptr;
    --*openCount;
    return instance;
}
// Objects come through the engine's pool words so that the pool bypass works.
inline void* RwMathPoolAlloc(RwFreeList* pool, uint32_t hint) { return RwEngineInstance->memoryAlloc(pool, hint); }
inline void RwMathPoolFree(RwFreeList* pool, void* entry) { RwEngineInstance->memoryFree(pool, entry); }

inline bool RwMathWriteChunkHeader(RwStream* stream, uint32_t type, uint32_t length) {
    return RwStreamWriteChunkHeader(stream, type, length, rwLIBRARYCURRENTVERSION, rwLIBRARYBUILD) != nullptr;
}
inline bool RwMathWriteReals(RwStream* stream, const float* values, uint32_t count) {
    return RwStreamWriteReal(stream, values, count * 4) != nullptr;
}
inline bool RwMathWriteU32s(RwStream* stream, const uint32_t* values, uint32_t count) {
    return RwStreamWriteInt32(stream, values, count * 4) != nullptr;
}
// Finds the struct chunk; a missing chunk leaves a read error pending (a version out of
// range has already left its own).
inline bool RwMathFindStruct(RwStream* stream, uint32_t* length, uint32_t* version = nullptr) {
    if (RwStreamFindChunk(stream, rwCHUNKSTRUCT, length, version)) return true;
    RwMathRaise(1, 0x8000001A);
    return false;
}
inline uint32_t RwMathRead(RwStream* stream, void* buffer, uint32_t length) {
    return RwStreamRead(stream, buffer, length);
}
inline bool RwMathSkip(RwStream* stream, uint32_t length) { return RwStreamSkip(stream, length) != nullptr; }
