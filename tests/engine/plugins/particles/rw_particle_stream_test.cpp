// The emitters of an atomic in model files: a round trip through the clump writer and
// reader, a sub-chunk assembled byte by byte, and bad input that must fail cleanly.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "support/clump_writer.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/particles/rw_particle_adv.h"
#include "engine/plugins/particles/rw_particles.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_material_texture.h"
#include "support/model_builder.h"
#include "particle_scene.h"
#include "support/fuzz_seed.h"

namespace {

class ParticleStream : public ParticleScene {
protected:
    void SetUp() override {
        ParticleScene::SetUp();
        // Starts without the advanced plugin. The tests of advanced properties use a fixture of
        // their own further down.
        started = StartParticles();
    }
    bool started = false;
};

#define START_OR_SKIP() \
    if (!started) GTEST_SKIP() << "no window or device here"

// Lists the emitters in the order the atomic walks them, which the round trip uses to pair each
// one read with the one written. The lambda captures nothing, so it can be passed as a plain
// callback, and the list travels through the user pointer.
std::vector<RwParticleEmitter*> EmittersOf(RwAtomic* atomic) {
    std::vector<RwParticleEmitter*> list;
    RwParticleAtomicForAllEmitters(
        atomic,
        [](RwAtomic*, RwParticleEmitter* e, void* out) {
            static_cast<std::vector<RwParticleEmitter*>*>(out)->push_back(e);
            return e;
        },
        &list);
    return list;
}

// Little-endian byte writer.
struct Bytes {
    std::vector<uint8_t> b;
    // Writes the lowest byte first whatever the machine's own byte order: 0x11223344 becomes 44 33
    // 22 11. Returning the writer lets calls be chained in file order.
    Bytes& u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back((uint8_t)(v >> (8 * i)));
        return *this;
    }
    Bytes& f32(float f) {
        // The float's bit pattern is copied, not its value converted, and then goes out as any
        // other word.
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    // A chunk is a 12-byte header of type, payload size and library id, then the payload. The size
    // leaves out the header and must be known up front, so nested chunks are built from the inside
    // out.
    Bytes& chunk(uint32_t type, const std::vector<uint8_t>& payload) {
        u32(type).u32((uint32_t)payload.size()).u32(RwChunkLibraryIdPack(0x37002, 0x16));
        b.insert(b.end(), payload.begin(), payload.end());
        return *this;
    }
};

// One emitter of the standard emitter property alone, its particles of the standard
// particle property and a position, classes inline, as the fields below say.
struct HandMade {
    // Both share the first word, the version in the top byte and the count in the lower 24 bits: 3
    // and 1 give 0x03000001.
    uint32_t version = 3, count = 1;
    uint32_t emitterClass = 1, flags = 0x7F, particleClass = 2, perBatch = 16, inlineClasses = 1;
    // Kept apart from the lists below so that a test can declare a count they do not match. A test
    // that changes the number of particle properties must set it as well.
    uint32_t particleN = 2;
    std::vector<uint32_t> particleIds = {0, 1}, particleSizes = {16, 12};
    std::vector<uint32_t> emitterIds = {1}, emitterSizes = {172};
    // A table is written with its key, and a class names its table by key. The class keys are
    // separate fields so that a test can make a class point at a table that is not in the data.
    uint32_t particleKey = 0x430, emitterKey = 0x420;
    uint32_t particleClassKey = 0x430, emitterClassKey = 0x420;
    // Signed, because a negative maximum is one of the inputs tried.
    int32_t maxPrt = 50;
    uint32_t texture = 0;
    bool rotationSpeed = true;
    std::vector<uint8_t> after;  // data of further emitter properties

