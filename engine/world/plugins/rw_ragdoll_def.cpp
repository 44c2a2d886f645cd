// Reads ragdoll definitions from their tagged record stream into the physics kit's
// records. Every record is checked for its type and variant; nothing is skipped except
// the optional parts of a child list.
#include "engine/world/plugins/rw_ragdoll_def.h"

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_math.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_stream.h"

// ReadMatrix hands an RwpMatrix to RwMatrixOptimize through a cast. The check covers only the
// total size and the place of pos, so a change to the other members of either type has to be
// matched by hand.
static_assert(sizeof(RwpMatrix) == sizeof(RwMatrix) && offsetof(RwpMatrix, pos) == offsetof(RwMatrix, pos),
              "kit matrices are engine matrices");

namespace {

// Counts past these cannot come from a sound file; refusing them keeps allocations small.
constexpr RwUInt32 kMaxChildren = 256;
constexpr RwUInt32 kMaxGridVolumes = 256;
// At 4 bytes an entry, the largest table accepted takes 256 KiB.
constexpr RwUInt32 kMaxGridTable = 65536;

// The tags and payloads of the records all come through here. bytesRead grows only after a full
// read, so a short read leaves the count as it was.
bool ReadBytes(RwPhysTaggedReader* r, void* out, RwUInt32 size) {
    if (RwStreamRead(r->stream, out, size) != size) return false;
    r->bytesRead += size;
    return true;
}

// Assembles the value from bytes, lowest first, so the result doesn't depend on the byte order of
// the machine. Bytes 17 00 01 00 (hex) give 0x00010017.
bool ReadRawU32(RwPhysTaggedReader* r, RwUInt32* out) {
    RwUInt8 b[4];
    if (!ReadBytes(r, b, 4)) return false;
    *out = RwUInt32(b[0]) | RwUInt32(b[1]) << 8 | RwUInt32(b[2]) << 16 | RwUInt32(b[3]) << 24;
    return true;
}

bool ReadRawU16(RwPhysTaggedReader* r, RwUInt16* out) {
    RwUInt8 b[2];
    if (!ReadBytes(r, b, 2)) return false;
    *out = RwUInt16(b[0] | b[1] << 8);
    return true;
}

// Copies each 32-bit pattern into the float without converting it. When a read fails partway, the
// earlier elements of out have already been written.
bool ReadRawReals(RwPhysTaggedReader* r, float* out, RwUInt32 count) {
    for (RwUInt32 i = 0; i < count; ++i) {
        RwUInt32 bits;
        if (!ReadRawU32(r, &bits)) return false;
        std::memcpy(&out[i], &bits, 4);
    }
    return true;
}

// A tag of the expected type; variant 1 only where the record allows it.
bool ReadTag(RwPhysTaggedReader* r, RwUInt32 type, bool allowVariant1 = false, RwUInt32* variant = nullptr) {
    RwUInt32 tag;
    if (!ReadRawU32(r, &tag)) return false;
    const RwUInt32 v = tag >> 16;
    // The tag has been consumed by now and is not put back, so a mismatch can't be retried as
    // another type. Tag 0x00010017 is type 23, variant 1: it passes only when the caller asked for
    // type 23 and allowed variant 1. Variants from 2 up fail everywhere.
    if ((tag & 0xFFFF) != type || (v != 0 && !(allowVariant1 && v == 1))) return false;
    if (variant) *variant = v;
    return true;
}

// The one-line readers below take a 4-byte tag and then the raw payload, so a U16 record fills 6
// bytes, a real 8, a vector 16 and a quaternion 20. The && keeps the payload unread when the tag
// is wrong.
bool ReadU16(RwPhysTaggedReader* r, RwUInt16* out) { return ReadTag(r, rwPHYSTAGU16) && ReadRawU16(r, out); }
bool ReadU32(RwPhysTaggedReader* r, RwUInt32* out) { return ReadTag(r, rwPHYSTAGU32) && ReadRawU32(r, out); }
bool ReadReal(RwPhysTaggedReader* r, float* out) { return ReadTag(r, rwPHYSTAGREAL) && ReadRawReals(r, out, 1); }
bool ReadV3d(RwPhysTaggedReader* r, RwpV3d* out) { return ReadTag(r, rwPHYSTAGV3D) && ReadRawReals(r, &out->x, 3); }
bool ReadQuat(RwPhysTaggedReader* r, RwpQuat* out) { return ReadTag(r, rwPHYSTAGQUAT) && ReadRawReals(r, &out->x, 4); }
bool ReadU32Array(RwPhysTaggedReader* r, RwUInt32* out, RwUInt32 expected) {
    RwUInt32 count;
    // The stored count must equal what the caller has room for, and this is checked before the
    // first element is written to out.
    if (!ReadTag(r, rwPHYSTAGU32ARRAY) || !ReadRawU32(r, &count) || count != expected) return false;
    for (RwUInt32 i = 0; i < count; ++i) {
        if (!ReadRawU32(r, &out[i])) return false;
    }
    return true;
}

// The record holds twelve reals, three for each of right, up, at and pos. Starting from identity
// gives a defined value to whatever the twelve reals don't cover.
bool ReadMatrix(RwPhysTaggedReader* r, RwpMatrix* out) {
    if (!ReadTag(r, rwPHYSTAGMATRIX)) return false;
    float f[12];
    if (!ReadRawReals(r, f, 12)) return false;
    RwpMatrixSetIdentity(out);
    out->right = RwpV3d{f[0], f[1], f[2]};
    out->up = RwpV3d{f[3], f[4], f[5]};
    out->at = RwpV3d{f[6], f[7], f[8]};
    out->pos = RwpV3d{f[9], f[10], f[11]};
    // Clears the flags set for the identity matrix, which need not hold for the rows just read,
    // before RwMatrixOptimize looks at the matrix.
    out->flags = 0;
    RwMatrixOptimize(reinterpret_cast<RwMatrix*>(out), nullptr);
    return true;
}

// An optional part of a child list: its tag is always consumed; the payload only when the
// tag has the expected type.
template <class Fn>
bool ReadOptional(RwPhysTaggedReader* r, RwUInt32 type, Fn payload) {
    // False means either that the part is absent or that its payload was cut short. After a tag of
    // another type, reading goes on directly behind that tag, so an absent part is stored as a
    // lone tag with no payload.
    RwUInt32 tag;
    if (!ReadRawU32(r, &tag) || (tag & 0xFFFF) != type) return false;
    return payload();
}

// Reads three 16-bit counts and then the arrays in a fixed order: vertices, normals, half-edges,
// vertexEdges, faceFirst, vertexFirst. On success the caller receives the hull and must release
// it; on failure *out is left untouched.
bool ReadHullData(RwPhysTaggedReader* r, RwpHullData** out) {
    RwUInt16 v, h, f;
    if (!ReadTag(r, rwPHYSTAGHULLDATA) || !ReadRawU16(r, &v) || !ReadRawU16(r, &h) || !ReadRawU16(r, &f)) return false;
    RwpHullData* hull = RwpHullDataCreate(v, h, f);
    bool ok = ReadRawReals(r, &hull->vertices[0].x, 3u * v) && ReadRawReals(r, &hull->normals[0].x, 3u * f);
    for (RwUInt32 i = 0; ok && i < h; ++i) {
        RwpHalfEdge& e = hull->halfEdges[i];
        ok = ReadRawReals(r, &e.invLength, 1) && ReadRawU16(r, &e.vertex0) && ReadRawU16(r, &e.vertex1) &&
             ReadRawU16(r, &e.otherFace) && ReadRawU16(r, &e.face);
    }
    for (RwUInt32 i = 0; ok && i < h; ++i)
        ok = ReadRawU16(r, &hull->vertexEdges[i]);
    // This table and the next are stored with h + 1 entries each, whatever the vertex and face
    // counts are: 24 half-edges mean 25 entries in both.
    for (RwUInt32 i = 0; ok && i <= h; ++i)
        ok = ReadRawU16(r, &hull->faceFirst[i]);
    for (RwUInt32 i = 0; ok && i <= h; ++i)
        ok = ReadRawU16(r, &hull->vertexFirst[i]);
    // The finishing step runs only once all the arrays are in. Its refusal is treated like a
    // failed read, and the half-made hull is released.
    if (!ok || !RwpHullDataFinish(hull)) {
        RwpHullDataRelease(hull);
        return false;
    }
    *out = hull;
    return true;
}

// Each child is a full volume instance, which may itself be an aggregate, so this function can be
// re-entered through RwPhysVolumeInstanceReadTagged. On success the caller owns the list and must
// release it.
bool ReadChildList(RwPhysTaggedReader* r, RwpAggregate** out) {
    RwUInt32 variant, count;
    if (!ReadTag(r, rwPHYSTAGCHILDLIST, true, &variant) || !ReadU32(r, &count) || count > kMaxChildren) return false;
    RwpAggregate* children = RwpAggChildrenCreate(RwInt32(count));
    bool ok = children != nullptr;
    for (RwUInt32 i = 0; ok && i < count; ++i)
        ok = RwPhysVolumeInstanceReadTagged(&children->children[i], r) == 1;
    // Only variant 1 carries the extra parts, in the order real, vector, group. Their results
    // never reach ok, so a list that lacks them is still accepted.
    if (ok && variant == 1) {
        // Each part lands only when read in full; otherwise the kit's default stays.
        float value;
        RwpV3d vector;
        RwpQuat q;
        if (ReadOptional(r, rwPHYSTAGREAL, [&] { return ReadRawReals(r, &value, 1); })) children->value = value;
        if (ReadOptional(r, rwPHYSTAGV3D, [&] { return ReadRawReals(r, &vector.x, 3); })) children->vector = vector;
        // Inside the group the order matters: the quaternion's tag is read only after the vector
        // was found. A group without its vector therefore leaves both of its defaults in place and
        // consumes just one inner tag.
        ReadOptional(r, rwPHYSTAGGROUP, [&] {
            if (!ReadOptional(r, rwPHYSTAGV3D, [&] { return ReadRawReals(r, &vector.x, 3); })) return false;
            children->groupVector = vector;
            if (ReadOptional(r, rwPHYSTAGQUAT, [&] { return ReadRawReals(r, &q.x, 4); }))
                children->groupOrientation = q;
            return true;
        });
    }
    if (!ok || !RwpAggChildrenFinish(children)) {
        RwpAggregateRelease(children);
        return false;
    }
    *out = children;
    return true;
}

// The record gives the table size and the volume count, then the table as an array record that
// repeats its own size, then the volumes. Both limits are tested before anything is allocated.
bool ReadGrid(RwpVolume* volume, RwPhysTaggedReader* r) {
    RwUInt32 tableSize, count;
    if (!ReadTag(r, rwPHYSTAGGRID) || !ReadU32(r, &tableSize) || !ReadU32(r, &count) || tableSize > kMaxGridTable ||
        count > kMaxGridVolumes)
        return false;
    // At least one element is allocated so that data() points at real storage even for an empty
    // table.
    std::vector<RwUInt32> table(tableSize ? tableSize : 1);
    if (!ReadU32Array(r, table.data(), tableSize)) return false;
    std::unique_ptr<RwpVolume[]> volumes(new RwpVolume[count ? count : 1]);
    // All the volumes are initialised before the first is read, because the release loop at the
    // end visits every one of them even when reading stops halfway.
    for (RwUInt32 i = 0; i < count; ++i)
        RwpVolumeInit(&volumes[i]);
    bool ok = true;
    for (RwUInt32 i = 0; ok && i < count; ++i)
        ok = RwPhysVolumeInstanceReadTagged(&volumes[i], r) == 1;
    // RwpGridInit must answer exactly the table size that was read; another answer counts as
    // failure.
    ok = ok &&
         RwpGridInit(volume, volumes.get(), RwInt32(count), table.data(), RwInt32(tableSize)) == RwInt32(tableSize);
    // The temporary volumes are released on success and failure alike; leaving early above this
    // loop would skip that.
    for (RwUInt32 i = 0; i < count; ++i)
        RwpVolumeRelease(&volumes[i]);
    return ok;
}

bool ReadAxisLimit(RwPhysTaggedReader* r, RwpAxisLimit* out) {
    return ReadTag(r, rwPHYSTAGAXISLIMIT) && ReadReal(r, &out->q) && ReadReal(r, &out->r) && ReadReal(r, &out->p);
}

// The stream order is a, c, d, b. These calls define the file layout, so sorting them by name
// would put values in the wrong members without any error.
bool ReadLimits(RwPhysTaggedReader* r, RwpJointLimits* out) {
    return ReadTag(r, rwPHYSTAGLIMITS) && ReadReal(r, &out->a) && ReadReal(r, &out->c) && ReadReal(r, &out->d) &&
           ReadReal(r, &out->b);
}

// The && chain runs from left to right and stops at the first failure, so its order is the
// record's layout. For both axis and drives the second record in the stream goes to element 2 and
// the third to element 1.
bool ReadJoint(RwPhysTaggedReader* r, RwRagdollJointDef* j) {
    return ReadTag(r, rwPHYSTAGJOINT) && ReadU32(r, &j->locked) && ReadV3d(r, &j->frames[0].position) &&
           ReadQuat(r, &j->frames[0].orientation) && ReadV3d(r, &j->frames[1].position) &&
           ReadQuat(r, &j->frames[1].orientation) && ReadU32(r, &j->limits1) && ReadLimits(r, &j->group1) &&
           ReadU32(r, &j->limits2) && ReadLimits(r, &j->group2) && ReadAxisLimit(r, &j->axis[0]) &&
           ReadAxisLimit(r, &j->axis[2]) && ReadAxisLimit(r, &j->axis[1]) && ReadU32(r, &j->driven) &&
           ReadAxisLimit(r, &j->drives[0]) && ReadAxisLimit(r, &j->drives[2]) && ReadAxisLimit(r, &j->drives[1]);
}

// b->volume is passed on as it stands, so it must already point at a volume that can be filled.
// The group tag after the mass is a bare marker: its tag is checked and the inertia records follow
// directly.
bool ReadBody(RwPhysTaggedReader* r, RwRagdollBodyDef* b) {
    return ReadTag(r, rwPHYSTAGBODY) && RwPhysVolumeInstanceReadTagged(b->volume, r) == 1 && ReadReal(r, &b->mass) &&
           ReadTag(r, rwPHYSTAGGROUP) && ReadV3d(r, &b->inertia) && ReadQuat(r, &b->inertiaOrientation) &&
           ReadReal(r, &b->scalarInertia) && ReadReal(r, &b->params[0]) && ReadReal(r, &b->params[1]) &&
           ReadV3d(r, &b->bodyVector) && ReadU32(r, &b->flags) && ReadV3d(r, &b->centreOfMass);
}

// The mask must be square with one row and one column for each body, which is checked before it is
// created. The number of stored words must then equal the numWords of the new mask.
bool ReadMask(RwPhysTaggedReader* r, RwRagdollCollisionMask** out, RwUInt32 bodies) {
    RwUInt32 rows, columns;
    if (!ReadTag(r, rwPHYSTAGMASK) || !ReadU32(r, &rows) || !ReadU32(r, &columns)) return false;
    if (rows != bodies || columns != bodies) return false;
    RwRagdollCollisionMask* mask = RwRagdollCollisionMaskCreate(rows, columns);
    if (!mask || !ReadU32Array(r, mask->words, mask->numWords)) {
        RwRagdollCollisionMaskDestroy(mask);
        return false;
    }
    *out = mask;
    return true;
}

}  // namespace

