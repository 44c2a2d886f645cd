// The morph plugin: the ring of morph-target entries of a geometry, the current entry of
// each atomic, their stream data and the time step.
#include <cmath>
#include <cstring>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/morph/rw_morph.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"

namespace {

// The plugin ID is combined with the duration hint, so every block of entries allocated here
// carries the same tag.
constexpr RwUInt32 kMorphHint = rwMEMHINTDUREVENT | rwID_MORPHPLUGIN;
// Five 32-bit words per entry: flags, start target, end target, the bits of the duration and the
// index of the next entry. The reader, the writer and the size callback all depend on this layout.
constexpr RwInt32 kEntryStreamBytes = 20;
// Steps through entries a custom callback may take in one time step before the step ends.
constexpr int kMaxCallBackSteps = 1 << 20;

// Both offsets stay -1 until RwMorphPluginAttach has registered the plugin data, so every function
// that finds its data through them needs a successful attach first.
RwInt32 g_geometryOffset = -1;
RwInt32 g_atomicOffset = -1;

// The offset is a parameter because the registered callbacks are handed theirs, while the other
// functions pass the global one.
RwMorphGeometryData* GeometryData(void* g, RwInt32 offset) {
    return reinterpret_cast<RwMorphGeometryData*>(static_cast<RwUInt8*>(g) + offset);
}
const RwMorphGeometryData* GeometryData(const void* g, RwInt32 offset) {
    return reinterpret_cast<const RwMorphGeometryData*>(static_cast<const RwUInt8*>(g) + offset);
}
RwMorphAtomicData* AtomicData(void* a, RwInt32 offset) {
    return reinterpret_cast<RwMorphAtomicData*>(static_cast<RwUInt8*>(a) + offset);
}
const RwMorphAtomicData* AtomicData(const void* a, RwInt32 offset) {
    return reinterpret_cast<const RwMorphAtomicData*>(static_cast<const RwUInt8*>(a) + offset);
}

// A zero duration gives 0 instead of a division by zero, which keeps infinity out of the
// interpolator's recipTime.
RwReal Reciprocal(RwReal duration) { return duration != 0.0f ? 1.0f / duration : 0.0f; }

// Moves the current entry on to the next one and answers the time left past the current
// one's duration.
RwReal DefaultCallBack(RwAtomic* atomic, RwReal time) {
    // Works only on the atomic's own data. With a duration of 2 and a time of 2.5 it makes the
    // next entry current and answers 0.5, which RwMorphAtomicAddTime then tests against that
    // entry's duration.
    RwMorphAtomicData* data = AtomicData(atomic, g_atomicOffset);
    RwMorphInterpolator* current = data->currentInterpolator;
    const RwReal left = time - current->time;
    data->currentInterpolator = current->next;
    return left > 0.0f ? left : 0.0f;
}

// Writes an entry and the time into it into the atomic's interpolator. The atomic's
// instance data and bounding sphere go out of date; its frame is marked so that the world
// learns of the new sphere, unless the interpolator asks not to.
void WriteInterpolator(RwAtomic* atomic, const RwMorphInterpolator* entry, RwReal position) {
    RwInterpolator& in = atomic->interpolator;
    in.startMorphTarget = entry->startMorphTarget;
    in.endMorphTarget = entry->endMorphTarget;
    in.position = position;
    in.time = entry->time;
    in.recipTime = entry->recipTime;
    // The flags are added to those already set, so rwINTERPOLATORNOFRAMEDIRTY survives and can be
    // tested on the next line.
    in.flags |= rwINTERPOLATORDIRTYINSTANCE | rwINTERPOLATORDIRTYSPHERE;
    if (!(in.flags & rwINTERPOLATORNOFRAMEDIRTY) && RwAtomicGetFrame(atomic) != nullptr)
        RwFrameMarkDirty(RwAtomicGetFrame(atomic));
}

// True when the atomic's current entry is one of its geometry's present entries.
bool CurrentIsValid(const RwMorphAtomicData* a, const RwGeometry* g) {
    // The geometry is compared first, since the range test below means something only for a
    // pointer into this geometry's array. With no entries the range is empty and the answer is
    // false.
    if (a->geometry != g || a->currentInterpolator == nullptr) return false;
    const RwMorphGeometryData* gd = GeometryData(g, g_geometryOffset);
    return a->currentInterpolator >= gd->interpolators &&
           a->currentInterpolator < gd->interpolators + gd->numInterpolators;
}

// The summed durations round the ring from an entry back to it, or -1 when the links
// never come back (a ring broken by a program's own callback use).
RwReal RingDuration(const RwMorphGeometryData* gd, const RwMorphInterpolator* from) {
    RwReal total = 0.0f;
    const RwMorphInterpolator* e = from;
    // A ring that comes back does so within numInterpolators links, so the loop needs no more
    // steps than that. Durations of 1, 2 and 3 give 6 from whichever entry it starts. An entry
    // that leads into a loop without being part of it ends at -1.
    for (RwInt32 i = 0; i < gd->numInterpolators; ++i) {
        total += e->time;
        e = e->next;
        if (e == from) return total;
    }
    return -1.0f;
}

void* EngineOpen(void* instance, RwInt32, RwInt32) { return instance; }
void* EngineClose(void* instance, RwInt32, RwInt32) { return instance; }

// Serves as both constructor and destructor. Nothing is freed, because currentInterpolator points
// into an array that the geometry owns.
void* AtomicClear(void* atomic, RwInt32 offset, RwInt32) {
    std::memset(AtomicData(atomic, offset), 0, sizeof(RwMorphAtomicData));
    return atomic;
}

void* AtomicCopy(void* dst, const void* src, RwInt32 offset, RwInt32) {
    const RwMorphAtomicData* from = AtomicData(src, offset);
    RwMorphAtomicData* to = AtomicData(dst, offset);
    const auto* source = static_cast<const RwAtomic*>(src);
    // A source whose recorded geometry is not its present one holds a position in some other ring,
    // so the copy starts empty and picks the first entry at its first time step.
    if (from->geometry == nullptr || from->geometry != RwAtomicGetGeometry(source)) {
        std::memset(to, 0, sizeof(*to));
        return dst;
    }
    *to = *from;
    // The copied pointer still refers to the geometry's shared entries. Writing the interpolator
    // brings the new atomic to the same blend and marks its instance data and sphere as out of
    // date.
    if (to->currentInterpolator != nullptr)
        WriteInterpolator(static_cast<RwAtomic*>(dst), to->currentInterpolator, to->time);
    return dst;
}

void* GeometryConstruct(void* g, RwInt32 offset, RwInt32) {
    RwMorphGeometryData* d = GeometryData(g, offset);
    d->numInterpolators = 0;
    // RwMorphAtomicAddTime calls callBack without a null test, so the constructor, the copy and
    // the setter each make sure one is set.
    d->callBack = DefaultCallBack;
    d->interpolators = nullptr;
    return g;
}

void* GeometryDestruct(void* g, RwInt32 offset, RwInt32) {
    RwMorphGeometryData* d = GeometryData(g, offset);
    RwFree(d->interpolators);
    d->interpolators = nullptr;
    d->numInterpolators = 0;
    return g;
}

// A copy of the entries whose links point into the copy.
RwMorphInterpolator* CopyEntries(const RwMorphGeometryData* from) {
    const RwInt32 n = from->numInterpolators;
    auto* entries = static_cast<RwMorphInterpolator*>(RwMalloc(sizeof(RwMorphInterpolator) * (size_t)n, kMorphHint));
    if (entries == nullptr) return nullptr;
    for (RwInt32 i = 0; i < n; ++i) {
        entries[i] = from->interpolators[i];
        const RwMorphInterpolator* next = from->interpolators[i].next;
        // The link is turned into an index in the source array and applied to the new one: a last
        // entry linking to entry 0 gives entries + 0. Copying the pointer itself would tie the
        // copy to memory that the source geometry frees.
        entries[i].next = next != nullptr ? entries + (next - from->interpolators) : nullptr;
    }
    return entries;
}

void* GeometryCopy(void* dst, const void* src, RwInt32 offset, RwInt32) {
    const RwMorphGeometryData* from = GeometryData(src, offset);
    RwMorphGeometryData* to = GeometryData(dst, offset);
    // The destination is made a valid empty ring first, so a failed allocation leaves nothing half
    // set. The copy gets the default callback even when the source has its own.
    to->numInterpolators = 0;
    to->callBack = DefaultCallBack;
    to->interpolators = nullptr;
    if (from->numInterpolators <= 0 || from->interpolators == nullptr) return dst;
    to->interpolators = CopyEntries(from);
    if (to->interpolators == nullptr) {
        RwErrorRaise(0, rwERRORNOMEMORY);
        return nullptr;
    }
    to->numInterpolators = from->numInterpolators;
    return dst;
}

RwStream* GeometryStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32) {
    auto* g = static_cast<RwGeometry*>(object);
    RwMorphGeometryData* d = GeometryData(object, offset);
    RwInt32 n = 0;
    // The length must at least hold the entry count, which also keeps length - 4 below from going
    // negative.
    if (length < 4 || !RwStreamReadInt32(stream, &n, 4)) return nullptr;
    // Entries must fit in the sub-chunk, and a geometry holds one ring.
    if (n < 0 || n > (length - 4) / kEntryStreamBytes || (RwUInt64)n * kEntryStreamBytes > RwStreamBytesLeft(stream) ||
        d->interpolators != nullptr)
        return nullptr;
    // At least one entry is requested even for an empty ring, so a null result always means that
    // memory ran out. The spare block is freed further down when n is 0.
    auto* entries =
        static_cast<RwMorphInterpolator*>(RwCalloc((size_t)(n > 0 ? n : 1), sizeof(RwMorphInterpolator), kMorphHint));
    if (entries == nullptr) {
        RwErrorRaise(0, rwERRORNOMEMORY);
        return nullptr;
    }
    for (RwInt32 i = 0; i < n; ++i) {
        RwInt32 words[5];
        if (!RwStreamReadInt32(stream, words, sizeof(words))) {
            RwFree(entries);
            return nullptr;
        }
        RwReal duration;
        // The duration travels as raw bits in an integer word, so it is copied bytewise and not
        // converted as a number.
        std::memcpy(&duration, &words[3], sizeof(duration));
        // Targets the geometry does not have, or a link out of the ring, would send the
        // renderer or the time step outside the arrays.
        if (words[1] < 0 || words[1] >= g->numMorphTargets || words[2] < 0 || words[2] >= g->numMorphTargets ||
            words[4] < 0 || words[4] >= n || !std::isfinite(duration)) {
            RwFree(entries);
            return nullptr;
        }
        RwMorphInterpolator& e = entries[i];
        e.flags = (RwUInt32)words[0];
        e.startMorphTarget = (RwInt16)words[1];
        e.endMorphTarget = (RwInt16)words[2];
        e.time = duration;
        e.recipTime = Reciprocal(duration);
        // The whole array exists before the loop starts, so a link may point to an entry that has
        // not been read yet.
        e.next = entries + words[4];
    }
    // Bytes after the last entry are skipped so that the stream stands at the end of the
    // sub-chunk. A length of 50 with two entries uses 44 and skips 6.
    const RwInt32 used = 4 + n * kEntryStreamBytes;
    if (length > used && RwStreamSkip(stream, (RwUInt32)(length - used)) == nullptr) {
        RwFree(entries);
        return nullptr;
    }
    if (n == 0) {
        RwFree(entries);
        entries = nullptr;
    }
    // The geometry is changed only here, after every read and check has passed; each failure above
    // frees the array and leaves the geometry's data as it was.
    d->interpolators = entries;
    d->numInterpolators = n;
    return stream;
}

