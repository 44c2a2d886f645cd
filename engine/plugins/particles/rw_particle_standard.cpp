// The standard emitter and particle callbacks: creation defaults, random emission from
// a box with direction, speed and life spreads, gravity, animated size, colour,
// rotation and texture coordinates, and output of every live particle into the tank.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_v3d.h"
#include "engine/plugins/particles/rw_particles.h"
#include "engine/plugins/particles/rw_particles_local.h"
#include "engine/plugins/ptank/rw_ptank.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_material_texture.h"

namespace {

// One step below the nearest single-precision value of pi.
constexpr RwReal kPi = 3.1415925f;

// Each value serves twice: as a bit position in the tank's cluster masks and as an index into the
// emitter's tankWrite, tankRead and tankStride arrays. Indices without a name here still travel
// with their particle, because the loops below run over all rwPRTTANKCLUSTERS entries.
enum ClusterBit : RwInt32 {
    kPos = 0,
    kColour = 1,
    kSize = 2,
    kMatrix = 3,
    kRotate = 5,
    kUV2 = 7,
};

// Built once, on the first call, and alive until the program ends, so its address can be stored in
// e->ltm when there is no frame.
const RwMatrix& Identity() {
    static RwMatrix m = [] {
        RwMatrix i;
        RwMatrixSetIdentity(&i);
        return i;
    }();
    return m;
}

// A draw r maps to value + (2r - 1) * spread. With value 10 and spread 4, r = 0.5 gives 10 and r =
// 0.25 gives 8. Calls made through one emitter's seed depend on their order, so moving a call
// changes the values that follow it.
RwReal Spread(RwUInt32* seed, RwReal value, RwReal spread) {
    return value + (2.0f * RwParticleRandom(seed) - 1.0f) * spread;
}

// Corrects by one turn at most. An angle of 4.0 becomes about -2.283, while 10.0 becomes about
// 3.717 and is still above pi. Callers rely on angles and steps that stay within a turn of the
// range.
RwReal WrapOnce(RwReal a) {
    if (a > kPi) return a - 2.0f * kPi;
    if (a < -kPi) return a + 2.0f * kPi;
    return a;
}

// Truncated toward zero; values outside the byte range (or not numbers) are clamped.
RwUInt8 ToByte(RwReal v) {
    // The test is negated because comparisons with NaN are false: this way NaN takes the zero
    // branch and does not reach the cast, whose result would be undefined.
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255 : (RwUInt8)v;
}

// Particles of one emission: the count plus its spread truncated toward zero, kept to
// what an int holds whatever the file says.
RwInt32 EmissionCount(RwPrtStdEmitter* s) {
    // With emtPrtEmit 10 and emtPrtEmitBias 4, a draw of 0.9 gives 3.2, cut to 3, so 13 particles.
    // A draw of 0.1 gives -3.2, cut to -3, so 7. The result can be zero or negative, and StdEmit
    // then emits nothing.
    RwReal extra = (2.0f * RwParticleRandom(&s->seed) - 1.0f) * (RwReal)s->emtPrtEmitBias;
    // NaN is the one value unequal to itself. std::clamp would pass it through, and converting it
    // to an integer is undefined.
    if (!(extra == extra)) extra = 0.0f;
    // The sum is made in double, which holds every 32-bit integer exactly, so a large count plus a
    // large spread cannot overflow before the clamp.
    const double n = (double)s->emtPrtEmit + (double)(RwInt64)std::clamp(extra, -4.0e9f, 4.0e9f);
    return (RwInt32)std::clamp(n, -2147483647.0, 2147483647.0);
}

// The order of arguments matters: swapping them flips the sign of the result. TankOutput depends
// on this to get its axes.
RwV3d Cross(RwV3d a, RwV3d b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// A negative offset means that the class lacks the property, and the result is null. Callers test
// for that, which is how one set of callbacks serves classes with different property sets. The id
// is used as an index without a check.
template <class T>
T* ParticleProp(RwUInt8* particle, const RwParticlePropertyTable* t, RwUInt32 id) {
    const RwInt32 o = t->stdOffsets[id];
    return o < 0 ? nullptr : reinterpret_cast<T*>(particle + o);
}

// Copies bytes, so the tank record needs no particular alignment. T must have exactly the layout
// of the cluster, and the write pointer must not be null. The pointer stays where it is: the
// callers advance every cluster together once the record is finished.
template <class T>
void PutTank(RwParticleEmitter* e, RwInt32 bit, const T& value) {
    std::memcpy(e->tankWrite[bit], &value, sizeof(T));
}

// Runs before any file data is read, so these values remain for whatever a file does not supply,
// such as rotationSpeed in files before version 3. An emitter class without the standard property
// still gets its flags and a null texture.
RwParticleEmitter* StdCreate(RwAtomic*, RwParticleEmitter* e, void*) {
    e->flags |= 0x7F;
    if (auto* s = rwPrtEmitterProp<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD)) {
        s->seed = 1;
        s->maxPrt = 0;
        s->prtSize = {1.0f, 1.0f};
        s->prtColor = {255, 255, 255, 255};
        // The two corners span the whole texture, from (0, 0) to (1, 1).
        s->prtUV[0] = {0.0f, 0.0f};
        s->prtUV[1] = {1.0f, 1.0f};
        s->rotationSpeed = 0.0f;
    }
    e->texture = nullptr;
    return e;
}

RwParticleEmitter* StdDestroy(RwAtomic*, RwParticleEmitter* e, void*) {
    // Read and cloned emitters took a reference of their own; an emitter set up in code
    // borrows its owner's.
    if (e->ownsTexture && e->texture != nullptr) RwMaterialGetTextureFunctions()->destroy(e->texture);
    // Clearing both fields makes a second call harmless: no reference is left to release.
    e->texture = nullptr;
    e->ownsTexture = FALSE;
    return e;
}

// Here data is the new emitter and source the one copied from. The new emitter must already have
// its class.
RwParticleEmitter* StdClone(RwAtomic*, RwParticleEmitter* source, void* data) {
    auto* e = static_cast<RwParticleEmitter*>(data);
    const RwParticlePropertyTable* t = e->emtClass->table;
    for (RwUInt32 id : {rwPRTEMITTERSTANDARD, rwPRTEMITTERCOLOR, rwPRTEMITTERTEXCOORDS, rwPRTEMITTERMATRIX,
                        rwPRTEMITTERSIZE, rwPRTEMITTER2DROTATE}) {
        // The offset comes from the new emitter's table but is applied to both data blocks, so
        // source and copy must share one property layout.
        const RwInt32 o = t->stdOffsets[id];
        if (o >= 0) std::memcpy(e->data + o, source->data + o, (size_t)RwParticleStandardEmitterPropertySize(id));
    }
    e->texture = source->texture;
    // The copy takes its own reference even when the source only borrows its texture, so either
    // emitter can be destroyed first.
    if (e->texture != nullptr) RwMaterialGetTextureFunctions()->addRef(e->texture);
    e->ownsTexture = e->texture != nullptr;
    auto* from = rwPrtEmitterProp<RwPrtEmitterPTank>(source, rwPRTEMITTERPTANK);
    auto* to = rwPrtEmitterProp<RwPrtEmitterPTank>(e, rwPRTEMITTERPTANK);
    if (from != nullptr && to != nullptr) {
        *to = *from;
        // The tank settings are copied, but the copy has put no particles in a tank yet. A count
        // carried over would reduce the room that StdEmit computes.
        to->numPrt = 0;
    }
    return e;
}

// Advances the clock and sets the matrix that the rest of the update works with, so it has to run
// before StdEmit and StdParticleUpdate in a step. The data argument points to the elapsed time.
RwParticleEmitter* StdPreUpdate(RwAtomic* atomic, RwParticleEmitter* e, void* data) {
    const RwReal dt = *static_cast<const RwReal*>(data);
    RwFrame* frame = atomic != nullptr ? RwAtomicGetFrame(atomic) : nullptr;
    // The pointer refers to the frame's own matrix and is not a copy. Without an atomic or a
    // frame, emission happens directly in world space through the identity.
    e->ltm = frame != nullptr ? RwFrameGetWorldMatrix(frame) : &Identity();
    auto* s = rwPrtEmitterProp<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD);
    if (s == nullptr) return e;
    s->currTime += dt;
    auto* tp = rwPrtEmitterProp<RwPrtEmitterPTank>(e, rwPRTEMITTERPTANK);
    // With this bit set, one angle kept in the tank turns the particles together, in contrast to
    // the per-particle angles of the kRotate cluster.
    if (tp != nullptr && (tp->updateFlags & rwPRTUPDATEMASKCNSROTATE) && e->tank != nullptr) {
        RwPTank* t = RwPTankAtomicGetTank(e->tank);
        t->data.cRotate = WrapOnce(t->data.cRotate + dt * s->rotationSpeed);
        t->instanceFlags |= rwPTANKDFLAGCNS2DROTATE;
    }
    return e;
}

