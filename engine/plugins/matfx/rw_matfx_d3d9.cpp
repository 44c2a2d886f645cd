// The material-effects pipelines, the device flags and the pixel shaders.
#include "engine/plugins/matfx/rw_matfx_d3d9.h"

#include <cmath>

#include "engine/core/rw_pipeline.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_world.h"

// Filled by RwMatFXD3D9Open; the instance callbacks and the choice of dual form below read it.
RwMatFXD3D9DeviceFlags RwMatFXD3D9Flags = {};

namespace {

RwPipeline* g_atomicPipeline = nullptr;
RwPipeline* g_sectorPipeline = nullptr;
// The nodes' own instance callbacks, saved by MakePipeline when the wrappers replace them. The
// wrappers forward to these, so they must be set before anything is instanced.
RwD3D9AllInOneInstanceCallBack g_atomicInstance = nullptr;
RwD3D9AllInOneInstanceCallBack g_sectorInstance = nullptr;
IDirect3DPixelShader9* g_shaders[rwMATFXPSCOUNT] = {};

// ps_1_1 token encoding: register type in bits 28-30, write mask in 16-19, source
// swizzle in 16-23 and source modifier in 24-27.
constexpr RwUInt32 kParam = 0x80000000u;
// Builds a register token; the constants below are ORed in. Src(kTex, 0) gives 0xB0E40000, and
// invT0a, with the alpha swizzle and the complement modifier, gives 0xB6FF0000.
constexpr RwUInt32 Reg(RwUInt32 type, RwUInt32 index) { return kParam | type << 28 | index; }
constexpr RwUInt32 kTemp = 0, kInput = 1, kConst = 2, kTex = 3;
constexpr RwUInt32 kAll = 0xFu << 16, kRgb = 0x7u << 16, kAlpha = 0x8u << 16;
constexpr RwUInt32 kSame = 0xE4u << 16, kRepA = 0xFFu << 16;  // xyzw, wwww
constexpr RwUInt32 kComplement = 6u << 24;                    // 1 - x
constexpr RwUInt32 Dst(RwUInt32 type, RwUInt32 index, RwUInt32 mask) { return Reg(type, index) | mask; }
constexpr RwUInt32 Src(RwUInt32 type, RwUInt32 index, RwUInt32 swizzle = kSame, RwUInt32 modifier = 0) {
    return Reg(type, index) | swizzle | modifier;
}
// Shader model 1 instruction tokens carry no length, so a bare opcode is enough. Each must be
// followed by exactly its operands, destination first, or the rest of the stream is misread.
constexpr RwUInt32 kVersion = 0xFFFF0101u, kEnd = 0x0000FFFFu;
constexpr RwUInt32 kMov = 1, kAdd = 2, kMad = 4, kMul = 5, kTexOp = 66;
// Case tells the two kinds of token apart: R0 and T0 are destinations with a write mask, while r0
// and t0 are sources with a swizzle. Swapping them yields a different token.
constexpr RwUInt32 R0 = Dst(kTemp, 0, kAll), R0rgb = Dst(kTemp, 0, kRgb), R0a = Dst(kTemp, 0, kAlpha);
constexpr RwUInt32 R1 = Dst(kTemp, 1, kAll), R1rgb = Dst(kTemp, 1, kRgb), R1a = Dst(kTemp, 1, kAlpha);
constexpr RwUInt32 r0 = Src(kTemp, 0), r1 = Src(kTemp, 1), r0a = Src(kTemp, 0, kRepA);
constexpr RwUInt32 t0 = Src(kTex, 0), t1 = Src(kTex, 1), t2 = Src(kTex, 2);
constexpr RwUInt32 t0a = Src(kTex, 0, kRepA), t1a = Src(kTex, 1, kRepA), t2a = Src(kTex, 2, kRepA);
constexpr RwUInt32 invT0a = Src(kTex, 0, kRepA, kComplement);
constexpr RwUInt32 v0 = Src(kInput, 0), c0 = Src(kConst, 0);
constexpr RwUInt32 T0 = Dst(kTex, 0, kAll), T1 = Dst(kTex, 1, kAll), T2 = Dst(kTex, 2, kAll);

// R = t0 (1 - t0.a) D + t1 t1.a D
#define MATFX_BUMP kTexOp, T0, kTexOp, T1, kMul, R0, t0, invT0a, kMul, R1, t1, t1a, kAdd, R0, r0, r1, kMul, R0, r0, v0
// When both samples are the same texel the weights add up to 1 and the plain colour returns: with
// alpha 0.25 and colour 0.8, 0.8 * 0.75 + 0.8 * 0.25 = 0.8. Only where the shifted sample differs
// does the surface lighten or darken.
const RwUInt32 kPs0[] = {kVersion, MATFX_BUMP, kEnd};
// R = t0 D; R.rgb += t1 t1.a K
const RwUInt32 kPs1[] = {kVersion, kTexOp, T0,  kTexOp, T1,    kMul, R0, t0, v0,  kMul,
                         R1,       t1,     t1a, kMad,   R0rgb, r1,   c0, r0, kEnd};
// R.rgb = t0 t0.a K + D; R.a = D.a
const RwUInt32 kPs2[] = {kVersion, kTexOp, T0, kMul, R1, t0, t0a, kMad, R0rgb, r1, c0, v0, kMov, R0a, v0, kEnd};
// The bump result plus t2 t2.a K
const RwUInt32 kPs3[] = {kVersion, kTexOp, T2, MATFX_BUMP, kMul, R1, t2, t2a, kMad, R0, r1, c0, r0, kEnd};
// The bump weighted by alpha, then t2 t2.a R.a K (PS4) or t2 R.a K (PS5).
#define MATFX_BUMPALPHA                                                                                            \
    kTexOp, T0, kTexOp, T1, kTexOp, T2, kMul, R0rgb, t0, invT0a, kMov, R0a, t0, kMul, R0, r0, v0, kMul, R1rgb, t1, \
        t1a, kMov, R1a, t1, kMad, R0, r1, v0, r0
const RwUInt32 kPs4[] = {kVersion, MATFX_BUMPALPHA, kMul, R1, t2, t2a, kMul, R1, r1, r0a, kMad, R0, r1, c0, r0, kEnd};
// r0a is read after the bump's last multiply-add, so the environment is weighted by the sum of
// both samples' alphas times the diffuse alpha.
const RwUInt32 kPs5[] = {kVersion, MATFX_BUMPALPHA, kMul, R1, t2, r0a, kMad, R0, r1, c0, r0, kEnd};
#undef MATFX_BUMP
#undef MATFX_BUMPALPHA
// The order must match RwMatFXPixelShader, whose values index this table and g_shaders alike.
const RwUInt32* const kShaderTokens[rwMATFXPSCOUNT] = {kPs0, kPs1, kPs2, kPs3, kPs4, kPs5};

// Everything is cleared first, so a device with fewer than two blend stages keeps the multitexture
// forms switched off.
void RecordDeviceFlags() {
    const D3DCAPS9* caps = RwD3D9GetCaps();
    RwMatFXD3D9DeviceFlags& f = RwMatFXD3D9Flags;
    f = {};
    f.stages = caps->MaxTextureBlendStages;
    if (f.stages >= 2) {
        f.multiTexture = caps->MaxSimultaneousTextures > 1;
        f.multiplyAdd = (caps->TextureOpCaps & D3DTEXOPCAPS_MULTIPLYADD) != 0;
        f.modulate2x = (caps->TextureOpCaps & D3DTEXOPCAPS_MODULATE2X) != 0;
        f.modulate2xToValidate = TRUE;
        f.additiveEnvToValidate = TRUE;
    }
    // The low word is the major version in the high byte and the minor in the low one: 1.1 is
    // 0x101 and passes, while 1.0 (0x100) and no support (0) fail.
    f.pixelShaders = (caps->PixelShaderVersion & 0xFFFF) > 0x100;
    f.additiveEnvValidated = FALSE;
}

// Builds a pipeline of one node and puts the wrapper in place of its instance callback. On failure
// the pipeline is destroyed, null is returned and own is left untouched.
RwPipeline* MakePipeline(RwNodeDefinition* definition, RwD3D9AllInOneInstanceCallBack wrapper,
                         RwD3D9AllInOneInstanceCallBack* own) {
    RwPipeline* pipeline = RwPipelineCreate();
    if (pipeline == nullptr) return nullptr;
    pipeline->pluginId = rwID_MATERIALEFFECTSPLUGIN;
    if (RwPipelineLock(pipeline) == nullptr ||
        RwPipelineAddFragment(pipeline, nullptr, definition, nullptr) == nullptr ||
        RwPipelineUnlock(pipeline) == nullptr) {
        RwPipelineDestroy(pipeline);
        return nullptr;
    }
    // The node is looked up only after the unlock has succeeded, in the finished pipeline.
    RwPipelineNode* node = RwPipelineFindNodeByName(pipeline, definition->name, nullptr, nullptr);
    if (node == nullptr) {
        RwPipelineDestroy(pipeline);
        return nullptr;
    }
    *own = RwD3D9AllInOneGetInstanceCallBack(node);
    // The node's callback has to be read before this line; afterwards the node would return the
    // wrapper, which would then call itself without end.
    RwD3D9AllInOneSetInstanceCallBack(node, wrapper);
    RwD3D9AllInOneSetRenderCallBack(node, RwMatFXD3D9RenderCallBack);
    return pipeline;
}

// One bump material is enough, because tangents are requested for the whole geometry or sector and
// not per mesh.
bool MeshesHaveBump(const RwMeshHeader* header) {
    if (header == nullptr) return false;
    const RwMesh* mesh = RwMeshHeaderGetMeshes(header);
    for (RwUInt32 i = 0; i < header->numMeshes; ++i)
        if (mesh[i].material != nullptr && RwMatFXMaterialHasBumpMap(mesh[i].material)) return true;
    return false;
}

}  // namespace

