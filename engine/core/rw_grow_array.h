// A growable array of fixed-size entries: room for 20 entries at first, growing
// by a quarter of its capacity.
#pragma once

#include "engine/core/rw_types.h"

struct RwGrowArray {
    void* data;
    RwUInt32 count;
    RwUInt32 capacity;
    RwUInt32 entrySize;
};

RwGrowArray* RwGrowArrayCreate(RwUInt32 entrySize, RwUInt32 hint);
void RwGrowArrayEmpty(RwGrowArray* array);
void* RwGrowArrayNewEntry(RwGrowArray* array, RwUInt32 hint);
void* RwGrowArrayNewEntries(RwGrowArray* array, RwUInt32 n, RwUInt32 hint);
void* RwGrowArrayGetArray(const RwGrowArray* array);
inline void* RwGrowArrayGetEntry(const RwGrowArray* array, RwUInt32 i) {
    return static_cast<RwUInt8*>(array->data) + (size_t)i * array->entrySize;
}
inline RwUInt32 RwGrowArrayGetCount(const RwGrowArray* array) { return array->count; }
RwBool RwGrowArrayDestroy(RwGrowArray* array);
void* RwGrowArrayDestroyKeepArray(RwGrowArray* array);
