/*
 * Extends particle emitters with point list, ring and sphere shapes, with trails that make one
 * emitter feed another, with key-framed colour, texture coordinates and size, and with flipbooks.
 * Bits in the class id choose which callback sets the two setup functions install next to the
 * standard ones. The emit callbacks work on particles the standard emission has just made and
 * store per-particle data derived from the emitter's properties, which the update callbacks
 * consume later. The random draws share the seed in the standard emitter property, so their order
 * affects the result. The read, write and size callbacks must agree on one stream layout.
 */
#include "engine/plugins/particles/rw_particle_adv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_v3d.h"
#include "engine/plugins/particles/rw_particles_local.h"
#include "engine/plugins/ptank/rw_ptank.h"
#include "engine/world/rw_atomic.h"

namespace {

// One step below the nearest single-precision value of pi (bits 0x40490FDA).
constexpr RwReal kPi = 3.1415925f;

// Advanced property ids are numbered from 0x1000000, so the remainder indexes advOffsets directly.
// An id below that base gives a negative index, which is why ParticleProp tests for the standard
// ids first.
RwInt32 Slot(RwUInt32 id) { return (RwInt32)(id - 0x1000000u); }

// A negative offset marks a property the emitter class does not have. The callers use the null
// result as their test for whether a feature applies to this emitter.
RwUInt8* EmitterProp(const RwParticleEmitter* e, RwUInt32 id) {
    const RwInt32 o = e->emtClass->table->advOffsets[Slot(id)];
    return o < 0 ? nullptr : e->data + o;
}

// Returns -1 when the table lacks the property, which fails the size comparisons in ParticleFits
// and RwParticleAdvCapacity without a separate test.
RwInt32 DeclaredSize(const RwParticlePropertyTable* t, RwUInt32 id) {
    const RwInt32 i = RwParticlePropertyTableGetPropertyIndex(t, id);
    return i < 0 ? -1 : t->declaredSizes[i];
}

RwUInt8* ParticleProp(RwUInt8* p, const RwParticlePropertyTable* t, RwUInt32 id) {
    const RwInt32 o = id < 16 ? t->stdOffsets[id] : t->advOffsets[Slot(id)];
    return o < 0 ? nullptr : p + o;
}

RwReal Spread(RwUInt32* seed, RwReal value, RwReal spread) {
    return value + (2.0f * RwParticleRandom(seed) - 1.0f) * spread;
}

// A draw read as a fraction for an index: the new seed as a signed value, scaled into
// [0, 1).
RwReal SignedFraction(RwUInt32* seed) {
    // Called only to advance the seed; its return value is dropped and the new seed's bits are
    // used instead. A seed of 0x80000000 reads as -2147483648 and gives 0, and a seed of 0 gives
    // 0.5.
    RwParticleRandom(seed);
    return (RwReal)(RwInt32)*seed * (1.0f / 4294967296.0f) + 0.5f;
}

RwReal* Floats(RwUInt8* at) { return reinterpret_cast<RwReal*>(at); }
RwUInt32* Words(RwUInt8* at) { return reinterpret_cast<RwUInt32*>(at); }

// Key-framed kinds: the emitter property, the particle's standard property it drives,
// components per key, bytes per key and of the header.
struct KeyKind {
    RwUInt32 id;
    RwUInt32 standard;
    RwInt32 components;
    RwInt32 keyBytes;
    RwInt32 header;
};
// A colour key is ten floats: time, time bias, four values, four biases, so 40 bytes. A texture
// coordinate key is also ten, but as pair, pair bias, pair, pair bias. A size key is six floats,
// 24 bytes. The headers differ because SetOffsets fills three offset words for colour and size but
// five for texture coordinates and the flipbook.
constexpr KeyKind kColourKeys = {rwPRTADVPROPCOLORKEYS, rwPRTPARTICLECOLOR, 4, 40, 20};
constexpr KeyKind kTexCoordKeys = {rwPRTADVPROPTEXCOORDKEYS, rwPRTPARTICLETEXCOORDS, 4, 40, 28};
constexpr KeyKind kSizeKeys = {rwPRTADVPROPSIZEKEYS, rwPRTPARTICLESIZE, 2, 24, 20};
// The order here is the order of the kinds in the stream and of their random draws at emission.
// The flipbook stays out because it switches between fixed values and has no lines to follow.
constexpr KeyKind kKeyKinds[] = {kColourKeys, kTexCoordKeys, kSizeKeys};
constexpr KeyKind kFlipbook = {rwPRTADVPROPFLIPBOOK, rwPRTPARTICLETEXCOORDS, 4, 40, 28};

// Bytes the particle side needs for n keys: index, times, then lines (intercept and
// slope per component) or, for the flipbook, the two pairs.
RwInt32 ParticleBytes(const KeyKind& k, RwInt32 n) {
    // For three keys, colour needs 4 + 12 + 96 = 112 bytes and the flipbook 4 + 12 + 48 = 64.
    return k.id == rwPRTADVPROPFLIPBOOK ? 4 + 4 * n + 16 * n : 4 + 4 * n + 2 * 4 * k.components * n;
}

// Value and spread of component c in a key record.
RwReal KeyValue(const KeyKind& k, const RwReal* key, RwInt32 c) {
    if (k.id == rwPRTADVPROPCOLORKEYS || k.id == rwPRTADVPROPSIZEKEYS) return key[2 + c];
    // Values and biases alternate in pairs here: component 2 is key[6] and its bias key[8],
    // component 3 is key[7] and its bias key[9].
    return key[2 + (c / 2) * 4 + c % 2];
}
RwReal KeyBias(const KeyKind& k, const RwReal* key, RwInt32 c) {
    if (k.id == rwPRTADVPROPCOLORKEYS || k.id == rwPRTADVPROPSIZEKEYS) return key[2 + k.components + c];
    return key[2 + (c / 2) * 4 + 2 + c % 2];
}

// Intercept and slope of key i, component c, in the particle's property.
RwReal* Intercept(const KeyKind& k, RwUInt8* prt, RwInt32 n, RwInt32 i, RwInt32 c) {
    // Texture coordinates are stored per pair: intercepts then slopes of the first pair, then the
    // same for the second. With n = 2 the four blocks start at bytes 12, 28, 44 and 60. The other
    // kinds keep their intercepts together and their slopes after them, for colour with n = 2 at
    // bytes 12 and 44. This layout has to match SetOffsets and ParticleBytes.
    if (k.id == rwPRTADVPROPTEXCOORDKEYS) return Floats(prt + 4 + 4 * n + (c / 2) * 16 * n + (i * 2 + c % 2) * 4);
    return Floats(prt + 4 + 4 * n + (i * k.components + c) * 4);
}
RwReal* Slope(const KeyKind& k, RwUInt8* prt, RwInt32 n, RwInt32 i, RwInt32 c) {
    if (k.id == rwPRTADVPROPTEXCOORDKEYS) return Floats(prt + 4 + 12 * n + (c / 2) * 16 * n + (i * 2 + c % 2) * 4);
    return Floats(prt + 4 + 4 * n + 4 * k.components * n + (i * k.components + c) * 4);
}

// Start and change of the particle's standard property.
RwReal* Start(const KeyKind& k, RwUInt8* std) { return Floats(std); }
// The change follows the start directly and covers the particle's whole life, so start + change is
// the value at the end of life. KeyEmitOne relies on that.
RwReal* Change(const KeyKind& k, RwUInt8* std) { return Floats(std) + k.components; }

RwInt32 KeyCount(const RwParticleEmitter* e, const KeyKind& k) {
    RwUInt8* prop = EmitterProp(e, k.id);
    return prop != nullptr ? (RwInt32)Words(prop)[0] : 0;
}

// The particle class can hold n keys of the kind.
bool ParticleFits(const RwParticleClass* pc, const KeyKind& k, RwInt32 n) {
    // Besides the room for n keys, the standard property the kind drives must exist. The update
    // callbacks use both pointers without a null test once this has passed.
    return pc != nullptr && pc->table != nullptr && DeclaredSize(pc->table, k.id) >= ParticleBytes(k, n) &&
           pc->table->stdOffsets[k.standard] >= 0;
}

// Writes the byte offsets, measured from the start of the particle's property, at which the time,
// intercept and slope arrays begin. They depend on n, so this must run again whenever the key
// count changes, as ReadKeys does. Word 0, the count, and word 1 are left alone.
void SetOffsets(RwUInt8* prop, const KeyKind& k, RwInt32 n) {
    RwUInt32* w = Words(prop);
    if (k.id == rwPRTADVPROPFLIPBOOK) {
        w[2] = 4;
        w[3] = 4 + 4 * (RwUInt32)n;
        w[4] = 0;
        w[5] = 4 + 12 * (RwUInt32)n;
        w[6] = 0;
    } else if (k.id == rwPRTADVPROPTEXCOORDKEYS) {
        // Gives 4, 4 + 4n, 4 + 12n, 4 + 20n and 4 + 28n: the times, then intercepts and slopes of
        // the first pair, then of the second.
        for (RwUInt32 i = 0; i < 5; ++i)
            w[2 + i] = i == 0 ? 4 : 4 + 4 * (RwUInt32)n + 8 * (RwUInt32)n * (i - 1);
    } else {
        w[2] = 4;
        w[3] = 4 + 4 * (RwUInt32)n;
        w[4] = 4 + 4 * (RwUInt32)n + 4 * (RwUInt32)k.components * (RwUInt32)n;
    }
}

// The particles of the head batch emitted by this update's standard emission.
template <class Fn>
void ForNewParticles(RwParticleEmitter* e, Fn fn) {
    // A negative newPrtIdx means there is nothing new to visit. The callback gets the particle,
    // its number among the new ones and how many there are: with newPrtIdx 5 and numPrt 8 it sees
    // 0, 1, 2 of 3.
    RwParticleBatch* b = e->liveBatches;
    if (b == nullptr || b->newPrtIdx < 0 || e->prtClass == nullptr || e->prtClass->table == nullptr) return;
    const size_t size = (size_t)b->prtClass->dataSize;
    RwUInt8* data = RwParticleBatchGetData(b);
    for (RwInt32 i = b->newPrtIdx; i < b->numPrt; ++i)
        fn(data + (size_t)i * size, i - b->newPrtIdx, b->numPrt - b->newPrtIdx);
}

// Create callbacks: the count the declared size holds, and the offsets.

RwParticleEmitter* KeysCreate(RwAtomic*, RwParticleEmitter* e, void*) {
    // Covers the four kinds whatever the class bits say, skipping absent properties. A class with
    // both keys and a flipbook installs this callback twice, and the second run writes the same
    // values again.
    for (const KeyKind& k : {kColourKeys, kTexCoordKeys, kSizeKeys, kFlipbook}) {
        RwUInt8* prop = EmitterProp(e, k.id);
        if (prop == nullptr) continue;
        const RwInt32 n = RwParticleAdvCapacity(k.id, DeclaredSize(e->emtClass->table, k.id));
        // Negative capacity means the declared size cannot even hold the header, so creation fails
        // before anything is written to this property.
        if (n < 0) return nullptr;
        Words(prop)[0] = (RwUInt32)n;
        SetOffsets(prop, k, n);
    }
    return e;
}

RwParticleEmitter* PointListCreate(RwAtomic*, RwParticleEmitter* e, void*) {
    RwUInt8* prop = EmitterProp(e, rwPRTADVPROPPOINTLIST);
    if (prop == nullptr) return e;
    const RwInt32 n =
        RwParticleAdvCapacity(rwPRTADVPROPPOINTLIST, DeclaredSize(e->emtClass->table, rwPRTADVPROPPOINTLIST));
    if (n < 0) return nullptr;
    Words(prop)[0] = (RwUInt32)n;
    return e;
}

// Copies the advanced properties byte for byte into the new emitter, which arrives through data.
// The length is the copy's declared size, so the source's property must be at least that large.
// Several callback sets may install this function; repeating the copy changes nothing.
RwParticleEmitter* KeysClone(RwAtomic*, RwParticleEmitter* source, void* data) {
    auto* e = static_cast<RwParticleEmitter*>(data);
    for (RwUInt32 id : {rwPRTADVPROPCOLORKEYS, rwPRTADVPROPTEXCOORDKEYS, rwPRTADVPROPSIZEKEYS, rwPRTADVPROPFLIPBOOK,
                        rwPRTADVPROPPOINTLIST, rwPRTADVPROPRING, rwPRTADVPROPSPHERE, rwPRTADVPROPTRAIL}) {
        RwUInt8* from = EmitterProp(source, id);
        RwUInt8* to = EmitterProp(e, id);
        if (from != nullptr && to != nullptr)
            std::memcpy(to, from, (size_t)std::max(0, DeclaredSize(e->emtClass->table, id)));
    }
    // The target belongs to the source's neighbourhood. Clearing it lets TrailUpdate pick one from
    // the copy's own links.
    e->trailTarget = nullptr;
    return e;
}

// Shapes.

void PlaceNew(RwParticleEmitter* e, RwUInt8* p, RwInt32 j, RwInt32 count, RwV3d local, const RwV3d* dir,
              RwPrtStdEmitter* s) {
    const RwParticlePropertyTable* pt = e->prtClass->table;
    const RwMatrix* ltm = e->ltm;
    RwV3d world = local;
    if (ltm != nullptr) RwV3dTransformPoint(&world, &local, ltm);
    // A particle class may leave the position out, in which case the position only goes to the
    // tank below.
    if (auto* pos = reinterpret_cast<RwV3d*>(ParticleProp(p, pt, rwPRTPARTICLEPOSITION))) *pos = world;
    auto* tp = rwPrtEmitterProp<RwPrtEmitterPTank>(e, rwPRTEMITTERPTANK);
    // The tank's write pointer already stands past the new records, so the code counts back from
    // it: with count = 3, particle 0 is three strides back and particle 2 one stride back. This
    // holds only after the standard emission has written them and before the pointer moves again.
    if (e->tank != nullptr && tp != nullptr && e->tankWrite[0] != nullptr && (tp->updateFlags & 1u))
        std::memcpy(e->tankWrite[0] - (size_t)(count - j) * (size_t)e->tankStride[0], &world, sizeof(world));
    // A null direction leaves the velocity as it is. The direction is normalised before the
    // transform, so a scale in the matrix also scales the resulting speed. The velocity pointer is
    // not tested here because ShapeEmit has already required that property.
    if (dir != nullptr) {
        RwV3d d = *dir;
        RwV3dNormalize(&d, &d);
        if (ltm != nullptr) RwV3dTransformVector(&d, &d, ltm);
        const RwReal speed = Spread(&s->seed, s->prtInitVel, s->prtInitVelBias);
        *reinterpret_cast<RwV3d*>(ParticleProp(p, pt, rwPRTPARTICLEVELOCITY)) = {d.x * speed, d.y * speed, d.z * speed};
    }
}

// Moves the new particles onto the emitter's shape. Only one shape applies, tried in the order
// point list, ring, sphere; an emitter with none of them is returned unchanged.
RwParticleEmitter* ShapeEmit(RwAtomic*, RwParticleEmitter* e, void*) {
    auto* s = rwPrtEmitterProp<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD);
    if (s == nullptr || e->prtClass == nullptr || e->prtClass->table == nullptr ||
        e->prtClass->table->stdOffsets[rwPRTPARTICLEVELOCITY] < 0)
        return e;
    RwUInt32* seed = &s->seed;
    if (RwUInt8* prop = EmitterProp(e, rwPRTADVPROPPOINTLIST)) {
        auto* h = reinterpret_cast<RwPrtAdvPointList*>(prop);
        const RwInt32 n = (RwInt32)h->numPoints;
        // This also protects the modulo and the clamp below, which need n to be at least 1.
        if (n <= 0 || h->positionSlot == 0) return e;
        const RwV3d* points = reinterpret_cast<const RwV3d*>(prop + 24);
        const RwInt32 capacity =
            RwParticleAdvCapacity(rwPRTADVPROPPOINTLIST, DeclaredSize(e->emtClass->table, rwPRTADVPROPPOINTLIST));
        // The normals start after room for the full capacity of points, not after numPoints, so
        // their place does not depend on how many points are in use. ShapeRead and ShapeWrite use
        // the same address.
        const RwV3d* normals = reinterpret_cast<const RwV3d*>(prop + 24 + 12 * capacity);
        ForNewParticles(e, [&](RwUInt8* p, RwInt32 j, RwInt32 count) {
            // Drawn even when points are taken in turn, so switching the mode does not shift the
            // later draws.
            const RwReal u = SignedFraction(seed);
            RwInt32 index;
            if (h->random) {
                // Rounding to single precision can turn the largest draws into exactly 1. With n =
                // 4 that would give index 4, and the clamp brings it back to 3.
                index = std::clamp((RwInt32)(u * (RwReal)n), 0, n - 1);
            } else {
                index = (RwInt32)h->nextIndex % n;
                // The position in the list is kept in the emitter's property, so the next update
                // goes on where this one stopped. With three points the order is 0, 1, 2, 0.
                h->nextIndex = (RwUInt32)((index + 1) % n);
            }
            const RwV3d at = points[index];
            const RwV3d local = {Spread(seed, at.x, s->emtSize.x), Spread(seed, at.y, s->emtSize.y),
                                 Spread(seed, at.z, s->emtSize.z)};
            RwV3d dir;
            const bool useNormal = h->useNormals != 0 && h->normalSlot != 0;
            if (useNormal) {
                const RwV3d nrm = normals[index];
                dir = {Spread(seed, nrm.x, s->prtInitDirBias.x), Spread(seed, nrm.y, s->prtInitDirBias.y),
                       Spread(seed, nrm.z, s->prtInitDirBias.z)};
            }
            PlaceNew(e, p, j, count, local, useNormal ? &dir : nullptr, s);
        });
    } else if (RwUInt8* ringProp = EmitterProp(e, rwPRTADVPROPRING)) {
        auto* r = reinterpret_cast<RwPrtAdvRing*>(ringProp);
        ForNewParticles(e, [&](RwUInt8* p, RwInt32 j, RwInt32 count) {
            const RwReal theta = (2.0f * RwParticleRandom(seed) - 1.0f) * kPi;
            // The bias only widens the ring outwards, unlike the two-sided Spread: radius 10 with
            // bias 2 gives 10 to 12. The height below is two-sided, so the ring extends that far
            // both above and below its plane.
            const RwReal radius = r->radius + SignedFraction(seed) * r->radiusBias;
            const RwV3d local = {radius * std::sin(theta), radius * std::cos(theta),
                                 (2.0f * RwParticleRandom(seed) - 1.0f) * r->height};
            RwV3d dir;
            if (r->outward) {
                // The cone angle is measured from the local z axis. An angle of 0 points straight
                // along z, and a quarter turn points radially away from the centre.
                const RwReal sa = std::sin(r->coneAngle);
                dir = {Spread(seed, sa * std::sin(theta), s->prtInitDirBias.x),
                       Spread(seed, sa * std::cos(theta), s->prtInitDirBias.y),
                       Spread(seed, std::cos(r->coneAngle), s->prtInitDirBias.z)};
            }
            PlaceNew(e, p, j, count, local, r->outward ? &dir : nullptr, s);
        });
    } else if (RwUInt8* sphereProp = EmitterProp(e, rwPRTADVPROPSPHERE)) {
        auto* sp = reinterpret_cast<RwPrtAdvSphere*>(sphereProp);
        ForNewParticles(e, [&](RwUInt8* p, RwInt32 j, RwInt32 count) {
            const RwReal phi = (2.0f * RwParticleRandom(seed) - 1.0f) * kPi;
            // An even draw of z together with an even angle spreads points evenly over the
            // sphere's surface; drawing two angles instead would crowd them at the poles. For z =
            // 0.6 the circle at that height has radius 0.8.
            const RwReal z = 2.0f * RwParticleRandom(seed) - 1.0f;
            const RwReal sz = std::sqrt(std::max(0.0f, 1.0f - z * z));
            const RwReal radius = sp->radius + SignedFraction(seed) * sp->radiusBias;
            const RwV3d local = {radius * std::cos(phi) * sz, radius * std::sin(phi) * sz, radius * z};
            // The offset from the centre doubles as the outward direction, since PlaceNew
            // normalises it.
            PlaceNew(e, p, j, count, local, sp->outward ? &local : nullptr, s);
        });
    }
    return e;
}

