#include "game/effects/beam_effects.h"

#include <cmath>

#include "engine/core/rw_frame.h"
#include "game/effects/effect_index.h"
#include "game/effects/effect_link.h"
#include "game/level/vec3.h"
#include "game/effects/grenade_reticle_effect.h"
#include "game/effects/particle_def.h"
#include "game/effects/particle_setup.h"
#include "platform/crt/crt.h"

// A beam is one particle of its system: target is its key (f32*), trailPosition its start
// and position its end; a wobble beam counts its age up in life; a weapon beam that
// follows the muzzle has cell 1 and in angle the sign of the muzzle's look axis along
// which it runs.

namespace {

constexpr int BEAM_TEXTURE_WOBBLE = 3;
constexpr int BEAM_TEXTURE_WEAPON = 4;
constexpr int LAST_CELL = EFFECT_ATLAS_CELLS - 1;
constexpr float WAVE_FREQUENCY = 16.0f;
constexpr float BEAM_REACH = 100.0f;
constexpr float BEAM_GROWTH = 0.5f;
constexpr float IMPRINT_LIFT = 0.5f;
constexpr float IMPRINT_SIZE = 0.15f;
constexpr int IMPRINT_KIND = 50;
constexpr int IMPRINT_CELL = 5;
constexpr float MUZZLE_MATCH = 0.01f;
// A beam between given points tests a little past its end, so that a surface at the end
// point is found.
constexpr float END_OVERSHOOT = 0.5f;
constexpr uint8_t FOLLOWS_MUZZLE = 1;
const EffectRGBA IMPRINT_COLOUR = {0, 0, 0, 128};
const RwV3d UP = {0.0f, 1.0f, 0.0f};

float* Key(const EffectParticle* beam) { return static_cast<float*>(beam->target); }

// A beam ends when its key reads 0 or less or is not a number.
bool KeyLive(const EffectParticle* beam) {
    const float* key = Key(beam);
    return key && std::isfinite(*key) && *key > 0.0f;
}

// 3 pieces per whole unit of the segment, at most what a definition can hold.
int PieceCount(const RwV3d& from, const RwV3d& to) {
    const float length = Vec3Length(Vec3Sub(to, from));
    const int whole = EffectTruncate(length);
    if (whole <= 0) return 0;
    return whole > EFFECT_MAX_PARTICLES / BEAM_PIECES_PER_UNIT ? EFFECT_MAX_PARTICLES : whole * BEAM_PIECES_PER_UNIT;
}

// The segment of a weapon beam this frame: from the muzzle (or the given start) to the
// first surface along it, the hit's fraction and normal.
struct BeamLine {
    RwV3d start;
    RwV3d end;
    float fraction;
    int32_t hit;
    RwV3d normal;
};

bool WeaponBeamLine(const SCENE* scene, const EffectParticle* beam, BeamLine* line) {
    RwV3d start, far;
    if (beam->cell == FOLLOWS_MUZZLE) {
        RwFrame* muzzle = EffectLinkMuzzleFrame();
        if (!muzzle) return false;
        const RwMatrix* m = RwFrameGetWorldMatrix(muzzle);
        start = m->pos;
        far = Vec3AddScaled(m->pos, m->at, beam->angle * BEAM_REACH);
    } else {
        start = beam->trailPosition;
        const RwV3d along = Vec3Unit(Vec3Sub(beam->position, start));
        far = Vec3AddScaled(beam->position, along, END_OVERSHOOT);
    }
    if (!Vec3Finite(start) || !Vec3Finite(far)) return false;
    const ReticleHit hit = ReticleLineHit(scene, start, far);
    line->start = start;
    line->fraction = hit.nearest.distance;
    line->end = Vec3Add(start, Vec3Scaled(Vec3Sub(far, start), line->fraction));
    line->hit = hit.hit;
    line->normal = hit.nearest.normal;
    return true;
}

// The chain definition's segment and the spark at its end; an imprint where the beam meets
// a surface (none when it meets nothing). Returns the imprint's point in *mark.
void BeamEnds(const BeamLine& line, float sparkScale, RwV3d* mark) {
    if (ParticleDef* chain = ParticleDefAt(BEAM_DEF_CHAIN)) {
        chain->segmentStart = line.start;
        chain->segmentEnd = line.end;
    }
    if (ParticleDef* spark = ParticleDefAt(BEAM_DEF_SPARK)) {
        spark->emitPosition = line.end;
        spark->scale = sparkScale;
        ParticleDefSpawn(BEAM_DEF_SPARK);
    }
    *mark = line.end;
    if (!line.hit) return;
    *mark = Vec3AddScaled(line.end, line.normal, IMPRINT_LIFT);
    RwV3d into = Vec3Scaled(line.normal, -1.0f);
    RwV3d point = *mark;
    SpawnEffectBurst(&into, &point, &IMPRINT_COLOUR, IMPRINT_SIZE, IMPRINT_KIND, IMPRINT_CELL, nullptr);
}

}  // namespace