RwStream* GeometryStreamWrite(RwStream* stream, RwInt32, const void* object, RwInt32 offset, RwInt32) {
    const RwMorphGeometryData* d = GeometryData(object, offset);
    if (!RwStreamWriteInt32(stream, &d->numInterpolators, 4)) return nullptr;
    for (RwInt32 i = 0; i < d->numInterpolators; ++i) {
        const RwMorphInterpolator& e = d->interpolators[i];
        // Links are written as indices, since pointers mean nothing in a stream; a null link is
        // written as 0, the first entry.
        RwInt32 words[5] = {(RwInt32)e.flags, e.startMorphTarget, e.endMorphTarget, 0,
                            e.next != nullptr ? (RwInt32)(e.next - d->interpolators) : 0};
        std::memcpy(&words[3], &e.time, sizeof(RwReal));
        if (!RwStreamWriteInt32(stream, words, sizeof(words))) return nullptr;
    }
    return stream;
}

RwInt32 GeometryStreamGetSize(const void* object, RwInt32 offset, RwInt32) {
    const RwMorphGeometryData* d = GeometryData(object, offset);
    // Has to agree with what GeometryStreamWrite puts out: three entries take 4 + 3 * 20 = 64
    // bytes. An empty ring reports 0.
    return d->numInterpolators > 0 ? 4 + d->numInterpolators * kEntryStreamBytes : 0;
}

