// Property tables and emitter and particle classes: reference-counted records kept in
// the plugin's circular lists and shared by every emitter with the same layout.
#include <cstring>

#include "engine/core/rw_error.h"
#include "engine/plugins/particles/rw_particles.h"
#include "engine/plugins/particles/rw_particles_local.h"

namespace {

// Rounds up to a multiple of four, so 13 becomes 16 while 12 stays 12.
RwInt32 Align4(RwInt32 size) { return (size + 3) & ~3; }

// The header is followed by four arrays of n + 1 entries each: ids, offsets, sizes and declared
// sizes. The spare entry matters for the offsets, whose last element holds the total size. With n
// = 3 that is 4 * 4 * 4 = 64 bytes after the header.
RwInt32 TableBytes(RwInt32 n) {
    return (RwInt32)sizeof(RwParticlePropertyTable) + (n + 1) * (RwInt32)(sizeof(RwUInt32) + 3 * sizeof(RwInt32));
}

// Frees whatever the reference count says, so callers decide when the last user is gone. The
// destroy hook runs first, while the table is still linked and its arrays can be read.
void FreeTable(RwParticlePropertyTable* t) {
    RwParticleGlobals& g = rwParticleGlobals();
    if (g.tableDestroy != nullptr) g.tableDestroy(t);
    rwParticleLinkRemove(&t->link);
    RwFree(t);
}

// The file-layout sizes the standard properties need; a table whose declared size is
// smaller cannot hold them.
bool FitsStandard(const RwParticlePropertyTable* t, RwInt32 (*required)(RwUInt32)) {
    for (RwInt32 i = 0; i < t->numProps; ++i) {
        // A required size of 0 marks an id that is not a standard property, and such ids pass with
        // whatever size they declare.
        const RwInt32 need = required(t->ids[i]);
        if (need > 0 && t->declaredSizes[i] < need) {
            RwErrorRaise(rwID_PARTICLESTANDARDPLUGIN, rwERRORREAD);
            return false;
        }
    }
    return true;
}

}  // namespace

// In-memory size of each standard emitter property. FitsStandard uses it as a minimum, so a table
// may declare more but not less.
RwInt32 RwParticleStandardEmitterPropertySize(RwUInt32 id) {
    switch (id) {
    case rwPRTEMITTERSTANDARD: return (RwInt32)sizeof(RwPrtStdEmitter);
    case rwPRTEMITTERCOLOR: return (RwInt32)sizeof(RwPrtEmitterColor);
    case rwPRTEMITTERTEXCOORDS: return (RwInt32)sizeof(RwPrtEmitterTexCoords);
    case rwPRTEMITTER2DROTATE: return (RwInt32)sizeof(RwPrtEmitter2DRotate);
    case rwPRTEMITTERSIZE: return (RwInt32)sizeof(RwPrtEmitterSize);
    case rwPRTEMITTERPTANK: return (RwInt32)sizeof(RwPrtEmitterPTank);
    case rwPRTEMITTERMATRIX: return (RwInt32)sizeof(RwPrtEmitterMatrix);
    default: return 0;
    }
}

// The particle-side counterpart, passed to FitsStandard when a table is given to a particle class.
RwInt32 RwParticleStandardParticlePropertySize(RwUInt32 id) {
    switch (id) {
    case rwPRTPARTICLESTANDARD: return (RwInt32)sizeof(RwPrtStdParticle);
    case rwPRTPARTICLEPOSITION: return (RwInt32)sizeof(RwV3d);
    case rwPRTPARTICLECOLOR: return (RwInt32)sizeof(RwPrtParticleColor);
    case rwPRTPARTICLETEXCOORDS: return (RwInt32)sizeof(RwPrtParticleTexCoords);
    case rwPRTPARTICLE2DROTATE: return (RwInt32)sizeof(RwPrtParticle2DRotate);
    case rwPRTPARTICLESIZE: return (RwInt32)sizeof(RwPrtParticleSize);
    case rwPRTPARTICLEVELOCITY: return (RwInt32)sizeof(RwV3d);
    case rwPRTPARTICLEMATRIX: return (RwInt32)sizeof(RwMatrix);
    default: return 0;
    }
}

// The ids are summed, so their order does not affect the key, and different lists can share one.
// With ids 1 and 2 the sum is 3 and the key is 3 << 4 | 0 | 3 << 10 = 3120. The lookup in
// RwParticlePropertyTableCreate therefore compares ids and sizes directly.
RwUInt32 RwParticlePropertyTableMakeKey(RwInt32 n, const RwUInt32* ids) {
    RwUInt32 s = 0;
    for (RwInt32 i = 0; i < n; ++i)
        s += ids[i];
    return ((RwUInt32)(n + 1) & 0xFFFu) << 4 | s >> 10 | s << 10;
}

