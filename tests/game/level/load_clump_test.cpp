/*
 * Checks LoadClump against good, damaged, empty and absent files, and GetFirstLight on a clump
 * with two lights. Each test writes its bytes below the level folder and loads them by game path;
 * a clump that loads belongs to the test, which destroys it.
 */
#include <gtest/gtest.h>

#include "engine/world/rw_clump.h"
#include "game/level/load_clump.h"
#include "level_fixture.h"
#include "support/fuzz_seed.h"
#include "support/level_object_models.h"
#include "tests/support/clump_writer.h"

namespace {

using LoadClumpTest = LevelTest;

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(LoadClumpTest, FindsTheClumpChunkAndAnswersNullForEverythingElse) {
    const std::vector<uint8_t> crate = CrateModelBytes();
    ASSERT_FALSE(crate.empty());
    WriteFuzzSeed("clump_stream_fuzz", "level_crate.dff", crate);
    // A chunk of another type stands before the clump, so the loader has to step over it to reach
    // the model.
    const std::vector<uint8_t> leading = Concat(MakeChunk(0x1A, {1, 2, 3, 4}), crate);
    // Half of the crate's bytes: the start is valid, but the data ends before the model is
    // complete.
    const std::vector<uint8_t> truncated(crate.begin(), crate.begin() + static_cast<long>(crate.size() / 2));
    const std::vector<uint8_t> world = MakeChunk(0xB, std::vector<uint8_t>(32, 0));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool loads;
    } cases[] = {
        {"plain.dff", crate, true},  {"leading.dff", leading, true},
        {"world.bsp", world, false}, {"truncated.dff", truncated, false},
        {"empty.dff", {}, false},    {"garbled.dff", std::vector<uint8_t>(crate.size(), 0xEE), false},
    };
    for (const Case& c : cases) {
        // The empty case passes whatever WriteBytes answers for no bytes; the next line makes sure
        // a file of zero length is there, so that it differs from missing.dff below.
        ASSERT_TRUE(WriteBytes(LevelPath(c.name), c.bytes) || c.bytes.empty());
        if (c.bytes.empty()) tree_.WriteFile("Levels/Level1/empty.dff", "");
        RwClump* clump = LoadClump(GamePath(c.name).c_str(), 1, 0);
        EXPECT_EQ(clump != nullptr, c.loads) << c.name;
        if (clump) RwClumpDestroy(clump);
    }
    EXPECT_EQ(LoadClump(GamePath("missing.dff").c_str(), 1, 0), nullptr);
    EXPECT_EQ(LoadClump(nullptr, 1, 0), nullptr);
    // Nothing is logged on any path.
    EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(LoadClumpTest, FirstLightIsTheHeadOfTheClumpsList) {
    ASSERT_TRUE(WriteTwoLights(LevelPath("two.dff")));
    RwClump* clump = LoadClump(GamePath("two.dff").c_str(), 0, 1);
    ASSERT_NE(clump, nullptr);
    RwLight* first = GetFirstLight(clump);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RwLightGetClump(first), clump);
    RwClumpDestroy(clump);
    EXPECT_EQ(GetFirstLight(nullptr), nullptr);
}

}  // namespace
