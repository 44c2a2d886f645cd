// First forms of the operations the input actions call that belong to the mission,
// hand-over and vehicle code: each answers 0 (nothing done) until that code fills it in.
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/swampboat.h"
#include "game/play/vehicles/truck.h"
#include "game/play/weapons/player_weapon.h"

int32_t g_InfiniteSupplies = 0;

void SWAMPBOAT::ResetToStart(int32_t) {}