// Has to run after StdEmit. Both use the same due test, and moving emtEmitTime forward first would
// make StdEmit see an emission that is not due yet.
RwParticleEmitter* StdPostUpdate(RwAtomic*, RwParticleEmitter* e, void*) {
    auto* s = rwPrtEmitterProp<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD);
    if (s == nullptr || s->emtEmitTime > s->currTime) return e;
    s->emtPrevEmitTime = s->currTime;
    // The next emission is counted from the current time, not from the time it was planned for, so
    // a long step gives one emission and no catching up. At time 2.0 with gap 0.5, spread 0.1 and
    // a draw of 0.75, the next one is due at 2.55.
    s->emtEmitTime = s->currTime + Spread(&s->seed, s->emtEmitGap, s->emtEmitGapBias);
    return e;
}

// A null result reports failure. Having nothing to draw is success, so an emitter without
// particles returns itself before its tank property is even looked for.
RwParticleEmitter* StdPreRender(RwAtomic*, RwParticleEmitter* e, void*) {
    if (e->numPrt <= 0) return e;
    auto* tp = rwPrtEmitterProp<RwPrtEmitterPTank>(e, rwPRTEMITTERPTANK);
    if (tp == nullptr) return nullptr;
    // tp->numPrt counts the records put in the tank and can be smaller than e->numPrt, so it is
    // tested separately. A tank atomic without a render callback is skipped without an error.
    if (tp->numPrt > 0 && e->tank != nullptr) {
        RwAtomicCallBackRender render = RwAtomicGetRenderCallBack(e->tank);
        if (render != nullptr && render(e->tank) == nullptr) return nullptr;
    }
    return e;
}

