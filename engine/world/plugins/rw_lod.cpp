/*
 * Hangs a level-of-detail record off an atomic through a pointer slot, with records drawn from a
 * pool that opens and closes with the engine. Setting a level or a level callback creates the
 * record if needed and hooks the atomic's render callback. Each render then asks the record's
 * callback for a level, swaps the atomic's geometry when that level holds a different one, and
 * passes on to the callback saved at hooking. The record holds its own reference on each geometry
 * it lists, so code that fills, replaces or frees a level must keep the count. Attach the plugin
 * before creating atomics.
 */
#include "engine/world/plugins/rw_lod.h"

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_geometry.h"

namespace {

constexpr RwUInt32 kHint = rwPLUGINLODATOMIC | rwMEMHINTDUREVENT;
// Layout in bytes: hooked at 0, zeros from 4 to 11, spare at 12, lodFactor at 16, currentLevel at
// 20, then a presence word per level from 24. Ten levels end at 24 + 4 x 10 = 64, so another
// rwLODATOMICNUMLEVELS needs another size.
constexpr RwUInt32 kStructSize = 64;  // 16 words

RwInt32 g_atomicOffset = -1;
RwFreeList* g_records = nullptr;

// Gives the address of the slot, so that callers can store or clear the record pointer. Null means
// no atomic or no plugin; a slot holding null means an atomic without levels.
RwLODAtomicRecord** Slot(const void* atomic) {
    if (atomic == nullptr || g_atomicOffset < 0) return nullptr;
    return reinterpret_cast<RwLODAtomicRecord**>(const_cast<RwUInt8*>(static_cast<const RwUInt8*>(atomic)) +
                                                 g_atomicOffset);
}

void* EngineOpen(void* instance, RwInt32, RwInt32) {
    g_records = RwFreeListCreateAndPreallocate(sizeof(RwLODAtomicRecord), 64, 0, 1, nullptr, kHint);
    return g_records != nullptr ? instance : nullptr;
}

void* EngineClose(void* instance, RwInt32, RwInt32) {
    if (g_records != nullptr) RwFreeListDestroy(g_records);
    g_records = nullptr;
    return instance;
}

// A new record has no level chosen (-1), so rendering leaves the atomic's geometry alone until one
// is picked. With lodFactor -1 the default callback gives level 0 for anything in front of the
// camera: depth 20 x -1 = -20, not above 0.
RwLODAtomicRecord* NewRecord() {
    if (g_records == nullptr) return nullptr;
    auto* record = static_cast<RwLODAtomicRecord*>(RwFreeListAlloc(g_records, kHint));
    if (record == nullptr) {
        RwErrorRaise(0, rwERRORNOMEMORY);
        return nullptr;
    }
    *record = RwLODAtomicRecord{0, nullptr, nullptr, -1.0f, -1.0f, -1, {}};
    return record;
}

// Releases the reference on each level before the memory returns to the pool. The atomic's slot is
// not touched; the caller clears or overwrites it.
void FreeRecord(RwLODAtomicRecord* record) {
    for (RwGeometry*& g : record->geometries) {
        if (g != nullptr) RwGeometryDestroy(g);
        g = nullptr;
    }
    RwFreeListFree(g_records, record);
}

// The atomic's record, made when it has none (level 0 then holds the atomic's geometry).
RwLODAtomicRecord* RecordOf(RwAtomic* atomic) {
    RwLODAtomicRecord** slot = Slot(atomic);
    if (slot == nullptr) return nullptr;
    if (*slot != nullptr) return *slot;
    RwLODAtomicRecord* record = NewRecord();
    if (record == nullptr) return nullptr;
    if (RwGeometry* g = RwAtomicGetGeometry(atomic)) {
        RwGeometryAddRef(g);
        record->geometries[0] = g;
    }
    *slot = record;
    return record;
}

void* AtomicCtor(void* object, RwInt32, RwInt32) {
    *Slot(object) = nullptr;
    return object;
}

void* AtomicDtor(void* object, RwInt32, RwInt32) {
    RwLODAtomicRecord** slot = Slot(object);
    RwLODAtomicRecord* record = *slot;
    if (record == nullptr) return object;
    RwAtomic* atomic = static_cast<RwAtomic*>(object);
    if (record->hooked && record->previousRender != nullptr) RwAtomicSetRenderCallBack(atomic, record->previousRender);
    FreeRecord(record);
    *slot = nullptr;
    return object;
}

void* AtomicCopy(void* dstObject, const void* srcObject, RwInt32, RwInt32) {
    const RwLODAtomicRecord* src = *Slot(srcObject);
    RwLODAtomicRecord** dstSlot = Slot(dstObject);
    if (src == nullptr) return dstObject;
    if (*dstSlot != nullptr) {
        FreeRecord(*dstSlot);
        *dstSlot = nullptr;
    }
    // The slot is already null here, so a failed allocation leaves no pointer to the freed record.
    RwLODAtomicRecord* dst = NewRecord();
    if (dst == nullptr) return nullptr;
    dst->hooked = src->hooked;
    dst->previousRender = src->previousRender;
    dst->lodCallBack = src->lodCallBack;
    dst->spare = src->spare;
    dst->lodFactor = src->lodFactor;
    dst->currentLevel = src->currentLevel;
    for (int i = 0; i < rwLODATOMICNUMLEVELS; ++i)
        if ((dst->geometries[i] = src->geometries[i]) != nullptr) RwGeometryAddRef(dst->geometries[i]);
    *dstSlot = dst;
    return dstObject;
}

void RaiseRead() { RwErrorRaise(0, rwERRORREAD); }

// Finds a chunk of the given type inside the extension payload, whose version lies in the
// accepted window and whose length fits in what is left; *left shrinks by what is passed.
bool FindChunk(RwStream* stream, RwUInt32 type, RwUInt32* length, RwUInt32* left) {
    for (;;) {
        RwUInt32 t = 0, version = 0;
        if (*left < rwCHUNKHEADERSIZE || !RwStreamReadChunkHeaderInfo(stream, &t, length, &version, nullptr))
            return false;
        *left -= rwCHUNKHEADERSIZE;
        // Checked before the subtraction because *left is unsigned: a stream length larger than
        // the payload would wrap it to a huge value.
        if (*length > *left) return false;
        // The body counts as passed although it is still unread, so the caller must consume
        // exactly *length bytes before the next search. A match with an unaccepted version ends
        // the search as a failure.
        if (t == type) {
            *left -= *length;
            return RwChunkVersionAccepted(version);
        }
        if (*length > 0 && RwStreamSkip(stream, *length) == nullptr) return false;
        *left -= *length;
    }
}

}  // namespace

