// Feeds outside bytes to the texture dictionary reader on the Direct3D 9 driver (the
// software device, without a window): whatever is read is destroyed again, so the leak
// checker sees anything a failed read left behind.
#include <cstddef>
#include <cstdint>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_tex_dictionary.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_device.h"

namespace {

bool StartEngine() {
    RwD3D9InstallDriver();
    if (!RwTextureModuleRegister() || !RwEngineInit(nullptr, 0, 0x10000)) return false;
    static void* window = nullptr;
    return RwEngineOpen(&window) && RwEngineSetVideoMode(0) && RwEngineStart();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartEngine();
    if (!started || size > 1 << 20) return 0;
    RwStreamMemory mem = {const_cast<RwUInt8*>(data), (RwUInt32)size};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    if (stream == nullptr) return 0;
    if (RwStreamFindChunk(stream, rwCHUNKTEXDICTIONARY, nullptr, nullptr))
        if (RwTexDictionary* dict = RwTexDictionaryStreamRead(stream)) RwTexDictionaryDestroy(dict);
    RwStreamClose(stream, nullptr);
    RwError ignored;
    RwErrorGet(&ignored);
    return 0;
}