// The new particle's values that the tank may take.
struct Emitted {
    // Already in world space, since EmitOne applies the emitter's matrix.
    RwV3d pos;
    RwV2d size;
    // On the 0 to 255 scale but kept as reals, so that start and delta keep their fractions.
    // TankOutput converts to bytes.
    RwReal colour[4];
    // First corner u and v, then second corner u and v.
    RwReal uv[4];
    RwReal rotation;
};

// Fills the particle's own record at p and, in out, the values for the tank. Each property is
// optional, and a missing one also skips its random draws, so the same seed gives other values for
// a class with other properties. Start values come from the standard property first and are
// replaced where the emitter has a more specific one.
void EmitOne(RwParticleEmitter* e, RwPrtStdEmitter* s, RwUInt8* p, const RwParticlePropertyTable* pt, Emitted* out) {
    RwUInt32* seed = &s->seed;
    const RwMatrix* ltm = e->ltm != nullptr ? e->ltm : &Identity();
    if (auto* sp = ParticleProp<RwPrtStdParticle>(p, pt, rwPRTPARTICLESTANDARD)) {
        const RwReal life = Spread(seed, s->prtLife, s->prtLifeBias);
        sp->currTime = 0.0f;
        sp->endTime = life;
        // Storing the inverse spares StdParticleUpdate a division per particle. A life of zero or
        // less gets 0 here to avoid dividing by zero, and since currTime 0 is then already at or
        // past endTime, the particle is removed at its first update.
        sp->invEndTime = life > 0.0f ? 1.0f / life : 0.0f;
    }
    if (auto* v = ParticleProp<RwV3d>(p, pt, rwPRTPARTICLEVELOCITY)) {
        RwV3d dir = {Spread(seed, s->prtInitDir.x, s->prtInitDirBias.x),
                     Spread(seed, s->prtInitDir.y, s->prtInitDirBias.y),
                     Spread(seed, s->prtInitDir.z, s->prtInitDirBias.z)};
        // The spread changes the length of the direction as well as its angle, so it is normalised
        // before the speed is applied. The matrix comes afterwards, which means that a scale in
        // the emitter's frame also scales the speed.
        RwV3dNormalize(&dir, &dir);
        RwV3dTransformVector(&dir, &dir, ltm);
        const RwReal speed = Spread(seed, s->prtInitVel, s->prtInitVelBias);
        *v = {dir.x * speed, dir.y * speed, dir.z * speed};
    }
    // Particles of a class without velocity still start inside the emission box.
    const RwV3d local = {Spread(seed, s->emtPos.x, s->emtSize.x), Spread(seed, s->emtPos.y, s->emtSize.y),
                         Spread(seed, s->emtPos.z, s->emtSize.z)};
    // emtSize acts as a half extent around emtPos: with emtPos.x 5 and emtSize.x 2, a draw of 0
    // gives 3 and a draw of 1 gives 7. The box is in the emitter's space and turns with its frame.
    RwV3dTransformPoint(&out->pos, &local, ltm);
    if (auto* pos = ParticleProp<RwV3d>(p, pt, rwPRTPARTICLEPOSITION)) *pos = out->pos;
    // StdParticleUpdate multiplies this matrix into the tank matrix at each step, so the identity
    // means no extra motion until someone changes it.
    if (auto* m = ParticleProp<RwMatrix>(p, pt, rwPRTPARTICLEMATRIX)) RwMatrixSetIdentity(m);

    out->size = s->prtSize;
    if (auto* es = rwPrtEmitterProp<RwPrtEmitterSize>(e, rwPRTEMITTERSIZE)) {
        out->size = {Spread(seed, es->start.x, es->startBias.x), Spread(seed, es->start.y, es->startBias.y)};
        // An end size is drawn only if the particle has room to remember it. Otherwise the start
        // size goes to the tank once, and later updates carry it along unchanged.
        if (auto* ps = ParticleProp<RwPrtParticleSize>(p, pt, rwPRTPARTICLESIZE)) {
            const RwV2d end = {Spread(seed, es->end.x, es->endBias.x), Spread(seed, es->end.y, es->endBias.y)};
            ps->start = out->size;
            // Stored as a difference so that the update needs one multiply and one add: start 2
            // and end 5 give delta 3, and 3.5 at half life.
            ps->delta = {end.x - out->size.x, end.y - out->size.y};
            ps->current = out->size;
        }
    }
    const RwRGBA c = s->prtColor;
    out->colour[0] = c.red;
    out->colour[1] = c.green;
    out->colour[2] = c.blue;
    out->colour[3] = c.alpha;
    if (auto* ec = rwPrtEmitterProp<RwPrtEmitterColor>(e, rwPRTEMITTERCOLOR)) {
        for (int i = 0; i < 4; ++i)
            out->colour[i] = Spread(seed, ec->start[i], ec->startBias[i]);
        if (auto* pc = ParticleProp<RwPrtParticleColor>(p, pt, rwPRTPARTICLECOLOR))
            for (int i = 0; i < 4; ++i) {
                pc->start[i] = out->colour[i];
                // The difference is taken from the start after its spread, so that at t = 1 the
                // colour arrives at the end value drawn here.
                pc->delta[i] = Spread(seed, ec->end[i], ec->endBias[i]) - out->colour[i];
            }
    }
    out->rotation = 0.0f;
    if (auto* er = rwPrtEmitterProp<RwPrtEmitter2DRotate>(e, rwPRTEMITTER2DROTATE)) {
        out->rotation = WrapOnce(Spread(seed, er->start, er->startBias));
        if (auto* pr = ParticleProp<RwPrtParticle2DRotate>(p, pt, rwPRTPARTICLE2DROTATE)) {
            pr->start = out->rotation;
            pr->delta = Spread(seed, er->end, er->endBias) - out->rotation;
        }
    }
    out->uv[0] = s->prtUV[0].u;
    out->uv[1] = s->prtUV[0].v;
    out->uv[2] = s->prtUV[1].u;
    out->uv[3] = s->prtUV[1].v;
    if (auto* et = rwPrtEmitterProp<RwPrtEmitterTexCoords>(e, rwPRTEMITTERTEXCOORDS)) {
        // Each pair holds eight reals: start u and v, their spreads, end u and v, their spreads.
        // For i = 3 the start is pair[1][1] with spread pair[1][3], and the end below is
        // pair[1][5] with spread pair[1][7].
        for (int i = 0; i < 4; ++i)
            out->uv[i] = Spread(seed, et->pair[i / 2][i % 2], et->pair[i / 2][2 + i % 2]);
        if (auto* puv = ParticleProp<RwPrtParticleTexCoords>(p, pt, rwPRTPARTICLETEXCOORDS))
            for (int i = 0; i < 4; ++i) {
                puv->start[i] = out->uv[i];
                puv->delta[i] = Spread(seed, et->pair[i / 2][4 + i % 2], et->pair[i / 2][6 + i % 2]) - out->uv[i];
            }
    }
}

