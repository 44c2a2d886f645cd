// The keyframe-scheme registry, the toolkit's engine extension and ".anm" reading.
#include <cmath>
#include <cstring>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/anim/rw_anim.h"

namespace {

constexpr RwUInt32 kAnimationHint = rwMEMHINTDUREVENT | rwCHUNKANIMANIMATION;
// The fixed fields of the animation chunk before the keyframes.
constexpr RwUInt32 kAnimationHeaderBytes = 20;

RwAnimKeyFrameScheme g_schemes[rwANIMMAXSCHEMES];
RwInt32 g_numSchemes = 0;

void* AnimOpen(void* instance, RwInt32, RwInt32) { return instance; }

// The registry empties with the engine, so that the next open registers its schemes anew.
void* AnimClose(void* instance, RwInt32, RwInt32) {
    g_numSchemes = 0;
    return instance;
}

size_t RecordBytes() { return (sizeof(RwAnimAnimation) + 15) & ~size_t{15}; }

// Keyframes whose time is not a number, or earlier than the keyframe they follow, cannot
// be played: the interpolator would bracket a time with a pair running backwards.
bool KeyFrameTimesInOrder(const RwAnimAnimation* animation) {
    for (RwInt32 i = 0; i < animation->numFrames; ++i) {
        const auto* k = static_cast<const RwAnimKeyFrameHeader*>(rwAnimAnimationGetKeyFrame(animation, i));
        if (!std::isfinite(k->time)) return false;
        if (k->prevFrame != nullptr && k->prevFrame->time > k->time) return false;
    }
    return true;
}

}  // namespace

RwBool RwAnimPluginAttach(void) { return RwEngineRegisterPlugin(0, rwID_ANIMPLUGIN, AnimOpen, AnimClose) > 0; }

RwBool RwAnimRegisterKeyFrameScheme(const RwAnimKeyFrameScheme* scheme) {
    if (g_numSchemes >= rwANIMMAXSCHEMES) {
        RwErrorRaise(rwID_ANIMPLUGIN, rwANIMERRORREGISTRYFULL);
        return FALSE;
    }
    if (RwAnimGetKeyFrameScheme(scheme->typeID) != nullptr) {
        RwErrorRaise(rwID_ANIMPLUGIN, rwANIMERRORSCHEMEREGISTERED);
        return FALSE;
    }
    g_schemes[g_numSchemes++] = *scheme;
    return TRUE;
}

RwAnimKeyFrameScheme* RwAnimGetKeyFrameScheme(RwUInt32 typeID) {
    for (RwInt32 i = 0; i < g_numSchemes; ++i)
        if (g_schemes[i].typeID == typeID) return &g_schemes[i];
    return nullptr;
}

RwInt32 RwAnimGetMaxInterpFrameSize(void) {
    RwInt32 size = 0;
    for (RwInt32 i = 0; i < g_numSchemes; ++i)
        if (g_schemes[i].interpFrameSize > size) size = g_schemes[i].interpFrameSize;
    return size;
}

RwAnimAnimation* RwAnimAnimationStreamRead(RwStream* stream) {
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwCHUNKANIMANIMATION, &length, nullptr)) return nullptr;
    RwUInt32 version = 0, typeID = 0;
    if (!RwStreamReadInt32(stream, &version, sizeof(version)) || version != rwANIMSTREAMVERSION) return nullptr;
    if (!RwStreamReadInt32(stream, &typeID, sizeof(typeID))) return nullptr;
    RwAnimKeyFrameScheme* scheme = RwAnimGetKeyFrameScheme(typeID);
    if (scheme == nullptr) {
        RwErrorRaise(rwID_ANIMPLUGIN, rwANIMERRORUNKNOWNSCHEME);
        return nullptr;
    }
    RwAnimAnimation header = {};
    header.interpInfo = scheme;
    if (!RwStreamReadInt32(stream, &header.numFrames, sizeof(header.numFrames)) ||
        !RwStreamReadInt32(stream, &header.flags, sizeof(header.flags)) ||
        !RwStreamReadReal(stream, &header.duration, sizeof(header.duration)))
        return nullptr;
    // A duration that is not a positive number would never let the time wrap.
    if (header.numFrames < 0 || !std::isfinite(header.duration) || !(header.duration > 0.0f)) return nullptr;
    // The chunk, and the data behind it, must hold the keyframes it announces; this also
    // bounds the allocation.
    const RwInt32 keyFrameBytes = scheme->keyFrameStreamGetSizeCB(&header);
    if (keyFrameBytes < 0 || length < kAnimationHeaderBytes ||
        (RwUInt32)keyFrameBytes > length - kAnimationHeaderBytes || (RwUInt64)keyFrameBytes > RwStreamBytesLeft(stream))
        return nullptr;

    const size_t frameBytes = (size_t)header.numFrames * (size_t)scheme->keyFrameSize;
    auto* block =
        static_cast<RwUInt8*>(RwMalloc(RecordBytes() + frameBytes + (size_t)scheme->customDataSize, kAnimationHint));
    if (block == nullptr) {
        RwErrorRaise(0, rwERRORNOMEMORY);
        return nullptr;
    }
    auto* animation = reinterpret_cast<RwAnimAnimation*>(block);
    *animation = header;
    animation->pFrames = block + RecordBytes();
    animation->customData = scheme->customDataSize > 0 ? block + RecordBytes() + frameBytes : nullptr;
    std::memset(animation->pFrames, 0, frameBytes + (size_t)scheme->customDataSize);
    if (scheme->keyFrameStreamReadCB(stream, animation) == nullptr || !KeyFrameTimesInOrder(animation)) {
        RwFree(animation);
        return nullptr;
    }
    return animation;
}

RwAnimAnimation* RwAnimAnimationRead(const RwChar* filename) {
    RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, filename);
    if (stream == nullptr) return nullptr;
    RwAnimAnimation* animation = RwAnimAnimationStreamRead(stream);
    RwStreamClose(stream, nullptr);
    return animation;
}
