// The sky as sample data, built with the engine's writers: the level's sky box model and
// its animation.
#pragma once

#include <string>

// Half the side of the sample sky box: inside the far clip of the lowest detail.
constexpr float SAMPLE_SKY_HALF = 50.0f;

// Writes "<modelsFolder>/Skybox/skybox0/skybox.dff" (an actor whose one atomic is a box
// seen from inside, its prelit colours a sky fading from deep blue overhead to a pale
// horizon) and "skybox.anm" beside it; the engine must run with the world, hierarchy and
// user-data plugins attached.
bool WriteSkyboxModel(const std::string& modelsFolder);