// Writes one new record at the current write pointers and then steps past it. The mask selects the
// clusters to fill, and each selected one needs a valid write pointer, as PutTank does not test
// for null.
void TankOutput(RwParticleEmitter* e, RwPrtStdEmitter* s, RwUInt32 mask, const Emitted& v) {
    if (mask & (1u << kPos)) PutTank(e, kPos, v.pos);
    if (mask & (1u << kMatrix)) {
        RwMatrix m;
        RwMatrixSetIdentity(&m);
        if (auto* em = rwPrtEmitterProp<RwPrtEmitterMatrix>(e, rwPRTEMITTERMATRIX)) {
            RwUInt32* seed = &s->seed;
            RwV3d facing = {Spread(seed, em->facing.x, em->facingBias.x), Spread(seed, em->facing.y, em->facingBias.y),
                            Spread(seed, em->facing.z, em->facingBias.z)};
            RwV3d up = {Spread(seed, em->up.x, em->upBias.x), Spread(seed, em->up.y, em->upBias.y),
                        Spread(seed, em->up.z, em->upBias.z)};
            RwV3dNormalize(&facing, &facing);
            RwV3dNormalize(&up, &up);
            // Builds perpendicular axes from two directions that need not be perpendicular: right
            // stands at a right angle to both, and up2 to facing and right. Facing (0, 0, 1) with
            // up (0, 1, 0) gives right (-1, 0, 0) and up2 (0, 1, 0).
            const RwV3d right = Cross(facing, up);
            const RwV3d up2 = Cross(right, facing);
            // The size is carried in the length of the axes. StdParticleUpdate relies on this when
            // it rescales them by the ratio of new to old size.
            m.right = {right.x * v.size.x, right.y * v.size.x, right.z * v.size.x};
            m.up = {up2.x * v.size.y, up2.y * v.size.y, up2.z * v.size.y};
            m.at = facing;
            // The axes were written directly, so the matrix has to refresh what it records about
            // itself.
            RwMatrixUpdate(&m);
        }
        // Set after the branch, so a record that keeps the identity axes is placed correctly too.
        m.pos = v.pos;
        PutTank(e, kMatrix, m);
    }
    if (mask & (1u << kSize)) PutTank(e, kSize, v.size);
    if (mask & (1u << kColour))
        PutTank(e, kColour, RwRGBA{ToByte(v.colour[0]), ToByte(v.colour[1]), ToByte(v.colour[2]), ToByte(v.colour[3])});
    if (mask & (1u << kUV2)) PutTank(e, kUV2, v.uv);
    if (mask & (1u << kRotate)) PutTank(e, kRotate, v.rotation);
    // Clusters outside the mask advance as well, otherwise their pointers would fall behind and
    // the next particle's data would be split over two records.
    for (RwInt32 bit = 0; bit < rwPRTTANKCLUSTERS; ++bit)
        if (e->tankWrite[bit] != nullptr) e->tankWrite[bit] += e->tankStride[bit];
}