    // Puts the data together in the order the reader takes it: header words, tables and classes,
    // the standard emitter's fields, and then the data of any further properties.
    std::vector<uint8_t> Payload() const {
        Bytes p;
        p.u32(version << 24 | count).u32(emitterClass).u32(flags).u32(particleClass).u32(perBatch).u32(inlineClasses);
        Bytes pt, et, pc, ec;
        // A table is its key and count, then all the ids, then all the sizes. Ids and sizes are
        // not interleaved.
        pt.u32(particleKey).u32(particleN);
        for (uint32_t id : particleIds)
            pt.u32(id);
        for (uint32_t s : particleSizes)
            pt.u32(s);
        et.u32(emitterKey).u32((uint32_t)emitterIds.size());
        for (uint32_t id : emitterIds)
            et.u32(id);
        for (uint32_t s : emitterSizes)
            et.u32(s);
        pc.u32(particleClass).u32(particleClassKey);
        ec.u32(emitterClass).u32(emitterClassKey);
        // The flag itself is written as it stands, but the chunks follow only for the value 1. The
        // tables come before the classes that name them.
        if (inlineClasses == 1)
            p.chunk(rwCHUNKPARTICLECLASSDATA, pt.b)
                .chunk(rwCHUNKPARTICLECLASSDATA, et.b)
                .chunk(rwCHUNKPARTICLECLASSDATA, pc.b)
                .chunk(rwCHUNKPARTICLECLASSDATA, ec.b);
        // Standard emitter data.
        p.u32(7).u32((uint32_t)maxPrt);
        // The force, the emitter's position and size, and the emission gap with its bias. The
        // values are exact in binary, so the tests can compare them with plain equality.
        for (float f : {0.0f, -9.75f, 0.0f, 1.0f, 2.0f, 3.0f, 0.5f, 0.5f, 0.5f, 0.25f, 0.0625f})
            p.f32(f);
        p.u32(4).u32(1);
        // Speed, life, direction and particle size in turn, with the biases of the first three
        // beside them.
        for (float f : {2.0f, 0.5f, 3.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.125f, 0.125f, 0.125f, 0.5f, 0.25f})
            p.f32(f);
        p.u32(0xDEADBEEF).u32(0x11223344u);
        for (float f : {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f})
            p.f32(f);
        p.u32(texture);
        // Leaving this out makes the data four bytes shorter. That is right for version 2 and a
        // truncated input for version 3.
        if (rotationSpeed) p.f32(1.5f);
        p.b.insert(p.b.end(), after.begin(), after.end());
        return p.b;
    }
    // The atomic's extension chunk holding the particle sub-chunk.
    std::vector<uint8_t> Extension() const {
        Bytes sub, ext;
        sub.chunk(rwID_PARTICLESTANDARDPLUGIN, Payload());
        ext.chunk(rwCHUNKEXTENSION, sub.b);
        return ext.b;
    }
};

// Takes its own copy of the bytes, since the stream needs a writable pointer that stays valid
// until the close. The result is noted first so that the stream is closed after a failed read too.
bool ReadExtension(RwAtomic* atomic, std::vector<uint8_t> bytes) {
    RwStreamMemory memory = {bytes.data(), (RwUInt32)bytes.size()};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    const bool ok = RwPluginRegistryReadDataChunks(&atomicTKList, s, atomic) != nullptr;
    RwStreamClose(s, &memory);
    return ok;
}

}  // namespace

TEST_F(ParticleStream, AHandMadeSubChunkReadsFieldByField) {
    START_OR_SKIP();
    RwAtomic* atomic = RwAtomicCreate();
    atomics.push_back(atomic);
    ASSERT_TRUE(ReadExtension(atomic, HandMade().Extension()));
    RwParticleEmitter* e = RwParticleAtomicGetEmitter(atomic);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->emtClass->id, 1u);
    EXPECT_EQ(e->prtClass->id, 2u);
    EXPECT_EQ(e->flags, 0x27Fu) << "the file's flags, marked as read";
    EXPECT_EQ(e->prtPerBatch, 16);
    // 16 bytes for the standard particle property and 12 for the position.
    EXPECT_EQ(e->prtClass->dataSize, 28);
    const auto* s = Prop<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->seed, 7u);
    EXPECT_EQ(s->maxPrt, 50);
    EXPECT_EQ(s->force.y, -9.75f);
    EXPECT_EQ(s->emtPos.z, 3.0f);
    EXPECT_EQ(s->emtEmitGapBias, 0.0625f);
    EXPECT_EQ(s->emtPrtEmit, 4);
    EXPECT_EQ(s->emtPrtEmitBias, 1);
    EXPECT_EQ(s->prtLifeBias, 1.0f);
    EXPECT_EQ(s->prtInitDir.y, 1.0f);
    EXPECT_EQ(s->prtSize.y, 0.25f);
    // The colour was written as the word 0x11223344, with red in its highest byte. Taking the
    // file's bytes in order would have put 0x44 into red.
    EXPECT_EQ(s->prtColor.red, 0x11);
    EXPECT_EQ(s->prtColor.alpha, 0x44) << "the packed colour, not the memory bytes";
    EXPECT_EQ(s->prtUV[1].v, 1.0f);
    EXPECT_EQ(s->rotationSpeed, 1.5f);
    EXPECT_EQ(RwAtomicGetRenderCallBack(atomic), RwParticleAtomicRenderCallBack);
    // Version 2 files have no rotation speed: their table grows the property instead.
    HandMade old;
    old.version = 2;
    old.rotationSpeed = false;
    // An unfamiliar property comes first, so the standard one sits at index 1. Growing it has to
    // find it by id and cannot assume the first place.
    old.emitterIds = {0x55, 1};
    old.emitterSizes = {8, 168};
    old.emitterKey = old.emitterClassKey = 0x7777;
    RwAtomic* second = RwAtomicCreate();
    atomics.push_back(second);
    ASSERT_TRUE(ReadExtension(second, old.Extension()));
    RwParticleEmitter* o = RwParticleAtomicGetEmitter(second);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->emtClass->table->declaredSizes[1], 172) << "168 + 4 for the rotation speed";
    EXPECT_EQ(Prop<RwPrtStdEmitter>(o, rwPRTEMITTERSTANDARD)->seed, 7u);
}

