// Feeds outside bytes to the world reader: the input is a world chunk, read with every
// plugin the game attaches (collision trees, PVS, user data, per-triangle flags, material
// effects and the rest). Whatever is read is destroyed again, so the leak checker sees
// anything a failed read left behind.
#include <cstddef>
#include <cstdint>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_world.h"
#include "game_plugins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = fuzz::StartGameEngine();
    if (!started || size > 1 << 20) return 0;
    RwStreamMemory mem = {const_cast<RwUInt8*>(data), (RwUInt32)size};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    if (stream == nullptr) return 0;
    RwUInt32 length = 0, version = 0;
    if (RwStreamFindChunk(stream, rwCHUNKWORLD, &length, &version))
        if (RwWorld* world = RwWorldStreamRead(stream)) RwWorldDestroy(world);
    RwStreamClose(stream, nullptr);
    RwError ignored;
    RwErrorGet(&ignored);
    return 0;
}
