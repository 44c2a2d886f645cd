// Emitters: creation with their class's callbacks, the atomic's emitter list, update and
// render through the callback lists, batches, the particle tank an emitter fills, and
// the plugin's attach with its atomic extension.
#include <cmath>
#include <cstring>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/plugins/particles/rw_particles.h"
#include "engine/plugins/particles/rw_particles_local.h"
#include "engine/plugins/ptank/rw_ptank.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"

namespace {

// Reached through rwParticleGlobals(), which sets up the lists on first use; a circular list whose
// links are still zero could not be walked.
RwParticleGlobals g_globals = {};
bool g_listsReady = false;

// Rounded up to a multiple of 16 so that the property data starts at a 16-byte offset in the
// emitter's block; a 200-byte struct would give 208.
constexpr size_t kHeaderBytes = (sizeof(RwParticleEmitter) + 15) & ~(size_t)15;
constexpr RwInt32 kBatchHeader = 32;
static_assert(sizeof(RwParticleBatch) <= (size_t)kBatchHeader, "particle data starts 32 bytes into a batch");

// Address of the plugin's slot inside the atomic, which holds the head of its emitter list. Valid
// only once atomicOffset has been set by a successful attach.
RwParticleEmitter** Head(const RwAtomic* atomic) {
    return reinterpret_cast<RwParticleEmitter**>(reinterpret_cast<RwUInt8*>(const_cast<RwAtomic*>(atomic)) +
                                                 g_globals.atomicOffset);
}

// Relies on the link being the emitter's first member.
RwParticleEmitter* FromLink(RwParticleLink* l) { return reinterpret_cast<RwParticleEmitter*>(l); }

// Also works for an emitter on no atomic, whose link is just a ring of one.
void Unlink(RwParticleEmitter* e) {
    if (e->atomic != nullptr) {
        RwParticleEmitter** head = Head(e->atomic);
        // The new head must be read before the link is removed, while next still points to a
        // neighbour. A link that points to itself means this was the last emitter, and the slot
        // becomes null.
        if (*head == e) *head = e->link.next != &e->link ? FromLink(e->link.next) : nullptr;
    }
    rwParticleLinkRemove(&e->link);
    e->atomic = nullptr;
}

// A null slot means the atomic has no emitters.
void* AtomicConstruct(void* object, RwInt32 offset, RwInt32) {
    *reinterpret_cast<RwParticleEmitter**>(static_cast<RwUInt8*>(object) + offset) = nullptr;
    return object;
}

// RwParticleEmitterDestroy unlinks the emitter and so advances the head, which is what ends the
// loop. This needs each listed emitter's atomic field to name this atomic.
void* AtomicDestruct(void* object, RwInt32 offset, RwInt32) {
    auto** head = reinterpret_cast<RwParticleEmitter**>(static_cast<RwUInt8*>(object) + offset);
    while (*head != nullptr)
        RwParticleEmitterDestroy(*head);
    return object;
}

// Builds a second emitter on the same classes. Only the flags and the particle class are carried
// over here; copying property data is left to the clone callbacks, which run after the create
// callbacks have set up the new emitter.
RwParticleEmitter* CloneEmitter(RwAtomic* sourceAtomic, RwParticleEmitter* source) {
    RwParticleEmitter* e = RwParticleEmitterCreate(source->emtClass);
    if (e == nullptr) return nullptr;
    e->flags = source->flags;
    if (source->prtClass != nullptr) RwParticleEmitterSetParticleClass(e, source->prtClass, source->prtPerBatch);
    const RwParticleEmitterClass* c = e->emtClass;
    for (RwInt32 i = 0; i < c->numCallBackSets; ++i) {
        RwParticleEmitterCallBack fn = c->callBacks[i].slot[rwEMITTERCALLBACKCLONE];
        // A clone callback receives the new emitter as its data and must return it, not the
        // source. Another result discards the half-made copy.
        if (fn != nullptr && fn(sourceAtomic, source, e) != e) {
            RwParticleEmitterDestroy(e);
            return nullptr;
        }
    }
    return e;
}

// The copy's slot is nulled before emitters are added, because RwParticleAtomicAddEmitter reads it
// as the list head.
void* AtomicCopy(void* dst, const void* src, RwInt32 offset, RwInt32) {
    auto* sourceAtomic = static_cast<RwAtomic*>(const_cast<void*>(src));
    auto* copy = static_cast<RwAtomic*>(dst);
    *reinterpret_cast<RwParticleEmitter**>(static_cast<RwUInt8*>(dst) + offset) = nullptr;
    RwParticleEmitter* head = *Head(sourceAtomic);
    if (head == nullptr) return dst;
    // Oldest first, so that the copy's list has the same order.
    RwParticleLink* l = head->link.prev;
    // With A, B and C added in that order, C is the head and its previous link is A. The walk
    // clones A, B and C, each becoming the head in turn, so the copy also ends with C in front. An
    // emitter that fails to clone is left out and the rest are still copied.
    for (;;) {
        RwParticleEmitter* e = CloneEmitter(sourceAtomic, FromLink(l));
        if (e != nullptr) RwParticleAtomicAddEmitter(copy, e);
        if (l == &head->link) break;
        l = l->prev;
    }
    return dst;
}

// Nothing to prepare, since the lists are set up on first use by rwParticleGlobals().
void* EngineOpen(void* engine, RwInt32, RwInt32) { return engine; }

// Releases all classes and tables at shutdown, whatever references remain.
void* EngineClose(void* engine, RwInt32, RwInt32) {
    rwParticleDestroyAllClasses();
    return engine;
}

RwParticleEmitterClass* DefaultEmitterSetup(RwParticleEmitterClass* c) {
    return RwParticleEmitterClassSetCallBack(c, 1, RwParticleStandardEmitterCallBacks());
}

RwParticleClass* DefaultParticleSetup(RwParticleClass* c) {
    return RwParticleClassSetCallBack(c, 1, RwParticleStandardParticleCallBacks());
}

// Reads the next pointer before freeing, so callers can walk a list while releasing it. It runs no
// callbacks; those are the caller's business.
RwParticleBatch* FreeBatch(RwParticleBatch* b) {
    RwParticleBatch* next = b->next;
    RwFree(b);
    return next;
}

// Bounding sphere of the atomic re-interpolated when dirty.
void RefreshSphere(RwAtomic* atomic) {
    if (atomic != nullptr && atomic->geometry != nullptr && (atomic->interpolator.flags & rwINTERPOLATORDIRTYSPHERE))
        RwAtomicInterpolateBoundingSphere(atomic);
}

}  // namespace

