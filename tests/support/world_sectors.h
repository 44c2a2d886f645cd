// The world sectors of a world, in the order the engine walks them.
#pragma once

#include <vector>

#include "engine/core/rw_memory.h"
#include "engine/world/plugins/rw_pvs.h"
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

// Gives a world (read with the visibility plugin attached) a visibility set in which every
// sector sees every other.
inline void SeeAllSectors(RwWorld* world) {
    const std::vector<RwWorldSector*> sectors = AllSectors(world);
    const RwUInt32 bitmapLength = (static_cast<RwUInt32>(sectors.size()) + 7) / 8;
    RwPVSWorldGetData(world)->hasData = 1;
    for (size_t i = 0; i < sectors.size(); ++i) {
        RwPVSSectorData* pvs = RwPVSSectorGetData(sectors[i]);
        pvs->index = static_cast<RwInt32>(i);
        pvs->bitmapLength = bitmapLength;
        pvs->bitmap = static_cast<RwUInt8*>(RwMalloc(bitmapLength, 0));
        for (RwUInt32 b = 0; b < bitmapLength; ++b)
            pvs->bitmap[b] = 0xFF;
    }
}
