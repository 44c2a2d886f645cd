// Effect records: set-up and clearing by type, material copies and their references, the
// bumped texture and its name, the material chunk written and read back (one assembled
// byte by byte), damaged chunks, and the effects-enabled word of atomics and sectors.
#include "engine/plugins/matfx/rw_matfx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/clump_writer.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_pipeline.h"
#include "engine/core/rw_tex_dictionary.h"
#include "engine/plugins/matfx/rw_matfx_d3d9.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world.h"
#include "matfx_fixture.h"
#include "support/fuzz_seed.h"
#include "support/stream_bytes.h"
#include "tests/engine/world/d3d9/d3d9_world_fixture.h"

namespace {

// Exercises the effect record a material carries: setting types, filling slots, copying, building
// bumped textures and streaming. Materials come from the fixture, which keeps them until teardown,
// while textures live in the current dictionary and are found there by name when a chunk is read.
// Much of the checking is done on reference counts: a new texture starts with the dictionary's one
// reference, and each slot that holds it adds another. The stream tests write an extension with
// the engine or assemble it from words, read it into a fresh object and compare fields, bytes or
// the reported error. The last tests do the same for the effects word on atomics and world
// sectors, and for a whole clump.
RwRGBA Grey(RwUInt8 v, RwUInt8 a = 255) { return {v, v, v, a}; }

// Keeps the materials a test makes and destroys them at the end, including those whose read
// failed. A test that destroys one itself must also take it off the list.
class MatFXRecordTest : public MatFXTest {
protected:
    void SetUp() override {
        MatFXTest::SetUp();
        if (!Start()) GTEST_SKIP() << "no window";
        RwError ignored;
        // Takes out an error left over from start-up, so that later error checks see only what the
        // test itself caused.
        RwErrorGet(&ignored);
    }
    void TearDown() override {
        // The materials go before the base fixture, while the textures they refer to and the
        // device are still there.
        for (RwMaterial* m : materials_)
            RwMaterialDestroy(m);
        MatFXTest::TearDown();
    }
    RwMaterial* Material(RwTexture* texture = nullptr) {
        RwMaterial* m = RwMaterialCreate();
        if (texture != nullptr) RwMaterialSetTexture(m, texture);
        materials_.push_back(m);
        return m;
    }
    RwTexture* Plain(const char* name, RwUInt8 grey = 128, int size = 4) {
        return MakeTexture(name, size, size, [grey](int, int) { return Grey(grey); });
    }
    // The material's extension chunk read into a new material; null when the read fails.
    RwMaterial* ReadBack(const std::vector<RwUInt8>& extension) {
        // The material is on the fixture's list before the read starts, so a failed read leaks
        // nothing although the caller gets null. It has no base texture, and an error raised by
        // the read stays pending for the caller.
        RwMaterial* m = Material();
        return ReadExtension(&materialTKList, extension, m) ? m : nullptr;
    }
    // Owning list, in order of creation; the newest material is at the back.
    std::vector<RwMaterial*> materials_;
};

TEST_F(MatFXRecordTest, EffectTypesGiveTheirSlotKindsAndDualDefaults) {
    struct Case {
        RwUInt32 type;
        RwUInt32 kind0, kind1;
    };
    // The bump half comes before the environment half, and a transform comes before a dual slot.
    // Dual therefore sits in slot 0 when it is alone and in slot 1 when joined to a transform.
    const Case cases[] = {
        {rwMATFXEFFECTNULL, rwMATFXSLOTNONE, rwMATFXSLOTNONE},
        {rwMATFXEFFECTBUMPMAP, rwMATFXSLOTBUMP, rwMATFXSLOTNONE},
        {rwMATFXEFFECTENVMAP, rwMATFXSLOTENV, rwMATFXSLOTNONE},
        {rwMATFXEFFECTBUMPENVMAP, rwMATFXSLOTBUMP, rwMATFXSLOTENV},
        {rwMATFXEFFECTDUAL, rwMATFXSLOTDUAL, rwMATFXSLOTNONE},
        {rwMATFXEFFECTUVTRANSFORM, rwMATFXSLOTUVTRANSFORM, rwMATFXSLOTNONE},
        {rwMATFXEFFECTDUALUVTRANSFORM, rwMATFXSLOTUVTRANSFORM, rwMATFXSLOTDUAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        RwMaterial* m = Material();
        // A material without a record answers with the null type, so no null check is needed
        // before asking.
        EXPECT_EQ(RwMatFXMaterialGetEffects(m), rwMATFXEFFECTNULL);
        ASSERT_EQ(RwMatFXMaterialSetEffects(m, c.type), m);
        const RwMatFXMaterialData* data = RwMatFXMaterialGetData(m);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(RwMatFXMaterialGetEffects(m), c.type);
        EXPECT_EQ(data->slots[0].kind, c.kind0);
        EXPECT_EQ(data->slots[1].kind, c.kind1);
        const bool dual = c.kind0 == rwMATFXSLOTDUAL || c.kind1 == rwMATFXSLOTDUAL;
        // Picks the slot where the blend factors are expected. For the transform and dual type
        // this is slot 1, which must hold 5 and 6. For a type without dual it falls back to slot
        // 0, where both must be 0.
        const RwMatFXEffectSlot& slot = data->slots[c.kind1 == rwMATFXSLOTDUAL ? 1 : 0];
        EXPECT_EQ(slot.dualSrcBlend, dual ? 5u : 0u);
        EXPECT_EQ(slot.dualDestBlend, dual ? 6u : 0u);
    }
}

// One record is used throughout, so the data pointer taken once stays good over every change of
// type, which the end of the test confirms.
TEST_F(MatFXRecordTest, SettingATypeAgainKeepsTexturesAndAnotherTypeReleasesThem) {
    RwTexture* dual = Plain("dual");
    RwMaterial* m = Material();
    RwMatFXMaterialSetEffects(m, rwMATFXEFFECTDUAL);
    RwMatFXMaterialData* data = RwMatFXMaterialGetData(m);
    // The field is written directly, so the test takes the reference the slot will later release.
    // Without it the release would use up the dictionary's reference.
    data->slots[0].dualTexture = RwTextureAddRef(dual);
    RwMatFXMaterialSetDualBlendModes(m, 9, 3);

    // The same type again: the texture stays, the factors go back to 5 and 6.
    RwMatFXMaterialSetEffects(m, rwMATFXEFFECTDUAL);
    EXPECT_EQ(RwMatFXMaterialGetDualTexture(m), dual);
    EXPECT_EQ(data->slots[0].dualSrcBlend, 5u);
    EXPECT_EQ(data->slots[0].dualDestBlend, 6u);
    // One reference is the dictionary's and one the slot's; setting the type again neither dropped
    // nor doubled it.
    EXPECT_EQ(RwTextureGetRefCount(dual), 2);

    // Another type: the dual texture is released and the environment slot is empty.
    RwMatFXMaterialSetEffects(m, rwMATFXEFFECTENVMAP);
    // Only the dictionary's reference is left.
    EXPECT_EQ(RwTextureGetRefCount(dual), 1);
    EXPECT_EQ(data->slots[0].kind, rwMATFXSLOTENV);
    EXPECT_EQ(data->slots[0].envTexture, nullptr);
    EXPECT_EQ(data->slots[0].dualTexture, nullptr);
    EXPECT_EQ(RwMatFXMaterialGetDualTexture(m), nullptr);  // no dual slot any more

    // Type 0 empties the record but keeps it.
    RwMatFXMaterialSetEnvMapCoefficient(m, 0.5f);
    RwMatFXMaterialSetEffects(m, rwMATFXEFFECTNULL);
    EXPECT_EQ(RwMatFXMaterialGetData(m), data);
    EXPECT_EQ(data->slots[0].envCoefficient, 0.0f);
    EXPECT_EQ(data->slots[0].kind, rwMATFXSLOTNONE);
}

TEST_F(MatFXRecordTest, SlotOperationsOnMaterialsWithoutTheSlotChangeNothing) {
    RwMaterial* bare = Material();
    // Setters return the material on success and null when the slot they need is missing.
    EXPECT_EQ(RwMatFXMaterialSetEnvMapCoefficient(bare, 1.0f), nullptr);
    EXPECT_EQ(RwMatFXMaterialSetDualBlendModes(bare, 1, 2), nullptr);
    EXPECT_EQ(RwMatFXMaterialSetBumpMapTexture(bare, nullptr), nullptr);
    EXPECT_EQ(RwMatFXMaterialGetEnvMapFrame(bare), nullptr);
    // The failed setters above did not create a record on the way.
    EXPECT_EQ(RwMatFXMaterialGetData(bare), nullptr);
    RwMaterial* dual = Material();
    RwMatFXMaterialSetEffects(dual, rwMATFXEFFECTDUAL);
    // This material does have a record, but its slot is a dual one, so the environment setter must
    // look at the slot's kind and not just at the record.
    EXPECT_EQ(RwMatFXMaterialSetEnvMapFlag(dual, 1), nullptr);
}

TEST_F(MatFXRecordTest, CopiesTakeAReferenceToEveryTexture) {
    RwTexture* base = Plain("base");
    RwTexture* height = Plain("height");
    RwTexture* env = Plain("env");
    // One frame serves both slots. The copy is expected to share it, so the checks below compare
    // its address.
    RwFrame* frame = RwFrameCreate();
    RwMaterial* src = Material(base);
    RwMatFXMaterialSetEffects(src, rwMATFXEFFECTBUMPENVMAP);
    ASSERT_EQ(RwMatFXMaterialSetBumpMapTexture(src, height), src);
    RwMatFXMaterialData* s = RwMatFXMaterialGetData(src);
    s->slots[0].bumpCoefficient = 0.5f;
    s->slots[0].bumpFrame = frame;
    s->slots[1].envTexture = RwTextureAddRef(env);
    RwMatFXMaterialSetEnvMapFrame(src, frame);
    RwMatFXMaterialSetEnvMapCoefficient(src, 0.25f);
    RwMatFXMaterialSetEnvMapFlag(src, 1);
    // Built by the bump setter from base and height. The slot and the dictionary both refer to it.
    RwTexture* bumped = s->slots[0].bumpedTexture;
    ASSERT_NE(bumped, nullptr);
    // Counts are taken just before the copy and later compared by difference, so the test doesn't
    // depend on how many references the set-up left.
    const RwInt32 before[3] = {RwTextureGetRefCount(bumped), RwTextureGetRefCount(height), RwTextureGetRefCount(env)};

    RwMaterial* dst = Material();
    ASSERT_NE(RwPluginRegistryCopyObject(&materialTKList, dst, src), nullptr);
    const RwMatFXMaterialData* d = RwMatFXMaterialGetData(dst);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->effectType, rwMATFXEFFECTBUMPENVMAP);
    // The copy shares the bumped texture with its source and doesn't build another.
    EXPECT_EQ(RwTextureGetRefCount(bumped), before[0] + 1);
    EXPECT_EQ(RwTextureGetRefCount(height), before[1] + 1);
    EXPECT_EQ(RwTextureGetRefCount(env), before[2] + 1);
    EXPECT_EQ(d->slots[0].bumpFrame, frame);
    EXPECT_EQ(d->slots[0].bumpCoefficient, 0.5f);
    EXPECT_EQ(d->slots[1].envFrame, frame);
    EXPECT_EQ(d->slots[1].envCoefficient, 0.25f);
    EXPECT_EQ(d->slots[1].envUseSurfaceAlpha, 1u);

    // Copying onto a material that has effects already replaces its textures.
    ASSERT_NE(RwPluginRegistryCopyObject(&materialTKList, dst, src), nullptr);
    // Still one above the start: the second copy added a reference and released the one from the
    // first. A copy that only overwrote the pointer would leave two.
    EXPECT_EQ(RwTextureGetRefCount(env), before[2] + 1);
    EXPECT_EQ(RwTextureGetRefCount(height), before[1] + 1);

    RwMaterialDestroy(dst);
    // dst was the last material created, so it is at the back of the list. Left there, it would be
    // destroyed a second time in TearDown.
    materials_.pop_back();
    // Destroying the copy gives back just its own references; the source still holds its textures.
    EXPECT_EQ(RwTextureGetRefCount(bumped), before[0]);
    EXPECT_EQ(RwTextureGetRefCount(env), before[2]);
    RwFrameDestroy(frame);
}

TEST_F(MatFXRecordTest, CopiesOfDualAndTransformMaterials) {
    RwTexture* second = Plain("second");
    RwMatrix base, dual;
    RwMatrixSetIdentity(&base);
    RwMatrixSetIdentity(&dual);
    RwMaterial* src = Material();
    RwMatFXMaterialSetEffects(src, rwMATFXEFFECTDUALUVTRANSFORM);
    RwMatFXMaterialData* s = RwMatFXMaterialGetData(src);
    // The record stores the address of a matrix and not its contents, so both matrices belong to
    // the test.
    s->slots[0].baseUVMatrix = &base;
    s->slots[0].dualUVMatrix = &dual;
    s->slots[1].dualTexture = RwTextureAddRef(second);
    RwMatFXMaterialSetDualBlendModes(src, 9, 1);

    RwMaterial* dst = Material();
    ASSERT_NE(RwPluginRegistryCopyObject(&materialTKList, dst, src), nullptr);
    const RwMatFXMaterialData* d = RwMatFXMaterialGetData(dst);
    // Same address as in the source: the matrices are shared, not duplicated.
    EXPECT_EQ(d->slots[0].baseUVMatrix, &base);
    EXPECT_EQ(d->slots[0].dualUVMatrix, &dual);
    EXPECT_EQ(d->slots[1].dualTexture, second);
    EXPECT_EQ(d->slots[1].dualSrcBlend, 9u);
    EXPECT_EQ(d->slots[1].dualDestBlend, 1u);
    // One reference each for the dictionary, the source and the copy.
    EXPECT_EQ(RwTextureGetRefCount(second), 3);

    RwMaterial* none = Material();
    // Copying from a material without a record succeeds and leaves the target without one, instead
    // of giving it an empty record.
    ASSERT_NE(RwPluginRegistryCopyObject(&materialTKList, none, Material()), nullptr);
    EXPECT_EQ(RwMatFXMaterialGetData(none), nullptr);
}

// Letters are taken in turn, first from the base and then from the bump name; when one runs out
// the rest of the other follows. "ab" with "wxyz" gives a, w, b, x and then y, z. This needs no
// device, so it runs without the fixture.
TEST(MatFXBumpName, InterleavesTheTwoNames) {
    struct Case {
        const char* base;
        const char* bump;
        const char* expected;
    };
    const Case cases[] = {
        {"abcd", "wxyz", "awbxcydz"},
        {"ab", "wxyz", "awbxyz"},
        {"abcd", "w", "awbcd"},
        {"", "", ""},
        // The name stops after the pair of steps that reaches 30 characters.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", "ababababababababababababababab"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "b", "abaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", "ababababababababababababababab"},
    };
    for (const Case& c : cases) {
        RwChar name[32];
        // Filling the buffer with a non-zero byte keeps old zeros from hiding a missing
        // terminator.
        std::memset(name, 0x7F, sizeof(name));
        RwMatFXBumpTextureName(name, c.base, c.bump);
        EXPECT_STREQ(name, c.expected) << c.base << " " << c.bump;
    }
    // 29 characters followed by a pair gives 31.
    RwChar name[32];
    // Both inputs together are far longer than the buffer. The result stops at 30 characters,
    // which with the terminator takes 31 of the 32 bytes.
    RwMatFXBumpTextureName(name, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbb");
    EXPECT_EQ(std::strlen(name), 30u);
    // With an empty bump name each letter comes from the base, and the limit of 30 must hold on
    // that path too.
    RwMatFXBumpTextureName(name, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "");
    EXPECT_EQ(std::strlen(name), 30u);
    RwMatFXBumpTextureName(name, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "");
    EXPECT_EQ(std::strlen(name), 30u);
}

TEST_F(MatFXRecordTest, BumpedTextureTakesBaseColoursAndHeightBrightnessAsAlpha) {
    // Red grows with x and green with y, up to 180, so a texel copied from the wrong place shows
    // in its colour.
    RwTexture* base = MakeTexture("base", 4, 4, [](int x, int y) {
        return RwRGBA{(RwUInt8)(60 * x), (RwUInt8)(60 * y), 7, 255};
    });
    RwTextureSetAddressing(base, rwTEXTUREADDRESSCLAMP);
    // The height's brightness is its largest channel.
    RwTexture* height = MakeTexture("hgt", 4, 4, [](int x, int y) {
        return RwRGBA{(RwUInt8)(10 * x), (RwUInt8)(30 * y), (RwUInt8)(x == 3 ? 200 : 0), 255};
    });
    RwMaterial* m = Material(base);
    RwMatFXMaterialSetEffects(m, rwMATFXEFFECTBUMPMAP);
    ASSERT_EQ(RwMatFXMaterialSetBumpMapTexture(m, height), m);
    const RwMatFXEffectSlot& slot = RwMatFXMaterialGetData(m)->slots[0];
    ASSERT_NE(slot.bumpedTexture, nullptr);
    EXPECT_EQ(slot.bumpTexture, height);
    // One texel of a texture four wide, 1 / 4.
    EXPECT_FLOAT_EQ(slot.bumpTexelScale, 0.25f);
    // "base" and "hgt" taken in turn: b, h, a, g, s, t, and the e that is left over.
    EXPECT_STREQ(RwTextureGetName(slot.bumpedTexture), "bhagste");
    // The clamp mode was set on the base only, so it must have been carried over from there.
    EXPECT_EQ(RwTextureGetAddressingU(slot.bumpedTexture), rwTEXTUREADDRESSCLAMP);
    EXPECT_EQ(RwTextureGetAddressingV(slot.bumpedTexture), rwTEXTUREADDRESSCLAMP);
    EXPECT_EQ(RwTextureGetFilterMode(slot.bumpedTexture), rwFILTERPOINT);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            RwRGBA c = TexturePixel(slot.bumpedTexture, x, y);
            // The largest of the three height channels. At x = 3 blue is 200, above the 30 of red
            // and the 90 that green reaches at most.
            const int brightest = x == 3 ? 200 : std::max(10 * x, 30 * y);
            EXPECT_EQ(c.red, 60 * x);
            EXPECT_EQ(c.green, 60 * y);
            EXPECT_EQ(c.alpha, brightest) << x << "," << y;
        }
    // It went into the current dictionary: a second material finds it there.
    EXPECT_EQ(RwTexDictionaryFindNamedTexture(dictionary, "bhagste"), slot.bumpedTexture);
    // Taken before the second material asks for the same pair, so that its share can be told
    // apart.
    const RwInt32 refs = RwTextureGetRefCount(slot.bumpedTexture);
    RwMaterial* other = Material(base);
    RwMatFXMaterialSetEffects(other, rwMATFXEFFECTBUMPMAP);
    ASSERT_EQ(RwMatFXMaterialSetBumpMapTexture(other, height), other);
    // The same pointer shows that the name lookup found the existing texture and no second one was
    // built.
    EXPECT_EQ(RwMatFXMaterialGetData(other)->slots[0].bumpedTexture, slot.bumpedTexture);
    EXPECT_EQ(RwTextureGetRefCount(slot.bumpedTexture), refs + 1);

    // A null height texture releases both and takes the scale from the material's texture.
    RwMatFXMaterialSetBumpMapTexture(other, nullptr);
    // The second material's reference is gone, while the first material and the dictionary keep
    // theirs.
    EXPECT_EQ(RwTextureGetRefCount(slot.bumpedTexture), refs);
    EXPECT_EQ(RwMatFXMaterialGetData(other)->slots[0].bumpTexture, nullptr);
    EXPECT_FLOAT_EQ(RwMatFXMaterialGetData(other)->slots[0].bumpTexelScale, 0.25f);
}

TEST_F(MatFXRecordTest, BumpedTextureWithoutBaseIsWhiteAndResampledHeightsFitTheBase) {
    // Black left column and white right column, so the alpha tells which side a texel came from.
    RwTexture* height = MakeTexture("h", 2, 2, [](int x, int) { return Grey(x ? 255 : 0); });
    RwMaterial* untextured = Material();
    RwMatFXMaterialSetEffects(untextured, rwMATFXEFFECTBUMPMAP);
    ASSERT_EQ(RwMatFXMaterialSetBumpMapTexture(untextured, height), untextured);
    RwTexture* white = RwMatFXMaterialGetData(untextured)->slots[0].bumpedTexture;
    ASSERT_NE(white, nullptr);
    // With no base texture the height's name stands in for both, so "h" with "h" gives "hh".
    EXPECT_STREQ(RwTextureGetName(white), "hh");
    // With no base to follow, the size is that of the height texture.
    EXPECT_EQ(RwTextureGetRaster(white)->width, 2);
    const RwRGBA left = TexturePixel(white, 0, 0), right = TexturePixel(white, 1, 1);
    EXPECT_EQ(left.red, 255);
    EXPECT_EQ(left.blue, 255);
    EXPECT_EQ(left.alpha, 0);
    EXPECT_EQ(right.alpha, 255);

    // Four times as wide and high as the height texture, so the heights must be stretched to the
    // base's size. The name becomes "bhig", which cannot be mistaken for the "hh" already in the
    // dictionary.
    RwTexture* big = Plain("big", 40, 8);
    RwMaterial* m = Material(big);
    RwMatFXMaterialSetEffects(m, rwMATFXEFFECTBUMPMAP);
    ASSERT_EQ(RwMatFXMaterialSetBumpMapTexture(m, height), m);
    RwTexture* bumped = RwMatFXMaterialGetData(m)->slots[0].bumpedTexture;
    ASSERT_NE(bumped, nullptr);
    EXPECT_EQ(RwTextureGetRaster(bumped)->width, 8);
    // The scale follows the bumped texture's width of 8, not the height texture's 2.
    EXPECT_FLOAT_EQ(RwMatFXMaterialGetData(m)->slots[0].bumpTexelScale, 1.0f / 8);
    // Opposite corners lie well inside the black and the white half, so their alphas are 0 and
    // 255.
    EXPECT_EQ(TexturePixel(bumped, 0, 0).alpha, 0);
    EXPECT_EQ(TexturePixel(bumped, 7, 7).alpha, 255);
    // The colour still comes from the base, whose texels are all grey 40.
    EXPECT_EQ(TexturePixel(bumped, 7, 7).red, 40);
}

// Writes each effect type with the engine's writer and reads it back into a new material.
TEST_F(MatFXRecordTest, MaterialChunksReadBackWhatWasWritten) {
    RwTexture* base = Plain("base");
    RwTexture* height = Plain("height", 200);
    RwTexture* env = Plain("env");
    RwTexture* second = Plain("second");
    for (RwUInt32 type = rwMATFXEFFECTNULL; type <= rwMATFXEFFECTDUALUVTRANSFORM; ++type) {
        SCOPED_TRACE(type);
        RwMaterial* m = Material(base);
        RwMatFXMaterialSetEffects(m, type);
        RwMatFXMaterialData* data = RwMatFXMaterialGetData(m);
        // Both slots are visited by kind, so the combined types get both of their halves filled
        // without a case of their own.
        for (RwMatFXEffectSlot& slot : data->slots) {
            if (slot.kind == rwMATFXSLOTBUMP) {
                // The setter also builds the bumped texture and puts it into the dictionary, where
                // the read below can find it.
                ASSERT_EQ(RwMatFXMaterialSetBumpMapTexture(m, height), m);
                // These coefficients are exact in binary, so they survive the stream and the sign
                // change without rounding and can be compared exactly.
                slot.bumpCoefficient = 0.75f;
            } else if (slot.kind == rwMATFXSLOTENV) {
                slot.envTexture = RwTextureAddRef(env);
                slot.envCoefficient = 0.375f;
                slot.envUseSurfaceAlpha = 1;
            } else if (slot.kind == rwMATFXSLOTDUAL) {
                slot.dualTexture = RwTextureAddRef(second);
                // Factors other than the defaults 5 and 6, so a reader that skipped them would be
                // noticed.
                slot.dualSrcBlend = 2;
                slot.dualDestBlend = 9;
            }
        }
        const std::vector<RwUInt8> written = WriteExtension(&materialTKList, m);
        // Twelve bytes of extension header plus the size the registry announces. If the plugin's
        // size callback and its writer disagreed, a reader would lose its place in the stream.
        EXPECT_EQ(written.size(), 12u + (RwUInt32)RwPluginRegistryGetSize(&materialTKList, m));
        if (type == rwMATFXEFFECTNULL) {
            EXPECT_EQ(written.size(), 12u);
        }

        RwMaterial* back = ReadBack(written);
        ASSERT_NE(back, nullptr);
        if (type == rwMATFXEFFECTNULL) {
            // The source has an empty record, but nothing was written for it, so the read has no
            // reason to create one.
            EXPECT_EQ(RwMatFXMaterialGetData(back), nullptr);
            continue;
        }
        const RwMatFXMaterialData* d = RwMatFXMaterialGetData(back);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->effectType, type);
        // The fields of each kind are compared for both slots, including those the slot's kind
        // doesn't use, so a value read into the wrong slot is caught as well.
        for (int i = 0; i < 2; ++i) {
            const RwMatFXEffectSlot& a = data->slots[i];
            const RwMatFXEffectSlot& b = d->slots[i];
            EXPECT_EQ(b.kind, a.kind);
            EXPECT_EQ(b.bumpCoefficient, a.bumpCoefficient);
            EXPECT_EQ(b.bumpTexture, a.bumpTexture);
            EXPECT_EQ(b.bumpedTexture, a.bumpedTexture);  // found by name in the dictionary
            EXPECT_EQ(b.bumpTexelScale, a.bumpTexelScale);
            // Pointer equality holds because the chunk names the texture and the name is found in
            // the current dictionary.
            EXPECT_EQ(b.envTexture, a.envTexture);
            EXPECT_EQ(b.envCoefficient, a.envCoefficient);
            EXPECT_EQ(b.envUseSurfaceAlpha, a.envUseSurfaceAlpha);
            EXPECT_EQ(b.dualTexture, a.dualTexture);
            EXPECT_EQ(b.dualSrcBlend, a.dualSrcBlend);
            EXPECT_EQ(b.dualDestBlend, a.dualDestBlend);
        }
        // Written again, the read material gives the same bytes.
        EXPECT_EQ(WriteExtension(&materialTKList, back), written);
    }
}