RwBool RwLODAtomicPluginAttach(void) {
    if (RwEngineRegisterPlugin(0, rwPLUGINLODATOMIC, EngineOpen, EngineClose) < 0) return FALSE;
    g_atomicOffset =
        RwAtomicRegisterPlugin(sizeof(RwLODAtomicRecord*), rwPLUGINLODATOMIC, AtomicCtor, AtomicDtor, AtomicCopy);
    return g_atomicOffset >= 0 && RwAtomicRegisterPluginStream(rwPLUGINLODATOMIC, RwLODAtomicStreamRead,
                                                               RwLODAtomicStreamWrite, RwLODAtomicStreamGetSize) >= 0;
}

RwLODAtomicRecord* RwLODAtomicGetRecord(const RwAtomic* atomic) {
    RwLODAtomicRecord** slot = Slot(atomic);
    return slot != nullptr ? *slot : nullptr;
}

RwAtomic* RwLODAtomicSetGeometry(RwAtomic* atomic, RwInt32 level, RwGeometry* geometry) {
    if (level < 0 || level >= rwLODATOMICNUMLEVELS) {
        RwErrorRaise(0, rwERRORBADENUM);
        return nullptr;
    }
    RwLODAtomicRecord* record = RecordOf(atomic);
    if (record == nullptr) return nullptr;
    // The new reference comes before the old one is dropped: giving a level the geometry it
    // already holds must not let the count touch zero in between.
    if (geometry != nullptr) RwGeometryAddRef(geometry);
    if (record->geometries[level] != nullptr) RwGeometryDestroy(record->geometries[level]);
    // The atomic itself is not switched here; the render callback notices the changed pointer when
    // it next uses this level.
    record->geometries[level] = geometry;
    return RwLODAtomicHookRender(atomic);
}

RwGeometry* RwLODAtomicGetGeometry(const RwAtomic* atomic, RwInt32 level) {
    const RwLODAtomicRecord* record = RwLODAtomicGetRecord(atomic);
    if (record == nullptr || level < 0 || level >= rwLODATOMICNUMLEVELS) return nullptr;
    return record->geometries[level];
}