// Only the stream pointer is stored. The reader never closes the stream, which must stay open for
// as long as the reader is used.
void RwPhysReaderInit(RwPhysTaggedReader* reader, RwStream* stream, RwUInt32 custom) {
    reader->stream = stream;
    reader->bytesRead = 0;
    reader->custom = custom;
}

RwInt32 RwPhysVolumeReadTagged(RwpVolume* volume, RwPhysTaggedReader* r) {
    RwUInt32 kind;
    if (!ReadTag(r, rwPHYSTAGVOLUME) || !ReadU32(r, &kind)) return 0;
    // Each kind's record opens with a tag of the kind itself (a grid's is its grid record).
    if (kind != rwPHYSTAGGRID && !ReadTag(r, kind)) return 0;
    // ReadTag compares just the low 16 bits of a tag with the kind, so a kind above 0xFFFF has
    // already failed here. An unknown smaller kind gets past its own tag and is refused by the
    // default case.
    switch (kind) {
    case rwpVOLUMENULL: RwpNullInit(volume); return 1;
    case rwpVOLUMEPLANE: RwpPlaneInit(volume); return 1;
    // The radius of 1 is provisional, here and for the capsule, until
    // RwPhysVolumeInstanceReadTagged sets the stored one.
    case rwpVOLUMESPHERE: RwpSphereInit(volume, 1.0f); return 1;
    case rwpVOLUMECAPSULE: {
        float halfLength;
        if (!ReadReal(r, &halfLength)) return 0;
        RwpCapsuleInit(volume, 1.0f, halfLength);
        return 1;
    }
    case rwpVOLUMEBOX: {
        RwpV3d dims;
        if (!ReadV3d(r, &dims)) return 0;
        RwpBoxInit(volume, &dims);
        return 1;
    }
    case rwpVOLUMECYLINDER: {
        float a, b;
        if (!ReadReal(r, &a) || !ReadReal(r, &b)) return 0;
        RwpCylinderInit(volume, a, b);
        return 1;
    }
    case rwpVOLUMECONVEX: {
        RwpHullData* hull = nullptr;
        if (!ReadHullData(r, &hull)) return 0;
        RwpConvexInit(volume, hull);
        // Gives up the reference that ReadHullData handed over, which would otherwise leak. The
        // aggregate case does the same with its child list.
        RwpHullDataRelease(hull);
        return 1;
    }
    case rwpVOLUMEAGGREGATE: {
        RwpAggregate* children = nullptr;
        if (!ReadChildList(r, &children)) return 0;
        RwpAggregateInit(volume, children);
        RwpAggregateRelease(children);
        return 1;
    }
    case rwPHYSTAGGRID: return ReadGrid(volume, r) ? 1 : 0;
    // This kind carries one number that is not kept. It still has to be read so that the next
    // record starts at the right place, and the volume becomes a null one.
    case 30: {
        RwUInt32 dropped;
        if (!ReadU32(r, &dropped)) return 0;
        RwpNullInit(volume);
        return 1;
    }
    case rwPHYSTAGCUSTOM: {
        // No custom volume kinds are registered with the kit here.
        RwUInt32 custom;
        ReadU32(r, &custom);
        return 0;
    }
    default: return 0;
    }
}