// A type-1 chunk laid out field by field: the coefficient stored negated, no bumped
// texture, the height texture's chunk; slot 1 empty.
TEST_F(MatFXRecordTest, HandAssembledBumpChunkBuildsItsBumpedTexture) {
    RwTexture* base = Plain("base");
    RwTexture* height = Plain("height", 200);
    RwMaterial* written = Material(base);
    RwMatFXMaterialSetEffects(written, rwMATFXEFFECTBUMPMAP);
    // Only the nested texture chunk comes from the engine's writer; the fields around it are laid
    // out by hand.
    const std::vector<RwUInt8> textureChunk = Written([&](RwStream* s) { RwTextureStreamWrite(height, s); });

    std::vector<RwUInt8> payload;
    AppendU32(payload, 1);        // bump map
    AppendU32(payload, 1);        // slot 0: bump
    AppendReal(payload, -0.75f);  // coefficient, negated
    AppendU32(payload, 0);        // no bumped texture
    AppendU32(payload, 1);        // the height texture follows
    payload.insert(payload.end(), textureChunk.begin(), textureChunk.end());
    AppendU32(payload, 0);  // slot 1: none
    // Six words of 4 bytes surround the texture chunk, 24 bytes in all: type, slot 0 kind,
    // coefficient, two texture flags and slot 1 kind.
    EXPECT_EQ(payload.size(), 4u + 4 + 4 + 4 + 4 + textureChunk.size() + 4);

    // The base texture has to be on the material before the read, since the chunk brings no bumped
    // texture and one must be built from base and height.
    RwMaterial* m = Material(base);
    ASSERT_TRUE(ReadExtension(&materialTKList, ExtensionBytes(rwID_MATERIALEFFECTSPLUGIN, payload), m));
    const RwMatFXEffectSlot& slot = RwMatFXMaterialGetData(m)->slots[0];
    // The reader turns the sign back, so the record holds the positive value.
    EXPECT_EQ(slot.bumpCoefficient, 0.75f);
    EXPECT_EQ(slot.bumpTexture, height);
    ASSERT_NE(slot.bumpedTexture, nullptr);
    // "base" and "height" in turn: b, h, a, e, s, i, e, g, and then the h and t left over.
    EXPECT_STREQ(RwTextureGetName(slot.bumpedTexture), "bhaesieght");
    EXPECT_EQ(RwTextureGetRefCount(height), 2);  // the dictionary's and the slot's

    // The writer stores the coefficient negated, and writes both textures now.
    RwMatFXMaterialData* data = RwMatFXMaterialGetData(written);
    data->slots[0].bumpCoefficient = 0.75f;
    const std::vector<RwUInt8> out = WriteExtension(&materialTKList, written);
    // Guards the read at a fixed offset below: two headers of 12 bytes and at least 12 bytes of
    // payload.
    ASSERT_GE(out.size(), 12u + 12u + 12u);
    RwReal stored;
    // The payload starts at byte 24, after the extension header and the plugin's own. Type and
    // slot kind take 8 bytes, so the coefficient is at byte 32. It is copied out because the bytes
    // need not be aligned for a float.
    std::memcpy(&stored, &out[24 + 8], 4);
    EXPECT_EQ(stored, -0.75f);
}

