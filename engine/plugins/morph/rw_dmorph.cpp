// The delta-morph plugin: delta targets of geometries and their stream data, the weights
// and animation state of atomics, ".dma" reading, the weight step and the render
// callback that applies weight changes to the vertex data.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/morph/rw_dmorph.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"

namespace {

constexpr RwUInt32 kDMorphHint = rwMEMHINTDUREVENT | rwID_DMORPHPLUGIN;
constexpr RwUInt32 kAnimationHint = rwMEMHINTDUREVENT | rwCHUNKDMORPHANIMATION;
// Stream bytes: the fixed words of a target after its name, a frame of an animation.
constexpr RwUInt32 kTargetWordBytes = 16;
constexpr RwUInt32 kSphereBytes = 16;
// Size in the stream: four reals (16 bytes) and the link to the next frame (4 bytes). Memory is
// sized by sizeof(RwDMorphFrame) instead.
constexpr RwUInt32 kFrameBytes = 20;
// Frames one target may move through in one time step; past this the target stops (only
// frames of zero or tiny durations get near it).
constexpr int kMaxFrameSteps = 1 << 16;

// Both offsets stay at -1 until RwDMorphPluginAttach succeeds in registering. Geometry lookups
// test for this; the atomic functions do not, so they may be called only after a successful
// attach.
RwInt32 g_geometryOffset = -1;
RwInt32 g_atomicOffset = -1;

// A geometry holds only a pointer to its morph data. The reference returned lets callers replace
// that pointer in place.
RwDMorphGeometryData*& GeometrySlot(void* g, RwInt32 offset) {
    return *reinterpret_cast<RwDMorphGeometryData**>(static_cast<RwUInt8*>(g) + offset);
}
RwDMorphGeometryData* GeometrySlotValue(const void* g, RwInt32 offset) {
    return *reinterpret_cast<RwDMorphGeometryData* const*>(static_cast<const RwUInt8*>(g) + offset);
}
// An atomic holds the whole record inside its own plugin space, so unlike the geometry slot there
// is nothing to allocate and no null to test for.
RwDMorphAtomicData* AtomicData(void* a, RwInt32 offset) {
    return reinterpret_cast<RwDMorphAtomicData*>(static_cast<RwUInt8*>(a) + offset);
}

// Bytes of one point summed over the arrays its flags select: points, normals and colours give 12
// + 12 + 4 = 28, and all four arrays give 36. Reading, placing and sizing must agree on these
// numbers.
RwUInt32 PointBytes(RwUInt32 flags) {
    return ((flags & rwDMORPHPOINTS) ? 12u : 0u) + ((flags & rwDMORPHNORMALS) ? 12u : 0u) +
           ((flags & rwDMORPHPRELIGHT) ? 4u : 0u) + ((flags & rwDMORPHTEXCOORDS) ? 8u : 0u);
}

// Also used on a record that was only partly read, which works because the record starts zeroed.
// The vertex, normal, colour and coordinate pointers are not freed one by one: they point into
// pointData. Targets and applied weights go with the record itself.
void FreeGeometryData(RwDMorphGeometryData* d) {
    if (d == nullptr) return;
    for (RwUInt32 i = 0; i < d->numDMorphTargets; ++i) {
        RwFree(d->targets[i].name);
        RwFree(d->targets[i].rleBlock);
        RwFree(d->targets[i].pointData);
    }
    RwFree(d);
}

// One zeroed allocation: the record, the targets, then the applied weights.
RwDMorphGeometryData* NewGeometryData(RwUInt32 numTargets) {
    const size_t bytes = sizeof(RwDMorphGeometryData) + numTargets * (sizeof(RwDMorphTarget) + sizeof(RwReal));
    // The zeroed weights have a meaning: the vertices start without any delta applied, so the
    // first nonzero weight is applied in full.
    auto* d = static_cast<RwDMorphGeometryData*>(RwCalloc(1, bytes, kDMorphHint));
    if (d == nullptr) return nullptr;
    d->numDMorphTargets = numTargets;
    d->targets = reinterpret_cast<RwDMorphTarget*>(d + 1);
    // The weights begin where the targets end, so this placement must match the sum in bytes
    // above.
    d->appliedWeights = reinterpret_cast<RwReal*>(d->targets + numTargets);
    return d;
}

// The point arrays of a target inside its point block, in stream order.
void PlacePoints(RwDMorphTarget* t) {
    auto* p = static_cast<RwUInt8*>(t->pointData);
    const size_t n = t->numPoints;
    t->vertices = nullptr;
    t->normals = nullptr;
    t->preLightColors = nullptr;
    t->texCoords = nullptr;
    // Without a point block all four pointers stay null, which the reader, writer and ApplyTarget
    // take as an absent array.
    if (p == nullptr) return;
    if (t->dataFlags & rwDMORPHPOINTS) {
        t->vertices = reinterpret_cast<RwV3d*>(p);
        p += n * sizeof(RwV3d);
    }
    if (t->dataFlags & rwDMORPHNORMALS) {
        t->normals = reinterpret_cast<RwV3d*>(p);
        p += n * sizeof(RwV3d);
    }
    // In memory the coordinates precede the colours, while the stream carries the colours first.
    // Each array is transferred through its own pointer, so the orders need not match. With ten
    // points and all flags set, normals start at byte 120, coordinates at 240 and colours at 320,
    // and the block ends at 360.
    if (t->dataFlags & rwDMORPHTEXCOORDS) {
        t->texCoords = reinterpret_cast<RwTexCoords*>(p);
        p += n * sizeof(RwTexCoords);
    }
    if (t->dataFlags & rwDMORPHPRELIGHT) t->preLightColors = reinterpret_cast<RwRGBA*>(p);
}

void* EngineOpen(void* instance, RwInt32, RwInt32) { return instance; }
void* EngineClose(void* instance, RwInt32, RwInt32) { return instance; }

void* GeometryConstruct(void* g, RwInt32 offset, RwInt32) {
    GeometrySlot(g, offset) = nullptr;
    return g;
}

// Clearing the slot after freeing keeps a stale pointer from being found in the geometry.
void* GeometryDestruct(void* g, RwInt32 offset, RwInt32) {
    FreeGeometryData(GeometrySlot(g, offset));
    GeometrySlot(g, offset) = nullptr;
    return g;
}

// Returns false so that a reader can raise the error and fail in one statement.
bool NoMemory() {
    RwErrorRaise(rwID_DMORPHPLUGIN, rwERRORNOMEMORY);
    return false;
}

// Reads one target; remaining counts the sub-chunk bytes not yet read.
bool ReadTarget(RwStream* stream, RwDMorphTarget* t, RwUInt32* remaining) {
    // Claims n bytes before they are read or allocated. They must fit both the chunk and the
    // stream, so a damaged length fails here instead of causing a huge allocation. The argument
    // has 64 bits so that a large product arrives unwrapped.
    auto take = [remaining, stream](RwUInt64 n) {
        if (n > *remaining || n > RwStreamBytesLeft(stream)) return false;
        *remaining -= (RwUInt32)n;
        return true;
    };
    RwUInt32 nameLength = 0;
    if (!take(4) || !RwStreamReadInt32(stream, &nameLength, 4) || !take(nameLength)) return false;
    if (nameLength > 0) {
        // The name is stored before its bytes are read, so if the read fails the caller's
        // FreeGeometryData still releases it. The blocks below follow the same rule.
        t->name = static_cast<RwChar*>(RwMalloc(nameLength, kDMorphHint));
        if (t->name == nullptr) return NoMemory();
        if (RwStreamRead(stream, t->name, nameLength) != nameLength) return false;
        // The last byte is forced to zero, so later strlen calls stop inside the buffer even if
        // the stream held no terminator. A length of 0 leaves the name null.
        t->name[nameLength - 1] = '\0';
    }
    RwUInt32 words[4];
    if (!take(kTargetWordBytes) || !RwStreamReadInt32(stream, words, sizeof(words))) return false;
    t->dataFlags = words[0];
    t->lockFlags = words[1];
    t->rleSize = words[2];
    t->numPoints = words[3];
    if (!take(t->rleSize)) return false;
    if (t->rleSize > 0) {
        t->rleBlock = static_cast<RwUInt8*>(RwMalloc(t->rleSize, kDMorphHint));
        if (t->rleBlock == nullptr) return NoMemory();
        if (RwStreamRead(stream, t->rleBlock, t->rleSize) != t->rleSize) return false;
    }
    // The product needs 64 bits: 0x10000000 points of 36 bytes would wrap to 0x40000000 in 32 bits
    // and pass the check with too small a block.
    const RwUInt64 pointBytes = (RwUInt64)t->numPoints * PointBytes(t->dataFlags);
    if (!take(pointBytes)) return false;
    if (pointBytes > 0) {
        t->pointData = RwMalloc((size_t)pointBytes, kDMorphHint);
        if (t->pointData == nullptr) return NoMemory();
        PlacePoints(t);
        // The 32-bit products below cannot overflow, since the whole block has already fitted into
        // the 32-bit count of remaining bytes.
        const RwUInt32 n = t->numPoints;
        if ((t->vertices && !RwStreamReadReal(stream, &t->vertices->x, n * 12)) ||
            (t->normals && !RwStreamReadReal(stream, &t->normals->x, n * 12)) ||
            (t->preLightColors && RwStreamRead(stream, t->preLightColors, n * 4) != n * 4) ||
            (t->texCoords && !RwStreamReadReal(stream, reinterpret_cast<RwReal*>(t->texCoords), n * 8)))
            return false;
    }
    // The sphere closes each target, whether or not it has points.
    return take(kSphereBytes) && RwStreamReadReal(stream, &t->boundingSphere.center.x, kSphereBytes);
}

RwStream* GeometryStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32) {
    // Builds the data off to the side and stores it in the geometry only when the whole chunk has
    // been read. On failure the geometry keeps what it had and the partial record is freed.
    auto* g = static_cast<RwGeometry*>(object);
    RwUInt32 numTargets = 0;
    RwUInt32 remaining = (RwUInt32)length;
    if (remaining < 4 || !RwStreamReadInt32(stream, &numTargets, 4)) return nullptr;
    remaining -= 4;
    // Every target takes at least its name length, its four words and its sphere; a
    // geometry holds one set of targets.
    const RwUInt64 minimum = (RwUInt64)numTargets * (4 + kTargetWordBytes + kSphereBytes);
    // A target takes at least 4 + 16 + 16 = 36 bytes, so three targets need 108. Testing this
    // before the allocation bounds numTargets by the real data. The slot test refuses a second
    // chunk, which would otherwise overwrite the first set and leak it.
    if (minimum > remaining || minimum > RwStreamBytesLeft(stream) || GeometrySlot(object, offset) != nullptr)
        return nullptr;
    RwDMorphGeometryData* d = NewGeometryData(numTargets);
    if (d == nullptr) {
        RwErrorRaise(rwID_DMORPHPLUGIN, rwERRORNOMEMORY);
        return nullptr;
    }
    for (RwUInt32 i = 0; i < numTargets; ++i) {
        d->targets[i].geometry = g;
        if (!ReadTarget(stream, &d->targets[i], &remaining)) {
            FreeGeometryData(d);
            return nullptr;
        }
    }
    // Bytes left over in the chunk are skipped so that the stream stands at its end for the next
    // reader.
    if (remaining > 0 && RwStreamSkip(stream, remaining) == nullptr) {
        FreeGeometryData(d);
        return nullptr;
    }
    GeometrySlot(object, offset) = d;
    return stream;
}

