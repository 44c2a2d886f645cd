// LADDER: an invisible model over a climbable surface. Each object update pass clears the
// player's near-ladder flag once, and every ladder the player on foot touches sets it.
#pragma once

#include <cstdint>

#include "game/level/object.h"

constexpr int32_t OBJECT_KIND_LADDER = 62;
constexpr float LADDER_TOUCH_RADIUS = 2.5f;

class LADDER : public OBJECT {
public:
    explicit LADDER(SCENE* scene);
    ~LADDER() override;

    BW_DECLARE_TYPE();

    int32_t Create(const char* path) override;
    int32_t Load(const void* record, int32_t reuse) override;
    int32_t Update(float dt) override;
};

extern PointerArray<LADDER*> g_Ladders;

// The start of an object update pass: with ladders on the level and the player on foot,
// the near-ladder flag is cleared, so that any ladder touched in the pass can set it.
void LadderUpdatePassStart();

// Creates the ladders of the object folder's "Ladders" folder. 1.
int CreateLADDERObjects(SCENE* scene, const char* objectFolder);
