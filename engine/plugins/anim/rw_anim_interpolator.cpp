// Interpolators: the pair of keyframes that brackets the current time for every node,
// stepped forwards through the ordered keyframe list and backwards along the previous
// links, with wrap-around at the animation's duration.
#include <cmath>
#include <cstring>

#include "engine/core/rw_error.h"
#include "engine/core/rw_memory.h"
#include "engine/plugins/anim/rw_anim.h"

namespace {

constexpr RwUInt32 kInterpolatorHint = rwMEMHINTDUREVENT | rwCHUNKANIMANIMATION;
// Past this many durations a wrap is computed with fmod instead of repeated subtraction.
constexpr RwReal kWrapLoopLimit = 64.0f;

size_t RecordBytes() { return (sizeof(RwAnimInterpolator) + 15) & ~size_t{15}; }

RwAnimInterpFrameHeader* Frame(const RwAnimInterpolator* in, RwInt32 i) {
    return static_cast<RwAnimInterpFrameHeader*>(rwAnimInterpolatorGetInterpFrame(in, i));
}

RwAnimKeyFrameHeader* KeyFrame(const RwAnimAnimation* a, RwInt32 i) {
    return static_cast<RwAnimKeyFrameHeader*>(rwAnimAnimationGetKeyFrame(a, i));
}

RwAnimKeyFrameHeader* NextKeyFrame(const RwAnimAnimation* a, RwAnimKeyFrameHeader* k) {
    return reinterpret_cast<RwAnimKeyFrameHeader*>(reinterpret_cast<RwUInt8*>(k) + a->interpInfo->keyFrameSize);
}

// Brings a time above the duration back into (0, duration].
RwReal WrapDown(RwReal time, RwReal duration) {
    if (!(duration > 0.0f)) return 0.0f;
    if (time > duration * kWrapLoopLimit) {
        time = std::fmod(time, duration);
        return time > 0.0f ? time : duration;
    }
    while (time > duration)
        time -= duration;
    return time;
}

// Brings a negative time into [0, duration).
RwReal WrapUp(RwReal time, RwReal duration) {
    if (!(duration > 0.0f)) return 0.0f;
    if (time < -duration * kWrapLoopLimit) {
        time = std::fmod(time, duration);
        if (time < 0.0f) time += duration;
        return time;
    }
    while (time < 0.0f)
        time += duration;
    return time;
}

void InterpolateAll(RwAnimInterpolator* in) {
    const RwAnimAnimation* a = in->pCurrentAnim;
    for (RwInt32 i = 0; i < in->numNodes; ++i) {
        RwAnimInterpFrameHeader* f = Frame(in, i);
        in->keyFrameInterpolateCB(f, f->keyFrame1, f->keyFrame2, in->currentTime, a->customData);
    }
}

// Moves the node pairs forward until every pair brackets the current time. Each keyframe
// taken belongs to the node whose second keyframe it follows; the search for that node
// goes round the nodes from the one after the last match, as the order of the keyframe
// list makes the next match likely there. Keyframes that follow no node's second keyframe
// end the walk, so a list that breaks the order rules stops the animation instead of
// running past it.
void Advance(RwAnimInterpolator* in) {
    const RwAnimAnimation* a = in->pCurrentAnim;
    RwAnimKeyFrameHeader* end = KeyFrame(a, a->numFrames);
    auto* next = static_cast<RwAnimKeyFrameHeader*>(in->pNextFrame);
    RwInt32 node = 0;
    while (next < end) {
        RwAnimKeyFrameHeader* prev = next->prevFrame;
        if (prev == nullptr || prev->time > in->currentTime) break;
        RwInt32 tries = 0;
        while (tries < in->numNodes && Frame(in, node)->keyFrame2 != prev) {
            node = node + 1 < in->numNodes ? node + 1 : 0;
            ++tries;
        }
        if (tries == in->numNodes) break;
        RwAnimInterpFrameHeader* f = Frame(in, node);
        f->keyFrame1 = f->keyFrame2;
        f->keyFrame2 = next;
        next = NextKeyFrame(a, next);
        node = node + 1 < in->numNodes ? node + 1 : 0;
    }
    in->pNextFrame = next;
}

// Restarts the current animation and catches up to the given time without callbacks.
void RestartAt(RwAnimInterpolator* in, RwReal time) {
    RwAnimInterpolatorSetCurrentAnim(in, in->pCurrentAnim);
    in->currentTime = time;
    Advance(in);
    InterpolateAll(in);
}

void RunCallBacks(RwAnimInterpolator* in, bool fireTimed, bool looped) {
    if (fireTimed && in->pAnimCallBack != nullptr) {
        if (in->pAnimCallBack(in, in->pAnimCallBackData) == nullptr) in->pAnimCallBack = nullptr;
    }
    if (looped && in->pAnimLoopCallBack != nullptr) {
        if (in->pAnimLoopCallBack(in, in->pAnimLoopCallBackData) == nullptr) in->pAnimLoopCallBack = nullptr;
    }
}

bool Steppable(const RwAnimInterpolator* in, RwReal dt) {
    return in != nullptr && in->pCurrentAnim != nullptr && dt > 0.0f && std::isfinite(dt);
}

}  // namespace

