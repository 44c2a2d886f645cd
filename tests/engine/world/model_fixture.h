// Shared set-up of the model tests: an engine started on the test device with the model
// modules attached, counters of live engine objects (kept by zero-size extensions on each
// registry) and a memory-stream reader.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/rw_error.h"
#include "engine/core/rw_types.h"
#include "engine/world/rw_model_plugin.h"
#include "engine/world/rw_world.h"
#include "support/stream_bytes.h"
#include "support/engine_error.h"
#include "support/test_device.h"

struct LiveObjects {
    int frames, geometries, materials, atomics, clumps, lights, cameras;
    bool operator==(const LiveObjects&) const = default;
};
LiveObjects Live();

// Registers the live-object counters (between engine init and open).
RwBool AttachLiveCounters(void);

// The test engine with the model modules and the counters attached.
struct ModelEngine : TestEngine {
    ModelEngine() : TestEngine({RwModelPluginAttach, AttachLiveCounters}) {}
};
// The test engine with the world plugin (models, worlds, membership) and the counters.
struct WorldEngine : TestEngine {
    WorldEngine() : TestEngine({RwWorldPluginAttach, AttachLiveCounters}) {}
};
// Opens a read stream on bytes, runs read and closes the stream; answers what read did.
template <class T>
T* ReadBytes(const std::vector<uint8_t>& bytes, const std::function<T*(RwStream*)>& read);
void* ReadBytesRaw(const std::vector<uint8_t>& bytes, const std::function<void*(RwStream*)>& read);
template <class T>
T* ReadBytes(const std::vector<uint8_t>& bytes, const std::function<T*(RwStream*)>& read) {
    return static_cast<T*>(ReadBytesRaw(bytes, [&](RwStream* s) -> void* { return read(s); }));
}