// Trails.

RwParticleEmitter* TrailEmit(RwAtomic*, RwParticleEmitter* e, void*) {
    auto* s = rwPrtEmitterProp<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD);
    auto* trail = reinterpret_cast<RwPrtAdvTrail*>(EmitterProp(e, rwPRTADVPROPTRAIL));
    if (s == nullptr || trail == nullptr) return e;
    ForNewParticles(e, [&](RwUInt8* p, RwInt32, RwInt32) {
        const RwParticlePropertyTable* pt = e->prtClass->table;
        RwUInt8* prt = ParticleProp(p, pt, rwPRTADVPROPTRAIL);
        if (prt == nullptr) return;
        RwReal* t = Floats(prt);
        auto* sp = reinterpret_cast<RwPrtStdParticle*>(ParticleProp(p, pt, rwPRTPARTICLESTANDARD));
        const RwReal age = sp != nullptr ? sp->currTime : 0.0f;
        // The first float is the particle time at which the next trail emission falls due, the
        // second the interval after it. A particle born at time 1.0 with delay 0.5 and period 0.2,
        // without biases, is due after 1.5 and then after 1.7.
        t[0] = age + Spread(&s->seed, trail->delay, trail->delayBias);
        t[1] = Spread(&s->seed, trail->period, trail->periodBias);
    });
    return e;
}

