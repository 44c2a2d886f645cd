// The potentially visible set: cells by split values, the choice of the viewing sector,
// sectors drawn through the hook, the extension payloads assembled by hand and written back
// identically, and payloads that do not fit refused.
#include "engine/world/plugins/rw_pvs.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "support/coll_fixture.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_world.h"
#include "support/counting_memory.h"
#include "support/stream_bytes.h"
#include "support/test_device.h"
#include "support/world_sectors.h"

namespace {

using Bytes = std::vector<RwUInt8>;

// Runs each test on an engine whose memory functions are the counting ones, so a test can compare
// the live count before and after an operation.
class PVSTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Zeroed before the engine starts, so that its own allocations are counted from the
        // beginning.
        CountingMemory::Live() = 0;
        ASSERT_TRUE(TestEngineStartWith({RwWorldPluginAttach, RwCollisionPluginAttach, RwPVSPluginAttach}, 0x10000,
                                        CountingMemory::Functions()));
        RwError ignored;
        RwErrorGet(&ignored);
    }
    void TearDown() override { TestEngineStop(); }
};

// Lays out a sector payload: index, bitmap length in bytes, a spare word, then the bitmap itself.
// The three words take 12 bytes, so a three-byte bitmap makes 15.
Bytes SectorPayload(RwInt32 index, const Bytes& bitmap, RwUInt32 spare = 0) {
    Bytes p;
    AppendU32(p, (RwUInt32)index);
    AppendU32(p, (RwUInt32)bitmap.size());
    AppendU32(p, spare);
    p.insert(p.end(), bitmap.begin(), bitmap.end());
    return p;
}

// Four sectors along x, split at 1, 2 and 3 once the PVS data is read. Sector i sees the
// sectors of bitmap i.
const RwUInt8 kBitmaps[4] = {0x03, 0x07, 0x0E, 0x08};

// Builds a world from four triangles, one per unit of x, and gives null if any read fails. Without
// data the same world comes back with no PVS payload on it, for the tests of the empty case.
RwWorld* FourCellWorld(bool withData) {
    std::vector<std::array<RwV3d, 3>> tris;
    for (int i = 0; i < 4; ++i) {
        const float x = (float)i + 0.1f;
        tris.push_back({RwV3d{x, 0, 0}, RwV3d{x + 0.8f, 0, 0}, RwV3d{x, 0.8f, 0}});
    }
    RwWorld* world = CollReadWorld(CollWorldBody(tris, 1));
    if (world == nullptr) return nullptr;
    // The casts rely on the shape of the tree: four sectors under a root whose two children are
    // planes again. Other triangles could put a sector where a plane is expected.
    auto* root = reinterpret_cast<RwPlaneSector*>(world->rootSector);
    // The split values are overwritten before the payloads are read, because the cell boxes are
    // worked out from them. Changed afterwards, they would not match the boxes.
    root->value = 2.0f;
    reinterpret_cast<RwPlaneSector*>(root->leftSubTree)->value = 1.0f;
    reinterpret_cast<RwPlaneSector*>(root->rightSubTree)->value = 3.0f;
    if (!withData) return world;
    // The sectors come in order of x, so position i in this list takes index i and bitmap i.
    const std::vector<RwWorldSector*> sectors = AllSectors(world);
    for (int i = 0; i < 4; ++i)
        if (!ReadExtension(&sectorTKList, ExtensionBytes(rwPLUGINPVS, SectorPayload(i, {kBitmaps[i]})), sectors[i]))
            return nullptr;
    Bytes world8;
    AppendU32(world8, 1);
    AppendU32(world8, 1);  // the hooked flag of the writer, ignored
    if (!ReadExtension(&worldTKList, ExtensionBytes(rwPLUGINPVS, world8), world)) return nullptr;
    return world;
}

