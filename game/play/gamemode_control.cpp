// The hand-over of control between the player and the vehicles, the key table and the
// trigger events, in their first form: control and keys are kept, the camera follows the
// object under control, and no event has a mission action yet.
#include <cstdio>
#include <cstring>

#include "app/player_profile.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/vehicle.h"

namespace {

// The scene's camera definitions by the kind of the object under control.
constexpr int32_t CAMERA_DEF_PLAYER = 0;
constexpr int32_t CAMERA_DEF_CAR = 23;
constexpr int32_t CAMERA_DEF_TRUCK = 29;
constexpr int32_t CAMERA_DEF_BOAT = 39;

}  // namespace

void GAMEMODE::ReleaseControl() { controlBlocked = 0; }

void GAMEMODE::UpdateCameraMode(int32_t) {
    OBJECT* object = Controlled();
    if (!scene || !object) return;
    const int32_t camera = object->kind == OBJECT_KIND_PLAYER      ? CAMERA_DEF_PLAYER
                           : object->kind == OBJECT_KIND_SWAMPBOAT ? CAMERA_DEF_BOAT
                           : object->kind == OBJECT_KIND_TRUCK     ? CAMERA_DEF_TRUCK
                                                                   : CAMERA_DEF_CAR;
    if (scene->currentCamera != camera) scene->SelectCamera(camera, 0);
}

// Getting into the vehicle nearby is the hand-over code's; nothing changes yet.
void GAMEMODE::UseVehicle() {}

void GAMEMODE::InitKeys() {
    std::memset(&keys, 0, sizeof(keys));
    for (int i = 0; i < GAME_KEY_COUNT; ++i)
        keys.entries[i].found = g_Profile.keysFound[i];
}

void GAMEMODE::FoundKey(const char* keyName, int32_t) {
    if (!keyName) return;
    int free = -1;
    for (int i = 0; i < GAME_KEY_COUNT; ++i) {
        KeyEntry& entry = keys.entries[i];
        if (std::strcmp(entry.name, keyName) == 0) {
            entry.found = 1;
            return;
        }
        if (free < 0 && entry.name[0] == '\0') free = i;
    }
    if (free < 0) return;
    std::snprintf(keys.entries[free].name, sizeof(keys.entries[free].name), "%s", keyName);
    keys.entries[free].found = 1;
}

// The events keep their triggers until the mission code spends them.
int32_t GAMEMODE::OnHitEvent(int32_t) { return 1; }
