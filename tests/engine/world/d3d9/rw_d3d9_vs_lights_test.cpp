// Light selection and light constants for generated shaders.
#include "engine/world/d3d9/rw_d3d9_vs_lights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/world/d3d9/rw_d3d9_vs_matrix.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world_objects.h"
#include "tests/engine/world/d3d9/lit_device_fixture.h"

namespace {

constexpr float kVsLightsPi = 3.14159265f;

// The world-objects module's tie: in the sector's list by the first link, in
// the object's by the second.
using Tie = RwSectorTie;

// Holds what the lighting callback reads: an atomic, two sectors and the ties that link lights and
// the atomic to them. Lights reach the atomic only through these ties or through the global list
// filled by AddGlobal.
class VSLights : public LitDevice {
protected:
    // Returns false when there is no device, and also when the atomic or geometry can't be
    // created, so callers skip in both cases. The null world matrix makes object space equal world
    // space until a test sets its own.
    bool StartWithAtomic(RwUInt32 geometryFlags) {
        if (!Start()) return false;
        RwD3D9VSSetWorldMatrix(nullptr);
        atomic = RwAtomicCreate();
        RwGeometry* geometry = RwGeometryCreate(3, 1, geometryFlags);
        if (atomic == nullptr || geometry == nullptr) return false;
        RwAtomicSetGeometry(atomic, geometry, 0);
        // The atomic keeps the geometry alive from here on; this gives up only the reference from
        // its creation.
        RwGeometryDestroy(geometry);
        // The unit sphere at the origin is what local lights are range-tested against, so a light
        // of radius r reaches it from up to r + 1 away.
        atomic->worldBoundingSphere = {{0, 0, 0}, 1.0f};
        for (RwWorldSector& s : sectors) {
            s = {};
            rwLinkListInitialize(&s.lightsInWorldSector);
            rwLinkListInitialize(&s.collAtomicsInWorldSector);
        }
        // The list links live inside the vector's elements, so a reallocation would leave the
        // lists pointing at freed memory. A test must stay within 64 ties.
        ties.reserve(64);
        return true;
    }
    // The ties are unlinked while the atomic, the sectors and the lights still exist, because
    // unlinking writes to the neighbouring nodes in their lists. Only then may the ties and the
    // atomic go.
    void TearDown() override {
        for (Tie& tie : ties) {
            rwLinkListRemoveLLLink(&tie.inSector);
            rwLinkListRemoveLLLink(&tie.inObject);
        }
        ties.clear();
        if (atomic != nullptr) RwAtomicDestroy(atomic);
        atomic = nullptr;
        LitDevice::TearDown();
    }
    void TieLight(RwLight* light, RwWorldSector* sector) {
        // The tie must be stored before it is linked, since the lists take the address of the
        // element in the vector and not of a temporary.
        ties.push_back({{}, light, {}, sector});
        rwLinkListAddLLLink(&sector->lightsInWorldSector, &ties.back().inSector);
        rwLinkListAddLLLink(&light->WorldSectorsInLight, &ties.back().inObject);
    }
    void TieAtomic(RwWorldSector* sector) {
        ties.push_back({{}, atomic, {}, sector});
        rwLinkListAddLLLink(&sector->collAtomicsInWorldSector, &ties.back().inSector);
        rwLinkListAddLLLink(&atomic->llWorldSectorsInAtomic, &ties.back().inObject);
    }
    // Register r of the buffer (c4 is register 4).
    const float* C(int r) const { return constants + 4 * (r - 4); }

    RwAtomic* atomic = nullptr;
    RwWorldSector sectors[2];
    std::vector<Tie> ties;
    float constants[256 * 4] = {};
};

}  // namespace

