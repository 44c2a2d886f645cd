// The sample tree's zombie set-pieces on the first level.
#pragma once

#include <string>

// The farmhouse door ("Objects\Doors\house0.dff") below the level folder (host path), a
// few units short of the farm's zombie grave: the farm's zombies rise once it opens.
bool WriteZombieSampleData(const std::string& levelFolder);
