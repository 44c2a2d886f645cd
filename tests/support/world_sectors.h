// The world sectors of a world, in the order the engine walks them.
#pragma once

#include <vector>

#include "engine/world/rw_world.h"

inline std::vector<RwWorldSector*> AllSectors(RwWorld* world) {
    std::vector<RwWorldSector*> out;
    RwWorldForAllWorldSectors(
        world,
        [](RwWorldSector* s, void* d) {
            static_cast<std::vector<RwWorldSector*>*>(d)->push_back(s);
            return s;
        },
        &out);
    return out;
}
