// Per-triangle physics flags: the sector and geometry extension, its stream, the
// neighbour test that clears inner edges and the builder that runs it over a world.
#include "engine/world/plugins/rw_geo_flags.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/core/rw_error.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_world.h"
#include "platform/physics/rwp_volume.h"

// Keeps four bits per triangle, one for the face and one for each edge, in a block owned by a
// sector or geometry through its plugin slot. The builder gives the sectors blocks with the bits
// set, then queries a small sphere around each usable triangle; the neighbour test clears bits of
// that triangle alone, so triangle order does not matter. Stream callbacks save and restore the
// blocks, and the trilist creator hands them to the physics kit. The plugin must be attached
// first, since slot offsets come from the registry.
static_assert(sizeof(RwpV3d) == sizeof(RwV3d) && offsetof(RwpV3d, z) == offsetof(RwV3d, z),
              "kit vectors are engine vectors");

namespace {

constexpr RwUInt32 kHint = 0x900 | rwMEMHINTDUREVENT;
constexpr RwUInt32 kStreamHeader = 8;  // data word and size word

void Raise(RwInt32 code) { RwErrorRaise(rwPLUGINGEOFLAGS, code); }

RwGeoFlags*& BlobAt(const void* object, RwInt32 offset) {
    return *reinterpret_cast<RwGeoFlags**>(const_cast<RwUInt8*>(static_cast<const RwUInt8*>(object)) + offset);
}

RwInt32 SectorOffset() { return RwPluginRegistryGetPluginOffset(&sectorTKList, rwPLUGINGEOFLAGS); }

// One allocation holds the struct and its words, so a single RwFree releases both. size records
// the stream form, 8 bytes plus 4 per word (3 words give 20), not the block's size in memory. The
// words are left uninitialised for the caller to fill.
RwGeoFlags* NewBlob(RwUInt32 numWords) {
    auto* blob = static_cast<RwGeoFlags*>(RwMalloc(sizeof(RwGeoFlags) + 4 * size_t(numWords), kHint));
    if (blob == nullptr) {
        Raise(rwERRORNOMEMORY);
        return nullptr;
    }
    blob->data = reinterpret_cast<RwUInt32*>(blob + 1);
    blob->size = kStreamHeader + 4 * numWords;
    return blob;
}

RwUInt32 WordsOf(const RwGeoFlags* blob) { return (blob->size - kStreamHeader) / 4; }

void* Construct(void* object, RwInt32 offset, RwInt32) {
    BlobAt(object, offset) = nullptr;
    return object;
}

// A copied object starts without flags; sharing the pointer would make both destructors free the
// same block.
void* Copy(void* dst, const void*, RwInt32 offset, RwInt32) {
    BlobAt(dst, offset) = nullptr;
    return dst;
}

// A kept blob must cover every triangle of its object, or readers of its flags would
// run past its end.
RwStream* ReadCovering(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32 size,
                       RwInt32 numTriangles) {
    if (RwGeoFlagsStreamRead(stream, length, object, offset, size) == nullptr) return nullptr;
    RwGeoFlags*& blob = BlobAt(object, offset);
    // A blob with a header and no words gets through the stream reader but fails here, as the
    // required count is at least 1.
    if (RwInt32(WordsOf(blob)) < RwGeoFlagsWordCount(numTriangles)) {
        RwGeoFlagsDestroyCallBack(object, offset, size);
        Raise(rwERRORREAD);
        return nullptr;
    }
    return stream;
}

RwStream* SectorRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32 size) {
    return ReadCovering(stream, length, object, offset, size, static_cast<RwWorldSector*>(object)->numPolygons);
}

RwStream* GeometryRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32 size) {
    return ReadCovering(stream, length, object, offset, size, static_cast<RwGeometry*>(object)->numTriangles);
}

// --- vector helpers ---

