// World and model files of a few hundred bytes whose extension chunk and plugin sub-chunk
// claim about 2 GiB, for each plugin reader that sizes a buffer from its sub-chunk (PVS
// bitmaps, per-triangle flags, user-data records): the file is refused and nothing near
// the claimed size is asked for. The files are also written as fuzz seeds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_frame.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_geo_flags.h"
#include "engine/world/plugins/rw_pvs.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world.h"
#include "support/counting_memory.h"
#include "support/fuzz_seed.h"
#include "support/stream_bytes.h"
#include "support/test_device.h"
#include "tests/support/clump_writer.h"
#include "tests/support/model_builder.h"
#include "tests/support/world_sectors.h"

namespace {

using Bytes = std::vector<RwUInt8>;

// What the oversized sub-chunks claim: just under 2 GiB; and the most user-data records
// (of at least 12 bytes each, after the 4-byte count) such a claim could hold.
constexpr RwUInt32 kClaim = 0x7FFFF000u;
constexpr RwUInt32 kMostRecords = (kClaim - 4) / 12;

RwUInt32 U32At(const Bytes& b, size_t at) {
    RwUInt32 v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
void PutU32At(Bytes& b, size_t at, RwUInt32 v) { std::memcpy(&b[at], &v, 4); }

// Makes the first sub-chunk of the plugin claim kClaim bytes, and the extension chunk that
// holds it claim as much more as it must to hold it; fieldAt and field, when fieldAt is
// not negative, overwrite a word of the sub-chunk's payload (the count the reader sizes
// its buffer from). False when the file has no such sub-chunk.
bool ClaimTwoGigabytes(Bytes& file, RwUInt32 plugin, int fieldAt, RwUInt32 field) {
    const RwUInt32 stamp = RwChunkLibraryIdPack(rwLIBRARYCURRENTVERSION, rwLIBRARYBUILD);
    for (size_t sub = 12; sub + 12 <= file.size(); ++sub) {
        if (U32At(file, sub) != plugin || U32At(file, sub + 8) != stamp) continue;
        const size_t end = sub + 12 + U32At(file, sub + 4);
        // The nearest extension header before it whose payload holds the whole sub-chunk.
        for (size_t ext = sub - 12 + 1; ext-- > 0;) {
            if (U32At(file, ext) != rwCHUNKEXTENSION || U32At(file, ext + 8) != stamp) continue;
            if (ext + 12 + U32At(file, ext + 4) < end) continue;
            PutU32At(file, ext + 4, RwUInt32(sub - (ext + 12)) + 12 + kClaim);
            PutU32At(file, sub + 4, kClaim);
            if (fieldAt >= 0) PutU32At(file, sub + 12 + size_t(fieldAt), field);
            return true;
        }
    }
    return false;
}

// A one-sector world carrying PVS data, per-triangle flags and a user-data array on its
// sector, as the world writer writes it.
Bytes SectorDataWorld() {
    const RwBBox box = {{10, 10, 10}, {-10, -10, -10}};
    RwWorld* world = RwWorldCreate(&box);
    if (world == nullptr) return {};
    RwWorldSector* sector = AllSectors(world)[0];
    Bytes pvs;
    AppendU32(pvs, 0);  // index
    AppendU32(pvs, 1);  // bitmap length
    AppendU32(pvs, 0);  // spare
    pvs.push_back(1);
    const bool ok = ReadExtension(&sectorTKList, ExtensionBytes(rwPLUGINPVS, pvs), sector) &&
                    RwWorldSectorCreateGeoFlags(sector) != nullptr &&
                    RwUserDataArrayListAdd(RwUserDataListOfWorldSector(sector), "tag", rwUSERDATAINT, 2) >= 0;
    Bytes file;
    if (ok) file = Written([&](RwStream* s) { EXPECT_NE(RwWorldStreamWrite(world, s), nullptr); });
    RwWorldDestroy(world);
    return file;
}

// A model of one atomic on one frame whose (untextured) geometry carries a user-data array.
Bytes GeometryDataModel() {
    RwClump* clump = RwClumpCreate();
    RwFrame* frame = RwFrameCreate();
    RwAtomic* atomic = RwAtomicCreate();
    RwGeometry* geometry = MakeGridGeometry(2, 1, 1, false, false);
    if (clump == nullptr || frame == nullptr || atomic == nullptr || geometry == nullptr) return {};
    RwClumpSetFrame(clump, frame);
    RwAtomicSetFrame(atomic, frame);
    RwAtomicSetGeometry(atomic, geometry, 0);
    RwClumpAddAtomic(clump, atomic);
    Bytes file;
    if (RwGeometryAddUserDataArray(geometry, "LoDDist", rwUSERDATAFLOAT, 3) >= 0) file = WriteClumpFile(clump);
    RwGeometryDestroy(geometry);  // the atomic keeps its own reference
    RwClumpDestroy(clump);
    return file;
}

bool ReadWorldFile(const Bytes& file) {
    Bytes copy = file;
    RwStreamMemory mem = {copy.data(), RwUInt32(copy.size())};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    RwWorld* world = RwStreamFindChunk(stream, rwCHUNKWORLD, nullptr, nullptr) ? RwWorldStreamRead(stream) : nullptr;
    RwStreamClose(stream, nullptr);
    if (world != nullptr) RwWorldDestroy(world);
    return world != nullptr;
}

bool ReadModelFile(const Bytes& file) {
    RwClump* clump = ReadClumpFile(file);
    if (clump != nullptr) RwClumpDestroy(clump);
    return clump != nullptr;
}

class OversizedExtension : public ::testing::Test {
protected:
    void SetUp() override {
        CountingMemory::Live() = 0;
        ASSERT_TRUE(
            TestEngineStartWith({RwWorldPluginAttach, RwCollisionPluginAttach, RwPVSPluginAttach,
                                 RwUserDataPluginAttach, RwGeoFlagsGeometryPluginAttach, RwGeoFlagsSectorPluginAttach},
                                0x10000, CountingMemory::Functions()));
    }
    void TearDown() override { TestEngineStop(); }
};

TEST_F(OversizedExtension, FilesClaimingGigabytesAreRefusedWithASmallPeak) {
    const Bytes world = SectorDataWorld();
    const Bytes model = GeometryDataModel();
    ASSERT_FALSE(world.empty());
    ASSERT_FALSE(model.empty());
    ASSERT_TRUE(ReadWorldFile(world)) << "the files read before they are changed";
    ASSERT_TRUE(ReadModelFile(model));
    struct Case {
        const char* name;
        bool isWorld;
        RwUInt32 plugin;
        int fieldAt;  // the word of the payload that sizes the reader's buffer
        RwUInt32 field;
    };
    const Case cases[] = {
        {"pvs_bitmap", true, rwPLUGINPVS, 4, kClaim - 12},
        {"geo_flags", true, rwPLUGINGEOFLAGS, 4, kClaim},
        {"sector_user_data", true, rwPLUGINUSERDATA, 0, kMostRecords},
        {"geometry_user_data", false, rwPLUGINUSERDATA, 0, kMostRecords},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.isWorld ? world : model;
        ASSERT_TRUE(ClaimTwoGigabytes(file, c.plugin, c.fieldAt, c.field));
        EXPECT_LT(file.size(), 4096u);
        if (c.isWorld) {
            WriteFuzzSeed("world_stream_fuzz", std::string("claims_2gib_") + c.name, file);
        } else {
            Bytes seed = {0};  // the clump target's first byte picks the clump reader
            seed.insert(seed.end(), file.begin(), file.end());
            WriteFuzzSeed("clump_stream_fuzz", std::string("claims_2gib_") + c.name, seed);
        }
        CountingMemory::ResetPeak();
        const size_t before = CountingMemory::LiveBytes();
        EXPECT_FALSE(c.isWorld ? ReadWorldFile(file) : ReadModelFile(file));
        EXPECT_LT(CountingMemory::PeakBytes() - before, size_t(1) << 20) << "bytes asked for while reading";
        RwError error;
        RwErrorGet(&error);
        EXPECT_NE(error.errorCode, rwERRORNONE);
    }
}

// Called on their own, as a custom stream or another caller might, the readers still
// refuse a length the stream cannot deliver before they allocate for it.
TEST_F(OversizedExtension, ReadersBoundTheirBuffersByTheBytesLeft) {
    const RwBBox box = {{10, 10, 10}, {-10, -10, -10}};
    RwWorld* world = RwWorldCreate(&box);
    ASSERT_NE(world, nullptr);
    RwWorldSector* sector = AllSectors(world)[0];
    struct Case {
        RwUInt32 plugin;
        RwUInt32 words[3];  // the payload's first words, claiming what kClaim would hold
    };
    const Case cases[] = {
        {rwPLUGINPVS, {0, kClaim - 12, 0}},
        {rwPLUGINGEOFLAGS, {0, kClaim, 0}},
        {rwPLUGINUSERDATA, {kMostRecords, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin);
        const RwPluginRegEntry* entry = sectorTKList.firstRegEntry;
        while (entry != nullptr && entry->pluginID != c.plugin)
            entry = entry->nextRegEntry;
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(entry->readCB, nullptr);
        Bytes payload;
        for (RwUInt32 w : c.words)
            AppendU32(payload, w);
        payload.resize(64, 0);
        RwStreamMemory mem = {payload.data(), RwUInt32(payload.size())};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
        CountingMemory::ResetPeak();
        const size_t before = CountingMemory::LiveBytes();
        EXPECT_EQ(entry->readCB(stream, RwInt32(kClaim), sector, entry->offset, entry->size), nullptr);
        EXPECT_LT(CountingMemory::PeakBytes() - before, size_t(1) << 20);
        RwStreamClose(stream, nullptr);
        RwError error;
        RwErrorGet(&error);
        EXPECT_NE(error.errorCode, rwERRORNONE);
    }
    RwWorldDestroy(world);
}

}  // namespace
