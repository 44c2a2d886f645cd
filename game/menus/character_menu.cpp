/*
 * Builds two sliders that write straight into the game mode's player. Each starts at the player's
 * current value, and its callback stores every new value without further checks, so the slider's
 * own limits are the only range applied here.
 */
#include "game/menus/character_menu.h"

#include "game/play/gamemode.h"
#include "game/play/player/player.h"

BW_DEFINE_TYPE(CHARACTERMENU, "CHARACTERMENU", nullptr, InteractionMode::StaticType());

namespace {

constexpr int32_t kSliderX = 5;

// The player is looked up at each move: a player that went away is not written.
void SpeedChanged(uintptr_t, float value) {
    if (PLAYER* p = CHARACTERMENU::Player()) p->moveForce = value;
}
void JumpChanged(uintptr_t, float value) {
    if (PLAYER* p = CHARACTERMENU::Player()) p->jumpForce = value;
}

}  // namespace

CHARACTERMENU::CHARACTERMENU(MANAGER* owner, int childId, int modeFlags)
    : DEVPAGE(owner, childId, modeFlags, "CHARACTERMENU") {}

// Both the game mode and its player may be absent; callers must test for null.
PLAYER* CHARACTERMENU::Player() { return g_GameMode ? g_GameMode->player : nullptr; }

void CHARACTERMENU::BuildWidgets() {
    PLAYER* p = Player();
    if (!p) return;
    AddSlider(SLIDER_SPEED, kSliderX, 25, p->moveForce, 0.0f, 2000.0f, "Speed", SpeedChanged);
    AddSlider(SLIDER_JUMP, kSliderX, 75, p->jumpForce, 1.0f, 50.0f, "Jump", JumpChanged);
}
