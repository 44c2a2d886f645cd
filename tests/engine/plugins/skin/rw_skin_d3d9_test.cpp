// Skinned rendering on the software device: device limits and blend-element types as
// tables, the path a skin takes by caps, one posed grid drawn on the processor path and
// on the shader path compared with each other and with the pose worked out here, and
// damaged skins drawn without reading outside their arrays.
#include "engine/plugins/skin/rw_skin_d3d9.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_raster.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/core/rw_texture.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/plugins/matfx/rw_matfx_d3d9.h"
#include "engine/plugins/matfx/rw_matfx_skin_vs.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_material_texture.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"
#include "platform/d3d9/d3d9_testing.h"
#include "platform/win32/win32_testing.h"
#include "support/clump_writer.h"
#include "tests/engine/d3d9/driver_fixture.h"
#include "tests/support/fuzz_seed.h"

namespace {

constexpr int kSize = 64;
constexpr RwReal kDepth = 5.0f;  // the atomic's distance in front of the camera

TEST(SkinLimits, FollowTheDeviceCaps) {
    struct Case {
        const char* what;
        DWORD devCaps, vs, ps, constants;
        bool usable;
        RwUInt32 boneLimit;
    };
    const DWORD hw = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    const Case cases[] = {
        {"96 constants", hw, D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 1), 96, true, 28},
        {"256 constants", hw, D3DVS_VERSION(2, 0), D3DPS_VERSION(1, 4), 256, true, 81},
        {"pixel shader 1.0", hw, D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 0), 96, false, 0},
        {"vertex shader 1.0", hw, D3DVS_VERSION(1, 0), D3DPS_VERSION(2, 0), 96, false, 0},
        {"no hardware transform", 0, D3DVS_VERSION(2, 0), D3DPS_VERSION(2, 0), 256, false, 0},
        {"fewer registers than the matrices", hw, D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 1), 8, true, 0},
    };
    for (const Case& c : cases) {
        D3DCAPS9 caps = {};
        caps.DevCaps = c.devCaps;
        caps.VertexShaderVersion = c.vs;
        caps.PixelShaderVersion = c.ps;
        caps.MaxVertexShaderConst = c.constants;
        const RwSkinD3D9Limits l = RwSkinD3D9LimitsFromCaps(&caps);
        EXPECT_EQ(l.hardwareTransform != FALSE, c.devCaps != 0) << c.what;
        EXPECT_EQ(l.shadersUsable != FALSE, c.usable) << c.what;
        EXPECT_EQ(l.constants, c.usable ? c.constants : 0u) << c.what;
        EXPECT_EQ(l.shaderBoneLimit, c.boneLimit) << c.what;
    }
}

TEST(SkinLimits, BlendElementTypesTakeTheFirstSupportedEntry) {
    struct Case {
        RwUInt32 weights, declTypes;
        RwInt32 weightType;
        RwUInt32 indexType;
    };
    const RwUInt32 all = 0x3FF;
    const Case cases[] = {
        {0, all, -1, D3DDECLTYPE_SHORT2},
        {1, all, -1, D3DDECLTYPE_SHORT2},
        {2, all, D3DDECLTYPE_USHORT2N, D3DDECLTYPE_SHORT2},
        {2, D3DDTCAPS_DEC3N | D3DDTCAPS_UBYTE4N, D3DDECLTYPE_DEC3N, D3DDECLTYPE_SHORT2},
        {3, all, D3DDECLTYPE_DEC3N, D3DDECLTYPE_UBYTE4},
        {3, D3DDTCAPS_SHORT4N, D3DDECLTYPE_SHORT4N, D3DDECLTYPE_SHORT4},
        {4, all, D3DDECLTYPE_USHORT4N, D3DDECLTYPE_UBYTE4},
        {4, D3DDTCAPS_UBYTE4N, D3DDECLTYPE_UBYTE4N, D3DDECLTYPE_SHORT4},
        {4, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLTYPE_SHORT4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RwSkinBlendWeightType(c.weights, c.declTypes), c.weightType) << c.weights << " " << c.declTypes;
        EXPECT_EQ(RwSkinBlendIndexType(c.weights, c.declTypes), c.indexType) << c.weights << " " << c.declTypes;
    }
}

// How the test skin is built: which two bones of how many nodes its vertices use, the
// weights per vertex, and damaged values.
struct SkinShape {
    RwUInt8 bone0 = 0, bone1 = 1;
    RwInt32 nodes = 2;
    RwUInt32 maxWeights = 2;
    RwReal weightScale = 1.0f;  // weights multiplied by this (sums other than 1)
    bool overweight = false;    // one vertex with a first weight of 1.2
    RwUInt8 strayBone = 0;      // non-zero: one vertex names this bone past the hierarchy
    RwUInt32 usedBones = 0;     // non-zero: the used-bone list is bones 0 to this - 1
    bool partition = false;     // partition data: bone0 in slot 0, bone1 in slot 1
    bool badPartition = false;  // partition data naming runs, bones and slots past their arrays
    bool textured = false;      // one UV set and a filtered checker texture
    bool lit = false;           // normals tilting outwards, lit by an ambient and a directional light
    RwUInt32 effect = 0;        // a material effect over a uniform base texture and flat prelit colour
};

// The colours of the effect grid: prelit, base, environment (added at half strength)
// and dual (modulating) textures. White vertices make the one-pass and the two-pass
// dual forms the same blend (the second pass modulates by the vertex colour again).
constexpr RwRGBA kFlatPrelit = {255, 255, 255, 255};
constexpr RwRGBA kEffectBase = {200, 150, 100, 255};
constexpr RwRGBA kEffectEnv = {40, 80, 120, 255};
constexpr RwRGBA kEffectDual = {128, 255, 64, 255};
constexpr RwReal kEnvCoefficient = 0.5f;

constexpr int kColumns = 8, kRows = 4;

RwV3d GridVertex(int i, int j) { return {-2.0f + 4.0f * i / kColumns, -1.0f + 2.0f * j / kRows, 0.0f}; }

