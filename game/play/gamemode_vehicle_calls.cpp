// The vehicle operations the game mode calls that the vehicle code has not filled yet:
// no lap is ever completed, and the tuning file is left as it is.
#include "game/play/vehicles/car.h"

int32_t VEHICLE::UpdateLapTime(float, int32_t, int32_t, int32_t) { return 0; }
int32_t CAR::SaveDats() { return 1; }