// Set while a trail is feeding its target. The target's update can reach TrailUpdate again, and
// the nested call then returns at once, so trails do not cascade. There is one flag for all
// emitters, not one per emitter.
RwBool g_inTrail = FALSE;

// For each living particle that is due, turns the atomic's frame to the particle's position and
// direction and runs one update of the target emitter from there. It borrows the frame, the
// target's clock and its flags. The borrowed matrix and clock must be put back afterwards.
RwParticleBatch* TrailUpdate(RwParticleEmitter* e, RwParticleBatch* b, void* data) {
    const RwReal dt = *static_cast<const RwReal*>(data);
    const RwParticlePropertyTable* pt = b->prtClass->table;
    RwAtomic* atomic = e->atomic;
    RwFrame* frame = atomic != nullptr ? RwAtomicGetFrame(atomic) : nullptr;
    if (pt == nullptr || e->tank == nullptr || e->tankRead[0] == nullptr || frame == nullptr ||
        EmitterProp(e, rwPRTADVPROPTRAIL) == nullptr || g_inTrail)
        return b;
    // Without an explicit target the next linked emitter is taken and remembered. An emitter whose
    // link points to itself is alone and gets none.
    if (e->trailTarget == nullptr && e->link.next != &e->link)
        e->trailTarget = reinterpret_cast<RwParticleEmitter*>(e->link.next);
    RwParticleEmitter* target = e->trailTarget;
    // A trail never emits into its own emitter: that would re-enter this update.
    if (target == nullptr || target == e) return b;
    auto* ts = rwPrtEmitterProp<RwPrtStdEmitter>(target, rwPRTEMITTERSTANDARD);
    if (ts == nullptr) return b;
    // A full copy, because the loop overwrites this matrix for each emitting particle.
    const RwMatrix saved = *RwFrameGetMatrix(frame);
    const size_t size = (size_t)b->prtClass->dataSize;
    RwUInt8* base = RwParticleBatchGetData(b);
    g_inTrail = TRUE;
    for (RwInt32 i = 0; i < b->numPrt; ++i) {
        RwUInt8* p = base + (size_t)i * size;
        auto* sp = reinterpret_cast<RwPrtStdParticle*>(ParticleProp(p, pt, rwPRTPARTICLESTANDARD));
        RwReal* trail = Floats(ParticleProp(p, pt, rwPRTADVPROPTRAIL));
        auto* v = reinterpret_cast<RwV3d*>(ParticleProp(p, pt, rwPRTPARTICLEVELOCITY));
        auto* tp = rwPrtEmitterProp<RwPrtEmitterPTank>(e, rwPRTEMITTERPTANK);
        // Leaves the loop by break, not return, so that the flag and the frame are still restored
        // below. It also stops at the first particle whose record number reaches the tank's
        // maximum, since its position could not be read.
        if (sp == nullptr || trail == nullptr || v == nullptr || tp == nullptr || e->tankRecords + i >= tp->maxPrt)
            break;
        // Skips particles past their end and those not yet due. Written with negations, the tests
        // also skip a particle whose times are not numbers.
        if (!(sp->currTime < sp->endTime) || !(trail[0] < sp->currTime)) continue;
        RwV3d d = *v;
        RwV3dNormalize(&d, &d);
        const RwReal ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
        // Picks the axis along which the direction is smallest, so the two are never parallel and
        // the cross product does not vanish. For d = (0, 0, 1) this is the y axis, which gives
        // right = (1, 0, 0) and up = (0, 1, 0).
        const RwV3d axis = (az <= ay && az <= ax) ? RwV3d{0, 0, 1} : (ay <= ax ? RwV3d{0, 1, 0} : RwV3d{1, 0, 0});
        RwMatrix* m = RwFrameGetMatrix(frame);
        m->right = {axis.y * d.z - axis.z * d.y, axis.z * d.x - axis.x * d.z, axis.x * d.y - axis.y * d.x};
        m->up = {d.y * m->right.z - d.z * m->right.y, d.z * m->right.x - d.x * m->right.z,
                 d.x * m->right.y - d.y * m->right.x};
        m->at = d;
        // The position comes from the tank, at the batch's read pointer plus i strides, and not
        // from the particle record.
        std::memcpy(&m->pos, e->tankRead[0] + (size_t)i * (size_t)e->tankStride[0], sizeof(RwV3d));
        RwMatrixUpdate(m);
        RwFrameMarkDirty(frame);
        target->ltm = RwFrameGetWorldMatrix(frame);
        const RwReal time = ts->currTime, next = ts->emtEmitTime;
        // Sets the target's clock and its next emission time to the same value, the particle's
        // age, so that the emission is due in the update below. Both are restored after it.
        ts->currTime = ts->emtEmitTime = sp->currTime;
        target->flags = (target->flags & ~rwEMITTERFLAGUPDATEPARTICLE) | 0x108;
        RwParticleEmitterUpdate(atomic, target, &dt);
        // The flags are not saved: the 0x108 bits end up clear and the update-particle flag ends
        // up set, whatever they were before the call.
        target->flags = (target->flags & ~0x108u) | rwEMITTERFLAGUPDATEPARTICLE;
        ts->currTime = time;
        ts->emtEmitTime = next;
        // Advances by one period per update, even when several have passed. A particle that is
        // behind therefore catches up one emission at a time over the following updates.
        trail[0] += trail[1];
    }
    g_inTrail = FALSE;
    *RwFrameGetMatrix(frame) = saved;
    RwFrameMarkDirty(frame);
    // The result is dropped; the call is made for its effect on the frame's world matrix, to which
    // the target's ltm still points after the loop.
    RwFrameGetWorldMatrix(frame);
    return b;
}

