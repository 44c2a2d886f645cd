// Emitters made in code for the particle tests: tables of the standard properties,
// classes with the standard callbacks, and an emitter on an atomic with its own frame,
// all on the tank scene's engine with the tank and particle plugins attached.
#pragma once

#include <cstring>
#include <vector>

#include "engine/plugins/particles/rw_particles.h"
#include "engine/plugins/ptank/rw_ptank.h"
#include "ptank/tank_scene.h"

class ParticleScene : public TankScene {
protected:
    bool StartParticles();
    void TearDown() override;
    // A table of standard properties with their file-layout sizes.
    static RwParticlePropertyTable* EmitterTable(const std::vector<RwUInt32>& ids);
    static RwParticlePropertyTable* ParticleTable(const std::vector<RwUInt32>& ids);
    // An emitter of a new emitter class (standard callbacks) whose particles are of a new
    // particle class, on the given atomic or a new one at the origin; the test's references to tables and
    // classes are released, so the emitter holds the only ones.
    RwParticleEmitter* MakeEmitter(const std::vector<RwUInt32>& emitterIds, const std::vector<RwUInt32>& particleIds,
                                   RwInt32 perBatch = 64, RwAtomic* atomic = nullptr);
    // Standard emitter settings for a still emitter at (0, 0, 5): one emission at once
    // of count particles of the given life, no spreads.
    static void Configure(RwParticleEmitter* e, RwInt32 count, RwReal life, RwInt32 maxParticles = 100);
    bool Update(RwParticleEmitter* e, RwReal dt);

    std::vector<RwAtomic*> atomics;
};

// Record index of a tank cluster of the emitter's tank.
template <class T>
T TankValue(const RwParticleEmitter* e, RwUInt32 cluster, int index) {
    RwPTankLockStruct l;
    T value{};
    if (RwPTankAtomicLock(e->tank, &l, cluster, 0)) std::memcpy(&value, l.data + index * l.stride, sizeof(T));
    return value;
}

template <class T>
T* Prop(const RwParticleEmitter* e, RwUInt32 id) {
    return static_cast<T*>(RwParticleEmitterGetProperty(e, id));
}
