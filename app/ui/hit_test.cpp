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

bool PointInQuad(const RwV2d& p, const RwV2d& c0, const RwV2d& c1, const RwV2d& c2, const RwV2d& c3) {
    return PointInTriangle(p, c0, c1, c2) || PointInTriangle(p, c2, c3, c0);
}
