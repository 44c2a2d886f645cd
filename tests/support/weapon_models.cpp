/*
 * Produces the sample weapons' files: the text of weapons.dat, box models with their animations,
 * and reticle and icon pictures. One table of rows supplies both the text and the list of types
 * that the art loop walks, so these stay in step. The models come from a separate list in
 * WriteWeaponSampleFiles, which has to be kept in line with the table by hand. The writers return
 * false at the first failure and leave earlier files behind.
 */
#include "support/weapon_models.h"

#include <cstdio>

#include "support/effect_textures.h"
#include "support/hud_textures.h"
#include "support/level_scene_models.h"
#include "support/model_kit.h"
#include "support/temp_tree.h"

namespace {

// Half an edge: a part is 0.1 long, so the spacing of 0.15 leaves a gap of 0.05 between
// neighbours.
constexpr float kPartHalf = 0.05f;
// The parts in front of the eye follow one another this far forward.
constexpr float kPartSpacing = 0.15f;
// The eye box lies wholly inside the game camera's near clip (0.01): the camera sits in it
// without drawing it.
constexpr float kEyeBoxHalf = 0.004f;
constexpr float kAnimSeconds = 0.5f;

// The rows of the sample weapons.dat.
struct SampleRow {
    int type;
    const char* name;
    int numClips, ammoPerClip, damage, force;
    float shootDistance;
};
// The type numbers have gaps, so a row's position is not its type: Dynamite is the sixth row but
// has type 10.
constexpr SampleRow kSampleRows[] = {
    {0, "Fists", 1, 1, 5, 10, 1.5f},       {1, "Bat", 1, 1, 15, 20, 1.2f},
    {2, "Pistol", 5, 8, 20, 10, 100.0f},   {4, "Shotgun", 4, 6, 40, 30, 40.0f},
    {9, "Moonshine", 3, 1, 30, 20, 30.0f}, {10, "Dynamite", 3, 1, 60, 60, 30.0f},
    {11, "PorkChop", 2, 1, 0, 10, 30.0f},  {16, "JeepGun", 10, 100, 25, 20, 100.0f},
    {17, "Catapult", 1, 1, 80, 80, 60.0f},
};

// The effect textures hold the reticles of the types below this one, the status display's
// art the icons of the types below HUD_SAMPLE_WEAPON_ICONS.
constexpr int kFirstReticleWrittenHere = 3;
constexpr int kIconSize = 64;

}  // namespace

std::vector<int> SampleWeaponTypes() {
    std::vector<int> types;
    for (const SampleRow& r : kSampleRows)
        types.push_back(r.type);
    return types;
}

RwRGBA SampleWeaponIconColour(int type) {
    // Type 2 gives 80 and type 17 gives 230. The shade fits a byte up to type 19 (250); type 20
    // would wrap round to 4 and no longer follow the order.
    const RwUInt8 shade = static_cast<RwUInt8>(60 + 10 * type);
    return {shade, shade, 40, 255};
}

bool WriteWeaponSampleArt(const std::string& texturesFolder) {
    for (const int type : SampleWeaponTypes()) {
        const std::string n = std::to_string(type);
        // Type 4 gets Target4 and TargetLocked4. Types 0 to 2 skip these writes but still go on to
        // the icon test below.
        if (type >= kFirstReticleWrittenHere &&
            !(WriteReticleImage(texturesFolder, "Target" + n) && WriteReticleImage(texturesFolder, "TargetLocked" + n)))
            return false;
        // The icon: a bar whose shade tells the type.
        const RwRGBA bar = SampleWeaponIconColour(type);
        if (type >= HUD_SAMPLE_WEAPON_ICONS && !WriteRgbaPicture(texturesFolder + "/Interface/Weapon" + n + ".png",
                                                                 kIconSize, kIconSize, [&](int x, int y) {
                                                                     // The comparisons are strict, so the bar covers
                                                                     // columns 7 to 57 and rows 25 to 39; the pixels
                                                                     // around it are fully transparent.
                                                                     const bool body =
                                                                         y > 24 && y < 40 && x > 6 && x < 58;
                                                                     return body ? bar : RwRGBA{0, 0, 0, 0};
                                                                 }))
            return false;
    }
    return true;
}

const std::vector<std::string>& WeaponAnimNames() {
    // Static, so the returned reference stays valid after the call and the list is built only
    // once.
    static const std::vector<std::string> names = {"Idle.anm",    "Idle1.anm",  "Fire.anm",    "Fire1.anm", "Fire2.anm",
                                                   "Fire3.anm",   "reload.anm", "reload1.anm", "stow.anm",  "stow1.anm",
                                                   "breathe.anm", "eject.anm",  "eject1.anm"};
    return names;
}

