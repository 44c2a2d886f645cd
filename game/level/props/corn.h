// CORN: a stalk of a corn field. Stalks turn their face to the camera and fall flat, for
// good, when a vehicle drives through them. A layout file places one stalk at every atomic
// but its first; the stalks share one model of the Models folder by name.
#pragma once

#include <cstdint>

#include "game/level/object.h"

constexpr int32_t OBJECT_KIND_CORN = 63;
constexpr float CORN_FLAT_ANGLE = 90.0f;
constexpr float CORN_FALL_DEGREES_PER_SECOND = 360.0f;
// A knocked stalk is raised this much, for good.
constexpr float CORN_KNOCK_RAISE = 0.1f;

class CORN : public OBJECT {
public:
    int32_t knocked;
    float fallAngle;  // degrees, 0 to 90 after the hit
    int32_t reserved;

    explicit CORN(SCENE* scene);
    ~CORN() override = default;

    BW_DECLARE_TYPE();

    int32_t Update(float dt) override;
    virtual int32_t Create(const RwMatrix* matrix, const char* modelName);
    using OBJECT::Create;

private:
    void FaceCamera();
};

// The stalks of every layout file of "<objects>CORN\". 1.
int CreateCORNs(SCENE* scene, const char* folder);