// Usable before the plugin is attached, for instance to install hooks. The offset starts at -1
// because 0 would look like a valid slot.
RwParticleGlobals& rwParticleGlobals() {
    if (!g_listsReady) {
        rwParticleLinkInit(&g_globals.emitterClasses);
        rwParticleLinkInit(&g_globals.particleClasses);
        rwParticleLinkInit(&g_globals.tables);
        g_globals.emitterSetup = DefaultEmitterSetup;
        g_globals.particleSetup = DefaultParticleSetup;
        g_globals.atomicOffset = -1;
        g_listsReady = true;
    }
    return g_globals;
}

// Linear congruential step that wraps modulo 2^32, then scales the seed to the range 0 to 1. A
// seed of 0 becomes 0x3619636B and returns about 0.2113. Seeds near the top round up in the
// conversion to float, so exactly 1 can be returned. The caller owns the seed, and equal seeds
// give equal sequences.
RwReal RwParticleRandom(RwUInt32* seed) {
    *seed = *seed * 0x0BB38435u + 0x3619636Bu;
    return (RwReal)*seed * (1.0f / 4294967296.0f);
}

// Runs one slot of every callback set in order, skipping empty slots. A callback that returns
// something other than its emitter stops the run, and later sets are not called.
bool rwParticleRunEmitterCallBacks(RwInt32 slot, RwAtomic* atomic, RwParticleEmitter* e, void* data) {
    const RwParticleEmitterClass* c = e->emtClass;
    for (RwInt32 i = 0; i < c->numCallBackSets; ++i) {
        RwParticleEmitterCallBack fn = c->callBacks[i].slot[slot];
        if (fn != nullptr && fn(atomic, e, data) != e) return false;
    }
    return true;
}

