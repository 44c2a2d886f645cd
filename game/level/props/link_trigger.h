// LINKTRIGGER: a level exit. While enabled, a controlled object whose box overlaps the
// zone asks the game mode to go to the level the zone's file name carries.
#pragma once

#include <cstdint>

#include "game/level/object.h"

constexpr int32_t OBJECT_KIND_LINKTRIGGER = 25;
// The link to this level is measured higher than its file places it.
constexpr int32_t LINK_RAISED_LEVEL = 5;
constexpr float LINK_RAISED_BY = 30.0f;
constexpr float LINK_BOX_BELOW = 20.0f;
constexpr float LINK_BOX_ABOVE = 50.0f;
constexpr int32_t LINK_LEVEL_COUNT = 11;

class LINKTRIGGER : public OBJECT {
public:
    int32_t classIndex;   // position in g_LinkTriggers, -1 when the list failed to grow
    int32_t targetLevel;  // the level the zone leads to

    explicit LINKTRIGGER(SCENE* scene);
    ~LINKTRIGGER() override;

    BW_DECLARE_TYPE();

    int32_t Update(float dt) override;
    using OBJECT::Create;
    virtual int32_t Create(const char* folder, const char* linkName, int32_t level);
    void SetEnabled(int32_t on);
};

extern PointerArray<LINKTRIGGER*> g_LinkTriggers;

// Creates the level links "Links\Level0" to "Level10" of the object folder. 1.
int CreateLinkTriggers(SCENE* scene, const char* objectFolder);
// Opens or closes the first link that leads to the level.
void EnableLinkTrigger(int32_t level, int32_t on);
// Hides an atomic: neither rendered nor collision-tested.
RwAtomic* HideAtomicCB(RwAtomic* atomic, void* data);