// The device flags come first because the shader creation below depends on them. The result is
// TRUE even when pipelines or shaders are missing.
RwBool RwMatFXD3D9Open(void) {
    RecordDeviceFlags();
    // A pipeline or shader that cannot be made leaves its slot null: the effects fall back.
    g_atomicPipeline = MakePipeline(RwD3D9AtomicAllInOneNodeGet(), RwMatFXAtomicInstanceCallBack, &g_atomicInstance);
    g_sectorPipeline =
        MakePipeline(RwD3D9WorldSectorAllInOneNodeGet(), RwMatFXWorldSectorInstanceCallBack, &g_sectorInstance);
    if (RwMatFXD3D9Flags.pixelShaders) {
        for (RwUInt32 i = 0; i < rwMATFXPSCOUNT; ++i) {
            g_shaders[i] = nullptr;
            // The slot is set back to null on failure, so a non-null slot means a usable shader.
            if (!RwD3D9CreatePixelShader(kShaderTokens[i], &g_shaders[i])) g_shaders[i] = nullptr;
        }
    }
    return TRUE;
}

void RwMatFXD3D9Close(void) {
    for (IDirect3DPixelShader9*& shader : g_shaders) {
        if (shader != nullptr) {
            // A shader still bound is unbound before its deletion, so the binding record does not
            // keep a pointer to a deleted shader.
            if (RwD3D9Bindings.pixelShader == shader) RwD3D9SetPixelShader(nullptr);
            RwD3D9DeleteShader(shader);
        }
        // The loop variable is a reference, so this clears the array slot and
        // RwMatFXD3D9GetPixelShader returns null after closing.
        shader = nullptr;
    }
    if (g_atomicPipeline != nullptr) RwPipelineDestroy(g_atomicPipeline);
    if (g_sectorPipeline != nullptr) RwPipelineDestroy(g_sectorPipeline);
    g_atomicPipeline = g_sectorPipeline = nullptr;
}