// Must add up exactly what GeometryStreamWrite writes. One target named "smile" with 2 run bytes
// and 10 points holding positions only takes 4 + 4 + 6 + 16 + 2 + 120 + 16 = 168 bytes. A geometry
// without morph data reports 0.
RwInt32 GeometryStreamGetSize(const void* object, RwInt32 offset, RwInt32) {
    const RwDMorphGeometryData* d = GeometrySlotValue(object, offset);
    if (d == nullptr) return 0;
    RwInt64 bytes = 4;
    for (RwUInt32 i = 0; i < d->numDMorphTargets; ++i) {
        const RwDMorphTarget& t = d->targets[i];
        // The length is measured again from the string and includes the terminator. A name with an
        // early zero byte is therefore written shorter than it was read.
        const RwUInt32 nameLength = t.name != nullptr ? (RwUInt32)std::strlen(t.name) + 1 : 0;
        bytes += 4 + nameLength + kTargetWordBytes + t.rleSize + (RwInt64)t.numPoints * PointBytes(t.dataFlags) +
                 kSphereBytes;
    }
    // The sum is kept in 64 bits and held at the largest RwInt32, so an oversized set cannot turn
    // into a negative size.
    return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : (RwInt32)bytes;
}

RwStream* GeometryStreamWrite(RwStream* stream, RwInt32, const void* object, RwInt32 offset, RwInt32) {
    // The data is used without a null test, so this may be called only for a geometry that has
    // morph data.
    const RwDMorphGeometryData* d = GeometrySlotValue(object, offset);
    if (!RwStreamWriteInt32(stream, &d->numDMorphTargets, 4)) return nullptr;
    for (RwUInt32 i = 0; i < d->numDMorphTargets; ++i) {
        const RwDMorphTarget& t = d->targets[i];
        const RwUInt32 nameLength = t.name != nullptr ? (RwUInt32)std::strlen(t.name) + 1 : 0;
        const RwUInt32 words[4] = {t.dataFlags, t.lockFlags, t.rleSize, t.numPoints};
        const RwUInt32 n = t.numPoints;
        // The fields go out in the order ReadTarget takes them: name, four words, runs, points,
        // normals, colours, coordinates, sphere. The chain stops at the first failed write.
        if (!RwStreamWriteInt32(stream, &nameLength, 4) || (nameLength && !RwStreamWrite(stream, t.name, nameLength)) ||
            !RwStreamWriteInt32(stream, words, sizeof(words)) ||
            (t.rleSize && !RwStreamWrite(stream, t.rleBlock, t.rleSize)) ||
            (t.vertices && !RwStreamWriteReal(stream, &t.vertices->x, n * 12)) ||
            (t.normals && !RwStreamWriteReal(stream, &t.normals->x, n * 12)) ||
            (t.preLightColors && !RwStreamWrite(stream, t.preLightColors, n * 4)) ||
            (t.texCoords && !RwStreamWriteReal(stream, reinterpret_cast<const RwReal*>(t.texCoords), n * 8)) ||
            !RwStreamWriteReal(stream, &t.boundingSphere.center.x, kSphereBytes))
            return nullptr;
    }
    return stream;
}