RwV3d Sub(const RwV3d& a, const RwV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
RwV3d Add(const RwV3d& a, const RwV3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
RwV3d Scale(const RwV3d& a, RwReal s) { return {a.x * s, a.y * s, a.z * s}; }
RwReal Dot(const RwV3d& a, const RwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
RwV3d Cross(const RwV3d& a, const RwV3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
RwReal Length(const RwV3d& a) { return std::sqrt(Dot(a, a)); }
bool Finite(const RwV3d& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// Unit normal (B - A) x (C - A); false for a degenerate triangle.
bool UnitNormal(const RwV3d& a, const RwV3d& b, const RwV3d& c, RwV3d* out) {
    const RwV3d n = Cross(Sub(b, a), Sub(c, a));
    const RwReal len = Length(n);
    // The negated comparison also turns away a NaN length, and the finite test catches a cross
    // product that overflowed.
    if (!(len > 0.0f) || !std::isfinite(len)) return false;
    *out = Scale(n, 1.0f / len);
    return true;
}

void ClearBit(RwUInt32* words, RwUInt32 bit) { words[bit / 32] &= ~(1u << (bit % 32)); }
bool BitSet(const RwUInt32* words, RwUInt32 bit) { return (words[bit / 32] >> (bit % 32)) & 1u; }

struct SectorList {
    std::vector<RwWorldSector*> sectors;
};

RwWorldSector* CollectSector(RwWorldSector* sector, void* data) {
    static_cast<SectorList*>(data)->sectors.push_back(sector);
    return sector;
}

std::vector<RwWorldSector*> SectorsOf(RwWorld* world) {
    SectorList list;
    RwWorldForAllWorldSectors(world, CollectSector, &list);
    return list.sectors;
}

// The sector's triangle i as vertex pointers; false for bad indices or positions.
bool TriangleOf(const RwWorldSector* sector, RwInt32 i, const RwV3d* v[3]) {
    // After a false answer v may be partly filled. The pointers lead into the sector's own vertex
    // array, which must stay in place while they are used.
    const RwPolygon& p = sector->polygons[i];
    for (int k = 0; k < 3; ++k) {
        if (p.vertIndex[k] >= sector->numVertices) return false;
        v[k] = &sector->vertices[p.vertIndex[k]];
        if (!Finite(*v[k])) return false;
    }
    return true;
}

}  // namespace

RwBool RwGeoFlagsSectorPluginAttach(void) {
    if (SectorOffset() >= 0) return FALSE;
    return RwWorldSectorRegisterPlugin(sizeof(RwGeoFlags*), rwPLUGINGEOFLAGS, Construct, RwGeoFlagsDestroyCallBack,
                                       Copy) >= 0 &&
           RwWorldSectorRegisterPluginStream(rwPLUGINGEOFLAGS, SectorRead, RwGeoFlagsStreamWrite,
                                             RwGeoFlagsStreamGetSize) >= 0;
}

RwBool RwGeoFlagsGeometryPluginAttach(void) {
    if (RwGeometryGetPluginOffset(rwPLUGINGEOFLAGS) >= 0) return FALSE;
    return RwGeometryRegisterPlugin(sizeof(RwGeoFlags*), rwPLUGINGEOFLAGS, Construct, RwGeoFlagsDestroyCallBack,
                                    Copy) >= 0 &&
           RwGeometryRegisterPluginStream(rwPLUGINGEOFLAGS, GeometryRead, RwGeoFlagsStreamWrite,
                                          RwGeoFlagsStreamGetSize) >= 0;
}

RwGeoFlags* RwWorldSectorGetGeoFlags(const RwWorldSector* sector) {
    const RwInt32 offset = SectorOffset();
    return sector != nullptr && offset >= 0 ? BlobAt(sector, offset) : nullptr;
}

RwGeoFlags* RwGeometryGetGeoFlags(const RwGeometry* geometry) {
    const RwInt32 offset = RwGeometryGetPluginOffset(rwPLUGINGEOFLAGS);
    return geometry != nullptr && offset >= 0 ? BlobAt(geometry, offset) : nullptr;
}

// Eight triangles share a word: 10 triangles give 2 words, an exact multiple gets a spare one (16
// give 3), and zero or a negative count gives 1. Allocation and the stream check both use this
// count, so changing it changes which saved blobs are accepted.
RwInt32 RwGeoFlagsWordCount(RwInt32 numTriangles) { return std::max(numTriangles, 0) / 8 + 1; }

RwGeoFlags* RwWorldSectorCreateGeoFlags(RwWorldSector* sector) {
    const RwInt32 offset = SectorOffset();
    if (sector == nullptr || offset < 0) {
        Raise(rwERRORNULLARG);
        return nullptr;
    }
    const RwUInt32 words = RwUInt32(RwGeoFlagsWordCount(sector->numPolygons));
    RwGeoFlags* blob = NewBlob(words);
    if (blob == nullptr) return nullptr;
    // The bits start set because the neighbour test can only clear them.
    std::fill(blob->data, blob->data + words, 0xFFFFFFFFu);
    // The old blob goes once the new one is ready, so a failed allocation leaves the sector as it
    // was.
    RwGeoFlagsDestroyCallBack(sector, offset, sizeof(RwGeoFlags*));
    BlobAt(sector, offset) = blob;
    return blob;
}

RwUInt32 RwGeoFlagsGetTriangle(const RwGeoFlags* flags, RwInt32 i) {
    // The limit is the word count, not the triangle count, so an index in the unused tail of the
    // last word reads whatever is stored there.
    if (flags == nullptr || i < 0 || RwUInt32(i / 8) >= WordsOf(flags)) return rwGEOFLAGALL;
    return (flags->data[i / 8] >> (4 * (i % 8))) & rwGEOFLAGALL;
}

RwStream* RwGeoFlagsStreamWrite(RwStream* stream, RwInt32, const void* object, RwInt32 offset, RwInt32) {
    const RwGeoFlags* blob = BlobAt(object, offset);
    if (blob == nullptr) return stream;
    // The data word is an address in memory; the stream holds 0 in its place.
    const RwUInt32 header[2] = {0, blob->size};
    if (!RwStreamWriteInt32(stream, header, sizeof(header)) ||
        !RwStreamWriteInt32(stream, blob->data, blob->size - kStreamHeader))
        return nullptr;
    return stream;
}

RwInt32 RwGeoFlagsStreamGetSize(const void* object, RwInt32 offset, RwInt32) {
    const RwGeoFlags* blob = BlobAt(object, offset);
    return blob != nullptr ? RwInt32(blob->size) : 0;
}

RwStream* RwGeoFlagsStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32 size) {
    RwGeoFlagsDestroyCallBack(object, offset, size);
    RwUInt32 header[2];
    // A negative or short length must be turned away before the unsigned subtraction below, where
    // it would wrap.
    if (length < RwInt32(kStreamHeader) || !RwStreamReadInt32(stream, header, sizeof(header))) {
        Raise(rwERRORREAD);
        return nullptr;
    }
    // The words must be in the stream before a block is sized for them.
    if (header[1] != RwUInt32(length) || length % 4 != 0 ||
        RwUInt32(length) - kStreamHeader > RwStreamBytesLeft(stream)) {
        Raise(rwERRORREAD);
        return nullptr;
    }
    RwGeoFlags* blob = NewBlob((RwUInt32(length) - kStreamHeader) / 4);
    if (blob == nullptr) return nullptr;
    // Attached before the words are read: a short read leaves it to the object's destructor.
    BlobAt(object, offset) = blob;
    if (blob->size > kStreamHeader && !RwStreamReadInt32(stream, blob->data, blob->size - kStreamHeader)) {
        Raise(rwERRORREAD);
        return nullptr;
    }
    return stream;
}

void* RwGeoFlagsDestroyCallBack(void* object, RwInt32 offset, RwInt32) {
    // Serves both as the registered destructor and to empty a slot before reuse. Nulling the slot
    // lets a repeated call do nothing.
    RwGeoFlags*& blob = BlobAt(object, offset);
    if (blob != nullptr) RwFree(blob);
    blob = nullptr;
    return object;
}

// Prepares one triangle's record and the query sphere around its incentre. centre and radius are
// written only on success, while the record may be half filled after FALSE. The record borrows the
// vertices and flagWords, so both must outlast the query.
RwBool RwGeoFlagsNeighbourInit(RwGeoFlagsNeighbour* record, const RwWorldSector* sector, RwInt32 index,
                               RwUInt32* flagWords, RwV3d* centre, RwReal* radius) {
    if (record == nullptr || sector == nullptr || index < 0 || index >= sector->numPolygons) return FALSE;
    record->index = RwUInt32(index);
    record->flagWords = flagWords;
    record->sector = sector;
    if (!TriangleOf(sector, index, record->vertices)) return FALSE;
    const RwV3d &a = *record->vertices[0], &b = *record->vertices[1], &c = *record->vertices[2];
    if (!UnitNormal(a, b, c, &record->normal)) return FALSE;
    // Side lengths opposite each vertex weigh the incentre.
    const RwReal la = Length(Sub(c, b)), lb = Length(Sub(a, c)), lc = Length(Sub(b, a));
    const RwReal perimeter = la + lb + lc;
    // Twice the area over the perimeter. A 3-4-5 triangle has a cross product of length 12 and a
    // perimeter of 12, so the inradius is 1 and the sphere radius max(1.2, 0.25) = 1.2. Reaching
    // past the inscribed circle makes the sphere cross all three edges.
    const RwReal inradius = Length(Cross(Sub(b, a), Sub(c, a))) / perimeter;
    if (!(inradius > 0.0f) || !std::isfinite(inradius)) return FALSE;
    // The corner tolerance scales with the triangle. The sphere of a sliver is widened instead by
    // its longest side: 10 with an inradius of 0.1 gives 0.5 rather than 0.12.
    record->threshold = 0.1f * inradius;
    *centre = Scale(Add(Add(Scale(a, la), Scale(b, lb)), Scale(c, lc)), 1.0f / perimeter);
    *radius = std::max(1.2f * inradius, 0.05f * std::max({la, lb, lc}));
    return TRUE;
}

// The other triangle is left unchanged and gets its own turn as the record. Its normal must be of
// unit length, because the products below are compared with fixed sines and cosines.
void RwGeoFlagsNeighbourTest(RwGeoFlagsNeighbour* record, const RwWorldSector* sector, RwInt32 index,
                             const RwV3d* normal, const RwV3d* const vertices[3]) {
    if (sector == record->sector && RwUInt32(index) == record->index) return;
    // Bit base is the face and base + 1 + m the edge from vertex m to the next: for triangle 10,
    // edge 2 is bit 43.
    const RwUInt32 base = 4 * record->index;
    const RwReal d = Dot(record->normal, *normal);
    const RwReal threshold2 = record->threshold * record->threshold;
    // Corners are matched by position, since a neighbour from another sector indexes a different
    // vertex array.
    auto same = [&](const RwV3d& p, const RwV3d& q) {
        const RwV3d e = Sub(p, q);
        return Dot(e, e) < threshold2;
    };
    for (int k = 0; k < 3; ++k) {
        // Triangles of consistent winding run along a shared edge in opposite directions, so
        // corner k is paired with the edge's start and the corner before it with the edge's end.
        const int kPrev = (k + 2) % 3;
        for (int m = 0; m < 3; ++m) {
            const int mNext = (m + 1) % 3;
            if (!same(*vertices[k], *record->vertices[m]) || !same(*vertices[kPrev], *record->vertices[mNext]))
                continue;
            // The neighbour runs along edge m the other way round.
            const RwV3d c = Cross(*normal, record->normal);
            // s is the sine of the fold, positive for a valley. With the record's normal (0,0,1),
            // its edge along +x and its body towards +y, a wall rising at the edge has normal
            // (0,1,0), so the cross product is (1,0,0) and s = 1; a wall dropping away gives -1.
            const RwV3d edge = Sub(*record->vertices[mNext], *record->vertices[m]);
            const RwReal s = Dot(Scale(edge, 1.0f / Length(edge)), c);
            // A convex fold of 10 degrees has s = -0.17 and d = 0.98, so the edge bit goes. At 90
            // degrees s = -1 and d = 0, and neither branch applies. At 120 degrees d = -0.5 clears
            // the face bit instead. Near 180 degrees s is small again, and the test on d keeps
            // such folds out of the first branch.
            if (s > 0.0f || (s > -0.2f && d > 0.5f))
                ClearBit(record->flagWords, base + 1 + RwUInt32(m));  // concave, flat or slightly convex
            else if (s < 0.0f && d < -0.2f)
                ClearBit(record->flagWords, base);  // a sharp convex edge
            // One shared edge settles the matter unless the normals are nearly opposite. Triangles
            // with no matching edge also reach the check below, which is why it tests d again.
            if (d > -0.99f) return;
        }
    }
    // A back-to-back twin: the face that lies on or behind the other loses its flag.
    if (d < -0.99f && BitSet(record->flagWords, base) &&
        Dot(Sub(*vertices[0], *record->vertices[0]), record->normal) <= 0.0f)
        ClearBit(record->flagWords, base);
}

RwIntersection* RwGeoFlagsNeighbourCallBack(RwIntersection* intersection, RwWorldSector* sector,
                                            RwCollTriangle* triangle, RwReal, void* record) {
    if (triangle == nullptr || record == nullptr) return intersection;
    const RwV3d* vertices[3] = {triangle->vertices[0], triangle->vertices[1], triangle->vertices[2]};
    RwGeoFlagsNeighbourTest(static_cast<RwGeoFlagsNeighbour*>(record), sector, triangle->index, &triangle->normal,
                            vertices);
    // Returning the intersection keeps the query going; null would end it before the remaining
    // neighbours were seen.
    return intersection;
}

RwBool RwpWorldBuildTriangleBlobs(RwWorld* world) {
    if (world == nullptr || SectorOffset() < 0) {
        Raise(rwERRORNULLARG);
        return FALSE;
    }
    const std::vector<RwWorldSector*> sectors = SectorsOf(world);
    // A failure here leaves the earlier sectors with fresh, fully set blobs in place of their old
    // ones.
    for (RwWorldSector* sector : sectors)
        if (RwWorldSectorCreateGeoFlags(sector) == nullptr) return FALSE;
    // Every triangle's neighbours are the triangles the world's collision query reports
    // for a sphere around it. The query passes over sectors without a collision tree, so
    // their triangles are nobody's neighbours.
    for (RwWorldSector* sector : sectors) {
        RwUInt32* words = RwWorldSectorGetGeoFlags(sector)->data;
        for (RwInt32 i = 0; i < sector->numPolygons; ++i) {
            RwGeoFlagsNeighbour record;
            RwIntersection query;
            query.type = rwINTERSECTSPHERE;
            // A degenerate triangle, or one with bad indices or positions, is skipped and keeps
            // its bits set.
            if (!RwGeoFlagsNeighbourInit(&record, sector, i, words, &query.t.sphere.center, &query.t.sphere.radius))
                continue;
            // The record carries this sector's words, so a neighbour from another sector still
            // changes flags here and not in its own blob.
            RwCollisionWorldForAllIntersections(world, &query, RwGeoFlagsNeighbourCallBack, &record);
        }
    }
    return TRUE;
}

RwpVolume* RwpTrilistCreate(RwWorld* world, RwUInt32 flags) {
    if (world == nullptr) return nullptr;
    std::vector<RwpTriangleSector> parts;
    for (RwWorldSector* sector : SectorsOf(world)) {
        const RwGeoFlags* blob = RwWorldSectorGetGeoFlags(sector);
        // The parts borrow the sectors' vertices, polygons and flag words; nothing but pointers
        // and counts is gathered here. The vertex cast relies on the layout check at the top.
        parts.push_back({reinterpret_cast<const RwpV3d*>(sector->vertices), sector->numVertices, sector->polygons,
                         RwInt32(sizeof(RwPolygon)), sector->numPolygons, blob != nullptr ? blob->data : nullptr});
    }
    const RwpTriangleWorld triangles = {parts.data(), RwInt32(parts.size())};
    // The argument type selects the kit's overload, so this is not a recursive call.
    return RwpTrilistCreate(&triangles, flags);
}
