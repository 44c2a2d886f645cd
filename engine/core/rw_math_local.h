// Private helpers shared by the matrix, frame and camera modules.
#pragma once

#include <cstdint>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_freelist.h"

// The close of a module whose globals (at offset in the instance) hold one object pool:
// the pool is destroyed and the close counted.
template <class Globals>
inline void* rwMathModuleClosePool(void* instance, int32_t offset, int32_t* openCount) {
    Globals* g = reinterpret_cast<Globals*>(static_cast<uint8_t*>(instance) + offset);
    if (g->pool) RwFreeListDestroy(g->pool);
    g->pool = nullptr;
    --*openCount;
    return instance;
}

// Finds the struct chunk; a missing chunk leaves a read error pending (a version out of
// range has already left its own).
inline bool rwMathFindStruct(RwStream* stream, uint32_t* length, uint32_t* version = nullptr) {
    if (RwStreamFindChunk(stream, rwCHUNKSTRUCT, length, version)) return true;
    RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
    return false;
}
