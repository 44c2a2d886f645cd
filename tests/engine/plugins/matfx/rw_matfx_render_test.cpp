// Effects drawn by the material-effects pipeline on the software device: a quad filling
// the view with uniform textures, so that every pixel is the effect's blend of known
// colours, drawn on devices whose caps allow one pass and on devices that force two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/plugins/matfx/rw_matfx_d3d9.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"
#include "matfx_fixture.h"
#include "tests/engine/world/d3d9/d3d9_world_fixture.h"

namespace {

// Runs small scenes through the real atomic and sector render calls, then compares one or two
// pixels read back from the back buffer with blends worked out in the test, and usually the number
// of draw calls as well. A test picks a device description, builds the scene on it with
// StartScene, adds a quad with Quad, fills in the material's effect slots and then draws. The
// scene objects live in the fixture, and StartScene tears down the previous ones and restarts the
// engine, so effects and materials must be set up after it. A draw result is meaningful only once
// the slots are complete, because the pipeline chooses its passes from them and from the device's
// caps.
constexpr int kSize = 16;
// The 26 low bits cover the texture-operation caps up to D3DTEXOPCAPS_LERP. The two
// bump-environment operations are taken out, so bump effects here have to come from emboss passes
// or pixel shaders.
constexpr DWORD kAllOps = 0x03FFFFFF & ~(D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE);

struct Colour {
    int r, g, b;
};
// Alpha is dropped, since the comparisons look at red, green and blue only.
Colour Of(RwRGBA c) { return {c.red, c.green, c.blue}; }
// Rounds to the nearest integer before limiting, so 100.39 becomes 100, 12.55 becomes 13 and an
// overflowing sum such as 300 becomes 255, as a saturating colour channel would.
int Clamp(double v) { return std::clamp((int)std::lround(v), 0, 255); }

// The devices the effects are drawn on.
struct Caps {
    const char* name;
    DWORD stages;
    DWORD ops;
    DWORD pixelShader;
};
const Caps kThreeStages = {"three stages", 3, kAllOps, 0};
const Caps kTwoStages = {"two stages", 2, kAllOps, 0};
const Caps kNoModulate2x = {"two stages without modulate-2x", 2, kAllOps & ~D3DTEXOPCAPS_MODULATE2X, 0};
const Caps kNoMultiplyAdd = {"three stages without multiply-add", 3, kAllOps & ~D3DTEXOPCAPS_MULTIPLYADD, 0};
const Caps kOneStage = {"one stage", 1, kAllOps, 0};
const Caps kShaders = {"pixel shaders", 3, kAllOps, D3DPS_VERSION(1, 1)};

class MatFXRender : public MatFXTest {
protected:
    // The scene goes first, while the engine that made its objects is still running; the base
    // class is torn down afterwards.
    void TearDown() override {
        EndScene();
        MatFXTest::TearDown();
    }
    // Can be called repeatedly within a test. The old scene is destroyed before the engine stops,
    // and the engine is started again so that flags derived from the device's caps match the new
    // description. A false answer means no window or no camera rasters, and callers skip the test
    // on it.
    bool StartScene(const Caps& device) {
        EndScene();
        Stop();
        if (!Start(kSize, kSize, MatFXDeviceConfig(device.stages, device.ops, device.pixelShader))) return false;
        camera = RwCameraCreate();
        RwCameraSetFrame(camera, RwFrameCreate());
        camera->frameBuffer = RwRasterCreate(kSize, kSize, 0, rwRASTERTYPECAMERA);
        camera->zBuffer = RwRasterCreate(kSize, kSize, 0, rwRASTERTYPEZBUFFER);
        // The half-size of the view at unit distance: at depth 5 the view reaches 2.5 units to
        // either side of the axis, which is what the quad has to cover.
        const RwV2d view = {0.5f, 0.5f};
        RwCameraSetViewWindow(camera, &view);
        RwCameraSetNearClipPlane(camera, 0.1f);
        RwCameraSetFarClipPlane(camera, 100.0f);
        const RwBBox box = {{10, 10, 10}, {-10, -10, -10}};
        world = RwWorldCreate(&box);
        RwWorldAddCamera(world, camera);
        return camera->frameBuffer != nullptr && camera->zBuffer != nullptr;
    }
    // Safe to call with nothing built or twice in a row, because members are tested before use and
    // reset to null. Users go before what they use: the atomic before its geometry, and the camera
    // leaves the world before either is destroyed.
    void EndScene() {
        if (atomic != nullptr) DestroyAtomic(atomic);
        if (geometry != nullptr) RwGeometryDestroy(geometry);
        atomic = nullptr;
        geometry = nullptr;
        if (world != nullptr) {
            RwWorldRemoveCamera(world, camera);
            // The engine would otherwise keep pointing at a world that is about to be freed.
            RwEngineInstance->curWorld = nullptr;
            RwWorldDestroy(world);
        }
        world = nullptr;
        if (camera != nullptr) {
            RwRasterDestroy(camera->frameBuffer);
            RwRasterDestroy(camera->zBuffer);
            // The frame is fetched before it is detached, since the camera no longer gives access
            // to it afterwards. Detaching first also means the camera is not left attached to a
            // destroyed frame.
            RwFrame* frame = RwCameraGetFrame(camera);
            RwCameraSetFrame(camera, nullptr);
            RwFrameDestroy(frame);
            RwCameraDestroy(camera);
        }
        camera = nullptr;
    }
    // A quad filling the view, drawn by the material-effects pipeline, with the given
    // geometry flags and prelit colour; answers its material.
    RwMaterial* Quad(RwUInt32 flags, RwRGBA prelit = {255, 255, 255, 255}) {
        geometry = MakeQuadGeometry(flags);
        // Without the prelit flag there may be no colour array; the loop then does nothing and the
        // prelit argument has no effect.
        for (int v = 0; v < 4 && geometry->preLitLum != nullptr; ++v)
            geometry->preLitLum[v] = prelit;
        atomic = MakeAtomic(geometry);
        RwMatFXAtomicSetPipeline(atomic);
        RwMatrix* m = RwFrameGetMatrix(RwAtomicGetFrame(atomic));
        // The scale replaces the matrix and the offset is applied after it, so the offset is not
        // scaled. A corner at 0 lands on -4 and one at 1 lands on 4, wider than the 2.5 units the
        // camera sees at depth 5, so the quad's edges stay out of the picture.
        const RwV3d scale = {8, 8, 8}, offset = {-4, -4, 5};
        RwMatrixScale(m, &scale, rwCOMBINEREPLACE);
        RwMatrixTranslate(m, &offset, rwCOMBINEPOST);
        // The matrix was changed in place, so the frame has to be told, or its world matrix could
        // stay as it was before the scale and offset.
        RwFrameMarkDirty(RwAtomicGetFrame(atomic));
        return geometry->matList.materials[0];
    }
    RwTexture* Uniform(const char* name, RwRGBA c, RwInt32 format = rwRASTERFORMAT8888) {
        return MakeTexture(
            name, 4, 4, [c](int, int) { return c; }, format);
    }
    // Draws the quad over a clear colour; the centre pixel, and the passes drawn.
    Colour Draw(int* passes = nullptr, RwRGBA clear = {0, 0, 0, 255}) {
        // The channels of -1 stand for a draw that could not be read back, a value that no real
        // pixel has. When the update cannot begin, the pass count is left as the caller set it.
        if (RwCameraBeginUpdate(camera) == nullptr) return {-1, -1, -1};
        RwCameraClear(camera, &clear, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        // With culling off the quad is drawn whichever way its triangles wind or its frame is
        // turned.
        RwD3D9SetCullMode(rwCULLMODENONE);
        // The call log is emptied after the clear and just before the render, so the count covers
        // the effect's own draw calls and nothing from earlier draws.
        D3D9TestClearCalls(Device());
        EXPECT_TRUE(RwD3D9AtomicRender(atomic));
        if (passes != nullptr) *passes = D3D9TestCallCount(Device(), "DrawIndexedPrimitive");
        RwCameraEndUpdate(camera);
        std::vector<DWORD> pixels;
        UINT w = 0, h = 0;
        D3D9TestReadSurface(RwD3D9Globals.backBuffer, &pixels, &w, &h);
        if (pixels.size() != (size_t)kSize * kSize) return {-1, -1, -1};
        // The centre pixel is index 8 * 16 + 8 = 136. It is packed with red in bits 16 to 23,
        // green in 8 to 15 and blue in 0 to 7.
        const DWORD p = pixels[(kSize / 2) * kSize + kSize / 2];
        return {(int)(p >> 16 & 0xFF), (int)(p >> 8 & 0xFF), (int)(p & 0xFF)};
    }

    // The fixture owns these four, and null means not made. EndScene relies on that, so a test
    // that replaces one has to destroy the old object itself.
    RwCamera* camera = nullptr;
    RwWorld* world = nullptr;
    RwGeometry* geometry = nullptr;
    RwAtomic* atomic = nullptr;
};

// One assertion covers the three channels, so a failure prints the whole colour next to the
// expected one. The tolerance absorbs rounding in 8-bit stages and between passes; it is per
// channel, not a sum.
void ExpectNear(Colour got, Colour want, const std::string& what, int tolerance = 2) {
    EXPECT_TRUE(std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
                std::abs(got.b - want.b) <= tolerance)
        << what << ": got (" << got.r << ", " << got.g << ", " << got.b << "), want (" << want.r << ", " << want.g
        << ", " << want.b << ")";
}

// The scenes add no lights, so brightness comes from the vertex colours. Left at their default
// white, they pass the textures through unchanged.
constexpr RwUInt32 kTexturedPrelit = rwGEOMFLAGONETEXSET | rwGEOMFLAGPRELIT;
// The three channels differ, so a swapped channel order would show up as a wrong colour.
const RwRGBA kBase = {200, 100, 50, 255};

// Checks that neither type costs an extra pass or changes the plain result when no UV matrix is
// set. With the vertex colour (128, 255, 64) over the base, red is 200 * 128 / 255 = 100, green
// stays 100 and blue is 50 * 64 / 255 = 13.
TEST_F(MatFXRender, PlainAndTransformMaterialsDrawTextureTimesDiffuse) {
    for (RwUInt32 type : {rwMATFXEFFECTNULL, rwMATFXEFFECTUVTRANSFORM}) {
        if (!StartScene(kThreeStages)) GTEST_SKIP() << "no window here";
        RwMaterial* m = Quad(kTexturedPrelit, {128, 255, 64, 255});
        RwMaterialSetTexture(m, Uniform("base", kBase, rwRASTERFORMAT888));
        RwMatFXMaterialSetEffects(m, type);
        int passes = 0;
        const Colour got = Draw(&passes);
        ExpectNear(got, {Clamp(200 * 128 / 255.0), 100, Clamp(50 * 64 / 255.0)}, "type " + std::to_string(type));
        EXPECT_EQ(passes, 1);
    }
}

struct EnvCase {
    const char* what;
    RwReal coefficient;
    RwRGBA env;
    RwInt32 format;
    RwUInt32 useSurfaceAlpha;
};

// The environment adds E x alpha x coefficient over the base, whichever form draws it.
TEST_F(MatFXRender, EnvironmentMapsAddTheirTextureByTheCoefficient) {
    // At coefficient 0.5 the opaque map adds about (20, 40, 60), giving (220, 140, 110). An alpha
    // of 128 halves that again, to about (210, 120, 80). In the last case the coefficient is under
    // half a step of a byte, so nothing is left to add and one pass is enough even on a single
    // stage.
    const EnvCase cases[] = {
        {"opaque map, half", 0.5f, {40, 80, 120, 255}, rwRASTERFORMAT888, 0},
        {"opaque map, full", 1.0f, {40, 80, 120, 255}, rwRASTERFORMAT888, 0},
        {"map with alpha", 0.5f, {40, 80, 120, 128}, rwRASTERFORMAT8888, 0},
        {"coefficient rounding to nothing", 0.001f, {40, 80, 120, 255}, rwRASTERFORMAT888, 0},
    };
    // The passes are matched to the cases by position, so a case added or moved above needs the
    // same change in every row here.
    struct Form {
        const Caps* device;
        int passes[4];  // per case
    };
    const Form forms[] = {
        {&kThreeStages, {1, 1, 2, 1}},    // multiply-add; the map with alpha needs a shader
        {&kNoMultiplyAdd, {2, 1, 2, 1}},  // only the additive form fits one pass
        {&kShaders, {1, 1, 1, 1}},
        {&kOneStage, {2, 2, 2, 1}},
    };
    for (const Form& form : forms) {
        for (size_t i = 0; i < std::size(cases); ++i) {
            const EnvCase& c = cases[i];
            const std::string what = std::string(form.device->name) + ", " + c.what;
            if (!StartScene(*form.device)) GTEST_SKIP() << "no window here";
            RwMaterial* m = Quad(kTexturedPrelit);
            RwMaterialSetTexture(m, Uniform("base", kBase, rwRASTERFORMAT888));
            RwMatFXMaterialSetEffects(m, rwMATFXEFFECTENVMAP);
            // The slot field is written directly and not through a setter, so the test takes the
            // slot's reference itself; the dictionary keeps its own.
            RwMatFXMaterialGetData(m)->slots[0].envTexture = RwTextureAddRef(Uniform("env", c.env, c.format));
            RwMatFXMaterialSetEnvMapCoefficient(m, c.coefficient);
            int passes = 0;
            const Colour got = Draw(&passes);
            // The expected value uses the same byte the pipeline works with, not the real
            // coefficient, so quantisation does not count as an error. A format without alpha
            // counts as fully opaque.
            const RwUInt8 k = RwMatFXEnvCoefficientByte(c.coefficient);
            const double scale = k / 255.0 * (c.format == rwRASTERFORMAT888 ? 1.0 : c.env.alpha / 255.0);
            ExpectNear(got, {Clamp(200 + 40 * scale), Clamp(100 + 80 * scale), Clamp(50 + 120 * scale)}, what, 3);
            EXPECT_EQ(passes, form.passes[i]) << what;
        }
    }
}

// The additive form is tried on the device once, at the first draw that wants it, and the answer
// is remembered in two flags. Here the validation is made to fail: the first draw still uses one
// pass, later ones use two, and the third draw shows that the single pass does not come back. Both
// forms must give 200 + 40, 100 + 80 and 50 + 120.
TEST_F(MatFXRender, AdditiveEnvironmentIsValidatedOnceAndAFailureForcesTwoPasses) {
    if (!StartScene(kNoMultiplyAdd)) GTEST_SKIP() << "no window here";
    RwMaterial* m = Quad(kTexturedPrelit);
    RwMaterialSetTexture(m, Uniform("base", kBase, rwRASTERFORMAT888));
    RwMatFXMaterialSetEffects(m, rwMATFXEFFECTENVMAP);
    RwMatFXMaterialGetData(m)->slots[0].envTexture =
        RwTextureAddRef(Uniform("env", {40, 80, 120, 255}, rwRASTERFORMAT888));
    RwMatFXMaterialSetEnvMapCoefficient(m, 1.0f);
    // This must hold before the first draw, or the injected failure below would never be reached
    // and the test would prove nothing.
    EXPECT_TRUE(RwMatFXD3D9Flags.additiveEnvToValidate);
    D3D9TestFailCall(Device(), "ValidateDevice", D3DERR_TOOMANYOPERATIONS);
    int first = 0, second = 0, third = 0;
    const Colour a = Draw(&first);
    EXPECT_FALSE(RwMatFXD3D9Flags.additiveEnvToValidate);
    EXPECT_FALSE(RwMatFXD3D9Flags.additiveEnvValidated);
    const Colour b = Draw(&second);
    Draw(&third);
    EXPECT_EQ(first, 1);  // the draw that validated still took its single pass
    EXPECT_EQ(second, 2);
    EXPECT_EQ(third, 2);
    ExpectNear(a, {240, 180, 170}, "validated draw");
    ExpectNear(b, {240, 180, 170}, "two passes");
}

// One expected pass count per device group. The single-stage device has no column, because two
// textures take two passes there whatever the factors.
struct DualCase {
    const char* what;
    RwUInt32 src, dest;
    RwUInt32 threeStagePasses, twoStagePasses, noModulate2xPasses;
};

// Computes the blend per channel from the base b, the second texture d and its alpha a. For (5, 6)
// with b = 200, d = 100 and alpha 128, the result is 100 * 0.502 + 200 * 0.498 = 150; for (9, 3)
// it is 2 * 200 * 100 / 255 = 157. Pairs not listed fall through to the plain product, so a new
// pair needs its own line unless it modulates.
Colour DualExpected(const DualCase& c, RwRGBA base, RwRGBA dual) {
    const double a = dual.alpha / 255.0;
    auto each = [&](int b, int d) -> int {
        if (c.src == 5 && c.dest == 6) return Clamp(d * a + b * (1 - a));
        if (c.src == 9 && c.dest == 3) return Clamp(2.0 * b * d / 255.0);
        if (c.src == 2 && c.dest == 2) return Clamp(b + d);
        if (c.src == 1 && c.dest == 5) return Clamp(b * a);
        return Clamp(b * d / 255.0);  // (9, 1) and (1, 3)
    };
    return {each(base.red, dual.red), each(base.green, dual.green), each(base.blue, dual.blue)};
}

// A second texture blended over the base by the factors, in one pass where the stages
// allow it and in two otherwise; white vertices make both forms the same blend.
TEST_F(MatFXRender, DualMaterialsBlendTheirSecondTextureByTheFactors) {
    const DualCase cases[] = {
        {"(5, 6) by the second texture's alpha", 5, 6, 1, 2, 2},
        {"(9, 1) modulate", 9, 1, 1, 1, 1},
        {"(1, 3) modulate", 1, 3, 1, 1, 1},
        {"(9, 3) modulate 2x", 9, 3, 1, 1, 2},
        {"(2, 2) add", 2, 2, 1, 1, 1},
        {"(1, 5) by alpha", 1, 5, 1, 1, 1},
        {"(2, 1) only the two-pass form", 2, 1, 2, 2, 2},
    };
    const RwRGBA dual = {100, 60, 200, 128};
    const Caps* devices[] = {&kThreeStages, &kTwoStages, &kNoModulate2x, &kOneStage};
    for (const DualCase& c : cases) {
        for (const Caps* device : devices) {
            const std::string what = std::string(device->name) + ", " + c.what;
            if (!StartScene(*device)) GTEST_SKIP() << "no window here";
            RwMaterial* m = Quad(kTexturedPrelit);
            RwMaterialSetTexture(m, Uniform("base", kBase, rwRASTERFORMAT888));
            RwMatFXMaterialSetEffects(m, rwMATFXEFFECTDUAL);
            RwMatFXMaterialGetData(m)->slots[0].dualTexture = RwTextureAddRef(Uniform("dual", dual));
            RwMatFXMaterialSetDualBlendModes(m, c.src, c.dest);
            int passes = 0;
            const Colour got = Draw(&passes);
            Colour want = DualExpected(c, kBase, dual);
            // DualExpected has no line for (2, 1) and would answer the product, so the expected
            // colour is replaced here.
            if (c.src == 2 && c.dest == 1) want = Of(dual);  // the second pass replaces the base
            ExpectNear(got, want, what, 3);
            const RwUInt32 expected = device == &kThreeStages ? c.threeStagePasses
                                      : device == &kTwoStages ? c.twoStagePasses
                                      : device == &kOneStage  ? 2u
                                                              : c.noModulate2xPasses;
            EXPECT_EQ((RwUInt32)passes, expected) << what;
        }
    }
}

// With two UV sets the dual texture reads the second set, in one pass and in two: a
// dual texture whose left half and right half differ, read at u 0.25 by the first set
// and at u 0.75 by the second.
TEST_F(MatFXRender, DualMaterialsWithTwoUVSetsReadTheSecondSet) {
    const RwRGBA left = {100, 60, 200, 255}, right = {250, 200, 20, 255};
    const Caps* devices[] = {&kThreeStages, &kOneStage};
    for (const Caps* device : devices) {
        for (RwUInt32 sets : {1u, 2u}) {
            const std::string what = std::string(device->name) + ", UV sets " + std::to_string(sets);
            if (!StartScene(*device)) GTEST_SKIP() << "no window here";
            // The number of sets is packed into the flags above the flag bits, next to the
            // multi-set flag; a single set uses the simpler flag.
            const RwUInt32 flags =
                sets == 2 ? (rwGEOMFLAGPRELIT | rwGEOMFLAGMULTITEXSET | 2u << rwGEOMFLAGTEXSETSHIFT) : kTexturedPrelit;
            RwMaterial* m = Quad(flags);
            for (RwInt32 v = 0; v < geometry->numVertices; ++v) {
                // All vertices get the same coordinate, so the quad shows one colour throughout.
                // On a texture 4 texels wide, u 0.25 falls between texels 0 and 1 and u 0.75
                // between 2 and 3, so even a filtered read stays within one half.
                geometry->texCoords[0][v] = {0.25f, 0.5f};
                if (sets == 2) geometry->texCoords[1][v] = {0.75f, 0.5f};
            }
            RwMaterialSetTexture(m, Uniform("base", kBase, rwRASTERFORMAT888));
            RwMatFXMaterialSetEffects(m, rwMATFXEFFECTDUAL);
            RwTexture* dual = MakeTexture("halves", 4, 4, [&](int x, int) { return x < 2 ? left : right; });
            RwMatFXMaterialGetData(m)->slots[0].dualTexture = RwTextureAddRef(dual);
            RwMatFXMaterialSetDualBlendModes(m, 9, 1);
            int passes = 0;
            const Colour got = Draw(&passes);
            EXPECT_EQ(passes, device == &kOneStage ? 2 : 1) << what;
            // Modulating (200, 100, 50) by the left half gives about (78, 24, 39) and by the right
            // half (196, 78, 4), far enough apart that reading the wrong set cannot pass.
            ExpectNear(got, DualExpected({"", 9, 1, 0, 0, 0}, kBase, sets == 2 ? right : left), what, 3);
        }
    }
}

// The second pass of a two-pass form draws its fog in the colour that leaves the fogged
// first pass as it is: white under a modulating blend, black under an adding one. The
// quad sits halfway through the fog, so each pass is half its colour and half the fog's.
TEST_F(MatFXRender, SecondPassesFogTowardsTheColourTheirBlendLeavesAlone) {
    const RwRGBA fog = {40, 80, 120, 255}, second = {100, 60, 200, 255};
    struct Case {
        const char* what;
        RwUInt32 type, src, dest;
        std::function<int(int first, int secondColour)> blend;  // over the fogged base
    };
    const double k = RwMatFXEnvCoefficientByte(0.5f) / 255.0;
    // Worked for red: the fogged base is 0.5 * 200 + 0.5 * 40 = 120. Modulating by a second pass
    // fogged to white gives 120 * (50 + 127.5) / 255 = 84, and adding one fogged to black gives
    // 120 + 50 = 170. The environment adds half as much again, weighted by its coefficient.
    const Case cases[] = {
        {"dual (9, 1)", rwMATFXEFFECTDUAL, 9, 1, [](int x, int d) { return Clamp(x * (0.5 * d + 0.5 * 255) / 255.0); }},
        {"dual (2, 2)", rwMATFXEFFECTDUAL, 2, 2, [](int x, int d) { return Clamp(x + 0.5 * d); }},
        {"environment", rwMATFXEFFECTENVMAP, 0, 0, [k](int x, int e) { return Clamp(x + 0.5 * e * k); }},
    };
    for (const Case& c : cases) {
        if (!StartScene(kOneStage)) GTEST_SKIP() << "no window here";
        // Linear fog runs from 4.5 to the far plane at 5.5, so the quad at depth 5 keeps (5.5 - 5)
        // / (5.5 - 4.5) = 0.5 of its own colour. Moving the quad or either plane changes the 0.5
        // used in the formulas.
        camera->fogPlane = 4.5f;
        RwCameraSetFarClipPlane(camera, 5.5f);
        RwD3D9RenderStateSet(rwRENDERSTATEFOGENABLE, reinterpret_cast<void*>((uintptr_t)1));
        RwD3D9RenderStateSet(rwRENDERSTATEFOGTYPE, reinterpret_cast<void*>((uintptr_t)rwFOGTYPELINEAR));
        const DWORD fogColour = 0xFF000000u | (DWORD)fog.red << 16 | (DWORD)fog.green << 8 | fog.blue;
        RwD3D9RenderStateSet(rwRENDERSTATEFOGCOLOR, reinterpret_cast<void*>((uintptr_t)fogColour));
        RwMaterial* m = Quad(kTexturedPrelit);
        RwMaterialSetTexture(m, Uniform("base", kBase, rwRASTERFORMAT888));
        RwMatFXMaterialSetEffects(m, c.type);
        RwMatFXEffectSlot& slot = RwMatFXMaterialGetData(m)->slots[0];
        if (c.type == rwMATFXEFFECTDUAL) {
            slot.dualTexture = RwTextureAddRef(Uniform("dual", second));
            RwMatFXMaterialSetDualBlendModes(m, c.src, c.dest);
        } else {
            slot.envTexture = RwTextureAddRef(Uniform("env", second, rwRASTERFORMAT888));
            RwMatFXMaterialSetEnvMapCoefficient(m, 0.5f);
        }
        int passes = 0;
        const Colour got = Draw(&passes);
        EXPECT_EQ(passes, 2) << c.what;
        // The base is fogged and rounded first and only then blended, in the order the two passes
        // reach the frame buffer.
        const auto channel = [&](int b, int f, int s) { return c.blend(Clamp(0.5 * b + 0.5 * f), s); };
        ExpectNear(got,
                   {channel(kBase.red, fog.red, second.red), channel(kBase.green, fog.green, second.green),
                    channel(kBase.blue, fog.blue, second.blue)},
                   c.what, 3);
        // The engine's fog colour is back for whatever draws next.
        RwUInt32 now = 0;
        RwD3D9GetRenderState(D3DRS_FOGCOLOR, &now);
        EXPECT_EQ(now, fogColour) << c.what;
        RwD3D9RenderStateSet(rwRENDERSTATEFOGENABLE, nullptr);
    }
}

// Unlike the additive environment, the draw that meets the failed validation already falls back to
// two passes, and the modulate2x flag stays cleared. Both draws must still show twice the product,
// about (157, 47, 78), so the fallback is not visible in the picture.
TEST_F(MatFXRender, FailedModulate2xValidationSwitchesTheSinglePassOffForGood) {
    if (!StartScene(kThreeStages)) GTEST_SKIP() << "no window here";
    RwMaterial* m = Quad(kTexturedPrelit);
    RwMaterialSetTexture(m, Uniform("base", kBase, rwRASTERFORMAT888));
    RwMatFXMaterialSetEffects(m, rwMATFXEFFECTDUAL);
    const RwRGBA dual = {100, 60, 200, 255};
    RwMatFXMaterialGetData(m)->slots[0].dualTexture = RwTextureAddRef(Uniform("dual", dual));
    RwMatFXMaterialSetDualBlendModes(m, 9, 3);
    D3D9TestFailCall(Device(), "ValidateDevice", D3DERR_TOOMANYOPERATIONS);
    int first = 0, second = 0;
    const Colour a = Draw(&first);
    const Colour b = Draw(&second);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
    EXPECT_FALSE(RwMatFXD3D9Flags.modulate2x);
    const Colour want = DualExpected({"", 9, 3, 0, 0, 0}, kBase, dual);
    ExpectNear(a, want, "validating draw", 3);
    ExpectNear(b, want, "later draw", 3);
}

// The quad has neither vertex colours nor normals, and the world has no lights. White effect
// textures would brighten the pixel if they were added regardless. The blue clear colour tells a
// quad drawn black from one not drawn at all, and the tolerance is zero.
TEST_F(MatFXRender, UnlitMeshesWithLightingOffDrawBlackWhateverTheirEffect) {
    for (RwUInt32 type : {rwMATFXEFFECTENVMAP, rwMATFXEFFECTDUAL, rwMATFXEFFECTBUMPMAP}) {
        if (!StartScene(kThreeStages)) GTEST_SKIP() << "no window here";
        RwMaterial* m = Quad(rwGEOMFLAGONETEXSET);
        RwMaterialSetTexture(m, Uniform("base", kBase, rwRASTERFORMAT888));
        RwMatFXMaterialSetEffects(m, type);
        RwMatFXEffectSlot& slot = RwMatFXMaterialGetData(m)->slots[0];
        slot.envTexture = type == rwMATFXEFFECTENVMAP ? RwTextureAddRef(Uniform("env", {255, 255, 255, 255})) : nullptr;
        slot.envCoefficient = 1.0f;
        slot.dualTexture = type == rwMATFXEFFECTDUAL ? RwTextureAddRef(Uniform("dual", {255, 255, 255, 255})) : nullptr;
        ExpectNear(Draw(nullptr, {0, 0, 255, 255}), {0, 0, 0}, "type " + std::to_string(type), 0);
    }
}

// The bumped texture is drawn darkened by its alpha and then lightened by its alpha at the
// shifted coordinates: with a uniform texture the two halves add up to the texture.
TEST_F(MatFXRender, BumpMapsDrawEmbossedInTwoPassesOrThroughAShader) {
    struct Case {
        const Caps* device;
        bool withEnv;
        int passes;
    };
    const Case cases[] = {
        {&kThreeStages, false, 2},
        {&kShaders, false, 1},
        {&kThreeStages, true, 3},  // emboss, then the environment added in its own pass
        {&kShaders, true, 1},
    };
    const RwRGBA bumpedColour = {120, 60, 30, 128}, envColour = {40, 80, 100, 255};
    for (const Case& c : cases) {
        const std::string what = std::string(c.device->name) + (c.withEnv ? ", with environment" : "");
        if (!StartScene(*c.device)) GTEST_SKIP() << "no window here";
        RwMaterial* m = Quad(kTexturedPrelit | rwGEOMFLAGNORMALS);
        RwMaterialSetTexture(m, Uniform("base", kBase, rwRASTERFORMAT888));
        RwMatFXMaterialSetEffects(m, c.withEnv ? rwMATFXEFFECTBUMPENVMAP : rwMATFXEFFECTBUMPMAP);
        RwMatFXMaterialData* data = RwMatFXMaterialGetData(m);
        // A combined effect keeps its bump half in slot 0 and its environment half in slot 1. The
        // bumped texture takes the place of the base, so kBase does not appear in the expected
        // colour; with the environment at half strength the result is about (140, 100, 80).
        data->slots[0].bumpedTexture = RwTextureAddRef(Uniform("bumped", bumpedColour));
        data->slots[0].bumpTexelScale = 0.25f;
        data->slots[0].bumpCoefficient = 1.0f;
        if (c.withEnv) {
            data->slots[1].envTexture = RwTextureAddRef(Uniform("env", envColour, rwRASTERFORMAT888));
            data->slots[1].envCoefficient = 0.5f;
        }
        int passes = 0;
        const Colour got = Draw(&passes);
        const double k = c.withEnv ? RwMatFXEnvCoefficientByte(0.5f) / 255.0 : 0.0;
        ExpectNear(got, {Clamp(120 + 40 * k), Clamp(60 + 80 * k), Clamp(30 + 100 * k)}, what, 3);
        EXPECT_EQ(passes, c.passes) << what;
    }
    // Without a bumped texture, and a material texture without alpha, the base is drawn.
    if (!StartScene(kThreeStages)) GTEST_SKIP() << "no window here";
    RwMaterial* m = Quad(kTexturedPrelit);
    RwMaterialSetTexture(m, Uniform("base", kBase, rwRASTERFORMAT888));
    RwMatFXMaterialSetEffects(m, rwMATFXEFFECTBUMPMAP);
    int passes = 0;
    ExpectNear(Draw(&passes), Of(kBase), "no bumped texture");
    EXPECT_EQ(passes, 1);
}

// The shader forms not reached above: the environment without a base texture, and bump
// with environment weighted by the surface alpha (environment with and without alpha).
TEST_F(MatFXRender, PixelShadersWeightTheEnvironmentAsTheirFormulas) {
    if (!StartScene(kShaders)) GTEST_SKIP() << "no window here";
    RwMaterial* m = Quad(rwGEOMFLAGPRELIT, {100, 100, 100, 255});
    RwMatFXMaterialSetEffects(m, rwMATFXEFFECTENVMAP);
    const RwRGBA env = {200, 120, 40, 128};
    RwMatFXMaterialGetData(m)->slots[0].envTexture = RwTextureAddRef(Uniform("env", env));
    RwMatFXMaterialSetEnvMapCoefficient(m, 0.5f);
    int passes = 0;
    const double a = 128 / 255.0;
    ExpectNear(Draw(&passes), {Clamp(100 + 200 * a * 0.5), Clamp(100 + 120 * a * 0.5), Clamp(100 + 40 * a * 0.5)},
               "environment without base", 3);
    EXPECT_EQ(passes, 1);

    const RwRGBA bumped = {120, 60, 30, 64};
    // With an alpha of 64 this is 0.502. The weight w is then about 0.126 with the environment's
    // alpha and 0.251 without it, so red is expected near 145 and 170, which keeps the two
    // formulas apart.
    const double twiceA = 2 * 64 / 255.0;  // the alpha of both bump halves
    for (bool envAlpha : {true, false}) {
        if (!StartScene(kShaders)) GTEST_SKIP() << "no window here";
        RwMaterial* b = Quad(kTexturedPrelit | rwGEOMFLAGNORMALS);
        RwMatFXMaterialSetEffects(b, rwMATFXEFFECTBUMPENVMAP);
        RwMatFXMaterialData* data = RwMatFXMaterialGetData(b);
        data->slots[0].bumpedTexture = RwTextureAddRef(Uniform("bumped", bumped));
        data->slots[1].envTexture =
            RwTextureAddRef(envAlpha ? Uniform("env", env) : Uniform("env", {200, 120, 40, 255}, rwRASTERFORMAT888));
        data->slots[1].envCoefficient = 0.5f;
        data->slots[1].envUseSurfaceAlpha = 1;
        const double w = twiceA * 0.5 * (envAlpha ? a : 1.0);
        ExpectNear(Draw(&passes), {Clamp(120 + 200 * w), Clamp(60 + 120 * w), Clamp(30 + 40 * w)},
                   envAlpha ? "weighted, environment with alpha" : "weighted, environment without alpha", 3);
        EXPECT_EQ(passes, 1);
    }
}

// A base transform moves the texture: a texture split in two colours along u, moved by
// half its width, swaps the colours seen at two pixels.
TEST_F(MatFXRender, BaseTransformsMoveTheTextureCoordinates) {
    RwMatrix half;
    RwMatrixSetIdentity(&half);
    // The position part of the matrix is what shifts the coordinates, here u by half a texture.
    // RwMatrixUpdate follows because the field was written by hand.
    half.pos.x = 0.5f;
    RwMatrixUpdate(&half);
    Colour seen[2][2];
    for (int moved = 0; moved < 2; ++moved) {
        if (!StartScene(kThreeStages)) GTEST_SKIP() << "no window here";
        RwMaterial* m = Quad(kTexturedPrelit);
        RwTexture* split = MakeTexture(
            "split", 4, 4,
            [](int x, int) {
                return x < 2 ? RwRGBA{255, 0, 0, 255} : RwRGBA{0, 255, 0, 255};
            },
            rwRASTERFORMAT888);
        // The shifted coordinates run past 1 and must wrap round to the other half; clamping would
        // repeat the edge colour instead of swapping.
        RwTextureSetAddressing(split, rwTEXTUREADDRESSWRAP);
        RwMaterialSetTexture(m, split);
        RwMatFXMaterialSetEffects(m, rwMATFXEFFECTUVTRANSFORM);
        // The slot keeps the address of the matrix, so the matrix has to stay alive while the quad
        // is drawn.
        RwMatFXMaterialGetData(m)->slots[0].baseUVMatrix = moved ? &half : nullptr;
        if (RwCameraBeginUpdate(camera) == nullptr) GTEST_SKIP() << "no window here";
        RwRGBA clear = {0, 0, 0, 255};
        RwCameraClear(camera, &clear, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        RwD3D9SetCullMode(rwCULLMODENONE);
        ASSERT_TRUE(RwD3D9AtomicRender(atomic));
        RwCameraEndUpdate(camera);
        std::vector<DWORD> pixels;
        UINT w = 0, h = 0;
        ASSERT_TRUE(D3D9TestReadSurface(RwD3D9Globals.backBuffer, &pixels, &w, &h));
        for (int i = 0; i < 2; ++i) {
            // Columns 4 and 11 have their centres at 4.5 and 11.5, equally far from the middle of
            // the 16-pixel row, so they see opposite halves of the texture. The drawing is done by
            // hand here because Draw returns the centre pixel only.
            const DWORD p = pixels[8 * kSize + (i == 0 ? 4 : 11)];
            seen[moved][i] = {(int)(p >> 16 & 0xFF), (int)(p >> 8 & 0xFF), (int)(p & 0xFF)};
        }
    }
    // Guards the swap check below: if both pixels had the same colour, it would pass without any
    // movement.
    EXPECT_NE(seen[0][0].r, seen[0][1].r);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(seen[1][i].r, seen[0][1 - i].r) << i;
        EXPECT_EQ(seen[1][i].g, seen[0][1 - i].g) << i;
    }
}

// The usage flags are read after a draw, so whatever the pipeline asks of the geometry while
// drawing is already recorded. The same material on the three-stage device must not ask for
// tangents.
TEST_F(MatFXRender, BumpMaterialsAskForTangentsOnlyWhenPixelShadersDrawThem) {
    for (const Caps* device : {&kShaders, &kThreeStages}) {
        if (!StartScene(*device)) GTEST_SKIP() << "no window here";
        RwMaterial* m = Quad(kTexturedPrelit | rwGEOMFLAGNORMALS);
        RwMatFXMaterialSetEffects(m, rwMATFXEFFECTBUMPMAP);
        RwMatFXMaterialGetData(m)->slots[0].bumpedTexture = RwTextureAddRef(Uniform("bumped", {9, 9, 9, 128}));
        Draw();
        const bool tangents = (RwD3D9GeometryGetUsageFlags(geometry) & rwD3D9USAGETANGENTS) != 0;
        EXPECT_EQ(tangents, device == &kShaders) << device->name;
    }
}

// World sectors draw through the material-effects sector pipeline with the same passes:
// an untextured green sector adds half its environment map.
TEST_F(MatFXRender, SectorsDrawTheirEffectsThroughTheSectorPipeline) {
    for (const Caps* device : {&kThreeStages, &kOneStage}) {
        if (!StartScene(*device)) GTEST_SKIP() << "no window here";
        // The root of this world is used directly as a sector and filled with a quad, so no atomic
        // is made and EndScene skips that part.
        auto* sector = reinterpret_cast<RwWorldSector*>(world->rootSector);
        RwMaterial* m = MakeQuadSector(world, sector);
        world->flags = rwGEOMFLAGPRELIT;
        RwMatFXMaterialSetEffects(m, rwMATFXEFFECTENVMAP);
        RwMatFXMaterialGetData(m)->slots[0].envTexture =
            RwTextureAddRef(Uniform("env", {40, 80, 120, 255}, rwRASTERFORMAT888));
        RwMatFXMaterialSetEnvMapCoefficient(m, 0.5f);
        RwMatFXWorldSectorSetPipeline(sector);
        ASSERT_NE(sector->pipeline, nullptr);
        const RwRGBA clear = {0, 0, 0, 255};
        ASSERT_NE(RwCameraBeginUpdate(camera), nullptr);
        RwCameraClear(camera, const_cast<RwRGBA*>(&clear), rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        RwD3D9SetCullMode(rwCULLMODENONE);
        D3D9TestClearCalls(Device());
        ASSERT_TRUE(RwD3D9WorldSectorRender(sector));
        const int passes = D3D9TestCallCount(Device(), "DrawIndexedPrimitive");
        RwCameraEndUpdate(camera);
        std::vector<DWORD> pixels;
        UINT w = 0, h = 0;
        ASSERT_TRUE(D3D9TestReadSurface(RwD3D9Globals.backBuffer, &pixels, &w, &h));
        const DWORD p = pixels[(kSize / 2) * kSize + kSize / 2];
        // The green vertex colour (0, 255, 0) plus half of (40, 80, 120) gives (20, 295, 60), and
        // green saturates at 255.
        ExpectNear({(int)(p >> 16 & 0xFF), (int)(p >> 8 & 0xFF), (int)(p & 0xFF)}, {20, 255, 60}, device->name);
        EXPECT_EQ(passes, device == &kOneStage ? 2 : 1) << device->name;
    }
}

// Sphere-map coordinates come from the camera-space normal: a quad turned one way shows
// one half of a two-colour map and turned the other way the other half.
TEST_F(MatFXRender, EnvironmentCoordinatesFollowTheNormal) {
    Colour seen[2];
    for (int side = 0; side < 2; ++side) {
        if (!StartScene(kThreeStages)) GTEST_SKIP() << "no window here";
        // Black vertex colours leave the environment map as the only light in the pixel, so the
        // colour read back is the map's own.
        RwMaterial* m = Quad(rwGEOMFLAGPRELIT | rwGEOMFLAGNORMALS, {0, 0, 0, 255});
        RwMatrix* frame = RwFrameGetMatrix(RwAtomicGetFrame(atomic));
        const RwV3d scale = {8, 8, 8}, centre = {-4, -4, 0}, yAxis = {0, 1, 0}, away = {0, 0, 5};
        // The order matters: the quad is scaled, moved so that its middle is on the axis, turned,
        // and only then pushed to depth 5. Turning it after the last move would swing it out of
        // the view instead of turning it in place.
        RwMatrixScale(frame, &scale, rwCOMBINEREPLACE);
        RwMatrixTranslate(frame, &centre, rwCOMBINEPOST);
        RwMatrixRotate(frame, &yAxis, side == 0 ? 40.0f : -40.0f, rwCOMBINEPOST);
        RwMatrixTranslate(frame, &away, rwCOMBINEPOST);
        RwFrameMarkDirty(RwAtomicGetFrame(atomic));
        RwMatFXMaterialSetEffects(m, rwMATFXEFFECTENVMAP);
        RwTexture* halves = MakeTexture(
            "halves", 4, 4,
            [](int x, int) {
                return x < 2 ? RwRGBA{255, 0, 0, 255} : RwRGBA{0, 0, 255, 255};
            },
            rwRASTERFORMAT888);
        // Clamping keeps a filtered read near one edge of the map from mixing in the colour of the
        // opposite edge.
        RwTextureSetAddressing(halves, rwTEXTUREADDRESSCLAMP);
        RwMatFXMaterialGetData(m)->slots[0].envTexture = RwTextureAddRef(halves);
        RwMatFXMaterialSetEnvMapCoefficient(m, 1.0f);
        seen[side] = Draw();
    }
    // Each side shows one whole colour of the map, and the two sides differ.
    for (const Colour& c : seen) {
        // The limits leave no room for a mixture, so a coordinate near the middle of the map,
        // where the two colours meet, fails as well.
        EXPECT_TRUE((c.r > 250 && c.b < 5) || (c.b > 250 && c.r < 5)) << c.r << " " << c.g << " " << c.b;
    }
    EXPECT_NE(seen[0].r, seen[1].r);
}

}  // namespace
