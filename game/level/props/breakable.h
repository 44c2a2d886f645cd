// BREAKABLE: an animated model that breaks when it is shot: it plays its break animation
// once, throws a spray of particles and vanishes.
#pragma once

#include <cstdint>

#include "game/level/object.h"

class Actor;

constexpr int32_t OBJECT_KIND_BREAKABLE = 59;
// The break that ends a challenge and earns the extra life.
constexpr int32_t BREAK_CHALLENGE_COUNT = 10;
constexpr int32_t MISSION_TEXT_EXTRA_LIFE = -1;
constexpr float BREAK_SPRAY_VALUE = 0.1f;
constexpr int32_t BREAK_SPRAY_SYSTEM = 12;

class BREAKABLE : public OBJECT {
public:
    Actor* actor;      // owns the model, its hierarchy and its animation
    int32_t breaking;  // 1 from the hit until the break animation has ended

    explicit BREAKABLE(SCENE* scene);
    ~BREAKABLE() override;

    BW_DECLARE_TYPE();

    using OBJECT::CreateFromModel;
    virtual int32_t CreateFromModel(const char* path, const char* modelName, const char* placementFolder);
    int32_t Update(float dt) override;
};

// Creates the breakables of the object folder's "Breakables" folder. 1.
int CreateBREAKABLEs(SCENE* scene, const char* objectFolder);
