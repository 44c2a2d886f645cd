// A lit, fogged, rigid mesh drawn through fixed function and through a
// generated shader on the software device: the two images agree within one
// colour step for every light kind, fog mode and shader level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <set>
#include <vector>

#include "engine/core/rw_camera.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_transform.h"
#include "engine/d3d9/d3d9_vertex_buffer.h"
#include "engine/d3d9/d3d9_vertex_declaration.h"
#include "engine/world/d3d9/rw_d3d9_light.h"
#include "engine/world/d3d9/rw_d3d9_vs_cache.h"
#include "engine/world/d3d9/rw_d3d9_vs_constants.h"
#include "engine/world/d3d9/rw_d3d9_vs_lights.h"
#include "engine/world/d3d9/rw_d3d9_vs_matrix.h"
#include "engine/world/rw_atomic.h"
#include "tests/engine/world/d3d9/lit_device_fixture.h"

namespace {

constexpr float kVsPixelPi = 3.14159265f;

// Marks in the shader description that the vertices have normals; DrawShader combines it with the
// fog type, which starts at bit 24.
constexpr RwUInt32 kNormalsBit = 1u << 21;

// The layout is tied to the vertex declaration in StartDevice: position at byte 0, normal at byte
// 12, 24 bytes in all. A change here needs the same change there.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
};

// The capabilities to report to the engine, with the generator level expected to follow from them.
struct DeviceKind {
    const char* name;
    DWORD vertexShaderVersion;
    INT dynamicFlowControlDepth;
    bool pixelFog;
    RwInt32 level;
};

// The last two pairs both report shader version 2.0; only the flow control depth of 24 raises the
// level to 2X.
const DeviceKind kDevices[] = {
    {"vs_1_1 vertex fog", D3DVS_VERSION(1, 1), 0, false, rwD3D9VSLEVEL11},
    {"vs_1_1 pixel fog", D3DVS_VERSION(1, 1), 0, true, rwD3D9VSLEVEL11},
    {"vs_2_0 vertex fog", D3DVS_VERSION(2, 0), 0, false, rwD3D9VSLEVEL20},
    {"vs_2_0 pixel fog", D3DVS_VERSION(2, 0), 0, true, rwD3D9VSLEVEL20},
    {"vs_2_x vertex fog", D3DVS_VERSION(2, 0), 24, false, rwD3D9VSLEVEL2X},
    {"vs_2_x pixel fog", D3DVS_VERSION(2, 0), 24, true, rwD3D9VSLEVEL2X},
};

// A 6 x 6 grid of quads in the object's xy plane, normals tilting outwards
// from the centre towards -z, where the camera is.
std::vector<Vertex> Grid() {
    auto at = [](int i, int j) {
        const float x = -3.0f + i, y = -3.0f + j;
        // The normal before scaling is (0.15x, 0.15y, -1), and 0.0225 is 0.15 squared. At the
        // corner (-3, -3) the length is about 1.185, giving roughly (-0.38, -0.38, -0.84).
        const float n = std::sqrt(0.0225f * (x * x + y * y) + 1.0f);
        return Vertex{x, y, 0.0f, 0.15f * x / n, 0.15f * y / n, -1.0f / n};
    };
    // Each quad becomes two separate triangles, so the list has 36 x 6 = 216 vertices and needs no
    // index buffer.
    std::vector<Vertex> v;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            for (auto [di, dj] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}})
                v.push_back(at(i + di, j + dj));
    return v;
}

