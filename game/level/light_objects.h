// Light objects: lights placed by the level designer as one-light model files in the
// level's "Lights" folder, which become free-standing lights of the main world.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"

class SCENE;
struct RwLight;
struct TypeRecord;

// The lights of the current level's light objects, each with the frame made for it.
extern PointerArray<RwLight*> g_LightObjects;

// The "LIGHTOBJECT" type record (parent "OBJECT"); no class uses it.
TypeRecord* LightObjectType();

// Loads every light object of the level folder (files whose names hold "Sun" are
// skipped). 1.
int32_t CreateLightObjects(SCENE* scene, const char* levelFolder);
// 1 when the file gave a light, 0 otherwise.
int32_t CreateLightObject(SCENE* scene, const char* path);
// Destroys every light of g_LightObjects with its frame; the list keeps its storage. 1.
int32_t DestroyLightObjects();
