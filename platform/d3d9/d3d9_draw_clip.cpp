// Clipping in clip space.

#include "platform/d3d9/d3d9_draw_local.h"

namespace swd3d {

// Clips a polygon in clip space against one plane given as dot(coef, pos) >= 0.
int ClipPolygon(const ClipVertex* in, int n, ClipVertex* out, const float* coef) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const ClipVertex& a = in[i];
        const ClipVertex& b = in[(i + 1) % n];
        float da = coef[0] * a.pos[0] + coef[1] * a.pos[1] + coef[2] * a.pos[2] + coef[3] * a.pos[3];
        float db = coef[0] * b.pos[0] + coef[1] * b.pos[1] + coef[2] * b.pos[2] + coef[3] * b.pos[3];
        if (da >= 0) out[m++] = a;
        if ((da >= 0) != (db >= 0)) {
            float t = da / (da - db);
            ClipVertex& v = out[m++];
            for (int k = 0; k < 4; ++k)
                v.pos[k] = a.pos[k] + (b.pos[k] - a.pos[k]) * t;
            for (int k = 0; k < ATTR_COUNT; ++k)
                v.attr[k] = a.attr[k] + (b.attr[k] - a.attr[k]) * t;
            v.psize = a.psize + (b.psize - a.psize) * t;
        }
    }
    return m;
}

}  // namespace swd3d
