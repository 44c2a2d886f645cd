// SCENE: the level container. The fields the application core reads come through
// SceneLink (the game camera is SceneLink::camera); the fields here are the ones the
// object framework and the lights read so far, in the scene's field order.
#pragma once

#include <cstdint>

#include "app/game_link.h"

struct RwWorld;
struct RwpUniverse;

class SCENE : public SceneLink {
public:
    virtual ~SCENE() = default;

    RwWorld* world = nullptr;            // the main world
    RwWorld* reflectionWorld = nullptr;  // the mirrored world drawn under water, or null
    char levelFolder[1024] = {};         // the level folder with its trailing separator
    RwpUniverse* universe = nullptr;     // the physics universe, or null
    // Rectangle around the camera used for visibility tests: maxX, minX, maxZ, minZ.
    float mapRect[4] = {0.0f, 0.0f, 100.0f, -100.0f};
    int32_t reducedObjects = 0;    // build argument: the level build stops after the first loaders
    char levelDatPath[2048] = {};  // full path of "Level.dat"
};
