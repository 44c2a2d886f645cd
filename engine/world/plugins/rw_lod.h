// Atomic levels of detail: up to ten geometries per atomic, one per level, and a callback
// that picks the level each time the atomic renders; the atomic's geometry is switched to
// that level's before it is drawn. Levels and their geometries travel with the atomic as
// its extension data.
#pragma once

#include "engine/core/rw_types.h"
#include "engine/world/rw_atomic.h"

struct RwGeometry;
struct RwStream;

#define rwPLUGINLODATOMIC 0x112
#define rwLODATOMICNUMLEVELS 10

typedef RwInt32 (*RwLODAtomicLODCallBack)(RwAtomic* atomic);

struct RwLODAtomicRecord {
    RwUInt32 hooked;  // 1 while the LOD render callback is installed
    RwAtomicCallBackRender previousRender;
    RwLODAtomicLODCallBack lodCallBack;
    RwReal spare;                                  // carried in the stream only
    RwReal lodFactor;                              // used by the default LOD callback
    RwInt32 currentLevel;                          // -1 for none
    RwGeometry* geometries[rwLODATOMICNUMLEVELS];  // one reference held on each
};

// Registers the engine extension (the record pool) and the atomic extension; call before
// the engine opens.
RwBool RwLODAtomicPluginAttach(void);

// The record of an atomic, null until it uses levels of detail.
RwLODAtomicRecord* RwLODAtomicGetRecord(const RwAtomic* atomic);
// Stores geometry (a reference added; null empties the level) at level 0..9, creating the
// record when needed (level 0 then starts with the atomic's geometry), and hooks rendering.
// Null for a level outside 0..9 or when no record can be had.
RwAtomic* RwLODAtomicSetGeometry(RwAtomic* atomic, RwInt32 level, RwGeometry* geometry);
RwGeometry* RwLODAtomicGetGeometry(const RwAtomic* atomic, RwInt32 level);
RwAtomic* RwLODAtomicSetLODCallBack(RwAtomic* atomic, RwLODAtomicLODCallBack callBack);
// The factor of the default callback; null without a record.
RwAtomic* RwLODAtomicSetLODFactor(RwAtomic* atomic, RwReal factor);
RwAtomic* RwLODAtomicHookRender(RwAtomic* atomic);
RwInt32 RwLODAtomicDefaultLODCallBack(RwAtomic* atomic);
RwAtomic* RwLODAtomicRenderCallBack(RwAtomic* atomic);

RwStream* RwLODAtomicStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32 size);
RwStream* RwLODAtomicStreamWrite(RwStream* stream, RwInt32 length, const void* object, RwInt32 offset, RwInt32 size);
RwInt32 RwLODAtomicStreamGetSize(const void* object, RwInt32 offset, RwInt32 size);