// Bone 1's weight of a grid vertex: 0 left of the middle, 1 right of it, 0.5 on it.
RwReal RightWeight(int i, RwUInt32 maxWeights) {
    if (2 * i == kColumns) return maxWeights < 2 ? 1.0f : 0.5f;
    return 2 * i > kColumns ? 1.0f : 0.0f;
}

// Bone 1's pose in the atomic's space: a turn of 30 degrees about z and a lift.
RwMatrix BonePose() {
    RwMatrix m = {};
    const RwReal c = std::cos(0.5236f), s = std::sin(0.5236f);
    m.right = {c, s, 0};
    m.up = {-s, c, 0};
    m.at = {0, 0, 1};
    m.pos = {0.2f, 0.9f, 0};
    m.flags = rwMATRIXTYPEORTHONORMAL;
    return m;
}

RwV3d Transform(const RwMatrix& m, const RwV3d& p) {
    return {p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x,
            p.x * m.right.y + p.y * m.up.y + p.z * m.at.y + m.pos.y,
            p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z};
}

class SkinDevice : public ::testing::Test {
public:
    void SetUp() override {
        Win32TestReset();
        D3D9TestResetConfig();
    }
    void TearDown() override {
        if (atomic_ != nullptr) {
            RwFrame* frame = RwAtomicGetFrame(atomic_);
            RwAtomicDestroy(atomic_);
            RwFrameDestroy(frame);  // frees the hierarchy it holds
        }
        atomic_ = nullptr;
        for (RwLight* light : lights_) {
            rwLinkListRemoveLLLink(&light->inWorld);
            RwFrame* frame = RwLightGetFrame(light);
            RwLightSetFrame(light, nullptr);
            RwLightDestroy(light);
            RwFrameDestroy(frame);
        }
        lights_.clear();
        if (world_ != nullptr) {
            RwWorldRemoveCamera(world_, camera_);
            RwEngineInstance->curWorld = nullptr;
            RwWorldDestroy(world_);
        }
        world_ = nullptr;
        for (RwTexture* t : effectTextures_)
            RwMaterialGetTextureFunctions()->destroy(t);
        effectTextures_.clear();
        for (RwRaster* r : effectRasters_)
            RwRasterDestroy(r);
        effectRasters_.clear();
        if (texture_ != nullptr) RwMaterialGetTextureFunctions()->destroy(texture_);
        texture_ = nullptr;
        if (raster_ != nullptr) RwRasterDestroy(raster_);
        raster_ = nullptr;
        if (camera_ != nullptr) {
            RwFrame* frame = RwCameraGetFrame(camera_);
            RwRasterDestroy(camera_->frameBuffer);
            RwRasterDestroy(camera_->zBuffer);
            RwCameraSetFrame(camera_, nullptr);
            RwFrameDestroy(frame);
            RwCameraDestroy(camera_);
        }
        camera_ = nullptr;
        DriverEngineStop();
        D3D9TestResetConfig();
        Win32TestReset();
        if (window_ != nullptr) DestroyWindow(window_);
        window_ = nullptr;
    }

    // Starts the engine with the skin plugins on a device with these caps; false when
    // there is no window here.
    bool Start(const D3DCAPS9& caps) {
        D3D9TestConfig config = D3D9TestDefaultConfig();
        config.adapters[0].caps = caps;
        D3D9TestSetConfig(config);
        window_ = DriverTestWindow(kSize, kSize);
        if (window_ == nullptr) return false;
        RwD3D9InstallDriver();
        if (!RwEngineInit(nullptr, 0, 0x40000)) return false;
        if (!RwWorldPluginAttach() || !RwD3D9WorldAttach() || !RwHAnimPluginAttach() ||
            (effects_ && !RwMatFXPluginAttach()) || !RwSkinPluginAttach())
            return false;
        static HWND openWindow;
        openWindow = window_;
        if (!RwEngineOpen(&openWindow) || !RwEngineSetVideoMode(0) || !RwEngineStart()) return false;
        camera_ = RwCameraCreate();
        RwCameraSetFrame(camera_, RwFrameCreate());
        camera_->frameBuffer = RwRasterCreate(kSize, kSize, 0, rwRASTERTYPECAMERA);
        camera_->zBuffer = RwRasterCreate(kSize, kSize, 0, rwRASTERTYPEZBUFFER);
        const RwV2d viewWindow = {1.0f, 1.0f};
        RwCameraSetViewWindow(camera_, &viewWindow);
        RwCameraSetNearClipPlane(camera_, 0.5f);
        RwCameraSetFarClipPlane(camera_, 20.0f);
        return camera_->frameBuffer != nullptr && camera_->zBuffer != nullptr;
    }

