// Point lights that come and go with their owners' flags (the lamps of vehicles).
#pragma once

#include <cstdint>

#include "app/pointer_array.h"

class SCENE;
struct RwFrame;
struct RwLight;

// Radius of a dynamic point light.
constexpr float DYNAMIC_LIGHT_RADIUS = 15.0f;

struct DynamicLight {
    int32_t* ownerFlag;  // the light is in the world while *ownerFlag is non-zero
    RwLight* light;
    RwFrame* frame;  // the owner's frame the light is attached to (not owned)
};

class DynamicLightManager {
public:
    explicit DynamicLightManager(SCENE* scene);
    virtual ~DynamicLightManager();
    DynamicLightManager(const DynamicLightManager&) = delete;
    DynamicLightManager& operator=(const DynamicLightManager&) = delete;

    // Slot 1: a point light of the colour on the frame, following the owner's flag.
    // 1, or 0 when the record cannot be had.
    virtual int32_t AddLight(RwFrame* frame, const float colour[4], int32_t* ownerFlag, int32_t unused);
    // Puts into the world or takes out of it each light whose owner's flag changed.
    void Update(float dt);
    // Destroys every light (the frames belong to the owners).
    void RemoveAll();
    // Destroys the lights attached to the frame: an owner calls it before it destroys
    // the frame, so that no light is left on a freed frame.
    void RemoveLightsOf(RwFrame* frame);

    SCENE* scene;
    PointerArray<DynamicLight*> records;
};
