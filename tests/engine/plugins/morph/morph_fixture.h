// Shared set-up of the morph and delta-morph tests: an engine started with the model,
// morph and delta-morph plugins on counting memory, and the extension-chunk reader.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/rw_error.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/morph/rw_dmorph.h"
#include "engine/plugins/morph/rw_morph.h"
#include "engine/world/rw_model_plugin.h"
#include "support/counting_memory.h"
#include "support/fuzz_seed.h"
#include "support/stream_bytes.h"
#include "support/test_device.h"
#include "support/engine_error.h"

class MorphEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        CountingMemory::Live() = 0;
        ASSERT_TRUE(TestEngineStartWith({RwModelPluginAttach, RwMorphPluginAttach, RwDMorphPluginAttach}, 0x10000,
                                        CountingMemory::Functions()));
        TakeError();
    }
    void TearDown() override { TestEngineStop(); }
};

// Reads an object's extension chunk from bytes through the object type's registry.
// A seed of the morph-read fuzz target: the reader's selector byte (0 geometry extension,
// 1 ".dma", 2 frame extension), then the bytes.
inline void WriteMorphSeed(const char* name, RwUInt8 reader, const std::vector<RwUInt8>& bytes) {
    std::vector<RwUInt8> input = {reader};
    input.insert(input.end(), bytes.begin(), bytes.end());
    WriteFuzzSeed("morph_read", name, input);
}