    // A prelit grid of kColumns x kRows quads skinned to two bones, on a frame kDepth in
    // front of the camera, with a hierarchy whose bone1 takes BonePose and every other
    // node the atomic's own place.
    RwAtomic* MakeSkinnedGrid(const SkinShape& shape) {
        const int nv = (kColumns + 1) * (kRows + 1);
        const bool textured = shape.textured || shape.effect != 0;
        const RwUInt32 format = shape.lit ? rwGEOMFLAGNORMALS | rwGEOMFLAGLIGHTING | rwGEOMFLAGMATCOLOR
                                          : rwGEOMFLAGPRELIT | (textured ? rwGEOMFLAGONETEXSET : 0u) |
                                                (shape.effect != 0 ? rwGEOMFLAGNORMALS : 0u);
        RwGeometry* g = RwGeometryCreate(nv, 2 * kColumns * kRows, format);
        if (shape.lit) Light();
        RwMaterial* material = RwMaterialCreate();
        material->color = {230, 200, 160, 255};
        if (shape.textured) RwMaterialSetTexture(material, Checker());
        if (shape.effect != 0) SetEffect(material, shape.effect);
        for (int i = 0; i <= kColumns; ++i)
            for (int j = 0; j <= kRows; ++j) {
                const int v = i * (kRows + 1) + j;
                g->morphTarget[0].verts[v] = GridVertex(i, j);
                if (g->preLitLum != nullptr)
                    g->preLitLum[v] = shape.effect != 0
                                          ? kFlatPrelit
                                          : RwRGBA{(RwUInt8)(90 + 18 * i), (RwUInt8)(70 + 35 * j), 200, 255};
                if (shape.lit) {
                    const RwV3d p = GridVertex(i, j);
                    const RwReal n = std::sqrt(0.09f * (p.x * p.x + p.y * p.y) + 1.0f);
                    g->morphTarget[0].normals[v] = {0.3f * p.x / n, 0.3f * p.y / n, -1.0f / n};
                }
                if (shape.effect != 0) g->morphTarget[0].normals[v] = {0.0f, 0.0f, -1.0f};  // facing the camera
                if (textured) g->texCoords[0][v] = {1.25f * i / kColumns, 0.25f * j / kRows};
            }
        int t = 0;
        for (int i = 0; i < kColumns; ++i)
            for (int j = 0; j < kRows; ++j) {
                const auto v = (RwUInt16)(i * (kRows + 1) + j);
                const auto right = (RwUInt16)(v + kRows + 1);
                RwGeometryTriangleSetVertices(g, &g->triangles[t], v, right, (RwUInt16)(v + 1));
                RwGeometryTriangleSetMaterial(g, &g->triangles[t++], material);
                RwGeometryTriangleSetVertices(g, &g->triangles[t], (RwUInt16)(v + 1), right, (RwUInt16)(right + 1));
                RwGeometryTriangleSetMaterial(g, &g->triangles[t++], material);
            }
        RwMaterialDestroy(material);
        RwMorphTargetCalcBoundingSphere(&g->morphTarget[0], &g->morphTarget[0].boundingSphere);
        RwGeometryUnlock(g);

        const RwUInt32 bones = (RwUInt32)std::max<RwInt32>(shape.nodes, 2);
        RwSkin* skin = RwSkinCreate(bones, shape.usedBones != 0 ? shape.usedBones : 2, nv);
        skin->usedBones[0] = shape.bone0;
        skin->usedBones[1] = shape.bone1;
        for (RwUInt32 b = 0; b < shape.usedBones; ++b)
            skin->usedBones[b] = (RwUInt8)b;
        skin->maxWeightsPerVertex = shape.maxWeights;
        for (RwUInt32 b = 0; b < bones; ++b)
            RwMatrixSetIdentity(&skin->inverseBoneMatrices[b]);
        for (int i = 0; i <= kColumns; ++i)
            for (int j = 0; j <= kRows; ++j) {
                const int v = i * (kRows + 1) + j;
                const RwReal right = RightWeight(i, shape.maxWeights);
                RwReal* w = &skin->vertexBoneWeights[4 * v];
                w[0] = (1.0f - right) * shape.weightScale;
                w[1] = right * shape.weightScale;
                skin->vertexBoneIndices[v] = (RwUInt32)shape.bone0 | (RwUInt32)shape.bone1 << 8;
            }
        if (shape.overweight) {
            RwReal* w = &skin->vertexBoneWeights[4 * OverweightVertex()];
            w[0] = 1.2f;
            w[1] = 0.3f;
        }
        if (shape.partition || shape.badPartition) {
            const RwUInt32 bytes = bones + 2 * (1 + 2);
            skin->partitionBlock = RwMalloc(bytes, 0);
            auto* block = static_cast<RwUInt8*>(skin->partitionBlock);
            std::memset(block, 0xFF, bones);
            skin->boneSlotMap = block;
            skin->meshRunRanges = block + bones;
            skin->boneRuns = skin->meshRunRanges + 2;
            skin->partitionBoneLimit = 2;
            skin->partitionMeshCount = 1;
            skin->partitionRunCount = 2;
            const RwUInt8 good[] = {0, 2, shape.bone0, 1, shape.bone1, 1};
            const RwUInt8 bad[] = {1, 9, shape.bone0, 200, 250, 9};
            std::memcpy(skin->meshRunRanges, shape.badPartition ? bad : good, 6);
            skin->boneSlotMap[shape.bone0] = 0;
            skin->boneSlotMap[shape.bone1] = shape.badPartition ? 250 : 1;
        }
        if (shape.strayBone != 0) skin->vertexBoneIndices[0] = shape.strayBone | (RwUInt32)shape.strayBone << 8;
        RwSkinGeometrySetSkin(g, skin);

        RwFrame* frame = RwFrameCreate();
        RwMatrix* m = RwFrameGetMatrix(frame);
        m->pos = {0, 0, kDepth};
        m->flags = rwMATRIXTYPEORTHONORMAL;
        RwFrameMarkDirty(frame);
        RwHAnimHierarchy* h = RwHAnimHierarchyCreate(shape.nodes, nullptr, nullptr, 0, 36);
        for (RwInt32 n = 0; n < shape.nodes; ++n) {
            RwMatrix& pose = h->pMatrixArray[n];
            RwMatrixSetIdentity(&pose);
            pose.pos = {0, 0, kDepth};
            pose.flags = rwMATRIXTYPEORTHONORMAL;
        }
        // World pose of bone1: BonePose in the atomic's space, then the atomic's place.
        RwMatrix lifted = BonePose();
        lifted.pos.z += kDepth;
        h->pMatrixArray[shape.bone1] = lifted;
        RwHAnimFrameSetHierarchy(frame, h);

        atomic_ = RwAtomicCreate();
        RwAtomicSetFrame(atomic_, frame);
        RwAtomicSetGeometry(atomic_, g, 0);
        RwGeometryDestroy(g);  // the atomic holds it
        RwSkinAtomicSetHierarchy(atomic_, h);
        atomic_->pipeline = RwSkinGetPipeline(shape.effect != 0 ? rwSKINPIPELINEMATFX : rwSKINPIPELINEPLAIN);
        return atomic_;
    }
    // A 4 x 4 texture of one colour, held by the test until it ends.
    RwTexture* Uniform(RwRGBA c) {
        RwRaster* raster = RwRasterCreate(4, 4, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT888);
        auto* texture = static_cast<IDirect3DTexture9*>(RwD3D9RasterGetTexture(raster));
        D3DLOCKED_RECT lr;
        texture->LockRect(0, &lr, nullptr, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] =
                    0xFF000000u | (DWORD)c.red << 16 | (DWORD)c.green << 8 | c.blue;
        texture->UnlockRect(0);
        RwTexture* t = rwNamedTextureCreate("uniform", "", raster);
        rwNamedTextureSetFilterAddressing(t,
                                          rwFILTERPOINT | (rwTEXTUREADDRESSWRAP << 8) | (rwTEXTUREADDRESSWRAP << 12));
        effectTextures_.push_back(t);
        effectRasters_.push_back(raster);
        return t;
    }
    void SetEffect(RwMaterial* material, RwUInt32 effect) {
        RwMaterialSetTexture(material, Uniform(kEffectBase));
        RwMatFXMaterialSetEffects(material, effect);
        RwMatFXEffectSlot& slot = RwMatFXMaterialGetData(material)->slots[0];
        if (effect == rwMATFXEFFECTENVMAP) {
            slot.envTexture = Uniform(kEffectEnv);
            RwMaterialGetTextureFunctions()->addRef(slot.envTexture);
            RwMatFXMaterialSetEnvMapCoefficient(material, kEnvCoefficient);
        } else if (effect == rwMATFXEFFECTDUAL) {
            slot.dualTexture = Uniform(kEffectDual);
            RwMaterialGetTextureFunctions()->addRef(slot.dualTexture);
            RwMatFXMaterialSetDualBlendModes(material, 9, 1);  // destination colour x dual, nothing kept
        }
    }
    // A world made current with an ambient light and a directional light from the upper
    // left, behind the camera.
    void Light() {
        const RwBBox box = {{100, 100, 100}, {-100, -100, -100}};
        world_ = RwWorldCreate(&box);
        // The camera's begin-update makes its world the current one.
        RwWorldAddCamera(world_, camera_);
        const RwRGBAReal ambient = {0.2f, 0.2f, 0.25f, 1}, sun = {0.8f, 0.75f, 0.6f, 1};
        for (RwUInt8 type : {rwLIGHTAMBIENT, rwLIGHTDIRECTIONAL}) {
            RwLight* light = RwLightCreate(type);
            RwLightSetColor(light, type == rwLIGHTAMBIENT ? &ambient : &sun);
            RwFrame* frame = RwFrameCreate();
            RwMatrix* m = RwFrameGetMatrix(frame);
            const RwReal k = 1.0f / std::sqrt(0.36f + 0.16f + 1.0f), r = 1.0f / std::sqrt(1.0f + 0.36f);
            m->at = {-0.6f * k, -0.4f * k, 1.0f * k};
            m->right = {r, 0.0f, 0.6f * r};
            m->up = {m->at.y * m->right.z - m->at.z * m->right.y, m->at.z * m->right.x - m->at.x * m->right.z,
                     m->at.x * m->right.y - m->at.y * m->right.x};
            m->flags = rwMATRIXTYPEORTHONORMAL;
            RwFrameMarkDirty(frame);
            RwLightSetFrame(light, frame);
            rwLinkListAddLLLink(&world_->directionalLightList, &light->inWorld);
            lights_.push_back(light);
        }
    }
    // A 16 x 16 texture of 4 x 4 checks, filtered linearly and wrapped.
    RwTexture* Checker() {
        raster_ = RwRasterCreate(16, 16, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
        auto* texture = static_cast<IDirect3DTexture9*>(RwD3D9RasterGetTexture(raster_));
        D3DLOCKED_RECT lr;
        texture->LockRect(0, &lr, nullptr, 0);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                static_cast<DWORD*>(lr.pBits)[y * lr.Pitch / 4 + x] = ((x / 4 + y / 4) & 1) ? 0xFFFFFFFFu : 0xFF6080A0u;
        texture->UnlockRect(0);
        texture_ = rwNamedTextureCreate("checker", "", raster_);
        rwNamedTextureSetFilterAddressing(texture_,
                                          rwFILTERLINEAR | (rwTEXTUREADDRESSWRAP << 8) | (rwTEXTUREADDRESSWRAP << 12));
        return texture_;
    }
    static int OverweightVertex() { return 1 * (kRows + 1) + 2; }

    std::vector<DWORD> Draw() {
        RwCameraBeginUpdate(camera_);
        RwRGBA black = {0, 0, 0, 255};
        RwCameraClear(camera_, &black, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        RwD3D9SetCullMode(rwCULLMODENONE);
        EXPECT_TRUE(RwD3D9AtomicRender(atomic_));
        RwCameraEndUpdate(camera_);
        std::vector<DWORD> pixels;
        UINT w = 0, h = 0;
        D3D9TestReadSurface(RwD3D9Globals.backBuffer, &pixels, &w, &h);
        return pixels;
    }

    RwSkin* Skin() const { return RwSkinGeometryGetSkin(atomic_->geometry); }

    HWND window_ = nullptr;
    RwCamera* camera_ = nullptr;
    RwAtomic* atomic_ = nullptr;
    RwTexture* texture_ = nullptr;
    RwRaster* raster_ = nullptr;
    RwWorld* world_ = nullptr;
    std::vector<RwLight*> lights_;
    bool effects_ = false;  // start with the material-effects plugin
    std::vector<RwTexture*> effectTextures_;
    std::vector<RwRaster*> effectRasters_;
};

struct DeviceKind {
    const char* name;
    std::function<void(D3DCAPS9&)> change;
    bool shader;
};

const DeviceKind kDevices[] = {
    {"vs_2_0", [](D3DCAPS9&) {}, true},
    {"vs_1_1", [](D3DCAPS9& c) { c.VertexShaderVersion = D3DVS_VERSION(1, 1); }, true},
    {"no pixel shaders", [](D3DCAPS9& c) { c.PixelShaderVersion = D3DPS_VERSION(1, 0); }, false},
    {"software transform", [](D3DCAPS9& c) { c.DevCaps &= ~(DWORD)D3DDEVCAPS_HWTRANSFORMANDLIGHT; }, false},
    {"no stream offsets",
     [](D3DCAPS9& c) {
         c.PixelShaderVersion = 0;
         c.DevCaps2 &= ~(DWORD)D3DDEVCAPS2_STREAMOFFSET;
     },
     false},
};

TEST_F(SkinDevice, PathFollowsTheShaderBoneLimit) {
    struct Case {
        const char* what;
        DWORD constants;
        RwUInt32 usedBones;
        RwUInt32 partitionLimit;  // 0: no partition data
        bool shader;
    };
    const Case cases[] = {
        {"28 bones in 96 registers", 96, 28, 0, true},
        {"29 bones in 96 registers", 96, 29, 0, false},
        {"a partition limit within the registers", 96, 40, 28, true},
        {"a partition limit past them", 96, 20, 29, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D3DCAPS9 caps = D3D9TestDefaultCaps();
        caps.MaxVertexShaderConst = c.constants;
        if (!Start(caps)) {
            if (window_ == nullptr) GTEST_SKIP() << "no window here";
            FAIL() << "engine start";
        }
        SkinShape shape;
        shape.nodes = 40;
        shape.usedBones = c.usedBones;
        MakeSkinnedGrid(shape);
        RwSkin* skin = Skin();
        if (c.partitionLimit != 0) {
            skin->partitionBlock = RwMalloc(skin->numBones + 4, 0);
            std::memset(skin->partitionBlock, 0, skin->numBones + 4);
            skin->boneSlotMap = static_cast<RwUInt8*>(skin->partitionBlock);
            skin->meshRunRanges = skin->boneSlotMap + skin->numBones;
            skin->boneRuns = skin->meshRunRanges + 2;
            skin->partitionBoneLimit = c.partitionLimit;
            skin->partitionMeshCount = 1;
            skin->partitionRunCount = 1;
        }
        Draw();
        EXPECT_EQ(skin->paletteBoneCount, c.partitionLimit != 0 ? c.partitionLimit : c.usedBones);
        EXPECT_EQ(skin->useVertexShader != 0, c.shader);
        TearDown();
        SetUp();
    }
}

// The posed grid's triangles in pixels, with their bounds.
struct ScreenTriangle {
    RwV3d v[3];
    RwReal x0, x1, y0, y1;
};

std::vector<ScreenTriangle> ScreenTriangles(const std::vector<RwV3d>& screen, const RwGeometry* g) {
    std::vector<ScreenTriangle> out;
    for (RwInt32 t = 0; t < g->numTriangles; ++t) {
        ScreenTriangle s;
        for (int e = 0; e < 3; ++e)
            s.v[e] = screen[g->triangles[t].vertIndex[e]];
        s.x0 = std::min({s.v[0].x, s.v[1].x, s.v[2].x});
        s.x1 = std::max({s.v[0].x, s.v[1].x, s.v[2].x});
        s.y0 = std::min({s.v[0].y, s.v[1].y, s.v[2].y});
        s.y1 = std::max({s.v[0].y, s.v[1].y, s.v[2].y});
        out.push_back(s);
    }
    return out;
}

bool InsideGrid(const std::vector<ScreenTriangle>& triangles, RwReal px, RwReal py) {
    for (const ScreenTriangle& t : triangles) {
        // Outside its bounds a point is inside no triangle (and the sweep over every
        // pixel stays quick in the sanitizer build).
        if (px < t.x0 || px > t.x1 || py < t.y0 || py > t.y1) continue;
        int positive = 0, negative = 0;
        for (int e = 0; e < 3; ++e) {
            const RwV3d& a = t.v[e];
            const RwV3d& b = t.v[(e + 1) % 3];
            const RwReal d = (px - a.x) * (b.y - a.y) - (py - a.y) * (b.x - a.x);
            positive += d > 0;
            negative += d < 0;
        }
        if (positive == 3 || negative == 3) return true;
    }
    return false;
}

// Whether pixel (x, y) is covered by the posed grid: 1 when its centre and every point
// 1.5 pixels around it are, 0 when none is, -1 on the outline (not decided).
int Coverage(const std::vector<ScreenTriangle>& triangles, int x, int y) {
    const RwReal cx = (RwReal)x + 0.5f, cy = (RwReal)y + 0.5f;
    const RwReal r = 1.5f, d = 1.06f;
    const RwReal offsets[9][2] = {{0, 0}, {r, 0}, {-r, 0}, {0, r}, {0, -r}, {d, d}, {-d, d}, {d, -d}, {-d, -d}};
    int inside = 0;
    for (const auto& o : offsets)
        inside += InsideGrid(triangles, cx + o[0], cy + o[1]);
    return inside == 9 ? 1 : inside == 0 ? 0 : -1;
}

// The grid's vertices posed here by the weights the skin holds, in pixels. The shader
// path's two-weight elements store the first weight and its rest to 1 (summed
// weights restore the sum of 1 there); the processor blends the weights as they are.
std::vector<RwV3d> ExpectedScreen(const RwGeometry* g, const RwSkin* skin, bool restoredSum) {
    const RwMatrix pose = BonePose();
    RwMatrix identity;
    RwMatrixSetIdentity(&identity);
    std::vector<RwV3d> out;
    for (RwInt32 v = 0; v < g->numVertices; ++v) {
        const RwV3d p = g->morphTarget[0].verts[v];
        RwReal w[4];
        std::memcpy(w, &skin->vertexBoneWeights[4 * v], sizeof(w));
        if (restoredSum) w[1] = 1.0f - w[0];
        const RwUInt32 indices = skin->vertexBoneIndices[v];
        RwV3d q = {0, 0, 0};
        const int count = w[0] >= 1.0f ? 1 : 2;
        for (int k = 0; k < count; ++k) {
            const RwUInt32 bone = (indices >> (8 * k)) & 0xFF;
            const RwReal weight = count == 1 ? 1.0f : w[k];
            const RwV3d b = Transform(bone == skin->usedBones[1] ? pose : identity, p);
            q = {q.x + weight * b.x, q.y + weight * b.y, q.z + weight * b.z};
        }
        // The camera looks down +z from the origin; the engine's x runs to the left.
        const RwReal z = q.z + kDepth;
        out.push_back({(1.0f - q.x / z) * 0.5f * kSize, (1.0f - q.y / z) * 0.5f * kSize, z});
    }
    return out;
}

int ChannelDifference(DWORD a, DWORD b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF)));
    return worst;
}

