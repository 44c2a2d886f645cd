/*
 * Builds particle emitters from the standard properties and callbacks and takes their atomics down
 * again. A test starts the plugins, makes an emitter, configures it and then updates the atomic it
 * sits on. Atomics created here are listed for TearDown; one passed in by the test is not, and
 * stays the test's to destroy.
 */
#include "particle_scene.h"

#include "engine/core/rw_frame.h"
#include "engine/plugins/ptank/rw_ptank.h"
#include "engine/world/rw_atomic.h"

bool ParticleScene::StartParticles() { return Start({RwPTankPluginAttach, RwParticlePluginAttach}); }

void ParticleScene::TearDown() {
    for (RwAtomic* a : atomics) {
        // Fetched before the atomic is detached, since the atomic no longer leads to the frame
        // afterwards.
        RwFrame* frame = RwAtomicGetFrame(a);
        RwAtomicSetFrame(a, nullptr);
        RwAtomicDestroy(a);
        if (frame != nullptr) RwFrameDestroy(frame);
    }
    atomics.clear();
    TankScene::TearDown();
}

namespace {

// The sizes are matched to the ids by position, so both lists keep the same order.
RwParticlePropertyTable* Table(const std::vector<RwUInt32>& ids, RwInt32 (*size)(RwUInt32)) {
    std::vector<RwInt32> sizes;
    for (RwUInt32 id : ids)
        sizes.push_back(size(id));
    return RwParticlePropertyTableCreate((RwInt32)ids.size(), ids.data(), sizes.data());
}

}  // namespace

RwParticlePropertyTable* ParticleScene::EmitterTable(const std::vector<RwUInt32>& ids) {
    return Table(ids, RwParticleStandardEmitterPropertySize);
}

RwParticlePropertyTable* ParticleScene::ParticleTable(const std::vector<RwUInt32>& ids) {
    return Table(ids, RwParticleStandardParticlePropertySize);
}

RwParticleEmitter* ParticleScene::MakeEmitter(const std::vector<RwUInt32>& emitterIds,
                                              const std::vector<RwUInt32>& particleIds, RwInt32 perBatch,
                                              RwAtomic* atomic) {
    RwParticlePropertyTable* et = EmitterTable(emitterIds);
    RwParticlePropertyTable* pt = ParticleTable(particleIds);
    RwParticleEmitterClass* ec = RwParticleEmitterClassCreate();
    RwParticleClass* pc = RwParticleClassCreate();
    RwParticleEmitterClassSetPropTab(ec, et);
    RwParticleEmitterClassSetCallBack(ec, 1, RwParticleStandardEmitterCallBacks());
    RwParticleClassSetPropTab(pc, pt);
    RwParticleClassSetCallBack(pc, 1, RwParticleStandardParticleCallBacks());
    RwParticleEmitter* e = RwParticleEmitterCreate(ec);
    if (e != nullptr) RwParticleEmitterSetParticleClass(e, pc, perBatch);
    // Released even when no emitter was made, so a failed creation leaves none of the four behind.
    RwParticleEmitterClassDestroy(ec);
    RwParticleClassDestroy(pc);
    RwParticlePropertyTableDestroy(et);
    RwParticlePropertyTableDestroy(pt);
    if (e == nullptr) return nullptr;
    if (atomic == nullptr) {
        atomic = RwAtomicCreate();
        RwAtomicSetFrame(atomic, RwFrameCreate());
        atomics.push_back(atomic);
    }
    RwParticleAtomicAddEmitter(atomic, e);
    return e;
}

void ParticleScene::Configure(RwParticleEmitter* e, RwInt32 count, RwReal life, RwInt32 maxParticles) {
    // The pointer is used unchecked, so the emitter's table must include rwPRTEMITTERSTANDARD.
    // Fields not set here keep their values.
    auto* s = Prop<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD);
    s->maxPrt = maxParticles;
    s->emtPos = {0.0f, 0.0f, 5.0f};
    s->emtPrtEmit = count;
    s->prtLife = life;
    // Keeps a second emission from falling due in short runs.
    s->emtEmitGap = 1000.0f;
    s->prtInitDir = {0.0f, 0.0f, 1.0f};
}

bool ParticleScene::Update(RwParticleEmitter* e, RwReal dt) {
    // Needs an emitter that is already on an atomic, as MakeEmitter leaves it.
    return RwParticleAtomicUpdate(e->atomic, &dt) != nullptr;
}