// The frame pointers and times lie in the same allocation as the state. The frames they point to
// belong to the animation and are left alone.
void FreeState(RwDMorphAtomicData* a) {
    RwFree(a->state);
    a->state = nullptr;
}

void* AtomicConstruct(void* atomic, RwInt32 offset, RwInt32) {
    std::memset(AtomicData(atomic, offset), 0, sizeof(RwDMorphAtomicData));
    return atomic;
}

// Releases the weights and the playback state but not the animation, which the atomic only refers
// to.
void* AtomicDestruct(void* atomic, RwInt32 offset, RwInt32) {
    RwDMorphAtomicData* a = AtomicData(atomic, offset);
    RwFree(a->weights);
    FreeState(a);
    std::memset(a, 0, sizeof(*a));
    return atomic;
}

// A clone keeps the weights and the render callback to pass on to; it starts with no
// animation of its own.
void* AtomicCopy(void* dst, const void* src, RwInt32 offset, RwInt32) {
    const RwDMorphAtomicData* from = AtomicData(const_cast<void*>(src), offset);
    RwDMorphAtomicData* to = AtomicData(dst, offset);
    // The destination is cleared, not freed, so it must not own weights or a state yet. If the
    // allocation below fails, it is left with null weights and a count of 0, which is still
    // consistent.
    std::memset(to, 0, sizeof(*to));
    to->savedRenderCallBack = from->savedRenderCallBack;
    if (from->weights != nullptr && from->numWeights > 0) {
        to->weights = static_cast<RwReal*>(RwMalloc(sizeof(RwReal) * from->numWeights, kDMorphHint));
        if (to->weights == nullptr) {
            RwErrorRaise(rwID_DMORPHPLUGIN, rwERRORNOMEMORY);
            return nullptr;
        }
        std::memcpy(to->weights, from->weights, sizeof(RwReal) * from->numWeights);
        to->numWeights = from->numWeights;
    }
    return dst;
}