bool LayBeamPiece(ParticleDef* def, int* used, const RwV3d& a, const RwV3d& b, float dt) {
    EffectParticle* piece = nullptr;
    if (*used < def->particles.count) {
        piece = def->particles.data[*used];
        piece->life -= dt;
        if (piece->life < 0.0f) {
            piece->life = def->frameTime;
            piece->cell = static_cast<uint8_t>(piece->cell == 0 ? LAST_CELL : piece->cell - 1);
        }
    } else {
        piece = ParticleDefNewParticle(def);
        if (!piece) return false;
        const int cells = def->lastAnimatedTexture + 1;
        piece->cell = static_cast<uint8_t>(cells > 0 ? crt_rand() % cells : 0);
        piece->red = def->endColour.red;
        piece->green = def->endColour.green;
        piece->blue = def->endColour.blue;
        piece->alpha = def->endColour.alpha;
        piece->size = def->minSize;
        piece->life = def->frameTime;
        piece->orientation = EFFECT_BILLBOARD_STILL;
    }
    piece->trailPosition = a;
    piece->position = b;
    ++*used;
    return true;
}

// --- system 38: the wobbling beam ---

WobbleBeamEffect::WobbleBeamEffect(SCENE* owner) : EffectSystem(owner) {
    texture = gPartiSetTextures[BEAM_TEXTURE_WOBBLE];
    raster = gPartiSetRasters[BEAM_TEXTURE_WOBBLE];
}

int WobbleBeamEffect::Spawn1(EffectArg start, EffectArg end, EffectArg, EffectArg, EffectArg, EffectArg key) {
    const auto* from = static_cast<const RwV3d*>(start.p);
    const auto* to = static_cast<const RwV3d*>(end.p);
    if (!from || !to || !key.p) return 0;
    bool moved = false;
    for (int i = 0; i < particles.count; ++i) {
        EffectParticle* beam = particles.data[i];
        if (beam->target != key.p) continue;
        beam->trailPosition = *from;
        beam->position = *to;
        moved = true;
    }
    if (moved) return 1;
    EffectParticle* beam = NewParticle();
    if (!beam) return 0;
    beam->life = 0.0f;
    beam->target = key.p;
    beam->trailPosition = *from;
    beam->position = *to;
    return 1;
}

int WobbleBeamEffect::Update(float dt) {
    if (particles.count <= 0) return 0;
    ParticleDef* def = ParticleDefAt(BEAM_DEF_WOBBLE);
    int used = 0;
    for (int i = particles.count - 1; i >= 0; --i) {
        EffectParticle* beam = particles.data[i];
        if (!KeyLive(beam)) {
            // The beams after it lay their chains from new pieces.
            ParticleDefFreeParticlesFrom(def, 0);
            used = 0;
            RemoveParticle(i);
            continue;
        }
        beam->life += dt;
        if (!def) continue;
        const RwV3d& start = beam->trailPosition;
        const RwV3d& end = beam->position;
        if (!Vec3Finite(start) || !Vec3Finite(end)) continue;
        const int n = PieceCount(start, end);
        if (n <= 0) continue;
        const RwV3d step = Vec3Scaled(Vec3Sub(end, start), 1.0f / static_cast<float>(n));
        const float a = std::sin(beam->life);
        for (int k = 0; k < n; ++k) {
            const float k0 = static_cast<float>(k), k1 = static_cast<float>(k + 1);
            const RwV3d from = Vec3AddScaled(Vec3AddScaled(start, step, k0), UP, std::sin(WAVE_FREQUENCY * k0 / n) * a);
            const RwV3d to = Vec3AddScaled(Vec3AddScaled(start, step, k1), UP, std::sin(WAVE_FREQUENCY * k1 / n) * a);
            if (!LayBeamPiece(def, &used, from, to, dt)) break;
        }
    }
    ParticleDefFreeParticlesFrom(def, used);
    return 1;
}

