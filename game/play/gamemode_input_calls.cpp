// First forms of the operations the input actions call that belong to the mission,
// hand-over, weapon and vehicle code: each answers 0 (nothing done) until that code fills
// it in, except weapon selection, which takes the slot into the hands at once.
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/swampboat.h"
#include "game/play/vehicles/truck.h"
#include "game/play/weapons/player_weapon.h"

int32_t g_InfiniteSupplies = 0;

int32_t PLAYER::SelectWeapon(int32_t slot, int32_t) {
    if (slot < 0 || slot >= WEAPON_COUNT) return 0;
    currentSlot = slot;
    return 1;
}
int32_t PLAYER::FirePressed(int32_t) { return 0; }
int32_t PLAYER::FireReleased() { return 0; }
int32_t PLAYER::Drink() { return 0; }

void SWAMPBOAT::ResetToStart(int32_t) {}
