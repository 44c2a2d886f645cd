// Growable array of pointers (or other plain values). The capacity is always a multiple
// of 1 << growShift, so storage grows in blocks (growShift 6, blocks of 64, is usual).
// The array owns its element storage only, never the objects the elements point to.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "app/type.h"

template <typename T>
class PointerArray : public Type {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved with memcpy");

public:
    T* data = nullptr;  // the elements
    int count = 0;      // elements in use
    int capacity = 0;   // allocated elements
    int growShift;      // capacity is a multiple of 1 << growShift

    explicit PointerArray(int growShift = 6) : growShift(growShift) {}
    ~PointerArray() override { PointerArray::Free(); }
    PointerArray(const PointerArray&) = delete;
    PointerArray& operator=(const PointerArray&) = delete;

    // Arrays register no record of their own; they answer the root record.
    TypeRecord* GetType() const override { return Type::StaticType(); }

    // Frees the storage; the array is then empty with capacity 0.
    virtual void Free() {
        std::free(data);
        data = nullptr;
        count = 0;
        capacity = 0;
    }

    // Sets the capacity to n rounded up to the block size; this may also shrink the
    // array down to the block that holds its elements. Reserve(0) frees an empty array.
    // Returns 1, or 0 when n is below the element count or the storage cannot be had.
    virtual int Reserve(int n) {
        if (n == 0) {
            if (count != 0) {
                return 0;
            }
            std::free(data);
            data = nullptr;
            capacity = 0;
            return 1;
        }
        const int block = 1 << growShift;
        if (n < 0 || n > INT_MAX - block) {
            return 0;
        }
        const int rounded = ((n - 1) & -block) + block;
        if (rounded == capacity) {
            return 1;
        }
        if (rounded < count) {
            return 0;
        }
        T* grown = static_cast<T*>(std::malloc(sizeof(T) * static_cast<size_t>(rounded)));
        if (!grown) {
            return 0;
        }
        if (count > 0) {
            std::memcpy(grown, data, sizeof(T) * static_cast<size_t>(count));
        }
        std::free(data);
        data = grown;
        capacity = rounded;
        return 1;
    }

    // Appends the item. Returns the new count, or 0 when the array cannot grow.
    virtual int Add(const T* item) {
        if (count + 1 > capacity && !Reserve(count + 1)) {
            return 0;
        }
        data[count] = *item;
        return ++count;
    }

    // Inserts the item at index 0..count, moving the later elements up. Returns 1 or 0.
    virtual int InsertAt(const T* item, int index) {
        if (index < 0 || index > count) {
            return 0;
        }
        if (!Reserve(count + 1)) {
            return 0;
        }
        std::memmove(data + index + 1, data + index, sizeof(T) * static_cast<size_t>(count - index));
        data[index] = *item;
        ++count;
        return 1;
    }

    // Removes the element at index 0..count - 1, moving the later ones down. Returns 1
    // or 0. The capacity does not change.
    virtual int RemoveAt(int index) {
        if (index < 0 || index >= count) {
            return 0;
        }
        std::memmove(data + index, data + index + 1, sizeof(T) * static_cast<size_t>(count - index - 1));
        --count;
        return 1;
    }

    // Removes and returns the element at the clamped index; an empty array gives T{}.
    virtual T TakeAt(int index) {
        if (count <= 0) {
            return T{};
        }
        index = Clamp(index);
        T item = data[index];
        RemoveAt(index);
        return item;
    }

    // Frees this array's storage and takes over the other's; the other is left empty
    // and keeps its grow shift.
    virtual void MoveFrom(PointerArray* other) {
        if (!other || other == this) {
            return;
        }
        std::free(data);
        data = other->data;
        count = other->count;
        capacity = other->capacity;
        growShift = other->growShift;
        other->data = nullptr;
        other->count = 0;
        other->capacity = 0;
    }

    // The index of the element stored at the address, or -1 when the address is not
    // one of the elements in use.
    virtual int IndexOfSlot(const T* slot) const {
        if (!data || !slot) {
            return -1;
        }
        const uintptr_t first = reinterpret_cast<uintptr_t>(data);
        const uintptr_t address = reinterpret_cast<uintptr_t>(slot);
        if (address < first || (address - first) % sizeof(T) != 0) {
            return -1;
        }
        const uintptr_t index = (address - first) / sizeof(T);
        return index < static_cast<uintptr_t>(count) ? static_cast<int>(index) : -1;
    }

    // The first index from start on whose element equals the item, or -1.
    virtual int Find(const T* item, int start) const {
        for (int i = start < 0 ? 0 : start; i < count; ++i) {
            if (data[i] == *item) {
                return i;
            }
        }
        return -1;
    }

    // The address of the element at the clamped index; null when the array is empty.
    virtual T* SlotAt(int index) {
        if (count <= 0) {
            return nullptr;
        }
        return data + Clamp(index);
    }

private:
    int Clamp(int index) const {
        if (index < 0) {
            return 0;
        }
        return index >= count ? count - 1 : index;
    }
};
