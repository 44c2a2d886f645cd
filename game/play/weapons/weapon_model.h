// Model utilities the weapon, vehicle and sequence code share: atomics found by their
// frame's name or by their place in the clump, hidden and shown, and materials found by
// the name of their texture.
#pragma once

#include <cstdint>

#include "game/level/load_clump.h"
#include "game/level/props/link_trigger.h"

struct RwAtomic;
struct RwClump;
struct RwMaterial;
struct RwTexture;

// Atomic flags of a hidden atomic and of a shown one (rendered and collision tested).
constexpr uint8_t ATOMIC_FLAGS_HIDDEN = 0;
constexpr uint8_t ATOMIC_FLAGS_SHOWN = 5;

// The search record of FindScreenMaterialCB and FindMaterialByTextureCB.
struct MaterialSearch {
    RwMaterial* material;  // the last match, or null
    RwTexture* texture;    // its texture
    const char* word;      // lower-case word the texture name must contain
    int32_t visited;       // materials seen so far (the log names a material by it)
};

// The first atomic whose frame's first user-data string equals the name (both compared
// lower-cased); null for a null clump or no match.
RwAtomic* FindAtomicByName(RwClump* clump, const char* name);
// Takes the clump out of the world it is in and destroys it; null does nothing.
void DestroyWorldClump(RwClump* clump);
// Atomic callback: flags 5 (the props' HideAtomicCB is its counterpart, flags 0).
RwAtomic* ShowAtomicCB(RwAtomic* atomic, void* data);
// Atomic callback: searches the atomic's materials (data is a MaterialSearch).
RwAtomic* FindScreenMaterialCB(RwAtomic* atomic, void* data);
// Material callback: records the material when its texture name contains the word.
RwMaterial* FindMaterialByTextureCB(RwMaterial* material, void* data);