// Puts RwDMorphAtomicRender in front of the atomic's render callback when its geometry has
// targets. The current callback is compared first: saving RwDMorphAtomicRender as the one to pass
// on to would make it call itself without end. An atomic without targets is left as it is and also
// reports success.
RwBool AtomicAlways(void* object, RwInt32 offset, RwInt32) {
    auto* atomic = static_cast<RwAtomic*>(object);
    RwGeometry* g = RwAtomicGetGeometry(atomic);
    if (g != nullptr && RwDMorphGeometryGetNumDMorphTargets(g) > 0 &&
        RwAtomicGetRenderCallBack(atomic) != RwDMorphAtomicRender) {
        AtomicData(object, offset)->savedRenderCallBack = RwAtomicGetRenderCallBack(atomic);
        RwAtomicSetRenderCallBack(atomic, RwDMorphAtomicRender);
    }
    return TRUE;
}

// c - trunc(c' * applied) + trunc(c' * weight) in 8-bit wrap-around arithmetic, the
// products in single precision truncated toward zero.
RwInt64 Truncated(RwReal value) {
    // Converting a float outside the integer range is undefined in C++, so the ends are clamped
    // first. Written with a negation, the test also catches NaN, which fails every comparison and
    // gives 0.
    if (!(value > -2147483648.0f)) return value != value ? 0 : INT32_MIN;
    if (!(value < 2147483648.0f)) return INT32_MAX;
    return (RwInt64)(RwInt32)value;
}
// Each weight's share is truncated on its own so that a change can be undone exactly. With c 100
// and delta 51, going from weight 0.5 to 1 gives 100 - 25 + 51 = 126, and going back gives 126 -
// 51 + 25 = 100. Wrapping is reversible too: 250 + 51 becomes 45, and 45 - 51 becomes 250 again.
// Clamping to 255 would lose this.
RwUInt8 MorphByte(RwUInt8 c, RwUInt8 delta, RwReal applied, RwReal weight) {
    const RwInt64 v = (RwInt64)c - Truncated((RwReal)delta * applied) + Truncated((RwReal)delta * weight);
    return (RwUInt8)((RwUInt64)v & 0xFF);
}