// Draws the shape on every device kind: the path is the one the caps allow, the images
// agree within one colour step (across both paths unless the shape's weights do not
// sum to 1), and the covered pixels are those of the pose worked out here.
void CheckPaths(SkinDevice& test, const SkinShape& shape, const std::function<void(D3DCAPS9&)>& base,
                const std::function<void(SkinDevice&, bool shader)>& after = nullptr) {
    const bool sumsToOne = shape.weightScale == 1.0f;
    std::vector<DWORD> references[2];
    for (const DeviceKind& kind : kDevices) {
        SCOPED_TRACE(kind.name);
        D3DCAPS9 caps = D3D9TestDefaultCaps();
        if (base) base(caps);
        kind.change(caps);
        if (!test.Start(caps)) {
            if (test.window_ == nullptr) GTEST_SKIP() << "no window here";
            FAIL() << "engine start";
        }
        test.MakeSkinnedGrid(shape);
        const std::vector<DWORD> pixels = test.Draw();
        ASSERT_EQ(pixels.size(), (size_t)(kSize * kSize));
        EXPECT_EQ(test.Skin()->useVertexShader != 0, kind.shader);
        // Twice: the second frame reuses the instance and takes the palette afresh.
        const std::vector<DWORD> again = test.Draw();
        EXPECT_EQ(again, pixels);

        const std::vector<RwV3d> screen =
            ExpectedScreen(test.atomic_->geometry, test.Skin(), kind.shader && !sumsToOne);
        const std::vector<ScreenTriangle> triangles = ScreenTriangles(screen, test.atomic_->geometry);
        std::vector<int> expected(pixels.size());
        int wrong = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                const int e = expected[y * kSize + x] = Coverage(triangles, x, y);
                const bool drawn = (pixels[y * kSize + x] & 0xFFFFFF) != 0;
                if (e >= 0 && drawn != (e == 1) && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " drawn " << drawn;
            }
        EXPECT_GT(std::count(expected.begin(), expected.end(), 1), 100);
        std::vector<DWORD>& reference = references[sumsToOne ? 0 : kind.shader];
        if (reference.empty()) {
            reference = pixels;
        } else {
            // Blend weights stored in fixed point move outline pixels by a rounding step.
            int worst = 0;
            for (size_t i = 0; i < pixels.size(); ++i)
                if (expected[i] >= 0) worst = std::max(worst, ChannelDifference(pixels[i], reference[i]));
            EXPECT_LE(worst, 1);
        }
        if (after) after(test, kind.shader);
        test.TearDown();
        test.SetUp();
    }
}

