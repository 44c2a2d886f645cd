// The fixed-function light path on the software device: device light records,
// index allocation and incremental enabling.
#include "engine/world/d3d9/rw_d3d9_light.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/d3d9/d3d9_render_state.h"
#include "tests/engine/world/d3d9/lit_device_fixture.h"

namespace {

// The three colour channels differ, so a swapped channel would show up in the diffuse checks,
// which expect 0.75 for red and 0.5 for green.
constexpr RwRGBAReal kWarm = {0.75f, 0.5f, 0.25f, 1.0f};
constexpr float kPi = 3.14159265f;

class D3D9Light : public LitDevice {
protected:
    // Reads back what the device holds for a light, by way of the slot index in the light's
    // extension. The light must already have been set: before that its index is -1, which names no
    // slot.
    D3DLIGHT9 DeviceLight(RwLight* light) {
        D3DLIGHT9 l = {};
        Device()->GetLight((DWORD)RwD3D9LightGetExtension(light)->index, &l);
        return l;
    }
    // The index is a device slot, not a position in the queue. The tests can pass a loop counter
    // because fresh lights are numbered from 0 in the order they are set.
    bool Enabled(RwInt32 index) {
        BOOL on = FALSE;
        Device()->GetLightEnable((DWORD)index, &on);
        return on != FALSE;
    }
};

}  // namespace

TEST_F(D3D9Light, LocalLightsBecomeDeviceLightsByTypeRadiusAndCone) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    struct Case {
        const char* name;
        RwUInt8 type;
        RwReal coneDegrees;
        D3DLIGHTTYPE deviceType;
        // Both are full angles, while coneDegrees is measured from the axis: a cone of 30 degrees
        // gives phi = 60 degrees = pi / 3.
        float theta, phi;
    } cases[] = {
        {"point", rwLIGHTPOINT, 0.0f, D3DLIGHT_POINT, 0.0f, 0.0f},
        {"spot: hard edge at the cone", rwLIGHTSPOT, 30.0f, D3DLIGHT_SPOT, kPi / 3, kPi / 3},
        {"soft spot: fades from the axis", rwLIGHTSPOTSOFT, 30.0f, D3DLIGHT_SPOT, 0.0f, kPi / 3},
        {"spot of a half space: the inner cone just inside", rwLIGHTSPOT, 90.0f, D3DLIGHT_SPOT, kPi - 0.001f, kPi},
    };
    // The at-vector has unit length (0.36 + 0.64 = 1), so the direction can be compared component
    // by component whether or not it is normalised on the way.
    const RwV3d position = {1, 2, 3}, at = {0, 0.6f, 0.8f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RwLight* light = MakeLight(c.type, kWarm, 10.0f, position, at);
        if (c.coneDegrees != 0.0f) RwLightSetConeAngle(light, c.coneDegrees * kPi / 180.0f);
        ASSERT_TRUE(RwD3D9SetLocalLight(light));
        const D3DLIGHT9 l = DeviceLight(light);
        EXPECT_EQ(l.Type, c.deviceType);
        EXPECT_FLOAT_EQ(l.Diffuse.g, 0.5f);
        EXPECT_FLOAT_EQ(l.Ambient.r, 0.0f) << "local lights add no ambient term";
        EXPECT_FLOAT_EQ(l.Position.z, 3.0f);
        EXPECT_FLOAT_EQ(l.Range, 10.0f);
        EXPECT_FLOAT_EQ(l.Attenuation0, 1.0f);
        EXPECT_FLOAT_EQ(l.Attenuation1, 0.0f);
        // With radius 10 this is 5 / 100, so at its full range a light is down to 1 / (1 + 5), a
        // sixth of its strength.
        EXPECT_FLOAT_EQ(l.Attenuation2, 0.05f) << "5 / radius^2";
        EXPECT_FLOAT_EQ(l.Falloff, 1.0f);
        // The tolerance is a hundredth of the 0.001 gap in the half-space row, so an inner cone
        // equal to the outer one would fail there.
        EXPECT_NEAR(l.Theta, c.theta, 1e-5f);
        EXPECT_NEAR(l.Phi, c.phi, 1e-5f);
        if (c.deviceType == D3DLIGHT_SPOT) {
            EXPECT_NEAR(l.Direction.y, 0.6f, 1e-6f);
            EXPECT_NEAR(l.Direction.z, 0.8f, 1e-6f);
        }
    }
    EXPECT_EQ(RwD3D9LightQueuedCount(), 4);

    // Lights the device cannot take are skipped without a slot.
    RwLight* dark = MakeLight(rwLIGHTPOINT, kWarm, 0.0f, position);
    // The quadratic coefficient 5 / radius^2 has no finite value for radius 0, so such a light has
    // to be turned away before it gets a slot.
    EXPECT_FALSE(RwD3D9SetLocalLight(dark)) << "radius 0";
    EXPECT_FALSE(RwD3D9SetLocalLight(MakeLight(rwLIGHTAMBIENT, kWarm, 5.0f, position))) << "not a local type";
    EXPECT_EQ(RwD3D9LightGetExtension(dark)->index, -1);
    EXPECT_EQ(RwD3D9LightQueuedCount(), 4);
}

