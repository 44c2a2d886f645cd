// Writes the seed corpora of the chunk-stream and extension-chunk fuzz targets
// into fuzz-corpus/<target>/ under the working directory (the build folder),
// made with the engine's own stream writers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_stream.h"
#include "support/fuzz_seed.h"
#include "support/stream_bytes.h"
#include "support/test_device.h"

namespace {

void WriteSeed(const std::string& target, const std::string& name, RwUInt8 mode, bool withMode,
               const std::vector<RwUInt8>& bytes) {
    std::vector<RwUInt8> seed;
    if (withMode) seed.push_back(mode);
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    WriteFuzzSeed(target, name, seed);
}

// A small chunk tree: a struct chunk, a container holding a string and an
// extension with two sub-chunks, and a wide string.
std::vector<RwUInt8> ChunkTree() {
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    const RwInt32 words[5] = {1, 2, 3, 4, 5};
    RwStreamWriteChunkHeaderCurrent(s, rwCHUNKSTRUCT, 20);
    RwStreamWriteInt32(s, words, 20);
    const RwUInt32 stringSize = 12 + RwStringStreamGetSize("seed name");
    const RwUInt32 extensionSize = 12 + (12 + 8) + (12 + 4);
    RwStreamWriteChunkHeaderCurrent(s, 0x10, stringSize + extensionSize);
    RwStringStreamWrite("seed name", s);
    RwStreamWriteChunkHeaderCurrent(s, rwCHUNKEXTENSION, (12 + 8) + (12 + 4));
    RwStreamWriteChunkHeaderCurrent(s, 0x101, 8);
    RwStreamWriteInt32(s, words, 8);
    RwStreamWriteChunkHeaderCurrent(s, 0x102, 4);
    RwStreamWriteInt32(s, words, 4);
    const RwUInt8 wide[6] = {'h', 0, 'i', 0, 0, 0};
    RwStreamWriteChunkHeaderCurrent(s, rwCHUNKUNICODESTRING, 6);
    RwStreamWrite(s, wide, 6);
    return CloseAndTake(s);
}

TEST(FuzzCorpus, WritesSeedsForTheChunkReaders) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    const std::vector<RwUInt8> tree = ChunkTree();
    WriteSeed("chunk_stream_fuzz", "walk", 0, true, tree);
    WriteSeed("chunk_stream_fuzz", "find_extension", (RwUInt8)(1 | (3 << 3)), true, tree);
    WriteSeed("chunk_stream_fuzz", "strings", 2, true, tree);
    WriteSeed("chunk_stream_fuzz", "bounded_strings", 3, true, tree);
    WriteSeed("chunk_stream_fuzz", "reals", 4, true, tree);

    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    RwStringStreamWrite("a texture name longer than sixteen", s);
    RwStringStreamWrite("", s);
    RwStreamWriteChunkHeader(s, rwCHUNKSTRING, 4, 0x34000, 1);  // refused version
    RwStreamWrite(s, "old", 4);
    WriteSeed("chunk_stream_fuzz", "string_versions", 2, true, CloseAndTake(s));

    // Extension chunks for the plugin registry of the extension fuzz target:
    // plugins 0x101 (16 bytes) and 0x102 (8 bytes) read data, 0x103 does not.
    s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    const RwInt32 words[4] = {10, 20, 30, 40};
    RwStreamWriteChunkHeaderCurrent(s, rwCHUNKEXTENSION, (12 + 16) + (12 + 8) + (12 + 4) + (12 + 2));
    RwStreamWriteChunkHeaderCurrent(s, 0x101, 16);
    RwStreamWriteInt32(s, words, 16);
    RwStreamWriteChunkHeaderCurrent(s, 0x102, 8);
    RwStreamWriteInt32(s, words, 8);
    RwStreamWriteChunkHeaderCurrent(s, 0x103, 4);
    RwStreamWriteInt32(s, words, 4);
    RwStreamWriteChunkHeaderCurrent(s, 0x7777, 2);
    RwStreamWrite(s, "zz", 2);
    RwStreamWriteChunkHeaderCurrent(s, rwCHUNKEXTENSION, 0);
    WriteSeed("extension_chunk_fuzz", "three_plugins_and_empty", 0, false, CloseAndTake(s));

    s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    RwStreamWriteChunkHeaderCurrent(s, rwCHUNKSTRUCT, 4);
    RwStreamWriteInt32(s, words, 4);
    RwStreamWriteChunkHeaderCurrent(s, rwCHUNKEXTENSION, 12 + 32);
    RwStreamWriteChunkHeaderCurrent(s, 0x101, 32);  // more data than the plugin holds
    RwStreamWriteInt32(s, words, 16);
    RwStreamWriteInt32(s, words, 16);
    WriteSeed("extension_chunk_fuzz", "after_struct_oversized", 0, false, CloseAndTake(s));

    EXPECT_TRUE(std::filesystem::exists("fuzz-corpus/chunk_stream_fuzz/walk"));
    EXPECT_TRUE(std::filesystem::exists("fuzz-corpus/extension_chunk_fuzz/three_plugins_and_empty"));
}

}  // namespace