// Moves the geometry's arrays from one weight of a target to another, in place. The arrays already
// contain the applied weight, so only the difference is added, and the caller must record the new
// weight afterwards. It works on morph target 0 and the first set of texture coordinates.
void ApplyTarget(RwGeometry* g, const RwDMorphTarget& t, RwReal applied, RwReal weight) {
    // Going from 0.25 to 0.75 adds half of each delta. The colours do not use this difference but
    // both weights, because of their truncation.
    const RwReal d = weight - applied;
    RwV3d* verts = g->numMorphTargets > 0 ? g->morphTarget[0].verts : nullptr;
    RwV3d* normals = g->numMorphTargets > 0 ? g->morphTarget[0].normals : nullptr;
    RwRGBA* prelit = g->preLitLum;
    RwTexCoords* uv = g->texCoords[0];
    RwInt32 v = 0;
    RwUInt32 p = 0;
    // Each byte is a run: the top bit says whether its vertices move and the low seven bits count
    // them, up to 127. The bytes 0x05 0x83 skip vertices 0-4, then apply points 0-2 to vertices
    // 5-7. Skipped vertices use up no point, which is why v and p advance separately.
    for (RwUInt32 b = 0; b < t.rleSize; ++b) {
        const RwUInt8 code = t.rleBlock[b];
        const RwInt32 count = code & 0x7F;
        if (!(code & 0x80)) {
            v += count;
            continue;
        }
        // Points past the target's data or vertices past the geometry end the walk.
        for (RwInt32 k = 0; k < count; ++k, ++v, ++p) {
            if (v >= g->numVertices || p >= t.numPoints) return;
            // An array is changed only if the flag is set and both sides have it, so a target with
            // normals can be applied to a geometry without them.
            if ((t.dataFlags & rwDMORPHPOINTS) && verts && t.vertices) {
                verts[v].x += d * t.vertices[p].x;
                verts[v].y += d * t.vertices[p].y;
                verts[v].z += d * t.vertices[p].z;
            }
            if ((t.dataFlags & rwDMORPHNORMALS) && normals && t.normals) {
                normals[v].x += d * t.normals[p].x;
                normals[v].y += d * t.normals[p].y;
                normals[v].z += d * t.normals[p].z;
            }
            if ((t.dataFlags & rwDMORPHPRELIGHT) && prelit && t.preLightColors) {
                const RwRGBA& c = t.preLightColors[p];
                prelit[v].red = MorphByte(prelit[v].red, c.red, applied, weight);
                prelit[v].green = MorphByte(prelit[v].green, c.green, applied, weight);
                prelit[v].blue = MorphByte(prelit[v].blue, c.blue, applied, weight);
                prelit[v].alpha = MorphByte(prelit[v].alpha, c.alpha, applied, weight);
            }
            if ((t.dataFlags & rwDMORPHTEXCOORDS) && uv && t.texCoords) {
                uv[v].u += d * t.texCoords[p].u;
                uv[v].v += d * t.texCoords[p].v;
            }
        }
    }
}

// Gives the atomic weights for count targets (zeroed when new or resized).
bool EnsureWeights(RwDMorphAtomicData* a, RwUInt32 count) {
    // With an unchanged count the old weights are kept, values included.
    if (a->weights != nullptr && a->numWeights == count) return true;
    // For a count of 0 one element is still allocated, so a null result means failure and nothing
    // else.
    auto* w = static_cast<RwReal*>(RwCalloc(count > 0 ? count : 1, sizeof(RwReal), kDMorphHint));
    if (w == nullptr) return false;
    // The old array is freed only once the new one exists; if memory runs out, the atomic keeps
    // its previous weights.
    RwFree(a->weights);
    a->weights = w;
    a->numWeights = count;
    return true;
}