RwAtomic* RwLODAtomicSetLODCallBack(RwAtomic* atomic, RwLODAtomicLODCallBack callBack) {
    RwLODAtomicRecord* record = RecordOf(atomic);
    if (record == nullptr) return nullptr;
    record->lodCallBack = callBack;
    return RwLODAtomicHookRender(atomic);
}

// Unlike the other setters, this neither creates a record nor hooks rendering.
RwAtomic* RwLODAtomicSetLODFactor(RwAtomic* atomic, RwReal factor) {
    RwLODAtomicRecord* record = RwLODAtomicGetRecord(atomic);
    if (record == nullptr) return nullptr;
    record->lodFactor = factor;
    return atomic;
}

RwAtomic* RwLODAtomicHookRender(RwAtomic* atomic) {
    RwLODAtomicRecord* record = RwLODAtomicGetRecord(atomic);
    if (record == nullptr) return nullptr;
    // Without this test a second call would save RwLODAtomicRenderCallBack as its own predecessor,
    // and rendering would call itself without end.
    if (!record->hooked) {
        record->previousRender = RwAtomicGetRenderCallBack(atomic);
        RwAtomicSetRenderCallBack(atomic, RwLODAtomicRenderCallBack);
        record->hooked = 1;
    }
    return atomic;
}

// Takes the depth along the camera's view axis, not the straight-line distance, times lodFactor,
// and drops the fraction. With a factor of 0.25, depth 14 gives 3.5 and level 3; depth 40 gives
// 10, capped to level 9. -1 asks the render callback to keep the current level.
RwInt32 RwLODAtomicDefaultLODCallBack(RwAtomic* atomic) {
    const RwLODAtomicRecord* record = RwLODAtomicGetRecord(atomic);
    if (record == nullptr) return -1;
    RwCamera* camera = RwEngineInstance != nullptr ? RwEngineInstance->curCamera : nullptr;
    RwFrame* cameraFrame = camera != nullptr ? RwCameraGetFrame(camera) : nullptr;
    RwFrame* atomicFrame = RwAtomicGetFrame(atomic);
    // Without a camera or frames there is no distance: keep the current level.
    if (cameraFrame == nullptr || atomicFrame == nullptr) return -1;
    const RwMatrix* cm = RwFrameGetWorldMatrix(cameraFrame);
    const RwMatrix* am = RwFrameGetWorldMatrix(atomicFrame);
    RwV3d offset;
    RwV3dSub(&offset, &am->pos, &cm->pos);
    const RwReal d = RwV3dDotProduct(&offset, &cm->at) * record->lodFactor;
    // The negated test also sends a NaN to level 0, as it does an atomic behind the camera when
    // the factor is positive.
    if (!(d > 0.0f)) return 0;
    // Capping before the cast matters: converting a float too large for RwInt32 is undefined.
    if (d >= (RwReal)(rwLODATOMICNUMLEVELS - 1)) return rwLODATOMICNUMLEVELS - 1;
    return (RwInt32)d;
}

// The level is the callback's answer, or the current level when that is negative, capped at the
// last one. If both are negative the atomic draws with the geometry it has. A chosen level without
// geometry empties the atomic, and nothing is drawn.
RwAtomic* RwLODAtomicRenderCallBack(RwAtomic* atomic) {
    RwLODAtomicRecord* record = RwLODAtomicGetRecord(atomic);
    if (record == nullptr) return nullptr;
    RwInt32 level = record->lodCallBack != nullptr ? record->lodCallBack(atomic) : -1;
    if (level < 0) level = record->currentLevel;
    if (level >= rwLODATOMICNUMLEVELS) level = rwLODATOMICNUMLEVELS - 1;
    if (level >= 0) {
        if (record->geometries[level] != RwAtomicGetGeometry(atomic))
            RwAtomicSetGeometry(atomic, record->geometries[level], 0);
        // Kept even when no swap was needed: it serves the next negative answer and tells the
        // stream writer which geometry to leave out.
        record->currentLevel = level;
    }
    if (RwAtomicGetGeometry(atomic) == nullptr) return nullptr;
    RwAtomicCallBackRender previous =
        record->previousRender != nullptr ? record->previousRender : RwAtomicDefaultRenderCallBack;
    return previous(atomic);
}

