// Light coronas: camera-facing glows at vehicle lamps, at world lights placed in the
// level (traffic lights on a fixed cycle, flickering lamps, light beams) and at frames
// other code hands in (creatures' eyes, pickups). A corona is drawn only while nothing in
// the world stands between the camera and the light, and it fades in and out.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
#include "engine/world/plugins/rw_collision.h"
#include "game/effects/effect_system.h"

struct RwAtomic;
struct RwClump;
struct RwFrame;

// The run of words of a vehicle that its sounds, lights and replay read; the vehicle
// hands its own block, which has this layout.
struct VehicleLightBlock {
    float* engineSpeed;
    RwFrame* frame;
    int32_t* visibleRef;
    int32_t engineIdle;
    int32_t boosting;
    int32_t reserved5, reserved6, wrecked, reserved8;
    int32_t reverseLight, brakeLight, headLight, fogLight, redLight, blueLight;
};

// One corona.
struct Corona {
    RwV3d position;  // the centre of the quad drawn this frame (a beam's far end)
    float size;      // half the quad's width
    RwFrame* frame;
    uint8_t cell;
    RwV3d beamStart;
    float beamWidth;
    EffectRGBA coronaColour;
    int32_t* hideFlag;
    int32_t isBeam;
    float facing;
    int32_t isStatic;
    float brightness;
    float jitter;
    RwV3d anchor;
    uint8_t directional;
    int32_t visible;
    int32_t inRange;
    int32_t* switchFlag;
    int32_t* ownerFlag;
    float distanceGate;
    float strength;
    RwAtomic* ownAtomic;
};

// Group lists of the static world coronas.
enum CoronaGroup {
    CORONA_RED_A = 0,
    CORONA_RED_B = 1,
    CORONA_YELLOW_A = 2,
    CORONA_YELLOW_B = 3,
    CORONA_GREEN_A = 4,
    CORONA_GREEN_B = 5,
    CORONA_STEADY = 6,
    CORONA_WORLD_TEST_FREE = 7,
    CORONA_BEAMS = 8,
    CORONA_GROUP_COUNT = 9
};

class Coronas : public EffectSystem {
public:
    explicit Coronas(SCENE* scene);
    ~Coronas() override;

    int Update(float dt) override;
    int Render() override;
    int DestroyParticles() override;

    // Finds a vehicle's light, exhaust and emitter atomics by their names; 1.
    int ScanVehicleAtomics(RwClump* clump, VehicleLightBlock* block);
    // A vehicle light on the atomic, by its name: 1, or 0 when none is made.
    int AddVehicleCorona(RwAtomic* atomic, const char* name, VehicleLightBlock* block);
    // A world light placed by an atomic whose user data names it; 1, or 0 without memory.
    int AddWorldCorona(RwAtomic* atomic, int32_t* ownerFlag, const char* text, const char* objectName);
    // A free corona on a frame; 1, or 0 without memory.
    int AddCorona(RwFrame* frame, int32_t* ownerFlag, const uint8_t* colourRef, int cell, int32_t* hideFlag);
    // Forgets every corona that follows the frame (its owner is going away); 1.
    int RemoveFrame(RwFrame* frame);

    bool IsClearOfWorld(Corona* corona);
    bool IsClearOfAtomics(Corona* corona);

    float maxStrength;
    float strengthToAlpha;
    float nearDistance;
    float groupFarDistance;
    float mainFarDistance;
    float mainFadeRate;
    RwMatrix cameraMatrix = {};
    RwV3d cameraPosition = {};
    RwIntersection sightLine = {};
    PointerArray<Corona*> mainList{6};
    PointerArray<Corona*> groupLists[CORONA_GROUP_COUNT];
    int32_t groupActive[CORONA_GROUP_COUNT] = {};
    int32_t worldCount = 0;
    float cycleTimer;
    float cyclePeriod;
    // The coronas to draw this frame (a beam twice); owns nothing.
    PointerArray<Corona*> drawList{6};

private:
    Corona* NewCorona();
    void Draw(Corona* corona);
    void PlaceBeforeLight(Corona* corona);
    void UpdateGroups();
    void UpdateMain(float dt);
};

// Lights the coronas hand to the dynamic lights: reach of a vehicle's red and blue lamps.
constexpr int32_t CORONA_LIGHT_REACH = 10;
