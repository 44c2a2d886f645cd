// Particle tanks: an atomic that holds up to maxParticles particles whose properties the
// owner writes straight into per-property arrays (clusters), and draws the first
// activeParticles of them in one go as camera-facing textured quads built every frame
// into a dynamic vertex buffer, with one 16-bit index buffer shared by all tanks.
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_types.h"
#include "engine/world/rw_geometry.h"  // RwTexCoords

struct RwAtomic;

enum : RwUInt32 {
    rwID_PTANKPLUGIN = 0x12F,
};

// Data flags: one cluster per per-particle property, plus constants and the layout.
enum RwPTankDataFlag : RwUInt32 {
    rwPTANKDFLAGPOSITION = 0x00000001,
    rwPTANKDFLAGCOLOR = 0x00000002,
    rwPTANKDFLAGSIZE = 0x00000004,
    rwPTANKDFLAGMATRIX = 0x00000008,
    rwPTANKDFLAGNORMAL = 0x00000010,
    rwPTANKDFLAG2DROTATE = 0x00000020,
    rwPTANKDFLAGVTXCOLOR = 0x00000040,
    rwPTANKDFLAGVTX2TEXCOORDS = 0x00000080,
    rwPTANKDFLAGVTX4TEXCOORDS = 0x00000100,
    rwPTANKDFLAGCNSMATRIX = 0x00008000,
    rwPTANKDFLAGCNS2DROTATE = 0x00020000,
    rwPTANKDFLAGCNSVTXCOLOR = 0x00040000,
    rwPTANKDFLAGCNSVTX2TEXCOORDS = 0x00080000,
    rwPTANKDFLAGCNSVTX4TEXCOORDS = 0x00100000,
    rwPTANKDFLAGUSECENTER = 0x01000000,
    rwPTANKDFLAGARRAY = 0x10000000,
    rwPTANKDFLAGSTRUCTURE = 0x20000000,
};

// Instancing flags beyond the data-flag bits: what else changed since the last render.
enum : RwUInt32 {
    rwPTANKIFLAGCNSCOLOR = 0x00002000,
    rwPTANKIFLAGCNSSIZE = 0x00004000,
    rwPTANKIFLAGACTNUMCHG = 0x00800000,
    rwPTANKIFLAGCENTER = 0x01000000,
    rwPTANKIFLAGALPHABLENDING = 0x10000000,
    rwPTANKIFLAGALL = 0xFFFFFFFF,
};

// Platform flags and lock flags.
enum : RwUInt32 {
    rwPTANKPFLAGPOINTSPRITE = 0x1,
    rwPTANKLOCKWRITE = 0x40000000,
    rwPTANKLOCKREAD = 0x80000000,
};

// Vertices of one indexed draw: the largest multiple of four below 65,536.
constexpr RwInt32 rwPTANKMAXBATCHVERTICES = 65532;
constexpr RwInt32 rwPTANKMAXBATCHPOINTS = 65535;

struct RwPTankLockStruct {
    RwUInt8* data;
    RwInt32 stride;
};

struct RwPTankFormatDescriptor {
    RwInt32 numClusters;
    RwInt32 stride;  // the record size in the structure layout, 0 in the array layout
    RwUInt32 dataFlags;
};

struct RwPTankData {
    // Cluster descriptors in cluster order.
    RwPTankLockStruct clPos;
    RwPTankLockStruct clMatrix;
    RwPTankLockStruct clNormal;
    RwPTankLockStruct clSize;
    RwPTankLockStruct clColor;
    RwPTankLockStruct clVtxColor;
    RwPTankLockStruct cl2DRotate;
    RwPTankLockStruct clVtx2TexCoords;
    RwPTankLockStruct clVtx4TexCoords;
    RwPTankFormatDescriptor format;
    RwInt32 srcBlend;
    RwInt32 dstBlend;
    RwBool vertexAlphaBlend;
    // Constants.
    RwV2d cCenter;
    RwV2d cSize;
    RwReal cRotate;
    RwRGBA cColor;
    RwRGBA cVtxColor[4];
    RwTexCoords cUV[4];
    RwMatrix cMatrix;
};

