// Feeds outside bytes to the ragdoll definition reader, as the actor's set-up reads a
// model folder's ragdoll file: find the definition chunk, read it, build the ragdoll.
#include <cstddef>
#include <cstdint>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_stream.h"
#include "engine/world/plugins/rw_ragdoll_def.h"
#include "fuzz_engine.h"
#include "platform/physics/rwp_ragdoll.h"

namespace {

bool StartEngine() {
    RwDevice record = {};
    record.gammaCorrection = 1.0f;
    return fuzz::StartOnLifecycleDevice(record, 0x10000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartEngine();
    if (!started) return 0;
    RwStreamMemory mem = {const_cast<RwUInt8*>(data), RwUInt32(size)};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    if (!stream) return 0;
    if (RwStreamFindChunk(stream, rwCHUNKRAGDOLLDEF, nullptr, nullptr)) {
        if (RwRagdollDef* def = RwRagdollDefStreamRead(stream)) {
            RwpRagdoll* ragdoll = RwpRagdollCreate(def);
            if (RwRagdollDefRelease(def) == 0) RwRagdollDefFree(def);
            RwpRagdollDestroy(ragdoll);
        }
    }
    RwStreamClose(stream, nullptr);
    return 0;
}
