// Corona and smoker carriers: models whose atomics only carry user-data tags. Loading one
// runs the user-data scan, which starts the glows and smoke effects the tags ask for; the
// carrier model is then thrown away again.
#pragma once

class SCENE;

// One carrier model: 1, or 0 when the clump does not load.
int CreateCoronaObject(SCENE* scene, const char* path);
int CreateSmokerObject(SCENE* scene, const char* path);
// The carriers of "<level>Objects\Coronas\" and "<level>Objects\Smokers\". 1.
int CreateCoronaObjects(SCENE* scene, const char* levelFolder);
int CreateSmokerObjects(SCENE* scene, const char* levelFolder);