// Derives everything that follows from ids and declaredSizes, so it must run again whenever those
// change. Declared sizes 6 and 8 give sizes 8 and 8 and offsets 0, 8 and 16, where the last offset
// is the size of the whole record.
void RwParticlePropertyTableUpdate(RwParticlePropertyTable* t) {
    t->offsets[0] = 0;
    for (RwInt32 i = 0; i < t->numProps; ++i) {
        t->sizes[i] = Align4(t->declaredSizes[i]);
        t->offsets[i + 1] = t->offsets[i] + t->sizes[i];
    }
    // An offset of -1 means the property is absent; 0 is a valid offset, that of the first
    // property.
    for (RwInt32 i = 0; i < 16; ++i)
        t->stdOffsets[i] = t->advOffsets[i] = -1;
    // The first of two equal ids is the one found.
    for (RwInt32 i = t->numProps - 1; i >= 0; --i) {
        const RwUInt32 id = t->ids[i];
        // Small ids and ids from 0x1000000 to 0x100000F get direct slots, so 0x1000003 lands in
        // advOffsets[3]. Other ids have no slot and are found by RwParticlePropertyTableGetOffset.
        if (id < 16) t->stdOffsets[id] = t->offsets[i];
        if (id >= 0x1000000u && id < 0x1000010u) t->advOffsets[id - 0x1000000u] = t->offsets[i];
    }
}

// Hands out one shared table per layout. Each successful call adds a reference that has to be
// given back with RwParticlePropertyTableDestroy.
RwParticlePropertyTable* RwParticlePropertyTableCreate(RwInt32 n, const RwUInt32* ids, const RwInt32* sizes) {
    if (n < 0 || n > rwPARTICLEMAXPROPERTIES) {
        RwErrorRaise(rwID_PARTICLESTANDARDPLUGIN, rwERRORBADENUM);
        return nullptr;
    }
    for (RwInt32 i = 0; i < n; ++i)
        if (sizes[i] < 0 || sizes[i] > rwPARTICLEMAXPROPERTYSIZE) {
            RwErrorRaise(rwID_PARTICLESTANDARDPLUGIN, rwERRORBADENUM);
            return nullptr;
        }
    RwParticleGlobals& g = rwParticleGlobals();
    // The cast from link to table relies on the link being the table's first member. The list head
    // is a bare link and not a table, so the walk stops on reaching it.
    for (RwParticleLink* l = g.tables.next; l != &g.tables; l = l->next) {
        auto* t = reinterpret_cast<RwParticlePropertyTable*>(l);
        if (t->numProps != n) continue;
        bool same = true;
        // Order counts here: the same properties in another order have other offsets and so need
        // their own table. Declared sizes are compared before alignment, so 6 and 8 do not match.
        for (RwInt32 i = 0; i < n && same; ++i)
            same = t->ids[i] == ids[i] && t->declaredSizes[i] == sizes[i];
        if (same) {
            ++t->refCount;
            return t;
        }
    }
    // Only this path puts a table in the shared list; the allocator leaves it unlisted, where
    // later calls cannot find it.
    RwParticlePropertyTable* t = rwParticlePropertyTableAlloc(n, ids, sizes);
    if (t != nullptr) rwParticleLinkAddHead(&g.tables, &t->link);
    return t;
}

// Makes no range checks, so the caller must have validated n and the sizes. The caller owns the
// single reference the table starts with.
RwParticlePropertyTable* rwParticlePropertyTableAlloc(RwInt32 n, const RwUInt32* ids, const RwInt32* sizes) {
    auto* t = static_cast<RwParticlePropertyTable*>(RwMalloc((size_t)TableBytes(n), rwPRTHINT));
    if (t == nullptr) {
        RwErrorRaise(rwID_PARTICLESTANDARDPLUGIN, rwERRORNOMEMORY);
        return nullptr;
    }
    std::memset(t, 0, (size_t)TableBytes(n));
    rwParticleLinkInit(&t->link);
    // All four arrays are carved out of the one block, in the order TableBytes allows for, so a
    // single RwFree releases everything.
    t->ids = reinterpret_cast<RwUInt32*>(t + 1);
    t->offsets = reinterpret_cast<RwInt32*>(t->ids + n + 1);
    t->sizes = t->offsets + n + 1;
    t->declaredSizes = t->sizes + n + 1;
    t->numProps = n;
    t->refCount = 1;
    for (RwInt32 i = 0; i < n; ++i) {
        t->ids[i] = ids[i];
        t->declaredSizes[i] = sizes[i];
    }
    // Key and offsets are computed last because they read the ids and declared sizes copied just
    // above.
    t->key = RwParticlePropertyTableMakeKey(n, ids);
    RwParticlePropertyTableUpdate(t);
    return t;
}

