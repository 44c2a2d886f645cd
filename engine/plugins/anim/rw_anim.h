// The animation toolkit: a registry of keyframe schemes, animations read from ".anm"
// files, and interpolators that hold the current pose of every animated node and step it
// forwards and backwards through an animation with wrap-around, a loop callback and a
// timed callback. The keyframe contents belong to the schemes (the hierarchical-animation
// plugin registers scheme 1).
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_types.h"

struct RwStream;

enum : RwUInt32 {
    rwID_ANIMPLUGIN = 0x1B7,
    rwCHUNKANIMANIMATION = 0x1B,
};

// Error codes recorded with owner rwID_ANIMPLUGIN.
enum : RwInt32 {
    rwANIMERRORSCHEMEREGISTERED = 0,  // the scheme's type id is registered already
    rwANIMERRORREGISTRYFULL = 1,      // rwANIMMAXSCHEMES schemes are registered
    rwANIMERRORUNKNOWNSCHEME = 2,     // an animation file names a scheme that is not registered
};

#define rwANIMMAXSCHEMES 16
// The version word of ".anm" files.
#define rwANIMSTREAMVERSION 0x100

// Every keyframe begins with this header: the previous keyframe of the same node (null at
// the start of a chain) and the keyframe's time in seconds.
struct RwAnimKeyFrameHeader {
    RwAnimKeyFrameHeader* prevFrame;
    RwReal time;
};

// Every interpolated frame begins with the pair of keyframes that brackets the current time
// of its node.
struct RwAnimInterpFrameHeader {
    RwAnimKeyFrameHeader* keyFrame1;
    RwAnimKeyFrameHeader* keyFrame2;
};

struct RwAnimAnimation;
struct RwAnimInterpolator;

typedef void (*RwAnimKeyFrameToMatrixCallBack)(RwMatrix* matrix, void* interpFrame);
typedef void (*RwAnimKeyFrameBlendCallBack)(void* out, void* in1, void* in2, RwReal alpha);
typedef void (*RwAnimKeyFrameInterpolateCallBack)(void* out, void* keyFrame1, void* keyFrame2, RwReal time,
                                                  void* customData);
typedef void (*RwAnimKeyFrameAddCallBack)(void* out, void* in1, void* in2);
typedef void (*RwAnimKeyFrameMakeDeltaCallBack)(void* keyFrame, void* interpFrame);
typedef RwAnimAnimation* (*RwAnimKeyFrameStreamReadCallBack)(RwStream* stream, RwAnimAnimation* animation);
typedef RwBool (*RwAnimKeyFrameStreamWriteCallBack)(const RwAnimAnimation* animation, RwStream* stream);
typedef RwInt32 (*RwAnimKeyFrameStreamGetSizeCallBack)(const RwAnimAnimation* animation);

// One keyframe scheme. The sizes are of the in-memory records (sizeof), which begin with
// the headers above.
struct RwAnimKeyFrameScheme {
    RwUInt32 typeID;
    RwInt32 interpFrameSize;
    RwInt32 keyFrameSize;
    RwAnimKeyFrameToMatrixCallBack keyFrameToMatrixCB;
    RwAnimKeyFrameBlendCallBack keyFrameBlendCB;
    RwAnimKeyFrameInterpolateCallBack keyFrameInterpolateCB;
    RwAnimKeyFrameAddCallBack keyFrameAddCB;
    RwAnimKeyFrameMakeDeltaCallBack keyFrameMakeDeltaCB;
    RwAnimKeyFrameStreamReadCallBack keyFrameStreamReadCB;
    RwAnimKeyFrameStreamWriteCallBack keyFrameStreamWriteCB;
    RwAnimKeyFrameStreamGetSizeCallBack keyFrameStreamGetSizeCB;
    RwInt32 customDataSize;
};

// One allocation: this record, the keyframes, then the custom data. Free it with RwFree.
struct RwAnimAnimation {
    RwAnimKeyFrameScheme* interpInfo;  // the registry entry of the scheme
    RwInt32 numFrames;                 // keyframes of all nodes together
    RwUInt32 flags;                    // kept from the file, not interpreted
    RwReal duration;                   // seconds
    void* pFrames;                     // the first keyframe
    void* customData;                  // after the last keyframe, or null
};