// Takes the class from the batch, not from the emitter. A batch without a class has nothing to run
// and counts as success.
bool rwParticleRunParticleCallBacks(RwInt32 slot, RwParticleEmitter* e, RwParticleBatch* b, void* data) {
    const RwParticleClass* c = b->prtClass;
    if (c == nullptr) return true;
    for (RwInt32 i = 0; i < c->numCallBackSets; ++i) {
        RwParticleCallBack fn = c->callBacks[i].slot[slot];
        if (fn != nullptr && fn(e, b, data) != b) return false;
    }
    return true;
}

// The atomic extension must be registered before its stream callbacks, which are attached to the
// same plugin id. The class setups are reset to the defaults at the end, so other setups have to
// be installed after this call.
RwBool RwParticlePluginAttach(void) {
    RwParticleGlobals& g = rwParticleGlobals();
    if (RwEngineRegisterPlugin(0, rwID_PARTICLESTANDARDPLUGIN, EngineOpen, EngineClose) < 0) return FALSE;
    g.atomicOffset = RwAtomicRegisterPlugin(sizeof(RwParticleEmitter*), rwID_PARTICLESTANDARDPLUGIN, AtomicConstruct,
                                            AtomicDestruct, AtomicCopy);
    if (g.atomicOffset < 0) return FALSE;
    if (RwAtomicRegisterPluginStream(rwID_PARTICLESTANDARDPLUGIN, rwParticleAtomicStreamRead,
                                     rwParticleAtomicStreamWrite, rwParticleAtomicStreamGetSize) < 0)
        return FALSE;
    g.emitterSetup = DefaultEmitterSetup;
    g.particleSetup = DefaultParticleSetup;
    return TRUE;
}

// Null brings back the default setup, so the stored pointer can be called without a check.
void RwParticleSetEmitterClassSetupCallback(RwParticleEmitterClassSetupCallBack callBack) {
    rwParticleGlobals().emitterSetup = callBack != nullptr ? callBack : DefaultEmitterSetup;
}
void RwParticleSetParticleClassSetupCallback(RwParticleClassSetupCallBack callBack) {
    rwParticleGlobals().particleSetup = callBack != nullptr ? callBack : DefaultParticleSetup;
}
void RwParticleSetPropertyTableReadCallback(RwParticlePropertyTableCallBack callBack) {
    rwParticleGlobals().tableRead = callBack;
}
// Null is stored as it is and means no hook; FreeTable tests for that.
void RwParticleSetPropertyTableDestroyCallback(RwParticlePropertyTableCallBack callBack) {
    rwParticleGlobals().tableDestroy = callBack;
}
RwUInt32 RwParticleStreamVersion(void) { return rwParticleGlobals().streamVersion; }

RwBool RwParticleAtomicHasEmitters(const RwAtomic* atomic) {
    // Through the accessor, so that a process that never attached the plugin reads the
    // offset as unset (-1) rather than the zero of the static record.
    return rwParticleGlobals().atomicOffset >= 0 && atomic != nullptr && *Head(atomic) != nullptr;
}

// Returns the newest emitter; older ones are reached through its link.
RwParticleEmitter* RwParticleAtomicGetEmitter(const RwAtomic* atomic) {
    return RwParticleAtomicHasEmitters(atomic) ? *Head(atomic) : nullptr;
}

// Fails with null when an argument is null or the plugin is not attached. Adding an emitter to the
// atomic it is already on makes it the newest.
RwAtomic* RwParticleAtomicAddEmitter(RwAtomic* atomic, RwParticleEmitter* e) {
    if (atomic == nullptr || e == nullptr || rwParticleGlobals().atomicOffset < 0) return nullptr;
    // An emitter moves: it leaves the list of the atomic it was on.
    if (e->atomic != nullptr) Unlink(e);
    RwParticleEmitter** head = Head(atomic);
    rwParticleLinkInit(&e->link);
    // The newest emitter is the head; the head's previous link is the oldest.
    if (*head != nullptr) {
        // Splices the emitter between the oldest and the current head. With head B and oldest A,
        // the next links then run from the new emitter to B, to A and back.
        RwParticleLink* h = &(*head)->link;
        e->link.next = h;
        e->link.prev = h->prev;
        h->prev->next = &e->link;
        h->prev = &e->link;
    }
    *head = e;
    e->atomic = atomic;
    return atomic;
}