// Reads the shape first, then the placement and surface values into locals, and applies them only
// when all of them arrived. On a 0 the volume may already hold a shape, so the caller still has to
// release it, as ReadGrid does.
RwInt32 RwPhysVolumeInstanceReadTagged(RwpVolume* volume, RwPhysTaggedReader* r) {
    RwUInt32 variant;
    RwpMatrix transform;
    float radius, friction, restitution;
    if (!ReadTag(r, rwPHYSTAGVOLUMEINSTANCE, true, &variant) || !RwPhysVolumeReadTagged(volume, r) ||
        !ReadMatrix(r, &transform) || !ReadReal(r, &radius) || !ReadReal(r, &friction) || !ReadReal(r, &restitution))
        return 0;
    // The instance's values overwrite the shape's defaults: a sphere's radius is here.
    RwpVolumeSetTransform(volume, &transform);
    RwpVolumeSetRadius(volume, radius);
    RwpVolumeSetFriction(volume, friction);
    RwpVolumeSetRestitution(volume, restitution);
    // Variant 0 stores neither number, so both are set to 0 rather than left as they were. A
    // collision group takes effect only from a variant 1 record.
    RwUInt16 spare = 0, group = 0;
    if (variant == 1 && (!ReadU16(r, &spare) || !ReadU16(r, &group))) return 0;
    volume->spare = spare;
    RwpVolumeSetCollisionGroup(volume, group);
    return 1;
}

