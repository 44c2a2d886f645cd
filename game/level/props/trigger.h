// TRIGGER: a zone of the level's geometry. A plain trigger raises the game event
// 100 + its number when the controlled object comes into it; a dock offers the player to
// dock the swamp boat and tells the game mode its number.
#pragma once

#include <cstdint>

#include "game/level/object.h"

constexpr int32_t OBJECT_KIND_TRIGGER = 21;
constexpr int32_t TRIGGER_EVENT_BASE = 100;
constexpr int32_t TRIGGER_FILE_COUNT = 20;
constexpr int32_t DOCK_FILE_COUNT = 3;
constexpr float TRIGGER_TOUCH_RADIUS = 1.5f;
constexpr float DOCK_PROMPT_SECONDS = 5.0f;
// On level 0 the first two triggers stand away from where their files place them.
constexpr float LEVEL0_TRIGGER0_Z_SHIFT = -40.0f;
constexpr float LEVEL0_TRIGGER1_X_SHIFT = 11.0f;

class TRIGGER : public OBJECT {
public:
    int32_t TriggerIndex;  // position in g_Triggers, -1 when the list failed to grow
    int32_t dock;          // 1 for a dock zone
    int32_t reserved;
    int32_t inside;       // 1 while the controlled object was inside at the last update
    RwMatrix ParkMatrix;  // a dock's: where the player stands after leaving the boat

    explicit TRIGGER(SCENE* scene);
    ~TRIGGER() override;

    BW_DECLARE_TYPE();

    int32_t Create(const char* path) override;
    int32_t Update(float dt) override;
    void SetEnabled(int32_t on);
};

extern PointerArray<TRIGGER*> g_Triggers;

// Creates "Triggers\Trigger0..19" and the docks "Triggers\Dock0..2" of the object folder. 1.
int CreateTriggerObjects(SCENE* scene, const char* objectFolder);
