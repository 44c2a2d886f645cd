// User-data arrays: records added, freed and reused; the extension payload assembled
// byte by byte and written back identically; round trips and deep copies on every
// object type; corrupt and truncated payloads refused.
#include "engine/world/plugins/rw_user_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_texture.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_model_plugin.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_world.h"
#include "support/stream_bytes.h"
#include "support/test_device.h"
#include "support/engine_error.h"

namespace {

// The texture module joins the engine's module table before the engine starts.
struct TextureModuleFirst {
    TextureModuleFirst() { RwTextureModuleRegister(); }
};

// Bases are constructed left to right, so the texture module is registered before the TestEngine
// constructor starts the engine. Swapping the two bases would register it too late.
struct UserDataEngine : TextureModuleFirst, TestEngine {
    UserDataEngine() : TestEngine({RwWorldPluginAttach, RwUserDataPluginAttach}) {}
};

// Little-endian payload writer.
struct Payload {
    std::vector<RwUInt8> bytes;
    // Shifts out the lowest byte first, so the result does not depend on the host's byte order:
    // 0x01020304 becomes 04 03 02 01. Returning *this lets a record be written as one chain.
    Payload& U32(RwUInt32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(RwUInt8(v >> (8 * i)));
        return *this;
    }
    // Copies the bit pattern rather than converting the value: 1.5f is 0x3FC00000 and is stored as
    // 00 00 C0 3F.
    Payload& F32(float f) {
        RwUInt32 bits;
        std::memcpy(&bits, &f, 4);
        return U32(bits);
    }
    // Length (with the zero) and bytes; length 0 for null.
    Payload& Text(const char* text) {
        // Null and an empty string stay distinct: null is the length 0 with nothing after it,
        // while "" is the length 1 and a single zero byte. "a" gives the length 2, then the letter
        // and its zero.
        if (text == nullptr) return U32(0);
        const size_t n = std::strlen(text) + 1;
        U32(RwUInt32(n));
        bytes.insert(bytes.end(), text, text + n);
        return *this;
    }
};

// An extension chunk holding one user-data sub-chunk whose header claims claimedLength.
std::vector<RwUInt8> UserDataExtension(const std::vector<RwUInt8>& payload, RwUInt32 claimedLength) {
    // Both headers are built from claimedLength and only the body from the real payload. A caller
    // can thus announce more bytes than follow, which the truncation test relies on. The outer
    // length also covers the header of the sub-chunk.
    return Written([&](RwStream* s) {
        RwStreamWriteChunkHeaderCurrent(s, rwCHUNKEXTENSION, claimedLength + rwCHUNKHEADERSIZE);
        RwStreamWriteChunkHeaderCurrent(s, rwPLUGINUSERDATA, claimedLength);
        RwStreamWrite(s, payload.data(), RwUInt32(payload.size()));
    });
}

// Makes a record free, as a failed add leaves it.
void MakeFree(RwUserDataArray* array) {
    // The strings go first, since their pointers are stored in the data block that is freed next.
    // The format and element count must still be intact here, so the record is cleared last. The
    // list itself is not shortened, so later records keep their indices.
    if (array->format == rwUSERDATASTRING)
        for (RwInt32 i = 0; i < array->numElements; ++i)
            RwFree(static_cast<RwChar**>(array->data)[i]);
    RwFree(array->data);
    RwFree(array->name);
    *array = RwUserDataArray{};
}

// Three records: ints "Tags" {7, -2}, unnamed floats {1.5}, strings "Names" {"a", null, "bc"}.
std::vector<RwUInt8> ThreeRecords() {
    // The layout is a record count, then for each record its name, format, element count and
    // elements. The sizes are 4 + 25 + 16 + 35 = 80 bytes; "Tags", for example, takes 4 + 5 for
    // the name, 8 for format and count, and 8 for two ints.
    Payload p;
    p.U32(3);
    p.Text("Tags").U32(rwUSERDATAINT).U32(2).U32(7).U32(RwUInt32(-2));
    p.U32(0).U32(rwUSERDATAFLOAT).U32(1).F32(1.5f);
    p.Text("Names").U32(rwUSERDATASTRING).U32(3).Text("a").Text(nullptr).Text("bc");
    return p.bytes;
}

void ExpectThreeRecords(const RwUserDataList* list) {
    // These two guards protect the indexing of data[0] to data[2]. A failed ASSERT leaves only
    // this helper, and the calling test carries on.
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->numElements, 3);
    const RwUserDataArray* a = &list->data[0];
    EXPECT_STREQ(a->name, "Tags");
    EXPECT_EQ(RwUserDataArrayGetFormat(a), rwUSERDATAINT);
    EXPECT_EQ(a->numElements, 2);
    EXPECT_EQ(RwUserDataArrayGetInt(a, 0), 7);
    EXPECT_EQ(RwUserDataArrayGetInt(a, 1), -2);
    const RwUserDataArray* f = &list->data[1];
    EXPECT_EQ(f->name, nullptr);
    EXPECT_EQ(RwUserDataArrayGetFormat(f), rwUSERDATAFLOAT);
    EXPECT_EQ(RwUserDataArrayGetFloat(f, 0), 1.5f);
    const RwUserDataArray* s = &list->data[2];
    EXPECT_STREQ(s->name, "Names");
    EXPECT_EQ(s->numElements, 3);
    EXPECT_STREQ(RwUserDataArrayGetString(s, 0), "a");
    EXPECT_EQ(RwUserDataArrayGetString(s, 1), nullptr);
    EXPECT_STREQ(RwUserDataArrayGetString(s, 2), "bc");
    EXPECT_EQ(RwUserDataArrayGetInt(s, 0), 0) << "a pointer is not handed out as 32 bits";
}

