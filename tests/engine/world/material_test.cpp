/*
 * Checks materials and material lists: sharing of repeated entries, their stream layout, refusal
 * of bad indices, and texture references. A list is written to bytes, examined or altered at fixed
 * offsets, and read back through ReadList into a second list. Reference counts run through the
 * tests as the measure of ownership: creators and lists hold separate references, and both have to
 * be released before the live count returns to 0.
 */
#include <gtest/gtest.h>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_material_texture.h"
#include "support/clump_writer.h"
#include "model_fixture.h"

namespace {

class MaterialTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.started); }
    ModelEngine engine;
};

// The caller supplies a list that is already initialised and deinitialises it after a successful
// read. The result is null when the chunk is missing or the read fails.
RwMaterialList* ReadList(const std::vector<uint8_t>& bytes, RwMaterialList* list) {
    return ReadBytes<RwMaterialList>(bytes, [list](RwStream* s) -> RwMaterialList* {
        RwUInt32 length = 0, version = 0;
        if (!RwStreamFindChunk(s, rwCHUNKMATLIST, &length, &version)) return nullptr;
        return RwMaterialListStreamRead(s, list);
    });
}

TEST_F(MaterialTest, ListSharesRepeatedMaterialsByIndex) {
    RwMaterial* a = RwMaterialCreate();
    RwMaterial* b = RwMaterialCreate();
    RwMaterial* c = RwMaterialCreate();
    a->color = {1, 2, 3, 4};
    b->color = {5, 6, 7, 8};
    c->color = {9, 10, 11, 12};
    RwMaterialList list;
    RwMaterialListInitialize(&list);
    // Material a becomes entries 0, 2 and 4. The list takes a reference for each, which with the
    // creator's makes 4.
    for (RwMaterial* m : {a, b, a, c, a})
        RwMaterialListAppendMaterial(&list, m);
    EXPECT_EQ(RwMaterialListFindMaterialIndex(&list, a), 4) << "the search answers the last entry";
    EXPECT_EQ(a->refCount, 4);

    const std::vector<uint8_t> bytes = Written([&](RwStream* s) { RwMaterialListStreamWrite(&list, s); });
    ASSERT_EQ(bytes.size(), 12 + RwMaterialListStreamGetSize(&list));
    const uint8_t* st = bytes.data() + 24;  // list header, struct header
    EXPECT_EQ(ReadU32(st), 5u);
    // -1 announces a material chunk of its own, and another value names an earlier entry holding
    // the same material. Entry 4 names 2 and not 0, because the search finds the nearest earlier
    // occurrence.
    const int32_t expected[5] = {-1, -1, 0, -1, 2};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ((int32_t)ReadU32(st + 4 + 4 * i), expected[i]) << "entry " << i;
    // Three material chunks follow: a, b, c.
    const uint8_t* chunk = st + 24;
    // The chunks start 24 bytes into the struct data, after the count and five 4-byte entries.
    // Each step adds the 12-byte header and the length stored at offset 4.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadU32(chunk), rwCHUNKMATERIAL);
        chunk += 12 + ReadU32(chunk + 4);
    }
    // Ending exactly at the last byte shows that the repeated entries wrote no further chunks.
    EXPECT_EQ(chunk, bytes.data() + bytes.size());

    RwMaterialList read;
    RwMaterialListInitialize(&read);
    ASSERT_NE(ReadList(bytes, &read), nullptr);
    ASSERT_EQ(read.numMaterials, 5);
    EXPECT_EQ(read.materials[0], read.materials[2]);
    EXPECT_EQ(read.materials[0], read.materials[4]);
    // The count is 3 where the original had 4, since the reader keeps no creator's reference of
    // its own: deinitialising the list is enough to free the materials.
    EXPECT_EQ(read.materials[0]->refCount, 3) << "one reference per entry";
    EXPECT_EQ(read.materials[1]->color.green, 6);
    EXPECT_EQ(read.materials[3]->color.alpha, 12);
    RwMaterialListDeinitialize(&read);
    RwMaterialListDeinitialize(&list);
    for (RwMaterial* m : {a, b, c})
        RwMaterialDestroy(m);
    EXPECT_EQ(Live().materials, 0);
}