TEST_F(D3D9Light, IndicesAreReusedAndNumberingRestartsWhenAllAreFree) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    RwLight* a = MakeLight(rwLIGHTPOINT, kWarm, 1.0f, {0, 0, 0});
    RwLight* b = MakeLight(rwLIGHTPOINT, kWarm, 1.0f, {0, 0, 0});
    RwLight* c = MakeLight(rwLIGHTDIRECTIONAL, kWarm, 0.0f, {0, 0, 0});
    RwD3D9SetLocalLight(a);
    RwD3D9SetLocalLight(b);
    RwD3D9SetDirectionalLight(c);
    // Setting a second time must find the slot a already has. A new one would make the count below
    // 4 instead of 3.
    RwD3D9SetLocalLight(a);
    EXPECT_EQ(RwD3D9LightGetExtension(a)->index, 0) << "a light keeps its slot";
    EXPECT_EQ(RwD3D9LightGetExtension(b)->index, 1);
    EXPECT_EQ(RwD3D9LightGetExtension(c)->index, 2);
    EXPECT_EQ(RwD3D9LightIndicesInUse(), 3);

    // Destroying b frees slot 1 for the next new light.
    DestroyLight(b);
    EXPECT_EQ(RwD3D9LightIndicesInUse(), 2);
    RwLight* d = MakeLight(rwLIGHTPOINT, kWarm, 1.0f, {0, 0, 0});
    RwD3D9SetLocalLight(d);
    EXPECT_EQ(RwD3D9LightGetExtension(d)->index, 1);

    // A copy takes a slot of its own: sharing d's would hand slot 1 back twice.
    RwLight* copy = MakeLight(rwLIGHTPOINT, kWarm, 1.0f, {0, 0, 0});
    // For radius 1 the computed coefficient would be 5, so reading 2 from the copy shows that the
    // value came from d.
    RwD3D9LightGetExtension(d)->quadraticAttenuation = 2.0f;
    RwPluginRegistryCopyObject(&lightTKList, copy, d);
    EXPECT_EQ(RwD3D9LightGetExtension(copy)->index, -1);
    EXPECT_FLOAT_EQ(RwD3D9LightGetExtension(copy)->quadraticAttenuation, 2.0f) << "coefficients are copied";
    // The copy never had a slot, so destroying it must free nothing: a, c and d still hold theirs.
    DestroyLight(copy);
    EXPECT_EQ(RwD3D9LightIndicesInUse(), 3);

    // Once every slot is free again numbering starts over.
    for (RwLight* light : {a, c, d})
        DestroyLight(light);
    EXPECT_EQ(RwD3D9LightIndicesInUse(), 0);
    // The slots were freed in the order 0, 2, 1, and the next light must still get 0.
    d = MakeLight(rwLIGHTPOINT, kWarm, 1.0f, {0, 0, 0});
    RwD3D9SetLocalLight(d);
    EXPECT_EQ(RwD3D9LightGetExtension(d)->index, 0);
}