// Gives back one reference; the table goes only with the last one. Returns FALSE for null alone.
RwBool RwParticlePropertyTableDestroy(RwParticlePropertyTable* t) {
    if (t == nullptr) return FALSE;
    if (--t->refCount <= 0) FreeTable(t);
    return TRUE;
}

// Null output pointers are skipped. The arrays belong to the table and last only as long as it
// does, and the sizes are the aligned ones, not those declared.
RwParticlePropertyTable* RwParticlePropertyTableGetProperties(RwParticlePropertyTable* t, RwInt32* n,
                                                              const RwUInt32** ids, const RwInt32** offsets,
                                                              const RwInt32** sizes) {
    if (n) *n = t->numProps;
    if (ids) *ids = t->ids;
    if (offsets) *offsets = t->offsets;
    if (sizes) *sizes = t->sizes;
    return t;
}

// Searches from the front, so of two equal ids the first wins, in agreement with the direct slots
// filled by RwParticlePropertyTableUpdate.
RwInt32 RwParticlePropertyTableGetPropertyIndex(const RwParticlePropertyTable* t, RwUInt32 id) {
    for (RwInt32 i = 0; i < t->numProps; ++i)
        if (t->ids[i] == id) return i;
    return -1;
}

RwInt32 RwParticlePropertyTableGetOffset(const RwParticlePropertyTable* t, RwUInt32 id) {
    const RwInt32 i = RwParticlePropertyTableGetPropertyIndex(t, id);
    return i < 0 ? -1 : t->offsets[i];
}

// Emitter and particle classes share one layout (link, id, count, table, call-back
// sets) and differ only in the call-back type, the list they live in and the
// property sizes their tables must hold.

namespace {

// The zeroed class has no table, no callbacks and id 0 until the setters and the caller fill it
// in. The creator holds its first reference.
template <class Class>
Class* ClassCreate(RwParticleLink* list) {
    auto* c = static_cast<Class*>(RwMalloc(sizeof(Class), rwPRTHINT));
    if (c == nullptr) {
        RwErrorRaise(rwID_PARTICLESTANDARDPLUGIN, rwERRORNOMEMORY);
        return nullptr;
    }
    std::memset(c, 0, sizeof(*c));
    c->refCount = 1;
    rwParticleLinkAddHead(list, &c->link);
    return c;
}

// Emitters hold references too, so the class outlives this call while some remain. The last
// reference unlinks it, frees its own copy of the callback sets and gives back its hold on the
// table.
template <class Class>
RwBool ClassDestroy(Class* c) {
    if (c == nullptr) return FALSE;
    if (--c->refCount > 0) return TRUE;
    rwParticleLinkRemove(&c->link);
    if (c->callBacks != nullptr) RwFree(c->callBacks);
    if (c->table != nullptr) RwParticlePropertyTableDestroy(c->table);
    RwFree(c);
    return TRUE;
}

// Copies the sets, so the caller's array need not outlive the call. A count of zero or less clears
// the callbacks.
template <class Class, class Sets>
Class* ClassSetCallBack(Class* c, RwInt32 count, const Sets* sets) {
    Sets* copy = nullptr;
    if (count > 0) {
        copy = static_cast<Sets*>(RwMalloc(sizeof(*copy) * (size_t)count, rwPRTHINT));
        // The class has not been touched yet, so a failed allocation leaves its old callbacks
        // working.
        if (copy == nullptr) return nullptr;
        std::memcpy(copy, sets, sizeof(*copy) * (size_t)count);
    }
    // Freed only after the copy is made, which lets the caller pass the class's own current sets.
    if (c->callBacks != nullptr) RwFree(c->callBacks);
    c->callBacks = copy;
    c->numCallBackSets = count > 0 ? count : 0;
    return c;
}

// Swaps the table and caches the record size that emitter and batch allocation use. A table too
// small for a standard property is refused and the class keeps the one it had.
template <class Class>
Class* ClassSetPropTab(Class* c, RwParticlePropertyTable* t, RwInt32 (*required)(RwUInt32)) {
    if (t != nullptr && !FitsStandard(t, required)) return nullptr;
    // The new reference is taken before the old one is dropped; otherwise setting the same table
    // again could free it.
    if (t != nullptr) ++t->refCount;
    if (c->table != nullptr) RwParticlePropertyTableDestroy(c->table);
    c->table = t;
    // The offset one past the last property is the total of all aligned sizes.
    c->dataSize = t != nullptr ? t->offsets[t->numProps] : 0;
    return c;
}

// The first class in `list` that `match` accepts.
template <class Class, class Match>
Class* ClassFind(RwParticleLink* list, Match match) {
    // Works for both kinds of class because each starts with its link, as the cast requires. The
    // result carries no new reference.
    for (RwParticleLink* l = list->next; l != list; l = l->next) {
        auto* c = reinterpret_cast<Class*>(l);
        if (match(c)) return c;
    }
    return nullptr;
}

}  // namespace

