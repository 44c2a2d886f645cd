/*
 * Reads a clump from a model file and picks single lights or atomics out of it with the clump's
 * own list walks, which stop when a callback returns null.
 */
#include "game/level/load_clump.h"

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_clump.h"

RwClump* LoadClump(const char* path, int32_t, int32_t) {
    if (!path) return nullptr;
    RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, path);
    if (!stream) return nullptr;
    RwClump* clump = nullptr;
    // Finding the chunk leaves the stream at its contents, where the read has to start.
    if (RwStreamFindChunk(stream, rwCHUNKCLUMP, nullptr, nullptr)) clump = RwClumpStreamRead(stream);
    RwStreamClose(stream, nullptr);
    return clump;
}

namespace {

RwLight* StoreFirstLight(RwLight* light, void* data) {
    *static_cast<RwLight**>(data) = light;
    return nullptr;
}

}  // namespace

RwLight* GetFirstLight(RwClump* clump) {
    RwLight* light = nullptr;
    if (clump) RwClumpForAllLights(clump, StoreFirstLight, &light);
    return light;
}

RwAtomic* GetAtomicByIndex(RwClump* clump, int32_t index) {
    if (!clump || index < 0) return nullptr;
    struct Search {
        int32_t left;
        RwAtomic* found;
    } search = {index, nullptr};
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic* {
            auto* s = static_cast<Search*>(data);
            // Counts down to the wanted atomic: index 2 lets two pass (left 2, then 1) and takes
            // the third at 0. An index past the end leaves found null.
            if (s->left-- > 0) return atomic;
            s->found = atomic;
            return nullptr;
        },
        &search);
    return search.found;
}
