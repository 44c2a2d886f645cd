#include "game/effects/hydrant_spray_effect.h"

#include <initializer_list>

#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "game/effects/effect_index.h"
#include "game/effects/effect_spawn_helpers.h"
#include "game/effects/impact_weather_effects.h"
#include "game/effects/particle_setup.h"
#include "game/level/object.h"

// A drop's position before its last step (its streak's other end) is the record's
// trailPosition.

namespace {

constexpr float DROPS_PER_DENSITY = 20.0f;
constexpr float DROP_LEAD = 0.1f;
constexpr float DROP_WIDE = 2.0f;
constexpr float DROP_GRAVITY = 10.0f;
constexpr float FULL_CHANNEL = 255.0f;
// A transition from a colour whose blue is above this brightens the fountain.
constexpr uint8_t BLUE_DEFAULT_THRESHOLD = 128;

// The spray made last, while it lives.
HydrantSprayEffect* gNewestHydrantSpray = nullptr;

uint8_t Blend(uint8_t from, uint8_t to, float f) {
    return static_cast<uint8_t>(from + EffectTruncate(static_cast<float>(to - from) * f));
}

// Every drop takes the system's colour with its own alpha.
uint32_t DropColour(const EffectSystem* s, const EffectParticle* p, int) {
    return EffectPackColour(p->alpha, s->colour.red, s->colour.green, s->colour.blue);
}

}  // namespace

RwMaterial* SetFountainMaterialGrey(RwMaterial* material, void* data) {
    if (!material || !data) return material;
    const auto grey = static_cast<uint8_t>(EffectTruncate(*static_cast<const float*>(data) * FULL_CHANNEL));
    material->color.red = material->color.green = material->color.blue = grey;
    return material;
}

HydrantSprayEffect::HydrantSprayEffect(SCENE* scene) : EffectSystem(scene) {
    texture = gPartiSetTextures[0];
    raster = gPartiSetRasters[0];
    cell = 2;
    startAlpha = 255;
    endAlpha = 0;
    size = 0.03f * gEffectSizeScale;
    lifeMin = 1.0f;
    lifeMax = 2.0f;
    velocityMin = Vec3Scaled({-0.8f, 4.0f, -0.8f}, gEffectSizeScale);
    velocityMax = Vec3Scaled({0.8f, 8.0f, 0.8f}, gEffectSizeScale);
    colour = {220, 220, 230, 255};
    gNewestHydrantSpray = this;
}

HydrantSprayEffect::~HydrantSprayEffect() {
    if (gNewestHydrantSpray == this) gNewestHydrantSpray = nullptr;
}

int HydrantSprayEffect::Spawn15(EffectArg matrix) {
    const auto* m = static_cast<const RwMatrix*>(matrix.p);
    if (!m) return 0;
    const int pairs = EffectByteCount(gParticleDensity * DROPS_PER_DENSITY);
    for (int k = 0; k < pairs; ++k) {
        for (float sideways : {1.0f, DROP_WIDE}) {
            EffectParticle* p = NewParticle();
            if (!p) return 0;
            p->trailPosition = p->position = m->pos;
            p->life = RandomSpread(lifeMin, lifeMax);
            p->velocity = EffectSpreadVelocity(this);
            p->velocity.x *= sideways;
            p->velocity.z *= sideways;
            p->position.x += DROP_LEAD * p->velocity.x;
            p->position.z += DROP_LEAD * p->velocity.z;
        }
    }
    BufferStep(0);
    return 1;
}

int HydrantSprayEffect::SetColorTransition(const RwRGBA* target, float seconds) {
    if (!target) return 1;
    fromColour = {colour.red, colour.green, colour.blue};
    targetColour = *target;
    transitionLeft = transitionTime = seconds;
    return 1;
}

int HydrantSprayEffect::Update(float dt) {
    transitionLeft -= dt;
    // The blend stops where the last update left it, one update's share short at most.
    if (transitionLeft > 0.0f) {
        const float f = 1.0f - transitionLeft / transitionTime;
        colour.red = Blend(fromColour.red, targetColour.red, f);
        colour.green = Blend(fromColour.green, targetColour.green, f);
        colour.blue = Blend(fromColour.blue, targetColour.blue, f);
        if (g_FountainWater && g_FountainWater->geometry) {
            float grey = fromColour.blue > BLUE_DEFAULT_THRESHOLD ? 1.0f - f : f;
            RwGeometryForAllMaterials(g_FountainWater->geometry, SetFountainMaterialGrey, &grey);
        }
    }
    EffectSweepParticles<true>(&particles, [&](EffectParticle* p) {
        p->life -= dt;
        if (p->life <= 0.0f) return false;
        p->trailPosition = p->position;
        p->alpha = EffectLifeAlpha(this, p->life);
        p->velocity.y -= DROP_GRAVITY * dt;
        p->position = Vec3AddScaled(p->position, p->velocity, dt);
        return true;
    });
    BufferStep(0);
    return 1;
}

int HydrantSprayEffect::Render() {
    // Nothing to draw leaves the render states alone.
    if (vertices && drawCount > 0 && particles.count > 0) EffectDrawStreaks(this, DropColour);
    return 1;
}

HydrantSprayEffect* HydrantSprayInIndex() {
    // Only a spray this class made is taken for one: any other system in the row (or the
    // last system of a shorter table) has no transition to start.
    if (gEffectSystems.count <= EFFECT_HYDRANT_SPRAY || !gNewestHydrantSpray) return nullptr;
    return EffectSystemAt(EFFECT_HYDRANT_SPRAY) == gNewestHydrantSpray ? gNewestHydrantSpray : nullptr;
}

int StartHydrantColourTransition(const RwRGBA* base, const RwRGBA* target, float seconds) {
    HydrantSprayEffect* hydrant = HydrantSprayInIndex();
    if (!hydrant) return 0;
    if (base) hydrant->colour = {base->red, base->green, base->blue, hydrant->colour.alpha};
    return hydrant->SetColorTransition(target, seconds);
}

EffectSystem* CreateHydrantSprayEffect(SCENE* scene, int index) {
    return index == EFFECT_HYDRANT_SPRAY ? new HydrantSprayEffect(scene) : nullptr;
}
