#include "tools/sample_data/sample_chapters_lab.h"

#include "tests/support/model_kit.h"
#include "tests/support/prop_models.h"
#include "tests/support/weapon_models.h"
#include "tools/sample_data/sample_tree.h"

namespace {

// The row-7 weapon: the sight and a muzzle a little above the eye, so that a bolt fired
// level from the floor flies at the height of the laboratory's switch.
bool WriteSwitchWeapon(const std::string& modelsFolder) {
    constexpr float kSightHalf = 0.004f;
    constexpr float kMuzzleHalf = 0.05f;
    const RwV3d muzzle = {kWeaponFirstPart.x, kWeaponEyePoint.y + 0.1f, kWeaponFirstPart.z};
    RwClump* clump =
        MakeHeldPartsClump({{"EyeBox", kWeaponEyePoint, {kSightHalf, kSightHalf, kSightHalf}, SAMPLE_WEAPON_COLOUR}},
                           {{"GunPoint0", muzzle, {kMuzzleHalf, kMuzzleHalf, kMuzzleHalf}, SAMPLE_WEAPON_COLOUR}});
    const std::string folder = modelsFolder + "/Weapons/Weapon" + std::to_string(SAMPLE_SWITCH_WEAPON) + "/";
    return WriteModelFile(folder + "Base.dff", clump) &&
           WriteWeaponAnims(modelsFolder, SAMPLE_SWITCH_WEAPON, WeaponAnimNames());
}

}  // namespace

bool WriteLabChapterData(const std::string& root, const std::string& level1Folder, const std::string& modelsFolder) {
    return WriteSampleSavedPlayer(root, SAMPLE_WATCHMAN_PROFILE_NAME, SAMPLE_WATCHMAN_SAVE_POINT) &&
           WriteSampleSavedPlayer(root, SAMPLE_RIDER_PROFILE_NAME, SAMPLE_RIDER_SAVE_POINT) &&
           WritePlacementModel(level1Folder + "/Objects/Spawns/Start" + std::to_string(SAMPLE_LAST_SAVE_POINT) + ".dff",
                               SAMPLE_LAST_START, 0.0f) &&
           WriteSwitchWeapon(modelsFolder);
}
