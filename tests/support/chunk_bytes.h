// Byte helpers of the test-data writers, free of any test framework so that the sample
// data generator shares them: what a writer put into a memory stream, and little-endian
// fields and chunks appended to bytes assembled from a format's layout.
#pragma once

#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"

// Runs write on a fresh memory stream and returns what it wrote.
inline std::vector<RwUInt8> WrittenBytes(const std::function<void(RwStream*)>& write) {
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    if (stream == nullptr) return {};
    write(stream);
    RwStreamMemory mem = {nullptr, 0};
    RwStreamClose(stream, &mem);
    std::vector<RwUInt8> bytes(mem.memBlock, mem.memBlock + mem.length);
    RwFree(mem.memBlock);
    return bytes;
}

inline void AppendU32(std::vector<RwUInt8>& bytes, RwUInt32 value) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<RwUInt8>(value >> (8 * i)));
}
inline void AppendU16(std::vector<RwUInt8>& bytes, RwUInt16 value) {
    bytes.push_back(static_cast<RwUInt8>(value));
    bytes.push_back(static_cast<RwUInt8>(value >> 8));
}
inline void AppendReal(std::vector<RwUInt8>& bytes, RwReal value) {
    RwUInt32 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    AppendU32(bytes, bits);
}
// A chunk: header stamped as the engine's writers stamp it, then the payload.
inline void AppendChunk(std::vector<RwUInt8>& bytes, RwUInt32 type, const std::vector<RwUInt8>& payload) {
    AppendU32(bytes, type);
    AppendU32(bytes, static_cast<RwUInt32>(payload.size()));
    AppendU32(bytes, RwChunkLibraryIdPack(rwLIBRARYCURRENTVERSION, rwLIBRARYBUILD));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
}

// An extension chunk holding one plugin's chunk, as an object's writer ends its data.
inline std::vector<RwUInt8> ExtensionBytes(RwUInt32 plugin, const std::vector<RwUInt8>& payload) {
    std::vector<RwUInt8> inner;
    AppendChunk(inner, plugin, payload);
    std::vector<RwUInt8> bytes;
    AppendChunk(bytes, rwCHUNKEXTENSION, inner);
    return bytes;
}