// Key-framed animation.

void KeyEmitOne(RwParticleEmitter* e, RwPrtStdEmitter* s, const KeyKind& k, RwUInt8* p) {
    RwUInt8* prop = EmitterProp(e, k.id);
    const RwParticlePropertyTable* pt = e->prtClass->table;
    const RwInt32 n = (RwInt32)Words(prop)[0];
    RwUInt8* prt = ParticleProp(p, pt, k.id);
    RwUInt8* standard = ParticleProp(p, pt, k.standard);
    auto* sp = reinterpret_cast<RwPrtStdParticle*>(ParticleProp(p, pt, rwPRTPARTICLESTANDARD));
    if (n <= 0 || prt == nullptr || standard == nullptr || sp == nullptr) return;
    const RwReal life = sp->endTime;
    RwUInt32* seed = &s->seed;
    RwReal* times = Floats(prt + 4);
    auto key = [&](RwInt32 i) { return Floats(prop + k.header + i * k.keyBytes); };
    RwReal y0[4], prev[4], next[4];
    const RwReal t0 = Spread(seed, key(0)[0], key(0)[1]);
    for (RwInt32 c = 0; c < k.components; ++c)
        prev[c] = y0[c] = Spread(seed, KeyValue(k, key(0), c), KeyBias(k, key(0), c));
    RwReal tPrev = t0;
    auto store = [&](RwInt32 i, RwReal f, const RwReal* y) {
        for (RwInt32 c = 0; c < k.components; ++c) {
            // The intercept is the line carried back to t = 0. A key of 10 at 0.25 followed by 20
            // at 0.75 gives slope 20 and intercept 5, so at t = 0.5 the value is 5 + 10 = 15.
            const RwReal slope = (y[c] - prev[c]) * f;
            *Slope(k, prt, n, i, c) = slope;
            *Intercept(k, prt, n, i, c) = prev[c] - tPrev * slope;
        }
    };
    for (RwInt32 i = 1; i < n; ++i) {
        const RwReal t = Spread(seed, key(i)[0], key(i)[1]);
        // Stored in the particle's time units, since KeysUpdate compares it with currTime. Entry i
        // - 1 is the moment at which line i - 1 takes over.
        times[i - 1] = tPrev * life;
        // Biases can push a key onto or before its predecessor. The factor 0 then gives a flat
        // line at the previous value instead of a division by zero or a negative span.
        const RwReal f = t > tPrev ? 1.0f / (t - tPrev) : 0.0f;
        for (RwInt32 c = 0; c < k.components; ++c)
            next[c] = Spread(seed, KeyValue(k, key(i), c), KeyBias(k, key(i), c));
        store(i - 1, f, next);
        // Time and values move on only after store, which still needs the previous key's as the
        // start of the line.
        tPrev = t;
        std::memcpy(prev, next, sizeof(prev));
    }
    times[n - 1] = tPrev * life;
    // The last line runs from the last key to the standard property's end value at t = 1. It must
    // be computed before the lead-in below overwrites the change. If the last key lies at or past
    // 1, its value is held instead.
    RwReal end[4];
    for (RwInt32 c = 0; c < k.components; ++c)
        end[c] = Start(k, standard)[c] + Change(k, standard)[c];
    store(n - 1, tPrev < 1.0f ? 1.0f / (1.0f - tPrev) : 0.0f, end);
    Words(prt)[0] = 0;
    // The lead-in from the standard start to the first key.
    for (RwInt32 c = 0; c < k.components; ++c)
        Change(k, standard)[c] = t0 > 0.0f ? (y0[c] - Start(k, standard)[c]) / t0 : 0.0f;
}

