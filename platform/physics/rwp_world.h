// The universe, its simulation world, the static volumes and the fixed step.
#pragma once

#include <cstdint>

#include "platform/physics/rwp_math.h"
#include "platform/physics/rwp_volume.h"

struct RwpUniverseParams {
    uint32_t objects;
    uint32_t activeObjects;
    uint32_t contactsPerPair;  // written by callers after the init
    uint32_t bodies;
    uint32_t activeBodies;
    uint32_t ragdolls;
    uint32_t activeRagdolls;
    uint32_t cars;
    uint32_t activeCars;
    uint32_t volumes;
    uint32_t limits[4];
};

struct RwpUniverse;
struct RwpWorld;
struct RwpJoint;

void RwpUniverseParamsInit(RwpUniverseParams* params);
void RwpBodyAddToParams(RwpUniverseParams* params, uint32_t count, uint32_t active);
void RwpRagdollAddToParams(RwpUniverseParams* params, uint32_t count, uint32_t active);
void RwpCarAddToParams(RwpUniverseParams* params, uint32_t count, uint32_t active);
void RwpUniverseParamsSetVolumes(RwpUniverseParams* params, uint32_t count);
void RwpUniverseParamsSetLimits(RwpUniverseParams* params, uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// Bodies that leave the bounds are frozen where the step found them.
RwpUniverse* RwpUniverseCreate(const RwpUniverseParams* params, float scale, const RwpBBox* bounds);
// Destroys the simulation; objects and volumes still in it are taken out, not destroyed.
void RwpUniverseDestroy(RwpUniverse* universe);
RwpWorld* RwpUniverseGetWorld(RwpUniverse* universe);

// Static volumes: at most the params' volume count at once.
bool RwpUniverseAddVolume(RwpUniverse* universe, RwpVolume* volume, uint32_t flags);
bool RwpUniverseRemoveVolume(RwpUniverse* universe, RwpVolume* volume);
using RwpVolumeCallBack = RwpVolume* (*)(RwpVolume* volume, void* data);
void RwpUniverseForEachVolume(RwpUniverse* universe, RwpVolumeCallBack cb, void* data);

// The step's settings, shared by every universe.
void RwpPipelineSetGravity(const RwpV3d* gravity);
void RwpPipelineSetParam4(uint32_t value);  // contact points kept per pair of objects
void RwpPipelineSetParam8(uint32_t value);  // solver iterations (capped at 50)
void RwpPipelineSetParam12(float value);    // contact tolerance
void RwpPipelineSetTimeStep(float step);
// Stages that callers run after RwpWorldStep; the whole step happens in RwpWorldStep, so
// these only keep callers' order of calls working.
void RwpPipelineCall();
void RwpCarPreStep();
void RwpCarContactPass();
void RwpPipelinePostStep();
void RwpPipelineInit();
void RwpPipelinePostStep2();
void RwpCarPostStep();
void RwpPipelineProcessContacts();

// One step of dt seconds: takes edited matrices, velocities and damping, moves every
// enabled body, resolves contacts, lets resting bodies sleep and writes the poses back.
void RwpWorldStep(RwpWorld* world, float dt);

// Objects are bodies, ragdolls and cars (their first 16-bit word is the type). Group -1 is
// the default group.
bool RwpWorldAddObject(RwpWorld* world, void* object, int32_t group, uint32_t flags);
bool RwpWorldRemoveObject(RwpWorld* world, void* object);
void RwpWorldEnableObject(RwpWorld* world, void* object, int32_t on);
void RwpWorldSetObjectActive(RwpWorld* world, void* object, int32_t on);
void RwpWorldWakeObject(RwpWorld* world, void* object);
void RwpWorldSleepObject(RwpWorld* world, void* object);
using RwpObjectCallBack = void* (*)(void* object, void* data);
using RwpJointCallBack = RwpJoint* (*)(RwpJoint* joint, void* data);
void RwpWorldForEachObject(RwpWorld* world, RwpObjectCallBack cb, void* data);
void RwpWorldForEachJoint(RwpWorld* world, RwpJointCallBack cb, void* data);
bool RwpWorldRemoveJoint(RwpWorld* world, RwpJoint* joint);

// Called after each step for every pair of objects in contact (a ragdoll's or car's body
// is reported as that body).
using RwpContactCallBack = void (*)(void* objectA, void* objectB, const RwpV3d* point, const RwpV3d* normal,
                                    void* data);
void RwpWorldSetContactCallBack(RwpWorld* world, RwpContactCallBack cb, void* data);