TEST_F(MatFXRecordTest, TexturesThatCannotBeFoundLeaveTheirSlotEmpty) {
    RwTexture* env = Plain("gone");
    RwMaterial* m = Material();
    RwMatFXMaterialSetEffects(m, rwMATFXEFFECTENVMAP);
    RwMatFXMaterialData* data = RwMatFXMaterialGetData(m);
    data->slots[0].envTexture = RwTextureAddRef(env);
    data->slots[0].envCoefficient = 0.5f;
    const std::vector<RwUInt8> written = WriteExtension(&materialTKList, m);
    // Releases the slot's reference first, so that the destroy below removes the last one and the
    // name really disappears.
    RwMatFXMaterialSetEffects(m, rwMATFXEFFECTNULL);
    RwTextureDestroy(env);  // out of the dictionary: nothing by that name is left

    RwMaterial* back = ReadBack(written);
    ASSERT_NE(back, nullptr);
    const RwMatFXEffectSlot& slot = RwMatFXMaterialGetData(back)->slots[0];
    // The slot keeps its kind and its coefficient; only the texture is missing.
    EXPECT_EQ(slot.kind, rwMATFXSLOTENV);
    EXPECT_EQ(slot.envTexture, nullptr);
    EXPECT_EQ(slot.envCoefficient, 0.5f);
    // A texture that isn't found must not count as a failed read, nor leave an error for a later
    // call to trip over.
    EXPECT_FALSE(RwErrorPending());
}

