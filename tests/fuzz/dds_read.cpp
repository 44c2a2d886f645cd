// Fuzz target: the DDS raster reader on arbitrary file contents, on the software
// Direct3D 9 device started through the engine's driver.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_stream.h"
#include "engine/d3d9/d3d9_dds.h"
#include "engine/d3d9/d3d9_device.h"

namespace {

void StartOnce() {
    static bool started = false;
    if (started) return;
    static HWND none = nullptr;
    RwD3D9InstallDriver();
    if (!RwEngineInit(nullptr, 0, 0x10000) || !RwEngineOpen(&none) || !RwEngineSetVideoMode(0) || !RwEngineStart())
        abort();
    started = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce();
    RwStreamMemory mem = {const_cast<RwUInt8*>(data), (RwUInt32)size};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    if (stream == nullptr) return 0;
    if (RwRaster* raster = RwD3D9DDSRasterRead(stream)) RwRasterDestroy(raster);
    RwStreamClose(stream, &mem);
    RwError err;
    RwErrorGet(&err);
    return 0;
}