// Draws one mesh along two paths that share everything in Draw and differ only in the setUp
// function they pass. A difference between the images therefore comes from transform, lighting or
// fog.
class VSPixels : public LitDevice, public ::testing::WithParamInterface<DeviceKind> {
protected:
    bool StartDevice() {
        // The capabilities have to be changed before Start, because the generator's level and fog
        // mode are settled from them when the device starts.
        D3D9TestConfig config = D3D9TestDefaultConfig();
        D3DCAPS9& caps = config.adapters[0].caps;
        caps.VertexShaderVersion = GetParam().vertexShaderVersion;
        caps.VS20Caps.DynamicFlowControlDepth = GetParam().dynamicFlowControlDepth;
        // Without this capability the generator must compute fog per vertex instead of leaving it
        // to the pixel stage.
        if (!GetParam().pixelFog) caps.RasterCaps &= ~(DWORD)D3DPRASTERCAPS_WFOG;
        if (!Start(config)) return false;
        camera = MakeCamera(0.5f, 12.0f, 3.0f);
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0},
                                              D3DDECL_END()};
        if (camera == nullptr || !RwD3D9CreateVertexDeclaration(elements, &declaration)) return false;
        // The object: a quarter turn about z, five units in front of the camera.
        world = {};
        world.right = {0, 1, 0};
        world.up = {-1, 0, 0};
        world.at = {0, 0, 1};
        world.pos = {0, 0, 5};
        world.flags = rwMATRIXTYPEORTHONORMAL;
        // Kept in a member because the shader path needs its colour for the light set, while fixed
        // function finds the light in the global list.
        ambient = MakeLight(rwLIGHTAMBIENT, {0.1f, 0.1f, 0.12f, 1}, 0, {0, 0, 0});
        AddGlobal(ambient);
        return true;
    }
    void TearDown() override {
        // The declaration is released while the device still exists; the base class's TearDown
        // comes last.
        if (declaration != nullptr) RwD3D9DeleteVertexDeclaration(declaration);
        declaration = nullptr;
        // The matrix that was set belongs to this fixture, so it must not stay selected beyond the
        // test.
        RwD3D9VSSetWorldMatrix(nullptr);
        LitDevice::TearDown();
    }

    // Clears, sets the fog and the common states and draws the grid with
    // whatever transform, lights or shader the caller set; the image.
    std::vector<DWORD> Draw(RwUInt32 fogType, const std::function<void()>& setUp) {
        // The camera update must begin before setUp runs, since that is when the view and
        // projection for the combined matrix are renewed.
        RwCameraBeginUpdate(camera);
        RwRGBA black = {0, 0, 0, 255};
        RwCameraClear(camera, &black, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        RwD3D9SetCullMode(rwCULLMODENONE);
        RwD3D9SetTextureRaster(nullptr, 0);
        // Both colour and alpha take the second argument, the diffuse colour, so the image shows
        // the lighting result with fog and nothing from a texture.
        RwD3D9SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        RwD3D9SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        RwD3D9SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        RwD3D9SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        RwD3D9SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        const float density = 0.12f;
        RwD3D9RenderStateSet(rwRENDERSTATEFOGENABLE, reinterpret_cast<void*>((uintptr_t)(fogType != 0)));
        RwD3D9RenderStateSet(rwRENDERSTATEFOGCOLOR, reinterpret_cast<void*>((uintptr_t)0xFF336699u));
        // Fog type 0 means no fog here and is expressed by the enable state alone; the type state
        // then gets 1 rather than 0.
        RwD3D9RenderStateSet(rwRENDERSTATEFOGTYPE, reinterpret_cast<void*>((uintptr_t)(fogType ? fogType : 1)));
        // The density is passed by address, unlike the states above, whose values are packed into
        // the pointer itself.
        RwD3D9RenderStateSet(rwRENDERSTATEFOGDENSITY, const_cast<float*>(&density));
        // Runs after the common states and before the draw, so what the caller sets is what the
        // draw uses.
        setUp();
        const std::vector<Vertex>& grid = mesh;
        IDirect3DVertexBuffer9* vb = nullptr;
        void* data = nullptr;
        RwUInt32 base = 0;
        std::vector<DWORD> pixels;
        if (!RwD3D9DynamicVertexBufferLock(sizeof(Vertex), (RwUInt32)grid.size(), &vb, &data, &base)) return pixels;
        std::memcpy(data, grid.data(), sizeof(Vertex) * grid.size());
        RwD3D9DynamicVertexBufferUnlock(vb);
        RwD3D9SetStreamSource(0, vb, 0, sizeof(Vertex));
        RwD3D9SetVertexDeclaration(declaration);
        // The lock hands out a place inside a larger shared buffer, so the draw starts at base and
        // not at vertex 0.
        RwD3D9DrawPrimitive(D3DPT_TRIANGLELIST, base, (RwUInt32)grid.size() / 3);
        RwCameraEndUpdate(camera);
        UINT w = 0, h = 0;
        // Read after the camera update has ended, when the drawing is complete.
        D3D9TestReadSurface(RwD3D9Globals.backBuffer, &pixels, &w, &h);
        return pixels;
    }

    // The reference image: transform, lights and material all go through the fixed-function
    // pipeline. Directional lights come from the global list, so local is null for them.
    std::vector<DWORD> DrawFixedFunction(RwUInt32 fogType, RwLight* local) {
        return Draw(fogType, [&] {
            // A shader left from the previous DrawShader would otherwise still be in use.
            RwD3D9SetVertexShader(nullptr);
            RwD3D9SetTransformWorld(&world);
            RwD3D9EnableGlobalLights(rwLIGHTFLAGATOMICS);
            if (local != nullptr) RwD3D9SetLocalLight(local);
            RwD3D9EnableLights(TRUE, rwOBJTYPEATOMIC);
            // Ambient and diffuse are 1 and specular is 0; with the white material the surface
            // colour equals the sum of the light it receives.
            const RwSurfaceProperties surface = {1.0f, 0.0f, 1.0f};
            const RwRGBA white = {255, 255, 255, 255};
            RwD3D9SetSurfaceProperties(&surface, &white, 0);
        });
    }

    // The order inside matters. The world matrix comes first because light positions are converted
    // to object space; writing the light constants fills the light counts into desc; and only the
    // finished desc can select the shader, whose record the fog constant needs.
    std::vector<DWORD> DrawShader(RwUInt32 fogType, const RwD3D9VSLightSet& set, bool keepFade) {
        return Draw(fogType, [&] {
            // Turns off the lights that the fixed-function drawing before it enabled.
            RwD3D9EnableLights(FALSE, rwOBJTYPEATOMIC);
            RwD3D9VSSetWorldMatrix(&world);
            // The light counts start at zero and are filled in by RwD3D9VSWriteLightConstants.
            RwD3D9VSDesc desc = kNormalsBit | fogType << 24;
            float constants[64 * 4] = {};
            RwD3D9VSWriteLightConstants(constants, &desc, &set, FALSE);
            // The one local light's group register follows c4 when there are
            // no directional lights; 1/radius 0 takes out the shader's fade.
            if (!keepFade && set.numDirectional == 0) constants[4] = 0.0f;
            RwD3D9VSConstantRecord record;
            IDirect3DVertexShader9* shader = RwD3D9VSGetShader(desc, &record);
            // A failed assertion leaves only this lambda; Draw still goes on to the draw call and
            // reports its image.
            ASSERT_NE(shader, nullptr) << std::hex << desc;
            D3DMATRIX combined;
            RwD3D9VSGetCombinedMatrix(&combined);
            // The four rows of the combined matrix fill c0 to c3, directly below the light block
            // that starts at c4.
            Device()->SetVertexShaderConstantF(0, &combined._11, 4);
            // Factors of 1 leave the colours as they are; the call is needed here for its upload.
            RwD3D9VSScaleLightConstants(constants, desc, 1.0f, 1.0f);
            RwD3D9VSSetFogConstant(desc, &record);
            RwD3D9SetVertexShader(shader);
        });
    }

    RwCamera* camera = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    RwMatrix world;
    RwLight* ambient = nullptr;
    // The grid is the default; a test may replace it before drawing, and both paths then use the
    // replacement.
    std::vector<Vertex> mesh = Grid();
};

