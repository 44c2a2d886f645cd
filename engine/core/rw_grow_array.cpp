/*
 * Keeps a counted array in one resizable allocation, separate from its small header record. Adding
 * entries may move the storage, so pointers to earlier entries hold only until the next growth.
 */
#include "engine/core/rw_grow_array.h"

#include "engine/core/rw_error.h"
#include "engine/core/rw_memory.h"

namespace {

constexpr RwUInt32 kInitialCapacity = 20;

// The fields change only after the reallocation succeeds, so a failure leaves the array usable as
// it was.
bool Grow(RwGrowArray* array, RwUInt32 newCapacity, RwUInt32 hint) {
    void* data = RwRealloc(array->data, (size_t)newCapacity * array->entrySize, hint | rwMEMHINTFLAGRESIZABLE);
    if (data == nullptr) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
        return false;
    }
    array->data = data;
    array->capacity = newCapacity;
    return true;
}

}  // namespace

RwGrowArray* RwGrowArrayCreate(RwUInt32 entrySize, RwUInt32 hint) {
    auto* array = static_cast<RwGrowArray*>(RwMalloc(sizeof(RwGrowArray), rwMEMHINTDUREVENT));
    if (array == nullptr) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
        return nullptr;
    }
    array->data = RwMalloc((size_t)kInitialCapacity * entrySize, hint | rwMEMHINTFLAGRESIZABLE);
    if (array->data == nullptr) {
        RwFree(array);
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
        return nullptr;
    }
    array->count = 0;
    array->capacity = kInitialCapacity;
    array->entrySize = entrySize;
    return array;
}

void RwGrowArrayEmpty(RwGrowArray* array) { array->count = 0; }

void* RwGrowArrayNewEntry(RwGrowArray* array, RwUInt32 hint) {
    // Capacity runs 20, 25, 31: a quarter is added, rounded down.
    if (array->count >= array->capacity && !Grow(array, array->capacity + array->capacity / 4, hint)) return nullptr;
    return RwGrowArrayGetEntry(array, array->count++);
}

void* RwGrowArrayNewEntries(RwGrowArray* array, RwUInt32 n, RwUInt32 hint) {
    // Grows even when the entries would fit exactly: 15 used plus 5 new at capacity 20 gives 20 +
    // 5 + 5 = 30.
    if (array->count + n >= array->capacity && !Grow(array, array->capacity + array->capacity / 4 + n, hint))
        return nullptr;
    void* first = RwGrowArrayGetEntry(array, array->count);
    array->count += n;
    return first;
}

void* RwGrowArrayGetArray(const RwGrowArray* array) { return array->count == 0 ? nullptr : array->data; }

RwBool RwGrowArrayDestroy(RwGrowArray* array) {
    RwFree(array->data);
    RwFree(array);
    return TRUE;
}

// The storage passes to the caller, who must free it; an empty array gives null and keeps nothing.
void* RwGrowArrayDestroyKeepArray(RwGrowArray* array) {
    void* data = array->data;
    if (array->count == 0) {
        RwFree(data);
        data = nullptr;
    }
    RwFree(array);
    return data;
}
