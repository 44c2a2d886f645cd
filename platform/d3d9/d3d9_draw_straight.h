// The straight paths: draws whose vertices go from the streams to screen
// vertices without the general per-vertex path, lit four lanes at a time
// (DrawLightFour) or unlit element by element (DrawStraightUnlit).
#pragma once

#include "platform/d3d9/d3d9_draw_assembler.h"
#include "platform/d3d9/d3d9_draw_local.h"

namespace swd3d {

// Four lanes of DrawLightVertex's arithmetic. Each lane performs the scalar
// function's operations in its order, and its skipped lights and untaken
// branches become selects, so every lane's colours are the scalar ones to the
// bit. Only for draws whose lighting Fits.
struct DrawLightFour {
    // Vertices are lit in runs of this many (a multiple of four).
    static constexpr size_t kRun = 64;
    // Where each material colour comes from: 0 the material, 1 and 2 the
    // vertex's first and second colours (DrawLightVertex's `source`).
    int from[4];  // diffuse, ambient, specular, emissive
    float material[4][4];
    bool readsColor[2] = {false, false};

    // False when the draw's lighting needs the scalar function: specular
    // highlights and spot lights raise to powers.
    static bool Fits(const DrawContext& c) {
        if (c.specularOn) return false;
        for (const DrawContext::Light& l : c.lights)
            if (l.type == D3DLIGHT_SPOT) return false;
        return true;
    }

    void Set(const DrawContext& c, const FixedInputs& base) {
        const D3DMATERIAL9& mat = c.dev->material_;
        const int sources[4] = {c.diffuseSrc, c.ambientSrc, c.specularSrc, c.emissiveSrc};
        const D3DCOLORVALUE* colours[4] = {&mat.Diffuse, &mat.Ambient, &mat.Specular, &mat.Emissive};
        for (int m = 0; m < 4; ++m) {
            from[m] = 0;
            if (c.colorVertex && sources[m] == D3DMCS_COLOR1 && base.hasColor[0])
                from[m] = 1;
            else if (c.colorVertex && sources[m] == D3DMCS_COLOR2 && base.hasColor[1])
                from[m] = 2;
            if (from[m]) readsColor[from[m] - 1] = true;
            material[m][0] = colours[m]->r;
            material[m][1] = colours[m]->g;
            material[m][2] = colours[m]->b;
            material[m][3] = colours[m]->a;
        }
    }

