/*
 * Appends one section to the weapon table and then writes an animated door, so whatever writes the
 * table anew has to run before it.
 */
#include "tools/sample_data/sample_dna.h"

#include <cstdio>

#include "tests/support/prop_models.h"

namespace {

// A slab across the east wall, 6 wide and 5 high, that turns open in a second.
constexpr RwV3d kBackDoorHalf = {0.2f, 2.5f, 3.0f};
constexpr float kBackDoorSeconds = 1.0f;

bool AppendLabText(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The file is closed even after a short write, and the result of fclose counts because
    // buffered bytes may fail to reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

}  // namespace

std::string SampleLabWeaponRow() {
    return "[Weapon7]\nName=FireBolt\nNumClips=3\nAmmoPerClip=8\nDamage=120\nForce=40\nShootDistance=60.00\n"
           "FireSpeed=1.20\nAoESize=2.00\n";
}

bool WriteLabBossSampleData(const std::string& modelsFolder, const std::string& levelFolder) {
    if (!AppendLabText(modelsFolder + "/Weapons/weapons.dat", SampleLabWeaponRow())) return false;
    // The position is raised by the half height, 0 + 2.5 = 2.5, so that a slab centred there spans
    // y 0 to 5.
    const RwV3d standing = {SAMPLE_LAB_BACK_DOOR_AT.x, SAMPLE_LAB_BACK_DOOR_AT.y + kBackDoorHalf.y,
                            SAMPLE_LAB_BACK_DOOR_AT.z};
    return WriteAnimatedPropModel(levelFolder + "/Objects/AnimDoors", "bigdoor4", standing, kBackDoorHalf,
                                  kBackDoorSeconds);
}