// One allocation: the state, the current frame per target, the frame time per target.
bool EnsureState(RwDMorphAtomicData* a, RwUInt32 count) {
    // A matching state is returned as it stands, with its old animation and times.
    // RwDMorphAtomicSetAnimation overwrites them.
    if (a->state != nullptr && a->state->numTargets == count) return true;
    const size_t bytes = sizeof(RwDMorphAtomicAnimState) + count * (sizeof(RwDMorphFrame*) + sizeof(RwReal));
    auto* s = static_cast<RwDMorphAtomicAnimState*>(RwCalloc(1, bytes, kDMorphHint));
    if (s == nullptr) return false;
    // The loop callback belongs to the atomic, not to one animation, so it survives a change in
    // the number of targets. The animation and frame pointers do not carry over.
    if (a->state != nullptr) {
        s->loopCallBack = a->state->loopCallBack;
        s->loopCallBackData = a->state->loopCallBackData;
    }
    FreeState(a);
    s->numTargets = count;
    // Pointers come before reals so that they stay aligned after the state, whatever the count.
    s->currentFrames = reinterpret_cast<RwDMorphFrame**>(s + 1);
    s->frameTimes = reinterpret_cast<RwReal*>(s->currentFrames + count);
    a->state = s;
    return true;
}

}  // namespace

RwBool RwDMorphPluginAttach(void) {
    // Size 0 asks for no space in the engine instance; the plugin keeps its data in geometries and
    // atomics. A negative result from any of these registrations makes the attach fail.
    if (RwEngineRegisterPlugin(0, rwID_DMORPHPLUGIN, EngineOpen, EngineClose) < 0) return FALSE;
    g_geometryOffset = RwGeometryRegisterPlugin(sizeof(RwDMorphGeometryData*), rwID_DMORPHPLUGIN, GeometryConstruct,
                                                GeometryDestruct, nullptr);
    if (g_geometryOffset < 0) return FALSE;
    if (RwGeometryRegisterPluginStream(rwID_DMORPHPLUGIN, GeometryStreamRead, GeometryStreamWrite,
                                       GeometryStreamGetSize) < 0)
        return FALSE;
    g_atomicOffset = RwAtomicRegisterPlugin(sizeof(RwDMorphAtomicData), rwID_DMORPHPLUGIN, AtomicConstruct,
                                            AtomicDestruct, AtomicCopy);
    if (g_atomicOffset < 0) return FALSE;
    return RwAtomicSetStreamAlwaysCallBack(rwID_DMORPHPLUGIN, AtomicAlways) >= 0;
}

// Gives null both when the plugin is not attached and when the geometry has no morph data, so
// callers need just one test.
RwDMorphGeometryData* RwDMorphGeometryGetData(const RwGeometry* geometry) {
    return g_geometryOffset < 0 ? nullptr : GeometrySlotValue(geometry, g_geometryOffset);
}

RwUInt32 RwDMorphGeometryGetNumDMorphTargets(const RwGeometry* geometry) {
    const RwDMorphGeometryData* d = RwDMorphGeometryGetData(geometry);
    return d != nullptr ? d->numDMorphTargets : 0;
}

// Returns the record inside the atomic, not a copy, so writes to its weights take effect at the
// next render.
RwDMorphAtomicData* RwDMorphAtomicGetData(RwAtomic* atomic) { return AtomicData(atomic, g_atomicOffset); }