TEST_F(SkinDevice, TwoWeightsDrawTheSamePoseOnEveryPath) { CheckPaths(*this, SkinShape{}, nullptr); }

TEST_F(SkinDevice, FourWeightsAndOneWeightDrawThePose) {
    for (RwUInt32 weights : {4u, 3u, 1u}) {
        SCOPED_TRACE(weights);
        SkinShape shape;
        shape.maxWeights = weights;
        CheckPaths(*this, shape, nullptr);
    }
}

TEST_F(SkinDevice, LitSkinsShadeTheirPosedNormalsAlikeOnEveryPath) {
    SkinShape shape;
    shape.lit = true;
    CheckPaths(*this, shape, nullptr);
}

TEST_F(SkinDevice, TexturedSkinsDrawAlikeOnEveryPath) {
    SkinShape shape;
    shape.textured = true;
    CheckPaths(*this, shape, nullptr);
}

// Skinned effects on the effects skin pipeline, on every path and with one texture
// stage (the processor path then draws the effect in a second pass): the images agree
// within one colour step, and pixels inside the unmoved half and inside the posed half
// hold the effect's colour worked out here.
TEST_F(SkinDevice, EffectsDrawOnTheProcessorAndShaderPathsAlike) {
    const auto modulate = [](int a, int b) { return a * b / 255.0; };
    struct Case {
        const char* what;
        RwUInt32 effect;
        std::function<double(int prelit, int base, int env, int dual)> channel;
    };
    const Case cases[] = {
        {"environment", rwMATFXEFFECTENVMAP,
         [&](int p, int b, int e, int) {
             return modulate(p, b) + e * RwMatFXEnvCoefficientByte(kEnvCoefficient) / 255.0;
         }},
        {"dual", rwMATFXEFFECTDUAL, [&](int p, int b, int, int d) { return modulate((int)modulate(p, b), d); }},
    };
    struct Stages {
        const char* what;
        DWORD stages;
        int processorPasses;
    };
    const Stages forms[] = {{"every stage", 8, 1}, {"one stage", 1, 2}};
    // Inside the left half (bone 0, where the grid stays) and around the middle of the
    // right half as bone 1 poses it.
    const RwMatrix pose = BonePose();
    const RwV3d points[] = {{-1.0f, 0.0f, 0.0f}, {-1.5f, 0.4f, 0.0f}, Transform(pose, {1.5f, 0.0f, 0.0f})};
    effects_ = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Stages& form : forms) {
            SCOPED_TRACE(form.what);
            SkinShape shape;
            shape.effect = c.effect;
            const auto stages = [&](D3DCAPS9& caps) {
                caps.MaxTextureBlendStages = form.stages;
                caps.MaxSimultaneousTextures = form.stages;
            };
            CheckPaths(*this, shape, stages, [&](SkinDevice& t, bool shader) {
                IDirect3DDevice9* device = RwD3D9Globals.device;
                D3D9TestClearCalls(device);
                const std::vector<DWORD> pixels = t.Draw();
                EXPECT_EQ(D3D9TestCallCount(device, "DrawIndexedPrimitive"), shader ? 1 : form.processorPasses);
                const auto want = [&](int shift) {
                    const auto pick = [shift](RwRGBA v) { return shift == 16 ? v.red : shift == 8 ? v.green : v.blue; };
                    const double v =
                        c.channel(pick(kFlatPrelit), pick(kEffectBase), pick(kEffectEnv), pick(kEffectDual));
                    return std::clamp((int)std::lround(v), 0, 255);
                };
                for (const RwV3d& p : points) {
                    const int x = (int)((1.0f - p.x / kDepth) * 0.5f * kSize);
                    const int y = (int)((1.0f - p.y / kDepth) * 0.5f * kSize);
                    const DWORD got = pixels[y * kSize + x];
                    for (int shift : {16, 8, 0})
                        EXPECT_NEAR((int)(got >> shift & 0xFF), want(shift), 3)
                            << "pixel " << x << "," << y << " channel " << shift;
                }
            });
        }
    }
}