// Emitter classes.

RwParticleEmitterClass* RwParticleEmitterClassCreate(void) {
    return ClassCreate<RwParticleEmitterClass>(&rwParticleGlobals().emitterClasses);
}

RwBool RwParticleEmitterClassDestroy(RwParticleEmitterClass* c) { return ClassDestroy(c); }

RwParticleEmitterClass* RwParticleEmitterClassSetCallBack(RwParticleEmitterClass* c, RwInt32 count,
                                                          const RwParticleEmitterCallBackArray* sets) {
    return ClassSetCallBack(c, count, sets);
}

RwParticleEmitterClass* RwParticleEmitterClassSetPropTab(RwParticleEmitterClass* c, RwParticlePropertyTable* t) {
    return ClassSetPropTab(c, t, RwParticleStandardEmitterPropertySize);
}

RwParticleEmitterClass* RwParticleEmitterClassFind(RwUInt32 id) {
    return ClassFind<RwParticleEmitterClass>(&rwParticleGlobals().emitterClasses,
                                             [id](const RwParticleEmitterClass* c) { return c->id == id; });
}

// Comparing pointers is enough for tables from RwParticlePropertyTableCreate, since equal layouts
// share one table there.
RwParticleEmitterClass* RwParticleEmitterClassFindByTable(const RwParticlePropertyTable* t) {
    return ClassFind<RwParticleEmitterClass>(&rwParticleGlobals().emitterClasses,
                                             [t](const RwParticleEmitterClass* c) { return c->table == t; });
}

// Particle classes.

RwParticleClass* RwParticleClassCreate(void) {
    return ClassCreate<RwParticleClass>(&rwParticleGlobals().particleClasses);
}

RwBool RwParticleClassDestroy(RwParticleClass* c) { return ClassDestroy(c); }

RwParticleClass* RwParticleClassSetCallBack(RwParticleClass* c, RwInt32 count, const RwParticleCallBackArray* sets) {
    return ClassSetCallBack(c, count, sets);
}

RwParticleClass* RwParticleClassSetPropTab(RwParticleClass* c, RwParticlePropertyTable* t) {
    return ClassSetPropTab(c, t, RwParticleStandardParticlePropertySize);
}

RwParticleClass* RwParticleClassFind(RwUInt32 id) {
    return ClassFind<RwParticleClass>(&rwParticleGlobals().particleClasses,
                                      [id](const RwParticleClass* c) { return c->id == id; });
}

RwParticleClass* RwParticleClassFindByTable(const RwParticlePropertyTable* t) {
    return ClassFind<RwParticleClass>(&rwParticleGlobals().particleClasses,
                                      [t](const RwParticleClass* c) { return c->table == t; });
}

// Classes go before tables because destroying a class gives back its table reference. Emitters
// point to their classes and must already be gone.
void rwParticleDestroyAllClasses(void) {
    RwParticleGlobals& g = rwParticleGlobals();
    while (g.emitterClasses.next != &g.emitterClasses) {
        auto* c = reinterpret_cast<RwParticleEmitterClass*>(g.emitterClasses.next);
        // Forcing the count to 1 makes the next destroy final, so the class leaves the list and
        // the loop moves on.
        c->refCount = 1;
        RwParticleEmitterClassDestroy(c);
    }
    while (g.particleClasses.next != &g.particleClasses) {
        auto* c = reinterpret_cast<RwParticleClass*>(g.particleClasses.next);
        c->refCount = 1;
        RwParticleClassDestroy(c);
    }
    // Tables still held by other references are freed here regardless of count, and the destroy
    // hook runs for each.
    while (g.tables.next != &g.tables)
        FreeTable(reinterpret_cast<RwParticlePropertyTable*>(g.tables.next));
}
