// Writes the seed corpus of the clump-stream fuzz target into
// fuzz-corpus/clump_stream_fuzz/ under the working directory (the build folder). The
// first byte of each seed picks the reader: 0 clump, 1 geometry, 2 material list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clump_writer.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "model_builder.h"
#include "model_fixture.h"

namespace {

void WriteSeed(const std::string& name, uint8_t mode, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path dir = std::filesystem::path("fuzz-corpus") / "clump_stream_fuzz";
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.put((char)mode);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    ASSERT_TRUE(out.good()) << (dir / name).string();
}

TEST(ClumpFuzzCorpus, WritesSeedsForTheModelReaders) {
    ModelEngine engine;
    ASSERT_TRUE(engine.started);
    RwClump* clump = MakeModelClump();
    WriteSeed("model", 0, WriteClumpFile(clump));
    WriteSeed("model_inline_geometry", 0, WriteClumpFile(clump, true));
    WriteSeed("hand_made", 0, HandMadeModelFile());
    RwGeometry* g = MakeGridGeometry(3, 2, 2, true, true);
    WriteSeed("geometry", 1, WrittenBytes([g](RwStream* s) { RwGeometryStreamWrite(g, s); }));
    WriteSeed("material_list", 2, WrittenBytes([g](RwStream* s) { RwMaterialListStreamWrite(&g->matList, s); }));
    RwGeometryDestroy(g);
    RwClumpDestroy(clump);
}

}  // namespace
