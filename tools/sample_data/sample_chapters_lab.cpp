#include "tools/sample_data/sample_chapters_lab.h"

#include <cstdio>
#include <vector>

#include "app/player_profile.h"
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

}  // namespace

bool WriteLabChapterData(const std::string& root, const std::string& level1Folder, const std::string& modelsFolder) {
    return WriteSavedPlayer(root, SAMPLE_WATCHMAN_PROFILE_NAME, SAMPLE_WATCHMAN_SAVE_POINT) &&
           WriteSavedPlayer(root, SAMPLE_RIDER_PROFILE_NAME, SAMPLE_RIDER_SAVE_POINT) &&
           WritePlacementModel(level1Folder + "/Objects/Spawns/Start" + std::to_string(SAMPLE_LAST_SAVE_POINT) + ".dff",
                               SAMPLE_LAST_START, 0.0f) &&
           WriteWeaponModel(modelsFolder, SAMPLE_SWITCH_WEAPON, {"EyeBox", "GunPoint0"}, WeaponAnimNames());
}