// What one render writes: a pointer and a stride per vertex element, and the billboard
// axes the set-up computes.
struct RwPTankInstanceDesc {
    RwUInt8* positions;
    RwInt32 positionStride;
    RwUInt8* texCoords;
    RwInt32 texCoordStride;
    RwUInt8* colors;
    RwInt32 colorStride;
    RwUInt8* normals;
    RwInt32 normalStride;
    RwV3d right;
    RwV3d up;
};

struct RwPTank;
typedef void (*RwPTankInstanceSetupCallBack)(RwPTankInstanceDesc* desc, RwAtomic* atomic, RwPTank* tank, RwInt32 count);
typedef void (*RwPTankInstanceCallBack)(RwPTankInstanceDesc* desc, const RwPTank* tank, RwInt32 count);
typedef void (*RwPTankInstanceFinishCallBack)(RwPTankInstanceDesc* desc, RwAtomic* atomic, RwPTank* tank);

struct RwPTankPlatformCallBacks {
    RwBool (*alloc)(RwPTank* tank, RwInt32 maxParticles, RwUInt32 dataFlags);  // none on Direct3D 9
    RwBool (*create)(RwAtomic* atomic, RwPTank* tank, RwInt32 maxParticles, RwUInt32 dataFlags, RwUInt32 platformFlags);
    RwBool (*instance)(RwAtomic* atomic, RwPTank* tank, RwInt32 count, RwUInt32 flags);
    RwBool (*render)(RwAtomic* atomic, RwPTank* tank, RwInt32 count);
};

struct RwPTankInstanceCallBacks {
    RwPTankInstanceSetupCallBack setup;
    RwPTankInstanceCallBack positions;
    RwPTankInstanceCallBack texCoords;
    RwPTankInstanceCallBack colors;
    RwPTankInstanceCallBack normals;
    RwPTankInstanceFinishCallBack finish;
};

struct RwPTank {
    RwInt32 maxParticles;
    RwInt32 activeParticles;  // the number drawn; set by the owner
    void* dataBlock;          // all clusters (16-byte aligned inside)
    RwUInt8* clusters;        // the aligned start of the clusters in dataBlock
    RwAtomic* (*savedRenderCallBack)(RwAtomic* atomic);
    RwPTankPlatformCallBacks platform;
    RwPTankInstanceCallBacks instancing;
    RwUInt32 lockFlags;      // clusters locked for writing since the last unlock
    RwUInt32 instanceFlags;  // what changed since the last render
    RwUInt32 platformFlags;
    RwBool pointSprites;  // chosen at creation: one vertex per particle
    RwPTankData data;
};

RwBool RwPTankPluginAttach(void);

RwAtomic* RwPTankAtomicCreate(RwInt32 maxParticles, RwUInt32 dataFlags, RwUInt32 platformFlags);
// The tank record of a tank atomic, null for any other atomic.
RwPTank* RwPTankAtomicGetTank(const RwAtomic* atomic);
RwPTankFormatDescriptor* RwPTankAtomicGetDataFormat(RwAtomic* atomic);
// The cluster's data and stride; 0 with {null, 0} when the tank has no such cluster.
RwBool RwPTankAtomicLock(RwAtomic* atomic, RwPTankLockStruct* out, RwUInt32 clusterFlag, RwUInt32 lockFlags);
void RwPTankAtomicUnlock(RwAtomic* atomic);
RwAtomic* RwPTankAtomicRender(RwAtomic* atomic);

// The data flags a creation request becomes after the per-particle/constant rules.
RwUInt32 RwPTankNormaliseDataFlags(RwUInt32 dataFlags);
// Bytes per particle of a cluster flag (0 for constant and layout flags).
RwInt32 RwPTankClusterSize(RwUInt32 clusterFlag);

// Direct3D 9 platform: the callbacks copied into every tank, the shared index buffer's
// size in indices, and whether a tank of these flags would be drawn as point sprites by
// the device's capabilities (the sprite path itself is not built: such tanks draw quads).
const RwPTankPlatformCallBacks* RwPTankD3D9PlatformCallBacks(void);
RwUInt32 RwPTankD3D9SharedIndexCount(void);
RwBool RwPTankD3D9PointSpritesAllowed(RwUInt32 dataFlags, RwUInt32 platformFlags);
void RwPTankD3D9Open(void);
void RwPTankD3D9Close(void);
