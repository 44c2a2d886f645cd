// Paths of the 2D toolkit: chains of sub-paths of lines and cubic curves, their
// segment normals and mitre joins, and the flattening of curves into lines.
#include <cstring>

#include "engine/core/rw_freelist.h"
#include "engine/core/rw_grow_array.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_v3d.h"
#include "engine/d3d9/d3d9_2d.h"
#include "engine/d3d9/d3d9_2d_local.h"

namespace {

// Builds paths as linked records drawn from a pool in rw2dDevice, so Rw2dPathModuleOpen has to run
// before a path can be created. While a record is locked its points sit in a growing array, and
// the building calls append to the head's current record, working out normals and running length
// as they go. Unlocking turns each array into a plain block, after which appends are ignored until
// the path is locked again. Flattening reads either form and rebuilds a curved sub-path as lines
// in one shared scratch path.
constexpr RwReal kOvalHalfKappa = 0.2761424f;
// Control point offsets as fractions of the full width or height: this is 0.5 + 0.2761424, the far
// control point measured from the near edge, while the other constant is measured from the centre.
constexpr RwReal kOvalFar = 0.77614236f;

Rw2dPath* NewRecord(void) {
    if (rw2dDevice.pathPool == nullptr) return nullptr;
    auto* path = static_cast<Rw2dPath*>(RwFreeListAlloc(rw2dDevice.pathPool, rw2dMEMORYHINT));
    if (path == nullptr) return nullptr;
    path->points.grow = RwGrowArrayCreate(sizeof(Rw2dPathPoint), rw2dMEMORYHINT);
    if (path->points.grow == nullptr) {
        RwFreeListFree(rw2dDevice.pathPool, path);
        return nullptr;
    }
    // A negative count marks the record as locked and says that points.grow is in use; from zero
    // up, points.plain holds that many points.
    path->count = -1;
    path->closed = 0;
    path->flat = 1;
    path->next = nullptr;
    path->current = path;
    return path;
}

// The sign of count picks the deallocator, so count and the points pointer must change together
// wherever a record switches form.
void FreePoints(Rw2dPath* record) {
    if (record->count < 0)
        RwGrowArrayDestroy(record->points.grow);
    else
        RwFree(record->points.plain);
    record->points.plain = nullptr;
}

void FreeRecord(Rw2dPath* record) {
    FreePoints(record);
    RwFreeListFree(rw2dDevice.pathPool, record);
}

RwBool Locked(const Rw2dPath* record) { return record->count < 0; }

RwUInt32 PointCount(const Rw2dPath* record) { return RwGrowArrayGetCount(record->points.grow); }

Rw2dPathPoint* PointAt(const Rw2dPath* record, RwUInt32 i) {
    return static_cast<Rw2dPathPoint*>(RwGrowArrayGetEntry(record->points.grow, i));
}

// Join vector of the normals m and n: its projection on each is 1. An exact
// reversal has none; the incoming normal is kept there so that no point gets an
// undefined normal.
void Join(Rw2dPathPoint* point, RwReal nx, RwReal ny) {
    // With unit normals (0,-1) and (1,0) the sum is (1,-1) and the dot product 1, giving (1,-1),
    // which is longer than a unit so that an offset along it meets both offset edges. Two equal
    // normals give back the same normal.
    const RwReal sx = point->nx + nx, sy = point->ny + ny;
    const RwReal dot = point->nx * sx + point->ny * sy;
    if (dot == 0.0f) return;
    point->nx = sx / dot;
    point->ny = sy / dot;
}

// Appends a point of the given kind after the last one of the current sub-path,
// with the normal and length of the segment that leads to it. joinPrevious: update
// the previous point's normal. False when the sub-path is empty or cannot grow.
RwBool AppendSegment(Rw2dPath* path, RwUInt32 kind, RwReal x, RwReal y, RwBool joinPrevious) {
    Rw2dPath* sub = path->current;
    if (!Locked(sub)) return FALSE;
    const RwUInt32 n = PointCount(sub);
    if (n == 0) return FALSE;
    // Copied by value because adding an entry may move the array; the previous point is looked up
    // again below for the same reason.
    const Rw2dPathPoint q = *PointAt(sub, n - 1);
    const RwReal dx = x - q.x, dy = y - q.y;
    const RwReal l2 = dx * dx + dy * dy;
    // A segment of zero length gets a zero normal instead of a division by zero.
    const RwReal inv = l2 > 0.0f ? RwInvSqrt(l2) : 0.0f;
    auto* p = static_cast<Rw2dPathPoint*>(RwGrowArrayNewEntry(sub->points.grow, rw2dMEMORYHINT));
    if (p == nullptr) return FALSE;
    p->kind = kind;
    p->x = x;
    p->y = y;
    // The direction turned by a quarter: a segment along +x has normal (0,-1).
    p->nx = dy * inv;
    p->ny = -dx * inv;
    // Length runs from the start of the sub-path; for curve points it follows the control polygon,
    // not the curve.
    p->length = q.length + RwSqrt(l2);
    if (joinPrevious) {
        Rw2dPathPoint* prev = PointAt(sub, n - 1);
        // The starting point has no incoming segment and a zero normal, from which Join would
        // return without change, so it takes the outgoing normal directly.
        if (n < 2) {
            prev->nx = p->nx;
            prev->ny = p->ny;
        } else {
            Join(prev, p->nx, p->ny);
        }
    }
    return TRUE;
}

// Appends lines approximating the cubic p to out, whose last point must already be p[0], since
// only end points are emitted. Depth bounds the recursion: at 0 the curve becomes one line, and
// depth d gives at most 2^d lines.
void Subdivide(Rw2dPath* out, const RwV2d p[4], RwInt32 depth, RwReal tol2) {
    if (depth - 1 < 0) {
        Rw2dPathLineto(out, p[3].x, p[3].y);
        return;
    }
    const RwReal dx = p[3].x - p[0].x, dy = p[3].y - p[0].y;
    const RwReal d2 = dx * dx + dy * dy;
    RwBool near = TRUE;
    for (int i = 1; i <= 2 && near; ++i) {
        const RwReal ex = p[i].x - p[0].x, ey = p[i].y - p[0].y;
        const RwReal ed = ex * dx + ey * dy;
        // Compares squared distance from the chord with tol2, multiplied through by d2 to avoid
        // dividing. For a chord from (0,0) to (10,0), control point (5,1) and tol2 0.25, 2500 >
        // 2575 fails and the curve is split. When both ends coincide, 0 > 0 is false, so a loop is
        // split rather than collapsed.
        near = ed * ed > (ex * ex + ey * ey - tol2) * d2;
    }
    if (near) {
        Rw2dPathLineto(out, p[3].x, p[3].y);
        return;
    }
    // Repeated midpoints cut the cubic at its parameter middle into two cubics that share centre.
    auto mid = [](const RwV2d& a, const RwV2d& b) { return RwV2d{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; };
    const RwV2d p01 = mid(p[0], p[1]), p12 = mid(p[1], p[2]), p23 = mid(p[2], p[3]);
    const RwV2d p012 = mid(p01, p12), p123 = mid(p12, p23);
    const RwV2d centre = mid(p012, p123);
    const RwV2d first[4] = {p[0], p01, p012, centre};
    const RwV2d second[4] = {centre, p123, p23, p[3]};
    // The first half must go first, as the second continues from the point it leaves at the end of
    // out.
    Subdivide(out, first, depth - 1, tol2);
    Subdivide(out, second, depth - 1, tol2);
}

}  // namespace

RwBool Rw2dPathModuleOpen(void) {
    rw2dDevice.pathPool = RwFreeListCreateAndPreallocate(sizeof(Rw2dPath), 32, 4, 1, nullptr, rw2dMEMORYHINT);
    if (rw2dDevice.pathPool == nullptr) return FALSE;
    // The scratch path is itself drawn from the pool, hence this order here and the reverse on
    // closing.
    rw2dDevice.scratch = Rw2dPathCreate();
    if (rw2dDevice.scratch == nullptr) {
        RwFreeListDestroy(rw2dDevice.pathPool);
        rw2dDevice.pathPool = nullptr;
        return FALSE;
    }
    return TRUE;
}

void Rw2dPathModuleClose(void) {
    if (rw2dDevice.scratch) Rw2dPathDestroy(rw2dDevice.scratch);
    rw2dDevice.scratch = nullptr;
    if (rw2dDevice.pathPool) RwFreeListDestroy(rw2dDevice.pathPool);
    rw2dDevice.pathPool = nullptr;
}

Rw2dPath* Rw2dPathCreate(void) { return NewRecord(); }

RwBool Rw2dPathDestroy(Rw2dPath* path) {
    if (path == nullptr || rw2dDevice.pathPool == nullptr) return FALSE;
    while (path) {
        Rw2dPath* next = path->next;
        FreeRecord(path);
        path = next;
    }
    return TRUE;
}

// Converts every unlocked record back to a growing array. On failure it returns null with earlier
// records already locked and the failing one untouched, so the chain stays consistent and still
// belongs to the caller.
Rw2dPath* Rw2dPathLock(Rw2dPath* path) {
    if (path == nullptr) return nullptr;
    for (Rw2dPath* r = path; r; r = r->next) {
        if (Locked(r)) continue;
        RwGrowArray* grow = RwGrowArrayCreate(sizeof(Rw2dPathPoint), rw2dMEMORYHINT);
        if (grow == nullptr) return nullptr;
        if (r->count > 0) {
            void* dst = RwGrowArrayNewEntries(grow, (RwUInt32)r->count, rw2dMEMORYHINT);
            if (dst == nullptr) {
                RwGrowArrayDestroy(grow);
                return nullptr;
            }
            memcpy(dst, r->points.plain, sizeof(Rw2dPathPoint) * (size_t)r->count);
        }
        RwFree(r->points.plain);
        r->points.grow = grow;
        r->count = -1;
    }
    return path;
}

Rw2dPath* Rw2dPathUnlock(Rw2dPath* path) {
    if (path == nullptr) return nullptr;
    for (Rw2dPath* r = path; r; r = r->next) {
        if (!Locked(r)) continue;
        // The count has to be read before the growing array is destroyed; its storage lives on as
        // points.plain, owned by the record.
        const RwInt32 count = (RwInt32)RwGrowArrayGetCount(r->points.grow);
        r->points.plain = static_cast<Rw2dPathPoint*>(RwGrowArrayDestroyKeepArray(r->points.grow));
        r->count = count;
    }
    return path;
}

// Works in both forms without copying. The pointer stays owned by the record, and for a locked one
// it may go stale at the next append.
Rw2dPathPoint* Rw2dPathGetPoints(const Rw2dPath* subPath, RwInt32* count) {
    if (Locked(subPath)) {
        *count = (RwInt32)RwGrowArrayGetCount(subPath->points.grow);
        return static_cast<Rw2dPathPoint*>(RwGrowArrayGetArray(subPath->points.grow));
    }
    *count = subPath->count;
    return subPath->points.plain;
}

// Keeps the head record, so the caller's pointer stays valid, and returns the later sub-paths to
// the pool. An unlocked path is left as it is.
Rw2dPath* Rw2dPathEmpty(Rw2dPath* path) {
    if (path == nullptr || !Locked(path)) return path;
    Rw2dPath* r = path->next;
    while (r) {
        Rw2dPath* next = r->next;
        FreeRecord(r);
        r = next;
    }
    path->next = nullptr;
    RwGrowArrayEmpty(path->points.grow);
    path->closed = 0;
    path->flat = 1;
    path->current = path;
    return path;
}

Rw2dPath* Rw2dPathMoveto(Rw2dPath* path, RwReal x, RwReal y) {
    if (path == nullptr || !Locked(path->current)) return path;
    Rw2dPath* sub = path->current;
    // An empty current record is reused, so a new path's first move adds no record and each
    // sub-path starts with its move point.
    if (PointCount(sub) != 0) {
        Rw2dPath* fresh = NewRecord();
        if (fresh == nullptr) return path;
        fresh->next = sub->next;
        sub->next = fresh;
        path->current = sub = fresh;
    }
    auto* p = static_cast<Rw2dPathPoint*>(RwGrowArrayNewEntry(sub->points.grow, rw2dMEMORYHINT));
    if (p == nullptr) return path;
    *p = Rw2dPathPoint{rw2dPATHMOVE, x, y, 0.0f, 0.0f, 0.0f};
    return path;
}

Rw2dPath* Rw2dPathLineto(Rw2dPath* path, RwReal x, RwReal y) {
    if (path) AppendSegment(path, rw2dPATHLINE, x, y, TRUE);
    return path;
}

Rw2dPath* Rw2dPathCurveto(Rw2dPath* path, RwReal x1, RwReal y1, RwReal x2, RwReal y2, RwReal x3, RwReal y3) {
    if (path == nullptr) return path;
    Rw2dPath* sub = path->current;
    if (!Locked(sub)) return path;
    const RwUInt32 before = PointCount(sub);
    if (!AppendSegment(path, rw2dPATHCURVE, x1, y1, TRUE)) return path;
    // The first control leg was joined to the starting point, as it gives the curve's direction
    // there. These two pass FALSE so that the control points keep the plain normals of their own
    // legs.
    if (!AppendSegment(path, rw2dPATHCURVE, x2, y2, FALSE) || !AppendSegment(path, rw2dPATHCURVE, x3, y3, FALSE)) {
        // Never leave half a curve behind.
        sub->points.grow->count = before;
        return path;
    }
    sub->flat = 0;
    return path;
}

Rw2dPath* Rw2dPathClose(Rw2dPath* path) {
    if (path == nullptr) return path;
    Rw2dPath* sub = path->current;
    if (!Locked(sub) || PointCount(sub) == 0) return path;
    Rw2dPathPoint first = *PointAt(sub, 0);
    const Rw2dPathPoint* last = PointAt(sub, PointCount(sub) - 1);
    // A closing line is added only when the ends differ, so the last point always repeats the
    // position of the first.
    if (last->x != first.x || last->y != first.y) {
        if (!AppendSegment(path, rw2dPATHLINE, first.x, first.y, TRUE)) return path;
    }
    const RwUInt32 n = PointCount(sub);
    Rw2dPathPoint* f = PointAt(sub, 0);
    Rw2dPathPoint* e = PointAt(sub, n - 1);
    if (n > 1) {
        const RwReal enx = e->nx, eny = e->ny;
        // The first point still holds its outgoing normal and the last its incoming one; both
        // receive the same join, so the seam is mitred like an inner corner.
        Join(f, enx, eny);
        e->nx = f->nx;
        e->ny = f->ny;
    }
    sub->closed = 1;
    return path;
}

Rw2dPath* Rw2dPathRect(Rw2dPath* path, RwReal x, RwReal y, RwReal w, RwReal h) {
    Rw2dPathMoveto(path, x, y);
    Rw2dPathLineto(path, x + w, y);
    Rw2dPathLineto(path, x + w, y + h);
    Rw2dPathLineto(path, x, y + h);
    return Rw2dPathClose(path);
}

// Four cubics, one per quarter, starting at the middle of the edge at y. For x = y = 0 and w = h =
// 2, the first runs from (1,0) through about (1.552,0) and (2,0.448) to (2,1). The last ends
// exactly on the start, so closing only joins the normals.
Rw2dPath* Rw2dPathOval(Rw2dPath* path, RwReal x, RwReal y, RwReal w, RwReal h) {
    const RwReal cx = x + w * 0.5f, cy = y + h * 0.5f;
    const RwReal c = kOvalHalfKappa;
    Rw2dPathMoveto(path, cx, y);
    Rw2dPathCurveto(path, x + kOvalFar * w, y, x + w, cy - c * h, x + w, cy);
    Rw2dPathCurveto(path, x + w, y + kOvalFar * h, x + kOvalFar * w, y + h, cx, y + h);
    Rw2dPathCurveto(path, cx - c * w, y + h, x, y + kOvalFar * h, x, cy);
    Rw2dPathCurveto(path, x, cy - c * h, cx - c * w, y, cx, y);
    return Rw2dPathClose(path);
}

// The result may be the shared scratch path, valid until the next call that flattens a curved
// sub-path; the caller must not destroy it.
const Rw2dPath* Rw2dPathFlatten(const Rw2dPath* subPath) {
    if (subPath->flat) return subPath;
    Rw2dPath* out = rw2dDevice.scratch;
    Rw2dPathEmpty(out);
    RwInt32 n = 0;
    const Rw2dPathPoint* points = Rw2dPathGetPoints(subPath, &n);
    const RwReal tol2 = Rw2dDeviceGetToleranceSquared();
    for (RwInt32 i = 0; i < n; ++i) {
        const Rw2dPathPoint& p = points[i];
        if (p.kind == rw2dPATHMOVE) {
            Rw2dPathMoveto(out, p.x, p.y);
        } else if (p.kind == rw2dPATHLINE || i == 0 || i + 2 >= n) {
            Rw2dPathLineto(out, p.x, p.y);
        } else {
            const RwV2d curve[4] = {{points[i - 1].x, points[i - 1].y},
                                    {p.x, p.y},
                                    {points[i + 1].x, points[i + 1].y},
                                    {points[i + 2].x, points[i + 2].y}};
            Subdivide(out, curve, rw2dDevice.subdivisionDepth, tol2);
            // Together with the loop's own step this passes all three points of the curve.
            i += 2;
        }
    }
    if (subPath->closed) Rw2dPathClose(out);
    return out;
}