// Bump maps read the blended positions back from the geometry's own buffer, so the
// processor path blends skins with a bump material in place; other effects take fresh
// dynamic space. An engine started later without the effect plugin asks nothing of it.
TEST_F(SkinDevice, BumpMaterialsBlendInPlaceOnTheEffectsPipeline) {
    struct Case {
        const char* what;
        bool effects;
        RwUInt32 effect;
        bool inPlace;
    };
    const Case cases[] = {
        {"bump", true, rwMATFXEFFECTBUMPMAP, true},
        {"bump and environment", true, rwMATFXEFFECTBUMPENVMAP, true},
        {"environment", true, rwMATFXEFFECTENVMAP, false},
        {"no effect plugin", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D3DCAPS9 caps = D3D9TestDefaultCaps();
        caps.PixelShaderVersion = D3DPS_VERSION(1, 0);
        effects_ = c.effects;
        if (!Start(caps)) {
            if (window_ == nullptr) GTEST_SKIP() << "no window here";
            FAIL() << "engine start";
        }
        SkinShape shape;
        shape.effect = c.effect;
        MakeSkinnedGrid(shape);
        if (c.effects) {
            EXPECT_EQ(atomic_->pipeline, RwSkinGetPipeline(rwSKINPIPELINEMATFX));
            const RwSkinD3D9NodeData* data = RwSkinGetPipelineNodeData(rwSKINPIPELINEMATFX);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->render, RwMatFXD3D9RenderCallBack);
            EXPECT_EQ(data->vsMeshRender, nullptr);  // no usable shaders
        }
        Draw();
        const RwD3D9ResEntry* data = RwD3D9ResEntryGetData(atomic_->geometry->repEntry);
        EXPECT_EQ(data->vertexStream[0].managed != 0, c.inPlace);
        EXPECT_EQ(data->vertexStream[0].sharedDynamic != 0, !c.inPlace);
        TearDown();
        SetUp();
    }
}