RwAnimInterpolator* RwAnimInterpolatorCreate(RwInt32 numNodes, RwInt32 maxInterpFrameSize) {
    if (numNodes < 0 || maxInterpFrameSize < (RwInt32)sizeof(RwAnimInterpFrameHeader)) return nullptr;
    // Frames begin with pointers: keep every frame on a pointer boundary.
    maxInterpFrameSize = (maxInterpFrameSize + 7) & ~7;
    const size_t bytes = RecordBytes() + (size_t)numNodes * (size_t)maxInterpFrameSize;
    auto* block = static_cast<RwUInt8*>(RwMalloc(bytes, kInterpolatorHint));
    if (block == nullptr) {
        RwErrorRaise(0, rwERRORNOMEMORY);
        return nullptr;
    }
    auto* in = reinterpret_cast<RwAnimInterpolator*>(block);
    std::memset(in, 0, sizeof(*in));
    in->animCallBackTime = -1.0f;
    in->maxInterpKeyFrameSize = maxInterpFrameSize;
    in->currentInterpKeyFrameSize = maxInterpFrameSize;
    in->currentAnimKeyFrameSize = -1;
    in->numNodes = numNodes;
    in->parentAnimation = in;
    in->frames = block + RecordBytes();
    // The frames carry no pose until an animation is set; zeroed pairs keep them inert.
    std::memset(in->frames, 0, (size_t)numNodes * (size_t)maxInterpFrameSize);
    return in;
}

RwBool RwAnimInterpolatorSetCurrentAnim(RwAnimInterpolator* in, RwAnimAnimation* a) {
    // The animation must give every node its first two keyframes, and its scheme's frames
    // must fit the room the interpolator was made with.
    if (in == nullptr || a == nullptr || a->numFrames < 2 * in->numNodes ||
        a->interpInfo->interpFrameSize > in->maxInterpKeyFrameSize)
        return FALSE;
    const RwAnimKeyFrameScheme* s = a->interpInfo;
    in->pCurrentAnim = a;
    in->currentTime = 0.0f;
    in->currentInterpKeyFrameSize = (s->interpFrameSize + 7) & ~7;
    in->currentAnimKeyFrameSize = s->keyFrameSize;
    in->keyFrameToMatrixCB = s->keyFrameToMatrixCB;
    in->keyFrameBlendCB = s->keyFrameBlendCB;
    in->keyFrameInterpolateCB = s->keyFrameInterpolateCB;
    in->keyFrameAddCB = s->keyFrameAddCB;
    const RwInt32 n = in->numNodes;
    for (RwInt32 i = 0; i < n; ++i) {
        RwAnimInterpFrameHeader* f = Frame(in, i);
        s->keyFrameInterpolateCB(f, KeyFrame(a, i), KeyFrame(a, n + i), 0.0f, a->customData);
        f->keyFrame1 = KeyFrame(a, i);
        f->keyFrame2 = KeyFrame(a, n + i);
    }
    in->pNextFrame = KeyFrame(a, 2 * n);
    return TRUE;
}

void RwAnimInterpolatorSetLoopCallback(RwAnimInterpolator* in, RwAnimCallBack callBack, void* data) {
    in->pAnimLoopCallBack = callBack;
    in->pAnimLoopCallBackData = data;
}

