// Pre-instanced geometries and world sectors: their Direct3D 9 instance data, index
// data and vertex data kept in the native-data extension chunk (0x510) in place of the
// engine's vertex arrays, and read back into a permanent instance record.
#pragma once

#include "engine/core/rw_types.h"

struct RwGeometry;
struct RwStream;
struct RwWorldSector;

enum : RwUInt32 {
    rwPLUGINNATIVEDATA = 0x510,
};

// Platform id stored at the start of the data.
#define rwD3D9NATIVEPLATFORM 9

// Registers the extension's stream callbacks on geometries and world sectors.
RwBool RwD3D9NativeDataPluginAttach(void);

RwStream* RwD3D9NativeGeometryStreamWrite(RwStream* stream, const RwGeometry* geometry);
RwGeometry* RwD3D9NativeGeometryStreamRead(RwStream* stream, RwGeometry* geometry);
RwInt32 RwD3D9NativeGeometryStreamGetSize(const RwGeometry* geometry);
RwStream* RwD3D9NativeSectorStreamWrite(RwStream* stream, const RwWorldSector* sector);
RwWorldSector* RwD3D9NativeSectorStreamRead(RwStream* stream, RwWorldSector* sector);
RwInt32 RwD3D9NativeSectorStreamGetSize(const RwWorldSector* sector);