// Visits emitters from oldest to newest. A null from the callback ends the walk and is passed on,
// while an atomic without emitters is returned as a success.
RwAtomic* RwParticleAtomicForAllEmitters(RwAtomic* atomic, RwParticleEmitterCallBack fn, void* data) {
    RwParticleEmitter* head = RwParticleAtomicGetEmitter(atomic);
    if (head == nullptr) return atomic;
    RwParticleLink* l = head->link.prev;
    for (;;) {
        // The previous link and the end test are taken before the call, so the callback may
        // destroy the emitter it is given. One added during the walk becomes the new head and is
        // not visited.
        RwParticleLink* prev = l->prev;
        const bool last = l == &head->link;
        if (fn(atomic, FromLink(l), data) == nullptr) return nullptr;
        if (last) break;
        l = prev;
    }
    return atomic;
}

// Advances all emitters by one step and rebuilds the atomic's bounding radius from them. Returns
// null when there are no emitters or when one fails.
RwAtomic* RwParticleAtomicUpdate(RwAtomic* atomic, const RwReal* dt) {
    if (!RwParticleAtomicHasEmitters(atomic)) return nullptr;
    // A pending interpolation is settled first, since running it later would overwrite the radius
    // zeroed below. Each emitter then raises the radius to its own if that is larger.
    RefreshSphere(atomic);
    atomic->boundingSphere.radius = 0.0f;
    auto update = [](RwAtomic* a, RwParticleEmitter* e, void* step) {
        return RwParticleEmitterUpdate(a, e, static_cast<const RwReal*>(step));
    };
    if (RwParticleAtomicForAllEmitters(atomic, update, const_cast<RwReal*>(dt)) == nullptr) return nullptr;
    // Keeps the geometry's first morph target in step with the new sphere, then marks the
    // world-space bound as out of date because it derives from that sphere.
    if (atomic->geometry != nullptr) atomic->geometry->morphTarget[0].boundingSphere = atomic->boundingSphere;
    atomic->object.object.privateFlags |= rwATOMICPRIVATEWORLDBOUNDDIRTY;
    return atomic;
}

// Returns null if rendering any emitter fails; an atomic with no emitters succeeds.
RwAtomic* RwParticleAtomicRenderCallBack(RwAtomic* atomic) {
    auto render = [](RwAtomic* a, RwParticleEmitter* e, void*) { return RwParticleEmitterRender(a, e, nullptr); };
    return RwParticleAtomicForAllEmitters(atomic, render, nullptr) != nullptr ? atomic : nullptr;
}

// Points into the emitter's own data, so the result is good only while the emitter lives. Null
// means that the class has no such property.
void* RwParticleEmitterGetProperty(const RwParticleEmitter* e, RwUInt32 id) {
    if (e == nullptr || e->emtClass == nullptr || e->emtClass->table == nullptr) return nullptr;
    const RwInt32 o = RwParticlePropertyTableGetOffset(e->emtClass->table, id);
    return o < 0 ? nullptr : e->data + o;
}

RwParticleEmitter* RwParticleEmitterCreate(RwParticleEmitterClass* c) {
    // The emitter's data is laid out by its class's property table; a class without one
    // (created, but never given a table) cannot make emitters.
    if (c == nullptr || c->table == nullptr) {
        RwErrorRaise(rwID_PARTICLESTANDARDPLUGIN, rwERRORNULLARG);
        return nullptr;
    }
    // Header and property data share one block. Its size comes from the class's table at this
    // moment, so the class should keep that layout while emitters exist.
    const size_t bytes = kHeaderBytes + (size_t)c->dataSize;
    auto* e = static_cast<RwParticleEmitter*>(RwMalloc(bytes, rwPRTHINT));
    if (e == nullptr) {
        RwErrorRaise(rwID_PARTICLESTANDARDPLUGIN, rwERRORNOMEMORY);
        return nullptr;
    }
    std::memset(e, 0, bytes);
    // This reference keeps the class alive until RwParticleEmitterDestroy gives it back.
    ++c->refCount;
    e->emtClass = c;
    rwParticleLinkInit(&e->link);
    e->data = reinterpret_cast<RwUInt8*>(e) + kHeaderBytes;
    // Defaults for a tank, set before the create callbacks so that those can override them. Other
    // properties start as zero bytes.
    if (auto* tank = rwPrtEmitterProp<RwPrtEmitterPTank>(e, rwPRTEMITTERPTANK)) {
        tank->updateFlags = 0xFFFFFFFFu;
        tank->emitFlags = 0xFFFFFFFFu;
        tank->srcBlend = 2;
        tank->dstBlend = 2;
        tank->vertexAlphaBlend = 1;
    }
    // The atomic is null because the emitter is not on one yet. On failure the destroy callbacks
    // of all sets run, including sets whose create callback was never reached; zeroed data is what
    // those find.
    if (!rwParticleRunEmitterCallBacks(rwEMITTERCALLBACKCREATE, nullptr, e, nullptr)) {
        RwParticleEmitterDestroy(e);
        return nullptr;
    }
    return e;
}

