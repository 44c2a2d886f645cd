// The potentially visible set: for every world sector a bitmap of the sectors that may be
// seen from inside it, read with the world. While hooked, the world's sector render
// callback draws only the sectors whose bits are set in the bitmap of the sector holding
// the view position. One world at a time is the current PVS world.
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_types.h"
#include "engine/world/rw_world.h"

struct RwStream;

#define rwPLUGINPVS 0x12A

struct RwPVSWorldData {
    RwUInt32 hasData;  // non-zero when the world carries bitmaps
    RwUInt32 hooked;   // 1 while the PVS sector render callback is installed
    RwWorldSectorCallBackRender savedCallBack;
};

struct RwPVSSectorData {
    RwInt32 index;  // the sector's bit in every bitmap; -1 without data
    RwUInt32 bitmapLength;
    RwUInt32 spare;   // carried in the stream only
    RwUInt8* bitmap;  // bit i: bit (i mod 8) of byte i / 8; null without data
    RwBBox cellBox;   // the sector's cell of the partition by the planes' split values
};

// Registers the world and world-sector extensions; call before the engine opens.
RwBool RwPVSPluginAttach(void);

// The extensions (null while the plugin is not attached).
RwPVSWorldData* RwPVSWorldGetData(const RwWorld* world);
RwPVSSectorData* RwPVSSectorGetData(const RwWorldSector* sector);

// Non-zero when the world carries PVS data; the world becomes the current PVS world.
RwBool RwPVSWorldHasData(RwWorld* world);
// Makes the world current and chooses the viewing sector for position: the last sector, in
// the order of RwWorldForAllWorldSectors, whose PVS cell box holds it, else the first.
RwWorldSector* RwPVSSetViewPosition(RwWorld* world, const RwV3d* position);
// Installs (and removes) the PVS sector render callback on a world that carries data.
RwWorld* RwPVSHook(RwWorld* world);
RwWorld* RwPVSUnhook(RwWorld* world);
RwWorldSector* RwPVSSectorRenderCallBack(RwWorldSector* sector);

RwStream* RwPVSWorldStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32 size);
RwStream* RwPVSWorldStreamWrite(RwStream* stream, RwInt32 length, const void* object, RwInt32 offset, RwInt32 size);
RwInt32 RwPVSWorldStreamGetSize(const void* object, RwInt32 offset, RwInt32 size);
RwStream* RwPVSSectorStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32 size);
RwStream* RwPVSSectorStreamWrite(RwStream* stream, RwInt32 length, const void* object, RwInt32 offset, RwInt32 size);
RwInt32 RwPVSSectorStreamGetSize(const void* object, RwInt32 offset, RwInt32 size);