RwParticleEmitter* StdEmit(RwAtomic*, RwParticleEmitter* e, void*) {
    // The head batch's first new index tells the later emit callbacks whether this
    // emission fired.
    if (e->liveBatches != nullptr) e->liveBatches->newPrtIdx = -1;
    auto* s = rwPrtEmitterProp<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD);
    // An emission is due once the clock reaches emtEmitTime. StdPostUpdate makes the same test and
    // then plans the next one.
    if (s == nullptr || s->emtEmitTime > s->currTime || e->prtClass == nullptr || e->prtClass->table == nullptr)
        return e;
    RwInt32 n = EmissionCount(s);
    auto* tp = rwPrtEmitterProp<RwPrtEmitterPTank>(e, rwPRTEMITTERPTANK);
    const bool tank = e->tank != nullptr && tp != nullptr;
    // Both limits are needed, one for the emitter's particles and one for the records already in
    // the tank. With maxPrt 100, 90 particles, 95 records and 20 wanted, the result is min(20,
    // min(10, 5)) = 5.
    if (tank) n = std::min(n, std::min(tp->maxPrt - e->numPrt, tp->maxPrt - tp->numPrt));
    if (n <= 0) return e;
    RwParticleBatch* b = rwParticleEmitterGetBatch(e, n);
    if (b == nullptr) return e;
    // The batch may have less room than was asked for. Particles that do not fit are dropped, not
    // kept for a later step.
    n = std::min(n, b->maxPrt - b->numPrt);
    const RwParticlePropertyTable* pt = e->prtClass->table;
    const RwInt32 size = e->prtClass->dataSize;
    RwUInt8* data = RwParticleBatchGetData(b);
    // A cluster is written only if the tank has it and the emitter wants it set at emission.
    const RwUInt32 mask = tank ? tp->dataFlags & tp->emitFlags : 0;
    for (RwInt32 k = 0; k < n; ++k) {
        Emitted v;
        // The slot is counted from b->numPrt, which must therefore stay unchanged until the loop
        // ends.
        EmitOne(e, s, data + (size_t)(b->numPrt + k) * (size_t)size, pt, &v);
        if (tank) TankOutput(e, s, mask, v);
    }
    if (tank) tp->numPrt += n;
    // Taken before the count grows, so it is the index of the first new particle: with 5 in the
    // batch and 3 added, newPrtIdx is 5 and numPrt becomes 8.
    b->newPrtIdx = b->numPrt;
    b->numPrt += n;
    e->numPrt += n;
    return e;
}