// Reads an animation from the structure chunk at the stream's position. Of the four header words,
// the first is checked as the version and the third gives the number of targets. An equal or lower
// version is accepted. The caller owns the result and releases it with RwDMorphAnimationDestroy.
RwDMorphAnimation* RwDMorphAnimationStreamRead(RwStream* stream) {
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwCHUNKSTRUCT, &length, nullptr)) return nullptr;
    RwUInt32 header[4];
    if (length < sizeof(header) || !RwStreamReadInt32(stream, header, sizeof(header))) return nullptr;
    if (header[0] > rwDMORPHSTREAMVERSION) {
        RwErrorRaise(rwID_DMORPHPLUGIN, rwERRORBADVERSION);
        return nullptr;
    }
    RwUInt32 remaining = length - (RwUInt32)sizeof(header);
    const RwUInt32 numTargets = header[2];
    // Each target takes at least its frame count.
    if (numTargets > remaining / 4 || (RwUInt64)numTargets * 4 > RwStreamBytesLeft(stream)) return nullptr;
    auto* a = static_cast<RwDMorphAnimation*>(
        RwCalloc(1, sizeof(RwDMorphAnimation) + numTargets * sizeof(RwDMorphAnimTarget), kAnimationHint));
    if (a == nullptr) {
        RwErrorRaise(rwID_DMORPHPLUGIN, rwERRORNOMEMORY);
        return nullptr;
    }
    // Set before any target is read, so that RwDMorphAnimationDestroy can clean up after a failure
    // halfway: targets not reached yet still have null frames from the zeroed allocation.
    a->numDMorphTargets = numTargets;
    a->targets = reinterpret_cast<RwDMorphAnimTarget*>(a + 1);
    for (RwUInt32 i = 0; i < numTargets; ++i) {
        RwDMorphAnimTarget& t = a->targets[i];
        RwUInt32 numFrames = 0;
        // The order of the tests matters: remaining - 4 would wrap around if fewer than 4 bytes
        // were left. The division keeps the frame count from overflowing; with 64 bytes remaining,
        // at most (64 - 4) / 20 = 3 frames are accepted.
        if (remaining < 4 || !RwStreamReadInt32(stream, &numFrames, 4) || numFrames > (remaining - 4) / kFrameBytes ||
            (RwUInt64)numFrames * kFrameBytes > RwStreamBytesLeft(stream)) {
            RwDMorphAnimationDestroy(a);
            return nullptr;
        }
        remaining -= 4 + numFrames * kFrameBytes;
        // A target without frames is valid and keeps a null array; it is then treated as not
        // animated.
        if (numFrames == 0) continue;
        t.frames = static_cast<RwDMorphFrame*>(RwMalloc(numFrames * sizeof(RwDMorphFrame), kAnimationHint));
        if (t.frames == nullptr) {
            RwErrorRaise(rwID_DMORPHPLUGIN, rwERRORNOMEMORY);
            RwDMorphAnimationDestroy(a);
            return nullptr;
        }
        t.numFrames = numFrames;
        for (RwUInt32 f = 0; f < numFrames; ++f) {
            RwDMorphFrame& frame = t.frames[f];
            // The value -1 means that no frame follows and the target stops there.
            frame.nextFrame = -1;
            // A link outside the target's frames would send the time step out of the array.
            if (!RwStreamReadReal(stream, &frame.startValue, 16) || !RwStreamReadInt32(stream, &frame.nextFrame, 4) ||
                frame.nextFrame < -1 || frame.nextFrame >= (RwInt32)numFrames) {
                RwDMorphAnimationDestroy(a);
                return nullptr;
            }
        }
    }
    return a;
}

// Gives null if the file cannot be opened, has no animation chunk or holds a bad one. Once opened,
// the stream is closed on all of these routes.
RwDMorphAnimation* RwDMorphAnimationRead(const RwChar* filename) {
    RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, filename);
    if (stream == nullptr) return nullptr;
    RwDMorphAnimation* a = nullptr;
    if (RwStreamFindChunk(stream, rwCHUNKDMORPHANIMATION, nullptr, nullptr)) a = RwDMorphAnimationStreamRead(stream);
    RwStreamClose(stream, nullptr);
    return a;
}

// Atomics playing this animation hold pointers to it and to its frames. Detach it from them first
// by setting a null animation, or their next time step reads freed memory.
RwBool RwDMorphAnimationDestroy(RwDMorphAnimation* a) {
    if (a == nullptr) return FALSE;
    for (RwUInt32 i = 0; i < a->numDMorphTargets; ++i)
        RwFree(a->targets[i].frames);
    RwFree(a);
    return TRUE;
}

// Starts an animation from its first frames, or detaches the current one when given null. The
// atomic stores the pointer without copying the animation, so the animation must outlive its use
// here.
RwAtomic* RwDMorphAtomicSetAnimation(RwAtomic* atomic, RwDMorphAnimation* animation) {
    RwDMorphAtomicData* a = AtomicData(atomic, g_atomicOffset);
    if (animation == nullptr) {
        // Detaching keeps the state and its loop callback for a later animation. The weights are
        // not touched, so the shape stays as it last was.
        if (a->state != nullptr) {
            for (RwUInt32 i = 0; i < a->state->numTargets; ++i)
                a->state->currentFrames[i] = nullptr;
            a->state->animation = nullptr;
        }
        return atomic;
    }
    const RwGeometry* g = RwAtomicGetGeometry(atomic);
    // The geometry decides how many weights there are, not the animation, and the two counts may
    // differ.
    const RwUInt32 n = g != nullptr ? RwDMorphGeometryGetNumDMorphTargets(g) : 0;
    if (!EnsureState(a, n) || !EnsureWeights(a, n)) {
        RwErrorRaise(rwID_DMORPHPLUGIN, rwERRORNOMEMORY);
        return nullptr;
    }
    RwDMorphAtomicAnimState* s = a->state;
    s->animation = animation;
    s->totalTime = 0.0f;
    for (RwUInt32 i = 0; i < n; ++i) {
        // Targets of the geometry beyond the animation's count, or without frames, get a null
        // frame and weight 0. If the geometry has five targets and the animation three, targets 3
        // and 4 rest. Extra targets in the animation are ignored.
        const bool animated = i < animation->numDMorphTargets && animation->targets[i].numFrames > 0;
        s->currentFrames[i] = animated ? &animation->targets[i].frames[0] : nullptr;
        s->frameTimes[i] = 0.0f;
        a->weights[i] = animated ? animation->targets[i].frames[0].startValue : 0.0f;
    }
    return atomic;
}