// The atomic's geometry; none is an error of the caller's.
RwGeometry* GeometryOf(RwAtomic* atomic) {
    RwGeometry* g = RwAtomicGetGeometry(atomic);
    if (g == nullptr) RwErrorRaise(rwID_MORPHPLUGIN, rwMORPHERRORNOGEOMETRY);
    return g;
}

}  // namespace

RwBool RwMorphPluginAttach(void) {
    if (RwEngineRegisterPlugin(0, rwID_MORPHPLUGIN, EngineOpen, EngineClose) < 0) return FALSE;
    // AtomicClear is passed twice, as constructor and as destructor. Any negative result ends the
    // attach with FALSE.
    g_atomicOffset =
        RwAtomicRegisterPlugin(sizeof(RwMorphAtomicData), rwID_MORPHPLUGIN, AtomicClear, AtomicClear, AtomicCopy);
    if (g_atomicOffset < 0) return FALSE;
    g_geometryOffset = RwGeometryRegisterPlugin(sizeof(RwMorphGeometryData), rwID_MORPHPLUGIN, GeometryConstruct,
                                                GeometryDestruct, GeometryCopy);
    if (g_geometryOffset < 0) return FALSE;
    return RwGeometryRegisterPluginStream(rwID_MORPHPLUGIN, GeometryStreamRead, GeometryStreamWrite,
                                          GeometryStreamGetSize) >= 0;
}

