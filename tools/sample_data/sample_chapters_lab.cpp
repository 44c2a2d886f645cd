#include "tools/sample_data/sample_chapters_lab.h"

#include <cstdio>
#include <vector>

#include "app/player_profile.h"
#include "tests/support/model_kit.h"
#include "tests/support/prop_models.h"
#include "tests/support/temp_tree.h"
#include "tests/support/weapon_models.h"

namespace {

// A saved player as a new profile that played up to the save point (the two bytes the
// reset draws at random are fixed, so every run writes the same file).
bool WriteSavedPlayer(const std::string& root, const char* name, int32_t savePoint) {
    PlayerProfile p{};
    ResetProfile(&p);
    p.random2A0 = 0;
    p.random2A1 = 11;
    std::snprintf(p.name, sizeof(p.name), "%s", name);
    p.savePoint = p.highestSavePoint = savePoint;
    std::vector<uint8_t> bytes(kProfileFileSize);
    ProfileToBytes(&p, bytes.data());
    return WriteFileWithFolders(root + "/Save/" + name + ".pqd", bytes);
}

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
    return WriteSavedPlayer(root, SAMPLE_WATCHMAN_PROFILE_NAME, SAMPLE_WATCHMAN_SAVE_POINT) &&
           WriteSavedPlayer(root, SAMPLE_RIDER_PROFILE_NAME, SAMPLE_RIDER_SAVE_POINT) &&
           WritePlacementModel(level1Folder + "/Objects/Spawns/Start" + std::to_string(SAMPLE_LAST_SAVE_POINT) + ".dff",
                               SAMPLE_LAST_START, 0.0f) &&
           WriteSwitchWeapon(modelsFolder);
}
