// ELEVATOR: a lift platform that moves between up to eight floor heights, comes by itself
// to the floor where the player stands next to it and makes a fixed trip when the player
// uses it from inside; it keeps a box volume in the physics world under its platform.
#pragma once

#include <cstdint>

#include "game/level/object.h"

struct RwMaterial;
struct RwTexture;
struct SoundRecord;

constexpr int32_t OBJECT_KIND_ELEVATOR = 45;
constexpr int32_t ELEVATOR_MAX_FLOORS = 8;
// Floor-number textures exist for the numbers 0 to 6.
constexpr int32_t ELEVATOR_FLOOR_TEXTURES = 7;
constexpr int32_t ELEVATOR_START_FLOOR = 3;
constexpr float ELEVATOR_SPEED = 5.0f;
constexpr float ELEVATOR_TRIP = 3.0f;
constexpr float ELEVATOR_FLOOR_MARGIN = 3.0f;
constexpr float ELEVATOR_USE_RANGE = 4.0f;
constexpr float ELEVATOR_RAISE = 0.1f;
constexpr float ELEVATOR_BOX_TOP = 2.0f;
constexpr float ELEVATOR_BOX_GROW = 2.0f;
constexpr float ELEVATOR_HINT_SECONDS = 6.0f;
constexpr float ELEVATOR_RESTITUTION = 0.5f;
constexpr float ELEVATOR_FRICTION = 1.0f;
// Levels with lifts of their own rules.
constexpr int32_t LIFT_LEVEL_HINTED = 3;
constexpr int32_t LIFT_LEVEL_TALL_BOX = 5;
constexpr int32_t LIFT_LEVEL_UNRAISED = 6;
constexpr int32_t LIFT_LEVEL_ONE_TRIP = 7;

class Actor;

class ELEVATOR : public OBJECT {
public:
    Actor* actor;  // plays the lift's looping animation, or null
    float velocity;
    int32_t currentFloor;
    int32_t floorCount;
    float floorHeights[ELEVATOR_MAX_FLOORS];
    float baseHeight;
    RwAtomic* floorAtomic;
    RwFrame* floorFrame;
    SoundRecord* startSound;
    SoundRecord* stopSound;
    SoundRecord* loopSound;
    int32_t playerAtLift;
    int32_t playerFloor;
    int32_t called;
    int32_t disabled;
    RwClump* controlClump;
    RwAtomic* controlAtomic;
    int32_t arrivedWord;
    int32_t hintShown;
    RwMaterial* screenMaterial;
    RwMaterial* appMaterial;
    int32_t finished;
    RwpVolume* platformVolume;  // the box under the platform, in the physics world

    explicit ELEVATOR(SCENE* scene);
    ~ELEVATOR() override;

    BW_DECLARE_TYPE();

    using OBJECT::CreateFromFile;
    virtual int32_t CreateFromFile(const char* folderName, const char* liftName);
    int32_t Update(float dt) override;
    void Respawn() override;

    float GetFloorHeight() const;
    void SetFloor(int32_t floor);
    static void EnableByIndex(int32_t index);

private:
    float Height() const;
    void Moved();
    void ShowFloor();
    int32_t ClampFloor(int32_t floor) const;
};

extern PointerArray<ELEVATOR*> g_Elevators;

// Creates the lifts of the object folder's "Elevators" folder. 1.
int CreateElevators(SCENE* scene, const char* objectFolder);
// 1 when the point lies inside some lift's box.
int32_t IsInsideAnyElevator(const RwV3d* point);