// The batch size must lie between 1 and rwPARTICLEMAXBATCH, and a bad value changes nothing. It
// applies to batches allocated later; existing ones keep their capacity.
RwParticleEmitter* RwParticleEmitterSetParticleClass(RwParticleEmitter* e, RwParticleClass* c, RwInt32 perBatch) {
    if (perBatch < 1 || perBatch > rwPARTICLEMAXBATCH) {
        RwErrorRaise(rwID_PARTICLESTANDARDPLUGIN, rwERRORBADENUM);
        return nullptr;
    }
    // Taken before the old reference is dropped, so setting the same class again cannot free it.
    if (c != nullptr) ++c->refCount;
    if (e->prtClass != nullptr) RwParticleClassDestroy(e->prtClass);
    e->prtClass = c;
    e->prtPerBatch = perBatch;
    return e;
}

// Teardown goes from users to what they use: callbacks run while the batches, the tank and the
// classes still exist, and the class references are given back last.
RwBool RwParticleEmitterDestroy(RwParticleEmitter* e) {
    if (e == nullptr) return FALSE;
    Unlink(e);
    for (RwParticleBatch* b = e->liveBatches; b != nullptr;) {
        rwParticleRunParticleCallBacks(rwPARTICLECALLBACKDESTROY, e, b, nullptr);
        b = FreeBatch(b);
    }
    // Free batches get no destroy callback here, because RwParticleEmitterUpdate ran it when it
    // retired them.
    for (RwParticleBatch* b = e->freeBatches; b != nullptr;)
        b = FreeBatch(b);
    e->liveBatches = e->freeBatches = nullptr;
    if (e->emtClass != nullptr) rwParticleRunEmitterCallBacks(rwEMITTERCALLBACKDESTROY, nullptr, e, nullptr);
    if (e->tank != nullptr) {
        // The frame was made for the tank in RwParticleEmitterSetupTank and is not released with
        // the atomic, so it is detached and destroyed separately.
        RwFrame* frame = RwAtomicGetFrame(e->tank);
        RwAtomicSetFrame(e->tank, nullptr);
        if (frame != nullptr) RwFrameDestroy(frame);
        RwAtomicDestroy(e->tank);
        e->tank = nullptr;
    }
    if (e->prtClass != nullptr) RwParticleClassDestroy(e->prtClass);
    if (e->emtClass != nullptr) RwParticleEmitterClassDestroy(e->emtClass);
    RwFree(e);
    return TRUE;
}

// Locks each data cluster of the tank on its own to get a separate pointer and stride for it.
// Returns null when the emitter has no tank or no tank property.
RwParticleEmitter* RwParticleEmitterLockTank(RwParticleEmitter* e) {
    auto* tp = rwPrtEmitterProp<RwPrtEmitterPTank>(e, rwPRTEMITTERPTANK);
    if (tp == nullptr || e->tank == nullptr) return nullptr;
    const RwPTankFormatDescriptor* f = RwPTankAtomicGetDataFormat(e->tank);
    RwUInt32 flags = 0;
    RwInt32 found = 0;
    for (RwInt32 bit = 0; bit < rwPRTTANKCLUSTERS; ++bit) {
        // Cleared for every cluster, even after all present ones are found, so that no pointer
        // from an earlier lock survives. A null write pointer then means the tank lacks that
        // cluster.
        e->tankRead[bit] = e->tankWrite[bit] = nullptr;
        e->tankStride[bit] = 0;
        // Once as many clusters are locked as the format has, the remaining bits are not tried.
        if (found >= f->numClusters) continue;
        RwPTankLockStruct l;
        if (RwPTankAtomicLock(e->tank, &l, 1u << bit, rwPTANKLOCKWRITE)) {
            e->tankRead[bit] = e->tankWrite[bit] = l.data;
            e->tankStride[bit] = l.stride;
            flags |= 1u << bit;
            ++found;
        }
    }
    // One bit per locked cluster: locking clusters 0 and 3 gives 1 | 8 = 9.
    tp->dataFlags = flags;
    e->tankRecords = 0;
    return e;
}

