// Per-triangle physics flags: the sector and geometry extension, its stream, the
// neighbour test that clears inner edges and the builder that runs it over a world.
#include "engine/world/plugins/rw_geo_flags.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/rw_error.h"
#include "engine/core/rw_intersect.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_world.h"
#include "platform/physics/rwp_volume.h"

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
    if (!(len > 0.0f) || !std::isfinite(len)) return false;
    *out = Scale(n, 1.0f / len);
    return true;
}

void ClearBit(RwUInt32* words, RwUInt32 bit) { words[bit / 32] &= ~(1u << (bit % 32)); }
bool BitSet(const RwUInt32* words, RwUInt32 bit) { return (words[bit / 32] >> (bit % 32)) & 1u; }

// --- the world's triangles for the neighbour search ---

struct Triangle {
    RwWorldSector* sector;
    RwInt32 index;
    const RwV3d* v[3];
    RwV3d normal;
    RwV3d lo, hi;
};

// A uniform grid over the triangles' bounds. Triangles spanning many cells, and searches
// that would, fall back to a list every search visits.
class TriangleGrid {
public:
    explicit TriangleGrid(const std::vector<Triangle>& tris) : tris_(tris), stamp_(tris.size(), 0) {
        double extent = 0.0;
        for (const Triangle& t : tris)
            extent += std::max({t.hi.x - t.lo.x, t.hi.y - t.lo.y, t.hi.z - t.lo.z});
        cell_ = tris.empty() ? 1.0f : std::max(RwReal(2.0 * extent / double(tris.size())), 1e-3f);
        for (RwUInt32 i = 0; i < tris.size(); ++i) {
            Range r = RangeOf(tris[i].lo, tris[i].hi);
            if (r.Cells() > kMaxCellsPerTriangle) {
                large_.push_back(i);
                continue;
            }
            for (int64_t x = r.lo[0]; x <= r.hi[0]; ++x)
                for (int64_t y = r.lo[1]; y <= r.hi[1]; ++y)
                    for (int64_t z = r.lo[2]; z <= r.hi[2]; ++z)
                        cells_.push_back({Key(x, y, z), i});
        }
        std::sort(cells_.begin(), cells_.end(),
                  [](const Entry& a, const Entry& b) { return a.key != b.key ? a.key < b.key : a.tri < b.tri; });
    }

    // Calls fn once for every triangle whose bounds may meet the box.
    template <class Fn>
    void ForEachNear(const RwV3d& lo, const RwV3d& hi, Fn fn) {
        ++visit_;
        auto visit = [&](RwUInt32 i) {
            if (stamp_[i] == visit_) return;
            stamp_[i] = visit_;
            const Triangle& t = tris_[i];
            if (t.lo.x > hi.x || t.hi.x < lo.x || t.lo.y > hi.y || t.hi.y < lo.y || t.lo.z > hi.z || t.hi.z < lo.z)
                return;
            fn(t);
        };
        for (RwUInt32 i : large_)
            visit(i);
        Range r = RangeOf(lo, hi);
        if (r.Cells() > kMaxCellsPerSearch) {
            for (RwUInt32 i = 0; i < tris_.size(); ++i)
                visit(i);
            return;
        }
        for (int64_t x = r.lo[0]; x <= r.hi[0]; ++x)
            for (int64_t y = r.lo[1]; y <= r.hi[1]; ++y)
                for (int64_t z = r.lo[2]; z <= r.hi[2]; ++z) {
                    const uint64_t key = Key(x, y, z);
                    auto it = std::lower_bound(cells_.begin(), cells_.end(), key,
                                               [](const Entry& e, uint64_t k) { return e.key < k; });
                    for (; it != cells_.end() && it->key == key; ++it)
                        visit(it->tri);
                }
    }

private:
    static constexpr int64_t kMaxCellsPerTriangle = 64;
    static constexpr int64_t kMaxCellsPerSearch = 512;
    static constexpr int64_t kAxisLimit = (1 << 20) - 1;

    struct Entry {
        uint64_t key;
        RwUInt32 tri;
    };
    struct Range {
        int64_t lo[3], hi[3];
        int64_t Cells() const { return (hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1); }
    };

    int64_t CellOf(RwReal v) const {
        const double c = std::floor(double(v) / double(cell_));
        return int64_t(std::clamp(c, double(-kAxisLimit), double(kAxisLimit)));
    }
    Range RangeOf(const RwV3d& lo, const RwV3d& hi) const {
        return {{CellOf(lo.x), CellOf(lo.y), CellOf(lo.z)}, {CellOf(hi.x), CellOf(hi.y), CellOf(hi.z)}};
    }
    static uint64_t Key(int64_t x, int64_t y, int64_t z) {
        return uint64_t(x + kAxisLimit) << 42 | uint64_t(y + kAxisLimit) << 21 | uint64_t(z + kAxisLimit);
    }

    const std::vector<Triangle>& tris_;
    std::vector<Entry> cells_;
    std::vector<RwUInt32> large_;
    std::vector<RwUInt32> stamp_;
    RwUInt32 visit_ = 0;
    RwReal cell_ = 1.0f;
};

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
    std::fill(blob->data, blob->data + words, 0xFFFFFFFFu);
    RwGeoFlagsDestroyCallBack(sector, offset, sizeof(RwGeoFlags*));
    BlobAt(sector, offset) = blob;
    return blob;
}