TEST_F(ParticleStream, BadInputFailsCleanly) {
    START_OR_SKIP();
    // Each case makes one change to the default HandMade, which the test above shows to be
    // readable, so a failure can be put down to that change. A count of 3 needs 8 + 24 = 32 bytes
    // and its chunk has 24. The count 0x40000000 times 4 wraps to zero in 32 bits, so a size check
    // done in 32 bits would let it through.
    struct Case {
        const char* what;
        std::function<void(HandMade&)> change;
    } cases[] = {
        {"a standard property declared too small to hold it", [](HandMade& h) { h.emitterSizes = {100}; }},
        {"a table whose count does not fit its chunk", [](HandMade& h) { h.particleN = 3; }},
        {"a table count far past any table", [](HandMade& h) { h.particleN = 0x40000000; }},
        {"an absurd property size",
         [](HandMade& h) {
             // 16 + 0x7FFFFFF0 is 0x80000000, one more than a signed 32-bit total can hold.
             h.particleSizes = {16, 0x7FFFFFF0};
         }},
        {"a class naming a table that was not read with it", [](HandMade& h) { h.particleClassKey = 0x999; }},
        {"unknown classes without inline data",
         [](HandMade& h) {
             // Without inline data the classes have to be known already, and nothing here has
             // registered one with the id 0x777.
             h.inlineClasses = 0;
             h.emitterClass = 0x777;
         }},
        {"an inline flag that is neither 0 nor 1", [](HandMade& h) { h.inlineClasses = 2; }},
        {"an absurd batch size", [](HandMade& h) { h.perBatch = 0x7FFFFFFF; }},
        {"a zero batch size", [](HandMade& h) { h.perBatch = 0; }},
        {"an absurd maximum of particles", [](HandMade& h) { h.maxPrt = 0x7FFFFFFF; }},
        {"a negative maximum of particles", [](HandMade& h) { h.maxPrt = -1; }},
        {"more emitters than the data holds", [](HandMade& h) { h.count = 0xFFFFFF; }},
        {"a newer version", [](HandMade& h) { h.version = 4; }},
        {"a texture flag of 2", [](HandMade& h) { h.texture = 2; }},
        {"a texture promised and missing", [](HandMade& h) { h.texture = 1; }},
        {"data cut short", [](HandMade& h) { h.rotationSpeed = false; }},
    };
    for (const Case& c : cases) {
        HandMade h;
        c.change(h);
        RwAtomic* atomic = RwAtomicCreate();
        atomics.push_back(atomic);
        EXPECT_FALSE(ReadExtension(atomic, h.Extension())) << c.what;
        // A failed read must also leave nothing behind on the atomic, not even an emitter that was
        // read in part.
        EXPECT_FALSE(RwParticleAtomicHasEmitters(atomic)) << c.what;
    }
    // Properties the plugin does not know are kept as opaque data.
    HandMade unknown;
    unknown.emitterIds = {1, 0x55};
    unknown.emitterSizes = {172, 10};
    unknown.emitterKey = unknown.emitterClassKey = 0x1234;
    RwAtomic* atomic = RwAtomicCreate();
    atomics.push_back(atomic);
    ASSERT_TRUE(ReadExtension(atomic, unknown.Extension()));
    // The 10 declared bytes take up 12, rounded up to a multiple of four. No data for the unknown
    // property was written, and the read still succeeds.
    EXPECT_EQ(RwParticleAtomicGetEmitter(atomic)->emtClass->dataSize, 172 + 12);
}

