/*
 * Checks light creation, cone angle and colour rules, reading from a stream, and the link between
 * a light's radius and its frame. For the stream tests LightBody assembles a payload byte by byte,
 * and ReadLight passes it to the reader, so the expected layout does not depend on a writer.
 * Damaged payloads are made by altering a good one, and after each failure the error code and the
 * number of live lights are compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/rw_frame.h"
#include "engine/world/rw_light.h"
#include "model_fixture.h"
#include "support/stream_bytes.h"

namespace {

class LightTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.started); }
    ModelEngine engine;
};

TEST_F(LightTest, CreatedLightsLightEverythingWithWhite) {
    RwLight* light = RwLightCreate(rwLIGHTSPOT);
    ASSERT_NE(light, nullptr);
    // The comparison is exact, so a new light has these two flags and no others.
    EXPECT_EQ(light->object.object.flags, rwLIGHTFLAGATOMICS | rwLIGHTFLAGSECTORS);
    EXPECT_EQ(RwLightGetType(light), rwLIGHTSPOT);
    EXPECT_EQ(light->color.blue, 1.0f);
    EXPECT_EQ(light->minusCosAngle, 0.0f) << "a 90-degree cone";
    RwLightDestroy(light);
    EXPECT_EQ(Live().lights, 0);
}

TEST_F(LightTest, ConeAngleAndGreyBit) {
    RwLight* light = RwLightCreate(rwLIGHTSPOT);
    // The value is pi/2 as a float, the largest angle accepted. 1.6 lies just above it and -0.1
    // below zero. NaN is tested as well because it makes ordinary range comparisons false.
    EXPECT_NE(RwLightSetConeAngle(light, 1.5707964f), nullptr);
    EXPECT_NEAR(light->minusCosAngle, 0.0f, 1e-6f);
    EXPECT_EQ(RwLightSetConeAngle(light, 1.6f), nullptr);
    EXPECT_EQ(RwLightSetConeAngle(light, -0.1f), nullptr);
    EXPECT_EQ(RwLightSetConeAngle(light, std::nanf("")), nullptr);
    // The light stores the negated cosine, about -0.8776 for 0.5, and the getter has to convert it
    // back to an angle, hence the tolerance.
    ASSERT_NE(RwLightSetConeAngle(light, 0.5f), nullptr);
    EXPECT_NEAR(RwLightGetConeAngle(light), 0.5f, 1e-6f);

    // The private grey bit is a derived value: set when red, green and blue are equal, and cleared
    // again when one differs, here blue with 0.4.
    const RwRGBAReal grey = {0.5f, 0.5f, 0.5f, 1.0f}, tinted = {0.5f, 0.5f, 0.4f, 1.0f};
    RwLightSetColor(light, &grey);
    EXPECT_EQ(light->object.object.privateFlags & rwLIGHTPRIVATEGREY, rwLIGHTPRIVATEGREY);
    RwLightSetColor(light, &tinted);
    EXPECT_EQ(light->object.object.privateFlags & rwLIGHTPRIVATEGREY, 0);
    RwLightDestroy(light);
}

using Bytes = std::vector<uint8_t>;

// A light chunk's payload assembled from its layout: a 24-byte struct (at the given chunk
// version) and an empty extension. Flags and type are u16 fields of which only the low byte
// counts.
Bytes LightBody(uint16_t flags, uint16_t type, RwUInt32 version = rwLIBRARYCURRENTVERSION, size_t structSize = 24) {
    Bytes rec;
    // The order is radius, red, green, blue and negated cosine, 20 bytes in all. There is no alpha
    // among them.
    for (float v : {7.5f, 0.25f, 0.25f, 0.25f, -0.5f})
        AppendReal(rec, v);
    // Flags occupy the low half and the type the high half. For 0xFF01 and 0x1281 the word is
    // 0x1281FF01.
    AppendU32(rec, (RwUInt32)flags | ((RwUInt32)type << 16));
    // This comes before the chunk size is written, so a shortened struct still states its true
    // length. With 20 bytes the flags and type word is cut off.
    rec.resize(structSize);
    Bytes body;
    AppendU32(body, rwCHUNKSTRUCT);
    AppendU32(body, (RwUInt32)rec.size());
    AppendU32(body, RwChunkLibraryIdPack(version, rwLIBRARYBUILD));
    body.insert(body.end(), rec.begin(), rec.end());
    AppendChunk(body, rwCHUNKEXTENSION, {});
    return body;
}

// The payload has no light chunk header, because RwLightStreamRead starts behind it.
RwLight* ReadLight(const Bytes& body) {
    return ReadBytes<RwLight>(body, [](RwStream* s) { return RwLightStreamRead(s); });
}

TEST_F(LightTest, ReadsAHandAssembledLightChunk) {
    RwLight* light = ReadLight(LightBody(0xFF01, 0x1281));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(RwLightGetType(light), rwLIGHTSPOT) << "only the type's low byte counts";
    EXPECT_EQ(RwLightGetFlags(light), rwLIGHTFLAGATOMICS) << "only the flags' low byte counts";
    EXPECT_EQ(RwLightGetRadius(light), 7.5f);
    EXPECT_EQ(light->color.red, 0.25f);
    EXPECT_EQ(light->color.alpha, 1.0f) << "the stream holds no alpha";
    EXPECT_TRUE(RwLightIsGrey(light));
    EXPECT_EQ(light->minusCosAngle, -0.5f);
    // The stored -0.5 stands for a cosine of 0.5, which is an angle of pi/3.
    EXPECT_NEAR(RwLightGetConeAngle(light), 1.0471976f, 1e-6f);
    EXPECT_TRUE(RwLightIsLocal(light));
    RwLightDestroy(light);
    EXPECT_EQ(Live().lights, 0);
}

TEST_F(LightTest, BadLightChunksFailAndLeaveNoLight) {
    Bytes truncated = LightBody(3, rwLIGHTPOINT);
    // Twenty bytes are the 12-byte struct header and 8 bytes of data, while the header still
    // claims 24.
    truncated.resize(20);
    Bytes badExtension = LightBody(3, rwLIGHTPOINT);
    // The empty extension is a bare 12-byte header at the very end, so its size field starts 8
    // bytes before the end. Setting its low byte to 0x40 makes the size 64.
    badExtension[badExtension.size() - 8] = 0x40;  // the extension claims 64 bytes that are not there
    struct Case {
        const char* name;
        Bytes body;
        RwInt32 error;
    } cases[] = {
        {"version below the window", LightBody(3, rwLIGHTPOINT, 0x34000), rwERRORBADVERSION},
        {"version above the window", LightBody(3, rwLIGHTPOINT, 0x37003), rwERRORBADVERSION},
        {"struct cut short", truncated, rwERRORREAD},
        {"extension past the end", badExtension, rwERRORENDOFSTREAM},  // the stream's own error comes first
    };
    for (const Case& c : cases) {
        // Drops an error left by an earlier case, so that the code checked below belongs to this
        // read.
        TakeError();
        EXPECT_EQ(ReadLight(c.body), nullptr) << c.name;
        EXPECT_EQ(TakeError().errorCode, c.error) << c.name;
        EXPECT_EQ(Live().lights, 0) << c.name;
    }
    // An older, shorter struct leaves the trailing fields zero: flags 0, type 0.
    RwLight* shortStruct = ReadLight(LightBody(3, rwLIGHTPOINT, rwLIBRARYCURRENTVERSION, 20));
    // Unlike the cut-short case, this struct header claims just the 20 bytes that follow, so the
    // read succeeds.
    ASSERT_NE(shortStruct, nullptr);
    EXPECT_EQ(RwLightGetFlags(shortStruct), 0);
    EXPECT_EQ(RwLightGetType(shortStruct), 0);
    RwLightDestroy(shortStruct);
}

TEST_F(LightTest, RadiusFlagsTheFrameAndStampsStartOneBehind) {
    RwLight* light = RwLightCreate(rwLIGHTPOINT);
    // The subtraction is done in int, and the cast brings it back to 16 bits: a counter of 0 gives
    // 65535. A new light therefore differs from the current stamp.
    EXPECT_EQ(light->lightFrame, (RwUInt16)(RwEngineInstance->lightFrame - 1));
    RwFrame* frame = RwFrameCreate();
    RwLightSetFrame(light, frame);
    // Attaching the light may leave the frame dirty. Synchronising first makes sure that the dirty
    // state seen below comes from the new radius.
    RwFrameSyncDirty();
    EXPECT_EQ(RwFrameIsDirty(frame), 0);
    RwLightSetRadius(light, 12.0f);
    EXPECT_NE(RwFrameIsDirty(frame), 0) << "a new radius re-ties the light at the next synchronisation";
    EXPECT_EQ(RwLightGetRadius(light), 12.0f);
    RwFrameSyncDirty();
    RwLightDestroy(light);
    RwFrameDestroy(frame);
    RwLight* ambient = RwLightCreate(rwLIGHTAMBIENT);
    EXPECT_FALSE(RwLightIsLocal(ambient));
    EXPECT_EQ(RwLightSetRadius(ambient, 1.0f), ambient) << "a light without a frame takes a radius too";
    RwLightDestroy(ambient);
}

}  // namespace