// Reads the fixed struct, then the geometry chunks, and takes the current level's geometry from
// the atomic itself. The new record reaches the slot only after the whole payload is read, so a
// failure on the way can free it together with the geometries read so far.
RwStream* RwLODAtomicStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32, RwInt32) {
    RwAtomic* atomic = static_cast<RwAtomic*>(object);
    RwLODAtomicRecord** slot = Slot(object);
    RwUInt32 left = length > 0 ? (RwUInt32)length : 0u;
    RwUInt32 structLength = 0;
    RwUInt8 words[kStructSize] = {};
    if (!FindChunk(stream, rwCHUNKSTRUCT, &structLength, &left) || structLength < kStructSize ||
        RwStreamRead(stream, words, kStructSize) != kStructSize ||
        (structLength > kStructSize && RwStreamSkip(stream, structLength - kStructSize) == nullptr)) {
        RaiseRead();
        return nullptr;
    }
    const RwInt32 current = (RwInt32)ReadU32(words + 20);
    if (current < -1 || current >= rwLODATOMICNUMLEVELS) {
        RaiseRead();
        return nullptr;
    }
    if (*slot != nullptr) {
        FreeRecord(*slot);
        *slot = nullptr;
    }
    RwLODAtomicRecord* record = NewRecord();
    if (record == nullptr) return nullptr;
    record->spare = ReadF32(words + 12);
    record->lodFactor = ReadF32(words + 16);
    record->currentLevel = current;
    for (RwInt32 i = 0; i < rwLODATOMICNUMLEVELS; ++i) {
        // The current level's presence word may be set, but no chunk follows for it. With levels
        // 0, 2 and 3 present and 2 current, the stream holds chunks for 0 and 3; searching for
        // level 2 would take level 3's geometry.
        if (ReadU32(words + 24 + 4 * i) == 0 || i == current) continue;
        RwUInt32 geometryLength = 0;
        RwGeometry* g = nullptr;
        if (!FindChunk(stream, rwCHUNKGEOMETRY, &geometryLength, &left) ||
            (g = RwGeometryStreamRead(stream)) == nullptr) {
            RaiseRead();
            FreeRecord(record);
            return nullptr;
        }
        record->geometries[i] = g;  // the reference the read gave
    }
    if (left > 0 && RwStreamSkip(stream, left) == nullptr) {
        FreeRecord(record);
        return nullptr;
    }
    if (current >= 0 && RwAtomicGetGeometry(atomic) != nullptr) {
        RwGeometryAddRef(RwAtomicGetGeometry(atomic));
        record->geometries[current] = RwAtomicGetGeometry(atomic);
    }
    // Callbacks are not streamed, so a custom one has to be set again after reading.
    record->lodCallBack = RwLODAtomicDefaultLODCallBack;
    *slot = record;
    RwLODAtomicHookRender(atomic);
    return stream;
}

RwStream* RwLODAtomicStreamWrite(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32) {
    const RwLODAtomicRecord* record = *Slot(object);
    if (record == nullptr) return stream;
    RwUInt8 words[kStructSize] = {};
    WriteU32(words, record->hooked);
    WriteF32(words + 12, record->spare);
    WriteF32(words + 16, record->lodFactor);
    // A level of -1 is stored as 0xFFFFFFFF, and the reader's cast turns it back into -1.
    WriteU32(words + 20, (RwUInt32)record->currentLevel);
    for (int i = 0; i < rwLODATOMICNUMLEVELS; ++i)
        WriteU32(words + 24 + 4 * i, record->geometries[i] != nullptr ? 1u : 0u);
    if (!RwStreamWriteChunkHeader(stream, rwCHUNKSTRUCT, kStructSize, rwLIBRARYCURRENTVERSION, rwLIBRARYBUILD) ||
        !RwStreamWrite(stream, words, kStructSize))
        return nullptr;
    for (int i = 0; i < rwLODATOMICNUMLEVELS; ++i)
        if (record->geometries[i] != nullptr && i != record->currentLevel &&
            RwGeometryStreamWrite(record->geometries[i], stream) == nullptr)
            return nullptr;
    return stream;
}

// Must count under the same conditions as the writer. With levels 0, 1 and 2 filled and 1 current,
// that is the struct and two geometries, each with a chunk header.
RwInt32 RwLODAtomicStreamGetSize(const void* object, RwInt32, RwInt32) {
    const RwLODAtomicRecord* record = *Slot(object);
    if (record == nullptr) return 0;
    RwInt32 size = (RwInt32)(kStructSize + rwCHUNKHEADERSIZE);
    for (int i = 0; i < rwLODATOMICNUMLEVELS; ++i)
        if (record->geometries[i] != nullptr && i != record->currentLevel)
            size += (RwInt32)(RwGeometryStreamGetSize(record->geometries[i]) + rwCHUNKHEADERSIZE);
    return size;
}
