/*
 * Keeps flat quads lying on world surfaces, each as a heap record in an ImprintArray. Spawn1
 * builds axes in the surface's plane from the normal, fixes the corners or leaves them to Update,
 * adds the record and remakes the buffers. Update ages the records, resizes those tied to an
 * outside float, fades them and drops the dead ones; Render writes corners and colours into the
 * vertices on each draw. Texture coordinates are written only when the buffers are remade, so a
 * change in the array's order or length calls for RemakeImprintBuffers.
 */
#include "game/effects/surface_imprint_effect.h"

#include <algorithm>
#include <cmath>

#include "engine/core/rw_memory.h"
#include "game/effects/effect_draw.h"
#include "game/level/vec3.h"
#include "game/effects/particle_setup.h"
#include "platform/crt/crt.h"

namespace {

constexpr int RANDOM_STEPS = 100;
constexpr float RANDOM_UNIT = 0.01f;
constexpr int IMPRINT_TEXTURE_SET = 1;
constexpr float IMPRINT_LIFE = 15.0f;
constexpr float SIZED_LIFT = 0.05f;
constexpr float SIZE_SLOPE = 0.75f;
constexpr float SIZE_BASE = 0.25f;
// One over the default imprintFadeTime of 5 seconds, so that the fade starts from the full alpha;
// the two have to change together.
constexpr float FADE_RATE = 0.2f;
// N.y values at which the tangent is built from the x axis: spawning and resizing differ.
constexpr float SPAWN_X_AXIS_Y = -1.0f;
constexpr float RESIZE_X_AXIS_Y = 1.0f;
// Drawing order of the corners: a quad through corners 0, 2, 3 and 1.
constexpr int CORNER_ORDER[IMPRINT_CORNERS] = {0, 2, 3, 1};

}  // namespace

// Zeroed memory matters: a null sizeRef marks an imprint of fixed size, and an imprint spawned
// without a colour stays black.
SurfaceImprint* NewSurfaceImprint() { return static_cast<SurfaceImprint*>(RwCalloc(1, sizeof(SurfaceImprint), 0)); }

void RemoveSurfaceImprint(ImprintArray* imprints, int i) {
    if (i < 0 || i >= imprints->count) return;
    // The pointer is taken before RemoveAt gives up the slot, and is freed after it. The buffers
    // are not touched here.
    SurfaceImprint* imprint = imprints->data[i];
    imprints->RemoveAt(i);
    RwFree(imprint);
}

void FreeSurfaceImprints(ImprintArray* imprints) {
    for (int i = imprints->count - 1; i >= 0; --i)
        RemoveSurfaceImprint(imprints, i);
    imprints->Free();
}

int RemakeImprintBuffers(EffectSystem* system, ImprintArray* imprints, bool wholeTexture) {
    const int n = imprints->count;
    system->drawCount = static_cast<int16_t>(n);
    system->capacity = static_cast<int16_t>(n);
    if (!EffectBuffersAlloc(&system->vertices, &system->indices, n, EFFECT_BUFFERS_QUADS)) {
        // Without buffers nothing could be drawn, so the records go too and the counts stay in
        // step with the array. Going down from the end keeps the remaining indices valid.
        for (int i = n - 1; i >= 0; --i)
            RemoveSurfaceImprint(imprints, i);
        system->drawCount = 0;
        system->capacity = 0;
        return 0;
    }
    system->ForgetCellUVs();
    for (int i = 0; i < n; ++i) {
        const SurfaceImprint* imprint = imprints->data[i];
        RwIm3DVertex* quad = system->vertices + i * EFFECT_QUAD_VERTICES;
        const float u0 = wholeTexture ? 0.0f : imprint->u0, v0 = wholeTexture ? 0.0f : imprint->v0;
        const float u1 = wholeTexture ? 1.0f : imprint->u1, v1 = wholeTexture ? 1.0f : imprint->v1;
        // The order around the rectangle has to match CORNER_ORDER: corner 0 gets (u0, v0), corner
        // 2 (u0, v1), corner 3 (u1, v1) and corner 1 (u1, v0).
        quad[0].u = u0, quad[0].v = v0;
        quad[1].u = u0, quad[1].v = v1;
        quad[2].u = u1, quad[2].v = v1;
        quad[3].u = u1, quad[3].v = v0;
    }
    return 1;
}