// Checks the kinds before touching a particle: if one has more keys than the particle class can
// hold, none of them is animated.
RwParticleEmitter* KeysEmit(RwAtomic*, RwParticleEmitter* e, void*) {
    auto* s = rwPrtEmitterProp<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD);
    if (s == nullptr) return e;
    bool any = false;
    for (const KeyKind& k : kKeyKinds)
        if (KeyCount(e, k) > 0 && !ParticleFits(e->prtClass, k, KeyCount(e, k)))
            return e;  // the stream read refuses such classes; made in code, they animate nothing
        else
            any = any || KeyCount(e, k) > 0;
    if (!any) return e;
    ForNewParticles(e, [&](RwUInt8* p, RwInt32, RwInt32) {
        for (const KeyKind& k : kKeyKinds)
            if (KeyCount(e, k) > 0) KeyEmitOne(e, s, k, p);
    });
    return e;
}

// Runs before the standard update, and switches a particle to its next line by overwriting the
// start and change that the standard property holds.
RwParticleBatch* KeysUpdate(RwParticleEmitter* e, RwParticleBatch* b, void* data) {
    const RwReal dt = *static_cast<const RwReal*>(data);
    const RwParticlePropertyTable* pt = b->prtClass->table;
    if (pt == nullptr) return b;
    const size_t size = (size_t)b->prtClass->dataSize;
    RwUInt8* base = RwParticleBatchGetData(b);
    for (const KeyKind& k : kKeyKinds) {
        const RwInt32 n = KeyCount(e, k);
        if (n <= 0 || !ParticleFits(b->prtClass, k, n)) continue;
        for (RwInt32 i = 0; i < b->numPrt; ++i) {
            RwUInt8* p = base + (size_t)i * size;
            auto* sp = reinterpret_cast<RwPrtStdParticle*>(ParticleProp(p, pt, rwPRTPARTICLESTANDARD));
            RwUInt8* prt = ParticleProp(p, pt, k.id);
            RwUInt8* standard = ParticleProp(p, pt, k.standard);
            if (sp == nullptr) continue;
            RwUInt32& index = Words(prt)[0];
            // The comparison uses the time the particle will have after this step, so a line due
            // at 1.0 starts now when currTime is 0.9 and dt is 0.2. At most one line is activated
            // per kind and update, so closely spaced keys take several updates. Once the index
            // reaches n, the last line stays.
            if ((RwInt32)index >= n || Floats(prt + 4)[index] > sp->currTime + dt) continue;
            for (RwInt32 c = 0; c < k.components; ++c) {
                Start(k, standard)[c] = *Intercept(k, prt, n, (RwInt32)index, c);
                Change(k, standard)[c] = *Slope(k, prt, n, (RwInt32)index, c);
            }
            ++index;
        }
    }
    return b;
}

// Flipbooks.

RwParticleEmitter* FlipbookEmit(RwAtomic*, RwParticleEmitter* e, void*) {
    // Gives each particle its own randomised switch times and texture coordinate pairs. Key floats
    // 2 and 3 with biases 4 and 5 form the first pair, 6 and 7 with biases 8 and 9 the second.
    auto* s = rwPrtEmitterProp<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD);
    const RwInt32 n = KeyCount(e, kFlipbook);
    if (s == nullptr || n <= 0 || !ParticleFits(e->prtClass, kFlipbook, n)) return e;
    RwUInt8* prop = EmitterProp(e, rwPRTADVPROPFLIPBOOK);
    ForNewParticles(e, [&](RwUInt8* p, RwInt32, RwInt32) {
        const RwParticlePropertyTable* pt = e->prtClass->table;
        RwUInt8* prt = ParticleProp(p, pt, rwPRTADVPROPFLIPBOOK);
        auto* sp = reinterpret_cast<RwPrtStdParticle*>(ParticleProp(p, pt, rwPRTPARTICLESTANDARD));
        auto* uv = reinterpret_cast<RwPrtParticleTexCoords*>(ParticleProp(p, pt, rwPRTPARTICLETEXCOORDS));
        if (sp == nullptr) return;
        for (RwInt32 i = 0; i < n; ++i) {
            const RwReal* key = Floats(prop + kFlipbook.header + i * kFlipbook.keyBytes);
            Floats(prt + 4)[i] = Spread(&s->seed, key[0], key[1]) * sp->endTime;
            // For n = 2 the first pairs lie at bytes 12 and 20 and the second pairs at 28 and 36,
            // which ends at 44, the size ParticleBytes asks for.
            RwReal* a = Floats(prt + 4 + 4 * n + 8 * i);
            RwReal* b = Floats(prt + 4 + 12 * n + 8 * i);
            a[0] = Spread(&s->seed, key[2], key[4]);
            a[1] = Spread(&s->seed, key[3], key[5]);
            b[0] = Spread(&s->seed, key[6], key[8]);
            b[1] = Spread(&s->seed, key[7], key[9]);
        }
        Words(prt)[0] = 0;
        // With no change over life the coordinates stay fixed between switches. FlipbookUpdate
        // then only has to replace the start values.
        for (RwReal& d : uv->delta)
            d = 0.0f;
    });
    return e;
}

