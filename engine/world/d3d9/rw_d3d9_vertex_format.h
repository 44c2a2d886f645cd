// Vertex element formats of instanced geometry: the byte size of every Direct3D 9
// declaration type, the writers that convert engine arrays (positions, normals,
// UV sets, colours, blend weights and indices) into locked vertex buffers, the two
// readers that convert one element back, and the choice of a compressed UV type.
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_types.h"
#include "engine/world/rw_geometry.h"
#include "platform/d3d9/d3d9.h"

// Bytes of one element of declaration type 0 to 16; 0 for any other type.
RwUInt32 RwD3D9DeclTypeSize(RwUInt32 type);

// Writers: count elements from source into destination elements stride bytes
// apart. Each answers the byte size of the type, also when it writes nothing.
RwUInt32 RwD3D9InstanceFloat3Array(RwUInt32 type, void* destination, const RwV3d* source, RwInt32 count,
                                   RwUInt32 stride);
// Source: 4 bytes a vertex, signed x, y, z (each / 128) and an unread byte.
RwUInt32 RwD3D9InstancePackedNormalArray(RwUInt32 type, void* destination, const RwUInt8* source, RwInt32 count,
                                         RwUInt32 stride);
// Writes a + t (b - a).
RwUInt32 RwD3D9InstanceInterpolatedFloat3Array(RwUInt32 type, void* destination, const RwV3d* a, const RwV3d* b,
                                               RwReal t, RwInt32 count, RwUInt32 stride);
RwUInt32 RwD3D9InstanceFloat2Array(RwUInt32 type, void* destination, const RwTexCoords* source, RwInt32 count,
                                   RwUInt32 stride);
// Blend weights, 4 floats a vertex.
RwUInt32 RwD3D9InstanceFloat4Array(RwUInt32 type, void* destination, const RwReal* source, RwInt32 count,
                                   RwUInt32 stride);
// Writes D3DCOLOR elements; answers 1 when any alpha is below 255.
RwBool RwD3D9InstanceColorArray(void* destination, const RwRGBA* source, RwInt32 count, RwUInt32 stride);
// Blend indices, 4 bytes a vertex, each replaced by table[index]; types 4 to 7 only.
RwUInt32 RwD3D9InstanceBlendIndices(RwUInt32 type, void* destination, const RwUInt8* source, const RwUInt8* table,
                                    RwInt32 count, RwUInt32 stride);

// One element back to floats.
void RwD3D9DeinstanceFloat3(RwUInt32 type, RwReal out[3], const void* element);
void RwD3D9DeinstanceFloat2(RwUInt32 type, RwReal out[2], const void* element);

void RwD3D9GetTexCoordRange(const RwTexCoords* uvs, RwInt32 count, RwTexCoords* minimum, RwTexCoords* maximum);
// The smallest declaration type that holds the UV set on this device.
RwUInt32 RwD3D9ChooseTexCoordDeclType(const RwTexCoords* uvs, RwInt32 count);