// A material that gains a bump map after the skin was instanced moves the blend into
// the geometry's own buffer from the next frame on, and back out when it loses it; the
// image stays the same.
TEST_F(SkinDevice, BumpMapsAddedLaterMoveTheBlendTarget) {
    D3DCAPS9 caps = D3D9TestDefaultCaps();
    caps.PixelShaderVersion = D3DPS_VERSION(1, 0);
    effects_ = true;
    if (!Start(caps)) {
        if (window_ == nullptr) GTEST_SKIP() << "no window here";
        FAIL() << "engine start";
    }
    SkinShape shape;
    shape.textured = true;
    MakeSkinnedGrid(shape);
    const auto inPlace = [&] {
        return RwD3D9ResEntryGetData(atomic_->geometry->repEntry)->vertexStream[0].managed != 0;
    };
    const std::vector<DWORD> before = Draw();
    EXPECT_FALSE(inPlace());
    RwMaterial* material = atomic_->geometry->matList.materials[0];
    RwMatFXMaterialSetEffects(material, rwMATFXEFFECTBUMPMAP);
    EXPECT_EQ(Draw(), before);
    EXPECT_TRUE(inPlace());
    EXPECT_EQ(Draw(), before);
    RwMatFXMaterialSetEffects(material, rwMATFXEFFECTNULL);
    EXPECT_EQ(Draw(), before);
    EXPECT_FALSE(inPlace());
}

// Atomics read from a model file take the effects skin pipeline when their
// effects-enabled word is set, else the plain one. The enabled clump seeds the clump
// fuzz target.
TEST_F(SkinDevice, ReadAtomicsWithEffectsEnabledTakeTheEffectsSkinPipeline) {
    effects_ = true;
    if (!Start(D3D9TestDefaultCaps())) {
        if (window_ == nullptr) GTEST_SKIP() << "no window here";
        FAIL() << "engine start";
    }
    MakeSkinnedGrid(SkinShape{});
    const RwInt32 offset = RwAtomicGetPluginOffset(rwID_MATERIALEFFECTSPLUGIN);
    ASSERT_GE(offset, 0);
    for (const RwUInt32 enabled : {0u, 1u}) {
        RwClump* clump = RwClumpCreate();
        RwFrame* root = RwFrameCreate();
        RwClumpSetFrame(clump, root);
        RwAtomic* a = RwAtomicCreate();
        RwAtomicSetGeometry(a, atomic_->geometry, 0);
        RwAtomicSetFrame(a, root);
        RwClumpAddAtomic(clump, a);
        // Set as the word's own reader leaves it.
        std::memcpy(reinterpret_cast<RwUInt8*>(a) + offset, &enabled, sizeof(enabled));
        const std::vector<uint8_t> file = WriteClumpFile(clump);
        RwClumpDestroy(clump);
        if (enabled != 0) {
            std::vector<uint8_t> seed = {0};  // the clump form of the fuzz target
            seed.insert(seed.end(), file.begin(), file.end());
            WriteFuzzSeed("clump_stream_fuzz", "skinned_effects_clump", seed);
        }

        RwClump* back = ReadClumpFile(file);
        ASSERT_NE(back, nullptr);
        RwAtomic* read = ClumpFirstAtomic(back);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(RwMatFXAtomicQueryEffects(read), enabled);
        EXPECT_EQ(read->pipeline, RwSkinGetPipeline(enabled != 0 ? rwSKINPIPELINEMATFX : rwSKINPIPELINEPLAIN))
            << enabled;
        RwClumpDestroy(back);
    }
}

