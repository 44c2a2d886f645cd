#include "app/ui/hit_test.h"

namespace {

float Cross(float ux, float uy, float vx, float vy) { return ux * vy - uy * vx; }

}  // namespace

// p is inside when it lies strictly on the same side of all three edges; the sign of the
// b-c edge is the reference, so both windings work.
bool PointInTriangle(const RwV2d& p, const RwV2d& a, const RwV2d& b, const RwV2d& c) {
    float k = Cross(c.x - b.x, c.y - b.y, p.x - b.x, p.y - b.y);
    return Cross(b.x - a.x, b.y - a.y, p.x - a.x, p.y - a.y) * k > 0.0f &&
           Cross(a.x - c.x, a.y - c.y, p.x - c.x, p.y - c.y) * k > 0.0f;
}

// The two triangles share the c0-c2 diagonal, which is an edge of each and so outside
// both. When c1 and c3 lie on opposite sides of it, the diagonal's open segment runs
// through the quad's inside and counts as inside; when they lie on the same side (a
// concave quad folded over that diagonal) the segment is the quad's border.
bool PointInQuad(const RwV2d& p, const RwV2d& c0, const RwV2d& c1, const RwV2d& c2, const RwV2d& c3) {
    if (PointInTriangle(p, c0, c1, c2) || PointInTriangle(p, c2, c3, c0)) return true;
    const float dx = c2.x - c0.x, dy = c2.y - c0.y;
    const bool onDiagonalLine = Cross(dx, dy, p.x - c0.x, p.y - c0.y) == 0.0f;
    const bool betweenEnds = dx * (p.x - c0.x) + dy * (p.y - c0.y) > 0.0f &&  //
                             dx * (c2.x - p.x) + dy * (c2.y - p.y) > 0.0f;
    const bool cornersApart = Cross(dx, dy, c1.x - c0.x, c1.y - c0.y) * Cross(dx, dy, c3.x - c0.x, c3.y - c0.y) < 0.0f;
    return onDiagonalLine && betweenEnds && cornersApart;
}
