// The static box volume that blockers and the broken truck keep in the physics universe
// only while the controlled object is near: built from the object's box, placed by the
// object's frame.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "platform/physics/rwp_math.h"

class OBJECT;
struct RwpVolume;

constexpr float STATIC_VOLUME_RANGE = 10.0f;
constexpr float STATIC_VOLUME_RESTITUTION = 0.1f;
constexpr float STATIC_VOLUME_FRICTION = 0.2f;

struct StaticVolume {
    RwpVolume* volume = nullptr;
    int32_t inUniverse = 0;  // 1 only while the universe holds the volume
};

// Grows the object's box over its clump (clump space), sets its extents and creates the
// box volume with half of them, placed by the frame's world matrix. 1, or 0 when the
// model has no vertices or the volume cannot be made.
// The matrix as the physics universe takes it: the same axes and position.
RwpMatrix ToPhysicsMatrix(const RwMatrix& m);
int32_t CreateStaticVolume(OBJECT* object, StaticVolume* out);
// Places the volume by the object's frame.
void PlaceStaticVolume(OBJECT* object, StaticVolume* volume);
// Adds the volume to the scene's universe while the controlled object is within range of
// the object's frame position, and takes it out beyond.
void UpdateStaticVolume(OBJECT* object, StaticVolume* volume);
// Takes the volume out of the universe (when in) and frees it.
void DestroyStaticVolume(OBJECT* object, StaticVolume* volume);
// Takes it out of the universe only.
void RemoveStaticVolume(OBJECT* object, StaticVolume* volume);
