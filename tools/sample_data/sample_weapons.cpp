#include "tools/sample_data/sample_weapons.h"

#include <cstdio>

#include "tests/support/prop_models.h"

namespace {

struct CreatureRow {
    int type;
    const char* name;
    int numClips, ammoPerClip, damage, force;
    float shootDistance, fireSpeed, aoeSize;
};

constexpr CreatureRow kCreatureRows[] = {
    {23, "GuardPistol", 5, 8, 8, 10, 60.0f, 0.8f, 1.0f},
    {24, "GuardRifle", 5, 5, 15, 20, 90.0f, 1.5f, 1.0f},
    {26, "Vomit", 1, 1, 10, 4, 8.0f, 2.0f, 1.5f},
    {30, "ZombieBite", 1, 1, 10, 10, 1.5f, 1.0f, 1.0f},
};

// Half sizes of a plant door: a slab 6 wide and 5 high.
constexpr RwV3d kPlantDoorHalf = {3.0f, 2.5f, 0.2f};
constexpr float kPlantDoorSeconds = 1.0f;

bool AppendText(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace

std::string SampleCreatureWeaponRows() {
    std::string text;
    for (const CreatureRow& r : kCreatureRows) {
        char line[256];
        std::snprintf(line, sizeof(line),
                      "[Weapon%i]\nName=%s\nNumClips=%i\nAmmoPerClip=%i\nDamage=%i\nForce=%i\nShootDistance=%.2f\n"
                      "FireSpeed=%.2f\nAoESize=%.2f\n",
                      r.type, r.name, r.numClips, r.ammoPerClip, r.damage, r.force,
                      static_cast<double>(r.shootDistance), static_cast<double>(r.fireSpeed),
                      static_cast<double>(r.aoeSize));
        text += line;
    }
    return text;
}

bool WriteWeaponsAtWork(const std::string& modelsFolder, const std::string& levelFolder,
                        const std::function<float(float, float)>& height) {
    if (!AppendText(modelsFolder + "/Weapons/weapons.dat", SampleCreatureWeaponRows())) return false;
    // The moonshine pickup shows the jug.
    if (!WritePropModel(modelsFolder + "/Objects/Jug.dff", {0.15f, 0.2f, 0.15f}, {})) return false;
    const std::string doors = levelFolder + "/Objects/AnimDoors";
    for (const auto& [name, at] :
         {std::pair{"nukedoor", SAMPLE_NUKE_DOOR_AT}, std::pair{"bigdoor", SAMPLE_BIG_DOOR_AT}}) {
        const RwV3d standing = {at.x, height(at.x, at.z) + kPlantDoorHalf.y, at.z};
        if (!WriteAnimatedPropModel(doors, name, standing, kPlantDoorHalf, kPlantDoorSeconds)) return false;
    }
    return true;
}
