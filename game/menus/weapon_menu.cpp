/*
 * Shows one row of the weapon table as sliders and writes their values straight into that row.
 * BuildWidgets fixes the row and adds one slider per entry of kWeaponSliders; the entry's index
 * also picks the callback instance that writes the same field. A callback marks both the page and
 * the table as edited, and OnHide goes by the page's mark when it decides whether to save.
 */
#include "game/menus/weapon_menu.h"

#include <cstdio>

#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/weapons/weapon_def.h"

BW_DEFINE_TYPE(WEAPONMENU, "WEAPONMENU", nullptr, InteractionMode::StaticType());

namespace {

constexpr int32_t kWidgetX = 5;
constexpr int32_t kNameY = 10;
constexpr int32_t kNameWidth = 100;
constexpr int32_t kNameHeight = 20;

// One slider on a row field: a whole-number field or a real one.
struct WeaponSlider {
    const char* label;
    int32_t dy;
    float minimum;
    float maximum;
    // Each entry fills exactly one of whole and real. The readers test whole and otherwise use
    // real without a check, so an entry with neither would go through a null member pointer.
    int32_t WeaponDef::*whole;
    float WeaponDef::*real;
};

const WeaponSlider kWeaponSliders[WEAPONMENU::kSliderCount] = {
    {"NumClips", 75, 0.0f, 100.0f, &WeaponDef::NumClips, nullptr},
    {"Ammo Per Clip", 125, 1.0f, 100.0f, &WeaponDef::AmmoPerClip, nullptr},
    {"Has Tracer", 155, 0.0f, 2.0f, &WeaponDef::HasTracer, nullptr},
    {"TracerWidth", 185, 0.0f, 2.0f, nullptr, &WeaponDef::TracerWidth},
    {"TracerLength", 215, 0.0f, 1.0f, nullptr, &WeaponDef::TracerLength},
    {"AnimFireSpeed", 250, 0.001f, 2.0f, nullptr, &WeaponDef::AnimFireSpeed},
    {"AnimReload Speed", 280, 0.001f, 2.0f, nullptr, &WeaponDef::AnimReloadSpeed},
    {"Breathe Speed", 310, 0.001f, 2.0f, nullptr, &WeaponDef::BreatheSpeed},
    {"Idle Speed", 340, 0.001f, 2.0f, nullptr, &WeaponDef::AnimIdleSpeed},
    {"ShootDistance", 370, 0.0f, 200.0f, nullptr, &WeaponDef::ShootDistance},
    {"MuzFire", 400, 0.0f, 2.0f, nullptr, &WeaponDef::MuzFire},
    {"MuzSmoke", 430, 0.0f, 2.0f, nullptr, &WeaponDef::MuzSmoke},
    {"Spark", 460, 0.0f, 2.0f, nullptr, &WeaponDef::Spark},
    {"Damage", 490, 0.0f, 10.0f, nullptr, &WeaponDef::Damage},
};

float ReadField(const WeaponSlider& s, const WeaponDef& d) {
    return s.whole ? static_cast<float>(d.*s.whole) : d.*s.real;
}

// Slider k (id k + 1) writes the page's row; the player's weapon takes the row again.
template <int32_t K>
void WeaponSliderChanged(uintptr_t page, float value) {
    // The number holds a DEVPAGE address, so it is turned back into that type first and only then
    // cast down to the derived page.
    WEAPONMENU* menu = static_cast<WEAPONMENU*>(reinterpret_cast<DEVPAGE*>(page));
    WeaponDef& d = *WeaponDefAt(menu->row);
    const WeaponSlider& s = kWeaponSliders[K];
    // A whole-number field loses the fraction: 7.9 on "NumClips" is stored as 7.
    if (s.whole)
        d.*s.whole = static_cast<int32_t>(value);
    else
        d.*s.real = value;
    menu->edited = 1;
    g_WeaponTableEdited = 1;
}

// Entry k must be the instance for k. The callback receives no index, so an entry out of order
// would write another slider's field.
constexpr TSliderCallback kWeaponCallbacks[WEAPONMENU::kSliderCount] = {
    WeaponSliderChanged<0>,  WeaponSliderChanged<1>, WeaponSliderChanged<2>,  WeaponSliderChanged<3>,
    WeaponSliderChanged<4>,  WeaponSliderChanged<5>, WeaponSliderChanged<6>,  WeaponSliderChanged<7>,
    WeaponSliderChanged<8>,  WeaponSliderChanged<9>, WeaponSliderChanged<10>, WeaponSliderChanged<11>,
    WeaponSliderChanged<12>, WeaponSliderChanged<13>};

}  // namespace

WEAPONMENU::WEAPONMENU(MANAGER* owner, int childId, int modeFlags)
    : DEVPAGE(owner, childId, modeFlags, "WEAPONMENU"), row(0), edited(0) {}

// Falls back to row 0 unless the slot is valid, because BuildWidgets dereferences the row's
// address without testing it.
int32_t WEAPONMENU::CurrentRow() {
    if (!g_GameMode || !g_GameMode->player) return 0;
    const OBJECT* controlled = g_GameMode->Controlled();
    if (!controlled || controlled->kind != OBJECT_KIND_PLAYER) return 0;
    const int32_t slot = g_GameMode->player->currentSlot;
    return ValidWeaponSlot(slot) ? slot : 0;
}

void WEAPONMENU::OnHide() {
    if (!edited) return;
    edited = 0;
    SaveWeapons();
}

void WEAPONMENU::BuildWidgets() {
    row = CurrentRow();
    Log("currentweap %i", row);
    const WeaponDef& d = *WeaponDefAt(row);
    char title[64];
    std::snprintf(title, sizeof(title), "#%i  %s", row, d.Name);
    AddPageButton(ID_NAME, kWidgetX, kNameY, kNameWidth, kNameHeight, title, MENU_COLOUR_RED, MENU_COLOUR_RED);
    for (int32_t k = 0; k < kSliderCount; ++k) {
        const WeaponSlider& s = kWeaponSliders[k];
        // Ids start at 1 because 0 belongs to the name button.
        AddSlider(k + 1, kWidgetX, s.dy, ReadField(s, d), s.minimum, s.maximum, s.label, kWeaponCallbacks[k]);
    }
}
