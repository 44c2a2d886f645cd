// BROKENTRUCK: the level's one broken truck, a static box that a car can tow.
#pragma once

#include <cstdint>

#include "game/level/object.h"
#include "game/level/props/static_volume.h"

constexpr int32_t OBJECT_KIND_POINT = 8;
// From this save point on the truck is gone from the level.
constexpr int32_t BROKEN_TRUCK_LAST_SAVE_POINT = 9;
constexpr float TOW_DISTANCE = 4.0f;
constexpr float TOW_DROP = 0.7f;

class BROKENTRUCK : public OBJECT {
public:
    int32_t attached;  // 1 while towed
    StaticVolume solid;

    explicit BROKENTRUCK(SCENE* scene);
    ~BROKENTRUCK() override;

    BW_DECLARE_TYPE();

    using OBJECT::CreateFromModel;
    virtual int32_t CreateFromModel(const char* path, const char* modelName, const char* placementFolder);
    int32_t Update(float dt) override;
    void Attach(int32_t on);
};

extern BROKENTRUCK* g_BrokenTruck;

// Creates the first broken truck of the object folder's "BrokenTruck" folder. 1.
int CreateBrokenTrucks(SCENE* scene, const char* objectFolder);
