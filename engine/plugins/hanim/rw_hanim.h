// Hierarchical animation: node ids on frames, skeletons (hierarchies) owned by a frame,
// their data inside the frame lists of model files, binding nodes to frames, and the
// update that turns each node's interpolated rotation and translation into node matrices
// and, on request, into the frames' own modelling or world matrices. Keyframe scheme 1
// (a quaternion and a translation per key) lives here and is registered with the
// animation toolkit when the engine opens.
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_types.h"
#include "engine/plugins/anim/rw_anim.h"

struct RwFrame;
struct RwStream;

enum : RwUInt32 {
    rwID_HANIMPLUGIN = 0x11E,
    rwHANIMSTREAMCURRENTVERSION = 0x100,
    rwHANIMKEYFRAMETYPEID = 1,
};

// Hierarchy flags.
enum : RwUInt32 {
    rwHANIMHIERARCHYSUBHIERARCHY = 0x1,  // shares the arrays of a parent hierarchy
    rwHANIMHIERARCHYNOMATRICES = 0x2,    // no matrix array: only frames are updated
    rwHANIMHIERARCHYUPDATEMODELLINGMATRICES = 0x1000,
    rwHANIMHIERARCHYUPDATELTMS = 0x2000,
    rwHANIMHIERARCHYLOCALSPACEMATRICES = 0x4000,  // matrices relative to the space above the parent frame
};

// Node flags: how the parent matrix changes around a node.
enum : RwUInt32 {
    rwHANIMPOPPARENTMATRIX = 0x1,
    rwHANIMPUSHPARENTMATRIX = 0x2,
};

// Bytes of one scheme-1 keyframe in a stream, and of an interpolated frame as the
// frame-list data states it (both laid out with 4-byte pointers).
#define rwHANIMKEYFRAMESTREAMSIZE 36
#define rwHANIMINTERPFRAMESTREAMSIZE 36

struct RwHAnimNodeInfo {
    RwInt32 nodeID;
    RwInt32 nodeIndex;
    RwUInt32 flags;
    RwFrame* pFrame;  // the frame this node drives, or null
};

struct RwHAnimHierarchy {
    RwUInt32 flags;
    RwInt32 numNodes;
    RwMatrix* pMatrixArray;       // 16-byte aligned, numNodes matrices; null without matrices
    void* pMatrixArrayUnaligned;  // the allocation behind the array
    RwHAnimNodeInfo* pNodeInfo;   // numNodes entries in depth-first order
    RwFrame* parentFrame;         // the frame whose extension holds this hierarchy
    RwHAnimHierarchy* parentHierarchy;
    RwInt32 rootParentOffset;          // sub-hierarchy: the parent's node above it; -1 = none
    RwAnimInterpolator* interpolator;  // interpolated frame i is the pose of node i
    // The maximum interpolated-frame size as the frame-list data states it (4-byte
    // pointers), written back unchanged; the interpolator holds what was allocated.
    RwUInt32 maxInterpFrameStreamSize;
};

// The frame extension.
struct RwHAnimFrameExtension {
    RwInt32 id;  // node id, -1 when the frame is no node
    RwHAnimHierarchy* hierarchy;
};

// Scheme-1 keyframe and interpolated frame.
struct RwHAnimKeyFrame {
    RwHAnimKeyFrame* prevFrame;
    RwReal time;
    RwQuat q;
    RwV3d t;
};

struct RwHAnimInterpFrame {
    RwHAnimKeyFrame* keyFrame1;
    RwHAnimKeyFrame* keyFrame2;
    RwQuat q;
    RwV3d t;
};

RwBool RwHAnimPluginAttach(void);

RwHAnimHierarchy* RwHAnimHierarchyCreate(RwInt32 numNodes, const RwUInt32* nodeFlags, const RwInt32* nodeIDs,
                                         RwUInt32 flags, RwInt32 maxInterpFrameSize);
RwHAnimHierarchy* RwHAnimHierarchyAttach(RwHAnimHierarchy* hierarchy);
RwHAnimHierarchy* RwHAnimHierarchyClearNodeFrame(RwHAnimHierarchy* hierarchy, RwInt32 index);
RwMatrix* RwHAnimHierarchyGetMatrixArray(RwHAnimHierarchy* hierarchy);
RwBool RwHAnimHierarchyUpdateMatrices(RwHAnimHierarchy* hierarchy);

RwHAnimHierarchy* RwHAnimFrameGetHierarchy(RwFrame* frame);
// Gives a frame a hierarchy (null: none); the frame becomes the hierarchy's parent frame.
RwFrame* RwHAnimFrameSetHierarchy(RwFrame* frame, RwHAnimHierarchy* hierarchy);
RwInt32 RwHAnimFrameGetID(RwFrame* frame);
RwFrame* RwHAnimFrameSetID(RwFrame* frame, RwInt32 id);

// Scheme-1 callbacks, reached through the toolkit.
void RwHAnimKeyFrameToMatrix(RwMatrix* matrix, void* interpFrame);
void RwHAnimKeyFrameInterpolate(void* out, void* keyFrame1, void* keyFrame2, RwReal time, void* customData);
void RwHAnimKeyFrameBlend(void* out, void* in1, void* in2, RwReal alpha);
void RwHAnimKeyFrameAdd(void* out, void* in1, void* in2);
void RwHAnimKeyFrameMakeDelta(void* keyFrame, void* interpFrame);
RwAnimAnimation* RwHAnimKeyFrameStreamRead(RwStream* stream, RwAnimAnimation* animation);
RwBool RwHAnimKeyFrameStreamWrite(const RwAnimAnimation* animation, RwStream* stream);
RwInt32 RwHAnimKeyFrameStreamGetSize(const RwAnimAnimation* animation);
