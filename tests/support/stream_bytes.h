// Memory-stream helpers of the engine tests: what a writer put into a memory stream,
// as bytes the test can inspect or read back.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"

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