TEST_F(SkinDevice, UsedBonesOutsideTheFirstSlotsUploadToTheirRegisters) {
    // Bones 1 and 3 of four nodes: with room for every node the registers follow the
    // bone numbers; with room for two bones only the used bones are packed.
    SkinShape shape;
    shape.bone0 = 1;
    shape.bone1 = 3;
    shape.nodes = 4;
    CheckPaths(*this, shape, nullptr);
    CheckPaths(*this, shape, [](D3DCAPS9& c) { c.MaxVertexShaderConst = 12 + 3 * 2; });
}

TEST_F(SkinDevice, PartitionedSkinsUploadEachMeshsRunsToTheirSlots) {
    SkinShape shape;
    shape.bone0 = 1;
    shape.bone1 = 3;
    shape.nodes = 4;
    shape.partition = true;
    CheckPaths(*this, shape, nullptr);
}

TEST_F(SkinDevice, WeightsThatDoNotSumToOneScaleOnTheProcessorAndAreRestoredForShaders) {
    SkinShape shape;
    shape.weightScale = 0.8f;
    CheckPaths(*this, shape, nullptr);
}

TEST_F(SkinDevice, AFirstWeightAboveOneDrawsOneBoneAndIsClampedByTheShaderPath) {
    SkinShape shape;
    shape.overweight = true;
    CheckPaths(*this, shape, nullptr, [](SkinDevice& t, bool shader) {
        const RwReal* w = &t.Skin()->vertexBoneWeights[4 * SkinDevice::OverweightVertex()];
        if (shader) {
            EXPECT_EQ(w[0], 1.0f);
            EXPECT_EQ(w[1], 0.0f);
        } else {
            EXPECT_EQ(w[0], 1.2f);
        }
    });
}

TEST_F(SkinDevice, BoneIndicesPastTheHierarchyDrawWithoutReadingOutside) {
    // Index bytes past the hierarchy and the bones, and partition data whose runs,
    // bones and slots lie past their arrays and the registers.
    struct Damage {
        RwUInt8 stray;
        bool partition;
    };
    for (const Damage damage : {Damage{2, false}, Damage{255, false}, Damage{0, true}, Damage{255, true}}) {
        for (const DeviceKind& kind : kDevices) {
            SCOPED_TRACE(kind.name);
            D3DCAPS9 caps = D3D9TestDefaultCaps();
            kind.change(caps);
            if (!Start(caps)) {
                if (window_ == nullptr) GTEST_SKIP() << "no window here";
                FAIL() << "engine start";
            }
            SkinShape shape;
            shape.strayBone = damage.stray;
            shape.badPartition = damage.partition;
            MakeSkinnedGrid(shape);
            EXPECT_EQ(Draw().size(), (size_t)(kSize * kSize));
            TearDown();
            SetUp();
        }
    }
}

// On a device with hardware transform but no usable shaders the blend goes to fresh
// shared dynamic space each frame, unless a material's effect reads positions back from
// the geometry's own buffer or the device transforms in software.
TEST_F(SkinDevice, BlendTargetFollowsTransformAndMaterials) {
    struct Case {
        const char* what;
        bool hardwareTransform;
        bool materialAsks;
        bool inPlace;
    };
    const Case cases[] = {
        {"hardware transform", true, false, false},
        {"a material reading positions back", true, true, true},
        {"software transform", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D3DCAPS9 caps = D3D9TestDefaultCaps();
        caps.PixelShaderVersion = D3DPS_VERSION(1, 0);
        if (!c.hardwareTransform) caps.DevCaps &= ~(DWORD)D3DDEVCAPS_HWTRANSFORMANDLIGHT;
        if (!Start(caps)) {
            if (window_ == nullptr) GTEST_SKIP() << "no window here";
            FAIL() << "engine start";
        }
        const RwSkinD3D9InPlaceMaterialCallBack asks = [](const RwMaterial*) -> RwBool { return TRUE; };
        RwSkinD3D9SetInPlaceMaterialCallBack(c.materialAsks ? asks : nullptr);
        MakeSkinnedGrid(SkinShape{});
        const std::vector<DWORD> first = Draw();
        EXPECT_EQ(Draw(), first);
        const RwD3D9ResEntry* data = RwD3D9ResEntryGetData(atomic_->geometry->repEntry);
        EXPECT_EQ(data->vertexStream[0].managed != 0, c.inPlace);
        EXPECT_EQ(data->vertexStream[0].sharedDynamic != 0, !c.inPlace);
        RwSkinD3D9SetInPlaceMaterialCallBack(nullptr);
        TearDown();
        SetUp();
    }
}

TEST_F(SkinDevice, ReadAtomicsTakeTheSkinPipelineByTheirRecord) {
    if (!Start(D3D9TestDefaultCaps())) {
        if (window_ == nullptr) GTEST_SKIP() << "no window here";
        FAIL() << "engine start";
    }
    MakeSkinnedGrid(SkinShape{});
    RwPipeline* plain = RwSkinGetPipeline(rwSKINPIPELINEPLAIN);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->pluginId, (RwUInt32)rwID_SKINPLUGIN);
    EXPECT_EQ(plain->pluginData, (RwUInt32)rwSKINPIPELINEPLAIN);
    // Without the material-effects plugin there is no effects pipeline, and records
    // asking for it or for the toon pipeline take the plain one.
    EXPECT_EQ(RwSkinGetPipeline(rwSKINPIPELINEMATFX), nullptr);
    const RwSkinD3D9NodeData* data = RwSkinGetPipelineNodeData(rwSKINPIPELINEPLAIN);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->render, RwD3D9DefaultRenderCallBack);
    EXPECT_NE(data->vsMeshRender, nullptr);
}

}  // namespace
