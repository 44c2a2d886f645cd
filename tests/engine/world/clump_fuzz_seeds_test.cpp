// Writes the seed corpus of the clump-stream fuzz target into
// fuzz-corpus/clump_stream_fuzz/ under the working directory (the build folder). The
// first byte of each seed picks the reader: 0 clump, 1 geometry, 2 material list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/clump_writer.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "support/model_builder.h"
#include "model_fixture.h"
#include "support/fuzz_seed.h"

namespace {

// The first byte picks the reader.
void WriteSeed(const std::string& name, uint8_t mode, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> seed(bytes.size() + 1);
    seed[0] = mode;
    std::copy(bytes.begin(), bytes.end(), seed.begin() + 1);
    WriteFuzzSeed("clump_stream_fuzz", name, seed);
}

TEST(ClumpFuzzCorpus, WritesSeedsForTheModelReaders) {
    ModelEngine engine;
    ASSERT_TRUE(engine.started);
    RwClump* clump = MakeModelClump();
    WriteSeed("model", 0, WriteClumpFile(clump));
    WriteSeed("model_inline_geometry", 0, WriteClumpFile(clump, true));
    WriteSeed("hand_made", 0, HandMadeModelFile());
    RwGeometry* g = MakeGridGeometry(3, 2, 2, true, true);
    WriteSeed("geometry", 1, Written([g](RwStream* s) { RwGeometryStreamWrite(g, s); }));
    WriteSeed("material_list", 2, Written([g](RwStream* s) { RwMaterialListStreamWrite(&g->matList, s); }));
    RwGeometryDestroy(g);
    RwClumpDestroy(clump);
}

}  // namespace