// Advances each target through its own frames and computes the new weights. The vertices do not
// change here; RwDMorphAtomicRender applies the weights when the atomic is drawn.
RwAtomic* RwDMorphAtomicAddTime(RwAtomic* atomic, RwReal dt) {
    RwDMorphAtomicData* a = AtomicData(atomic, g_atomicOffset);
    RwDMorphAtomicAnimState* s = a->state;
    if (s == nullptr || s->animation == nullptr) return atomic;
    s->totalTime += dt;
    bool looped = false;
    for (RwUInt32 i = 0; i < s->numTargets && i < a->numWeights; ++i) {
        RwDMorphFrame* frame = s->currentFrames[i];
        if (frame == nullptr) continue;
        // In range because a non-null current frame is given only to targets that the animation
        // has.
        const RwDMorphAnimTarget& target = s->animation->targets[i];
        RwReal time = s->frameTimes[i] + dt;
        int steps = 0;
        // Time left over carries into the next frame: 0.9 plus a step of 0.3 in a frame lasting
        // 1.0 enters the next one at 0.2. A time equal to the duration stays in the frame and
        // gives its end value.
        while (frame != nullptr && time > frame->duration) {
            // Frames of zero duration that link in a circle never use up any time, so without this
            // limit the loop would not end.
            if (++steps > kMaxFrameSteps) {
                frame = nullptr;
                break;
            }
            time -= frame->duration;
            if (frame->nextFrame < 0) {
                frame = nullptr;
                break;
            }
            RwDMorphFrame* next = &target.frames[frame->nextFrame];
            // A jump to an earlier frame counts as a loop; a frame linked to itself does not. Both
            // pointers lie in the same array, so they can be compared.
            if (next < frame) looped = true;
            frame = next;
        }
        s->currentFrames[i] = frame;
        if (frame == nullptr) continue;  // stopped: the weight keeps its last value
        s->frameTimes[i] = time;
        // Linear between the two values: from 0.2 to 0.8 over a duration of 2 (reciprocal 0.5), a
        // time of 1.5 gives 0.2 + 0.6 * 0.5 * 1.5 = 0.65.
        a->weights[i] = frame->startValue + (frame->endValue - frame->startValue) * frame->recipDuration * time;
    }
    // Called once per step however many targets looped, and only after all weights are set, so a
    // callback that changes the animation does not disturb the walk above.
    if (looped && s->loopCallBack != nullptr) s->loopCallBack(atomic, s->loopCallBackData);
    return atomic;
}

// Brings the geometry to this atomic's weights, then passes on to the saved callback for drawing.
// The applied weights are stored with the geometry, so atomics sharing it can differ: if one wants
// 0.3 and another 0.7, each render moves the vertices from the last applied value to its own.
RwAtomic* RwDMorphAtomicRender(RwAtomic* atomic) {
    RwDMorphAtomicData* a = AtomicData(atomic, g_atomicOffset);
    RwGeometry* g = RwAtomicGetGeometry(atomic);
    RwDMorphGeometryData* d = g != nullptr ? RwDMorphGeometryGetData(g) : nullptr;
    if (d != nullptr && a->weights != nullptr) {
        // The counts can differ if the weights were made for another geometry; the smaller one
        // keeps both arrays in range.
        const RwUInt32 n = d->numDMorphTargets < a->numWeights ? d->numDMorphTargets : a->numWeights;
        for (RwUInt32 i = 0; i < n; ++i) {
            // Unchanged targets are passed over, which avoids both the walk over the vertices and
            // the lock.
            if (a->weights[i] == d->appliedWeights[i]) continue;
            const RwDMorphTarget& t = d->targets[i];
            // The lock flags come from the target's stream data and name the parts of the geometry
            // about to change. They must cover the arrays that ApplyTarget writes.
            RwGeometryLock(g, (RwUInt16)t.lockFlags);
            ApplyTarget(g, t, d->appliedWeights[i], a->weights[i]);
            RwGeometryUnlock(g);
            // Recorded only after the deltas are in the vertices. If this value and the vertices
            // disagreed, each later change would start from the wrong base and the error would
            // remain.
            d->appliedWeights[i] = a->weights[i];
        }
    }
    // Comes last so that the draw sees the morphed vertices. Without a saved callback nothing is
    // drawn here and the atomic is returned.
    if (a->savedRenderCallBack != nullptr) return a->savedRenderCallBack(atomic);
    return atomic;
}
