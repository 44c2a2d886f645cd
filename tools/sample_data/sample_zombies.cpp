#include "tools/sample_data/sample_zombies.h"

#include "tests/support/prop_models.h"

bool WriteZombieSampleData(const std::string& levelFolder) {
    // Eight units on the player's side of the farm grave (-8, 1, 34), off the path zombie's
    // round and the other doors.
    return WriteZoneModel(levelFolder + "/Objects/Doors/house0.dff", {-8.0f, 1.5f, 26.0f}, {1.0f, 1.5f, 0.1f});
}