TEST_F(ParticleStream, EmittersSurviveAModelFileRoundTrip) {
    START_OR_SKIP();
    RwClump* clump = MakeLargeClump(1, 2);
    ASSERT_NE(clump, nullptr);
    RwAtomic* atomic = ClumpFirstAtomic(clump);
    const std::vector<RwUInt32> emitterIds = {rwPRTEMITTERSTANDARD, rwPRTEMITTERCOLOR, rwPRTEMITTERTEXCOORDS,
                                              rwPRTEMITTER2DROTATE, rwPRTEMITTERSIZE,  rwPRTEMITTERPTANK,
                                              rwPRTEMITTERMATRIX};
    const std::vector<RwUInt32> particleIds = {rwPRTPARTICLESTANDARD,  rwPRTPARTICLEPOSITION, rwPRTPARTICLECOLOR,
                                               rwPRTPARTICLETEXCOORDS, rwPRTPARTICLE2DROTATE, rwPRTPARTICLESIZE,
                                               rwPRTPARTICLEVELOCITY};
    RwTexture* texture = rwNamedTextureCreate("spark", "sparkmask", nullptr);
    std::vector<RwParticleEmitter*> written;
    // Both emitters have the same layout but differ in batch size, 32 and 33, in their data and in
    // having a texture. Results that got swapped between them would therefore show.
    for (int k = 0; k < 2; ++k) {
        RwParticleEmitter* e = MakeEmitter(emitterIds, particleIds, 32 + k, atomic);
        ASSERT_NE(e, nullptr);
        // Distinct bytes in every property (floats that survive a round trip as they are).
        const RwParticlePropertyTable* t = e->emtClass->table;
        for (RwInt32 i = 0; i < t->numProps; ++i)
            for (RwInt32 w = 0; w < t->sizes[i] / 4; ++w) {
                // The value tells where it belongs: 1205 is emitter 1, property 2, word 5. Whole
                // numbers this small are exact as floats.
                const RwReal f = (RwReal)(k * 1000 + i * 100 + w);
                std::memcpy(e->data + t->offsets[i] + 4 * w, &f, 4);
            }
        auto* s = Prop<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD);
        // The data blocks are compared byte for byte at the end. Fields of the running emitter,
        // such as its times and slots, must therefore hold the zero they have in a freshly read
        // one. The same goes for the tank and matrix fields below.
        s->currTime = s->unused = 0;
        s->emtPrevEmitTime = s->emtEmitTime = 0.0f;
        s->textureSlot = s->ltmSlot = 0;
        // The fill above left the bits of a float here, which as an integer would be a maximum of
        // about a billion. The reader turns down absurd maximums.
        s->maxPrt = 40;
        s->prtColor = {1, 2, 3, (RwUInt8)k};
        auto* tank = Prop<RwPrtEmitterPTank>(e, rwPRTEMITTERPTANK);
        tank->dataFlags = tank->platFlags = tank->tankSlot = tank->readSlot = tank->writeSlot = tank->strideSlot = 0;
        tank->numPrt = tank->maxPrt = 0;
        Prop<RwPrtEmitterMatrix>(e, rwPRTEMITTERMATRIX)->matrix.flags = 0;
        Prop<RwPrtEmitterMatrix>(e, rwPRTEMITTERMATRIX)->matrix.pad1 = 0;
        Prop<RwPrtEmitterMatrix>(e, rwPRTEMITTERMATRIX)->matrix.pad2 = 0;
        Prop<RwPrtEmitterMatrix>(e, rwPRTEMITTERMATRIX)->matrix.pad3 = 0;
        e->emtClass->id = 0x40 + (RwUInt32)k;
        // One emitter with a texture and one without cover both values of the file's texture flag.
        e->texture = k == 0 ? texture : nullptr;
        written.push_back(e);
    }
    const std::vector<uint8_t> file = WriteClumpFile(clump);
    std::vector<uint8_t> seed = {0};
    seed.insert(seed.end(), file.begin(), file.end());
    WriteFuzzSeed("clump_stream_fuzz", "particles_model", seed);

    RwClump* read = ReadClumpFile(file);
    ASSERT_NE(read, nullptr);
    const std::vector<RwParticleEmitter*> got = EmittersOf(ClumpFirstAtomic(read));
    // Stops the test on a wrong count, since the loop below indexes both entries.
    ASSERT_EQ(got.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        const RwParticleEmitter* a = written[k];
        const RwParticleEmitter* b = got[k];
        EXPECT_EQ(b->flags, a->flags | rwEMITTERFLAGSTREAMREAD);
        EXPECT_EQ(b->prtPerBatch, a->prtPerBatch);
        ASSERT_EQ(b->emtClass->dataSize, a->emtClass->dataSize);
        EXPECT_EQ(std::memcmp(a->data, b->data, (size_t)a->emtClass->dataSize), 0) << "emitter " << k;
    }
    EXPECT_EQ(got[0]->emtClass, got[1]->emtClass) << "one layout, one class";
    // Reading finds the table of the emitters made in code and uses it again, because its layout
    // is the same.
    EXPECT_EQ(got[0]->emtClass->table, written[0]->emtClass->table) << "and the table already in memory";
    EXPECT_EQ(got[0]->prtClass, got[1]->prtClass);
    ASSERT_NE(got[0]->texture, nullptr);
    EXPECT_STREQ(rwNamedTextureGetName(got[0]->texture), "spark");
    EXPECT_EQ(got[1]->texture, nullptr);
    EXPECT_EQ(RwAtomicGetRenderCallBack(ClumpFirstAtomic(read)), RwParticleAtomicRenderCallBack);
    RwClumpDestroy(read);
    // The emitters made in code do not own their texture.
    for (RwParticleEmitter* e : written)
        e->texture = nullptr;
    // The pointers are cleared before the texture goes, so destroying the clump afterwards does
    // not meet a texture that no longer exists.
    RwMaterialGetTextureFunctions()->destroy(texture);
    RwClumpDestroy(clump);
}