RwUInt32 RwGeoFlagsGetTriangle(const RwGeoFlags* flags, RwInt32 i) {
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
    if (length < RwInt32(kStreamHeader) || !RwStreamReadInt32(stream, header, sizeof(header))) {
        Raise(rwERRORREAD);
        return nullptr;
    }
    if (header[1] != RwUInt32(length) || length % 4 != 0) {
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
    RwGeoFlags*& blob = BlobAt(object, offset);
    if (blob != nullptr) RwFree(blob);
    blob = nullptr;
    return object;
}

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
    const RwReal inradius = Length(Cross(Sub(b, a), Sub(c, a))) / perimeter;
    if (!(inradius > 0.0f) || !std::isfinite(inradius)) return FALSE;
    record->threshold = 0.1f * inradius;
    *centre = Scale(Add(Add(Scale(a, la), Scale(b, lb)), Scale(c, lc)), 1.0f / perimeter);
    *radius = std::max(1.2f * inradius, 0.05f * std::max({la, lb, lc}));
    return TRUE;
}

void RwGeoFlagsNeighbourTest(RwGeoFlagsNeighbour* record, const RwWorldSector* sector, RwInt32 index,
                             const RwV3d* normal, const RwV3d* const vertices[3]) {
    if (sector == record->sector && RwUInt32(index) == record->index) return;
    const RwUInt32 base = 4 * record->index;
    const RwReal d = Dot(record->normal, *normal);
    const RwReal threshold2 = record->threshold * record->threshold;
    auto same = [&](const RwV3d& p, const RwV3d& q) {
        const RwV3d e = Sub(p, q);
        return Dot(e, e) < threshold2;
    };
    for (int k = 0; k < 3; ++k) {
        const int kPrev = (k + 2) % 3;
        for (int m = 0; m < 3; ++m) {
            const int mNext = (m + 1) % 3;
            if (!same(*vertices[k], *record->vertices[m]) || !same(*vertices[kPrev], *record->vertices[mNext]))
                continue;
            // The neighbour runs along edge m the other way round.
            const RwV3d c = Cross(*normal, record->normal);
            const RwV3d edge = Sub(*record->vertices[mNext], *record->vertices[m]);
            const RwReal s = Dot(Scale(edge, 1.0f / Length(edge)), c);
            if (s > 0.0f || (s > -0.2f && d > 0.5f))
                ClearBit(record->flagWords, base + 1 + RwUInt32(m));  // concave, flat or slightly convex
            else if (s < 0.0f && d < -0.2f)
                ClearBit(record->flagWords, base);  // a sharp convex edge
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
    return intersection;
}

RwBool RwpWorldBuildTriangleBlobs(RwWorld* world) {
    if (world == nullptr || SectorOffset() < 0) {
        Raise(rwERRORNULLARG);
        return FALSE;
    }
    const std::vector<RwWorldSector*> sectors = SectorsOf(world);
    std::vector<Triangle> tris;
    for (RwWorldSector* sector : sectors) {
        if (RwWorldSectorCreateGeoFlags(sector) == nullptr) return FALSE;
        for (RwInt32 i = 0; i < sector->numPolygons; ++i) {
            Triangle t;
            t.sector = sector;
            t.index = i;
            if (!TriangleOf(sector, i, t.v) || !UnitNormal(*t.v[0], *t.v[1], *t.v[2], &t.normal)) continue;
            t.lo = t.hi = *t.v[0];
            for (int k = 1; k < 3; ++k) {
                t.lo = {std::min(t.lo.x, t.v[k]->x), std::min(t.lo.y, t.v[k]->y), std::min(t.lo.z, t.v[k]->z)};
                t.hi = {std::max(t.hi.x, t.v[k]->x), std::max(t.hi.y, t.v[k]->y), std::max(t.hi.z, t.v[k]->z)};
            }
            tris.push_back(t);
        }
    }
    TriangleGrid grid(tris);
    for (const Triangle& r : tris) {
        RwGeoFlagsNeighbour record;
        RwV3d centre;
        RwReal radius;
        if (!RwGeoFlagsNeighbourInit(&record, r.sector, r.index, RwWorldSectorGetGeoFlags(r.sector)->data, &centre,
                                     &radius))
            continue;
        const RwV3d reach = {radius, radius, radius};
        // The triangles the collision query reports for this sphere, with the normal it
        // gives them.
        const RwSphere sphere = {centre, radius};
        grid.ForEachNear(Sub(centre, reach), Add(centre, reach), [&](const Triangle& t) {
            RwV3d normal;
            RwReal distance;
            if (RwCollisionTestSphereTriangle(&sphere, t.v[0], t.v[1], t.v[2], &normal, &distance))
                RwGeoFlagsNeighbourTest(&record, t.sector, t.index, &normal, t.v);
        });
    }
    return TRUE;
}

RwpVolume* RwpTrilistCreate(RwWorld* world, RwUInt32 flags) {
    if (world == nullptr) return nullptr;
    std::vector<RwpTriangleSector> parts;
    for (RwWorldSector* sector : SectorsOf(world)) {
        const RwGeoFlags* blob = RwWorldSectorGetGeoFlags(sector);
        parts.push_back({reinterpret_cast<const RwpV3d*>(sector->vertices), sector->numVertices, sector->polygons,
                         RwInt32(sizeof(RwPolygon)), sector->numPolygons, blob != nullptr ? blob->data : nullptr});
    }
    const RwpTriangleWorld triangles = {parts.data(), RwInt32(parts.size())};
    return RwpTrilistCreate(&triangles, flags);
}