TEST_F(MatFXRecordTest, DamagedChunksFailWithoutLeavingReferences) {
    RwTexture* base = Plain("base");
    RwTexture* env = Plain("env");
    RwTexture* second = Plain("second");
    RwMaterial* m = Material(base);
    RwMatFXMaterialSetEffects(m, rwMATFXEFFECTDUALUVTRANSFORM);
    // The dual texture sits in slot 1, behind the transform slot, so the cuts below also fall
    // after slot 0 was read in full.
    RwMatFXMaterialGetData(m)->slots[1].dualTexture = RwTextureAddRef(second);
    const std::vector<RwUInt8> dual = WriteExtension(&materialTKList, m);
    RwMaterial* e = Material(base);
    RwMatFXMaterialSetEffects(e, rwMATFXEFFECTBUMPENVMAP);
    RwMatFXMaterialGetData(e)->slots[1].envTexture = RwTextureAddRef(env);
    const std::vector<RwUInt8> bumpEnv = WriteExtension(&materialTKList, e);
    // The failing reads look these textures up by name, and each count must be back at its value
    // here afterwards.
    const RwInt32 refs[2] = {RwTextureGetRefCount(env), RwTextureGetRefCount(second)};

    // Every shortened payload fails; the extension header is rewritten to match.
    for (const std::vector<RwUInt8>* full : {&dual, &bumpEnv}) {
        // Drops the two 12-byte headers, of the extension and of the plugin chunk, and keeps the
        // plugin's payload.
        const std::vector<RwUInt8> payload(full->begin() + 24, full->end());
        // Runs from an empty payload to one that lacks only its last byte. The full length is left
        // out because it is the valid one.
        for (size_t n = 0; n < payload.size(); ++n) {
            const std::vector<RwUInt8> cut(payload.begin(), payload.begin() + (long)n);
            EXPECT_EQ(ReadBack(ExtensionBytes(rwID_MATERIALEFFECTSPLUGIN, cut)), nullptr) << n;
            RwError ignored;
            // Empties the error state after each failure, so that the next read starts without
            // one.
            RwErrorGet(&ignored);
        }
    }
    // The materials of the failed reads are still alive here, as the fixture destroys them only at
    // the end. Equal counts therefore mean that the reader itself let go of the textures it had
    // found.
    EXPECT_EQ(RwTextureGetRefCount(env), refs[0]);
    EXPECT_EQ(RwTextureGetRefCount(second), refs[1]);

    struct Case {
        const char* what;
        std::vector<RwUInt32> words;
    };
    // The first word is the effect type and the second the kind of slot 0. In {2, 3, 0} the kind 3
    // is unknown; in {2, 4, 0, 0, 0} the kind 4 exists but doesn't belong to type 2. In {4, 4, 5,
    // 6, 2, 0} type, kind and blend factors are fine, and the texture flag 2 is the first wrong
    // word.
    const Case bad[] = {
        {"unknown effect type", {7, 0, 0}},
        {"huge effect type", {0xFFFFFFFFu, 0, 0}},
        {"unknown slot kind", {2, 3, 0}},
        {"kind not of the type", {2, 4, 0, 0, 0}},
        {"texture flag not 0 or 1", {4, 4, 5, 6, 2, 0}},
    };
    for (const Case& c : bad) {
        std::vector<RwUInt8> payload;
        for (RwUInt32 w : c.words)
            AppendU32(payload, w);
        RwMaterial* read = ReadBack(ExtensionBytes(rwID_MATERIALEFFECTSPLUGIN, payload));
        EXPECT_EQ(read, nullptr) << c.what;
        RwError error;
        // Fetching the error also clears it, so each case is judged by its own.
        RwErrorGet(&error);
        EXPECT_EQ(error.errorCode, rwERRORREAD) << c.what;
    }
}