// Uses the same look-ahead and one-step-per-update rule as KeysUpdate, but jumps to the new
// coordinates without blending. Before the first switch time the particle keeps its standard
// start.
RwParticleBatch* FlipbookUpdate(RwParticleEmitter* e, RwParticleBatch* b, void* data) {
    const RwReal dt = *static_cast<const RwReal*>(data);
    const RwParticlePropertyTable* pt = b->prtClass->table;
    const RwInt32 n = KeyCount(e, kFlipbook);
    if (pt == nullptr || n <= 0 || !ParticleFits(b->prtClass, kFlipbook, n)) return b;
    const size_t size = (size_t)b->prtClass->dataSize;
    RwUInt8* base = RwParticleBatchGetData(b);
    for (RwInt32 i = 0; i < b->numPrt; ++i) {
        RwUInt8* p = base + (size_t)i * size;
        auto* sp = reinterpret_cast<RwPrtStdParticle*>(ParticleProp(p, pt, rwPRTPARTICLESTANDARD));
        RwUInt8* prt = ParticleProp(p, pt, rwPRTADVPROPFLIPBOOK);
        auto* uv = reinterpret_cast<RwPrtParticleTexCoords*>(ParticleProp(p, pt, rwPRTPARTICLETEXCOORDS));
        if (sp == nullptr) continue;
        RwUInt32& index = Words(prt)[0];
        if ((RwInt32)index >= n || Floats(prt + 4)[index] > sp->currTime + dt) continue;
        const RwReal* a = Floats(prt + 4 + 4 * n + 8 * (RwInt32)index);
        const RwReal* bb = Floats(prt + 4 + 12 * n + 8 * (RwInt32)index);
        uv->start[0] = a[0];
        uv->start[1] = a[1];
        uv->start[2] = bb[0];
        uv->start[3] = bb[1];
        ++index;
    }
    return b;
}

// Streams.

bool ReadWords(RwStream* s, void* out, RwUInt32 n) { return n == 0 || RwStreamReadInt32(s, out, 4 * n) != nullptr; }
bool WriteWords(RwStream* s, const void* in, RwUInt32 n) {
    return n == 0 || RwStreamWriteInt32(s, in, 4 * n) != nullptr;
}
// Returns false so that it can end a bool function directly, or stand before a comma and nullptr
// in a callback.
bool Refuse() {
    RwErrorRaise(rwID_PARTICLEADVPLUGIN, rwERRORREAD);
    return false;
}

// Reads the data of each shape property present, in the order point list, ring, sphere. ShapeWrite
// and ShapeSize must follow the same order and the same conditions.
RwParticleEmitter* ShapeRead(RwAtomic*, RwParticleEmitter* e, void* data) {
    auto* s = static_cast<RwStream*>(data);
    if (RwUInt8* prop = EmitterProp(e, rwPRTADVPROPPOINTLIST)) {
        auto* h = reinterpret_cast<RwPrtAdvPointList*>(prop);
        const RwInt32 capacity =
            RwParticleAdvCapacity(rwPRTADVPROPPOINTLIST, DeclaredSize(e->emtClass->table, rwPRTADVPROPPOINTLIST));
        RwUInt32 w[4];
        // The count is checked against the capacity before the points are read, because it sets
        // how many bytes go into the property. The flags must be exactly 0 or 1.
        if (capacity < 0 || !ReadWords(s, w, 4) || w[0] > (RwUInt32)capacity || w[1] > 1 || w[2] > 1 || w[3] > 1)
            return Refuse(), nullptr;
        h->numPoints = w[0];
        h->useNormals = w[1];
        h->random = w[2];
        h->positionSlot = w[3];
        h->nextIndex = 0;
        if (w[3] && !ReadWords(s, prop + 24, 3 * w[0])) return Refuse(), nullptr;
        RwUInt32 hasNormals = 0;
        if (!ReadWords(s, &hasNormals, 1) || hasNormals > 1) return Refuse(), nullptr;
        if (hasNormals && !ReadWords(s, prop + 24 + 12 * capacity, 3 * w[0])) return Refuse(), nullptr;
        // Emitting along normals needs them.
        if (h->useNormals && !hasNormals) return Refuse(), nullptr;
        h->normalSlot = hasNormals;
    }
    if (RwUInt8* prop = EmitterProp(e, rwPRTADVPROPRING))
        if (!ReadWords(s, prop, 5) || Words(prop)[3] > 1) return Refuse(), nullptr;
    if (RwUInt8* prop = EmitterProp(e, rwPRTADVPROPSPHERE))
        if (!ReadWords(s, prop, 3) || Words(prop)[2] > 1) return Refuse(), nullptr;
    return e;
}

RwParticleEmitter* ShapeWrite(RwAtomic*, RwParticleEmitter* e, void* data) {
    auto* s = static_cast<RwStream*>(data);
    if (RwUInt8* prop = EmitterProp(e, rwPRTADVPROPPOINTLIST)) {
        auto* h = reinterpret_cast<RwPrtAdvPointList*>(prop);
        const RwInt32 capacity =
            RwParticleAdvCapacity(rwPRTADVPROPPOINTLIST, DeclaredSize(e->emtClass->table, rwPRTADVPROPPOINTLIST));
        // Flags are reduced to 0 or 1 because ShapeRead refuses other values.
        const RwUInt32 head[4] = {h->numPoints, h->useNormals ? 1u : 0u, h->random ? 1u : 0u,
                                  h->positionSlot ? 1u : 0u};
        const RwUInt32 hasNormals = h->normalSlot ? 1u : 0u;
        if (!WriteWords(s, head, 4) || (head[3] && !WriteWords(s, prop + 24, 3 * h->numPoints)) ||
            !WriteWords(s, &hasNormals, 1) ||
            (hasNormals && !WriteWords(s, prop + 24 + 12 * capacity, 3 * h->numPoints)))
            return nullptr;
    }
    if (RwUInt8* prop = EmitterProp(e, rwPRTADVPROPRING))
        if (!WriteWords(s, prop, 5)) return nullptr;
    if (RwUInt8* prop = EmitterProp(e, rwPRTADVPROPSPHERE))
        if (!WriteWords(s, prop, 3)) return nullptr;
    return e;
}

RwParticleEmitter* ShapeSize(RwAtomic*, RwParticleEmitter* e, void* data) {
    RwInt32 size = 0;
    if (RwUInt8* prop = EmitterProp(e, rwPRTADVPROPPOINTLIST)) {
        auto* h = reinterpret_cast<RwPrtAdvPointList*>(prop);
        // The 20 bytes are the four head words and the word that says whether normals follow. Ten
        // points with positions and normals take 20 + 120 + 120 = 260 bytes.
        size +=
            20 + (h->positionSlot ? 12 * (RwInt32)h->numPoints : 0) + (h->normalSlot ? 12 * (RwInt32)h->numPoints : 0);
    }
    if (EmitterProp(e, rwPRTADVPROPRING)) size += 20;
    if (EmitterProp(e, rwPRTADVPROPSPHERE)) size += 12;
    *static_cast<RwInt32*>(data) = size;
    return e;
}

