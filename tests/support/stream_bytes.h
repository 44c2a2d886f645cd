// Memory-stream helpers of the engine tests: what a writer put into a memory stream,
// as bytes the test can inspect or read back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_stream.h"
#include "support/chunk_bytes.h"

// Closes a memory stream opened for writing and returns what was written; the
// stream's block is freed.
inline std::vector<RwUInt8> CloseAndTake(RwStream* stream) {
    RwStreamMemory mem = {nullptr, 0};
    EXPECT_TRUE(RwStreamClose(stream, &mem));
    std::vector<RwUInt8> bytes(mem.memBlock, mem.memBlock + mem.length);
    RwFree(mem.memBlock);
    return bytes;
}

// Runs write on a fresh memory stream and returns what it wrote.
inline std::vector<RwUInt8> Written(const std::function<void(RwStream*)>& write) {
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    write(stream);
    return CloseAndTake(stream);
}

// What an object's plugins write after its own data.
inline std::vector<RwUInt8> WriteExtension(const RwPluginRegistry* registry, const void* object) {
    return Written([&](RwStream* s) { EXPECT_NE(RwPluginRegistryWriteDataChunks(registry, s, object), nullptr); });
}

// Reads an object's extension chunk from bytes through the object type's plugin registry.
inline bool ReadExtension(const RwPluginRegistry* registry, const std::vector<RwUInt8>& bytes, void* object) {
    RwStreamMemory mem = {const_cast<RwUInt8*>(bytes.data()), static_cast<RwUInt32>(bytes.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    const bool ok = RwPluginRegistryReadDataChunks(registry, stream, object) != nullptr;
    RwStreamClose(stream, nullptr);
    return ok;
}