void WriteImprintQuad(RwIm3DVertex* quad, const SurfaceImprint& imprint) {
    const uint32_t argb = EffectPackColour(imprint.alpha, imprint.red, imprint.green, imprint.blue);
    // Corners 0 and 3 are opposite, as are 1 and 2, so taking them in plain index order would
    // cross the quad over itself.
    for (int k = 0; k < IMPRINT_CORNERS; ++k) {
        const RwV3d& corner = imprint.corners[CORNER_ORDER[k]];
        quad[k].x = corner.x, quad[k].y = corner.y, quad[k].z = corner.z;
        quad[k].colour = argb;
    }
}

void DrawImprints(EffectSystem* system, const ImprintArray& imprints) {
    // The smallest of the three counts keeps the loop inside both the records and the allocated
    // vertices.
    const int count =
        std::min({imprints.count, static_cast<int>(system->drawCount), static_cast<int>(system->capacity)});
    if (!system->vertices || count <= 0) return;
    for (int i = 0; i < count; ++i)
        WriteImprintQuad(system->vertices + i * EFFECT_QUAD_VERTICES, *imprints.data[i]);
    EffectDrawQuadBatch(system->vertices, system->indices, count);
}

void SetImprintCell(SurfaceImprint* imprint, int cell) {
    const AtlasCell& uv = gAtlasCells[std::clamp(cell, 0, EFFECT_ATLAS_CELLS - 1)];
    imprint->cell = static_cast<uint8_t>(std::clamp(cell, 0, EFFECT_ATLAS_CELLS - 1));
    imprint->u0 = uv.u0, imprint->v0 = uv.v0, imprint->u1 = uv.u1, imprint->v1 = uv.v1;
}

// For N = (0, -1, 0) and xAxisY = -1 the x axis is used, giving B = (1, 0, 0) and T = (0, 0, 1).
// If N is parallel to the chosen axis the cross product vanishes and the result is false.
bool ImprintAxes(const RwV3d& normal, float xAxisY, RwV3d* t, RwV3d* b) {
    const RwV3d axis = normal.y == xAxisY ? RwV3d{1.0f, 0.0f, 0.0f} : RwV3d{0.0f, 1.0f, 0.0f};
    const RwV3d first = Vec3Unit(Vec3Cross(normal, axis));
    *b = Vec3Scaled(Vec3Unit(Vec3Cross(normal, first)), -1.0f);
    *t = Vec3Cross(normal, *b);
    // A NaN length fails the test as a zero one does.
    return Vec3Length(*t) > 0.0f;
}

SurfaceImprintEffect::SurfaceImprintEffect(SCENE* owner) : EffectSystem(owner) {
    texture = gPartiSetTextures[IMPRINT_TEXTURE_SET];
    raster = gPartiSetRasters[IMPRINT_TEXTURE_SET];
    startAlpha = 255;
    lifeMax = IMPRINT_LIFE;
}

SurfaceImprintEffect::~SurfaceImprintEffect() { FreeSurfaceImprints(&imprints); }

int SurfaceImprintEffect::Spawn0(EffectArg, EffectArg, EffectArg, EffectArg, EffectArg, EffectArg) { return 0; }