// Returns the largest difference among red, green and blue and ignores alpha. For 0xFF102030 and
// 0xFF112230 the differences are 1, 2 and 0, so the result is 2.
int ChannelDifference(DWORD a, DWORD b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)));
    return worst;
}

}  // namespace

TEST_P(VSPixels, GeneratedShaderAgreesWithFixedFunction) {
    if (!StartDevice()) GTEST_SKIP() << "no window or device here";
    // Makes sure that the reported capabilities really led to the level named by the parameter;
    // otherwise the comparison could pass on a different kind of shader.
    ASSERT_EQ(RwD3D9VSGenerator.level, GetParam().level);
    ASSERT_EQ(RwD3D9VSGenerator.pixelFog != FALSE, GetParam().pixelFog);

    struct Scene {
        const char* name;
        RwUInt8 type;
        RwV3d position, at;
        // Zero stands for a light without a cone and leaves the angle unset.
        float coneDegrees;
    } scenes[] = {
        {"directional", rwLIGHTDIRECTIONAL, {0, 0, 0}, {0.4f, -0.3f, 1.0f}, 0},
        {"point", rwLIGHTPOINT, {1.0f, -1.0f, 2.5f}, {0, 0, 1}, 0},
        {"spot", rwLIGHTSPOT, {0.5f, 0.5f, 1.0f}, {0, 0, 1}, 25},
        {"soft spot", rwLIGHTSPOTSOFT, {0.5f, 0.5f, 1.0f}, {0.1f, 0, 1}, 40},
    };
    const char* fogNames[] = {"no fog", "linear fog", "exponential fog", "exponential squared fog"};
    for (const Scene& scene : scenes) {
        RwLight* light = MakeLight(scene.type, {0.7f, 0.6f, 0.3f, 1}, 10.0f, scene.position, scene.at);
        if (scene.coneDegrees != 0) RwLightSetConeAngle(light, scene.coneDegrees * kVsPixelPi / 180.0f);
        // The set is filled by hand, so this test covers constants and shaders without depending
        // on how lights are selected for an atomic.
        RwD3D9VSLightSet set = {};
        set.ambient = ambient->color;
        RwLight* local = nullptr;
        if (scene.type == rwLIGHTDIRECTIONAL) {
            // Fixed function takes directional lights from the global list, while the shader path
            // reads only the set, so the light has to be entered in both.
            AddGlobal(light);
            set.directional[set.numDirectional++] = light;
        } else {
            // The two paths fade point lights differently with distance (see
            // the next test); here both leave the fade out.
            RwD3D9LightGetExtension(light)->quadraticAttenuation = 0.0f;
            // With the quadratic coefficient at 0, coefficients (1, 0, 0) remain and the
            // fixed-function factor is 1 at any distance. DrawShader does its part by zeroing the
            // inverse radius.
            local = light;
            if (scene.type == rwLIGHTPOINT)
                set.point[set.numPoint++] = light;
            else
                set.spot[set.numSpot++] = light;
        }
        for (RwUInt32 fog = 0; fog < 4; ++fog) {
            SCOPED_TRACE(std::string(scene.name) + ", " + fogNames[fog]);
            const std::vector<DWORD> fixed = DrawFixedFunction(fog, local);
            const std::vector<DWORD> shaded = DrawShader(fog, set, false);
            // The sizes are asserted first because the loop below indexes both images by the same
            // i.
            ASSERT_EQ(fixed.size(), (size_t)(kSize * kSize));
            ASSERT_EQ(shaded.size(), fixed.size());
            int worst = 0, differing = 0;
            for (size_t i = 0; i < fixed.size(); ++i) {
                const int d = ChannelDifference(fixed[i], shaded[i]);
                worst = std::max(worst, d);
                // Only pixels more than one step apart are counted, and the first three are
                // reported in detail, so a broken shader does not flood the log. The worst
                // difference is still taken over the whole image.
                if (d > 1 && ++differing <= 3)
                    ADD_FAILURE() << "pixel (" << i % kSize << ", " << i / kSize << "): fixed function " << std::hex
                                  << fixed[i] << ", shader " << shaded[i];
            }
            // The image is lit and shaded, not a flat colour both paths could share.
            std::set<DWORD> distinct(fixed.begin(), fixed.end());
            EXPECT_GT(distinct.size(), 20u) << "a lit, shaded image";
            EXPECT_LE(worst, 1);
        }
        // The next scene must be lit by its own light and the ambient light alone.
        DestroyLight(light);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryShaderLevel, VSPixels, ::testing::ValuesIn(kDevices),
                         [](const ::testing::TestParamInfo<DeviceKind>& param) {
                             // Test names may hold only letters, digits and underscores, so
                             // "vs_1_1 pixel fog" becomes "vs_1_1_pixel_fog".
                             std::string name = param.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

// The one difference left between the paths: over the light's radius r a
// shader fades a point light as 1 - d/r, fixed function as 1 / (1 + 5 (d/r)^2)
// from the light's attenuation coefficients (1, 0, 5).
TEST_P(VSPixels, PointLightsFadeByTheirOwnRulesOnEachPath) {
    if (!StartDevice()) GTEST_SKIP() << "no window or device here";
    // A triangle facing the camera whose corners lie 3 units around the
    // object's origin, lit from 4 units in front of it: every corner is 5 units
    // from the light at a cosine of 0.8, so the triangle is one flat colour.
    mesh.clear();
    // The normals point straight at the camera instead of tilting, which keeps the angle to the
    // light equal at all three corners.
    for (int k = 0; k < 3; ++k) {
        const float angle = 2.0f * kVsPixelPi * k / 3.0f;
        mesh.push_back({3.0f * std::cos(angle), 3.0f * std::sin(angle), 0.0f, 0.0f, 0.0f, -1.0f});
    }
    // The object's origin is at z = 5 in the world, so a light at z = 1 is 4 units in front: the
    // corners are sqrt(9 + 16) = 5 away at a cosine of 4/5.
    RwLight* light = MakeLight(rwLIGHTPOINT, {0.7f, 0.6f, 0.3f, 1}, 10.0f, {0, 0, 1});
    RwD3D9VSLightSet set = {};
    set.ambient = ambient->color;
    set.point[set.numPoint++] = light;
    // One pixel is enough because the triangle has a single colour; index 16 x kSize + 16 is
    // column 16 of row 16.
    const DWORD fixed = DrawFixedFunction(0, light)[16 * kSize + 16];
    // Here the fade is kept, so the inverse radius of 0.1 stays in the constants.
    const DWORD shaded = DrawShader(0, set, true)[16 * kSize + 16];
    auto red = [](DWORD c) { return (int)((c >> 16) & 0xFF); };
    // At d/r = 0.5 the factors are 0.5 and 1 / 2.25 = 0.444. With 0.7 x 0.8 = 0.56 of red light
    // and 0.1 ambient, the shader gives about 97 and fixed function about 89, far enough apart for
    // a tolerance of 1 to tell the two rules from each other.
    const float linear = 1.0f - 5.0f / 10.0f, inverseSquare = 1.0f / (1.0f + 5.0f * 0.25f);
    EXPECT_NEAR(red(shaded), 255.0f * (0.1f + 0.7f * 0.8f * linear), 1.0f) << "shader: 1 - d/r";
    EXPECT_NEAR(red(fixed), 255.0f * (0.1f + 0.7f * 0.8f * inverseSquare), 1.0f) << "fixed function: 1/(1 + 5 (d/r)^2)";
}
