// Feeds outside bytes to the extension-chunk reader of a plugin registry with
// three plugins: two that read their data, one that only has an always callback.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_stream.h"
#include "fuzz_engine.h"

namespace {

RwPluginRegistry g_registry = rwPLUGINREGISTRYINIT(16);

// Reads up to the plugin's size and skips whatever the sub-chunk holds beyond it.
RwStream* ReadData(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32 size) {
    const RwInt32 n = (length < size ? length : size) & ~3;
    if (!RwStreamReadInt32(stream, static_cast<RwUInt8*>(object) + offset, (RwUInt32)n)) return nullptr;
    if (length > n && !RwStreamSkip(stream, (RwUInt32)(length - n))) return nullptr;
    return stream;
}

RwBool Always(void* object, RwInt32 offset, RwInt32) {
    static_cast<RwUInt8*>(object)[offset] = 1;
    return TRUE;
}

void AddPlugins() {
    RwPluginRegistryAddPlugin(&g_registry, 16, 0x101, nullptr, nullptr, nullptr);
    RwPluginRegistryAddPlugin(&g_registry, 8, 0x102, nullptr, nullptr, nullptr);
    RwPluginRegistryAddPlugin(&g_registry, 4, 0x103, nullptr, nullptr, nullptr);
    RwPluginRegistryAddPluginStream(&g_registry, 0x101, ReadData, nullptr, nullptr);
    RwPluginRegistryAddPluginStream(&g_registry, 0x102, ReadData, nullptr, nullptr);
    RwPluginRegistryAddPluginStreamAlwaysCB(&g_registry, 0x103, Always);
}

bool StartEngine() { return fuzz::StartOnLifecycleDevice(RwDevice{}, 0, AddPlugins); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartEngine();
    if (!started || size > 1 << 20) return 0;
    RwStreamMemory mem = {const_cast<RwUInt8*>(data), (RwUInt32)size};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    if (stream == nullptr) return 0;
    RwUInt8 object[64];
    // Objects in a row, as a list of them would be read; then the same bytes skipped.
    for (int i = 0; i < 4; ++i)
        if (!RwPluginRegistryReadDataChunks(&g_registry, stream, object)) break;
    RwStreamClose(stream, nullptr);
    stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    while (RwPluginRegistrySkipDataChunks(&g_registry, stream)) {
    }
    RwStreamClose(stream, nullptr);
    RwError err;
    RwErrorGet(&err);
    return 0;
}