RwParticleEmitter* TrailRead(RwAtomic*, RwParticleEmitter* e, void* data) {
    RwUInt8* prop = EmitterProp(e, rwPRTADVPROPTRAIL);
    if (prop != nullptr && !ReadWords(static_cast<RwStream*>(data), prop, 4)) return Refuse(), nullptr;
    return e;
}
RwParticleEmitter* TrailWrite(RwAtomic*, RwParticleEmitter* e, void* data) {
    RwUInt8* prop = EmitterProp(e, rwPRTADVPROPTRAIL);
    return prop == nullptr || WriteWords(static_cast<RwStream*>(data), prop, 4) ? e : nullptr;
}
RwParticleEmitter* TrailSize(RwAtomic*, RwParticleEmitter* e, void* data) {
    *static_cast<RwInt32*>(data) = EmitterProp(e, rwPRTADVPROPTRAIL) != nullptr ? 16 : 0;
    return e;
}

// Key data of one kind: the count, then its keys.
bool ReadKeys(RwStream* s, RwParticleEmitter* e, const KeyKind& k) {
    RwUInt8* prop = EmitterProp(e, k.id);
    if (prop == nullptr) return true;
    const RwInt32 capacity = RwParticleAdvCapacity(k.id, DeclaredSize(e->emtClass->table, k.id));
    RwUInt32 n = 0;
    if (capacity < 0 || !ReadWords(s, &n, 1) || n > (RwUInt32)capacity) return Refuse();
    // The particles must be able to hold what the keys make of them.
    if (n > 0 && !ParticleFits(e->prtClass, k, (RwInt32)n)) return Refuse();
    if (!ReadWords(s, prop + k.header, n * (RwUInt32)k.keyBytes / 4)) return Refuse();
    // The count is stored only after the keys have been read, so a failed read leaves the old one
    // in place. The offsets follow because they depend on it.
    Words(prop)[0] = n;
    SetOffsets(prop, k, (RwInt32)n);
    return true;
}

bool WriteKeys(RwStream* s, RwParticleEmitter* e, const KeyKind& k) {
    RwUInt8* prop = EmitterProp(e, k.id);
    if (prop == nullptr) return true;
    const RwUInt32 n = Words(prop)[0];
    // Stops a count that has outgrown the property from making the write run past its end. Unlike
    // a failed read, this raises no error.
    if (n > (RwUInt32)RwParticleAdvCapacity(k.id, DeclaredSize(e->emtClass->table, k.id))) return false;
    return WriteWords(s, &n, 1) && WriteWords(s, prop + k.header, n * (RwUInt32)k.keyBytes / 4);
}

RwInt32 KeysBytes(RwParticleEmitter* e, const KeyKind& k) {
    RwUInt8* prop = EmitterProp(e, k.id);
    // Three colour keys take 4 + 120 = 124 bytes, the same as WriteKeys puts out.
    return prop == nullptr ? 0 : 4 + (RwInt32)Words(prop)[0] * k.keyBytes;
}

// The kinds are read one after another without a tag, so the order of kKeyKinds is part of the
// stream format, here and in KeysWrite.
RwParticleEmitter* KeysRead(RwAtomic*, RwParticleEmitter* e, void* data) {
    for (const KeyKind& k : kKeyKinds)
        if (!ReadKeys(static_cast<RwStream*>(data), e, k)) return nullptr;
    return e;
}
RwParticleEmitter* KeysWrite(RwAtomic*, RwParticleEmitter* e, void* data) {
    for (const KeyKind& k : kKeyKinds)
        if (!WriteKeys(static_cast<RwStream*>(data), e, k)) return nullptr;
    return e;
}
RwParticleEmitter* KeysSize(RwAtomic*, RwParticleEmitter* e, void* data) {
    RwInt32 size = 0;
    for (const KeyKind& k : kKeyKinds)
        size += KeysBytes(e, k);
    *static_cast<RwInt32*>(data) = size;
    return e;
}
RwParticleEmitter* FlipbookRead(RwAtomic*, RwParticleEmitter* e, void* data) {
    return ReadKeys(static_cast<RwStream*>(data), e, kFlipbook) ? e : nullptr;
}
RwParticleEmitter* FlipbookWrite(RwAtomic*, RwParticleEmitter* e, void* data) {
    return WriteKeys(static_cast<RwStream*>(data), e, kFlipbook) ? e : nullptr;
}
RwParticleEmitter* FlipbookSize(RwAtomic*, RwParticleEmitter* e, void* data) {
    *static_cast<RwInt32*>(data) = KeysBytes(e, kFlipbook);
    return e;
}

// Tables of files before version 3 declare the advanced properties at their old sizes.
RwParticlePropertyTable* TableRead(RwParticlePropertyTable* t) {
    // An empty table returns here as well, because the next line reads its first entry.
    if (RwParticleStreamVersion() >= 3 || t->numProps == 0) return t;
    // The first property's size decides which kind of table this is, and with it whether sizes
    // shrink or grow. An emitter property declared at 100 bytes with k = 0 becomes 112; a particle
    // property too small for its reduction ends at 0, not below.
    const bool particles = t->sizes[0] == 16;
    static constexpr RwInt32 kParticleShrink[4] = {12, 20, 12, 12};
    static constexpr RwInt32 kEmitterGrow[4] = {12, 20, 20, 12};
    for (RwInt32 i = 0; i < t->numProps; ++i) {
        const RwUInt32 id = t->ids[i];
        if (id < rwPRTADVPROPCOLORKEYS || id > rwPRTADVPROPSIZEKEYS) continue;
        const RwInt32 k = (RwInt32)(id - rwPRTADVPROPCOLORKEYS);
        t->declaredSizes[i] =
            particles ? std::max(0, t->declaredSizes[i] - kParticleShrink[k]) : t->declaredSizes[i] + kEmitterGrow[k];
    }
    // Comes after the loop, so that the table is updated once, from the final sizes.
    RwParticlePropertyTableUpdate(t);
    return t;
}

// The table hook is installed while the engine is open and removed in EngineClose, whereas the
// class setup hooks are installed at plugin attach.
void* EngineOpen(void* engine, RwInt32, RwInt32) {
    RwParticleSetPropertyTableReadCallback(TableRead);
    return engine;
}
void* EngineClose(void* engine, RwInt32, RwInt32) {
    RwParticleSetPropertyTableReadCallback(nullptr);
    return engine;
}

}  // namespace

RwInt32 RwParticleAdvHeaderSize(RwUInt32 id) {
    switch (id) {
    case rwPRTADVPROPPOINTLIST: return 24;
    case rwPRTADVPROPCOLORKEYS: return kColourKeys.header;
    case rwPRTADVPROPTEXCOORDKEYS: return kTexCoordKeys.header;
    case rwPRTADVPROPSIZEKEYS: return kSizeKeys.header;
    case rwPRTADVPROPFLIPBOOK: return kFlipbook.header;
    default: return 0;
    }
}

// Returns how many whole elements fit behind the header, or -1 for a size below the header or an
// id without elements. A colour property of 140 bytes holds (140 - 20) / 40 = 3 keys, and so does
// one of 150. A size equal to the header gives 0, which is valid.
RwInt32 RwParticleAdvCapacity(RwUInt32 id, RwInt32 declared) {
    RwInt32 element = 0;
    switch (id) {
    // One point takes 24 bytes because room for a 12-byte normal is counted with each 12-byte
    // position, whether normals are used or not.
    case rwPRTADVPROPPOINTLIST: element = 24; break;
    case rwPRTADVPROPCOLORKEYS: element = kColourKeys.keyBytes; break;
    case rwPRTADVPROPTEXCOORDKEYS: element = kTexCoordKeys.keyBytes; break;
    case rwPRTADVPROPSIZEKEYS: element = kSizeKeys.keyBytes; break;
    case rwPRTADVPROPFLIPBOOK: element = kFlipbook.keyBytes; break;
    default: return -1;
    }
    const RwInt32 header = RwParticleAdvHeaderSize(id);
    return declared < header ? -1 : (declared - header) / element;
}

