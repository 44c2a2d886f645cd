// The resource arena: per-object instance data kept between frames in one
// preallocated heap, least recently used entries evicted when it is full.
#pragma once

#include "engine/core/rw_types.h"

struct RwResEntry;
typedef void (*RwResEntryDestroyNotify)(RwResEntry* resEntry);

// Header of an arena entry; the cached data follows it.
struct RwResEntry {
    RwLLLink link;  // next is null for entries that do not live in the arena heap
    RwInt32 size;   // bytes of data
    RwUInt32 ownerTag;
    RwResEntry** ownerRef;  // cleared when the entry dies
    RwResEntryDestroyNotify destroyNotify;
};

inline void* rwResEntryGetData(RwResEntry* entry) { return entry + 1; }

RwResEntry* RwResourcesAllocateResEntry(RwUInt32 ownerTag, RwResEntry** ownerRef, RwInt32 size,
                                        RwResEntryDestroyNotify destroyNotify);
RwBool RwResourcesFreeResEntry(RwResEntry* entry);
RwBool RwResourcesEmptyArena(void);
void RwResourcesEndFrame(void);
RwUInt32 RwResourcesGetArenaSize(void);
RwUInt32 RwResourcesGetArenaUsage(void);
// Moves an entry that its owner reuses to the head of this frame's list.
void RwResourcesUseResEntry(RwResEntry* entry);
