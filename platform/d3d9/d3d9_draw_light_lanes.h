#pragma once

// The straight lit path's eye normals and lighting written once for any lane
// width (the lane types of d3d9_raster_lanes.h): four lanes on the calling
// path (d3d9_draw_straight.cpp), sixteen where the processor has AVX-512
// (d3d9_draw_light_avx512.cpp). Each lane performs DrawEyeNormal's and
// DrawLightVertex's operations in their order, and skipped lights and untaken
// branches become selects, so every width gives the scalar colours to the bit.
//
// Everything here has internal linkage (see d3d9_raster_lanes.h).

#include "platform/d3d9/d3d9_draw_straight.h"
#include "platform/d3d9/d3d9_raster_lanes.h"

#if defined(__SSE2__)

namespace swd3d {
namespace {

// The eye-space normals of lanes i on of the run, in place of their
// model-space ones, as DrawEyeNormal works each out; a vertex without a
// normal has the zero one.
template <class L>
SWD3D_INLINE void DrawEyeNormalLanes(const DrawLightRun& r, size_t i) {
    using F = typename L::F;
    const F zero = L::Zero(), one = L::Set(1.0f);
    const F nx = L::LoadU(r.normal[0] + i), ny = L::LoadU(r.normal[1] + i), nz = L::LoadU(r.normal[2] + i);
    F e[3];
    for (int k = 0; k < 3; ++k)
        e[k] = L::Add(L::Add(L::Mul(nx, L::Set(r.normalMatrix[0][k])), L::Mul(ny, L::Set(r.normalMatrix[1][k]))),
                      L::Mul(nz, L::Set(r.normalMatrix[2][k])));
    if (r.normalize) {
        const F l = L::Sqrt(L::Add(L::Add(L::Mul(e[0], e[0]), L::Mul(e[1], e[1])), L::Mul(e[2], e[2])));
        const F scale = L::Div(one, l), positive = L::Gt(l, zero);
        for (int k = 0; k < 3; ++k)
            e[k] = L::Select(positive, L::Mul(e[k], scale), e[k]);
    }
    // (All ones or zero: the flags' bits.)
    const F has = L::LoadU(reinterpret_cast<const float*>(r.turned + i));
    for (int k = 0; k < 3; ++k)
        L::StoreU(r.normal[k] + i, L::And(has, e[k]));
}

// The colours of lanes i on of the run (eye-space normals): out takes the
// diffuse then the specular colour by channel.
template <class L>
SWD3D_INLINE void DrawLightLanes(const DrawLightRun& r, size_t i, typename L::F* out) {
    using F = typename L::F;
    const F zero = L::Zero(), one = L::Set(1.0f);
    F src[4][4];
    for (int m = 0; m < 4; ++m)
        for (int ch = 0; ch < 4; ++ch)
            src[m][ch] = r.from[m] ? L::LoadU(r.color[r.from[m] - 1][ch] + i) : L::Set(r.material[m][ch]);
    const F px = L::LoadU(r.eye[0] + i), py = L::LoadU(r.eye[1] + i), pz = L::LoadU(r.eye[2] + i);
    const F nx = L::LoadU(r.normal[0] + i), ny = L::LoadU(r.normal[1] + i), nz = L::LoadU(r.normal[2] + i);
    F amb[3], dif[3];
    for (int k = 0; k < 3; ++k) {
        amb[k] = L::Set(r.ambient[k]);
        dif[k] = zero;
    }
    for (int li = 0; li < r.lightCount; ++li) {
        const DrawContext::Light& l = r.lights[li];
        F lx, ly, lz, atten = one, lit = L::AllSet();
        if (l.type == D3DLIGHT_DIRECTIONAL) {
            lx = L::Set(l.toLight.x);
            ly = L::Set(l.toLight.y);
            lz = L::Set(l.toLight.z);
        } else {
            const F dx = L::Sub(L::Set(l.position.x), px), dy = L::Sub(L::Set(l.position.y), py),
                    dz = L::Sub(L::Set(l.position.z), pz);
            const F dist = L::Sqrt(L::Add(L::Add(L::Mul(dx, dx), L::Mul(dy, dy)), L::Mul(dz, dz)));
            lit = L::Ngt(dist, L::Set(l.range));
            const F inv = L::Div(one, dist), away = L::Gt(dist, zero);
            lx = L::And(away, L::Mul(dx, inv));
            ly = L::And(away, L::Mul(dy, inv));
            lz = L::And(away, L::Mul(dz, inv));
            const F denom = L::Add(L::Add(L::Set(l.att0), L::Mul(L::Set(l.att1), dist)),
                                   L::Mul(L::Mul(L::Set(l.att2), dist), dist));
            atten = L::Select(L::Gt(denom, zero), L::Div(one, denom), one);
        }
        lit = L::And(lit, L::Nle(atten, zero));
        for (int k = 0; k < 3; ++k)
            amb[k] = L::Select(lit, L::Add(amb[k], L::Mul(L::Set(l.ambient[k]), atten)), amb[k]);
        const F ndl = L::Add(L::Add(L::Mul(nx, lx), L::Mul(ny, ly)), L::Mul(nz, lz));
        const F facing = L::And(lit, L::Gt(ndl, zero));
        for (int k = 0; k < 3; ++k)
            dif[k] = L::Select(facing, L::Add(dif[k], L::Mul(L::Mul(L::Set(l.diffuse[k]), ndl), atten)), dif[k]);
    }
    for (int k = 0; k < 3; ++k) {
        out[k] = LaneClampDepth<L>(L::Add(L::Add(src[3][k], L::Mul(src[1][k], amb[k])), L::Mul(src[0][k], dif[k])));
        out[4 + k] = LaneClampDepth<L>(L::Mul(src[2][k], zero));
    }
    out[3] = LaneClampDepth<L>(src[0][3]);
    out[7] = LaneClampDepth<L>(src[2][3]);
}

// The lit colours of lanes [0, lanes) (DrawLightLanes' out) into their
// vertices' attributes: out[j][litSlots[s]] takes colour litOf[s] (0-3
// diffuse, 4-7 specular) of lane j.
template <class L>
SWD3D_INLINE void DrawLitScatterLanes(const typename L::F* lit, float* const* out, size_t lanes, const int* litSlots,
                                      const int* litOf, int litCount) {
    alignas(64) float values[8][L::kWidth];
    for (int k = 0; k < 8; ++k)
        L::Store(values[k], lit[k]);
    for (size_t j = 0; j < lanes; ++j)
        for (int s = 0; s < litCount; ++s)
            out[j][litSlots[s]] = values[litOf[s]][j];
}

}  // namespace
}  // namespace swd3d

#endif
