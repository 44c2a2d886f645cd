/*
 * Lays a ground sign under a thrower's aim point and keeps faded-out copies of it by age. While
 * Spawn1 gets a direction, Lay fits the live sign to the ground with downward line queries and the
 * placed flag is raised; Render draws that sign once and clears the flag, so Spawn1 has to run
 * again before each draw. Without a direction, Spawn1 copies the last live sign into the imprint
 * array, which then owns the copy until Update finds its life used up. The live quad has buffers
 * of its own, while the copies use the system's buffers, which are remade whenever a copy comes or
 * goes.
 */
#include "game/effects/grenade_reticle_effect.h"

#include <cmath>

#include "engine/core/rw_rgba.h"
#include "engine/core/rw_texture.h"
#include "engine/world/plugins/rw_collision.h"
#include "game/effects/effect_draw.h"
#include "game/level/vec3.h"
#include "game/effects/particle_setup.h"
#include "game/level/scene.h"

namespace {

constexpr float SIGN_HALF_SIZE = 1.5f;
constexpr float AIM_RAISE = 7.5f;
constexpr float GROUND_REACH = 15.0f;
constexpr float CORNER_LIFT = 0.1f;
constexpr uint8_t WHITE = 255;
const char* const RETICLE_TEXTURE = "grenadereticle";
const RwV3d UP = {0.0f, 1.0f, 0.0f};

}  // namespace

// Hands ClosestHitCallback the address of the nested record as its data, then raises the flag.
// Returning the intersection keeps the query going, so a later triangle can still prove nearer.
RwIntersection* ReticleHitCallback(RwIntersection* intersection, RwWorldSector* sector, RwCollTriangle* triangle,
                                   float distance, void* data) {
    auto* hit = static_cast<ReticleHit*>(data);
    ClosestHitCallback(intersection, sector, triangle, distance, &hit->nearest);
    hit->hit = 1;
    return intersection;
}

ReticleHit ReticleLineHit(const SCENE* scene, const RwV3d& start, const RwV3d& end) {
    // The distance is a fraction of the line, so the search starts from 1.0, the far end. A null
    // scene or world reads as no hit.
    ReticleHit hit = {{1.0f, {}, {}}, 0};
    if (!scene || !scene->world) return hit;
    RwIntersection line = {};
    line.type = rwINTERSECTLINE;
    line.t.line.start = start;
    line.t.line.end = end;
    RwCollisionWorldForAllIntersections(scene->world, &line, ReticleHitCallback, &hit);
    return hit;
}

GrenadeReticleEffect::GrenadeReticleEffect(SCENE* owner) : EffectSystem(owner) {
    SetEffectImagePath("particles");
    reticleTexture = RwTextureRead(RETICLE_TEXTURE, nullptr);
    if (reticleTexture && !RwTextureGetRaster(reticleTexture)) {
        RwTextureDestroy(reticleTexture);
        reticleTexture = nullptr;
    }
    // Without its picture the system keeps its settings and draws nothing.
    reticleRaster = reticleTexture ? RwTextureGetRaster(reticleTexture) : nullptr;
    texture = reticleTexture;
    raster = reticleRaster;
    size = SIGN_HALF_SIZE * gEffectSizeScale;
    cell = 1;
}

GrenadeReticleEffect::~GrenadeReticleEffect() {
    FreeSurfaceImprints(&imprints);
    EffectBuffersFree(&reticleVertices, &reticleIndices);
    if (reticleTexture) RwTextureDestroy(reticleTexture);
    reticleTexture = nullptr;
    reticleRaster = nullptr;
    // These two point to the same texture and raster as the members above, so they must not
    // outlive them.
    texture = nullptr;
    raster = nullptr;
}

int GrenadeReticleEffect::Spawn1(EffectArg direction, EffectArg point, EffectArg colourArg, EffectArg,
                                 EffectArg cellArg, EffectArg lift) {
    // Cleared first, so a call that returns early leaves no live sign for Render.
    placed = 0;
    const auto* reference = static_cast<const float*>(lift.p);
    const auto* d = static_cast<const RwV3d*>(direction.p);
    if (!d) {
        // Released: a white copy of the last sign, living as long as the thrower says. The
        // thrower's float may go, so the sign keeps its value, not its address.
        if (!reference || !std::isfinite(*reference) || imprints.count >= EFFECT_MAX_PARTICLES) return 1;
        SurfaceImprint* imprint = NewSurfaceImprint();
        if (!imprint) return 1;
        *imprint = reticle;
        imprint->red = imprint->green = imprint->blue = imprint->alpha = WHITE;
        imprint->sizeRef = nullptr;
        imprint->life = *reference;
        // Once added, the record belongs to the array; after a failed add it is still owned here
        // and has to be freed.
        if (!imprints.Add(&imprint)) {
            RwFree(imprint);
            return 1;
        }
        RemakeImprintBuffers(this, &imprints, true);
        return 1;
    }
    auto* p = static_cast<RwV3d*>(point.p);
    const float l = reference ? *reference : 0.0f;
    if (!p || !Vec3Finite(*p) || !Vec3Finite(*d) || !std::isfinite(l)) return 1;
    if (const auto* colour = static_cast<const RwRGBA*>(colourArg.p)) {
        reticle.red = colour->red;
        reticle.green = colour->green;
        reticle.blue = colour->blue;
        reticle.alpha = colour->alpha;
    }
    SetImprintCell(&reticle, cellArg.i);
    // The one sign quad keeps its buffers: indices 0, 1, 2, 0, 2, 3, the whole texture.
    if (!reticleVertices) {
        // Without buffers the system is emptied: the left-behind signs go too, and the counts drop
        // to zero to match.
        if (!EffectBuffersAlloc(&reticleVertices, &reticleIndices, 1, EFFECT_BUFFERS_QUADS)) {
            FreeSurfaceImprints(&imprints);
            drawCount = 0;
            capacity = 0;
            return 1;
        }
        const float us[EFFECT_QUAD_VERTICES] = {0.0f, 0.0f, 1.0f, 1.0f};
        const float vs[EFFECT_QUAD_VERTICES] = {0.0f, 1.0f, 1.0f, 0.0f};
        for (int k = 0; k < EFFECT_QUAD_VERTICES; ++k)
            reticleVertices[k].u = us[k], reticleVertices[k].v = vs[k];
    }
    // Only a sign that found ground is shown, and only then does the caller's point become the
    // sign's centre.
    if (Lay(p, *d, l)) {
        placed = 1;
        *p = reticle.centre;
    }
    return 1;
}

