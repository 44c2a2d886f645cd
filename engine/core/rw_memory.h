// The engine's replaceable memory functions and the hint word passed with every
// allocation. All engine allocations go through RwEngineInstance->memoryFuncs.
#pragma once

#include "engine/core/rw_types.h"

// Memory hint: owner id in bits 0-15, duration in bits 16-19, resizable flag.
typedef RwUInt32 RwMemoryHint;
#define rwMEMHINTDURFUNCTION 0x10000u
#define rwMEMHINTDURFRAME 0x20000u
#define rwMEMHINTDUREVENT 0x30000u
#define rwMEMHINTDURGLOBAL 0x40000u
#define rwMEMHINTDURMASK 0xF0000u
#define rwMEMHINTOWNERMASK 0xFFFFu
#define rwMEMHINTFLAGRESIZABLE 0x01000000u

struct RwMemoryFunctions {
    void* (*rwmalloc)(size_t size, RwUInt32 hint);
    void (*rwfree)(void* block);
    void* (*rwrealloc)(void* block, size_t size, RwUInt32 hint);
    void* (*rwcalloc)(size_t count, size_t size, RwUInt32 hint);
};

// Shorthands for the current engine's memory functions (valid from RwEngineInit on).
void* RwMalloc(size_t size, RwUInt32 hint);
void RwFree(void* block);
void* RwRealloc(void* block, size_t size, RwUInt32 hint);
void* RwCalloc(size_t count, size_t size, RwUInt32 hint);
