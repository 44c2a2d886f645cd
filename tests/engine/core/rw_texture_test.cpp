/*
 * Exercises the texture module: names, dictionaries, the read and find callbacks, mip level names
 * and the chunk form in a stream. A test first puts a TextureEngine on its stack, because the
 * calls need the module open, and the engine stops when the test returns. Textures mostly come
 * from Named and go to a dictionary, which takes over their one reference. The recording readers
 * log into globals, which shows whether a lookup was answered by a dictionary or reached the
 * reader.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/rw_error.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_tex_dictionary.h"
#include "engine/core/rw_texture.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_stream.h"
#include "support/stream_bytes.h"
#include "support/test_device.h"
#include "support/engine_error.h"

namespace {

// An engine started with the texture module in its table; the module leaves the
// table again at the end.
struct TextureEngine {
    // The module has to be in the table before the engine starts, and a failed registration skips
    // the start. The initialisers run in the order of the declarations below, so registered must
    // stay ahead of started.
    TextureEngine() : registered(RwTextureModuleRegister()), started(registered && TestEngineStart()) {}
    ~TextureEngine() {
        TestEngineStop();
        RwEngineUnregisterModule(rwID_TEXTUREMODULE);
    }
    TextureEngine(const TextureEngine&) = delete;
    TextureEngine& operator=(const TextureEngine&) = delete;
    bool registered;
    bool started;
};

RwTexture* Named(const char* name) { return RwTextureSetName(RwTextureCreate(nullptr), name); }

}  // namespace

TEST(Texture, NewTextureDefaultsAndNames) {
    TextureEngine engine;
    ASSERT_TRUE(engine.started);
    RwTexture* t = RwTextureCreate(nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(RwTextureGetFilterMode(t), rwFILTERPOINT);
    EXPECT_EQ(RwTextureGetAddressingU(t), rwTEXTUREADDRESSWRAP);
    EXPECT_EQ(RwTextureGetAddressingV(t), rwTEXTUREADDRESSWRAP);
    EXPECT_EQ(RwTextureGetRefCount(t), 1);
    EXPECT_EQ(RwTextureGetDictionary(t), nullptr);
    EXPECT_STREQ(RwTextureGetName(t), "");

    // Reading the error code also clears it, so an error left by an earlier call can't pass for
    // the result of the long name.
    TakeErrorCode();
    RwTextureSetName(t, "abcdefghijklmnopqrstuvwxyz012345");  // 32 characters
    EXPECT_STREQ(RwTextureGetName(t), "abcdefghijklmnopqrstuvwxyz01234");
    EXPECT_EQ(TakeErrorCode(), rwERRORSTRINGTOOLONG);
    RwTextureSetMaskName(t, "mask31_abcdefghijklmnopqrstuvwx");  // 31 characters fit
    EXPECT_STREQ(RwTextureGetMaskName(t), "mask31_abcdefghijklmnopqrstuvwx");
    EXPECT_EQ(TakeErrorCode(), rwERRORNONE);
    EXPECT_TRUE(RwTextureDestroy(t));
}

TEST(Texture, NameMatchingFoldsOnlyLetters) {
    TextureEngine engine;
    ASSERT_TRUE(engine.started);
    RwTexDictionary* dict = RwTexDictionaryCreate();
    RwTexDictionaryAddTexture(dict, Named("Brick_01"));
    RwTexDictionaryAddTexture(dict, Named("[x]"));
    // The brackets guard against folding by bit 0x20 alone: '[' is 0x5B and '{' is 0x7B, as far
    // apart as 'X' and 'x', yet {X} must not match [x]. The shorter and longer brick names rule
    // out a prefix match.
    struct Case {
        const char* name;
        bool found;
    } cases[] = {{"BRICK_01", true}, {"brick_01", true}, {"brick_0", false}, {"brick_011", false},
                 {"[x]", true},      {"{X}", false},     {"[X]", true}};
    for (const Case& c : cases)
        EXPECT_EQ(RwTexDictionaryFindNamedTexture(dict, c.name) != nullptr, c.found) << c.name;
    RwTexDictionaryDestroy(dict);
}

TEST(Texture, LaterTextureOfANameWinsAndAddingMovesBetweenDictionaries) {
    TextureEngine engine;
    ASSERT_TRUE(engine.started);
    RwTexDictionary* a = RwTexDictionaryCreate();
    RwTexDictionary* b = RwTexDictionaryCreate();
    RwTexture* first = RwTexDictionaryAddTexture(a, Named("wall"));
    RwTexture* second = RwTexDictionaryAddTexture(a, Named("WALL"));
    EXPECT_EQ(RwTexDictionaryFindNamedTexture(a, "wall"), second);
    // Adding to b also takes the texture out of a, which brings the older wall back into view
    // there.
    RwTexDictionaryAddTexture(b, second);
    EXPECT_EQ(RwTextureGetDictionary(second), b);
    EXPECT_EQ(RwTexDictionaryFindNamedTexture(a, "wall"), first);
    EXPECT_EQ(RwTexDictionaryFindNamedTexture(b, "wall"), second);
    RwTexDictionaryDestroy(a);
    RwTexDictionaryDestroy(b);
}

TEST(Texture, DestroyingADictionaryKeepsReferencedTexturesAlive) {
    TextureEngine engine;
    ASSERT_TRUE(engine.started);
    RwTexDictionary* dict = RwTexDictionaryCreate();
    RwTexDictionarySetCurrent(dict);
    // The extra reference raises the count to 2, one for the dictionary and one for the test.
    // Destroying the dictionary gives up only its own, which leaves kept at 1.
    RwTexture* kept = RwTextureAddRef(RwTexDictionaryAddTexture(dict, Named("kept")));
    RwTexDictionaryAddTexture(dict, Named("dropped"));
    EXPECT_TRUE(RwTexDictionaryDestroy(dict));
    EXPECT_EQ(RwTexDictionaryGetCurrent(), nullptr);
    EXPECT_EQ(RwTextureGetRefCount(kept), 1);
    EXPECT_EQ(RwTextureGetDictionary(kept), nullptr);
    EXPECT_STREQ(RwTextureGetName(kept), "kept");
    RwTextureDestroy(kept);
}

TEST(Texture, ForAllStopsAtNullAndToleratesDestruction) {
    TextureEngine engine;
    ASSERT_TRUE(engine.started);
    RwTexDictionary* dict = RwTexDictionaryCreate();
    for (const char* n : {"a", "b", "c"})
        RwTexDictionaryAddTexture(dict, Named(n));
    std::vector<std::string> seen;
    RwTexDictionaryForAllTextures(
        dict,
        [](RwTexture* t, void* data) -> RwTexture* {
            static_cast<std::vector<std::string>*>(data)->push_back(RwTextureGetName(t));
            // Null at b ends the walk. It runs from the newest texture to the oldest, so a is not
            // reached.
            return std::string(RwTextureGetName(t)) == "b" ? nullptr : t;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"c", "b"}));
    // The callback destroys the texture being visited, so the walk must know the next one before
    // it calls. Texture a comes last, and its absence shows that the walk reached the end.
    RwTexDictionaryForAllTextures(dict, RwTexDictionaryDestroyTextureCallBack, nullptr);
    EXPECT_EQ(RwTexDictionaryFindNamedTexture(dict, "a"), nullptr);

    std::vector<RwTexDictionary*> dicts;
    RwTexDictionaryForAllDictionaries(
        [](RwTexDictionary* d, void* data) -> RwTexDictionary* {
            static_cast<std::vector<RwTexDictionary*>*>(data)->push_back(d);
            return d;
        },
        &dicts);
    ASSERT_EQ(dicts.size(), 2u) << "the new dictionary and the default one";
    EXPECT_EQ(dicts[0], dict);
    RwTexDictionaryDestroy(dict);
}

namespace {
// Global because the read callback has no user data argument. It outlives a test, so it is cleared
// before use.
std::vector<std::string> g_textureReads;
// A null mask is spelled out because a std::string can't be built from a null pointer. The name
// missing plays a texture that the reader fails to find.
RwTexture* RecordingRead(const RwChar* name, const RwChar* mask) {
    g_textureReads.push_back(std::string(name) + "|" + (mask ? mask : "(null)"));
    if (std::string(name) == "missing") return nullptr;
    return RwTextureSetName(RwTextureCreate(nullptr), name);
}
}  // namespace

TEST(Texture, ReadFindsInTheCurrentDictionaryFirstThenCallsTheReader) {
    TextureEngine engine;
    ASSERT_TRUE(engine.started);
    g_textureReads.clear();
    RwTextureSetReadCallBack(RecordingRead);
    RwTexDictionary* other = RwTexDictionaryCreate();
    RwTexture* elsewhere = RwTexDictionaryAddTexture(other, Named("elsewhere"));
    RwTexDictionary* current = RwTexDictionaryCreate();
    RwTexDictionarySetCurrent(current);
    RwTexture* here = RwTexDictionaryAddTexture(current, Named("here"));

    EXPECT_EQ(RwTextureRead("HERE", nullptr), here);
    EXPECT_EQ(RwTextureGetRefCount(here), 2);
    EXPECT_TRUE(g_textureReads.empty());

    // The texture of this name sits in other, which is not current, so the reader runs and its
    // result joins current. The count is 1, whereas the hit on HERE added a reference for the
    // caller.
    RwTexture* read = RwTextureRead("elsewhere", "elsewhereA");
    ASSERT_NE(read, nullptr);
    EXPECT_NE(read, elsewhere) << "only the current dictionary is searched";
    EXPECT_EQ(g_textureReads, (std::vector<std::string>{"elsewhere|elsewhereA"}));
    EXPECT_EQ(RwTextureGetDictionary(read), current);
    EXPECT_EQ(RwTextureGetRefCount(read), 1);

    TakeErrorCode();
    EXPECT_EQ(RwTextureRead("missing", ""), nullptr);
    RwError err = {0, 0};
    RwErrorGet(&err);
    EXPECT_EQ(err.pluginID, rwERROROWNERENGINE);
    EXPECT_EQ(err.errorCode, rwERRORTEXTURENOTFOUND);

    // Without a current dictionary every dictionary is searched, newest first.
    RwTexDictionarySetCurrent(nullptr);
    // Both dictionaries now hold an elsewhere. The one named current was created after other, so
    // its texture is found first.
    EXPECT_EQ(RwTextureFindDefault("elsewhere"), read);
    RwTexDictionaryDestroy(other);
    EXPECT_EQ(RwTextureFindDefault("elsewhere"), read);

    RwTextureDestroy(here);
    RwTexDictionaryDestroy(current);
}

TEST(Texture, MipLevelNames) {
    TextureEngine engine;
    ASSERT_TRUE(engine.started);
    // The suffix is m and one lowercase hexadecimal digit, so level 10 gives texma. Level 0 and
    // level 16, which no longer fits in one digit, leave the names alone and still return true.
    struct Case {
        RwUInt8 level;
        const char* name;
        const char* mask;
    } cases[] = {{0, "tex", "texA"},
                 {1, "texm1", "texAm1"},
                 {10, "texma", "texAma"},
                 {15, "texmf", "texAmf"},
                 {16, "tex", "texA"}};
    for (const Case& c : cases) {
        char name[256] = "tex", mask[256] = "texA";
        EXPECT_TRUE(RwTextureGenerateMipmapName(name, mask, c.level, rwRASTERTYPETEXTURE));
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(mask, c.mask);
    }
    char name[256] = "tex", mask[256] = "";
    // Appending to the empty mask would turn no mask into a mask called m2.
    RwTextureGenerateMipmapName(name, mask, 2, rwRASTERTYPETEXTURE);
    EXPECT_STREQ(mask, "") << "an empty mask name stays empty";
}

TEST(Texture, ModuleOpensWithADefaultCurrentDictionary) {
    TextureEngine engine;
    ASSERT_TRUE(engine.started);
    ASSERT_TRUE(RwTextureModuleIsOpen());
    EXPECT_NE(RwTexDictionaryGetCurrent(), nullptr);
    EXPECT_EQ(RwTextureGetReadCallBack(), RwTextureReadDefault);
    EXPECT_EQ(RwTextureGetFindCallBack(), RwTextureFindDefault);
    EXPECT_FALSE(RwTextureGetMipmapping());
    EXPECT_FALSE(RwTextureGetAutoMipmapping());
    // Textures left in the default dictionary go with the module.
    RwTexDictionaryAddTexture(RwTexDictionaryGetCurrent(), Named("left"));
}

namespace {
// What the reader saw during one call. The mip flags are sampled there because the stream reader
// puts them back before it returns.
struct ReadFlags {
    std::string name, mask;
    RwBool mip, autoMip;
};
std::vector<ReadFlags> g_flags;
RwTexture* FlagRecordingRead(const RwChar* name, const RwChar* mask) {
    g_flags.push_back({name, mask, RwTextureGetMipmapping(), RwTextureGetAutoMipmapping()});
    return RwTextureSetName(RwTextureCreate(nullptr), name);
}

// A texture chunk body (after its header) with the given flag word and names.
std::vector<RwUInt8> TextureChunkBody(RwUInt32 word, const char* name, const char* mask) {
    std::vector<RwUInt8> bytes;
    std::vector<RwUInt8> w;
    AppendU32(w, word);
    AppendChunk(bytes, rwCHUNKSTRUCT, w);
    auto str = [](const char* s) {
        std::vector<RwUInt8> v(s, s + std::strlen(s));
        // Rounds up to a multiple of four with at least one zero byte at the end: 1 character
        // takes 4 bytes, 4 characters take 8 and an empty string takes 4.
        v.resize((v.size() / 4 + 1) * 4, 0);
        return v;
    };
    AppendChunk(bytes, rwCHUNKSTRING, str(name));
    AppendChunk(bytes, rwCHUNKSTRING, str(mask));
    AppendChunk(bytes, rwCHUNKEXTENSION, {});
    return bytes;
}

// The bytes begin behind the chunk's own header, where RwTextureStreamRead expects the stream to
// stand. The const_cast only satisfies the non-const pointer in RwStreamMemory, as the stream is
// opened for reading.
RwTexture* ReadBody(const std::vector<RwUInt8>& bytes) {
    RwStreamMemory mem = {const_cast<RwUInt8*>(bytes.data()), (RwUInt32)bytes.size()};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    RwTexture* t = RwTextureStreamRead(stream);
    RwStreamClose(stream, nullptr);
    return t;
}
}  // namespace

TEST(Texture, ChunkSetsTheMipFlagsForItsReadOnly) {
    TextureEngine engine;
    ASSERT_TRUE(engine.started);
    g_flags.clear();
    RwTextureSetReadCallBack(FlagRecordingRead);
    // The first two cases turn mipmapping on and the last two turn automatic levels off, so with
    // these starting values a flag that isn't put back shows up.
    RwTextureSetMipmapping(FALSE);
    RwTextureSetAutoMipmapping(TRUE);
    // The low byte of the word is the filter and the next byte the addressing, with U in its low
    // four bits and V in its high four. In 0x00010306 that byte is 0x03, which becomes 0x33.
    struct Case {
        RwUInt32 word;
        RwBool mip, autoMip;
        RwUInt8 addressing;
    } cases[] = {
        {0x00001206, TRUE, TRUE, 0x12},    // filter 6, bit 16 clear: automatic levels
        {0x00010306, TRUE, FALSE, 0x33},   // bit 16 set: one file per level; V 0 takes U
        {0x00004102, FALSE, FALSE, 0x41},  // filter 2: no levels
    };
    for (const Case& c : cases) {
        // Each case needs a new name, such as t4614 for the first word. A repeated name would be
        // found in the current dictionary, the reader would not run and back() would show the
        // previous case.
        const std::string name = "t" + std::to_string(c.word);
        RwTexture* t = ReadBody(TextureChunkBody(c.word, name.c_str(), "m"));
        ASSERT_NE(t, nullptr);
        ASSERT_FALSE(g_flags.empty());
        EXPECT_EQ(g_flags.back().mip, c.mip) << c.word;
        EXPECT_EQ(g_flags.back().autoMip, c.autoMip) << c.word;
        EXPECT_EQ(g_flags.back().mask, "m");
        EXPECT_EQ(t->filterMode, c.word & 0xFF);
        EXPECT_EQ(t->addressing, c.addressing);
        EXPECT_FALSE(RwTextureGetMipmapping()) << "the module's flags are put back";
        EXPECT_TRUE(RwTextureGetAutoMipmapping());
    }
}

TEST(Texture, ChunkNamingALoadedTextureKeepsItsModesAndRoundTrips) {
    TextureEngine engine;
    ASSERT_TRUE(engine.started);
    RwTexture* loaded = RwTexDictionaryAddTexture(RwTexDictionaryGetCurrent(), Named("stone"));
    RwTextureSetMaskName(loaded, "stoneA");
    loaded->filterMode = rwFILTERLINEARMIPLINEAR;
    loaded->addressing = 0x32;
    // The word asks for filter 1 and addressing 0x11, but a texture already loaded under the name
    // is returned as it stands, with one more reference.
    RwTexture* again = ReadBody(TextureChunkBody(0x1101, "Stone", ""));
    EXPECT_EQ(again, loaded);
    EXPECT_EQ(RwTextureGetRefCount(loaded), 2);
    EXPECT_EQ(loaded->filterMode, rwFILTERLINEARMIPLINEAR);
    EXPECT_EQ(loaded->addressing, 0x32);
    RwTextureDestroy(again);

    // The engine's writer and the chunk layout agree.
    const std::vector<RwUInt8> written = Written([&](RwStream* s) { RwTextureStreamWrite(loaded, s); });
    // The writer puts a 12-byte chunk header in front, which the reported size leaves out.
    ASSERT_EQ(written.size(), 12 + RwTextureStreamGetSize(loaded));
    const std::vector<RwUInt8> body(written.begin() + 12, written.end());
    // 0x3206 is addressing 0x32 above filter 6, both taken from the texture itself.
    EXPECT_EQ(body, TextureChunkBody(0x3206, "stone", "stoneA"));
}
