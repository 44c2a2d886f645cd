/*
 * Finds atomics and materials inside a clump, switches atomics on and takes clumps out of the
 * world. The material search is a pair of nested callbacks: FindScreenMaterialCB takes one
 * atomic's geometry and hands the caller's MaterialSearch on to FindMaterialByTextureCB for its
 * materials. The caller sets up that record before the walk and reads the result from it
 * afterwards.
 */
#include "game/play/weapons/weapon_model.h"

#include <cctype>
#include <cstring>

#include "app/log.h"
#include "engine/core/rw_texture.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/object.h"

RwAtomic* FindAtomicByName(RwClump* clump, const char* name) {
    // The level layer's name search is the one search of the game: it logs atomics without
    // frame, user data or string data and compares the names lower-cased.
    return FindAtomicByUserData(clump, name);
}

void DestroyWorldClump(RwClump* clump) {
    if (!clump) return;
    // The clump leaves its world first, so that the world is not left holding a destroyed clump.
    if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldRemoveClump(world, clump);
    RwClumpDestroy(clump);
}

RwAtomic* ShowAtomicCB(RwAtomic* atomic, void*) {
    RwAtomicSetFlags(atomic, ATOMIC_FLAGS_SHOWN);
    return atomic;
}

RwAtomic* FindScreenMaterialCB(RwAtomic* atomic, void* data) {
    if (RwGeometry* geometry = RwAtomicGetGeometry(atomic))
        RwGeometryForAllMaterials(geometry, FindMaterialByTextureCB, data);
    return atomic;
}

RwMaterial* FindMaterialByTextureCB(RwMaterial* material, void* data) {
    auto* search = static_cast<MaterialSearch*>(data);
    // Counted before the checks, so materials without a texture take a number too.
    const int32_t number = search->visited++;
    if (!material) {
        Log("no material");
        return material;
    }
    RwTexture* texture = RwMaterialGetTexture(material);
    if (!texture) {
        Log("no texture on %i", number);
        return material;
    }
    char name[sizeof(texture->name)];
    std::strncpy(name, RwTextureGetName(texture), sizeof(name) - 1);
    name[sizeof(name) - 1] = '\0';
    for (char* c = name; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    if (search->word && std::strstr(name, search->word)) {
        // A match does not end the walk; a later match overwrites an earlier one.
        search->material = material;
        search->texture = texture;
    }
    return material;
}
