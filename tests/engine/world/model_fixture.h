// Shared set-up of the model tests: an engine started on the test device with the model
// modules attached, counters of live engine objects (kept by zero-size extensions on each
// registry) and memory-stream helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/rw_error.h"
#include "engine/core/rw_types.h"

struct LiveObjects {
    int frames, geometries, materials, atomics, clumps, lights, cameras;
    bool operator==(const LiveObjects&) const = default;
};
LiveObjects Live();

// Init, model attach, open and start; stopped again when it goes.
struct ModelEngine {
    ModelEngine();
    ~ModelEngine();
    ModelEngine(const ModelEngine&) = delete;
    ModelEngine& operator=(const ModelEngine&) = delete;
    bool started;
};

// What write puts into a fresh memory stream.
std::vector<uint8_t> WrittenBytes(const std::function<void(RwStream*)>& write);
// Opens a read stream on bytes, runs read and closes the stream; answers what read did.
template <class T>
T* ReadBytes(const std::vector<uint8_t>& bytes, const std::function<T*(RwStream*)>& read);
void* ReadBytesRaw(const std::vector<uint8_t>& bytes, const std::function<void*(RwStream*)>& read);
template <class T>
T* ReadBytes(const std::vector<uint8_t>& bytes, const std::function<T*(RwStream*)>& read) {
    return static_cast<T*>(ReadBytesRaw(bytes, [&](RwStream* s) -> void* { return read(s); }));
}

// Takes the pending error (and clears it).
RwError TakeError();