TEST_F(MatFXRecordTest, EffectsWordsOfAtomicsAndSectorsStreamAndChooseThePipeline) {
    RwAtomic* atomic = RwAtomicCreate();
    EXPECT_EQ(RwMatFXAtomicQueryEffects(atomic), 0u);
    // The 12 bytes are the header of an empty extension.
    EXPECT_EQ(WriteExtension(&atomicTKList, atomic).size(), 12u);  // nothing written for 0

    std::vector<RwUInt8> on;
    AppendU32(on, 1);
    // Reading a word of 1 does two things: it stores the word and gives the atomic the effects
    // pipeline, both checked below.
    ASSERT_TRUE(ReadExtension(&atomicTKList, ExtensionBytes(rwID_MATERIALEFFECTSPLUGIN, on), atomic));
    EXPECT_EQ(RwMatFXAtomicQueryEffects(atomic), 1u);
    // Checked before the comparison, which would also pass if both pointers were null.
    ASSERT_NE(RwMatFXGetAtomicPipeline(), nullptr);
    EXPECT_EQ(atomic->pipeline, RwMatFXGetAtomicPipeline());
    // The pipeline names the plugin that made it, so its render-plugin record is written too.
    std::vector<RwUInt8> rights, subChunks, written;
    // The rights chunk holds the plugin's id and the pipeline's plugin data. It stands before the
    // effects chunk, and that order matters because the whole extension is compared byte for byte.
    AppendU32(rights, rwID_MATERIALEFFECTSPLUGIN);
    AppendU32(rights, atomic->pipeline->pluginData);
    AppendChunk(subChunks, rwCHUNKRIGHTS, rights);
    AppendChunk(subChunks, rwID_MATERIALEFFECTSPLUGIN, on);
    AppendChunk(written, rwCHUNKEXTENSION, subChunks);
    EXPECT_EQ(WriteExtension(&atomicTKList, atomic), written);

    // Copies keep the word; a short chunk fails.
    RwAtomic* clone = RwAtomicClone(atomic);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(RwMatFXAtomicQueryEffects(clone), 1u);
    RwAtomicDestroy(clone);
    RwAtomic* other = RwAtomicCreate();
    // Two bytes where a word of four is needed.
    EXPECT_FALSE(ReadExtension(&atomicTKList, ExtensionBytes(rwID_MATERIALEFFECTSPLUGIN, {1, 0}), other));
    // The failed read must not leave half a word behind.
    EXPECT_EQ(RwMatFXAtomicQueryEffects(other), 0u);
    RwError ignored;
    RwErrorGet(&ignored);
    // A zero word leaves the atomic as it is.
    std::vector<RwUInt8> off;
    AppendU32(off, 0);
    // This goes into the same atomic whose read just failed, which shows that it can still be read
    // into.
    ASSERT_TRUE(ReadExtension(&atomicTKList, ExtensionBytes(rwID_MATERIALEFFECTSPLUGIN, off), other));
    EXPECT_EQ(RwMatFXAtomicQueryEffects(other), 0u);
    EXPECT_EQ(other->pipeline, nullptr);
    RwAtomicDestroy(other);
    RwAtomicDestroy(atomic);

    // The corner with the larger coordinates comes first.
    const RwBBox box = {{1, 1, 1}, {-1, -1, -1}};
    RwWorld* world = RwWorldCreate(&box);
    ASSERT_NE(world, nullptr);
    // A world made from just a box has a single sector as its root, so the root can be taken as a
    // sector here and not as a dividing plane.
    auto* s = reinterpret_cast<RwWorldSector*>(world->rootSector);
    EXPECT_EQ(RwMatFXWorldSectorQueryEffects(s), 0u);
    // The payload is the same as for atomics, but it is read through the sector's own plugin list
    // and chooses the sector pipeline.
    ASSERT_TRUE(ReadExtension(&sectorTKList, ExtensionBytes(rwID_MATERIALEFFECTSPLUGIN, on), s));
    EXPECT_EQ(RwMatFXWorldSectorQueryEffects(s), 1u);
    EXPECT_EQ(s->pipeline, RwMatFXGetWorldSectorPipeline());
    RwWorldDestroy(world);
}