namespace {

class OldAdvancedStream : public ParticleScene {
protected:
    void SetUp() override {
        ParticleScene::SetUp();
        // The advanced plugin is needed here, because it is what recognises the key properties and
        // adjusts their old sizes.
        started = Start({RwPTankPluginAttach, RwParticlePluginAttach, RwParticleAdvPluginAttach});
    }
    bool started = false;
};

// A version 2 emitter with two colour keys, its advanced properties declared at the
// sizes of that version: 12 bytes less on the emitter side and 12 more on the
// particle side than today's 100 and 76.
HandMade OldColourKeys(uint32_t version, uint32_t emitterKeySize, uint32_t particleKeySize) {
    HandMade h;
    h.version = version;
    // Version 3 data carries the rotation speed and declares 172 bytes for the standard property.
    // Version 2 lacks it and declares 168.
    h.rotationSpeed = version >= 3;
    h.emitterClass = h.particleClass = rwPRTADVKEYCOLOR;
    // The unfamiliar first property moves the others along, so the size adjustments must work at
    // any position in the table.
    h.emitterIds = {0x55, rwPRTEMITTERSTANDARD, rwPRTADVPROPCOLORKEYS};
    h.emitterSizes = {8, version >= 3 ? 172u : 168u, emitterKeySize};
    h.particleIds = {rwPRTPARTICLESTANDARD, rwPRTPARTICLEPOSITION, rwPRTPARTICLECOLOR, rwPRTADVPROPCOLORKEYS};
    h.particleSizes = {16, 12, 32, particleKeySize};
    h.particleN = 4;
    h.emitterKey = h.emitterClassKey = 0x5151;
    h.particleKey = h.particleClassKey = 0x6161;
    // A count and then 40 bytes per key: its time, a zero bias and eight floats. The first four
    // are 100 times the key's time, so 25 and 75, and the rest are zero. That makes 84 bytes of
    // data.
    Bytes keys;
    keys.u32(2);
    for (float time : {0.25f, 0.75f}) {
        keys.f32(time).f32(0.0f);
        for (int i = 0; i < 8; ++i)
            keys.f32(i < 4 ? 100.0f * time : 0.0f);
    }
    h.after = keys.b;
    return h;
}

}  // namespace

