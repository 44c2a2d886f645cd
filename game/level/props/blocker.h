// BLOCKER: a static collision box built from a model's bounds; solid only while the
// controlled object is near its origin.
#pragma once

#include <cstdint>

#include "game/level/object.h"
#include "game/level/props/static_volume.h"

constexpr int32_t OBJECT_KIND_BLOCKER = 46;

class BLOCKER : public OBJECT {
public:
    int32_t classIndex;  // position in g_Blockers, -1 when the list failed to grow
    StaticVolume solid;

    explicit BLOCKER(SCENE* scene);
    ~BLOCKER() override;

    BW_DECLARE_TYPE();

    int32_t Create(const char* path) override;
    int32_t Update(float dt) override;
};

extern PointerArray<BLOCKER*> g_Blockers;

// Creates a blocker for every model of the folder. 1.
int CreateBlockers(SCENE* scene, const char* folder);
