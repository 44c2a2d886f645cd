// Generated shaders on the software device started through the driver.
#include <gtest/gtest.h>

#include "engine/d3d9/d3d9_device.h"
#include "tests/engine/d3d9/driver_fixture.h"
#include "tests/support/scoped.h"
#include "engine/world/d3d9/rw_d3d9_vs_cache.h"

namespace {

class VSDevice : public DriverTest {
protected:
    bool Start() {
        window = DriverTestWindow(32, 32);
        return window != nullptr && DriverEngineStart(window, 0);
    }
    void TearDown() override {
        RwD3D9VSCacheFlush();
        DriverTest::TearDown();
        if (window != nullptr) DestroyWindow(window);
    }
    ScopedValue<RwD3D9VSGeneratorState> generator{RwD3D9VSGenerator};
};

}  // namespace

TEST_F(VSDevice, TheDeviceCreatesGeneratedShadersAndTheCacheReleasesThem) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    RwD3D9VSOpen();
    ASSERT_NE(RwD3D9VSGenerator.level, rwD3D9VSLEVELNONE) << "the software device runs vertex shaders";

    const RwD3D9VSDesc descs[] = {
        0x00201021u,                                           // one directional, two points, a UV set
        0x01u | (0x10u << 8) | (0x24u << 16) | (0x09u << 24),  // skinned, sphere map, linear fog
        0x11u | (0x21u << 8) | (0xF1u << 16) | (0x2Fu << 24),  // morph, every light kind, bump and reflection
    };
    for (RwD3D9VSDesc desc : descs) {
        RwD3D9VSConstantRecord record;
        IDirect3DVertexShader9* shader = RwD3D9VSGetShader(desc, &record);
        EXPECT_NE(shader, nullptr) << std::hex << desc;
        RwD3D9VSConstantRecord again;
        EXPECT_EQ(RwD3D9VSGetShader(desc, &again), shader);
    }
    if (RwD3D9VSGenerator.level == rwD3D9VSLEVEL20 || RwD3D9VSGenerator.level == rwD3D9VSLEVEL2X) {
        // One reference each: the flush leaves none alive.
        RwD3D9VSConstantRecord record;
        IDirect3DVertexShader9* shader = RwD3D9VSGetShader(descs[0], &record);
        shader->AddRef();
        RwD3D9VSCacheFlush();
        EXPECT_EQ(shader->Release(), 0u);
    }
}