// The ambient light of 0.5 is there to be ignored: without the lighting flag the base colour stays
// black, and only its alpha depends on whether the geometry is prelit.
TEST_F(VSLights, UnlitGeometryGetsOnlyTheBaseColour) {
    if (!StartWithAtomic(rwGEOMFLAGNORMALS)) GTEST_SKIP() << "no window or device here";
    AddGlobal(MakeLight(rwLIGHTAMBIENT, {0.5f, 0.5f, 0.5f, 1}, 0, {0, 0, 0}));
    struct Case {
        RwUInt32 flags;
        float alpha;
    } cases[] = {{rwGEOMFLAGNORMALS, 1.0f}, {rwGEOMFLAGNORMALS | rwGEOMFLAGPRELIT, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        atomic->geometry->flags = c.flags;
        // The low three hex digits count directional, point and spot lights, so 0x321 claims one,
        // two and three of them. All three must be gone after the call.
        RwD3D9VSDesc desc = 0x3000u | 0x0321u;  // three UV sets; stale light counts
        // Filling c4 and c5 with 7 proves that the zeros expected in c4 are written by the call
        // and not left over from the cleared buffer.
        std::fill(constants, constants + 8, 7.0f);
        EXPECT_EQ(RwD3D9VSLightingCallBack(atomic, rwOBJTYPEATOMIC, constants, &desc), C(5));
        EXPECT_EQ(desc, 0x3000u) << "light counts cleared, UV sets kept";
        const float base[4] = {0, 0, 0, c.alpha};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(C(4)[k], base[k]) << k;
    }
}

TEST_F(VSLights, AtMostFifteenDirectionalLightsInListOrder) {
    if (!StartWithAtomic(rwGEOMFLAGNORMALS | rwGEOMFLAGLIGHTING)) GTEST_SKIP() << "no window or device here";
    // With the object's z axis along world x, a world direction of (1, 0, 0) must arrive as (0, 0,
    // 1). A direction left in world space would fail the check on c5.
    const RwMatrix turn = LookAlong({0, 0, 0}, {1, 0, 0});  // object z is world x
    RwD3D9VSSetWorldMatrix(&turn);
    AddGlobal(MakeLight(rwLIGHTAMBIENT, {0.25f, 0.5f, 0, 1}, 0, {0, 0, 0}));
    // Lists insert at the front: the light added last comes first.
    for (int i = 16; i >= 1; --i)
        AddGlobal(MakeLight(rwLIGHTDIRECTIONAL, {i / 16.0f, 0, 0, 1}, 0, {0, 0, 0}, {1, 0, 0}));
    RwD3D9VSDesc desc = 0;
    // The return value points just past the last register written: one for the base colour and 15
    // x 2 for the lights make 31, so c4 to c34 are used and c35 is next.
    EXPECT_EQ(RwD3D9VSLightingCallBack(atomic, rwOBJTYPEATOMIC, constants, &desc), C(35)) << "c4 to c34";
    // The count has one hex digit in the description, so 15 is the most it can hold.
    EXPECT_EQ(RwD3D9VSDescDirectionals(desc), 15u);
    EXPECT_FLOAT_EQ(C(4)[0], 0.25f) << "ambient light";
    EXPECT_FLOAT_EQ(C(4)[3], 1.0f);
    EXPECT_NEAR(C(5)[2], 1.0f, 1e-6f) << "the direction in object space";
    EXPECT_FLOAT_EQ(C(5)[3], 0.0f);
    EXPECT_FLOAT_EQ(C(6)[0], 1.0f / 16) << "first light's colour";
    // Light n, counted from 1, has its colour in c(4 + 2n), so the fifteenth is in c34 with red
    // 15/16. The light with red 1 is the one left over.
    EXPECT_FLOAT_EQ(C(34)[0], 15.0f / 16) << "the sixteenth is dropped";
}

// Five lights are the smallest number that needs a second group. Light i sits i units away with
// radius 2i, so each one reaches the atomic and has its own position, colour and inverse radius to
// be recognised by.
TEST_F(VSLights, PointLightsComeInGroupsOfFourBehindTheirInverseRadii) {
    if (!StartWithAtomic(rwGEOMFLAGNORMALS | rwGEOMFLAGLIGHTING)) GTEST_SKIP() << "no window or device here";
    AddGlobal(MakeLight(rwLIGHTDIRECTIONAL, {1, 1, 1, 1}, 0, {0, 0, 0}));
    TieAtomic(&sectors[0]);
    for (int i = 5; i >= 1; --i)
        TieLight(MakeLight(rwLIGHTPOINT, {0, i / 8.0f, 0, 1}, 2.0f * i, {(RwReal)i, 0, 0}), &sectors[0]);
    RwD3D9VSDesc desc = 0;
    // The registers add up to 1 base + 2 directional + 1 + 4 x 2 for the full group + 1 + 2 for
    // the fifth light = 15, from c4 to c18.
    EXPECT_EQ(RwD3D9VSLightingCallBack(atomic, rwOBJTYPEATOMIC, constants, &desc), C(19));
    EXPECT_EQ(desc, 0x51u) << "one directional, five point lights";
    // c5-c6 directional; c7 first group; c8-c15 four lights; c16 second group; c17-c18 the fifth.
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(C(7)[k], 1.0f / (2.0f * (k + 1))) << "1/radius of light " << k;
    EXPECT_FLOAT_EQ(C(8)[0], 1.0f) << "first light's position";
    EXPECT_FLOAT_EQ(C(9)[1], 1.0f / 8) << "first light's colour";
    EXPECT_FLOAT_EQ(C(16)[0], 0.1f) << "second group's 1/radius";
    EXPECT_FLOAT_EQ(C(17)[0], 5.0f);
    EXPECT_FLOAT_EQ(C(18)[1], 5.0f / 8);
}

TEST_F(VSLights, LocalLightsReachingAnAtomicThroughSeveralSectorsCountOnce) {
    if (!StartWithAtomic(rwGEOMFLAGNORMALS | rwGEOMFLAGLIGHTING)) GTEST_SKIP() << "no window or device here";
    // With the atomic in both sectors and the same lights tied to each, a walk over the sectors
    // meets every such light twice.
    TieAtomic(&sectors[0]);
    TieAtomic(&sectors[1]);
    // At 2.5 units it lies within 2 + 1, the light's radius plus the sphere's.
    RwLight* both = MakeLight(rwLIGHTPOINT, {1, 0, 0, 1}, 2.0f, {2.5f, 0, 0});  // reaches the sphere
    RwLight* far = MakeLight(rwLIGHTPOINT, {0, 1, 0, 1}, 2.0f, {3.5f, 0, 0});   // 3.5 > 2 + 1
    RwLight* sectorsOnly = MakeLight(rwLIGHTSPOTSOFT, {0, 0, 1, 1}, 2.0f, {0, 0, 0});
    // This replaces the whole flag byte, so the light no longer has the bit for lighting atomics,
    // although its position is well within range.
    sectorsOnly->object.object.flags = rwLIGHTFLAGSECTORS;
    RwLight* spot = MakeLight(rwLIGHTSPOT, {0, 0, 1, 1}, 2.0f, {0, 0, 0});
    for (RwWorldSector& s : sectors) {
        TieLight(both, &s);
        TieLight(far, &s);
        TieLight(sectorsOnly, &s);
    }
    TieLight(spot, &sectors[1]);
    RwD3D9VSDesc desc = 0;
    RwD3D9VSLightingCallBack(atomic, rwOBJTYPEATOMIC, constants, &desc);
    EXPECT_EQ(RwD3D9VSDescPoints(desc), 1u) << "once, and the far light not at all";
    EXPECT_EQ(RwD3D9VSDescSpots(desc), 1u) << "the sectors-only light is left out";

    // A world sector takes its ties without a range test.
    world->flags = rwGEOMFLAGLIGHTING;
    // The sector has three ties: both point lights, including the one too far for the atomic, and
    // the sectors-only soft spot, which counts as a spot. The plain spot is tied to the other
    // sector only. The counts left in desc by the previous call must not add up with the new ones.
    RwD3D9VSLightingCallBack(&sectors[0], 0, constants, &desc);
    EXPECT_EQ(RwD3D9VSDescPoints(desc), 2u);
    EXPECT_EQ(RwD3D9VSDescSpots(desc), 1u);
}

TEST_F(VSLights, SpotConesAreHardEdgedUnlessSoftAndWide) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    struct Case {
        const char* name;
        RwUInt8 type;
        float degrees;
        bool hard;
    } cases[] = {{"spot", rwLIGHTSPOT, 30.0f, true},
                 {"soft spot of 2 degrees", rwLIGHTSPOTSOFT, 2.0f, true},
                 {"soft spot of 30 degrees", rwLIGHTSPOTSOFT, 30.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RwLight* light = MakeLight(c.type, {1, 1, 1, 1}, 1.0f, {0, 0, 0});
        RwLightSetConeAngle(light, c.degrees * kVsLightsPi / 180.0f);
        const float cosine = std::cos(c.degrees * kVsLightsPi / 180.0f);
        RwReal scale, bias;
        RwD3D9VSSpotConeConstants(light, &scale, &bias);
        // A soft cone of 30 degrees has a cosine of 0.866, which gives a scale of about 7.46 and a
        // bias of about -6.46: scale x cosine + bias is 0 at the edge and 1 on the axis. At 2
        // degrees that slope would be about 1642, steeper than the hard edge's 1000, and the hard
        // constants apply.
        EXPECT_FLOAT_EQ(scale, c.hard ? 999.99994f : 1.0f / (1.0f - cosine));
        // The tolerance is absolute because a hard bias is close to -1000, where a rounding error
        // in the cosine is magnified a thousandfold.
        EXPECT_NEAR(bias, c.hard ? -cosine * 999.99994f : -cosine / (1.0f - cosine), 1e-3f);
    }
}

TEST_F(VSLights, ScalingMultipliesColoursOnlyAndUploadsTheBlockFromC4) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    const RwD3D9VSDesc desc = 0x111u;  // one light of each kind: c4 to c14
    for (int i = 0; i < 11 * 4; ++i)
        constants[i] = 1.0f + i;
    // The first factor is for the base colour in c4, the second for the colours of the lights.
    RwD3D9VSScaleLightConstants(constants, desc, 0.5f, 0.25f);
    // One register more than the block is read back, to see that the upload stops at c14.
    float uploaded[12 * 4] = {};
    Device()->GetVertexShaderConstantF(4, uploaded, 12);
    // Offsets from c4 of the directional, point and spot colours. Positions, directions, radii and
    // cone values must pass unchanged.
    const int colours[] = {6 - 4, 9 - 4, 14 - 4};
    for (int r = 0; r < 11; ++r) {
        const bool colour = std::find(std::begin(colours), std::end(colours), r) != std::end(colours);
        const float factor = r == 0 ? 0.5f : colour ? 0.25f : 1.0f;
        for (int k = 0; k < 4; ++k) {
            // Every float in the block is different, so a misplaced register shows up. Register c6
            // holds 9, 10, 11, 12 and must arrive as 2.25, 2.5, 2.75, 12, with its fourth
            // component unscaled.
            const float original = 1.0f + r * 4 + k;
            EXPECT_FLOAT_EQ(uploaded[r * 4 + k], k < 3 ? original * factor : original) << "c" << r + 4 << "." << k;
            EXPECT_FLOAT_EQ(constants[r * 4 + k], original) << "the buffer stays unscaled";
        }
    }
    EXPECT_FLOAT_EQ(uploaded[11 * 4], 0.0f) << "nothing after the block";
}