// Creates the tank on first need; an emitter that already has one is returned unchanged. The
// format is chosen from the properties the class has, and values that do not vary per particle are
// stored once as constants.
RwParticleEmitter* RwParticleEmitterSetupTank(RwParticleEmitter* e) {
    auto* std = rwPrtEmitterProp<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD);
    auto* tp = rwPrtEmitterProp<RwPrtEmitterPTank>(e, rwPRTEMITTERPTANK);
    if (std == nullptr || tp == nullptr) return nullptr;
    if (e->tank != nullptr) return e;
    if (std->maxPrt < 1 || std->maxPrt > rwPARTICLEMAXPARTICLES) {
        RwErrorRaise(rwID_PARTICLESTANDARDPLUGIN, rwERRORBADENUM);
        return nullptr;
    }
    auto emitterHas = [e](RwUInt32 id) { return e->emtClass->table->stdOffsets[id] >= 0; };
    // A tank holds either a matrix or a position per particle. Size and 2D rotation are requested
    // only with positions.
    RwUInt32 flags = emitterHas(rwPRTEMITTERMATRIX) ? rwPTANKDFLAGMATRIX : rwPTANKDFLAGPOSITION;
    if (emitterHas(rwPRTEMITTERCOLOR)) flags |= rwPTANKDFLAGCOLOR;
    // Without a texture no coordinates are stored. With one they are per particle if the class has
    // that property, and otherwise one constant pair taken from the standard property.
    if (e->texture != nullptr)
        flags |= emitterHas(rwPRTEMITTERTEXCOORDS) ? rwPTANKDFLAGVTX2TEXCOORDS : rwPTANKDFLAGCNSVTX2TEXCOORDS;
    if (flags & rwPTANKDFLAGPOSITION) {
        if (emitterHas(rwPRTEMITTERSIZE)) flags |= rwPTANKDFLAGSIZE;
        if (emitterHas(rwPRTEMITTER2DROTATE)) {
            flags |= rwPTANKDFLAG2DROTATE;
        } else if (std::fabs(std->rotationSpeed) > 0.00001f) {
            // One shared angle serves all particles when they have no rotation of their own but a
            // rotation speed is set. The update flag marks that constant as changing over time.
            flags |= rwPTANKDFLAGCNS2DROTATE;
            tp->updateFlags |= rwPRTUPDATEMASKCNSROTATE;
        }
    }
    RwAtomic* tank = RwPTankAtomicCreate(std->maxPrt, flags, tp->platFlags);
    if (tank == nullptr) return nullptr;
    RwFrame* frame = RwFrameCreate();
    if (frame != nullptr) RwAtomicSetFrame(tank, frame);
    RwPTank* t = RwPTankAtomicGetTank(tank);
    RwPTankData& d = t->data;
    d.cCenter = {0.0f, 0.0f};
    RwMaterial* material = tank->geometry->matList.materials[0];
    // Without per-particle colour, the emitter's particle colour goes into both the tank's
    // constant and the material.
    if (!(flags & rwPTANKDFLAGCOLOR)) {
        d.cColor = std->prtColor;
        material->color = std->prtColor;
        t->instanceFlags |= rwPTANKIFLAGCNSCOLOR;
    }
    if (flags & rwPTANKDFLAGCNSVTX2TEXCOORDS) {
        d.cUV[0] = std->prtUV[0];
        d.cUV[1] = std->prtUV[1];
        t->instanceFlags |= rwPTANKDFLAGCNSVTX2TEXCOORDS;
    }
    // Covers matrix tanks as well, since the size flag is not set for those.
    if (!(flags & rwPTANKDFLAGSIZE)) {
        d.cSize = std->prtSize;
        t->instanceFlags |= rwPTANKIFLAGCNSSIZE;
    }
    t->instanceFlags |= rwPTANKIFLAGCENTER;
    RwMaterialSetTexture(material, e->texture);
    // Stored only after the tank exists, so a failed creation leaves the emitter without one and a
    // later update can try again.
    e->tank = tank;
    tp->maxPrt = std->maxPrt;
    // Read back from the tank, so the property holds the format the tank really has instead of the
    // one requested.
    tp->dataFlags = RwPTankAtomicGetDataFormat(tank)->dataFlags;
    tp->numPrt = 0;
    t->activeParticles = 0;
    d.srcBlend = (RwInt32)tp->srcBlend;
    d.dstBlend = (RwInt32)tp->dstBlend;
    d.vertexAlphaBlend = tp->vertexAlphaBlend != 0;
    t->instanceFlags |= rwPTANKIFLAGALPHABLENDING;
    return e;
}