    // Lanes i to i + 3 of the run's eye positions, eye normals and vertex
    // colours (by colour, channel, vertex); out takes diffuse then specular
    // colours by channel, four lanes each.
    void Light(const DrawContext& c, const float* const* P, const float* const* N, const float (*color)[4][kRun],
               size_t i, __m128* out) const {
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        auto select = [](__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); };
        // std::clamp(v, 0, 1): NaN stays NaN.
        auto clamp = [&](__m128 v) {
            return select(_mm_cmplt_ps(v, zero), zero, select(_mm_cmplt_ps(one, v), one, v));
        };
        __m128 src[4][4];
        for (int m = 0; m < 4; ++m)
            for (int ch = 0; ch < 4; ++ch)
                src[m][ch] = from[m] ? _mm_loadu_ps(color[from[m] - 1][ch] + i) : _mm_set1_ps(material[m][ch]);
        const __m128 px = _mm_loadu_ps(P[0] + i), py = _mm_loadu_ps(P[1] + i), pz = _mm_loadu_ps(P[2] + i);
        const __m128 nx = _mm_loadu_ps(N[0] + i), ny = _mm_loadu_ps(N[1] + i), nz = _mm_loadu_ps(N[2] + i);
        __m128 amb[3], dif[3];
        for (int k = 0; k < 3; ++k) {
            amb[k] = _mm_set1_ps(c.ambient[k]);
            dif[k] = zero;
        }
        for (const DrawContext::Light& l : c.lights) {
            __m128 lx, ly, lz, atten = one, lit = _mm_castsi128_ps(_mm_set1_epi32(-1));
            if (l.type == D3DLIGHT_DIRECTIONAL) {
                lx = _mm_set1_ps(l.toLight.x);
                ly = _mm_set1_ps(l.toLight.y);
                lz = _mm_set1_ps(l.toLight.z);
            } else {
                const __m128 dx = _mm_sub_ps(_mm_set1_ps(l.position.x), px);
                const __m128 dy = _mm_sub_ps(_mm_set1_ps(l.position.y), py);
                const __m128 dz = _mm_sub_ps(_mm_set1_ps(l.position.z), pz);
                const __m128 dist =
                    _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
                lit = _mm_cmpngt_ps(dist, _mm_set1_ps(l.range));
                const __m128 inv = _mm_div_ps(one, dist), away = _mm_cmpgt_ps(dist, zero);
                lx = _mm_and_ps(away, _mm_mul_ps(dx, inv));
                ly = _mm_and_ps(away, _mm_mul_ps(dy, inv));
                lz = _mm_and_ps(away, _mm_mul_ps(dz, inv));
                const __m128 denom = _mm_add_ps(_mm_add_ps(_mm_set1_ps(l.att0), _mm_mul_ps(_mm_set1_ps(l.att1), dist)),
                                                _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(l.att2), dist), dist));
                atten = select(_mm_cmpgt_ps(denom, zero), _mm_div_ps(one, denom), one);
            }
            lit = _mm_and_ps(lit, _mm_cmpnle_ps(atten, zero));
            for (int k = 0; k < 3; ++k)
                amb[k] = select(lit, _mm_add_ps(amb[k], _mm_mul_ps(_mm_set1_ps(l.ambient[k]), atten)), amb[k]);
            const __m128 ndl = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, lx), _mm_mul_ps(ny, ly)), _mm_mul_ps(nz, lz));
            const __m128 facing = _mm_and_ps(lit, _mm_cmpgt_ps(ndl, zero));
            for (int k = 0; k < 3; ++k)
                dif[k] = select(
                    facing, _mm_add_ps(dif[k], _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(l.diffuse[k]), ndl), atten)), dif[k]);
        }
        for (int k = 0; k < 3; ++k) {
            out[k] =
                clamp(_mm_add_ps(_mm_add_ps(src[3][k], _mm_mul_ps(src[1][k], amb[k])), _mm_mul_ps(src[0][k], dif[k])));
            out[4 + k] = clamp(_mm_mul_ps(src[2][k], zero));
        }
        out[3] = clamp(src[0][3]);
        out[7] = clamp(src[2][3]);
    }
};

// What DrawLightSixteen reads and writes: a run's eye positions and
// model-space normals by component and vertex (zero from the n-th to the next
// multiple of sixteen), which of them have a normal (all ones) and the vertex
// colours the lighting reads (by colour, channel, vertex); the draw's normal
// matrix, lights and DrawLightFour's colour sources; linear vertex fog's
// range, and where each vertex's lit colours (and fog factor) go.
struct DrawLightWide {
    const float *eyeX, *eyeY, *eyeZ;
    const float *normalX, *normalY, *normalZ;
    const int32_t* turned;
    const float* color[2][4];
    int from[4];
    const float (*material)[4];
    const float* ambient;
    const float (*normalMatrix)[3];
    bool normalize;
    const DrawContext::Light* lights;
    int lightCount;
    // Per vertex, its attributes after the position; the lit colours go to
    // litSlots (litOf: 0-3 diffuse, 4-7 specular), in four consecutive
    // slots from litSlots[0] when `diffuseOnly`.
    float* const* out;
    const int* litSlots;
    const int* litOf;
    int litCount;
    bool diffuseOnly;
    // Linear fog worked out here into slot fogSlot (-1: none), by range or depth.
    int fogSlot;
    bool rangeFog;
    float fogStart, fogEnd;
};
// Whether DrawLightSixteen is built (with the processor DrawListSixteenUsable
// asks for).
bool DrawLightSixteenBuilt();
// The first three components of an element (FLOAT3, or DEC3N by
// kDec3nFractions) of vertices ids[0, n), sixteen at a time, by component
// into x, y and z (zero from the n-th to the next multiple of sixteen), as
// DrawFetchElement reads them. `base` is the element's first byte in vertex
// 0. False for other types (nothing written).
bool DrawFetchThreeSixteen(const uint8_t* base, uint32_t stride, int type, const int64_t* ids, size_t n, float* x,
                           float* y, float* z);