int SurfaceImprintEffect::Spawn1(EffectArg normalArg, EffectArg positionArg, EffectArg colourArg, EffectArg halfSize,
                                 EffectArg cellArg, EffectArg sizeRefArg) {
    auto* normal = static_cast<RwV3d*>(normalArg.p);
    const auto* position = static_cast<const RwV3d*>(positionArg.p);
    if (!normal || !position || !Vec3Finite(*position)) return 0;
    *normal = Vec3Unit(*normal);
    const RwV3d n = *normal;
    RwV3d t, b;
    if (!ImprintAxes(n, SPAWN_X_AXIS_Y, &t, &b)) return 0;
    if (imprints.count >= EFFECT_MAX_PARTICLES) return 0;
    SurfaceImprint* imprint = NewSurfaceImprint();
    if (!imprint) return 0;
    auto* sizeRef = static_cast<float*>(sizeRefArg.p);
    if (sizeRef) {
        // The pointer is kept and read on each update, so the float has to outlive the imprint.
        // The corners stay zero until Update works them out.
        imprint->sizeRef = sizeRef;
        imprint->normal = n;
        imprint->centre = {position->x, position->y + SIZED_LIFT, position->z};
    } else {
        // A random turn of the square: two axes at right angles and of equal length.
        const float f = static_cast<float>(crt_rand() % RANDOM_STEPS) * RANDOM_UNIT;
        // The dot product is f(1 - f) + (f - 1)f = 0, and both lengths are the root of f² + (1 -
        // f)². At f = 0 the corners lie s from the centre, at f = 0.5 about 0.71 s.
        const RwV3d axisA = Vec3Add(Vec3Scaled(t, f), Vec3Scaled(b, f - 1.0f));
        const RwV3d axisB = Vec3Add(Vec3Scaled(t, 1.0f - f), Vec3Scaled(b, f));
        const float s = halfSize.f;
        const RwV3d corners[IMPRINT_CORNERS] = {Vec3AddScaled(*position, axisB, s), Vec3AddScaled(*position, axisA, s),
                                                Vec3AddScaled(*position, axisA, -s),
                                                Vec3AddScaled(*position, axisB, -s)};
        for (int k = 0; k < IMPRINT_CORNERS; ++k) {
            // Each corner is projected along the normal by itself; projectHit is shared, so it is
            // tested before the next call.
            ProjectOntoWorld(&imprint->corners[k], &corners[k], &n);
            // Over an edge: the imprint would hang in the air.
            if (!projectHit) {
                RwFree(imprint);
                return 0;
            }
        }
    }
    // Until this succeeds the record belongs to this function, which has to free it on failure;
    // afterwards the array holds it.
    if (!imprints.Add(&imprint)) {
        RwFree(imprint);
        return 0;
    }
    imprint->life = lifeMax;
    imprint->alpha = startAlpha;
    if (const auto* colour = static_cast<const uint8_t*>(colourArg.p)) {
        imprint->red = colour[0];
        imprint->green = colour[1];
        imprint->blue = colour[2];
    }
    // Has to come before the remake, which copies this rectangle into the vertices.
    SetImprintCell(imprint, cellArg.i);
    RemakeImprintBuffers(this, &imprints, false);
    return 1;
}

int SurfaceImprintEffect::Update(float dt) {
    drawCount = 0;
    bool removed = false;
    // Runs downwards so that a removal does not make the loop skip a record.
    for (int i = imprints.count - 1; i >= 0; --i) {
        SurfaceImprint* imprint = imprints.data[i];
        imprint->life -= dt;
        // A NaN or infinite size would spoil the corners, so the imprint is dropped instead.
        const bool badSize = imprint->sizeRef && !std::isfinite(*imprint->sizeRef);
        if (imprint->life <= 0.0f || badSize) {
            RemoveSurfaceImprint(&imprints, i);
            removed = true;
            continue;
        }
        ++drawCount;
        RwV3d t, b;
        if (imprint->sizeRef && ImprintAxes(imprint->normal, RESIZE_X_AXIS_Y, &t, &b)) {
            // A size of 0 still gives 0.25, and a size of 1 gives 1. When ImprintAxes fails the
            // corners stay as they were.
            const float k = *imprint->sizeRef * SIZE_SLOPE + SIZE_BASE;
            imprint->corners[0] = Vec3AddScaled(imprint->centre, b, k);
            imprint->corners[1] = Vec3AddScaled(imprint->centre, t, -k);
            imprint->corners[2] = Vec3AddScaled(imprint->centre, t, k);
            imprint->corners[3] = Vec3AddScaled(imprint->centre, b, -k);
        }
        // With 2.5 seconds left, 255 x 2.5 x 0.2 gives an alpha of 127. A fade time above 5 would
        // push the product past 255 and out of the byte.
        if (imprint->life <= imprintFadeTime)
            imprint->alpha = static_cast<uint8_t>(EffectTruncate(startAlpha * imprint->life * FADE_RATE));
    }
    // Removal shifts later records into other slots, whose vertices still hold the old texture
    // rectangles.
    if (removed) RemakeImprintBuffers(this, &imprints, false);
    return 1;
}

int SurfaceImprintEffect::Render() {
    if (imprints.count <= 0) return 1;
    EffectSetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(raster));
    DrawImprints(this, imprints);
    return 1;
}

EffectSystem* CreateSurfaceImprintEffect(SCENE* scene, int) { return new SurfaceImprintEffect(scene); }
