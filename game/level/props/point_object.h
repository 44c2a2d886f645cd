// POINTOBJECT: a free rigid body (crates, barrels, rocks) that joins the physics
// simulation only while the camera is near; barrels are shootable targets.
#pragma once

#include <cstdint>

#include "game/level/object.h"

constexpr int32_t TARGET_KIND_BARREL = 11;
constexpr float BARREL_HEALTH = 20.0f;
constexpr float POINT_DEFAULT_MASS = 5.0f;
// Nearer to the camera than this, a point object takes part in the world and simulation.
constexpr float POINT_ACTIVE_RANGE = 100.0f;
constexpr float GROUND_PROBE_RAISE = 0.5f;
constexpr float GROUND_PROBE_DEPTH = 10.0f;

class POINTOBJECT : public OBJECT {
public:
    void* actor;  // always null
    int32_t reserved;

    explicit POINTOBJECT(SCENE* scene);
    ~POINTOBJECT() override;

    BW_DECLARE_TYPE();

    using OBJECT::CreateFromModel;
    virtual int32_t CreateFromModel(const char* path, const char* modelName, const char* placementFolder);
    int32_t Update(float dt) override;

private:
    void Activate(int32_t on);
};

// Creates the point objects of the folder's "Points" folder. 1.
int CreatePointObjects(SCENE* scene, const char* folder);
// The ground point below the position in the scene's collision world, or its main world
// when it has none (a line from 0.5 above to 10.0 below the raised point); the line's end
// when it meets nothing.
RwV3d GroundBelow(SCENE* scene, const RwV3d& position);