RwMorphGeometryData* RwMorphGeometryGetData(RwGeometry* geometry) { return GeometryData(geometry, g_geometryOffset); }

RwMorphAtomicData* RwMorphAtomicGetData(RwAtomic* atomic) { return AtomicData(atomic, g_atomicOffset); }

// Replaces the whole ring; a count of zero or less just removes it. The new entries are zeroed and
// their links are null until RwMorphGeometrySetInterpolator fills them, so set every entry before
// time is added.
RwGeometry* RwMorphGeometryCreateInterpolators(RwGeometry* geometry, RwInt32 numInterpolators) {
    RwMorphGeometryData* d = GeometryData(geometry, g_geometryOffset);
    RwFree(d->interpolators);
    // The pointer and the count are cleared together before the allocation, so a failure leaves an
    // empty ring and no pointer to freed memory.
    d->interpolators = nullptr;
    d->numInterpolators = 0;
    if (numInterpolators <= 0) return geometry;
    d->interpolators =
        static_cast<RwMorphInterpolator*>(RwCalloc((size_t)numInterpolators, sizeof(RwMorphInterpolator), kMorphHint));
    if (d->interpolators == nullptr) {
        RwErrorRaise(0, rwERRORNOMEMORY);
        return nullptr;
    }
    d->numInterpolators = numInterpolators;
    return geometry;
}

// The target numbers are stored as 16-bit values without a check against the geometry, so the
// caller must pass ones it has. An index outside the ring answers null and changes nothing.
RwGeometry* RwMorphGeometrySetInterpolator(RwGeometry* geometry, RwInt32 index, RwInt32 startMorphTarget,
                                           RwInt32 endMorphTarget, RwReal duration) {
    RwMorphGeometryData* d = GeometryData(geometry, g_geometryOffset);
    if (index < 0 || index >= d->numInterpolators) return nullptr;
    RwMorphInterpolator& e = d->interpolators[index];
    e.flags = 0;
    e.startMorphTarget = (RwInt16)startMorphTarget;
    e.endMorphTarget = (RwInt16)endMorphTarget;
    e.time = duration;
    e.recipTime = Reciprocal(duration);
    // The last entry links back to the first: of three entries, 0 leads to 1, 1 to 2 and 2 to 0.
    e.next = &d->interpolators[index + 1 < d->numInterpolators ? index + 1 : 0];
    return geometry;
}

