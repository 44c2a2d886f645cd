// Clipping in clip space.

#include <cmath>
#include <cstring>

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

bool DrawPositionBox(const DrawElementRead& position, int64_t first, int64_t last, float* lo, float* hi) {
    const uint8_t* p = position.base + static_cast<size_t>(first) * position.stride + position.offset;
#if defined(__SSE2__)
    __m128 mn = _mm_set1_ps(INFINITY), mx = _mm_set1_ps(-INFINITY), bad = _mm_setzero_ps();
    for (int64_t i = first; i <= last; ++i, p += position.stride) {
        // x and y, then z: no byte past the element is read.
        const __m128 v = _mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))),
                                       _mm_load_ss(reinterpret_cast<const float*>(p + 8)));
        // A coordinate that is not finite has no finite difference with itself.
        bad = _mm_or_ps(bad, _mm_cmpneq_ps(_mm_sub_ps(v, v), _mm_setzero_ps()));
        mn = _mm_min_ps(mn, v);
        mx = _mm_max_ps(mx, v);
    }
    if (_mm_movemask_ps(bad)) return false;
    alignas(16) float mnv[4], mxv[4];
    _mm_store_ps(mnv, mn);
    _mm_store_ps(mxv, mx);
    for (int k = 0; k < 3; ++k) {
        lo[k] = mnv[k];
        hi[k] = mxv[k];
    }
    return true;
#else
    for (int k = 0; k < 3; ++k) {
        lo[k] = INFINITY;
        hi[k] = -INFINITY;
    }
    for (int64_t i = first; i <= last; ++i, p += position.stride) {
        float v[3];
        std::memcpy(v, p, sizeof(v));
        for (int k = 0; k < 3; ++k) {
            if (!(v[k] - v[k] == 0)) return false;
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
        }
    }
    return true;
#endif
}

bool DrawVertexBox(VertexBuffer* vb, const DrawElementRead& position, int64_t first, int64_t last, float* lo,
                   float* hi) {
    // User-pointer vertices and buffers being written, or rewritten from
    // draw to draw (dynamic ones), are measured each time.
    if (!vb || vb->lockCount_ > 0 || (vb->usage_ & D3DUSAGE_DYNAMIC))
        return DrawPositionBox(position, first, last, lo, hi);
    if (vb->boundsWrites_ != vb->writes_ || vb->bounds_.size() >= kDrawBoxesKept) {
        vb->bounds_.clear();
        vb->boundsWrites_ = vb->writes_;
    }
    const VertexBuffer::BoundsKey key = {static_cast<uint64_t>(position.base - vb->data_.data()) + position.offset +
                                             static_cast<uint64_t>(first) * position.stride,
                                         position.stride, static_cast<uint32_t>(last - first + 1)};
    auto [at, added] = vb->bounds_.try_emplace(key);
    VertexBuffer::Bounds& b = at->second;
    if (added) b.finite = DrawPositionBox(position, first, last, b.lo, b.hi);
    std::memcpy(lo, b.lo, sizeof(b.lo));
    std::memcpy(hi, b.hi, sizeof(b.hi));
    return b.finite;
}

bool DrawBoxBeyondViewport(const float* lo, const float* hi, const D3DMATRIX& worldViewProj, float width,
                           float height) {
    if (!(width >= 1) || !(height >= 1)) return false;
    // Every position is a weighted mean of the box's corners, so a half-space
    // of clip space (linear in x, y and w) that holds every corner holds every
    // vertex, every point of their triangles and every point clipping makes.
    // The half-spaces are those of the points two pixels or more beyond an
    // edge (x > kx w is x / w > kx where w > 0), with a relative margin for
    // the rounding of the vertices' own transform.
    const float kx = 1.0f + 4.0f / width, ky = 1.0f + 4.0f / height;
    unsigned beyond = 0xF;
    for (int corner = 0; corner < 8 && beyond; ++corner) {
        const float in[4] = {(corner & 1) ? hi[0] : lo[0], (corner & 2) ? hi[1] : lo[1], (corner & 4) ? hi[2] : lo[2],
                             1.0f};
        float c[4];
        Transform4(in, worldViewProj, c);
        const float x = c[0], y = c[1], w = c[3];
        const float marginX = 1e-4f * (std::fabs(x) + std::fabs(w)), marginY = 1e-4f * (std::fabs(y) + std::fabs(w));
        const unsigned sides =
            static_cast<unsigned>(x - kx * w > marginX) | static_cast<unsigned>(-x - kx * w > marginX) << 1 |
            static_cast<unsigned>(y - ky * w > marginY) << 2 | static_cast<unsigned>(-y - ky * w > marginY) << 3;
        beyond &= sides;
    }
    return beyond != 0;
}

}  // namespace swd3d
