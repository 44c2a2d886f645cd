#include <gtest/gtest.h>

#include <cmath>

#include "engine/world/rw_light.h"
#include "model_fixture.h"

namespace {

class LightTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine.started); }
    ModelEngine engine;
};

TEST_F(LightTest, CreatedLightsLightEverythingWithWhite) {
    RwLight* light = RwLightCreate(rwLIGHTSPOT);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->object.object.flags, rwLIGHTFLAGATOMICS | rwLIGHTFLAGSECTORS);
    EXPECT_EQ(RwLightGetType(light), rwLIGHTSPOT);
    EXPECT_EQ(light->color.blue, 1.0f);
    EXPECT_EQ(light->minusCosAngle, 0.0f) << "a 90-degree cone";
    RwLightDestroy(light);
    EXPECT_EQ(Live().lights, 0);
}

TEST_F(LightTest, ConeAngleAndGreyBit) {
    RwLight* light = RwLightCreate(rwLIGHTSPOT);
    EXPECT_NE(RwLightSetConeAngle(light, 1.5707964f), nullptr);
    EXPECT_NEAR(light->minusCosAngle, 0.0f, 1e-6f);
    EXPECT_EQ(RwLightSetConeAngle(light, 1.6f), nullptr);
    EXPECT_EQ(RwLightSetConeAngle(light, -0.1f), nullptr);
    EXPECT_EQ(RwLightSetConeAngle(light, std::nanf("")), nullptr);
    ASSERT_NE(RwLightSetConeAngle(light, 0.5f), nullptr);
    EXPECT_NEAR(RwLightGetConeAngle(light), 0.5f, 1e-6f);

    const RwRGBAReal grey = {0.5f, 0.5f, 0.5f, 1.0f}, tinted = {0.5f, 0.5f, 0.4f, 1.0f};
    RwLightSetColor(light, &grey);
    EXPECT_EQ(light->object.object.privateFlags & rwLIGHTPRIVATEGREY, rwLIGHTPRIVATEGREY);
    RwLightSetColor(light, &tinted);
    EXPECT_EQ(light->object.object.privateFlags & rwLIGHTPRIVATEGREY, 0);
    RwLightDestroy(light);
}

}  // namespace