TEST_F(OldAdvancedStream, OldTablesTakeTodaysAdvancedSizesAndShareThem) {
    START_OR_SKIP();
    auto read = [&](const HandMade& h) -> RwParticleEmitter* {
        RwAtomic* atomic = RwAtomicCreate();
        atomics.push_back(atomic);
        return ReadExtension(atomic, h.Extension()) ? RwParticleAtomicGetEmitter(atomic) : nullptr;
    };
    // 88 on both sides is the old form of two keys: 100 - 12 for the emitter and 76 + 12 for the
    // particle.
    RwParticleEmitter* e = read(OldColourKeys(2, 88, 88));
    ASSERT_NE(e, nullptr);
    const RwParticlePropertyTable* et = e->emtClass->table;
    const RwParticlePropertyTable* pt = e->prtClass->table;
    EXPECT_EQ(et->declaredSizes[1], 172) << "the standard property gains its rotation speed";
    EXPECT_EQ(et->declaredSizes[2], 100) << "colour keys grow by 12 on the emitter side";
    // The entry behind the last property is the total size, so it shows whether the growth of both
    // earlier sizes was carried through.
    EXPECT_EQ(et->offsets[3], 8 + 172 + 100) << "offsets follow the new sizes";
    EXPECT_EQ(pt->declaredSizes[3], 76) << "and shrink by 12 on the particle side";
    EXPECT_EQ(pt->offsets[4], 16 + 12 + 32 + 76);
    const auto* keys = Prop<RwPrtAdvKeys>(e, rwPRTADVPROPCOLORKEYS);
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->numKeys, 2u);
    // For two keys these are 4, 12 and 44. They depend on the key count, so they have to be worked
    // out when the data is read.
    const RwUInt32 offsets[3] = {4, 4 + 4 * 2, 4 + 20 * 2};
    EXPECT_EQ(std::memcmp(keys->offsets, offsets, sizeof(offsets)), 0) << "offsets for two keys";
    RwPrtAdvColorKey second;
    // In memory the keys start after a 20-byte header, although the file has only a 4-byte count
    // before them. The second key is 40 bytes further on.
    std::memcpy(&second, reinterpret_cast<const RwUInt8*>(keys) + 20 + 40, sizeof(second));
    EXPECT_EQ(second.time, 0.75f);
    EXPECT_EQ(second.value[3], 75.0f);

    // The same file again shares the adjusted tables and classes.
    RwParticleEmitter* again = read(OldColourKeys(2, 88, 88));
    ASSERT_NE(again, nullptr);
    // Pointer equality is the point: the adjusted table must be recognised on the second read, or
    // each file of the old version would add another copy.
    EXPECT_EQ(again->emtClass->table, et);
    EXPECT_EQ(again->prtClass->table, pt);
    EXPECT_EQ(again->emtClass, e->emtClass);

    // A current file whose declared sizes happen to equal the old file's raw ones is a
    // different layout: reading one must not change how the other is read.
    RwParticleEmitter* current = read(OldColourKeys(3, 88, 88));
    ASSERT_EQ(current, nullptr) << "two keys do not fit 88 bytes today";
    HandMade oneKey = OldColourKeys(3, 88, 88);
    // Cuts the data down to the count and a single 40-byte key, and the next line lowers the count
    // to match. One key needs 60 of the 88 bytes.
    oneKey.after.resize(4 + 40);
    oneKey.after[0] = 1;
    current = read(oneKey);
    ASSERT_NE(current, nullptr);
    // Version 3 sizes are taken as declared, even where they equal the raw sizes of a version 2
    // file.
    EXPECT_EQ(current->emtClass->table->declaredSizes[2], 88);
    EXPECT_EQ(current->prtClass->table->declaredSizes[3], 88);
    // Both files use the same table keys and class ids, so neither is enough to tell the layouts
    // apart. The old file must still arrive at its adjusted table, and the current one must keep
    // its 88 bytes.
    RwParticleEmitter* old = read(OldColourKeys(2, 88, 88));
    ASSERT_NE(old, nullptr) << "the old file still reads after the current one";
    EXPECT_EQ(old->emtClass->table, et);
    EXPECT_EQ(current->emtClass->table->declaredSizes[2], 88) << "the current table is left as it was";
    EXPECT_EQ(current->prtClass->table->declaredSizes[3], 88);
}