TEST_F(MatFXRecordTest, ClumpsWithEffectsReadBackAndSeedTheFuzzTarget) {
    RwTexture* env = Plain("env");
    RwTexture* second = Plain("second");
    RwGeometry* g = MakeQuadGeometry(rwGEOMFLAGONETEXSET | rwGEOMFLAGNORMALS);
    ASSERT_NE(g, nullptr);
    RwMaterial* m = g->matList.materials[0];
    RwMatFXMaterialSetEffects(m, rwMATFXEFFECTENVMAP);
    RwMatFXMaterialGetData(m)->slots[0].envTexture = RwTextureAddRef(env);
    RwMatFXMaterialSetEnvMapCoefficient(m, 0.5f);
    RwAtomic* atomic = MakeAtomic(g);
    RwMatFXAtomicSetPipeline(atomic);
    std::vector<RwUInt8> on;
    AppendU32(on, 1);
    // The word is set by reading a one-word chunk into the atomic, so that the clump written below
    // carries it.
    ASSERT_TRUE(ReadExtension(&atomicTKList, ExtensionBytes(rwID_MATERIALEFFECTSPLUGIN, on), atomic));
    RwClump* clump = RwClumpCreate();
    // The atomic's frame becomes the clump's root frame, so the clump is written with a hierarchy
    // of its own.
    RwClumpSetFrame(clump, RwAtomicGetFrame(atomic));
    RwClumpAddAtomic(clump, atomic);
    const std::vector<uint8_t> file = WriteClumpFile(clump);

    // The memory block wants a writable pointer although the stream is only opened for reading.
    // The bytes are not copied here, so file has to outlive the stream.
    RwStreamMemory mem = {const_cast<RwUInt8*>(file.data()), (RwUInt32)file.size()};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    // Moves the stream past the clump's header, which RwClumpStreamRead expects to have been
    // consumed.
    ASSERT_TRUE(RwStreamFindChunk(stream, rwCHUNKCLUMP, nullptr, nullptr));
    RwClump* back = RwClumpStreamRead(stream);
    RwStreamClose(stream, nullptr);
    ASSERT_NE(back, nullptr);
    // Only one atomic was added, so the first link of the list is the one to check.
    RwAtomic* readAtomic = rwLLLinkGetData(rwLinkListGetFirstLLLink(&back->atomicList), RwAtomic, inClumpLink);
    EXPECT_EQ(RwMatFXAtomicQueryEffects(readAtomic), 1u);
    RwMaterial* readMaterial = readAtomic->geometry->matList.materials[0];
    EXPECT_EQ(RwMatFXMaterialGetEffects(readMaterial), rwMATFXEFFECTENVMAP);
    // The material read back is a new one, but its texture is the same object, found by name in
    // the dictionary.
    EXPECT_EQ(RwMatFXMaterialGetData(readMaterial)->slots[0].envTexture, env);
    RwClumpDestroy(back);

    // The seed starts with a byte before the data, 0 for a clump file here and 2 for the material
    // list below.
    std::vector<uint8_t> seed = {0};
    seed.insert(seed.end(), file.begin(), file.end());
    WriteFuzzSeed("clump_stream_fuzz", "matfx_clump", seed);
    // Changing the type releases the environment texture. The clump's bytes were taken earlier, so
    // the first seed is not affected.
    RwMatFXMaterialSetEffects(m, rwMATFXEFFECTDUAL);
    RwMatFXMaterialGetData(m)->slots[0].dualTexture = RwTextureAddRef(second);
    std::vector<uint8_t> dualSeed = {2};
    // Writes the material list alone, without the geometry or clump around it.
    const std::vector<RwUInt8> list = Written([g](RwStream* s) { RwMaterialListStreamWrite(&g->matList, s); });
    dualSeed.insert(dualSeed.end(), list.begin(), list.end());
    WriteFuzzSeed("clump_stream_fuzz", "matfx_dual_material_list", dualSeed);
    // The clump takes its atomic along, so the atomic isn't destroyed separately. The geometry was
    // created by the test, which gives up its own reference last.
    RwClumpDestroy(clump);
    RwGeometryDestroy(g);
}

}  // namespace
