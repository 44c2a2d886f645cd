// Keyframe scheme 1: a unit quaternion and a translation per key, interpolated by
// spherical and linear interpolation.
#include <cmath>

#include "engine/core/rw_stream.h"
#include "engine/plugins/hanim/rw_hanim_local.h"

namespace {

// From this cosine up the two rotations are close enough for linear weights.
constexpr float kSlerpThreshold = 0.999f;

float Dot(const RwQuat& a, const RwQuat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// Hamilton product, a on the left.
RwQuat Multiply(const RwQuat& a, const RwQuat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Rotation and translation between two poses at fraction f. A second rotation on the far
// hemisphere is negated in place, so that the shorter arc is taken now and on every later
// interpolation with the same key.
void Between(RwQuat* outQ, RwV3d* outT, const RwQuat& q1, RwQuat* q2, const RwV3d& t1, const RwV3d& t2, float f) {
    float c = Dot(q1, *q2);
    *outT = {t1.x + (t2.x - t1.x) * f, t1.y + (t2.y - t1.y) * f, t1.z + (t2.z - t1.z) * f};
    if (c < 0.0f) {
        c = -c;
        *q2 = {-q2->x, -q2->y, -q2->z, -q2->w};
    }
    float a = 1.0f - f, b = f;
    if (c < kSlerpThreshold) {
        const float theta = std::acos(c);
        const float s = std::sin(theta);
        a = std::sin(theta * (1.0f - f)) / s;
        b = std::sin(theta * f) / s;
    }
    *outQ = {a * q1.x + b * q2->x, a * q1.y + b * q2->y, a * q1.z + b * q2->z, a * q1.w + b * q2->w};
}

}  // namespace

void RwHAnimKeyFrameToMatrix(RwMatrix* matrix, void* interpFrame) {
    rwHAnimQuatToMatrix(matrix, static_cast<const RwHAnimInterpFrame*>(interpFrame));
}

void RwHAnimKeyFrameInterpolate(void* out, void* keyFrame1, void* keyFrame2, RwReal time, void*) {
    auto* o = static_cast<RwHAnimInterpFrame*>(out);
    const auto* k1 = static_cast<const RwHAnimKeyFrame*>(keyFrame1);
    auto* k2 = static_cast<RwHAnimKeyFrame*>(keyFrame2);
    // Two keys at one time bracket no interval: the first one holds.
    const float span = k2->time - k1->time;
    const float f = span != 0.0f ? (time - k1->time) / span : 0.0f;
    Between(&o->q, &o->t, k1->q, &k2->q, k1->t, k2->t, f);
}

void RwHAnimKeyFrameBlend(void* out, void* in1, void* in2, RwReal alpha) {
    auto* o = static_cast<RwHAnimInterpFrame*>(out);
    const auto* a = static_cast<const RwHAnimInterpFrame*>(in1);
    auto* b = static_cast<RwHAnimInterpFrame*>(in2);
    Between(&o->q, &o->t, a->q, &b->q, a->t, b->t, alpha);
}

void RwHAnimKeyFrameAdd(void* out, void* in1, void* in2) {
    auto* o = static_cast<RwHAnimInterpFrame*>(out);
    const auto* a = static_cast<const RwHAnimInterpFrame*>(in1);
    const auto* b = static_cast<const RwHAnimInterpFrame*>(in2);
    o->q = Multiply(a->q, b->q);
    o->t = {a->t.x + b->t.x, a->t.y + b->t.y, a->t.z + b->t.z};
}

void RwHAnimKeyFrameMakeDelta(void* keyFrame, void* interpFrame) {
    auto* k = static_cast<RwHAnimKeyFrame*>(keyFrame);
    const auto* f = static_cast<const RwHAnimInterpFrame*>(interpFrame);
    const float len2 = Dot(f->q, f->q);
    // A zero rotation has no reciprocal; the key's rotation is then kept as it is.
    if (len2 > 0.0f) {
        const float s = 1.0f / len2;
        const RwQuat r = {-f->q.x * s, -f->q.y * s, -f->q.z * s, f->q.w * s};
        k->q = Multiply(r, k->q);
    }
    k->t = {k->t.x - f->t.x, k->t.y - f->t.y, k->t.z - f->t.z};
}

RwAnimAnimation* RwHAnimKeyFrameStreamRead(RwStream* stream, RwAnimAnimation* animation) {
    auto* keys = static_cast<RwHAnimKeyFrame*>(animation->pFrames);
    for (RwInt32 i = 0; i < animation->numFrames; ++i) {
        RwReal values[8];
        RwUInt32 prev = 0;
        if (!RwStreamReadReal(stream, values, sizeof(values)) || !RwStreamReadInt32(stream, &prev, sizeof(prev)))
            return nullptr;
        RwHAnimKeyFrame& k = keys[i];
        k.time = values[0];
        k.q = {values[1], values[2], values[3], values[4]};
        k.t = {values[5], values[6], values[7]};
        // A key follows one stored before it. The first keys of the nodes follow nothing,
        // and a link that points at itself or further on can only be damage: both become
        // the start of a chain.
        const RwUInt32 index = prev / rwHANIMKEYFRAMESTREAMSIZE;
        k.prevFrame = index < (RwUInt32)i ? &keys[index] : nullptr;
    }
    return animation;
}

RwBool RwHAnimKeyFrameStreamWrite(const RwAnimAnimation* animation, RwStream* stream) {
    const auto* keys = static_cast<const RwHAnimKeyFrame*>(animation->pFrames);
    for (RwInt32 i = 0; i < animation->numFrames; ++i) {
        const RwHAnimKeyFrame& k = keys[i];
        const RwReal values[8] = {k.time, k.q.x, k.q.y, k.q.z, k.q.w, k.t.x, k.t.y, k.t.z};
        const RwUInt32 prev = k.prevFrame != nullptr ? (RwUInt32)(k.prevFrame - keys) * rwHANIMKEYFRAMESTREAMSIZE : 0;
        if (!RwStreamWriteReal(stream, values, sizeof(values)) || !RwStreamWriteInt32(stream, &prev, sizeof(prev)))
            return FALSE;
    }
    return TRUE;
}

RwInt32 RwHAnimKeyFrameStreamGetSize(const RwAnimAnimation* animation) {
    const RwInt64 bytes = (RwInt64)animation->numFrames * rwHANIMKEYFRAMESTREAMSIZE;
    return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : (RwInt32)bytes;
}
