// Generated shaders on the software device started through the driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "tests/engine/d3d9/driver_fixture.h"
#include "tests/support/scoped.h"
#include "engine/world/d3d9/rw_d3d9_vs_cache.h"
#include "engine/world/d3d9/rw_d3d9_vs_constants.h"
#include "engine/world/d3d9/rw_d3d9_vs_matrix.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/d3d9/d3d9_transform.h"

namespace {

// Runs the shader code against a real device interface: constants are written through the engine
// and read back with GetVertexShaderConstantF.
class VSDevice : public DriverTest {
protected:
    // Returns false when there is no window or the engine does not start, and the tests then skip.
    // The engine start is tried only with a window.
    bool Start() {
        window = DriverTestWindow(32, 32);
        return window != nullptr && DriverEngineStart(window, 0);
    }
    // The order matters: the cached shaders are device objects, so they are released before the
    // base class takes the driver down, and the window goes last. `window` is null if Start could
    // not create one.
    void TearDown() override {
        RwD3D9VSCacheFlush();
        DriverTest::TearDown();
        if (window != nullptr) DestroyWindow(window);
    }
    // The tests change the global generator state, through RwD3D9VSOpen and by setting pixelFog,
    // so it is held for the life of the fixture.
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
    // The second lookup must return the same pointer, which shows that it was answered from the
    // cache and not by creating another shader.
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
        // By now descs[0] has been looked up three times. If lookups added references, or the
        // flush kept one, the final Release would not return 0; the reference added here keeps the
        // pointer valid across the flush.
        shader->AddRef();
        RwD3D9VSCacheFlush();
        EXPECT_EQ(shader->Release(), 0u);
    }
}

TEST_F(VSDevice, PerObjectConstantsGoToTheRecordsRegisters) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    RwD3D9VSOpen();
    RwD3D9VSGenerator.pixelFog = FALSE;
    IDirect3DDevice9* device = Device();
    // Material colour goes to c12, fog to c13 and the effect's constants start at c14; the other
    // two fields have no register.
    const RwD3D9VSConstantRecord record = {12, 13, 14, rwD3D9VSNOREGISTER, rwD3D9VSNOREGISTER};
    float c[4 * 4] = {};

    // Bytes become fractions of 255 in the order red, green, blue, alpha: 51 / 255 = 0.2 and 102 /
    // 255 = 0.4.
    const RwRGBA colour = {255, 51, 0, 102};
    RwD3D9VSSetMaterialColor(&colour, &record);
    device->GetVertexShaderConstantF(12, c, 1);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[1], 0.2f);
    EXPECT_FLOAT_EQ(c[2], 0.0f);
    EXPECT_FLOAT_EQ(c[3], 0.4f);

    const float density = 0.5f;
    RwUInt32 bits;
    // Render states are DWORDs, and the fog density travels as the bit pattern of the float, not
    // as a converted integer.
    std::memcpy(&bits, &density, sizeof(bits));
    RwD3D9SetRenderState(D3DRS_FOGDENSITY, bits);
    struct FogCase {
        RwUInt32 mode;
        float x;  // chosen so that the shader's fog equals fixed function's
    } fogCases[] = {{rwD3D9VSFOGEXP, 0.5f * 1.442695f}, {rwD3D9VSFOGEXP2, 0.5f * std::sqrt(1.442695f)}};
    // The shader raises 2, not e, to a power, so the density is scaled by 1 / ln 2 = 1.442695.
    // Squared fog squares the constant too, hence the root there. For exponential fog at distance
    // 3, 2^-(3 * 0.72135) and e^-1.5 are both about 0.2231.
    for (const FogCase& f : fogCases) {
        RwD3D9VSSetFogConstant(f.mode << 24, &record);
        device->GetVertexShaderConstantF(13, c, 1);
        EXPECT_FLOAT_EQ(c[0], f.x) << "fog mode " << f.mode;
        EXPECT_FLOAT_EQ(c[3], 1.0f);
        // For a distance of 3 the shader's 2^-(...) equals e^-(...) of fixed function.
        const float d = 3.0f;
        const float shader = f.mode == rwD3D9VSFOGEXP ? std::exp2(-d * c[0]) : std::exp2(-(d * c[0]) * (d * c[0]));
        const float fixed =
            f.mode == rwD3D9VSFOGEXP ? std::exp(-d * density) : std::exp(-(d * density) * (d * density));
        EXPECT_NEAR(shader, fixed, 1e-5f) << "fog mode " << f.mode;
    }
    // The marker stays in c13 only if the call writes nothing, although the record still names a
    // register.
    RwD3D9VSGenerator.pixelFog = TRUE;
    const float marker[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    device->SetVertexShaderConstantF(13, marker, 1);
    RwD3D9VSSetFogConstant(rwD3D9VSFOGEXP << 24, &record);
    device->GetVertexShaderConstantF(13, c, 1);
    EXPECT_FLOAT_EQ(c[0], 7.0f) << "per-pixel fog takes no constant";

    // The matrix goes up transposed: c14 takes the x members of right, up, at and pos, and c15 the
    // y members. One dp4 with each register then yields one output coordinate, with pos as the
    // translation; the z members are not sent.
    RwMatrix uv = {};
    uv.right = {1, 2, 3};
    uv.up = {4, 5, 6};
    uv.at = {7, 8, 9};
    uv.pos = {10, 11, 12};
    RwD3D9VSSetUVMatrixConstant(&uv, &record);
    device->GetVertexShaderConstantF(14, c, 2);
    const float rows[8] = {1, 4, 7, 10, 2, 5, 8, 11};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(c[i], rows[i]) << i;
}

