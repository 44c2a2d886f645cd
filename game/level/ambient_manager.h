// The level's ambient lighting and the sun's place in the sky, built from the "Level.dat"
// sections [Ambient] and [AmbientDff].
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"

class SCENE;
struct RwFrame;
struct RwLight;

class AmbientManager {
public:
    SCENE* scene = nullptr;
    RwV3d sunDirection;               // from the player towards the sun (a fixed unit direction)
    RwLight* worldAmbient = nullptr;  // lights the world's sectors only ([Ambient])
    RwFrame* worldAmbientFrame = nullptr;
    RwLight* reflectAmbient = nullptr;  // lights the reflection world
    RwFrame* reflectAmbientFrame = nullptr;
    float dayColour[4] = {};
    float dffDayColour[4] = {};
    float nightColour[4] = {};
    float dffNightColour[4] = {};
    RwFrame* dffAmbientFrame = nullptr;
    RwLight* dffAmbient = nullptr;  // lights models only ([AmbientDff])
    float intensity = 1.0f;         // sun intensity, 0 to 100

    AmbientManager();
    ~AmbientManager();
    AmbientManager(const AmbientManager&) = delete;
    AmbientManager& operator=(const AmbientManager&) = delete;

    int32_t Create(SCENE* owner);
    // Places the sun frame 2 units from the target towards the sun, bent towards the
    // camera. 0 without a sun frame.
    int32_t UpdateSun(const RwMatrix* target);
    void DestroyLights();
    // Colours the world ambient light from the day or night colour times the intensity.
    void Recolour();
};

extern AmbientManager* g_AmbientManager;
// The frame that orients the environment maps of shiny models.
extern RwFrame* g_EnvMapFrame;

// Entry points of the scene; each answers 1 (also without a manager).
int32_t AmbientInit();
int32_t AmbientCreate(SCENE* scene);
int32_t AmbientUpdate(const RwMatrix* target, float dt);
int32_t AmbientShutdown();
void AmbientAdvanceSun(float delta);
void AmbientRetreatSun(float delta);