typedef RwAnimInterpolator* (*RwAnimCallBack)(RwAnimInterpolator* interpolator, void* data);

// One allocation: this record, then numNodes interpolated frames, each
// maxInterpFrameSize bytes of room. Free it with RwFree.
struct RwAnimInterpolator {
    RwAnimAnimation* pCurrentAnim;
    RwReal currentTime;
    void* pNextFrame;  // next keyframe not yet in a node's pair; null restarts at the next forward step
    // The timed callback fires when the time crosses callBackTime; the owner writes these
    // three fields directly.
    RwAnimCallBack pAnimCallBack;
    void* pAnimCallBackData;
    RwReal animCallBackTime;
    RwAnimCallBack pAnimLoopCallBack;
    void* pAnimLoopCallBackData;
    RwInt32 maxInterpKeyFrameSize;      // room per node, fixed at creation
    RwInt32 currentInterpKeyFrameSize;  // the current scheme's; the stride of the node loops
    RwInt32 currentAnimKeyFrameSize;    // -1 until an animation is set
    RwInt32 numNodes;
    RwInt32 isSubInterpolator;
    RwInt32 offsetInParent;
    RwAnimInterpolator* parentAnimation;
    RwAnimKeyFrameToMatrixCallBack keyFrameToMatrixCB;
    RwAnimKeyFrameBlendCallBack keyFrameBlendCB;
    RwAnimKeyFrameInterpolateCallBack keyFrameInterpolateCB;
    RwAnimKeyFrameAddCallBack keyFrameAddCB;
    void* frames;  // the first interpolated frame, inside the same allocation
};

// Interpolated frame i of an interpolator, at the current stride.
inline void* rwAnimInterpolatorGetInterpFrame(const RwAnimInterpolator* interpolator, RwInt32 i) {
    return static_cast<RwUInt8*>(interpolator->frames) + (size_t)i * (size_t)interpolator->currentInterpKeyFrameSize;
}
// Keyframe i of an animation.
inline void* rwAnimAnimationGetKeyFrame(const RwAnimAnimation* animation, RwInt32 i) {
    return static_cast<RwUInt8*>(animation->pFrames) + (size_t)i * (size_t)animation->interpInfo->keyFrameSize;
}

RwBool RwAnimPluginAttach(void);

RwBool RwAnimRegisterKeyFrameScheme(const RwAnimKeyFrameScheme* scheme);
// The registry entry of a type id, or null.
RwAnimKeyFrameScheme* RwAnimGetKeyFrameScheme(RwUInt32 typeID);
// The largest interpolated frame of the registered schemes (0 with none registered).
RwInt32 RwAnimGetMaxInterpFrameSize(void);

// Reads an ".anm" file, or the animation chunk from a stream standing at it (or before it:
// the chunk is searched for).
RwAnimAnimation* RwAnimAnimationRead(const RwChar* filename);
RwAnimAnimation* RwAnimAnimationStreamRead(RwStream* stream);
RwBool RwAnimAnimationMakeDelta(RwAnimAnimation* animation, RwInt32 numNodes, RwReal time);

RwAnimInterpolator* RwAnimInterpolatorCreate(RwInt32 numNodes, RwInt32 maxInterpFrameSize);
RwBool RwAnimInterpolatorSetCurrentAnim(RwAnimInterpolator* interpolator, RwAnimAnimation* animation);
void RwAnimInterpolatorSetLoopCallback(RwAnimInterpolator* interpolator, RwAnimCallBack callBack, void* data);
RwBool RwAnimInterpolatorAddTime(RwAnimInterpolator* interpolator, RwReal dt);
RwBool RwAnimInterpolatorSubTime(RwAnimInterpolator* interpolator, RwReal dt);
RwBool RwAnimInterpolatorSetCurrentTime(RwAnimInterpolator* interpolator, RwReal time);
RwBool RwAnimInterpolatorAddTogether(RwAnimInterpolator* out, RwAnimInterpolator* in1, RwAnimInterpolator* in2);
