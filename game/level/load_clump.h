// Model loading: every model of the game is a clump file read through LoadClump.
#pragma once

#include <cstdint>

struct RwAtomic;
struct RwClump;
struct RwLight;

// Reads the first clump chunk of the file at path (other chunks before it are skipped).
// Null when the file cannot be opened, holds no clump chunk or does not read; nothing is
// logged. The two integers are not used. The clump belongs to the caller.
RwClump* LoadClump(const char* path, int32_t unused1, int32_t unused2);

// The first light in the clump's light list, or null.
RwLight* GetFirstLight(RwClump* clump);
// The clump's atomic at the index in its atomic list, or null.
RwAtomic* GetAtomicByIndex(RwClump* clump, int32_t index);
