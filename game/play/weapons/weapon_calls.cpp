/*
 * Routes the weapon code's particle, sound, effect and decal requests through g_WeaponCalls, a
 * table of function pointers. DefaultWeaponCalls fills it with captureless lambdas that adapt
 * arguments for the engine, and with plain engine functions where the signatures already match.
 * The Weapon... wrappers below test their entry at call time, so an entry may be replaced or
 * cleared while the program runs. A cleared entry makes its wrapper do nothing, or return a
 * neutral value where a result is expected.
 */
#include "game/play/weapons/weapon_calls.h"

#include "app/sound/sound_system.h"
#include "engine/core/rw_v3d.h"
#include "game/effects/decal_manager.h"
#include "game/effects/effect_index.h"
#include "game/effects/particle_def.h"
#include "game/effects/particle_emitter.h"

namespace {
// Seconds an emitter left by a projectile lives.
constexpr float WEAPON_EMITTER_LIFE = 20.0f;
}  // namespace

// Filled during static initialisation. Before that the entries are null, so a wrapper called from
// another file's static initialiser does nothing.
WeaponCalls g_WeaponCalls = DefaultWeaponCalls();

// Leaves killTaunt null, so assigning a fresh default table over g_WeaponCalls also drops a taunt
// installed earlier.
WeaponCalls DefaultWeaponCalls() {
    WeaponCalls c;
    c.playSoundAt = [](SoundRecord* sound, const RwV3d* position, int32_t restart) {
        // Sound system and sound may be null, but position is dereferenced below and must be
        // valid.
        if (!g_SoundSystem || !sound) return;
        RwV3d at = *position;
        if (restart)
            g_SoundSystem->RestartAt(sound, &at);
        else
            g_SoundSystem->PlayAt(sound, &at);
    };
    c.stopSound = [](SoundRecord* sound) {
        if (g_SoundSystem && sound) g_SoundSystem->Stop(sound);
    };
    c.particleDensity = [] { return gParticleDensity; };
    // Reads the timer without changing it, so callers asking before it next changes get the same
    // answer. Exactly 0.0 does not count as run out.
    c.emissionTick = []() -> int32_t { return gEmissionTimer < 0.0f ? 1 : 0; };
    c.spawnParticle = [](int32_t index, const RwV3d* position, float scale, const RwRGBA* colour) {
        // One colour fills both colour arguments.
        ParticleDefSpawnAt(index, position, scale, colour, colour);
    };
    c.spawnTracer = [](int32_t index, const RwV3d* start, const RwV3d* end, float scale, float length,
                       RwFrame* attach) {
        // The tracer has no record of its own: its ends, direction and scale are written into the
        // shared definition, which ParticleDefSpawn then spawns by index. The writes must
        // therefore come first, and they stay on the definition afterwards.
        ParticleDef* def = ParticleDefAt(index);
        if (!def || !start || !end) return;
        def->segmentStart = *start;
        def->segmentEnd = *end;
        def->emitPosition = *start;
        RwV3d direction = {end->x - start->x, end->y - start->y, end->z - start->z};
        // From (0,0,0) to (3,0,4) the length is 5 and the direction becomes (0.6, 0, 0.8).
        // Coinciding ends skip the division by zero length and leave a zero direction.
        if (RwV3dLength(&direction) > 0.0f) RwV3dNormalize(&direction, &direction);
        def->emitDirection = direction;
        def->scale = scale;
        if (attach) {
            def->beamLength = length;
            def->frame = attach;
        } else {
            // Clears a frame left by an earlier attached tracer, which this one would otherwise
            // inherit. The length argument is ignored here.
            def->frame = nullptr;
        }
        ParticleDefSpawn(index);
    };
    // Emitters of a definition that live 20 s: fixed at a point (the attached list, culled
    // around the camera) or following a frame (the emitter list).
    c.addEmitter = [](int32_t index, const RwV3d* position, float, RwFrame* follow) {
        // The unnamed float is the caller's interval, which has no effect here. When a frame is
        // given it wins, and position is not read.
        ParticleEmitter* e = NewParticleEmitter();
        if (!e) return;
        e->type = index;
        e->timer = WEAPON_EMITTER_LIFE;
        e->direction = {0.0f, 1.0f, 0.0f};
        if (follow) {
            e->frame = follow;
            AddParticleEmitter(e, 0);
            return;
        }
        // With neither frame nor position, the emitter keeps the position it was created with.
        if (position) e->position = *position;
        // Taken from the final position, so this must follow the assignment above. Height is not
        // copied.
        e->cullX = e->position.x;
        e->cullZ = e->position.z;
        e->timed = 1;
        AddParticleEmitter(e, 1);
    };
    c.playSound = [](SoundRecord* sound) {
        if (g_SoundSystem && sound) g_SoundSystem->Play(sound, 0);
    };
    c.spawnEffect0 = [](RwFrame* frame, const RwV3d* normal, const RwV3d* point, const RwRGBA* colour, float size,
                        int32_t system) { return SpawnEffect0(frame, normal, point, colour, size, system, 0); };
    c.spawnEffect7 = [](const RwV3d* direction, const RwV3d* position, int32_t system, float scale,
                        const RwRGBA* colour,
                        float size) { return SpawnEffect7(direction, position, system, scale, colour, size); };
    c.spawnEffect13 = [](const RwV3d* position, int32_t system, float scale) {
        return SpawnEffect13(position, system, scale);
    };
    c.spawnEffect16 = [](const RwMatrix* matrix, float radius, int32_t system) {
        return SpawnEffect16(matrix, radius, system);
    };
    c.spawnBurst = [](const RwV3d* direction, const RwV3d* position, const RwRGBA* colour, float size, int32_t kind,
                      int32_t b, float* timer) {
        // The copies give the call local vectors to point at, so the caller's are not passed on. A
        // null argument still goes through as null; the zero vector only fills the unused copy.
        RwV3d d = direction ? *direction : RwV3d{0.0f, 0.0f, 0.0f};
        RwV3d p = position ? *position : RwV3d{0.0f, 0.0f, 0.0f};
        return SpawnEffectBurst(direction ? &d : nullptr, position ? &p : nullptr, colour, size, kind, b, timer);
    };
    c.addDecal = AddDecal;
    c.addAtomicDecal = AddAtomicDecal;
    c.removeObjectDecals = RemoveObjectDecals;
    return c;
}