// --- system 39: the weapon beam ---

WeaponBeamEffect::WeaponBeamEffect(SCENE* owner) : EffectSystem(owner) {
    texture = gPartiSetTextures[BEAM_TEXTURE_WEAPON];
    raster = gPartiSetRasters[BEAM_TEXTURE_WEAPON];
}

int WeaponBeamEffect::Spawn1(EffectArg start, EffectArg end, EffectArg, EffectArg, EffectArg, EffectArg key) {
    if (!key.p || !std::isfinite(*static_cast<const float*>(key.p))) return 0;
    const auto* from = static_cast<const RwV3d*>(start.p);
    const auto* to = static_cast<const RwV3d*>(end.p);
    RwFrame* muzzle = EffectLinkMuzzleFrame();
    const RwMatrix* m = muzzle ? RwFrameGetWorldMatrix(muzzle) : nullptr;
    // The beam of the weapon in hand starts at its muzzle and follows it; any other shooter's
    // beam runs between the points it gave.
    const bool follows = m && (!from || Vec3Length(Vec3Sub(*from, m->pos)) <= MUZZLE_MATCH);
    if (!follows && (!from || !to)) return 0;
    EffectParticle* beam = NewParticle();
    if (!beam) return 0;
    beam->target = key.p;
    if (follows) {
        beam->cell = FOLLOWS_MUZZLE;
        const bool backwards = to && from && Vec3Dot(Vec3Sub(*to, *from), m->at) < 0.0f;
        beam->angle = backwards ? -1.0f : 1.0f;
    } else {
        beam->trailPosition = *from;
        beam->position = *to;
    }
    BeamLine line;
    if (!WeaponBeamLine(scene, beam, &line)) return 1;
    if (ParticleDef* chain = ParticleDefAt(BEAM_DEF_CHAIN)) {
        chain->segmentStart = line.start;
        chain->segmentEnd = line.end;
        ParticleDefSpawn(BEAM_DEF_CHAIN);
    }
    RwV3d mark;
    BeamEnds(line, *Key(beam), &mark);
    // The first laying leaves the chain's far end at the imprint.
    if (ParticleDef* chain = ParticleDefAt(BEAM_DEF_CHAIN)) chain->segmentEnd = mark;
    return 1;
}

int WeaponBeamEffect::Update(float dt) {
    if (particles.count <= 0) return 0;
    ParticleDef* chain = ParticleDefAt(BEAM_DEF_CHAIN);
    BeamLine line;
    if (!KeyLive(particles.data[0]) || !WeaponBeamLine(scene, particles.data[0], &line)) {
        ParticleDefFreeParticlesFrom(chain, 0);
        RemoveParticle(0);
        return 0;
    }
    RwV3d mark;
    BeamEnds(line, 1.0f, &mark);
    if (!chain) return 1;
    const int n = PieceCount(line.start, line.end);
    int used = 0;
    if (n > 0) {
        const RwV3d step = Vec3Scaled(Vec3Sub(line.end, line.start), 1.0f / static_cast<float>(n));
        const float growth = BEAM_GROWTH * line.fraction / static_cast<float>(n);
        for (int k = 0; k < n; ++k) {
            const RwV3d from = Vec3AddScaled(line.start, step, static_cast<float>(k));
            const RwV3d to = Vec3AddScaled(line.start, step, static_cast<float>(k + 1));
            if (!LayBeamPiece(chain, &used, from, to, dt)) break;
            chain->particles.data[used - 1]->size = chain->minSize + static_cast<float>(k) * growth;
        }
    }
    ParticleDefFreeParticlesFrom(chain, used);
    return 1;
}

EffectSystem* CreateBeamEffect(SCENE* scene, int index) {
    if (index == EFFECT_BURST_WOBBLE_BEAM) return new WobbleBeamEffect(scene);
    if (index == EFFECT_BURST_WEAPON_BEAM) return new WeaponBeamEffect(scene);
    return nullptr;
}
