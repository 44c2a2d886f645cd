// ORVANE: the sheriff's body lying in the town. Its actor falls as a ragdoll with the
// head off where the placement model stands, and only settles.
#pragma once

#include <cstdint>

#include "game/level/object.h"

class Actor;

class ORVANE : public OBJECT {
public:
    Actor* actor = nullptr;

    explicit ORVANE(SCENE* scene);
    ~ORVANE() override;

    BW_DECLARE_TYPE();

    int32_t Update(float dt) override;
    using OBJECT::Create;
    // (actor folder, placement model, name (unused)): 1, or 0 with nothing left behind.
    virtual int32_t Create(const char* actorFolder, const char* modelPath, const char* name);
};