// Corners 2 and 3 make the near edge and 0 and 1 the far edge, with 0 and 2 on the side direction.
// For d = (0, 0, 1) side is (1, 0, 0). The point is raised in place, so the caller's own value
// changes.
bool GrenadeReticleEffect::Lay(RwV3d* p, const RwV3d& d, float lift) {
    const RwV3d side = Vec3Unit(Vec3Cross(UP, d));
    const float s = size;
    p->y += AIM_RAISE;
    // The ground height below a point, within GROUND_REACH.
    auto ground = [&](const RwV3d& from, float* height) {
        // The query starts 7.5 above the aim point and ends 7.5 below it. An aim height of 2 is
        // raised to 9.5, and a hit at fraction 0.5 gives ground at 9.5 - 7.5 = 2.
        const ReticleHit hit = ReticleLineHit(scene, from, {from.x, from.y - GROUND_REACH, from.z});
        if (!hit.hit) return false;
        *height = from.y - hit.nearest.distance * GROUND_REACH;
        return true;
    };
    float h = 0.0f;
    if (!ground(*p, &h)) return false;
    reticle.centre = {p->x, h, p->z};
    RwV3d* c = reticle.corners;
    // The near edge, across the aim direction.
    const RwV3d back = Vec3AddScaled(*p, d, -s);
    const RwV3d near2 = Vec3AddScaled(back, side, s);
    const RwV3d near3 = Vec3AddScaled(back, side, -s);
    float g = 0.0f;
    if (ground(near2, &g)) {
        c[2] = {near2.x, g + CORNER_LIFT, near2.z};
        // The higher near corner becomes the fallback height for corner 3. The centre was stored
        // before this and keeps its own ground height.
        if (c[2].y > h) h = c[2].y;
    } else {
        c[2] = {near2.x, h, near2.z};
    }
    c[3] = ground(near3, &g) ? RwV3d{near3.x, g + CORNER_LIFT, near3.z} : RwV3d{near3.x, h, near3.z};
    // The far edge: 2 s along d and raised by s x L; lower ground below keeps it there.
    const RwV3d reach = Vec3Add(Vec3Scaled(d, 2.0f * s), Vec3Scaled(UP, s * lift));
    c[0] = Vec3Add(c[2], reach);
    c[1] = Vec3Add(c[3], reach);
    const RwV3d ahead = Vec3AddScaled(*p, d, s);
    const RwV3d far1 = Vec3AddScaled(ahead, side, -s);
    const RwV3d far0 = Vec3AddScaled(ahead, side, s);
    // The probe stands at the x and z this corner already has, so only the height changes, and
    // only upward.
    if (ground(far1, &g) && g + CORNER_LIFT >= c[1].y) c[1] = {far1.x, g + CORNER_LIFT, far1.z};
    if (ground(far0, &g) && g + CORNER_LIFT >= c[0].y) c[0] = {far0.x, g + CORNER_LIFT, far0.z};
    return true;
}

int GrenadeReticleEffect::Update(float dt) {
    if (imprints.count <= 0) return 0;
    drawCount = 0;
    bool removed = false;
    // Walking from the end lets a record be removed without disturbing the indices still to be
    // visited.
    for (int i = imprints.count - 1; i >= 0; --i) {
        SurfaceImprint* imprint = imprints.data[i];
        imprint->life -= dt;
        // Written as a negated test so that a life that is not a number also ends the sign.
        if (!(imprint->life > 0.0f)) {
            RemoveSurfaceImprint(&imprints, i);
            removed = true;
            continue;
        }
        ++drawCount;
    }
    // The buffers follow the records only when one went.
    if (removed) RemakeImprintBuffers(this, &imprints, true);
    return 1;
}

int GrenadeReticleEffect::Render() {
    if (placed && reticleVertices && reticleRaster) {
        EffectSetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(reticleRaster));
        // The corners may have moved since the last draw, so the positions are written again each
        // time.
        WriteImprintQuad(reticleVertices, reticle);
        EffectDrawQuadBatch(reticleVertices, reticleIndices, 1);
    }
    placed = 0;
    if (imprints.count <= 0) return 0;
    if (!reticleRaster) return 1;
    EffectSetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(reticleRaster));
    DrawImprints(this, imprints);
    return 1;
}

EffectSystem* CreateGrenadeReticleEffect(SCENE* scene, int) { return new GrenadeReticleEffect(scene); }
