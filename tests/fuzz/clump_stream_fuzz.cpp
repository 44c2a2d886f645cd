// Feeds outside bytes to the model readers: the first byte picks the reader (clump,
// geometry or material list), the rest is the stream. Every plugin the game attaches is
// attached, so skin, effect, morph, animation, level-of-detail, user-data, collision and
// per-triangle-flag chunks and particle emitters are read with the models. Whatever is
// read is destroyed again, so the leak checker sees anything a failed read left behind.
#include <cstddef>
#include <cstdint>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "game_plugins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = fuzz::StartGameEngine();
    if (!started || size < 1 || size > 1 << 20) return 0;
    RwStreamMemory mem = {const_cast<RwUInt8*>(data + 1), (RwUInt32)(size - 1)};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    if (stream == nullptr) return 0;
    RwUInt32 length = 0, version = 0;
    switch (data[0] % 3) {
    case 0:
        if (RwStreamFindChunk(stream, rwCHUNKCLUMP, &length, &version))
            if (RwClump* clump = RwClumpStreamRead(stream)) RwClumpDestroy(clump);
        break;
    case 1:
        if (RwStreamFindChunk(stream, rwCHUNKGEOMETRY, &length, &version))
            if (RwGeometry* geometry = RwGeometryStreamRead(stream)) RwGeometryDestroy(geometry);
        break;
    default:
        if (RwStreamFindChunk(stream, rwCHUNKMATLIST, &length, &version)) {
            RwMaterialList list;
            RwMaterialListInitialize(&list);
            if (RwMaterialListStreamRead(stream, &list)) RwMaterialListDeinitialize(&list);
        }
        break;
    }
    RwStreamClose(stream, nullptr);
    RwError ignored;
    RwErrorGet(&ignored);
    return 0;
}
