// Frames: the transform hierarchy. A changed frame flags its hierarchy and queues the
// hierarchy's root on the engine's dirty-frame list; world matrices and the attached
// objects are brought up to date together by RwFrameSyncDirty.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "engine/core/rw_object.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_types.h"

enum : uint32_t {
    rwCHUNKFRAMELIST = 0xE,
};

enum : uint8_t {
    rwFRAME = 0,  // object type
};

// Private-flag bits. The first two sit on a root and mean it is queued on the dirty list;
// the last two sit on the frame that changed.
enum : uint8_t {
    rwFRAMEHIERARCHYSYNCMATRIX = 0x01,
    rwFRAMEHIERARCHYSYNCOBJECTS = 0x02,
    rwFRAMESUBTREESYNCMATRIX = 0x04,
    rwFRAMESUBTREESYNCOBJECTS = 0x08,
    rwFRAMEHIERARCHYSYNC = 0x03,
    rwFRAMESUBTREESYNC = 0x0C,
};

struct RwFrame {
    RwObject object;           // type rwFRAME; parent = the parent frame
    RwLLLink inDirtyListLink;  // valid while the frame is queued
    RwMatrix modelling;        // relative to the parent
    RwMatrix ltm;              // world matrix
    RwLinkList objectList;     // RwObjectHasFrame::lFrame links of the attached objects
    RwFrame* child;            // first child
    RwFrame* next;             // next sibling
    RwFrame* root;             // itself for a root
};

// What the frame-list reader fills; the reader's caller owns it.
struct RwFrameList {
    RwFrame** frames;
    int32_t numFrames;
};

typedef RwFrame* (*RwFrameCallBack)(RwFrame* frame, void* data);

// The frame registry (extensions of every frame).
extern RwPluginRegistry frameTKList;

RwFrame* RwFrameCreate();
RwBool RwFrameDestroy(RwFrame* frame);
RwBool RwFrameDestroyHierarchy(RwFrame* frame);  // frame without parent, or null

RwFrame* RwFrameAddChild(RwFrame* parent, RwFrame* child);
RwFrame* RwFrameRemoveChild(RwFrame* child);
RwFrame* RwFrameForAllChildren(RwFrame* frame, RwFrameCallBack callBack, void* data);
RwFrame* RwFrameForAllObjects(RwFrame* frame, RwObjectHasFrame* (*callBack)(RwObjectHasFrame*, void*), void* data);

inline RwMatrix* RwFrameGetMatrix(RwFrame* frame) { return &frame->modelling; }
inline RwFrame* RwFrameGetParent(const RwFrame* frame) { return static_cast<RwFrame*>(frame->object.parent); }
inline RwFrame* RwFrameGetRoot(const RwFrame* frame) { return frame->root; }
inline RwFrame* RwFrameGetChild(const RwFrame* frame) { return frame->child; }
inline RwFrame* RwFrameGetNextSibling(const RwFrame* frame) { return frame->next; }
inline RwUInt8 RwFrameIsDirty(const RwFrame* frame) { return frame->root->object.privateFlags & rwFRAMEHIERARCHYSYNC; }

// RwMatrixTransform on the modelling matrix, then RwFrameMarkDirty.
RwFrame* RwFrameTransform(RwFrame* frame, const RwMatrix* m, RwOpCombineType combine);
RwFrame* RwFrameSetIdentity(RwFrame* frame);
// Flags the frame as changed and queues its root; call after changing the modelling matrix
// in place.
RwFrame* RwFrameMarkDirty(RwFrame* frame);
// The world matrix, recomputed first when the hierarchy's matrices are out of date (the
// attached objects are synchronised only by RwFrameSyncDirty).
RwMatrix* RwFrameGetWorldMatrix(RwFrame* frame);
inline RwMatrix* RwFrameGetLTM(RwFrame* frame) { return RwFrameGetWorldMatrix(frame); }

// Copies a hierarchy (children come out in reverse order). Each source frame's root
// pointer is left pointing at its copy; restore them with RwFrameSetRootFromParent.
RwFrame* RwFrameCloneHierarchy(RwFrame* root);
RwFrame* RwFrameSetRootFromParent(RwFrame* frame);

RwInt32 RwFrameRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwFrameRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                    RwPluginDataChunkWriteCallBack writeCB, RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwFrameGetPluginOffset(RwUInt32 pluginID);

// Brings every queued hierarchy up to date and empties the dirty list.
RwBool RwFrameSyncDirty();

// Frame lists in streams. The reader expects the stream after the frame-list chunk's
// header; the writer writes the whole chunk. Initialize fills a list with a hierarchy in
// depth-first order (parents before children).
RwFrameList* RwFrameListStreamRead(RwStream* stream, RwFrameList* list);
RwFrameList* RwFrameListInitialize(RwFrameList* list, RwFrame* root);
RwUInt32 RwFrameListStreamGetSize(const RwFrameList* list);
const RwFrameList* RwFrameListStreamWrite(const RwFrameList* list, RwStream* stream);
RwFrameList* RwFrameListDeinitialize(RwFrameList* list);

void* RwFrameModuleOpen(void* instance, RwInt32 offset, RwInt32 size);
void* RwFrameModuleClose(void* instance, RwInt32 offset, RwInt32 size);