bool WriteWeaponAnims(const std::string& modelsFolder, int type, const std::vector<std::string>& anims) {
    const std::string folder = modelsFolder + "/Weapons/Weapon" + std::to_string(type) + "/";
    // The files differ in name only: each holds the same half-second animation. An empty list
    // writes nothing and counts as success.
    for (const std::string& anim : anims)
        if (!WriteFileWithFolders(folder + anim, SlideAnimBytes(1, kAnimSeconds, 0.0f))) return false;
    return true;
}

RwClump* MakeWeaponClump(const std::vector<std::string>& parts, RwRGBA colour) {
    std::vector<NamedPart> steady, animated;
    RwV3d at = kWeaponFirstPart;
    for (const std::string& name : parts) {
        // The eye box goes to the steady parts at its own fixed point and takes no place in the
        // row. With EyeBox, GunPoint0 and Jug, GunPoint0 sits at kWeaponFirstPart and Jug 0.15
        // further along z.
        if (name == "EyeBox") {
            steady.push_back({name, kWeaponEyePoint, {kEyeBoxHalf, kEyeBoxHalf, kEyeBoxHalf}, colour});
            continue;
        }
        animated.push_back({name, at, {kPartHalf, kPartHalf, kPartHalf}, colour});
        at.z += kPartSpacing;
    }
    return MakeHeldPartsClump(steady, animated);
}

bool WriteWeaponModel(const std::string& modelsFolder, int type, const std::vector<std::string>& parts,
                      const std::vector<std::string>& anims) {
    const std::string folder = modelsFolder + "/Weapons/Weapon" + std::to_string(type) + "/";
    // The model is written first; if that fails, the animations are not tried.
    return WriteModelFile(folder + "Base.dff", MakeWeaponClump(parts, SAMPLE_WEAPON_COLOUR)) &&
           WriteWeaponAnims(modelsFolder, type, anims);
}

bool WritePorkChopModel(const std::string& modelsFolder) {
    return WriteModelFile(modelsFolder + "/Weapons/PorkChop.dff",
                          MakePartsClump({{"TreatBag", {0.0f, 0.0f, 0.0f}, {0.2f, 0.1f, 0.3f}, {170, 90, 80, 255}}}));
}

std::string SampleWeaponsDat() {
    std::string text;
    for (const SampleRow& r : kSampleRows) {
        char shoot[32];
        // Formatted here because std::to_string would give six decimals: 1.5 becomes "1.50", not
        // "1.500000".
        std::snprintf(shoot, sizeof(shoot), "%.2f", static_cast<double>(r.shootDistance));
        // The type goes into the section name and not into a key, so the pistol's block starts
        // with [Weapon2] and then Name=Pistol.
        text += "[Weapon" + std::to_string(r.type) + "]\n";
        text += "Name=" + std::string(r.name) + "\n";
        text += "NumClips=" + std::to_string(r.numClips) + "\n";
        text += "AmmoPerClip=" + std::to_string(r.ammoPerClip) + "\n";
        text += "Damage=" + std::to_string(r.damage) + "\n";
        text += "Force=" + std::to_string(r.force) + "\n";
        text += "ShootDistance=" + std::string(shoot) + "\n";
    }
    return text;
}

bool WriteWeaponSampleFiles(const std::string& modelsFolder) {
    if (!WriteFileWithFolders(modelsFolder + "/Weapons/weapons.dat", SampleWeaponsDat())) return false;
    // This is the separate PorkChop.dff directly under Weapons; type 11 also gets its own Base.dff
    // from the list below.
    if (!WritePorkChopModel(modelsFolder)) return false;
    struct Model {
        int type;
        std::vector<std::string> parts;
    };
    // Types 0 and 17 have rows in weapons.dat but no entry here, so this call writes no model or
    // animations for them. Part order matters, since MakeWeaponClump places the parts after the
    // eye box one behind another.
    const Model models[] = {
        {1, {"EyeBox", "BaseballBat"}},
        {2, {"EyeBox", "GunPoint0"}},
        {4, {"EyeBox", "GunPoint0", "GunPoint01"}},
        {9, {"EyeBox", "GunPoint0", "Jug"}},
        {10, {"EyeBox", "GunPoint0", "dynamite"}},
        {11, {"EyeBox", "GunPoint0", "TreatBag"}},
        {16, {"EyeBox", "GunPoint0"}},
    };
    // Every weapon has the whole set the game loads (the jug's second stow draws it to the
    // mouth and its second fire is the drink).
    for (const Model& m : models)
        if (!WriteWeaponModel(modelsFolder, m.type, m.parts, WeaponAnimNames())) return false;
    return true;
}
