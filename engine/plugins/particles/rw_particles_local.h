// State shared by the particle plugin's files: the lists of classes and tables, the
// class-setup and table hooks, and the helpers that run callback lists.
#pragma once

#include "engine/core/rw_memory.h"
#include "engine/plugins/particles/rw_particles.h"

constexpr RwUInt32 rwPRTHINT = rwID_PARTICLESTANDARDPLUGIN | rwMEMHINTDUREVENT;

struct RwParticleGlobals {
    RwParticleLink emitterClasses;
    RwParticleLink particleClasses;
    RwParticleLink tables;
    RwParticleEmitterClassSetupCallBack emitterSetup;
    RwParticleClassSetupCallBack particleSetup;
    RwParticlePropertyTableCallBack tableRead;
    RwParticlePropertyTableCallBack tableDestroy;
    RwUInt32 streamVersion;
    RwInt32 atomicOffset;
};
RwParticleGlobals& rwParticleGlobals();

inline void rwParticleLinkInit(RwParticleLink* l) { l->next = l->prev = l; }
inline void rwParticleLinkAddHead(RwParticleLink* list, RwParticleLink* l) {
    l->next = list->next;
    l->prev = list;
    list->next->prev = l;
    list->next = l;
}
inline void rwParticleLinkRemove(RwParticleLink* l) {
    l->prev->next = l->next;
    l->next->prev = l->prev;
    l->next = l->prev = l;
}

// Runs one slot of every callback set in order; false at the first callback that does
// not answer its subject.
bool rwParticleRunEmitterCallBacks(RwInt32 slot, RwAtomic* atomic, RwParticleEmitter* emitter, void* data);
bool rwParticleRunParticleCallBacks(RwInt32 slot, RwParticleEmitter* emitter, RwParticleBatch* batch, void* data);

// The atomic extension's stream callbacks.
RwStream* rwParticleAtomicStreamRead(RwStream* stream, RwInt32 length, void* atomic, RwInt32 offset, RwInt32 size);
RwStream* rwParticleAtomicStreamWrite(RwStream* stream, RwInt32 length, const void* atomic, RwInt32 offset,
                                      RwInt32 size);
RwInt32 rwParticleAtomicStreamGetSize(const void* atomic, RwInt32 offset, RwInt32 size);

// A batch with room for n more particles at the head of the live list, reused or new;
// null when none can be had.
RwParticleBatch* rwParticleEmitterGetBatch(RwParticleEmitter* emitter, RwInt32 n);

// A table outside the plugin's list (not shared), with one reference; RwFree frees it.
RwParticlePropertyTable* rwParticlePropertyTableAlloc(RwInt32 numProps, const RwUInt32* ids, const RwInt32* sizes);

// Frees every class and table (engine close).
void rwParticleDestroyAllClasses(void);

// Reads and writes the standard emitter data; its size.
RwParticleEmitter* rwParticleStandardStreamRead(RwAtomic* atomic, RwParticleEmitter* emitter, void* stream);
RwParticleEmitter* rwParticleStandardStreamWrite(RwAtomic* atomic, RwParticleEmitter* emitter, void* stream);
RwParticleEmitter* rwParticleStandardStreamGetSize(RwAtomic* atomic, RwParticleEmitter* emitter, void* size);

// Emitter data of a property through the class table's cached offsets.
template <class T>
T* rwPrtEmitterProp(const RwParticleEmitter* e, RwUInt32 id) {
    const RwInt32 o = e->emtClass->table->stdOffsets[id];
    return o < 0 ? nullptr : reinterpret_cast<T*>(e->data + o);
}