IDirect3DPixelShader9* RwMatFXD3D9GetPixelShader(RwUInt32 index) {
    return index < rwMATFXPSCOUNT ? g_shaders[index] : nullptr;
}

const RwUInt32* RwMatFXD3D9PixelShaderTokens(RwUInt32 index) {
    return index < rwMATFXPSCOUNT ? kShaderTokens[index] : nullptr;
}

RwPipeline* RwMatFXGetAtomicPipeline(void) { return g_atomicPipeline; }
RwPipeline* RwMatFXGetWorldSectorPipeline(void) { return g_sectorPipeline; }

// Stores whatever pipeline exists at the time of the call, which is null before opening, after
// closing or when it could not be built. Atomics set earlier are not updated.
RwAtomic* RwMatFXAtomicSetPipeline(RwAtomic* atomic) {
    atomic->pipeline = g_atomicPipeline;
    return atomic;
}

RwWorldSector* RwMatFXWorldSectorSetPipeline(RwWorldSector* sector) {
    sector->pipeline = g_sectorPipeline;
    return sector;
}

// The tangent flag is added to the geometry's existing usage flags before the node's own callback
// runs, so that callback sees it. A refill leaves the flags as they are. FALSE is returned when no
// callback was saved.
RwBool RwMatFXAtomicInstanceCallBack(void* object, RwD3D9ResEntry* data, RwBool refill) {
    RwGeometry* g = static_cast<RwAtomic*>(object)->geometry;
    if (!refill && RwMatFXD3D9Flags.pixelShaders && g != nullptr && MeshesHaveBump(g->mesh)) {
        RwD3D9GeometrySetUsageFlags(g, RwD3D9GeometryGetUsageFlags(g) | rwD3D9USAGETANGENTS);
    }
    return g_atomicInstance != nullptr ? g_atomicInstance(object, data, refill) : FALSE;
}