// Ages, moves and compacts one batch in a single pass, and carries the matching tank records
// along. Survivors slide down over the dead ones in both places and keep their order. Tank
// pointers, tankRecords and radiusSq live in the emitter and continue from batch to batch. The
// dead leave b->numPrt, while e->numPrt is not changed here.
RwParticleBatch* StdParticleUpdate(RwParticleEmitter* e, RwParticleBatch* b, void* data) {
    const RwReal dt = *static_cast<const RwReal*>(data);
    const RwParticlePropertyTable* pt = b->prtClass->table;
    if (pt == nullptr) return b;
    const size_t size = (size_t)b->prtClass->dataSize;
    auto* s = rwPrtEmitterProp<RwPrtStdEmitter>(e, rwPRTEMITTERSTANDARD);
    const RwV3d force = s != nullptr ? s->force : RwV3d{0.0f, 0.0f, 0.0f};
    auto* tp = rwPrtEmitterProp<RwPrtEmitterPTank>(e, rwPRTEMITTERPTANK);
    const bool tank = e->tank != nullptr && tp != nullptr;
    const RwUInt32 mask = tank ? tp->dataFlags & tp->updateFlags : 0;
    const RwMatrix* ltm = e->ltm != nullptr ? e->ltm : &Identity();
    auto* em = rwPrtEmitterProp<RwPrtEmitterMatrix>(e, rwPRTEMITTERMATRIX);
    // Starts from the emitter's value, so the result covers the batches handled before this one
    // too.
    RwReal radiusSq = e->radiusSq;
    RwUInt8* base = RwParticleBatchGetData(b);
    RwInt32 kept = 0, written = 0;
    for (RwInt32 i = 0; i < b->numPrt; ++i) {
        RwUInt8* p = base + (size_t)i * size;
        auto* sp = ParticleProp<RwPrtStdParticle>(p, pt, rwPRTPARTICLESTANDARD);
        // Only particles with a record in the tank go through it: an emitter whose tank
        // came after its particles may have more of them than the tank holds.
        const bool out = tank && e->tankRecords < tp->maxPrt;
        // Tested before the time is added, so a particle is shown once more in its end state. With
        // life 1.0 and steps of 0.4 it reaches 1.2, is drawn with t = 1, and goes at the next
        // update.
        if (sp != nullptr && sp->currTime >= sp->endTime) {
            if (out) {
                // For a dead particle just the read side advances. The write side stays, and the
                // next survivor fills the gap.
                for (RwInt32 bit = 0; bit < rwPRTTANKCLUSTERS; ++bit)
                    if (e->tankRead[bit] != nullptr) e->tankRead[bit] += e->tankStride[bit];
                ++e->tankRecords;
            }
            continue;
        }
        RwReal t = 0.0f;
        if (sp != nullptr) {
            sp->currTime += dt;
            // The fraction of life used, at most 1: with life 2.0 and age 1.5 it is 0.75. The
            // limit stops size, colour and the rest from running past their end values.
            t = std::min(sp->currTime * sp->invEndTime, 1.0f);
        }
        RwV3d vel = {0.0f, 0.0f, 0.0f};
        auto* v = ParticleProp<RwV3d>(p, pt, rwPRTPARTICLEVELOCITY);
        if (v != nullptr) {
            *v = {v->x + dt * force.x, v->y + dt * force.y, v->z + dt * force.z};
            // The position uses the velocity after this step's force. The copy serves the tank
            // position below, so both move by the same amount.
            vel = *v;
            if (auto* pos = ParticleProp<RwV3d>(p, pt, rwPRTPARTICLEPOSITION))
                *pos = {pos->x + dt * vel.x, pos->y + dt * vel.y, pos->z + dt * vel.z};
        }
        RwV2d oldSize = {0.0f, 0.0f};
        auto* ps = ParticleProp<RwPrtParticleSize>(p, pt, rwPRTPARTICLESIZE);
        if (ps != nullptr) {
            // Saved before the new size replaces it, because the matrix cluster needs the ratio of
            // the two.
            oldSize = ps->current;
            ps->current = {ps->start.x + t * ps->delta.x, ps->start.y + t * ps->delta.y};
        }
        // The particle moves down after its own fields are updated, so the new values go with it.
        // From here on p and ps must refer to the new slot, while vel and t are already held in
        // locals.
        RwUInt8* q = base + (size_t)kept * size;
        if (q != p) {
            std::memmove(q, p, size);
            p = q;
            ps = ParticleProp<RwPrtParticleSize>(p, pt, rwPRTPARTICLESIZE);
        }
        if (out) {
            // Dead records count here too, since they were read, while written counts survivors
            // alone.
            ++e->tankRecords;
            ++written;
            auto record = [&](RwV3d at) {
                // Squared distance from the emitter's origin. Comparing squares avoids a square
                // root per particle.
                const RwV3d d = {at.x - ltm->pos.x, at.y - ltm->pos.y, at.z - ltm->pos.z};
                radiusSq = std::max(radiusSq, d.x * d.x + d.y * d.y + d.z * d.z);
            };
            auto copy = [&](RwInt32 bit, size_t bytes) {
                // Until a record has been dropped, both pointers can name the same place and there
                // is nothing to copy.
                if (e->tankWrite[bit] != e->tankRead[bit]) std::memmove(e->tankWrite[bit], e->tankRead[bit], bytes);
            };
            // The tank's own position is advanced, not the particle's, so this also works for
            // classes that store no position.
            if (mask & (1u << kPos)) {
                RwV3d at;
                std::memcpy(&at, e->tankRead[kPos], sizeof(at));
                at = {at.x + dt * vel.x, at.y + dt * vel.y, at.z + dt * vel.z};
                PutTank(e, kPos, at);
                record(at);
            }
            if (mask & (1u << kMatrix)) {
                RwMatrix m;
                std::memcpy(&m, e->tankRead[kMatrix], sizeof(m));
                if (ps != nullptr) {
                    // The axes already contain the old size, so they are multiplied by the ratio:
                    // from 2 to 3 gives 1.5. An old size of zero keeps the axis as it is, which
                    // avoids dividing by zero.
                    const RwReal sx = oldSize.x != 0.0f ? ps->current.x / oldSize.x : 1.0f;
                    const RwReal sy = oldSize.y != 0.0f ? ps->current.y / oldSize.y : 1.0f;
                    m.right = {m.right.x * sx, m.right.y * sx, m.right.z * sx};
                    m.up = {m.up.x * sy, m.up.y * sy, m.up.z * sy};
                }
                const RwMatrix* pm = ParticleProp<RwMatrix>(p, pt, rwPRTPARTICLEMATRIX);
                const RwV3d old = m.pos;
                // The short way, for particles that just move. Otherwise a particle's own matrix
                // takes precedence over the emitter's, and the emitter's counts only when its
                // flags are not zero.
                if (pm == nullptr && (em == nullptr || em->flags == 0)) {
                    m.pos = {old.x + dt * vel.x, old.y + dt * vel.y, old.z + dt * vel.z};
                } else {
                    RwMatrix rot = m, product;
                    // The position is cleared for the multiply so that the particle turns about
                    // its own centre and does not swing round the world origin. The matrix's
                    // translation is then added whole at each update, while velocity is scaled by
                    // the elapsed time.
                    rot.pos = {0.0f, 0.0f, 0.0f};
                    RwMatrixMultiply(&product, &rot, pm != nullptr ? pm : &em->matrix);
                    product.pos = {old.x + product.pos.x + dt * vel.x, old.y + product.pos.y + dt * vel.y,
                                   old.z + product.pos.z + dt * vel.z};
                    m = product;
                }
                PutTank(e, kMatrix, m);
                record(m.pos);
            }
            if (mask & (1u << kSize)) {
                if (ps != nullptr)
                    PutTank(e, kSize, ps->current);
                else
                    copy(kSize, sizeof(RwV2d));
            }
            if (mask & (1u << kColour)) {
                // A start of 255 with delta -255 gives 127.5 at half life, stored as 127. Without
                // a colour record, the bytes set at emission are carried along.
                if (auto* pc = ParticleProp<RwPrtParticleColor>(p, pt, rwPRTPARTICLECOLOR))
                    PutTank(e, kColour,
                            RwRGBA{ToByte(pc->start[0] + t * pc->delta[0]), ToByte(pc->start[1] + t * pc->delta[1]),
                                   ToByte(pc->start[2] + t * pc->delta[2]), ToByte(pc->start[3] + t * pc->delta[3])});
                else
                    copy(kColour, sizeof(RwRGBA));
            }
            if (mask & (1u << kUV2)) {
                if (auto* puv = ParticleProp<RwPrtParticleTexCoords>(p, pt, rwPRTPARTICLETEXCOORDS)) {
                    RwReal uv[4];
                    for (int k = 0; k < 4; ++k)
                        uv[k] = puv->start[k] + t * puv->delta[k];
                    PutTank(e, kUV2, uv);
                } else {
                    copy(kUV2, 4 * sizeof(RwReal));
                }
            }
            if (mask & (1u << kRotate)) {
                if (auto* pr = ParticleProp<RwPrtParticle2DRotate>(p, pt, rwPRTPARTICLE2DROTATE))
                    PutTank(e, kRotate, pr->start + t * pr->delta);
                else
                    copy(kRotate, sizeof(RwReal));
            }
            // Must follow the cluster writes above, since they use the pointers as they stand for
            // this record.
            for (RwInt32 bit = 0; bit < rwPRTTANKCLUSTERS; ++bit) {
                if (e->tankRead[bit] == nullptr) continue;
                // Clusters outside the update mask still move with their particle.
                if (!(mask & (1u << bit))) copy(bit, (size_t)RwPTankClusterSize(1u << bit));
                e->tankRead[bit] += e->tankStride[bit];
                e->tankWrite[bit] += e->tankStride[bit];
            }
        }
        ++kept;
    }
    // Slots from kept onwards now hold stale data and are free for the next emission.
    b->numPrt = kept;
    b->newPrtIdx = -1;
    // Added, not assigned, because each batch of the emitter contributes its own survivors.
    if (tank) tp->numPrt += written;
    e->radiusSq = radiusSq;
    return b;
}

// The position in the list decides which event a function serves, so an entry cannot be moved or
// left out: an event without a handler needs its nullptr.
const RwParticleEmitterCallBackArray kEmitterCallBacks = {{
    StdEmit,
    StdPreUpdate,
    StdPostUpdate,
    StdPreRender,
    nullptr,
    StdCreate,
    StdDestroy,
    rwParticleStandardStreamRead,
    rwParticleStandardStreamWrite,
    rwParticleStandardStreamGetSize,
    StdClone,
}};

// Update is the one particle event handled here. The other slots stay null.
const RwParticleCallBackArray kParticleCallBacks = {
    {StdParticleUpdate, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};

}  // namespace

const RwParticleEmitterCallBackArray* RwParticleStandardEmitterCallBacks(void) { return &kEmitterCallBacks; }
const RwParticleCallBackArray* RwParticleStandardParticleCallBacks(void) { return &kParticleCallBacks; }