// Smallest declared sizes of the advanced properties that the callbacks read and write
// as records: emitter side, then particle side (0: no record there).
static RwInt32 MinimumSize(RwUInt32 id, bool emitter) {
    switch (id) {
    case rwPRTADVPROPTRAIL: return emitter ? (RwInt32)sizeof(RwPrtAdvTrail) : 8;
    case rwPRTADVPROPRING: return emitter ? (RwInt32)sizeof(RwPrtAdvRing) : 0;
    case rwPRTADVPROPSPHERE: return emitter ? (RwInt32)sizeof(RwPrtAdvSphere) : 0;
    case rwPRTADVPROPPOINTLIST:
    case rwPRTADVPROPCOLORKEYS:
    case rwPRTADVPROPTEXCOORDKEYS:
    case rwPRTADVPROPSIZEKEYS:
    // On the particle side only the index word is required here. The room for the keys depends on
    // the emitter's count and is checked by ParticleFits.
    case rwPRTADVPROPFLIPBOOK: return emitter ? RwParticleAdvHeaderSize(id) : 4;
    default: return 0;
    }
}

// A table whose advanced properties are declared too small for their records cannot be
// used: a file could otherwise make the callbacks write past them.
static bool AdvancedFit(const RwParticlePropertyTable* t, bool emitter) {
    if (t == nullptr) return true;
    // Ids without a minimum compare against 0, so they fail only if a negative size is declared.
    for (RwInt32 i = 0; i < t->numProps; ++i)
        if (t->declaredSizes[i] < MinimumSize(t->ids[i], emitter)) {
            RwErrorRaise(rwID_PARTICLEADVPLUGIN, rwERRORREAD);
            return false;
        }
    return true;
}

RwParticleEmitterClass* RwParticleAdvEmitterClassSetup(RwParticleEmitterClass* c) {
    if (!AdvancedFit(c->table, true)) return nullptr;
    // Five is the largest possible number: the standard set, one shape, trail, keys and flipbook.
    // Adding another feature means enlarging this array.
    RwParticleEmitterCallBackArray sets[5] = {};
    RwInt32 n = 0;
    // The standard set goes first because the added emit callbacks work on the particles it makes.
    sets[n++] = *RwParticleStandardEmitterCallBacks();
    // The shape is a value within a mask, not a set of bits, so a class has at most one. The
    // trail, key and flipbook bits can be combined freely.
    const RwUInt32 shape = c->id & rwPRTADVSHAPEMASK;
    if (shape == rwPRTADVSHAPEPOINTLIST || shape == rwPRTADVSHAPERING || shape == rwPRTADVSHAPESPHERE) {
        RwParticleEmitterCallBackArray& s = sets[n++];
        s.slot[rwEMITTERCALLBACKEMIT] = ShapeEmit;
        s.slot[rwEMITTERCALLBACKSTREAMREAD] = ShapeRead;
        s.slot[rwEMITTERCALLBACKSTREAMWRITE] = ShapeWrite;
        s.slot[rwEMITTERCALLBACKSTREAMGETSIZE] = ShapeSize;
        s.slot[rwEMITTERCALLBACKCLONE] = KeysClone;
        // The ring and the sphere have no count to initialise, so they need no create callback.
        if (shape == rwPRTADVSHAPEPOINTLIST) s.slot[rwEMITTERCALLBACKCREATE] = PointListCreate;
    }
    if (c->id & rwPRTADVTRAIL) {
        RwParticleEmitterCallBackArray& s = sets[n++];
        s.slot[rwEMITTERCALLBACKEMIT] = TrailEmit;
        s.slot[rwEMITTERCALLBACKSTREAMREAD] = TrailRead;
        s.slot[rwEMITTERCALLBACKSTREAMWRITE] = TrailWrite;
        s.slot[rwEMITTERCALLBACKSTREAMGETSIZE] = TrailSize;
        s.slot[rwEMITTERCALLBACKCLONE] = KeysClone;
    }
    if (c->id & (rwPRTADVKEYCOLOR | rwPRTADVKEYTEXCOORDS | rwPRTADVKEYSIZE)) {
        RwParticleEmitterCallBackArray& s = sets[n++];
        s.slot[rwEMITTERCALLBACKEMIT] = KeysEmit;
        s.slot[rwEMITTERCALLBACKSTREAMREAD] = KeysRead;
        s.slot[rwEMITTERCALLBACKSTREAMWRITE] = KeysWrite;
        s.slot[rwEMITTERCALLBACKSTREAMGETSIZE] = KeysSize;
        s.slot[rwEMITTERCALLBACKCREATE] = KeysCreate;
        s.slot[rwEMITTERCALLBACKCLONE] = KeysClone;
    }
    if (c->id & rwPRTADVFLIPBOOK) {
        RwParticleEmitterCallBackArray& s = sets[n++];
        s.slot[rwEMITTERCALLBACKEMIT] = FlipbookEmit;
        s.slot[rwEMITTERCALLBACKSTREAMREAD] = FlipbookRead;
        s.slot[rwEMITTERCALLBACKSTREAMWRITE] = FlipbookWrite;
        s.slot[rwEMITTERCALLBACKSTREAMGETSIZE] = FlipbookSize;
        s.slot[rwEMITTERCALLBACKCREATE] = KeysCreate;
        s.slot[rwEMITTERCALLBACKCLONE] = KeysClone;
    }
    return RwParticleEmitterClassSetCallBack(c, n, sets);
}

RwParticleClass* RwParticleAdvParticleClassSetup(RwParticleClass* c) {
    if (!AdvancedFit(c->table, false)) return nullptr;
    RwParticleCallBackArray sets[4] = {};
    RwInt32 n = 0;
    if (c->id & rwPRTADVTRAIL) sets[n++].slot[rwPARTICLECALLBACKUPDATE] = TrailUpdate;
    if (c->id & (rwPRTADVKEYCOLOR | rwPRTADVKEYTEXCOORDS | rwPRTADVKEYSIZE))
        sets[n++].slot[rwPARTICLECALLBACKUPDATE] = KeysUpdate;
    if (c->id & rwPRTADVFLIPBOOK) sets[n++].slot[rwPARTICLECALLBACKUPDATE] = FlipbookUpdate;
    // The standard set goes last here, in contrast to the emitter class. The added updates must
    // see the particle's time before this step, as their currTime + dt shows, and set the values
    // the standard update then works with.
    sets[n++] = *RwParticleStandardParticleCallBacks();
    return RwParticleClassSetCallBack(c, n, sets);
}

RwBool RwParticleAdvPluginAttach(void) {
    // Registers no extra memory in the engine, only the open and close calls. If that fails, the
    // class setup hooks are not installed.
    if (RwEngineRegisterPlugin(0, rwID_PARTICLEADVPLUGIN, EngineOpen, EngineClose) < 0) return FALSE;
    RwParticleSetEmitterClassSetupCallback(RwParticleAdvEmitterClassSetup);
    RwParticleSetParticleClassSetupCallback(RwParticleAdvParticleClassSetup);
    return TRUE;
}