RwBool RwMatFXWorldSectorInstanceCallBack(void* object, RwD3D9ResEntry* data, RwBool refill) {
    auto* sector = static_cast<RwWorldSector*>(object);
    // A sector without a mesh header counts as having no bump and goes straight to the node's own
    // callback.
    if (RwMatFXD3D9Flags.pixelShaders && MeshesHaveBump(sector->mesh)) {
        RwD3D9WorldSectorSetUsageFlags(sector, RwD3D9WorldSectorGetUsageFlags(sector) | rwD3D9USAGETANGENTS);
    }
    return g_sectorInstance != nullptr ? g_sectorInstance(object, data, refill) : FALSE;
}

// Only the effect type decides, so this is true even when no bumped texture has been set yet.
RwBool RwMatFXMaterialHasBumpMap(const RwMaterial* material) {
    RwUInt32 type = RwMatFXMaterialGetEffects(material);
    return type == rwMATFXEFFECTBUMPMAP || type == rwMATFXEFFECTBUMPENVMAP;
}

// Scales 0..1 to 0..255, rounding halves away from zero: 0.5 gives 127.5 and so 128, and 1.0 gives
// 255.
RwUInt8 RwMatFXEnvCoefficientByte(RwReal coefficient) {
    return (RwUInt8)((RwInt32)std::lround((double)coefficient * 255.0) & 0xFF);
}

// The pairs (9, 1) and (1, 3) reach the same product of frame buffer and D, one through the source
// term and one through the destination term. In (9, 3) both terms contribute, hence the doubled
// form.
RwMatFXDualForm RwMatFXDualFormOf(RwUInt32 s, RwUInt32 d) {
    if ((s == 9 && d == 1) || (s == 1 && d == 3)) return rwMATFXDUALMODULATE;
    if (s == 5 && d == 6) return rwMATFXDUALBLENDALPHA;
    if (s == 9 && d == 3) return rwMATFXDUALMODULATE2X;
    if (s == 2 && d == 2) return rwMATFXDUALADD;
    if (s == 1 && d == 5) return rwMATFXDUALALPHAMODULATE;
    return rwMATFXDUALTWOPASS;
}

// Narrows the form to what the device can do. For (5, 6) with a base texture, two stages give two
// passes and three give the single pass; without a base two are enough. As modulate2x may be
// cleared later, the answer for (9, 3) can change while running and should not be cached.
RwMatFXDualForm RwMatFXD3D9DualForm(RwUInt32 s, RwUInt32 d, RwBool hasBase) {
    const RwMatFXD3D9DeviceFlags& f = RwMatFXD3D9Flags;
    const RwMatFXDualForm form = RwMatFXDualFormOf(s, d);
    if (!f.multiTexture) return rwMATFXDUALTWOPASS;
    switch (form) {
    case rwMATFXDUALBLENDALPHA: return (!hasBase || f.stages >= 3) ? form : rwMATFXDUALTWOPASS;
    case rwMATFXDUALMODULATE2X: return f.modulate2x ? form : rwMATFXDUALTWOPASS;
    case rwMATFXDUALADD: return (!hasBase || f.multiplyAdd) ? form : rwMATFXDUALTWOPASS;
    default: return form;
    }
}
