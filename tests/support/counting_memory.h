// Engine memory functions that count the blocks alive, so that a test can tell that a
// failed read or a destroyed object left nothing behind, and the bytes alive with their
// peak, so that a test can tell how much a read asked for.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstdlib>

#include "engine/core/rw_memory.h"

struct CountingMemory {
    static long& Live() {
        static long live = 0;
        return live;
    }
    // Bytes of the live blocks (as the C library sized them), and their highest value since
    // the last ResetPeak.
    static size_t& LiveBytes() {
        static size_t bytes = 0;
        return bytes;
    }
    static size_t& PeakBytes() {
        static size_t peak = 0;
        return peak;
    }
    static void ResetPeak() { PeakBytes() = LiveBytes(); }
    static void Gained(void* p) {
        LiveBytes() += malloc_usable_size(p);
        PeakBytes() = std::max(PeakBytes(), LiveBytes());
    }
    static void Lost(void* p) { LiveBytes() -= std::min(LiveBytes(), malloc_usable_size(p)); }
    static void* Malloc(size_t size, RwUInt32) {
        void* p = std::malloc(size ? size : 1);
        if (p) {
            ++Live();
            Gained(p);
        }
        return p;
    }
    static void Free(void* p) {
        if (p) {
            --Live();
            Lost(p);
        }
        std::free(p);
    }
    static void* Realloc(void* p, size_t size, RwUInt32) {
        const size_t before = p ? malloc_usable_size(p) : 0;
        void* q = std::realloc(p, size ? size : 1);
        if (q == nullptr) return nullptr;
        if (!p) ++Live();
        LiveBytes() -= std::min(LiveBytes(), before);
        Gained(q);
        return q;
    }
    static void* Calloc(size_t count, size_t size, RwUInt32) {
        void* p = std::calloc(count ? count : 1, size ? size : 1);
        if (p) {
            ++Live();
            Gained(p);
        }
        return p;
    }
    static const RwMemoryFunctions* Functions() {
        static const RwMemoryFunctions functions = {Malloc, Free, Realloc, Calloc};
        return &functions;
    }
};
