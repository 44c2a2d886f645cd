/*
 * Builds the text rows for the creatures' weapons and writes the files that go with them: the rows
 * are appended to the weapon table, then come a jug model and two animated plant doors. The
 * constant rows below are the single source of the text, and the doors share one size and one
 * duration. The writer stops at the first failure and returns false, leaving what it had already
 * written on disk.
 */
#include "tools/sample_data/sample_weapons.h"

#include <cstdio>

#include "tests/support/prop_models.h"

namespace {

// The timing and muzzle values of a row that the characters' weapon steps read; 0 leaves a
// value out of the file (the table's default).
struct RowTiming {
    // A row that gives {} here has five zeros, so none of these keys reach its section.
    float reloadSpeed, animFireSpeed, animReloadSpeed, muzFire, muzSmoke;
};

struct CreatureRow {
    int type;
    const char* name;
    int numClips, ammoPerClip, damage, force;
    float shootDistance, fireSpeed, aoeSize;
    RowTiming timing;
};

constexpr CreatureRow kCreatureRows[] = {
    // The guards' and the townspeople's pistol.
    {23, "GuardPistol", 5, 8, 8, 10, 60.0f, 0.8f, 1.0f, {1.5f, 1.0f, 1.0f, 0.5f, 0.3f}},
    {24, "GuardRifle", 5, 5, 15, 20, 90.0f, 1.5f, 1.0f, {}},
    {26, "Vomit", 1, 1, 10, 4, 8.0f, 2.0f, 1.5f, {}},
    // The farm family's rifle: a slow shot that reaches across a yard.
    {30, "GrubwellRifle", 5, 5, 10, 20, 35.0f, 1.2f, 1.0f, {2.0f, 1.0f, 1.0f, 1.0f, 0.6f}},
};

// Half sizes of a plant door: a slab 6 wide and 5 high.
constexpr RwV3d kPlantDoorHalf = {3.0f, 2.5f, 0.2f};
constexpr float kPlantDoorSeconds = 1.0f;

// Append mode keeps the rows already in the file, so a repeated call on the same folder adds the
// sections again. Binary mode keeps each newline as one byte on every host.
bool AppendText(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first so that the file is closed even after a short write; it also reports
    // errors from flushing buffered text.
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
        const struct {
            const char* key;
            float value;
        } timing[] = {{"ReloadSpeed", r.timing.reloadSpeed},
                      {"AnimFireSpeed", r.timing.animFireSpeed},
                      {"AnimReloadSpeed", r.timing.animReloadSpeed},
                      {"MuzFire", r.timing.muzFire},
                      {"MuzSmoke", r.timing.muzSmoke}};
        // GuardPistol gets all five lines, ending in MuzSmoke=0.30, while Vomit ends at
        // AoESize=1.50. The buffer is reused because its section text is already copied.
        for (const auto& t : timing) {
            if (t.value <= 0.0f) continue;
            std::snprintf(line, sizeof(line), "%s=%.2f\n", t.key, static_cast<double>(t.value));
            text += line;
        }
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
        // Raising the centre by the half height rests the slab on the ground: at ground height 4
        // the centre is at 6.5.
        const RwV3d standing = {at.x, height(at.x, at.z) + kPlantDoorHalf.y, at.z};
        if (!WriteAnimatedPropModel(doors, name, standing, kPlantDoorHalf, kPlantDoorSeconds)) return false;
    }
    return true;
}
