// Morph animation: a geometry carries a ring of entries, each blending one morph target
// into another over a duration; an atomic carries its current entry and the time into it,
// and every step writes both into the atomic's own interpolator, which the atomic
// pipeline blends the two targets with.
#pragma once

#include "engine/core/rw_types.h"

struct RwAtomic;
struct RwGeometry;

enum : RwUInt32 {
    rwID_MORPHPLUGIN = 0x105,
};

// Error codes recorded with owner rwID_MORPHPLUGIN.
enum : RwInt32 {
    rwMORPHERRORNOGEOMETRY = 1,  // a morph operation on an atomic without a geometry
};

// One entry of a geometry's ring.
struct RwMorphInterpolator {
    RwUInt32 flags;
    RwInt16 startMorphTarget;
    RwInt16 endMorphTarget;
    RwReal time;       // duration in seconds
    RwReal recipTime;  // 1 / duration (0 for a zero duration)
    RwMorphInterpolator* next;
};

// Called while an atomic's time runs past its current entry's duration; answers the time
// into the entry it makes current.
typedef RwReal (*RwMorphGeometryInterpolatorCallBack)(RwAtomic* atomic, RwReal time);

struct RwMorphGeometryData {
    RwInt32 numInterpolators;
    RwMorphGeometryInterpolatorCallBack callBack;
    RwMorphInterpolator* interpolators;
};

struct RwMorphAtomicData {
    RwMorphInterpolator* currentInterpolator;
    RwReal time;           // seconds into the current entry
    RwGeometry* geometry;  // the geometry the current entry belongs to
};

RwBool RwMorphPluginAttach(void);

RwGeometry* RwMorphGeometryCreateInterpolators(RwGeometry* geometry, RwInt32 numInterpolators);
RwGeometry* RwMorphGeometrySetInterpolator(RwGeometry* geometry, RwInt32 index, RwInt32 startMorphTarget,
                                           RwInt32 endMorphTarget, RwReal duration);
RwGeometry* RwMorphGeometrySetCallBack(RwGeometry* geometry, RwMorphGeometryInterpolatorCallBack callBack);
RwMorphGeometryData* RwMorphGeometryGetData(RwGeometry* geometry);
RwMorphAtomicData* RwMorphAtomicGetData(RwAtomic* atomic);

RwAtomic* RwMorphAtomicSetCurrentInterpolator(RwAtomic* atomic, RwInt32 index);
RwAtomic* RwMorphAtomicAddTime(RwAtomic* atomic, RwReal dt);