RwGeometry* RwMorphGeometrySetCallBack(RwGeometry* geometry, RwMorphGeometryInterpolatorCallBack callBack) {
    // Null restores the default, and with it the shortcut in RwMorphAtomicAddTime that leaves out
    // whole rounds.
    GeometryData(geometry, g_geometryOffset)->callBack = callBack != nullptr ? callBack : DefaultCallBack;
    return geometry;
}

RwAtomic* RwMorphAtomicSetCurrentInterpolator(RwAtomic* atomic, RwInt32 index) {
    RwGeometry* g = GeometryOf(atomic);
    if (g == nullptr) return nullptr;
    RwMorphAtomicData* a = AtomicData(atomic, g_atomicOffset);
    RwMorphGeometryData* gd = GeometryData(g, g_geometryOffset);
    // An index outside the ring leaves the current entry unchanged, yet still answers the atomic;
    // null is kept for an atomic without a geometry.
    if (index < 0 || index >= gd->numInterpolators) return atomic;
    a->geometry = g;
    a->currentInterpolator = &gd->interpolators[index];
    WriteInterpolator(atomic, a->currentInterpolator, 0.0f);
    return atomic;
}

RwAtomic* RwMorphAtomicAddTime(RwAtomic* atomic, RwReal dt) {
    RwGeometry* g = GeometryOf(atomic);
    if (g == nullptr) return nullptr;
    RwMorphAtomicData* a = AtomicData(atomic, g_atomicOffset);
    RwMorphGeometryData* gd = GeometryData(g, g_geometryOffset);
    if (!CurrentIsValid(a, g)) {
        // A new geometry (or new entries) starts at the first entry.
        a->geometry = g;
        a->currentInterpolator = gd->numInterpolators > 0 ? gd->interpolators : nullptr;
        if (a->currentInterpolator == nullptr) return atomic;
    }
    RwReal time = a->time + dt;
    // Rounds may be left out only with the default callback, because a custom one has to be called
    // for each entry that is passed.
    if (gd->callBack == DefaultCallBack && time > a->currentInterpolator->time) {
        // Whole rounds of the ring end on the entry they started from: leave them out,
        // and stop a ring whose durations are all zero at its current entry.
        const RwReal ring = RingDuration(gd, a->currentInterpolator);
        if (ring == 0.0f || !std::isfinite(time)) {
            time = a->currentInterpolator->time;
        } else if (ring > 0.0f && time > ring) {
            // With durations 1, 2 and 3 and the first entry current, a time of 14.5 becomes 2.5.
            // The loop below then takes one step and stops 1.5 seconds into the second entry.
            time = std::fmod(time, ring);
        }
    }
    // A time equal to the duration stays in the entry, so its end pose can be shown; only a
    // greater time moves on. The callback changes currentInterpolator, so the condition reads it
    // afresh on each pass.
    for (int steps = 0; time > a->currentInterpolator->time; ++steps) {
        // A null link ends the animation, holding the last entry at its full duration. The step
        // limit does the same for a callback whose answers never fall within the current entry.
        if (steps == kMaxCallBackSteps || a->currentInterpolator->next == nullptr) {
            time = a->currentInterpolator->time;
            break;
        }
        time = gd->callBack(atomic, time);
        // A callback can stop the morph by setting the current entry to null. The atomic's
        // interpolator is then not written in this step and keeps its previous blend.
        if (a->currentInterpolator == nullptr) {
            a->time = 0.0f;
            return atomic;
        }
    }
    a->time = time;
    // Written even when the entry did not change, since the position within it has moved and the
    // instance data must be blended again.
    WriteInterpolator(atomic, a->currentInterpolator, time);
    return atomic;
}