TEST_F(PVSTest, CellsFollowTheSplitValuesAndTheLastContainingSectorWins) {
    RwWorld* world = FourCellWorld(true);
    ASSERT_NE(world, nullptr);
    const std::vector<RwWorldSector*> sectors = AllSectors(world);
    ASSERT_EQ(sectors.size(), 4u);
    // The payload announced a hooked world, yet the flag is not taken from the file.
    EXPECT_FALSE(RwPVSWorldGetData(world)->hooked);
    // Sector 1 lies between the splits at 1 and 2. Sector 3 has no split on its far side, so its
    // cell ends at the world's bounding box.
    EXPECT_EQ(RwPVSSectorGetData(sectors[1])->cellBox.inf.x, 1.0f);
    EXPECT_EQ(RwPVSSectorGetData(sectors[1])->cellBox.sup.x, 2.0f);
    EXPECT_EQ(RwPVSSectorGetData(sectors[3])->cellBox.sup.x, world->boundingBox.sup.x);
    // A position on a shared face lies in both cells and the later one wins, so x = 1 gives sector
    // 1. A position in no cell gives sector 0: at z = 5 the x of 2.5 no longer counts.
    struct Case {
        const char* what;
        RwV3d position;
        int sector;
    } cases[] = {
        {"inside the first cell", {0.5f, 0.4f, 0.0f}, 0},
        {"inside the third cell", {2.5f, 0.4f, 0.0f}, 2},
        {"on the face of the first and second cells", {1.0f, 0.4f, 0.0f}, 1},
        {"on the face of the second and third cells", {2.0f, 0.4f, 0.0f}, 2},
        {"outside every cell", {-50.0f, 0.4f, 0.0f}, 0},
        {"above every cell", {2.5f, 0.4f, 5.0f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RwPVSSetViewPosition(world, &c.position), sectors[c.sector]);
    }
    RwWorldDestroy(world);
}

// Plays the world's own sector callback. The hook passes on the sectors it lets through, and this
// list keeps them in the order they were drawn.
std::vector<RwWorldSector*> g_drawnSectors;
RwWorldSector* Record(RwWorldSector* sector) {
    g_drawnSectors.push_back(sector);
    return sector;
}

TEST_F(PVSTest, HookedWorldsDrawOnlyTheSectorsTheViewingSectorSees) {
    RwWorld* world = FourCellWorld(true);
    ASSERT_NE(world, nullptr);
    const std::vector<RwWorldSector*> sectors = AllSectors(world);
    // Set before hooking, since the hook saves the callback it finds and unhooking puts it back.
    RwWorldSetSectorRenderCallBack(world, Record);
    EXPECT_TRUE(RwPVSWorldHasData(world));
    RwPVSHook(world);
    // Were the callback saved again here, the hook would save itself and Record would be lost.
    RwPVSHook(world);  // a second hook keeps the saved callback
    EXPECT_EQ(RwWorldGetSectorRenderCallBack(world), RwPVSSectorRenderCallBack);
    for (int view = 0; view < 4; ++view) {
        SCOPED_TRACE(view);
        const RwV3d p = {(float)view + 0.5f, 0.4f, 0.0f};
        RwPVSSetViewPosition(world, &p);
        g_drawnSectors.clear();
        // The hook returns the sector whether or not it is drawn, so only the recorded list tells
        // the two apart.
        for (RwWorldSector* s : sectors)
            EXPECT_EQ(RwWorldGetSectorRenderCallBack(world)(s), s);
        // Bit i of the viewing sector's bitmap stands for sector i, lowest bit first. From sector
        // 2 the byte 0x0E, binary 1110, lets sectors 1, 2 and 3 through.
        std::vector<RwWorldSector*> expected;
        for (int i = 0; i < 4; ++i)
            if (kBitmaps[view] & (1 << i)) expected.push_back(sectors[i]);
        EXPECT_EQ(g_drawnSectors, expected);
    }
    RwPVSUnhook(world);
    EXPECT_EQ(RwWorldGetSectorRenderCallBack(world), Record);
    // A world without data is never hooked.
    RwWorld* plain = FourCellWorld(false);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(RwPVSWorldHasData(plain));
    RwPVSHook(plain);
    EXPECT_EQ(RwWorldGetSectorRenderCallBack(plain), RwWorldSectorDefaultRenderCallBack);
    RwWorldDestroy(plain);
    RwWorldDestroy(world);
}

TEST_F(PVSTest, PayloadsWriteBackIdenticallyAndSectorsWithoutDataWriteNothing) {
    RwWorld* world = FourCellWorld(true);
    ASSERT_NE(world, nullptr);
    const std::vector<RwWorldSector*> sectors = AllSectors(world);
    // Replaces the data sector 0 already has. Index 5 names no sector of this world, and the
    // bitmap is longer than four sectors need, yet all of it must be kept and written back as
    // read.
    const Bytes payload = SectorPayload(5, {0xA5, 0x01, 0x00}, 77);
    ASSERT_TRUE(ReadExtension(&sectorTKList, ExtensionBytes(rwPLUGINPVS, payload), sectors[0]));
    EXPECT_EQ(RwPVSSectorGetData(sectors[0])->spare, 77u);
    const RwInt32 offset = 0;  // the callbacks find their data themselves
    EXPECT_EQ(RwPVSSectorStreamGetSize(sectors[0], offset, 0), 15);
    EXPECT_EQ(Written([&](RwStream* s) { RwPVSSectorStreamWrite(s, 15, sectors[0], offset, 0); }), payload);
    // The second word is the hooked flag as it stands at writing. The world is not hooked here, so
    // it is 0 although the payload read in carried 1.
    Bytes worldPayload;
    AppendU32(worldPayload, 1);
    AppendU32(worldPayload, 0);
    EXPECT_EQ(Written([&](RwStream* s) { RwPVSWorldStreamWrite(s, 8, world, offset, 0); }), worldPayload);

    RwWorld* plain = FourCellWorld(false);
    ASSERT_NE(plain, nullptr);
    // Size 0 means no payload: the write callback must then put nothing in the stream.
    EXPECT_EQ(RwPVSSectorStreamGetSize(AllSectors(plain)[0], offset, 0), 0);
    EXPECT_TRUE(Written([&](RwStream* s) { RwPVSSectorStreamWrite(s, 0, AllSectors(plain)[0], offset, 0); }).empty());
    EXPECT_EQ(RwPVSWorldStreamGetSize(plain, offset, 0), 0);
    RwWorldDestroy(plain);
    RwWorldDestroy(world);
}

TEST_F(PVSTest, PayloadsThatDoNotFitAreRefusedWithoutLeaks) {
    RwWorld* world = FourCellWorld(true);
    ASSERT_NE(world, nullptr);
    RwWorldSector* sector = AllSectors(world)[0];
    // Let the engine's pools settle first.
    ASSERT_TRUE(ReadExtension(&sectorTKList, ExtensionBytes(rwPLUGINPVS, SectorPayload(0, {1})), sector));
    Bytes longer = SectorPayload(0, {1, 2});
    // Byte 4 is the low byte of the bitmap length, which now promises 200 bytes where 2 follow.
    longer[4] = 200;  // a bitmap longer than the sub-chunk
    const Bytes good = SectorPayload(0, {1, 2, 3});
    std::vector<Bytes> bad = {longer};
    // Adds each proper prefix of a sound 15-byte payload, from 0 to 14 bytes, so the read is cut
    // inside every word and inside the bitmap.
    for (size_t n = 0; n < good.size(); ++n)
        bad.push_back(Bytes(good.begin(), good.begin() + (long)n));
    for (const Bytes& payload : bad) {
        const long before = CountingMemory::Live();
        EXPECT_FALSE(ReadExtension(&sectorTKList, ExtensionBytes(rwPLUGINPVS, payload), sector)) << payload.size();
        // Not an equality, because a refused read may let go of data the sector held before. The
        // live count may fall but must not rise.
        EXPECT_LE(CountingMemory::Live(), before);
        RwError err;
        RwErrorGet(&err);
        EXPECT_EQ(err.errorCode, rwERRORREAD);
    }
    // One word where the world payload needs two.
    Bytes shortWorld;
    AppendU32(shortWorld, 1);
    EXPECT_FALSE(ReadExtension(&worldTKList, ExtensionBytes(rwPLUGINPVS, shortWorld), world));
    RwWorldDestroy(world);
}

}  // namespace