// Vertices [0, n) of a run lit sixteen at a time, each lane with
// DrawLightFour's operations in its order (and the eye normal's of the
// four-lane run), so that the colours are the same to the bit.
void DrawLightSixteen(const DrawLightWide& w, size_t n);

// The straight unlit path (DrawStraightPlan) element by element: positions
// first, then each kept element written from the vertex buffer to the screen
// attributes it feeds, then the per-draw constants and the fog factor, over a
// run of vertices at a time. The values are those of the fields of
// FixedInputs that the plan names, made by DrawFetchFixed's conversions, so
// that the frame is the one the per-vertex paths make.
struct DrawStraightUnlit {
    // One element and the screen attributes (by index after the position)
    // its four components go to, -1 for none.
    struct Op {
        const uint8_t* base;  // the element's first byte in vertex 0
        UINT stride;
        BYTE type;
        int8_t to[4];
    };
    Op ops[MAXD3DDECLLENGTH];
    int opCount = 0;
    const uint8_t* position = nullptr;  // nullptr: no position element (0, 0, 0)
    UINT positionStride = 0;
    BYTE positionType = D3DDECLTYPE_FLOAT3;
    // Attributes that are the same for every vertex.
    int constantSlot[ATTR_COUNT];
    float constantValue[ATTR_COUNT];
    int constantCount = 0;
    int fogSlot = -1;  // the attribute that takes the fog factor, when fogged

    // `from` holds each attribute's field as DrawStraightPlan gives it.
    void Set(const DrawElementRead* reads, int readCount, const FixedInputs& base, const uint16_t* from, int slotCount,
             bool fogged) {
        const uint16_t fogField = static_cast<uint16_t>(offsetof(FixedInputs, fog) / sizeof(float));
        for (int e = 0; e < readCount; ++e) {
            if (reads[e].target != kDrawPosition) continue;
            position = reads[e].base + reads[e].offset;
            positionStride = reads[e].stride;
            positionType = reads[e].type;
        }
        for (int j = 0; j < slotCount; ++j) {
            if (fogged && from[j] == fogField) {
                fogSlot = j;
                continue;
            }
            // The last element that writes the field, as fetching in order leaves it.
            int writer = -1, component = 0;
            for (int e = 0; e < readCount; ++e) {
                const DrawElementRead& r = reads[e];
                if (r.target == kDrawSkip || r.target == kDrawPsize || r.target == kDrawPosition) continue;
                const int first = static_cast<int>(r.to / sizeof(float));
                if (from[j] >= first && from[j] < first + 4) {
                    writer = e;
                    component = from[j] - first;
                }
            }
            if (writer < 0) {
                std::memcpy(&constantValue[constantCount],
                            reinterpret_cast<const uint8_t*>(&base) + from[j] * sizeof(float), sizeof(float));
                constantSlot[constantCount++] = j;
                continue;
            }
            Op* op = nullptr;
            for (int k = 0; k < opCount; ++k)
                if (ops[k].base == reads[writer].base + reads[writer].offset && ops[k].stride == reads[writer].stride &&
                    ops[k].type == reads[writer].type && ops[k].to[component] < 0)
                    op = &ops[k];
            if (!op) {
                op = &ops[opCount++];
                *op = {reads[writer].base + reads[writer].offset,
                       reads[writer].stride,
                       reads[writer].type,
                       {-1, -1, -1, -1}};
            }
            op->to[component] = static_cast<int8_t>(j);
        }
    }
};

// Vertices order[from, to) of a lit draw, vertex order[k] into slot k (see the definition).
void DrawStraightLitRun(const DrawContext& c, const Assembler& a, const DrawGather& gather, const DrawLightFour* four,
                        bool directional, const DrawElementRead* reads, int readCount, FixedInputs* fi,
                        const int* litSlots, const int* litOf, int litCount, const int64_t* order, size_t from,
                        size_t to, float* screen, size_t stride, uint8_t* codes, const DrawStraightUnlit* ops);
// Vertices order[from, to) of a straight unlit draw (DrawStraightUnlit), vertex order[k] into slot k.
void DrawStraightUnlitRun(const DrawStraightUnlit& k, const DrawContext& c, const Assembler& a, bool fogged,
                          const int64_t* order, size_t from, size_t to, float* screen, size_t stride, uint8_t* codes);

}  // namespace swd3d