// One step for one emitter: pre-update callbacks, live particles, emission, then post-update
// callbacks. An inactive emitter is returned untouched; null means a callback failed or a required
// tank could not be made.
RwParticleEmitter* RwParticleEmitterUpdate(RwAtomic* atomic, RwParticleEmitter* e, const RwReal* dt) {
    if (!(e->flags & rwEMITTERFLAGACTIVE)) return e;
    auto* tp = rwPrtEmitterProp<RwPrtEmitterPTank>(e, rwPRTEMITTERPTANK);
    if (e->flags & rwEMITTERFLAGPTANK) {
        // The setup's result is not tested directly; what counts is whether a tank exists
        // afterwards.
        if (e->tank == nullptr) RwParticleEmitterSetupTank(e);
        if (e->tank == nullptr) return nullptr;
    }
    void* step = const_cast<RwReal*>(dt);
    if ((e->flags & rwEMITTERFLAGUPDATE) && !rwParticleRunEmitterCallBacks(rwEMITTERCALLBACKPREUPDATE, atomic, e, step))
        return nullptr;
    RefreshSphere(atomic);
    // The radius is gathered afresh each step, as a square, during the callbacks below.
    e->radiusSq = e->radius = 0.0f;
    bool locked = false;
    if (e->liveBatches != nullptr && (e->flags & rwEMITTERFLAGUPDATEPARTICLE)) {
        // Live particles are written again from the first record, so the tank's count restarts at
        // 0.
        if (e->tank != nullptr && tp != nullptr && RwParticleEmitterLockTank(e) != nullptr) {
            tp->numPrt = 0;
            locked = true;
        }
        RwInt32 live = 0;
        // Walking by the address of the link lets a batch be removed without tracking its
        // predecessor. After a removal the same link already leads to the next batch, so it is not
        // advanced.
        RwParticleBatch** link = &e->liveBatches;
        while (*link != nullptr) {
            RwParticleBatch* b = *link;
            // A batch emptied by its update callback stays in the list for the rest of that step,
            // where emission may refill it. If it is still empty at the next step, it is retired
            // here for reuse.
            if (b->numPrt < 1) {
                if (!rwParticleRunParticleCallBacks(rwPARTICLECALLBACKDESTROY, e, b, nullptr)) return nullptr;
                *link = b->next;
                b->next = e->freeBatches;
                e->freeBatches = b;
                continue;
            }
            if (!rwParticleRunParticleCallBacks(rwPARTICLECALLBACKUPDATE, e, b, step)) return nullptr;
            live += b->numPrt;
            link = &b->next;
        }
        e->numPrt = live;
    }
    // Reached when no particles were updated this step. The records already in the tank stay, and
    // new ones are to be appended after them.
    if (!locked && e->tank != nullptr && tp != nullptr && RwParticleEmitterLockTank(e) != nullptr) {
        for (RwInt32 bit = 0; bit < rwPRTTANKCLUSTERS; ++bit)
            if (e->tankWrite[bit] != nullptr) {
                // Skips the existing records: 100 particles with a stride of 16 move the pointer
                // by 1600 bytes.
                e->tankRead[bit] += (size_t)tp->numPrt * (size_t)e->tankStride[bit];
                e->tankWrite[bit] = e->tankRead[bit];
            }
        e->tankRecords = tp->numPrt;
    }
    // Emission follows the particle update, so new particles are not aged by the step in which
    // they appear.
    if ((e->flags & rwEMITTERFLAGEMIT) && !rwParticleRunEmitterCallBacks(rwEMITTERCALLBACKEMIT, atomic, e, step))
        return nullptr;
    // Publishes the final particle count and ends the lock taken above. The post-update callbacks
    // run after this, with the tank unlocked.
    if (e->tank != nullptr && tp != nullptr) {
        RwPTank* t = RwPTankAtomicGetTank(e->tank);
        t->instanceFlags |= rwPTANKIFLAGACTNUMCHG;
        t->activeParticles = tp->numPrt;
        RwPTankAtomicUnlock(e->tank);
    }
    if ((e->flags & rwEMITTERFLAGUPDATE) &&
        !rwParticleRunEmitterCallBacks(rwEMITTERCALLBACKPOSTUPDATE, atomic, e, step))
        return nullptr;
    // The square root is taken once per emitter instead of once per particle. A radiusSq of 25
    // gives a radius of 5, which raises an atomic radius of 3 but leaves one of 7 alone.
    if (e->radiusSq > 0.0f) e->radius = std::sqrt(e->radiusSq);
    if (atomic != nullptr && e->radius > atomic->boundingSphere.radius) atomic->boundingSphere.radius = e->radius;
    return e;
}

