// The weapon code's calls to the effects, the sound system and the game mode, in one table
// so that the tests can record them. Every entry starts on the real function except the
// kill taunt, which app/game_layers.cpp fills from the game mode; a null entry does nothing.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "engine/core/rw_rgba.h"
#include "game/effects/effect_system.h"

struct RwAtomic;
struct RwClump;
struct RwFrame;
struct SoundRecord;

// Particles.dat definitions the weapons spawn.
constexpr int32_t PARTICLE_DEF_SPARKS = 6;
constexpr int32_t PARTICLE_DEF_BURNING_GROUND = 7;
constexpr int32_t PARTICLE_DEF_TRACER = 9;
constexpr int32_t PARTICLE_DEF_TRACER_NPC = 10;
constexpr int32_t PARTICLE_DEF_DUST = 14;
constexpr int32_t PARTICLE_DEF_TRAIL = 18;
constexpr int32_t PARTICLE_DEF_TRACER_PASSENGER = 20;
constexpr int32_t PARTICLE_DEF_LAMP_FLASH = 30;
constexpr float PARTICLE_DUST_SCALE = 0.5f;

// Effect systems the weapons spawn on.
constexpr int32_t EFFECT_SYSTEM_GLASS = 12;
constexpr int32_t EFFECT_SYSTEM_EXPLOSION = 27;
constexpr int32_t EFFECT_SYSTEM_IMPACT = 30;
constexpr int32_t EFFECT_SYSTEM_WATER_SPLASH = 41;
constexpr int32_t EFFECT_BURST_FLAME = 38;
constexpr int32_t EFFECT_BURST_FLAME2 = 39;
constexpr int32_t DECAL_TEXTURE_BULLET = 5;

struct WeaponCalls {
    // One spawn of a particle definition at a point; colour null keeps the definition's.
    void (*spawnParticle)(int32_t def, const RwV3d* position, float scale, const RwRGBA* colour) = nullptr;
    // A tracer of the definition from start to end; length and attach frame are set on
    // the definition when the frame is given.
    void (*spawnTracer)(int32_t def, const RwV3d* start, const RwV3d* end, float scale, float length,
                        RwFrame* attach) = nullptr;
    // An emitter of the definition (built-in type 47, life 20 s): fixed at the point in the
    // attached list, or following the frame in the plain list.
    void (*addEmitter)(int32_t def, const RwV3d* position, float interval, RwFrame* follow) = nullptr;
    // The particle density (1.0 while null) and whether the emitters' countdown ran out
    // this frame (the projectiles' trail tick; none while null).
    float (*particleDensity)() = nullptr;
    int32_t (*emissionTick)() = nullptr;
    // The game mode's taunt after a kill.
    void (*killTaunt)() = nullptr;
    // Sounds at a point (restart: start again when playing) and stop.
    void (*playSoundAt)(SoundRecord* sound, const RwV3d* position, int32_t restart) = nullptr;
    void (*stopSound)(SoundRecord* sound) = nullptr;
    // A flat (not positional) sound, such as the weapon's own shot.
    void (*playSound)(SoundRecord* sound) = nullptr;
    // Effect systems and decals.
    int (*spawnEffect0)(RwFrame* frame, const RwV3d* normal, const RwV3d* point, const RwRGBA* colour, float size,
                        int32_t system) = nullptr;
    int (*spawnEffect7)(const RwV3d* direction, const RwV3d* position, int32_t system, float scale,
                        const RwRGBA* colour, float size) = nullptr;
    int (*spawnEffect13)(const RwV3d* position, int32_t system, float scale) = nullptr;
    int (*spawnEffect16)(const RwMatrix* matrix, float radius, int32_t system) = nullptr;
    int (*spawnBurst)(const RwV3d* direction, const RwV3d* position, const RwRGBA* colour, float size, int32_t kind,
                      int32_t b, float* timer) = nullptr;
    int (*addDecal)(const RwV3d* normal, const RwV3d* position, const RwRGBA* colour, float size,
                    int32_t texture) = nullptr;
    int (*addAtomicDecal)(RwAtomic* atomic, const RwV3d* normal, const RwV3d* position, const RwRGBA* colour,
                          float size, int32_t texture) = nullptr;
    int (*removeObjectDecals)(RwClump* clump) = nullptr;
};

extern WeaponCalls g_WeaponCalls;

// The table with the effect, decal and sound entries on the real functions.
WeaponCalls DefaultWeaponCalls();

// Null-safe calls through the table.
void WeaponSpawnParticle(int32_t def, const RwV3d* position, float scale, const RwRGBA* colour = nullptr);
void WeaponSpawnTracer(int32_t def, const RwV3d* start, const RwV3d* end, float scale, float length, RwFrame* attach);
void WeaponAddEmitter(int32_t def, const RwV3d* position, float interval, RwFrame* follow);
void WeaponKillTaunt();
float WeaponParticleDensity();
int32_t WeaponEmissionTick();
void WeaponPlaySoundAt(SoundRecord* sound, const RwV3d* position, int32_t restart = 0);
void WeaponStopSound(SoundRecord* sound);
void WeaponPlaySound(SoundRecord* sound);
void WeaponSpawnEffect0(RwFrame* frame, const RwV3d* normal, const RwV3d* point, const RwRGBA* colour, float size,
                        int32_t system);
void WeaponSpawnEffect7(const RwV3d* direction, const RwV3d* position, int32_t system, float scale,
                        const RwRGBA* colour, float size);
void WeaponSpawnEffect13(const RwV3d* position, int32_t system, float scale);
void WeaponSpawnEffect16(const RwMatrix* matrix, float radius, int32_t system);
void WeaponSpawnBurst(const RwV3d* direction, const RwV3d* position, const RwRGBA* colour, float size, int32_t kind,
                      int32_t b, float* timer);
void WeaponAddDecal(const RwV3d* normal, const RwV3d* position, const RwRGBA* colour, float size, int32_t texture);
void WeaponAddAtomicDecal(RwAtomic* atomic, const RwV3d* normal, const RwV3d* position, const RwRGBA* colour,
                          float size, int32_t texture);
void WeaponRemoveObjectDecals(RwClump* clump);
