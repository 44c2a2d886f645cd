// Engine memory functions that count the blocks alive, so that a test can tell that a
// failed read or a destroyed object left nothing behind.
#pragma once

#include <cstdlib>

#include "engine/core/rw_memory.h"

struct CountingMemory {
    static long& Live() {
        static long live = 0;
        return live;
    }
    static void* Malloc(size_t size, RwUInt32) {
        void* p = std::malloc(size ? size : 1);
        if (p) ++Live();
        return p;
    }
    static void Free(void* p) {
        if (p) --Live();
        std::free(p);
    }
    static void* Realloc(void* p, size_t size, RwUInt32) {
        void* q = std::realloc(p, size ? size : 1);
        if (q && !p) ++Live();
        return q;
    }
    static void* Calloc(size_t count, size_t size, RwUInt32) {
        void* p = std::calloc(count ? count : 1, size ? size : 1);
        if (p) ++Live();
        return p;
    }
    static const RwMemoryFunctions* Functions() {
        static const RwMemoryFunctions functions = {Malloc, Free, Realloc, Calloc};
        return &functions;
    }
};