// Emitter callbacks before and after enclose the batches' render callbacks, and each half has its
// own flag. The first failure ends the rendering with null.
RwParticleEmitter* RwParticleEmitterRender(RwAtomic* atomic, RwParticleEmitter* e, void* data) {
    if (!(e->flags & rwEMITTERFLAGACTIVE)) return e;
    if ((e->flags & rwEMITTERFLAGRENDER) && !rwParticleRunEmitterCallBacks(rwEMITTERCALLBACKPRERENDER, atomic, e, data))
        return nullptr;
    if (e->flags & rwEMITTERFLAGRENDERPARTICLE)
        for (RwParticleBatch* b = e->liveBatches; b != nullptr; b = b->next)
            if (!rwParticleRunParticleCallBacks(rwPARTICLECALLBACKRENDER, e, b, data)) return nullptr;
    if ((e->flags & rwEMITTERFLAGRENDER) &&
        !rwParticleRunEmitterCallBacks(rwEMITTERCALLBACKPOSTRENDER, atomic, e, data))
        return nullptr;
    return e;
}

// A batch with room for n more particles: the head of the live list when it has room,
// else a reused or new one put at the head. Null when none can be had.
RwParticleBatch* rwParticleEmitterGetBatch(RwParticleEmitter* e, RwInt32 n) {
    RwParticleBatch* b = e->liveBatches;
    // Only the head is examined, so space in older batches is not looked for. With a capacity of
    // 50 and 45 in use, a request for 5 fits and a request for 6 goes on to another batch.
    if (b != nullptr && b->maxPrt - b->numPrt >= n) return b;
    if (e->prtClass == nullptr || e->prtPerBatch < 1) return nullptr;
    if (e->freeBatches != nullptr) {
        b = e->freeBatches;
        e->freeBatches = b->next;
    } else {
        // Particle data follows the fixed header: 50 particles of 48 bytes need 32 + 2400 = 2432
        // bytes.
        const size_t bytes = (size_t)kBatchHeader + (size_t)e->prtPerBatch * (size_t)e->prtClass->dataSize;
        b = static_cast<RwParticleBatch*>(RwMalloc(bytes, rwPRTHINT));
        if (b == nullptr) {
            RwErrorRaise(rwID_PARTICLESTANDARDPLUGIN, rwERRORNOMEMORY);
            return nullptr;
        }
        // Only the header is cleared; particle data holds nothing meaningful until it is written.
        std::memset(b, 0, kBatchHeader);
        b->prtClass = e->prtClass;
        b->maxPrt = e->prtPerBatch;
        b->offset = kBatchHeader;
        // The batch is not in a list yet, so a refusal needs no unlinking, only the free.
        if (!rwParticleRunParticleCallBacks(rwPARTICLECALLBACKCREATE, e, b, nullptr)) {
            RwFree(b);
            return nullptr;
        }
    }
    b->numPrt = 0;
    b->newPrtIdx = -1;
    // Placed at the head, where the next request looks first.
    b->next = e->liveBatches;
    e->liveBatches = b;
    return b;
}
