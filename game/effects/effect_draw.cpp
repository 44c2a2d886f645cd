#include "game/effects/effect_draw.h"

#include <cstring>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_memory.h"

namespace {

bool EngineSetState(RwRenderState state, void* value) {
    if (!RwEngineInstance || !RwEngineInstance->dOpenDevice.fpRenderStateSet) return false;
    return RwEngineInstance->dOpenDevice.fpRenderStateSet(state, value) != 0;
}

bool EngineGetState(RwRenderState state, void* value) {
    if (!RwEngineInstance || !RwEngineInstance->dOpenDevice.fpRenderStateGet) return false;
    return RwEngineInstance->dOpenDevice.fpRenderStateGet(state, value) != 0;
}

}  // namespace

EffectDraw EffectDrawEngine() {
    return EffectDraw{EngineSetState,        EngineGetState, RwIm3DTransform,      RwIm3DRenderIndexedPrimitive,
                      RwIm3DRenderPrimitive, RwIm3DEnd,      RwIm2DRenderPrimitive};
}

EffectDraw g_EffectDraw = EffectDrawEngine();

bool g_EffectCulling = true;

namespace {

constexpr int QUAD_CORNERS = 4;
constexpr int FRUSTUM_PLANES = 6;
constexpr uint32_t ALPHA_SHIFT = 24;

// The scratch buffer of the quads that may show, grown as needed and kept.
RwIm3DVertex* g_shownVertices = nullptr;
int g_shownCapacity = 0;  // in quads

// True when a quad whose corners all have alpha 0 leaves the picture and depth alone.
bool ClearQuadsDrawNothing() {
    // A state the table cannot read keeps a value that rules the test out.
    uint32_t vertexAlpha = 0, source = 0, destination = 0, zWrite = 1;
    g_EffectDraw.getState(rwRENDERSTATEVERTEXALPHAENABLE, &vertexAlpha);
    g_EffectDraw.getState(rwRENDERSTATESRCBLEND, &source);
    g_EffectDraw.getState(rwRENDERSTATEDESTBLEND, &destination);
    g_EffectDraw.getState(rwRENDERSTATEZWRITEENABLE, &zWrite);
    return vertexAlpha != 0 && zWrite == 0 && source == static_cast<uint32_t>(rwBLENDSRCALPHA) &&
           (destination == static_cast<uint32_t>(rwBLENDINVSRCALPHA) ||
            destination == static_cast<uint32_t>(rwBLENDONE));
}

bool Clear(const RwIm3DVertex* quad) {
    return ((quad[0].colour | quad[1].colour | quad[2].colour | quad[3].colour) >> ALPHA_SHIFT) == 0;
}

// True when all four corners lie beyond one of the view's planes (whose normals point out
// of the view). A corner that is not a number is never beyond.
bool OutsideView(const RwFrustumPlane* planes, const RwIm3DVertex* quad) {
    for (int p = 0; p < FRUSTUM_PLANES; ++p) {
        const RwV3d& n = planes[p].plane.normal;
        const float d = planes[p].plane.distance;
        int beyond = 0;
        while (beyond < QUAD_CORNERS) {
            const RwIm3DVertex& v = quad[beyond];
            if (!(n.x * v.x + n.y * v.y + n.z * v.z - d > 0.0f)) break;
            ++beyond;
        }
        if (beyond == QUAD_CORNERS) return true;
    }
    return false;
}

}  // namespace

int EffectShownQuads(RwIm3DVertex* vertices, int count, RwIm3DVertex** shown) {
    *shown = vertices;
    if (!g_EffectCulling || !vertices || count <= 0) return count;
    const RwCamera* camera = RwEngineInstance ? RwEngineInstance->curCamera : nullptr;
    const bool clear = ClearQuadsDrawNothing();
    if (!camera && !clear) return count;
    const auto hidden = [camera, clear](const RwIm3DVertex* quad) {
        return (clear && Clear(quad)) || (camera && OutsideView(camera->frustumPlanes, quad));
    };
    int first = 0;
    while (first < count && !hidden(vertices + first * QUAD_CORNERS))
        ++first;
    if (first == count) return count;
    if (g_shownCapacity < count) {
        auto* grown = static_cast<RwIm3DVertex*>(
            RwMalloc(static_cast<size_t>(count) * QUAD_CORNERS * sizeof(RwIm3DVertex), rwMEMHINTDUREVENT));
        // Without room every quad is sent, as before.
        if (!grown) return count;
        RwFree(g_shownVertices);
        g_shownVertices = grown;
        g_shownCapacity = count;
    }
    constexpr size_t QUAD_BYTES = QUAD_CORNERS * sizeof(RwIm3DVertex);
    std::memcpy(g_shownVertices, vertices, static_cast<size_t>(first) * QUAD_BYTES);
    int n = first;
    for (int i = first + 1; i < count; ++i) {
        const RwIm3DVertex* quad = vertices + i * QUAD_CORNERS;
        if (hidden(quad)) continue;
        std::memcpy(g_shownVertices + n * QUAD_CORNERS, quad, QUAD_BYTES);
        ++n;
    }
    *shown = g_shownVertices;
    return n;
}

void EffectFreeShownQuads() {
    RwFree(g_shownVertices);
    g_shownVertices = nullptr;
    g_shownCapacity = 0;
}
