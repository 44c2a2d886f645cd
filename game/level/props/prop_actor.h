// The animated model a breakable plays (a model with its hierarchy and one animation).
// The level's actor class stands behind these calls once it exists; until then every
// entry may be null, and a breakable then cannot be made.
#pragma once

#include <cstdint>

class SCENE;
struct RwClump;

struct PropActorOps {
    // A new actor for the scene, or null.
    void* (*create)(SCENE* scene) = nullptr;
    // The model file of the folder: 1 or 0.
    int32_t (*load)(void* actor, const char* folder, const char* file) = nullptr;
    // Adds an animation file of the same folder: 1 or 0.
    int32_t (*addAnim)(void* actor, const char* file) = nullptr;
    void (*playAnim)(void* actor, int32_t index) = nullptr;
    void (*holdFirstFrame)(void* actor) = nullptr;
    void (*playForward)(void* actor) = nullptr;
    void (*holdLastFrame)(void* actor) = nullptr;
    // 1 while the actor holds its first frame, or has stopped at its last.
    int32_t (*atFirstOrStopped)(void* actor) = nullptr;
    void (*addToWorld)(void* actor) = nullptr;
    void (*show)(void* actor, int32_t on) = nullptr;
    void (*hide)(void* actor) = nullptr;
    void (*setActive)(void* actor, int32_t on) = nullptr;
    void (*update)(void* actor, float dt) = nullptr;
    RwClump* (*clump)(void* actor) = nullptr;
    // Deletes the actor with its clump.
    void (*destroy)(void* actor) = nullptr;
};

extern PropActorOps g_PropActorOps;
