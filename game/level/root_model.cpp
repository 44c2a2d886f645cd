// Root models: one shared model per name below the Models folder's Objects folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/log.h"
#include "app/manager.h"
#include "engine/core/rw_memory.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/load_clump.h"
#include "game/level/object.h"

// Looks a model up by name and folder in the g_RootModels list and loads its clump only on a miss,
// so repeated requests share one RootModel that the list owns. A new entry joins the list after
// its clump has loaded; if either step fails, clump and memory are released and null is returned.
// DestroyRootModels empties the same list, after which pointers handed out here are dead.
RootModel* AddRootModel(const char* name) {
    if (!name) return nullptr;
    const char* models = g_Manager ? g_Manager->modelsFolder : "";
    char folder[1024];
    std::snprintf(folder, sizeof(folder), "%s\\Objects\\", models);
    for (int i = 0; i < g_RootModels.count; ++i) {
        RootModel* model = g_RootModels.data[i];
        if (model && std::strcmp(model->name, name) == 0 && std::strcmp(model->folder, folder) == 0) return model;
    }
    auto* model = static_cast<RootModel*>(std::calloc(1, sizeof(RootModel)));
    if (!model) return nullptr;
    Log("Added root model %s", folder);
    std::snprintf(model->name, sizeof(model->name), "%s", name);
    std::snprintf(model->folder, sizeof(model->folder), "%s", folder);
    char path[1536];
    std::snprintf(path, sizeof(path), "%s\\Objects\\%s.dff", models, name);
    model->clump = LoadClump(path, 1, 0);
    if (!model->clump || !g_RootModels.Add(&model)) {
        if (model->clump) RwClumpDestroy(model->clump);
        std::free(model);
        return nullptr;
    }
    return model;
}

void DestroyRootModels() {
    while (g_RootModels.count > 0) {
        Log("Root Models remaining %i", g_RootModels.count);
        RootModel* model = g_RootModels.TakeAt(0);
        if (!model) continue;
        for (void*& block : model->data) {
            if (block) RwFree(block);
            block = nullptr;
        }
        if (model->clump) {
            // The clump leaves its world before it is destroyed, so that the world keeps no link
            // to freed memory.
            if (RwWorld* world = RwClumpGetWorld(model->clump)) RwWorldRemoveClump(world, model->clump);
            RwClumpDestroy(model->clump);
        }
        // The record came from calloc, so free releases it, after the blocks and clump it points
        // to.
        std::free(model);
    }
}
