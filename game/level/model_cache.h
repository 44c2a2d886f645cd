// Models loaded once for a level. While the cache is open (from the level's build to its
// teardown) the actors' model, animation and ragdoll loads keep what they read, keyed by
// the full file path: the first load of a file reads it, later loads of the same path are
// served from memory. A model is handed out as a clone of the kept clump (its own frames,
// hierarchy and atomics; geometry and textures shared), an animation and a ragdoll
// definition are shared with a reference for each holder. A file that cannot be read is
// not kept, so every load of it fails (and is reported) as before. While the cache is
// closed every load reads its file, as if there were no cache.
#pragma once

#include <cstdint>

struct RwAnimAnimation;
struct RwClump;
struct RwRagdollDef;

// Starts caching for the owner (a level's scene) with nothing kept: what an earlier open
// kept is dropped first.
void ModelCacheOpen(const void* owner);
// When the owner opened the cache: drops the cache's hold on everything it keeps and stops
// caching; animations and ragdoll definitions still held by their users go with their last
// user. Nothing for another owner, so that only the level that opened the cache ends it.
void ModelCacheClose(const void* owner);
int32_t ModelCacheIsOpen();
// Files kept (models, animations and ragdoll definitions together).
int32_t ModelCacheCount();

// The model of the clump file at path, owned by the caller (RwClumpDestroy). Null when the
// file cannot be opened, holds no clump or does not read. A model holding lights or
// cameras, which a clone would leave out, is read each time.
RwClump* ModelCacheLoadClump(const char* path);

// The animation of the file at path with a reference for the caller, which gives it back
// with ModelCacheReleaseAnim. Null when the file does not read.
RwAnimAnimation* ModelCacheLoadAnim(const char* path);
// Gives back a reference that ModelCacheLoadAnim handed out: 1, and the animation is freed
// with its last reference once the cache no longer keeps it. 0 for an animation that did
// not come from the cache (a read while closed): its owner frees it with RwFree.
int32_t ModelCacheReleaseAnim(RwAnimAnimation* animation);
// The file of an animation that the cache shares between its holders, or null when the
// animation is its holder's alone.
const char* ModelCacheAnimPath(const RwAnimAnimation* animation);

// The ragdoll definition in the file at path with a reference for the caller
// (RwRagdollDefRelease, then RwRagdollDefFree when no reference is left). Null when the file
// cannot be opened (opened set to 0) or holds no readable definition (opened set to 1).
RwRagdollDef* ModelCacheLoadRagdollDef(const char* path, int32_t* opened);
