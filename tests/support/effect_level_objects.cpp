/*
 * Builds small box models for a hydrant and a fountain and writes them to the level and models
 * folders. The hydrant carries its position on the root frame, while the fountain's layout file
 * carries it on the part's frame under a root at the origin.
 */
#include "support/effect_level_objects.h"

#include "engine/core/rw_frame.h"
#include "engine/world/rw_clump.h"
#include "support/model_kit.h"

namespace {

const RwRGBA kHydrantRed = {170, 30, 20, 255};
const RwRGBA kStoneGrey = {150, 150, 145, 255};
const RwRGBA kWaterBlue = {200, 210, 230, 160};
const RwV3d kHydrantPlace = {6.0f, 0.0f, 6.0f};
const RwV3d kFountainPlace = {-8.0f, 0.0f, 8.0f};

// A model of the parts whose root frame stands at the place.
RwClump* PlacedParts(const std::vector<NamedPart>& parts, const RwV3d& place) {
    RwClump* clump = MakePartsClump(parts);
    RwFrame* root = RwClumpGetFrame(clump);
    RwFrameGetMatrix(root)->pos = place;
    // The position was written straight into the matrix, so the frame must be marked for its
    // dependent matrices to be worked out again.
    RwFrameMarkDirty(root);
    return clump;
}

}  // namespace

bool WriteEffectLevelObjects(const std::string& levelFolder, const std::string& modelsFolder) {
    const std::string objects = levelFolder + "/Objects/";
    const bool hydrant = WriteModelFile(
        objects + "hydrantbload.dff",
        PlacedParts({{"hydrant", {0.0f, 0.4f, 0.0f}, {0.15f, 0.4f, 0.15f}, kHydrantRed}}, kHydrantPlace));
    // The dynamic objects' layout: one atomic for each fountain placed.
    const bool layout = WriteModelFile(
        objects + "Dynamics/fountaingrand.dff",
        PlacedParts({{"fountaingrand", kFountainPlace, {0.1f, 0.1f, 0.1f}, kStoneGrey}}, {0.0f, 0.0f, 0.0f}));
    // The water slab spans y 0.50 to 0.54, resting on the basin's top at 0.50.
    const bool model =
        WriteModelFile(modelsFolder + "/Objects/fountaingrand.dff",
                       MakePartsClump({{"basin", {0.0f, 0.25f, 0.0f}, {1.5f, 0.25f, 1.5f}, kStoneGrey},
                                       {"Water", {0.0f, 0.52f, 0.0f}, {1.4f, 0.02f, 1.4f}, kWaterBlue}}));
    // The results are joined only here, so one failed file does not keep the others from being
    // tried.
    return hydrant && layout && model;
}