TEST_F(MaterialTest, ShortStructReadsZeroSurfaceProperties) {
    // Sixteen bytes end before the surface properties. The colour starts at byte 4, so red is 9,
    // and the missing properties must read as 0.
    std::vector<uint8_t> rec(16, 0);
    rec[4] = 9;
    rec[7] = 255;
    std::vector<uint8_t> body = MakeChunk(rwCHUNKSTRUCT, rec);
    const std::vector<uint8_t> ext = MakeChunk(rwCHUNKEXTENSION, {});
    body.insert(body.end(), ext.begin(), ext.end());
    RwMaterial* m = ReadBytes<RwMaterial>(MakeChunk(rwCHUNKMATERIAL, body), [](RwStream* s) -> RwMaterial* {
        RwUInt32 length = 0, version = 0;
        return RwStreamFindChunk(s, rwCHUNKMATERIAL, &length, &version) ? RwMaterialStreamRead(s) : nullptr;
    });
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->color.red, 9);
    EXPECT_EQ(m->surfaceProps.ambient, 0.0f);
    EXPECT_EQ(m->surfaceProps.diffuse, 0.0f);
    RwMaterialDestroy(m);
}

TEST_F(MaterialTest, ListIndexMustNameAnEarlierEntry) {
    RwMaterial* a = RwMaterialCreate();
    RwMaterialList list;
    RwMaterialListInitialize(&list);
    RwMaterialListAppendMaterial(&list, a);
    RwMaterialListAppendMaterial(&list, a);
    // Both entries hold the same material, so entry 1 is written as index 0, the valid value that
    // the loop overwrites.
    std::vector<uint8_t> bytes = Written([&](RwStream* s) { RwMaterialListStreamWrite(&list, s); });
    for (int32_t bad : {1, 5, -2}) {
        // Offset 24 skips the list and struct headers, and 8 more the count and entry 0. The value
        // -2 is used because -1 would be valid and mean a new material.
        WriteU32(bytes.data() + 24 + 8, (uint32_t)bad);  // entry 1 names itself, a later entry, or nothing
        RwMaterialList read;
        RwMaterialListInitialize(&read);
        EXPECT_EQ(ReadList(bytes, &read), nullptr) << bad;
        // A failed read leaves the caller's list empty, so it needs no deinitialising here.
        EXPECT_EQ(read.numMaterials, 0);
        EXPECT_NE(TakeError().errorCode, rwERRORNONE);
    }
    RwMaterialListDeinitialize(&list);
    RwMaterialDestroy(a);
    EXPECT_EQ(Live().materials, 0) << "failed reads release what they read";
}

TEST_F(MaterialTest, SettingTheSameTextureKeepsIt) {
    RwMaterial* m = RwMaterialCreate();
    RwTexture* t = rwNamedTextureCreate("wood", "", nullptr);
    RwMaterialSetTexture(m, t);
    RwMaterialSetTexture(m, t);
    // One reference is the creator's and one the material's. Setting the same texture again must
    // leave the count at 2.
    EXPECT_EQ(rwNamedTextureGetRefCount(t), 2);
    RwMaterialSetTexture(m, nullptr);
    EXPECT_EQ(rwNamedTextureGetRefCount(t), 1);
    // The texture is attached again so that destroying the material has a reference to drop, from
    // 2 back to 1.
    RwMaterialSetTexture(m, t);
    RwMaterialDestroy(m);
    EXPECT_EQ(rwNamedTextureGetRefCount(t), 1) << "a destroyed material releases its texture";
    RwMaterialGetTextureFunctions()->destroy(t);
}

}  // namespace