TEST_F(D3D9Light, EnablingIsCutToTheDeviceLimitAndDisablesOnlyWhatTheNextObjectDropped) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    ASSERT_EQ(RwD3D9GetCaps()->MaxActiveLights, 8u) << "the default software device";
    std::vector<RwLight*> ten;
    // The ten lights take slots 0 to 9, two more than the device can have active, and all of them
    // are queued for the first object.
    for (int i = 0; i < 10; ++i) {
        ten.push_back(MakeLight(rwLIGHTPOINT, kWarm, 4.0f, {(RwReal)i, 0, 0}));
        RwD3D9SetLocalLight(ten.back());
    }
    // Enabling also empties the queue, so the lights set after this call belong to the next object
    // alone.
    RwD3D9EnableLights(TRUE, 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Enabled(i), i < 8) << "light " << i << ": the first eight in list order";
    RwUInt32 lighting = 0;
    RwD3D9GetRenderState(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, 1u);

    // These three are already on from the first object, so only 0, 2, 4, 6 and 7 have to be
    // switched off. Queueing them out of order shows that the result depends on which lights are
    // queued and not on their sequence.
    for (int i : {5, 1, 3})
        RwD3D9SetLocalLight(ten[i]);
    RwD3D9EnableLights(TRUE, 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Enabled(i), i == 1 || i == 3 || i == 5) << "light " << i;

    // Turning lighting off leaves the device lights and the queue alone.
    RwD3D9SetLocalLight(ten[0]);
    RwD3D9EnableLights(FALSE, 1);
    RwD3D9GetRenderState(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, 0u);
    EXPECT_TRUE(Enabled(3));
    EXPECT_EQ(RwD3D9LightQueuedCount(), 1);

    // An object without lights disables all of the previous one's.
    RwD3D9EnableLights(TRUE, 1);
    // The call before used up the queued light 0 and dropped 1, 3 and 5. This one finds the queue
    // empty and has to switch light 0 off as well.
    RwD3D9EnableLights(TRUE, 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(Enabled(i)) << "light " << i;
}

TEST_F(D3D9Light, GlobalLightsMeetingTheMaskSetDirectionsAndTheAmbientColour) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    RwLight* sun = MakeLight(rwLIGHTDIRECTIONAL, kWarm, 0.0f, {0, 0, 0}, {0, -1, 0});
    RwLight* sky = MakeLight(rwLIGHTAMBIENT, {0.25f, 0.125f, 0.0f, 1.0f}, 0.0f, {0, 0, 0});
    RwLight* sectorsOnly = MakeLight(rwLIGHTAMBIENT, {0.5f, 0.5f, 0.5f, 1.0f}, 0.0f, {0, 0, 0});
    // Replaces the flags outright, so this light no longer meets the atomics mask used below.
    sectorsOnly->object.object.flags = rwLIGHTFLAGSECTORS;
    for (RwLight* light : {sun, sky, sectorsOnly})
        AddGlobal(light);

    EXPECT_TRUE(RwD3D9EnableGlobalLights(rwLIGHTFLAGATOMICS));
    // Only the sun takes a place in the queue; ambient lights are summed into one colour and need
    // no device light.
    EXPECT_EQ(RwD3D9LightQueuedCount(), 1);
    const D3DLIGHT9 l = DeviceLight(sun);
    EXPECT_EQ(l.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(l.Diffuse.r, 0.75f);
    EXPECT_FLOAT_EQ(l.Direction.y, -1.0f) << "the frame's at-vector";
    // The material set-up multiplies the summed ambient colour by the surface's ambient.
    const RwSurfaceProperties surface = {1.0f, 0.0f, 1.0f};
    const RwRGBA white = {255, 255, 255, 255};
    RwD3D9SetSurfaceProperties(&surface, &white, 0);
    D3DMATERIAL9 material = {};
    Device()->GetMaterial(&material);
    // Had the sectors-only light been counted, red would be 0.25 + 0.5 = 0.75.
    EXPECT_FLOAT_EQ(material.Ambient.r, 0.25f) << "the sectors-only ambient light is left out";
    EXPECT_FLOAT_EQ(material.Ambient.g, 0.125f);

    // Uses up the sun's queue entry before the second pass, which starts with no global lights
    // linked.
    RwD3D9EnableLights(TRUE, 1);
    for (RwLight* light : {sun, sky, sectorsOnly})
        rwLinkListRemoveLLLink(&light->inWorld);
    EXPECT_FALSE(RwD3D9EnableGlobalLights(rwLIGHTFLAGATOMICS)) << "no global lights";
    // Starts at a value other than the expected 0, so the check passes only if the state was
    // really read.
    RwUInt32 ambient = 1;
    RwD3D9GetRenderState(D3DRS_AMBIENT, &ambient);
    EXPECT_EQ(ambient, 0u);
}
