// The header shared by engine objects, and the link of objects that hang on a frame.
#pragma once

#include "engine/core/rw_types.h"

struct RwObject {
    RwUInt8 type;
    RwUInt8 subType;
    RwUInt8 flags;
    RwUInt8 privateFlags;
    void* parent;  // the parent frame of a frame; the frame of an object attached to one
};

inline void rwObjectInitialize(RwObject* object, RwUInt8 type, RwUInt8 subType) {
    object->type = type;
    object->subType = subType;
    object->flags = 0;
    object->privateFlags = 0;
    object->parent = nullptr;
}
inline RwUInt8 RwObjectGetType(const RwObject* object) { return object->type; }

struct RwObjectHasFrame;
typedef RwObjectHasFrame* (*RwObjectHasFrameSyncFunction)(RwObjectHasFrame* object);

// Cameras, lights and atomics start with this record.
struct RwObjectHasFrame {
    RwObject object;
    RwLLLink lFrame;  // link in the frame's list of attached objects
    RwObjectHasFrameSyncFunction sync;
};

// Moves the object to frame (null detaches it); the new frame is marked dirty so
// the object's sync callback runs at the next synchronisation.
RwObjectHasFrame* RwObjectHasFrameSetFrame(void* object, RwFrame* frame);
// Unlinks the object from its frame's list (the parent pointer is kept).
RwObjectHasFrame* RwObjectHasFrameReleaseFrame(void* object);