RwBool RwAnimInterpolatorAddTime(RwAnimInterpolator* in, RwReal dt) {
    if (!Steppable(in, dt)) return TRUE;
    const RwReal duration = in->pCurrentAnim->duration;
    const RwReal c = in->animCallBackTime;
    bool fireTimed = in->currentTime < c && in->currentTime + dt >= c;
    bool looped = false;
    RwReal time = in->currentTime + dt;
    if (time > duration) {
        looped = true;
        // The time only falls while it wraps, so the first wrapped value decides whether
        // any of them reached the callback time.
        fireTimed |= time - duration >= c;
        time = WrapDown(time, duration);
        RwAnimInterpolatorSetCurrentAnim(in, in->pCurrentAnim);
    } else if (in->pNextFrame == nullptr) {
        // A backward step left the pairs behind the list: start again from the beginning.
        RwAnimInterpolatorSetCurrentAnim(in, in->pCurrentAnim);
    }
    in->currentTime = time;
    Advance(in);
    InterpolateAll(in);
    RunCallBacks(in, fireTimed, looped);
    return TRUE;
}

RwBool RwAnimInterpolatorSubTime(RwAnimInterpolator* in, RwReal dt) {
    if (!Steppable(in, dt)) return TRUE;
    const RwReal c = in->animCallBackTime;
    bool fireTimed = in->currentTime > c && in->currentTime - dt <= c;
    bool looped = false;
    const RwReal time = in->currentTime - dt;
    if (time < 0.0f) {
        const RwReal wrapped = WrapUp(time, in->pCurrentAnim->duration);
        RestartAt(in, wrapped);
        fireTimed |= wrapped < c;
        looped = true;
    } else {
        in->currentTime = time;
        const RwAnimAnimation* a = in->pCurrentAnim;
        for (RwInt32 i = 0; i < in->numNodes; ++i) {
            RwAnimInterpFrameHeader* f = Frame(in, i);
            while (time < f->keyFrame1->time && f->keyFrame1->prevFrame != nullptr) {
                f->keyFrame2 = f->keyFrame1;
                f->keyFrame1 = f->keyFrame1->prevFrame;
            }
            in->keyFrameInterpolateCB(f, f->keyFrame1, f->keyFrame2, time, a->customData);
        }
        in->pNextFrame = nullptr;
    }
    RunCallBacks(in, fireTimed, looped);
    return TRUE;
}

RwBool RwAnimInterpolatorSetCurrentTime(RwAnimInterpolator* in, RwReal time) {
    const RwReal d = time - in->currentTime;
    if (d < 0.0f) return RwAnimInterpolatorSubTime(in, -d);
    return RwAnimInterpolatorAddTime(in, d);
}

RwBool RwAnimInterpolatorAddTogether(RwAnimInterpolator* out, RwAnimInterpolator* in1, RwAnimInterpolator* in2) {
    const RwInt32 n = out->numNodes;
    if (in1->numNodes < n || in2->numNodes < n || out->keyFrameAddCB == nullptr) return FALSE;
    for (RwInt32 i = 0; i < n; ++i)
        out->keyFrameAddCB(Frame(out, i), Frame(in1, i), Frame(in2, i));
    return TRUE;
}

RwBool RwAnimAnimationMakeDelta(RwAnimAnimation* a, RwInt32 numNodes, RwReal time) {
    RwAnimInterpolator* in = RwAnimInterpolatorCreate(numNodes, a->interpInfo->interpFrameSize);
    if (in == nullptr) return FALSE;
    if (!RwAnimInterpolatorSetCurrentAnim(in, a)) {
        RwFree(in);
        return FALSE;
    }
    RwAnimInterpolatorSetCurrentTime(in, time);
    RwAnimKeyFrameMakeDeltaCallBack makeDelta = a->interpInfo->keyFrameMakeDeltaCB;
    for (RwInt32 i = 0; i < numNodes; ++i) {
        RwInt32 k = i;
        for (;;) {
            RwAnimKeyFrameHeader* key = KeyFrame(a, k);
            makeDelta(key, Frame(in, i));
            if (key->time == a->duration) break;
            // The first keyframes of the nodes follow nothing, whatever their stored
            // previous link says.
            RwInt32 j = k + 1 > numNodes ? k + 1 : numNodes;
            while (j < a->numFrames && KeyFrame(a, j)->prevFrame != key)
                ++j;
            if (j >= a->numFrames) break;
            k = j;
        }
    }
    RwFree(in);
    return TRUE;
}