void WeaponSpawnParticle(int32_t def, const RwV3d* position, float scale, const RwRGBA* colour) {
    if (g_WeaponCalls.spawnParticle) g_WeaponCalls.spawnParticle(def, position, scale, colour);
}
void WeaponSpawnTracer(int32_t def, const RwV3d* start, const RwV3d* end, float scale, float length, RwFrame* attach) {
    if (g_WeaponCalls.spawnTracer) g_WeaponCalls.spawnTracer(def, start, end, scale, length, attach);
}
// Forwards interval for the benefit of a replaced entry, since the default one ignores it.
void WeaponAddEmitter(int32_t def, const RwV3d* position, float interval, RwFrame* follow) {
    if (g_WeaponCalls.addEmitter) g_WeaponCalls.addEmitter(def, position, interval, follow);
}
void WeaponKillTaunt() {
    if (g_WeaponCalls.killTaunt) g_WeaponCalls.killTaunt();
}
// Falls back to 1.0 rather than 0, so amounts multiplied by the density stay unchanged without an
// entry.
float WeaponParticleDensity() { return g_WeaponCalls.particleDensity ? g_WeaponCalls.particleDensity() : 1.0f; }
int32_t WeaponEmissionTick() { return g_WeaponCalls.emissionTick ? g_WeaponCalls.emissionTick() : 0; }
// Null sounds are stopped here too, so a replaced entry need not check for them. Position is
// passed on unchecked.
void WeaponPlaySoundAt(SoundRecord* sound, const RwV3d* position, int32_t restart) {
    if (g_WeaponCalls.playSoundAt && sound) g_WeaponCalls.playSoundAt(sound, position, restart);
}
void WeaponStopSound(SoundRecord* sound) {
    if (g_WeaponCalls.stopSound && sound) g_WeaponCalls.stopSound(sound);
}
void WeaponPlaySound(SoundRecord* sound) {
    if (g_WeaponCalls.playSound && sound) g_WeaponCalls.playSound(sound);
}
// The effect and decal entries return an int, which these wrappers drop; a caller cannot tell from
// them whether anything was spawned.
void WeaponSpawnEffect0(RwFrame* frame, const RwV3d* normal, const RwV3d* point, const RwRGBA* colour, float size,
                        int32_t system) {
    if (g_WeaponCalls.spawnEffect0) g_WeaponCalls.spawnEffect0(frame, normal, point, colour, size, system);
}
void WeaponSpawnEffect7(const RwV3d* direction, const RwV3d* position, int32_t system, float scale,
                        const RwRGBA* colour, float size) {
    if (g_WeaponCalls.spawnEffect7) g_WeaponCalls.spawnEffect7(direction, position, system, scale, colour, size);
}
void WeaponSpawnEffect13(const RwV3d* position, int32_t system, float scale) {
    if (g_WeaponCalls.spawnEffect13) g_WeaponCalls.spawnEffect13(position, system, scale);
}
void WeaponSpawnEffect16(const RwMatrix* matrix, float radius, int32_t system) {
    if (g_WeaponCalls.spawnEffect16) g_WeaponCalls.spawnEffect16(matrix, radius, system);
}
void WeaponSpawnBurst(const RwV3d* direction, const RwV3d* position, const RwRGBA* colour, float size, int32_t kind,
                      int32_t b, float* timer) {
    if (g_WeaponCalls.spawnBurst) g_WeaponCalls.spawnBurst(direction, position, colour, size, kind, b, timer);
}
void WeaponAddDecal(const RwV3d* normal, const RwV3d* position, const RwRGBA* colour, float size, int32_t texture) {
    if (g_WeaponCalls.addDecal) g_WeaponCalls.addDecal(normal, position, colour, size, texture);
}
void WeaponAddAtomicDecal(RwAtomic* atomic, const RwV3d* normal, const RwV3d* position, const RwRGBA* colour,
                          float size, int32_t texture) {
    if (g_WeaponCalls.addAtomicDecal) g_WeaponCalls.addAtomicDecal(atomic, normal, position, colour, size, texture);
}
void WeaponRemoveObjectDecals(RwClump* clump) {
    if (g_WeaponCalls.removeObjectDecals) g_WeaponCalls.removeObjectDecals(clump);
}
