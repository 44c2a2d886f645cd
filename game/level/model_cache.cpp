/*
 * Keeps the clumps, animations and ragdoll definitions read while a level owns the cache, in one
 * map per kind keyed by path. A load looks in its map first and reads the file only on a miss.
 * Clumps go out as clones, while animations and ragdoll definitions are shared and counted.
 * Opening and closing both go through DropAll, which frees what nobody holds and leaves the rest
 * to its last holder.
 */
#include "game/level/model_cache.h"

#include <string>
#include <unordered_map>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/world/plugins/rw_ragdoll_def.h"
#include "engine/world/rw_clump.h"
#include "game/level/load_clump.h"
#include "platform/physics/rwp_ragdoll.h"

namespace {

// An animation handed out by the cache: its file, the references its holders have, and
// whether the cache still keeps it (and serves it to new loads).
struct SharedAnim {
    std::string path;
    int32_t holders = 0;
    // Once false, the last release frees the animation; while true, it stays in memory even with
    // no holders.
    bool kept = true;
};

struct ModelCache {
    bool open = false;
    const void* owner = nullptr;
    std::unordered_map<std::string, RwClump*> clumps;
    std::unordered_map<std::string, RwAnimAnimation*> anims;
    std::unordered_map<std::string, RwRagdollDef*> ragdolls;
    // Every animation the cache handed out and that is not freed yet, kept or not.
    std::unordered_map<const RwAnimAnimation*, SharedAnim> shared;
};

ModelCache g_modelCache;

// Gives up one reference and frees the definition only when none is left, so a definition still in
// use outlives the cache.
void DropRagdollDef(RwRagdollDef* def) {
    if (def && RwRagdollDefRelease(def) == 0) RwRagdollDefFree(def);
}

void DropAll() {
    ModelCache& c = g_modelCache;
    for (auto& [path, clump] : c.clumps)
        RwClumpDestroy(clump);
    c.clumps.clear();
    for (auto& [path, def] : c.ragdolls)
        DropRagdollDef(def);
    c.ragdolls.clear();
    c.anims.clear();
    for (auto it = c.shared.begin(); it != c.shared.end();) {
        // A held animation keeps its record with the cache's claim removed, so that
        // ModelCacheReleaseAnim can still count it down after the cache has closed.
        if (it->second.holders > 0) {
            it->second.kept = false;
            ++it;
        } else {
            RwFree(const_cast<RwAnimAnimation*>(it->first));
            it = c.shared.erase(it);
        }
    }
}

// A clone leaves out the clump's lights and cameras: such a model is not kept.
bool Clonable(RwClump* clump) { return rwLinkListEmpty(&clump->lightList) && rwLinkListEmpty(&clump->cameraList); }

RwRagdollDef* ReadRagdollDef(const char* path, int32_t* opened) {
    RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, path);
    if (opened) *opened = stream ? 1 : 0;
    if (!stream) return nullptr;
    RwRagdollDef* def = nullptr;
    if (RwStreamFindChunk(stream, rwCHUNKRAGDOLLDEF, nullptr, nullptr)) def = RwRagdollDefStreamRead(stream);
    RwStreamClose(stream, nullptr);
    return def;
}

}  // namespace

void ModelCacheOpen(const void* owner) {
    DropAll();
    g_modelCache.open = true;
    g_modelCache.owner = owner;
}

void ModelCacheClose(const void* owner) {
    // A level torn down after another has opened the cache must not empty the newer level's
    // entries.
    if (!g_modelCache.open || owner != g_modelCache.owner) return;
    DropAll();
    g_modelCache.open = false;
    g_modelCache.owner = nullptr;
}

int32_t ModelCacheIsOpen() { return g_modelCache.open ? 1 : 0; }

int32_t ModelCacheCount() {
    const ModelCache& c = g_modelCache;
    // The shared map is left out: it repeats the animations in anims and may still list some held
    // from an earlier opening.
    return static_cast<int32_t>(c.clumps.size() + c.anims.size() + c.ragdolls.size());
}

RwClump* ModelCacheLoadClump(const char* path) {
    if (!path) return nullptr;
    ModelCache& c = g_modelCache;
    if (!c.open) return LoadClump(path, 1, 0);
    // The key is the exact text of the path, so another spelling of the same file is read and kept
    // separately.
    const auto found = c.clumps.find(path);
    if (found != c.clumps.end()) return RwClumpClone(found->second);
    RwClump* model = LoadClump(path, 1, 0);
    if (!model || !Clonable(model)) return model;
    // Even the first caller gets a clone, so destroying or changing its model leaves the kept one
    // intact. If cloning fails, the caller receives the model itself and nothing is kept.
    RwClump* copy = RwClumpClone(model);
    if (!copy) return model;
    c.clumps.emplace(path, model);
    return copy;
}

RwAnimAnimation* ModelCacheLoadAnim(const char* path) {
    if (!path) return nullptr;
    ModelCache& c = g_modelCache;
    if (!c.open) return RwAnimAnimationRead(path);
    RwAnimAnimation* animation = nullptr;
    const auto found = c.anims.find(path);
    if (found != c.anims.end()) {
        animation = found->second;
    } else {
        animation = RwAnimAnimationRead(path);
        if (!animation) return nullptr;
        c.anims.emplace(path, animation);
        c.shared[animation].path = path;
    }
    // Counts hits and first reads alike. Two loads give 2 holders; if the cache then closes, the
    // first release leaves 1 and the second frees the animation.
    ++c.shared[animation].holders;
    return animation;
}

int32_t ModelCacheReleaseAnim(RwAnimAnimation* animation) {
    ModelCache& c = g_modelCache;
    const auto found = c.shared.find(animation);
    if (found == c.shared.end()) return 0;
    if (--found->second.holders <= 0 && !found->second.kept) {
        RwFree(animation);
        // The record goes with the memory, since a later animation could be given the same address
        // and be taken for this one.
        c.shared.erase(found);
    }
    return 1;
}

const char* ModelCacheAnimPath(const RwAnimAnimation* animation) {
    const auto found = g_modelCache.shared.find(animation);
    // The text belongs to the record, so the pointer is good only until the animation is freed.
    return found != g_modelCache.shared.end() ? found->second.path.c_str() : nullptr;
}

RwRagdollDef* ModelCacheLoadRagdollDef(const char* path, int32_t* opened) {
    if (opened) *opened = 0;
    if (!path) return nullptr;
    ModelCache& c = g_modelCache;
    if (!c.open) return ReadRagdollDef(path, opened);
    const auto found = c.ragdolls.find(path);
    if (found != c.ragdolls.end()) {
        if (opened) *opened = 1;
        // The caller's reference beside the cache's own.
        ++found->second->refCount;
        return found->second;
    }
    RwRagdollDef* def = ReadRagdollDef(path, opened);
    if (!def) return nullptr;
    // The reference that came with the read stays with the cache; this one is the caller's, so
    // either side may let go first.
    ++def->refCount;
    c.ragdolls.emplace(path, def);
    return def;
}
