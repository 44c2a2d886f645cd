/*
 * Writes the sample gadget to disk and supplies its weapon table row. The clump comes first, then
 * the animation files, then the screen picture, and the first step that fails ends the run with
 * false, so files written earlier stay behind. The number in the weapon folder, the animation call
 * and the row text must stay the same.
 */
#include "support/gadget_model.h"

#include <vector>

#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "support/hud_textures.h"
#include "support/model_kit.h"
#include "support/weapon_models.h"

namespace {

constexpr int kGadgetType = 14;
constexpr int kScreenPictureSize = 16;
// The screen stands in front of the eye, low and to the right, facing the eye.
constexpr RwV3d kScreenCentre = {-0.15f, 0.55f, 1.3f};
constexpr RwV3d kScreenHalf = {0.1f, 0.08f, 0.005f};

}  // namespace

bool WriteGadgetModel(const std::string& modelsFolder, const std::string& texturesFolder) {
    RwClump* clump = MakeWeaponClump({"EyeBox", "GunPoint0", "needle"}, SAMPLE_WEAPON_COLOUR);
    if (!clump) return false;
    // The last argument names the picture, so it must match the file name written at the end.
    RwGeometry* screen = MakeBoxGeometry(kScreenHalf, kScreenCentre, {255, 255, 255, 255}, "gadgetscreen");
    AddAtomic(clump, RwClumpGetFrame(clump), screen);
    RwGeometryDestroy(screen);
    const std::string folder = modelsFolder + "/Weapons/Weapon" + std::to_string(kGadgetType) + "/";
    if (!WriteModelFile(folder + "Base.dff", clump)) return false;
    std::vector<std::string> anims = WeaponAnimNames();
    // The button files join the common weapon animations in one list, so a single call writes them
    // all.
    for (const char* button : {"button1.anm", "button2.anm", "button3.anm", "button4.anm"})
        anims.push_back(button);
    if (!WriteWeaponAnims(modelsFolder, kGadgetType, anims)) return false;
    return WriteRgbaPicture(texturesFolder + "/gadgetscreen.png", kScreenPictureSize, kScreenPictureSize,
                            [](int, int) { return GADGET_SCREEN_COLOUR; });
}

std::string GadgetWeaponRow() {
    return "[Weapon14]\nName=Gadget\nNumClips=1\nAmmoPerClip=1\nDamage=0\nForce=0\nShootDistance=1.00\n";
}