TEST(UserData, AddReusesFreeRecordsWhichKeepTheirIndices) {
    UserDataEngine engine;
    ASSERT_TRUE(engine.started);
    RwGeometry* g = RwGeometryCreate(3, 1, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(RwGeometryAddUserDataArray(g, "LoDDist", rwUSERDATAFLOAT, 3), 0);
    EXPECT_EQ(RwGeometryAddUserDataArray(g, "B", rwUSERDATAINT, 1), 1);
    EXPECT_EQ(RwGeometryAddUserDataArray(g, nullptr, rwUSERDATASTRING, 2), 2);
    // Fetched after the three adds, because an add can replace the record array with a grown one
    // and leave an earlier record pointer stale.
    RwUserDataArray* lod = RwGeometryGetUserDataArray(g, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(RwUserDataArrayGetFloat(lod, i), 0.0f) << "elements start zeroed";
    RwUserDataArraySetFloat(lod, 2, 40.0f);
    EXPECT_EQ(RwUserDataArrayGetFloat(RwGeometryGetUserDataArray(g, 0), 2), 40.0f);

    MakeFree(RwGeometryGetUserDataArray(g, 1));
    // The count covers records in use, not slots: with slot 1 free it is 2, yet index 2 is still
    // valid. It is therefore no upper bound for a loop over the indices.
    EXPECT_EQ(RwGeometryGetNumUserDataArrays(g), 2);
    EXPECT_NE(RwGeometryGetUserDataArray(g, 1), nullptr) << "a free record keeps its index";
    EXPECT_EQ(RwUserDataArrayGetFormat(RwGeometryGetUserDataArray(g, 2)), rwUSERDATASTRING);
    EXPECT_EQ(RwGeometryGetUserDataArray(g, 3), nullptr);
    EXPECT_EQ(RwGeometryGetUserDataArray(g, -1), nullptr);

    EXPECT_EQ(RwGeometryAddUserDataArray(g, "C", rwUSERDATAINT, 4), 1) << "the free record is taken first";
    // With no free slot left the array grows to index 3. A record with zero elements still counts
    // as in use, which the total of 4 below confirms.
    EXPECT_EQ(RwGeometryAddUserDataArray(g, "D", rwUSERDATAINT, 0), 3);
    EXPECT_EQ(RwGeometryGetNumUserDataArrays(g), 4);
    EXPECT_STREQ(RwGeometryGetUserDataArray(g, 1)->name, "C");
    RwGeometryDestroy(g);
}

// Engine calloc that lets g_callocsLeft calls through, then fails.
void* (*g_realCalloc)(size_t, size_t, RwUInt32) = nullptr;
// Kept in globals because the engine's hook is a plain function pointer and cannot carry state of
// its own.
int g_callocsLeft = 0;
// The test uses the value before the decrement: starting from 1, the first call passes and leaves
// 0, the second fails and leaves -1, and later calls keep failing until the counter is set again.
void* CountedCalloc(size_t count, size_t size, RwUInt32 hint) {
    return g_callocsLeft-- > 0 ? g_realCalloc(count, size, hint) : nullptr;
}

// The failed add of "B" has already grown the array, so slot 1 exists but is free. The next add
// must land in it and return 1; an index of 2 would mean that the failure had leaked a slot.
TEST(UserData, AddAfterAFailedAddTakesItsSlot) {
    UserDataEngine engine;
    ASSERT_TRUE(engine.started);
    RwFrame* frame = RwFrameCreate();
    ASSERT_EQ(RwFrameAddUserDataArray(frame, "A", rwUSERDATAINT, 1), 0);
    // The real function is saved before the hook goes in, because CountedCalloc calls through this
    // pointer.
    g_realCalloc = RwEngineInstance->memoryFuncs.rwcalloc;
    RwEngineInstance->memoryFuncs.rwcalloc = CountedCalloc;
    g_callocsLeft = 1;  // the grown record array, not the elements
    EXPECT_EQ(RwFrameAddUserDataArray(frame, "B", rwUSERDATAFLOAT, 2), -1);
    // Restored straight after the one add under test. There is no ASSERT between installing and
    // restoring the hook, so a failing check cannot leave it in place for the engine's later
    // allocations.
    RwEngineInstance->memoryFuncs.rwcalloc = g_realCalloc;
    EXPECT_EQ(TakeError().errorCode, rwERRORNOMEMORY);
    EXPECT_EQ(RwFrameGetNumUserDataArrays(frame), 1);
    ASSERT_NE(RwFrameGetUserDataArray(frame, 1), nullptr);
    EXPECT_EQ(RwFrameGetUserDataArray(frame, 1)->data, nullptr);
    EXPECT_EQ(RwFrameAddUserDataArray(frame, "C", rwUSERDATAFLOAT, 2), 1);
    EXPECT_STREQ(RwFrameGetUserDataArray(frame, 1)->name, "C");
    EXPECT_EQ(RwFrameGetNumUserDataArrays(frame), 2);
    RwFrameDestroy(frame);
}

TEST(UserData, PayloadAssembledByHandReadsAndWritesBackIdentically) {
    UserDataEngine engine;
    ASSERT_TRUE(engine.started);
    const std::vector<RwUInt8> payload = ThreeRecords();
    const std::vector<RwUInt8> bytes = UserDataExtension(payload, RwUInt32(payload.size()));
    RwFrame* frame = RwFrameCreate();
    ASSERT_TRUE(ReadExtension(&frameTKList, bytes, frame));
    ExpectThreeRecords(RwUserDataListOfFrame(frame));
    EXPECT_EQ(RwFrameGetNumUserDataArrays(frame), 3);
    EXPECT_EQ(RwFrameGetUserDataArray(frame, 3), nullptr);
    // The registry's size includes the header of the sub-chunk but not that of the enclosing
    // extension, hence one header on top of the payload.
    EXPECT_EQ(RwPluginRegistryGetSize(&frameTKList, frame), RwInt32(payload.size() + rwCHUNKHEADERSIZE));
    EXPECT_EQ(WriteExtension(&frameTKList, frame), bytes);

    // Free records are not written; with none in use there is no sub-chunk at all.
    RwFrame* bare = RwFrameCreate();
    // What a frame without records writes serves as the reference for the frame whose records are
    // all freed below.
    const std::vector<RwUInt8> empty = WriteExtension(&frameTKList, bare);
    RwUserDataList* list = RwUserDataListOfFrame(frame);
    MakeFree(&list->data[1]);
    std::vector<RwUInt8> two = WriteExtension(&frameTKList, frame);
    // Guards the four-byte read that follows. The record count comes after two headers, that of
    // the extension and that of the sub-chunk.
    ASSERT_GT(two.size(), 2 * rwCHUNKHEADERSIZE + 4);
    EXPECT_EQ(ReadU32(&two[2 * rwCHUNKHEADERSIZE]), 2u);
    MakeFree(&list->data[0]);
    MakeFree(&list->data[2]);
    EXPECT_EQ(RwFrameGetNumUserDataArrays(frame), 0);
    // The size must be 0, not that of a header with a zero count; otherwise the size and the bytes
    // written would disagree.
    EXPECT_EQ(RwPluginRegistryGetSize(&frameTKList, frame), 0);
    EXPECT_EQ(WriteExtension(&frameTKList, frame), empty);
    RwFrameDestroy(bare);
    RwFrameDestroy(frame);
}

// Each object type: a fresh object reads the records, a copy owns its own, and the
// copy writes what the original read.
struct ObjectType {
    const char* name;
    // The registry through which the object's extension is read, copied and written.
    const RwPluginRegistry* reg;
    // Objects pass as void* so that one loop can drive unrelated types; each lambda casts back to
    // the type that its own entry created.
    std::function<void*()> create;
    std::function<void(void*)> destroy;
    std::function<RwUserDataList*(void*)> list;
};

TEST(UserData, EveryObjectTypeReadsCopiesAndWritesItsRecords) {
    UserDataEngine engine;
    ASSERT_TRUE(engine.started);
    const std::vector<ObjectType> types = {
        {"geometry", &geometryTKList, [] { return static_cast<void*>(RwGeometryCreate(3, 1, 0)); },
         [](void* o) { RwGeometryDestroy(static_cast<RwGeometry*>(o)); },
         [](void* o) { return RwUserDataListOfGeometry(static_cast<RwGeometry*>(o)); }},
        {"frame", &frameTKList, [] { return static_cast<void*>(RwFrameCreate()); },
         [](void* o) { RwFrameDestroy(static_cast<RwFrame*>(o)); },
         [](void* o) { return RwUserDataListOfFrame(static_cast<RwFrame*>(o)); }},
        {"camera", &cameraTKList, [] { return static_cast<void*>(RwCameraCreate()); },
         [](void* o) { RwCameraDestroy(static_cast<RwCamera*>(o)); },
         [](void* o) { return RwUserDataListOfCamera(static_cast<RwCamera*>(o)); }},
        {"light", &lightTKList, [] { return static_cast<void*>(RwLightCreate(rwLIGHTPOINT)); },
         [](void* o) { RwLightDestroy(static_cast<RwLight*>(o)); },
         [](void* o) { return RwUserDataListOfLight(static_cast<RwLight*>(o)); }},
        {"material", &materialTKList, [] { return static_cast<void*>(RwMaterialCreate()); },
         [](void* o) { RwMaterialDestroy(static_cast<RwMaterial*>(o)); },
         [](void* o) { return RwUserDataListOfMaterial(static_cast<RwMaterial*>(o)); }},
        {"world sector", &sectorTKList,
         [] {
             const RwBBox box = {{1.0f, 1.0f, 1.0f}, {-1.0f, -1.0f, -1.0f}};
             RwWorld* world = RwWorldCreate(&box);
             // The cast gives both return statements the type void*, which a lambda with a deduced
             // return type requires.
             if (world == nullptr) return static_cast<void*>(nullptr);
             // Without its (empty) mesh header the sector's extension holds only the user data.
             auto* sector = reinterpret_cast<RwWorldSector*>(world->rootSector);
             RwMeshHeaderDestroy(sector->mesh);
             // Cleared because the mesh header is already destroyed, and destroying the world
             // later would otherwise find a dangling pointer. The sector belongs to its world, so
             // the destroy function of this entry goes through the world.
             sector->mesh = nullptr;
             return static_cast<void*>(sector);
         },
         [](void* o) { RwWorldDestroy(RwWorldSectorGetWorld(static_cast<RwWorldSector*>(o))); },
         [](void* o) { return RwUserDataListOfWorldSector(static_cast<RwWorldSector*>(o)); }},
        {"texture", &textureTKList, [] { return static_cast<void*>(RwTextureCreate(nullptr)); },
         [](void* o) { RwTextureDestroy(static_cast<RwTexture*>(o)); },
         [](void* o) { return RwUserDataListOfTexture(static_cast<RwTexture*>(o)); }},
    };
    const std::vector<RwUInt8> payload = ThreeRecords();
    const std::vector<RwUInt8> bytes = UserDataExtension(payload, RwUInt32(payload.size()));
    for (const ObjectType& t : types) {
        SCOPED_TRACE(t.name);
        void* original = t.create();
        void* copy = t.create();
        ASSERT_NE(original, nullptr);
        ASSERT_NE(copy, nullptr);
        ASSERT_TRUE(ReadExtension(t.reg, bytes, original));
        // Gives the target a record of its own before the copy. Copying must replace it: if it
        // were kept, the list would hold four records and ExpectThreeRecords would fail.
        RwUserDataArrayListAdd(t.list(copy), "stale", rwUSERDATAINT, 1);
        ASSERT_NE(RwPluginRegistryCopyObject(t.reg, copy, original), nullptr);
        // The original goes before the copy is inspected, so names, strings or elements shared
        // between the two would by now be freed memory.
        t.destroy(original);
        ExpectThreeRecords(t.list(copy));
        // Comparing whole extensions also requires that no other plugin adds a sub-chunk for this
        // object, which is why the sector entry drops its mesh header.
        EXPECT_EQ(WriteExtension(t.reg, copy), bytes);
        t.destroy(copy);
    }
}

TEST(UserData, GeometryStreamCarriesTheRecords) {
    UserDataEngine engine;
    ASSERT_TRUE(engine.started);
    RwGeometry* g = RwGeometryCreate(3, 1, 0);
    ASSERT_NE(g, nullptr);
    const RwInt32 i = RwGeometryAddUserDataArray(g, "LoDDist", rwUSERDATAFLOAT, 3);
    // Only element 1 is set, so the check after reading also shows that the value kept its
    // position.
    RwUserDataArraySetFloat(RwGeometryGetUserDataArray(g, i), 1, 25.0f);
    const RwInt32 s = RwGeometryAddUserDataArray(g, "Kind", rwUSERDATASTRING, 1);
    ASSERT_TRUE(RwUserDataArraySetString(RwGeometryGetUserDataArray(g, s), 0, "door"));
    const std::vector<RwUInt8> bytes = Written([&](RwStream* st) { EXPECT_NE(RwGeometryStreamWrite(g, st), nullptr); });
    // The reported size leaves out the geometry's own chunk header, so that is added before
    // comparing with the bytes written.
    EXPECT_EQ(bytes.size(), RwGeometryStreamGetSize(g) + rwCHUNKHEADERSIZE);
    RwGeometryDestroy(g);

    RwStreamMemory mem = {const_cast<RwUInt8*>(bytes.data()), RwUInt32(bytes.size())};
    RwStream* st = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    // Finding the chunk consumes its header, which leaves the stream at the geometry's contents,
    // where RwGeometryStreamRead starts.
    ASSERT_TRUE(RwStreamFindChunk(st, rwCHUNKGEOMETRY, nullptr, nullptr));
    RwGeometry* back = RwGeometryStreamRead(st);
    RwStreamClose(st, nullptr);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(RwGeometryGetNumUserDataArrays(back), 2);
    EXPECT_STREQ(RwGeometryGetUserDataArray(back, 0)->name, "LoDDist");
    EXPECT_EQ(RwUserDataArrayGetFloat(RwGeometryGetUserDataArray(back, 0), 1), 25.0f);
    EXPECT_STREQ(RwUserDataArrayGetString(RwGeometryGetUserDataArray(back, 1), 0), "door");
    RwGeometryDestroy(back);
}

TEST(UserData, CorruptOrTruncatedPayloadsFailCleanly) {
    UserDataEngine engine;
    ASSERT_TRUE(engine.started);
    struct Case {
        const char* what;
        std::vector<RwUInt8> payload;
    };
    // Apart from the wrong value the fields keep their usual order: record count, name, format,
    // element count. The element count 0x40000000 is chosen for its product: times four bytes it
    // is 0x100000000, which wraps to 0 in 32 bits, so a size check done after such a
    // multiplication would let it through.
    const std::vector<Case> cases = {
        {"unknown format", Payload().U32(1).Text("x").U32(4).U32(1).U32(0).bytes},
        {"absurd record count", Payload().U32(0x7FFFFFFF).Text("x").U32(1).U32(0).bytes},
        {"absurd element count", Payload().U32(1).Text("x").U32(1).U32(0x40000000).U32(0).bytes},
        {"absurd name length", Payload().U32(1).U32(0xFFFFFFF0).U32(1).U32(0).bytes},
        {"absurd string length", Payload().U32(1).U32(0).U32(3).U32(1).U32(0x7FFFFFFF).bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RwFrame* frame = RwFrameCreate();
        TakeError();
        // The claimed length equals the real one, so the refusal has to come from the record
        // contents and not from a short chunk.
        EXPECT_FALSE(ReadExtension(&frameTKList, UserDataExtension(c.payload, RwUInt32(c.payload.size())), frame));
        EXPECT_EQ(TakeError().errorCode, rwERRORREAD);
        RwFrameDestroy(frame);
    }
    // Every cut of a good payload, whether its header admits the cut or claims the whole.
    const std::vector<RwUInt8> whole = ThreeRecords();
    // Runs through cuts of 0 to 79 bytes of the 80-byte payload, so the data ends at each field
    // boundary and also inside each field.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<RwUInt8> part(whole.begin(), whole.begin() + RwInt32(cut));
        // With the cut length claimed, the reader must notice that the records overrun their
        // chunk; with the full length claimed, the stream itself runs out.
        for (RwUInt32 claimed : {RwUInt32(cut), RwUInt32(whole.size())}) {
            RwFrame* frame = RwFrameCreate();
            // At cut 0 the second operand makes the condition false, so either result is accepted
            // there, though the read still runs. From one byte on, success is a failure of the
            // test.
            EXPECT_FALSE(ReadExtension(&frameTKList, UserDataExtension(part, claimed), frame) && cut > 0);
            RwFrameDestroy(frame);
        }
    }
    // The loop checks only that the reads are refused, not which error they raise, so the pending
    // error is taken here.
    TakeError();
}

}  // namespace