TEST_F(VSDevice, EnvironmentAndBumpRowsGoToTheEffectRegisters) {
    if (!Start()) GTEST_SKIP() << "no window or device here";
    IDirect3DDevice9* device = Device();
    RwD3D9VSSetWorldMatrix(nullptr);
    // A view turned about x and moved.
    const D3DMATRIX view = {{{1, 0, 0, 0, 0, 0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 2, -1, 5, 1}}};
    RwD3D9SetTransform(D3DTS_VIEW, &view);
    const RwD3D9VSConstantRecord record = {rwD3D9VSNOREGISTER, rwD3D9VSNOREGISTER, 20, rwD3D9VSNOREGISTER,
                                           rwD3D9VSNOREGISTER};
    // Reads one register back and compares it within 1e-6, since the rows come out of matrix
    // products. `want` binds directly to a braced list of up to four floats.
    auto expectRegister = [&](UINT reg, const float(&want)[4], const char* what) {
        float got[4];
        device->GetVertexShaderConstantF(reg, got, 1);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], want[k], 1e-6f) << what << ": c" << reg << "." << k;
    };

    // Without a world matrix or a frame the sphere-map rows are the view's x and
    // y columns scaled by 0.5 and -0.5, with 0.5 added through w.
    RwD3D9VSSetEnvMapConstants(nullptr, 2u << 26, &record);
    expectRegister(20, {0.5f, 0, 0, 0.5f}, "sphere map");
    expectRegister(21, {0, -0.4f, 0.3f, 0.5f}, "sphere map");
    // Effect 3 uses its first two registers for the bump rows, so the sphere-map rows move up from
    // c20 to c22. The marker shows that c20 is left for the bump call to fill.
    const float marker[4] = {9, 9, 9, 9};
    device->SetVertexShaderConstantF(20, marker, 1);
    RwD3D9VSSetEnvMapConstants(nullptr, 3u << 26, &record);
    expectRegister(20, {9, 9, 9, 9}, "bump and sphere map leaves the bump rows");
    expectRegister(22, {0.5f, 0, 0, 0.5f}, "bump and sphere map");

    // Reflection maps read the camera's position and the world's rows.
    RwCamera* camera = RwCameraCreate();
    RwFrame* cameraFrame = RwFrameCreate();
    RwMatrix* m = RwFrameGetMatrix(cameraFrame);
    m->pos = {1, 2, 3};
    // The position was written straight through the matrix pointer, so the frame has to be told
    // that it changed.
    RwFrameMarkDirty(cameraFrame);
    RwCameraSetFrame(camera, cameraFrame);
    ScopedValue<RwCamera*> current(RwD3D9Globals.currentCamera);
    RwD3D9Globals.currentCamera = camera;
    // Effect 10 puts the eye in c20 and the world's three rows in c21 to c23.
    RwD3D9VSSetEnvMapConstants(nullptr, 10u << 26, &record);
    expectRegister(20, {1, 2, 3, 0}, "reflection map: eye");
    expectRegister(21, {1, 0, 0, 0}, "reflection map: no world, identity rows");
    expectRegister(23, {0, 0, 1, 0}, "reflection map");

    // Bump rows: the world through the inverse of a frame turned a quarter about z.
    RwFrame* light = RwFrameCreate();
    // This frame maps x to y and y to -x. Its inverse has the x column (0, 1, 0) and the y column
    // (-1, 0, 0), which the scale of 2 turns into the rows expected below. Using the frame without
    // inverting it would flip both signs.
    m = RwFrameGetMatrix(light);
    m->right = {0, 1, 0};
    m->up = {-1, 0, 0};
    m->at = {0, 0, 1};
    m->pos = {0, 0, 5};
    m->flags = rwMATRIXTYPEORTHONORMAL;
    RwFrameMarkDirty(light);
    RwD3D9VSSetBumpMapConstants(light, 2.0f, &record);
    expectRegister(20, {0, 2, 0, 0}, "bump x row");
    expectRegister(21, {-2, 0, 0, 0}, "bump y row");

    // The camera lets go of its frame before that frame is destroyed.
    RwFrameDestroy(light);
    RwCameraSetFrame(camera, nullptr);
    RwFrameDestroy(cameraFrame);
    RwCameraDestroy(camera);
}
