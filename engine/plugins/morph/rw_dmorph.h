// Delta morphs: sparse per-vertex deltas (delta targets) stored in a geometry, a weight per
// target in each atomic, ".dma" animations of the weights, and a render callback that adds
// every change of weight into the geometry's vertex data before the atomic's own render.
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_types.h"

struct RwAtomic;
struct RwGeometry;
struct RwStream;
struct RwTexCoords;

enum : RwUInt32 {
    rwID_DMORPHPLUGIN = 0x122,
    rwCHUNKDMORPHANIMATION = 0x1E,
    rwDMORPHSTREAMVERSION = 0x100,  // the newest ".dma" version read
};

// What a delta target changes.
enum : RwUInt32 {
    rwDMORPHPOINTS = 0x02,
    rwDMORPHTEXCOORDS = 0x04,
    rwDMORPHPRELIGHT = 0x08,
    rwDMORPHNORMALS = 0x10,
};

struct RwDMorphTarget {
    RwGeometry* geometry;
    RwChar* name;  // or null
    RwUInt32 dataFlags;
    RwUInt32 lockFlags;  // given to RwGeometryLock when the target is applied
    // Run-length block over the geometry's vertices: a byte with bit 7 set gives the next
    // (byte & 0x7F) vertices one point each, a byte with bit 7 clear skips that many.
    RwUInt8* rleBlock;
    RwUInt32 rleSize;
    RwUInt32 numPoints;
    void* pointData;  // the block behind the four arrays
    RwV3d* vertices;
    RwV3d* normals;
    RwRGBA* preLightColors;
    RwTexCoords* texCoords;
    RwSphere boundingSphere;
};

struct RwDMorphGeometryData {
    RwUInt32 numDMorphTargets;
    RwDMorphTarget* targets;
    RwReal* appliedWeights;  // the weight last added into the vertex data, per target
};

struct RwDMorphFrame {
    RwReal startValue;
    RwReal endValue;
    RwReal duration;
    RwReal recipDuration;
    RwInt32 nextFrame;  // -1: the target stops after this frame
};

struct RwDMorphAnimTarget {
    RwUInt32 numFrames;
    RwDMorphFrame* frames;
};

struct RwDMorphAnimation {
    RwUInt32 numDMorphTargets;
    RwDMorphAnimTarget* targets;
};

typedef RwAtomic* (*RwDMorphAtomicLoopCallBack)(RwAtomic* atomic, void* data);

struct RwDMorphAtomicAnimState {
    RwDMorphAnimation* animation;
    RwReal totalTime;
    RwDMorphFrame** currentFrames;  // per target; null = not animated
    RwReal* frameTimes;             // per target, seconds into the current frame
    RwDMorphAtomicLoopCallBack loopCallBack;
    void* loopCallBackData;
    RwUInt32 numTargets;
};

struct RwDMorphAtomicData {
    RwReal* weights;  // per delta target of the geometry, or null
    RwDMorphAtomicAnimState* state;
    RwAtomic* (*savedRenderCallBack)(RwAtomic* atomic);
    RwUInt32 numWeights;
};

RwBool RwDMorphPluginAttach(void);

RwDMorphGeometryData* RwDMorphGeometryGetData(const RwGeometry* geometry);
RwUInt32 RwDMorphGeometryGetNumDMorphTargets(const RwGeometry* geometry);
RwDMorphAtomicData* RwDMorphAtomicGetData(RwAtomic* atomic);

RwDMorphAnimation* RwDMorphAnimationRead(const RwChar* filename);
// Reads the delta-morph animation chunk from a stream standing before it.
RwDMorphAnimation* RwDMorphAnimationStreamRead(RwStream* stream);
RwBool RwDMorphAnimationDestroy(RwDMorphAnimation* animation);

RwAtomic* RwDMorphAtomicSetAnimation(RwAtomic* atomic, RwDMorphAnimation* animation);
RwAtomic* RwDMorphAtomicAddTime(RwAtomic* atomic, RwReal dt);
RwAtomic* RwDMorphAtomicRender(RwAtomic* atomic);
