/*
 * Makes the tree and rock models, the colour map with its placement keys, and the ground material
 * that flora grows on. The sample data writer joins the map and the models; the ground setup works
 * apart from it, on a world already in memory. Failures come back as false.
 */
#include "support/flora_models.h"

#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_rgba.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world.h"
#include "support/model_kit.h"
#include "support/temp_tree.h"

namespace {

constexpr RwRGBA BARK = {90, 60, 30, 255};
constexpr RwRGBA STONE = {120, 120, 120, 255};
constexpr RwRGBA GREEN_AREA = {0, 10, 0, 255};
constexpr RwRGBA BARE_AREA = {0, 0, 0, 255};

// Stops a clump that could not be made from reaching the model writer.
bool WriteClump(const std::string& path, RwClump* clump) { return clump && WriteModelFile(path, clump); }

}  // namespace

// Each box is centred at its own half height, so all three stand on y = 0, with heights of 4, 3
// and 2.
RwClump* MakeFloraTreeClump() {
    return MakePartsClump({{"lod0", {0.0f, 2.0f, 0.0f}, {0.5f, 2.0f, 0.5f}, BARK},
                           {"lod1", {0.0f, 1.5f, 0.0f}, {0.5f, 1.5f, 0.5f}, BARK},
                           {"lod2", {0.0f, 1.0f, 0.0f}, {0.5f, 1.0f, 0.5f}, BARK}});
}

RwClump* MakeFloraRockClump() { return MakePartsClump({{"rock", {0.0f, 0.5f, 0.0f}, {1.0f, 0.5f, 1.0f}, STONE}}); }

bool WriteFloraModels(const std::string& modelsFolder) {
    return WriteClump(modelsFolder + "/Trees/pine.dff", MakeFloraTreeClump()) &&
           WriteClump(modelsFolder + "/Rocks/rock.dff", MakeFloraRockClump());
}

bool WriteFloraMap(const std::string& path) {
    RwImage* image = RwImageCreate(FLORA_MAP_SIDE, FLORA_MAP_SIDE, 32);
    if (!image) return false;
    if (!RwImageAllocatePixels(image)) {
        RwImageDestroy(image);
        return false;
    }
    // Rows are found through the stride, which may be larger than the width times four bytes.
    for (int y = 0; y < FLORA_MAP_SIDE; ++y)
        for (int x = 0; x < FLORA_MAP_SIDE; ++x)
            reinterpret_cast<RwRGBA*>(image->cpPixels + y * image->stride)[x] =
                x < FLORA_MAP_SIDE / 2 ? GREEN_AREA : BARE_AREA;
    // The PNG writer wants the folder to exist.
    WriteFileWithFolders(path, std::string());
    // The PNG takes the place of the empty file written just above to create the folders.
    const bool ok = RwImageWritePNG(image, path.c_str()) != nullptr;
    RwImageDestroy(image);
    return ok;
}

// The width of 64 matches FLORA_MAP_SIDE, making one pixel cover one world unit; change them
// together.
std::string FloraMapSection() { return "[Map]\nMapOriginX=-32\nMapOriginZ=-32\nMapWidthX=64\nMapWidthZ=64\n"; }

bool MakeFloraGround(RwWorld* world, int materialIndex, const char* dualTexture) {
    if (!world || materialIndex < 0 || materialIndex >= world->matList.numMaterials || !dualTexture) return false;
    RwMaterial* ground = world->matList.materials[materialIndex];
    // The dual effect has to be set before its data is fetched below, as the texture goes into
    // that effect's slot.
    if (!ground || !RwMatFXMaterialSetEffects(ground, rwMATFXEFFECTDUAL)) return false;
    RwTexture* dual = MakeNamedTexture(dualTexture);
    RwMatFXMaterialGetData(ground)->slots[0].dualTexture = dual;
    // When the texture could not be made, the result is false but the material keeps the dual
    // effect with an empty slot.
    return dual != nullptr;
}

bool WriteFloraSampleData(const std::string& levelFolder, const std::string& modelsFolder) {
    // The models are written only if the map succeeded.
    return WriteFloraMap(levelFolder + "/Trees.png") && WriteFloraModels(modelsFolder);
}
