// Texture sampling: mip-level choice and filtering between levels, cube-map
// faces. The level sampler itself is in d3d9_raster_local.h, inlined into the
// loops.

#include "platform/d3d9/d3d9_raster_local.h"

namespace swd3d {

// Samples a face (or the 2D texture) at (u, v) with level of detail lod.
void SampleFace(const SamplerState& s, int face, float u, float v, float lod, float* out) {
    // A maxMipLevel past the end of the chain falls back to the last level: 5 with three levels
    // gives 2.
    int base = std::min(s.maxMipLevel, s.levelCount - 1);
    if (s.mipFilter == D3DTEXF_NONE || s.levelCount <= 1 || lod <= 0) {
        // The sign of lod picks the filter even when mip filtering is off: zero or below is
        // magnification, above is minification.
        bool linear = lod <= 0 ? s.magFilter >= D3DTEXF_LINEAR : s.minFilter >= D3DTEXF_LINEAR;
        SampleLevel(*s.levels[face][base], u, v, linear, s, out);
        return;
    }
    bool linear = s.minFilter >= D3DTEXF_LINEAR;
    int last = s.levelCount - 1;
    if (s.mipFilter == D3DTEXF_POINT) {
        // Rounds to the nearest level counted from base: lod 1.4 gives base + 1, lod 1.5 gives
        // base + 2, held at the last level.
        int l = std::min(last, base + static_cast<int>(std::floor(lod + 0.5f)));
        SampleLevel(*s.levels[face][l], u, v, linear, s, out);
        return;
    }
    // With base 0, last 5 and lod 2.25, levels 2 and 3 are mixed with a weight of 0.25 for the
    // second.
    int l0 = std::min(last, base + static_cast<int>(std::floor(lod)));
    int l1 = std::min(last, l0 + 1);
    float t = lod - std::floor(lod);
    SampleLevel(*s.levels[face][l0], u, v, linear, s, out);
    // At the last level, or with a weight of 0, out already holds the result and the second sample
    // is saved.
    if (l1 != l0 && t > 0) {
        float o2[4];
        SampleLevel(*s.levels[face][l1], u, v, linear, s, o2);
        for (int k = 0; k < 4; ++k)
            out[k] += (o2[k] - out[k]) * t;
    }
}

// Cube-map face and coordinates for a direction.
void CubeFace(float x, float y, float z, int* face, float* u, float* v, float* major) {
    float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    float sc, tc, ma;
    // Ties go to x, then y, so an all-zero direction lands on face 0.
    if (ax >= ay && ax >= az) {
        ma = ax;
        if (x >= 0) {
            *face = 0;
            sc = -z;
            tc = -y;
        } else {
            *face = 1;
            sc = z;
            tc = -y;
        }
    } else if (ay >= az) {
        ma = ay;
        if (y >= 0) {
            *face = 2;
            sc = x;
            tc = z;
        } else {
            *face = 3;
            sc = x;
            tc = -z;
        }
    } else {
        ma = az;
        if (z >= 0) {
            *face = 4;
            sc = x;
            tc = -y;
        } else {
            *face = 5;
            sc = -x;
            tc = -y;
        }
    }
    // Only a zero direction gets here with 0; dividing by 1 instead gives the face's centre, (0.5,
    // 0.5). Otherwise (2, 1, -1) has sc 1, tc -1 and ma 2, hence u 0.75 and v 0.25.
    if (ma == 0) ma = 1;
    *u = 0.5f * (sc / ma + 1.0f);
    *v = 0.5f * (tc / ma + 1.0f);
    *major = ma;
}

// The level of detail exactly as the general pipeline computes it.
void SampleWithLod(const PrimSetup& t, const FastStage& f, float u, float v, float w, float* out) {
    const Plane& pu = t.attr[ATTR_TEX + f.set * 4];
    const Plane& pv = t.attr[ATTR_TEX + f.set * 4 + 1];
    // The planes hold u and v multiplied by 1/w, so the quotient rule gives the true per-pixel
    // steps; w must be the reciprocal of t.q at this pixel.
    float dudx = (pu.dx - u * t.q.dx) * w, dvdx = (pv.dx - v * t.q.dx) * w;
    float dudy = (pu.dy - u * t.q.dy) * w, dvdy = (pv.dy - v * t.q.dy) * w;
    const SamplerState& ss = *f.sampler;
    const DecodedLevel& l0 = *ss.levels[0][0];
    float W = static_cast<float>(l0.width), H = static_cast<float>(l0.height);
    float ax = dudx * W, ay = dvdx * H, bx = dudy * W, by = dvdy * H;
    // The longer of the two steps in level 0 texels, left squared for LevelOfDetail: steps (4, 0)
    // and (0, 2) give 16.
    float rho2 = std::max(ax * ax + ay * ay, bx * bx + by * by);
    SampleFace(ss, 0, u, v, LevelOfDetail(rho2, ss.lodBias), out);
}

}  // namespace swd3d