RwInt32 RwRagdollDefReadTagged(RwPhysTaggedReader* r, RwRagdollDef** definition) {
    RwUInt16 ignored;
    // Two leading numbers are consumed and dropped; the second read simply overwrites the first.
    if (!ReadU16(r, &ignored) || !ReadU16(r, &ignored)) return 0;
    RwRagdollDef* def = RwRagdollDefCreate();
    // The counts are held against the capacities of the new definition before the loops below use
    // them as bounds for its arrays.
    bool ok = ReadU16(r, &def->numBodies) && ReadU16(r, &def->numJoints) && def->numBodies <= def->bodyCapacity &&
              def->numJoints <= def->jointCapacity;
    for (RwUInt32 i = 0; ok && i < def->numBodies; ++i)
        ok = ReadBody(r, &def->bodies[i]);
    for (RwUInt32 j = 0; ok && j < def->numJoints; ++j)
        ok = ReadJoint(r, &def->joints[j]);
    // The stored pairs can't choose which bodies a joint links: each must equal the kit's own
    // entry for that joint, in the same order, or the whole definition is refused.
    for (RwUInt32 j = 0; ok && j < def->numJoints; ++j) {
        ok = ReadU16(r, &def->pairs[j][0]) && ReadU16(r, &def->pairs[j][1]) &&
             def->pairs[j][0] == rwpRagdollJointPairs[j][0] && def->pairs[j][1] == rwpRagdollJointPairs[j][1];
    }
    if (ok) {
        // The new definition may come with a mask of its own, which is replaced. Nulling the
        // pointer matters because ReadMask writes it only on success; without that, a failure
        // would leave the cleanup below with a pointer to a destroyed mask.
        RwRagdollCollisionMaskDestroy(def->mask);
        def->mask = nullptr;
        ok = ReadMask(r, &def->mask, def->numBodies);
    }
    // The array holds one bone id for each body, so its length is checked against numBodies and
    // not against the numBones read just before it.
    ok = ok && ReadU32(r, &def->numBones) && ReadU32Array(r, def->boneIds, def->numBodies);
    if (!ok) {
        // The definition is freed only when the release reports that no reference remains.
        if (RwRagdollDefRelease(def) == 0) RwRagdollDefFree(def);
        return 0;
    }
    *definition = def;
    return 1;
}

RwRagdollDef* RwRagdollDefStreamRead(RwStream* stream) {
    RwUInt32 length = 0, version = 0;
    if (!stream || !RwStreamFindChunk(stream, rwCHUNKSTRUCT, &length, &version)) return nullptr;
    // The version is checked before the first record is read, since the record readers have no
    // version handling of their own.
    if (!RwChunkVersionAccepted(version)) return nullptr;
    RwPhysTaggedReader reader;
    RwPhysReaderInit(&reader, stream, 1);
    RwRagdollDef* def = nullptr;
    return RwRagdollDefReadTagged(&reader, &def) ? def : nullptr;
}
