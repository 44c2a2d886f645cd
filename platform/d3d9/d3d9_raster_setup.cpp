// Triangle set-up: the edge functions with the top-left fill rule on a
// fixed-point grid (8 sub-pixel bits, pixel centres at integer coordinates),
// the pixel bounds, and the planes of depth, 1/w and the perspective-divided
// attributes (one triangle's in d3d9_raster_setup_local.h), and which
// attributes and planes a draw's state needs.

#include <cstddef>

#include "platform/d3d9/d3d9_raster_local.h"
#include "platform/d3d9/d3d9_raster_setup_local.h"

namespace swd3d {

AttrUse UsedAttributes(const RasterSetup& s) {
    AttrUse u;
    // The specular colour only when something reads it.
    bool specular = s.specular || s.ps;
    for (int st = 0; st < s.stageCount; ++st) {
        const StageSetup& g = s.stages[st];
        for (int k = 0; k < 3; ++k)
            specular |= (g.colorArg[k] & D3DTA_SELECTMASK) == D3DTA_SPECULAR ||
                        (g.alphaArg[k] & D3DTA_SELECTMASK) == D3DTA_SPECULAR;
    }
    for (int k = 0; k < (specular ? 8 : 4); ++k)
        u.slots[u.count++] = ATTR_DIFFUSE + k;
    if (s.fog && !s.tableFog) u.slots[u.count++] = ATTR_FOG;
    for (int st = 0; st < s.stageCount; ++st) {
        const StageSetup& g = s.stages[st];
        if (!g.hasTexture) continue;
        u.texSets |= 1u << g.texSet;
    }
    for (int set = 0; set < 8; ++set) {
        if (!(u.texSets & (1u << set))) continue;
        for (int k = 0; k < 4; ++k)
            u.slots[u.count++] = ATTR_TEX + set * 4 + k;
    }
    return u;
}

int RasterVertexSlots(const RasterSetup& s, int* slots) {
    AttrUse use = UsedAttributes(s);
    std::copy(use.slots, use.slots + use.count, slots);
    return use.count;
}

bool FastPlanReadsDiffuse(const FastPlan& plan) {
    // Operations that read neither the diffuse nor the current colour, and
    // those that read the current colour alone (the diffuse one in the first stage).
    auto neither = [](int kind) {
        return kind == kPickTexture || kind == kMulTextureTexture || kind == kPickFactor || kind == kMulTextureFactor ||
               kind == kMulFactorFactor;
    };
    auto current = [](int kind) {
        return kind == kPickCurrent || kind == kMulCurrentTexture || kind == kMulCurrentCurrent ||
               kind == kMulCurrentFactor || kind == kKeepCurrent;
    };
    if (plan.stageCount == 1 && (plan.stages[0].quadMode == 0 || plan.stages[0].quadMode == 4)) return true;
    for (int st = 0; st < plan.stageCount; ++st) {
        const FastStage& f = plan.stages[st];
        for (int kind : {f.colorKind, f.alphaKind})
            if (!neither(kind) && (st == 0 || !current(kind))) return true;
    }
    return false;
}

SetupPlan SetupPlanOf(const RasterSetup& s, const AttrUse& use, const FastPlan* plan) {
    SetupPlan p;
    // Flat shading takes the colours (the slots before the fog's, first in
    // the vertex) from the first vertex.
    if (s.flat)
        while (p.flatCount < use.count && use.slots[p.flatCount] < ATTR_FOG)
            ++p.flatCount;
    bool needed[ATTR_COUNT] = {};
    for (int i = p.flatCount; i < use.count; ++i)
        needed[i] = !plan;
    if (plan) {
        // What the specialised loops read: the colours (the diffuse colour
        // first, the specular colour's red, green and blue after it), the
        // vertex fog and each textured stage's two coordinates.
        const bool diffuse = FastPlanReadsDiffuse(*plan);
        for (int i = p.flatCount; i < use.count; ++i) {
            const int slot = use.slots[i];
            needed[i] = (diffuse && slot < ATTR_DIFFUSE + 4) ||
                        (plan->specular && slot >= ATTR_SPECULAR && slot < ATTR_SPECULAR + 3);
        }
        if (plan->fog && !plan->tableFog) needed[plan->fogIndex] = true;
        for (int st = 0; st < plan->stageCount; ++st)
            if (plan->stages[st].texture) needed[plan->stages[st].u] = needed[plan->stages[st].v] = true;
    }
    for (int i = p.flatCount; i < use.count; ++i) {
        if (!needed[i]) continue;
#if defined(__SSE2__)
        // Four at a time where the vertex holds four from here on, the
        // unneeded among them made too.
        if (i + 4 <= use.count) {
            p.together[p.groupCount] = use.slots[i + 3] == use.slots[i] + 3;
            p.group[p.groupCount++] = static_cast<uint8_t>(i);
            i += 3;
            continue;
        }
#endif
        p.single[p.singleCount++] = static_cast<uint8_t>(i);
    }
    return p;
}

bool SetupTriangle(const RasterPrim& prim, const RasterVertices& verts, const RasterSetup& s, const AttrUse& use,
                   const SetupPlan& planes, PrimSetup* t) {
    TriangleFixed f;
    return TriangleFixedBounds(prim, verts, s, &f) && SetupFromFixed(prim, verts, s, use, planes, f, t);
}

bool SetupTriangle(const RasterPrim& prim, const RasterVertices& verts, const RasterSetup& s, const AttrUse& use,
                   const SetupPlan& planes, const TriangleFixed& f, PrimSetup* t) {
    return SetupFromFixed(prim, verts, s, use, planes, f, t);
}

}  // namespace swd3d
