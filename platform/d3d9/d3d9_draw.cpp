// Draw calls: vertex fetch through the declaration, fixed-function transform
// and lighting or the vertex shader, primitive assembly, clipping, culling and
// the viewport transform. The rasterizer (d3d9_raster*.cpp) does the rest.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/d3d9/d3d9_device_local.h"
#include "platform/d3d9/d3d9_raster_local.h"
#include "platform/d3d9/d3d9_vshader.h"

namespace swd3d {

namespace {

inline float D2F(DWORD d) {
    float f;
    std::memcpy(&f, &d, 4);
    return f;
}

struct Vec3 {
    float x, y, z;
};
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Normalize(Vec3 a) {
    float l = Length(a);
    return l > 0 ? a * (1.0f / l) : a;
}

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

[[gnu::always_inline]] inline void Transform4(const float* v, const D3DMATRIX& m, float* out) {
    for (int j = 0; j < 4; ++j)
        out[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + v[3] * m.m[3][j];
}

// Inverse transpose of the upper 3x3 (for normals), as three rows applied to row vectors.
void NormalMatrix(const D3DMATRIX& m, float out[3][3]) {
    float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
    float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    float det = a * A + b * B + c * C;
    if (std::fabs(det) < 1e-30f) {
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                out[r][k] = m.m[r][k];
        return;
    }
    float inv = 1.0f / det;
    // n' = n * (M^-1)^T, i.e. out = transpose(inverse(M)) applied as rows.
    float cof[3][3] = {{A, B, C},
                       {-(b * i - c * h), a * i - c * g, -(a * h - b * g)},
                       {b * f - c * e, -(a * f - c * d), a * e - b * d}};
    // inverse(M) = transpose(cof) / det; its transpose is cof / det.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            out[r][k] = cof[r][k] * inv;
}

// A packed normal's three signed 10-bit fields (the lowest first) over 511,
// then 1: the three divisions at once where the processor has vectors.
inline void Dec3nToFloat(uint32_t v, float* out) {
    const int32_t x = static_cast<int32_t>(v << 22) >> 22, y = static_cast<int32_t>(v << 12) >> 22,
                  z = static_cast<int32_t>(v << 2) >> 22;
#if defined(__SSE2__)
    _mm_storeu_ps(out, _mm_div_ps(_mm_cvtepi32_ps(_mm_setr_epi32(x, y, z, 511)), _mm_set1_ps(511.0f)));
#else
    out[0] = static_cast<float>(x) / 511.0f;
    out[1] = static_cast<float>(y) / 511.0f;
    out[2] = static_cast<float>(z) / 511.0f;
    out[3] = 1;
#endif
}

// Reads one declared element as four floats, with Direct3D's defaults for
// missing components (0, 0, 0, 1).
void FetchElement(BYTE type, const uint8_t* p, float* out) {
    out[0] = out[1] = out[2] = 0;
    out[3] = 1;
    auto f = [&](int i) {
        float v;
        std::memcpy(&v, p + i * 4, 4);
        return v;
    };
    auto s16 = [&](int i) {
        int16_t v;
        std::memcpy(&v, p + i * 2, 2);
        return v;
    };
    auto u16 = [&](int i) {
        uint16_t v;
        std::memcpy(&v, p + i * 2, 2);
        return v;
    };
    auto half = [&](int i) {
        uint16_t h = u16(i);
        uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 31, man = h & 1023;
        float v;
        if (exp == 0)
            v = std::ldexp(static_cast<float>(man), -24);
        else if (exp == 31)
            v = man ? NAN : INFINITY;
        else
            v = std::ldexp(static_cast<float>(man + 1024), static_cast<int>(exp) - 25);
        return sign ? -v : v;
    };
    switch (type) {
    case D3DDECLTYPE_FLOAT1: out[0] = f(0); break;
    case D3DDECLTYPE_FLOAT2:
        out[0] = f(0);
        out[1] = f(1);
        break;
    case D3DDECLTYPE_FLOAT3:
        out[0] = f(0);
        out[1] = f(1);
        out[2] = f(2);
        break;
    case D3DDECLTYPE_FLOAT4:
        out[0] = f(0);
        out[1] = f(1);
        out[2] = f(2);
        out[3] = f(3);
        break;
    case D3DDECLTYPE_D3DCOLOR: {
        uint32_t c;
        std::memcpy(&c, p, 4);
        ColorToFloat(c, out);
        break;
    }
    case D3DDECLTYPE_UBYTE4:
        for (int i = 0; i < 4; ++i)
            out[i] = p[i];
        break;
    case D3DDECLTYPE_UBYTE4N:
        for (int i = 0; i < 4; ++i)
            out[i] = p[i] / 255.0f;
        break;
    case D3DDECLTYPE_SHORT2:
        out[0] = s16(0);
        out[1] = s16(1);
        break;
    case D3DDECLTYPE_SHORT4:
        for (int i = 0; i < 4; ++i)
            out[i] = s16(i);
        break;
    case D3DDECLTYPE_SHORT2N:
        out[0] = s16(0) / 32767.0f;
        out[1] = s16(1) / 32767.0f;
        break;
    case D3DDECLTYPE_SHORT4N:
        for (int i = 0; i < 4; ++i)
            out[i] = s16(i) / 32767.0f;
        break;
    case D3DDECLTYPE_USHORT2N:
        out[0] = u16(0) / 65535.0f;
        out[1] = u16(1) / 65535.0f;
        break;
    case D3DDECLTYPE_USHORT4N:
        for (int i = 0; i < 4; ++i)
            out[i] = u16(i) / 65535.0f;
        break;
    case D3DDECLTYPE_UDEC3: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<float>((v >> (10 * i)) & 1023);
        break;
    }
    case D3DDECLTYPE_DEC3N: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        Dec3nToFloat(v, out);
        break;
    }
    case D3DDECLTYPE_FLOAT16_2:
        out[0] = half(0);
        out[1] = half(1);
        break;
    case D3DDECLTYPE_FLOAT16_4:
        for (int i = 0; i < 4; ++i)
            out[i] = half(i);
        break;
    default: break;
    }
}

int DeclTypeSize(BYTE type) {
    static const int sizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < 17 ? sizes[type] : 0;
}

int VertexCount(D3DPRIMITIVETYPE type, UINT prims) {
    switch (type) {
    case D3DPT_POINTLIST: return static_cast<int>(prims);
    case D3DPT_LINELIST: return static_cast<int>(prims * 2);
    case D3DPT_LINESTRIP: return static_cast<int>(prims + 1);
    case D3DPT_TRIANGLELIST: return static_cast<int>(prims * 3);
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return static_cast<int>(prims + 2);
    default: return -1;
    }
}

// Draws with at least this many distinct vertices process them on the
// worker threads as well.
constexpr size_t kParallelVertices = 512;
// Vertices the caller transforms between two looks at whether the workers
// are still busy with the previous draw.
constexpr size_t kVertexPiece = 64;
// Draws with at least this many triangles assemble them on the worker
// threads as well (when these are free).
constexpr UINT kParallelTriangles = 2048;
// Draws of fewer triangles covering fewer pixels (twice the area, shared by
// the caller and one worker) are queued, to be drawn in order by one worker
// (and by the caller when it finds the queue full) while the caller goes on
// with the next draws; larger ones, or ones whose pixels every thread has
// enough of, are split into bands over every thread at once.
constexpr UINT kQueueTriangles = 2048;
constexpr double kQueueCovered = 2 * 32768.0;
// Marks the index of a vertex that a part of a draw assembled on a worker
// made by clipping: it indexes the part's own vertices until the parts are
// joined.
constexpr uint32_t kDrawExtra = 0x80000000u;

// One part of a draw's triangles assembled on a worker: its primitives and
// the vertices its clipping made.
struct DrawPart {
    std::vector<RasterPrim> prims;
    RasterVertices extra;
    double covered = 0;
};

// Inputs of one vertex for the fixed-function path.
struct FixedInputs {
    float constants[2];  // 0 and 1, read by the plans of the straight paths (DrawStraightPlan)
    float pos[4];
    bool transformed;
    float normal[4];
    bool hasNormal;
    float color[2][4];
    bool hasColor[2];
    float tex[8][4];
    int texComps[8];
    float psize;
    bool hasPsize;
    float fog;     // the vertex fog factor, worked out by the straight paths (DrawStraightPlan)
    float lit[8];  // the lit diffuse and specular colours, worked out by the straight lit path
};

// Where a declared element goes among the fixed-function inputs.
enum DrawTarget : uint8_t {
    kDrawSkip,
    kDrawPosition,
    kDrawNormal,
    kDrawColor0,
    kDrawColor1,
    kDrawPsize,
    kDrawTex0,  // then one per set
};

// A declared element as the fixed-function path reads it, worked out once
// per draw: its source, its size in bytes and where it goes.
struct DrawElementRead {
    const uint8_t* base;
    size_t size;  // 0 = unknown (user pointer)
    UINT stride, offset;
    int bytes;
    BYTE type;
    uint8_t target;
    size_t to;  // byte offset of the four floats it fills in FixedInputs (but for kDrawPsize)
};

struct DrawContext {
    Device* dev;
    const VertexDeclaration* decl;
    // Per element: source pointer base, stride, limit (bytes available).
    struct Source {
        const uint8_t* base;
        size_t size;  // 0 = unknown (user pointer)
        UINT stride;
    } sources[16];
    bool shader;
    const VsProgram* program;
    int regOfElement[MAXD3DDECLLENGTH];
    // Fixed function
    D3DMATRIX worldView, worldViewProj;
    float normalMatrix[3][3];
    bool lighting;
    struct Light {
        int type;
        float diffuse[4], specular[4], ambient[4];
        Vec3 position, direction;
        Vec3 toLight;  // the normalized opposite of the direction, worked out once per draw
        float range, falloff, att0, att1, att2, cosTheta, cosPhi;
    };
    std::vector<Light> lights;
    float ambient[4];
    bool specularOn, localViewer, normalize, colorVertex;
    int diffuseSrc, ambientSrc, specularSrc, emissiveSrc;
    bool vertexFog;
    bool rangeFog;
    int fogMode;
    float fogStart, fogEnd, fogDensity;
    DWORD tci[8], ttf[8];
    int texStages;  // coordinate sets the stages (or the pixel shader) can read
    // What the vertices need beyond the clip-space position: the eye-space
    // position (lighting, fog, generated coordinates) and the normal.
    bool needEye, needNormal;
    bool error;
};

// The lowest and highest of `count` indices of type Index.
template <class Index>
void DrawIndexRange(const void* indices, int count, int64_t* lo, int64_t* hi) {
    const uint8_t* from = static_cast<const uint8_t*>(indices);
    Index low = static_cast<Index>(~Index{0}), high = 0;
    int i = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(Index) == 2) {
        // Eight at a time, as signed values offset by 0x8000 (SSE2 compares
        // 16-bit values as signed only).
        const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
        __m128i vlow = _mm_set1_epi16(0x7FFF), vhigh = _mm_set1_epi16(static_cast<short>(0x8000));
        for (; i + 8 <= count; i += 8) {
            const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * 2)), flip);
            vlow = _mm_min_epi16(vlow, v);
            vhigh = _mm_max_epi16(vhigh, v);
        }
        alignas(16) uint16_t lows[8], highs[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lows), _mm_xor_si128(vlow, flip));
        _mm_store_si128(reinterpret_cast<__m128i*>(highs), _mm_xor_si128(vhigh, flip));
        for (int k = 0; k < 8 && i > 0; ++k) {
            low = std::min<Index>(low, lows[k]);
            high = std::max<Index>(high, highs[k]);
        }
    }
#endif
    for (; i < count; ++i) {
        Index v;
        std::memcpy(&v, from + static_cast<size_t>(i) * sizeof(Index), sizeof(Index));
        low = std::min(low, v);
        high = std::max(high, v);
    }
    *lo = low;
    *hi = high;
}

// Each index's slot (its value less `lowest`, the lowest index) and the
// distinct vertices (slot plus `first`) in ascending order; `done` has a zero
// per slot (`slotCount` of them); `distinct` has room for one more than can
// be distinct. Returns how many are distinct. The order does not change the
// vertices made (each is written at its slot); marking the slots and then
// reading them in order keeps the marking free of the running count that
// listing in order of first use waits on at every index.
template <class Index>
size_t DrawIndexSlots(const void* indices, int count, int64_t lowest, int64_t first, size_t slotCount, uint8_t* done,
                      uint32_t* slots, int64_t* distinct) {
    const uint8_t* from = static_cast<const uint8_t*>(indices);
    for (int i = 0; i < count; ++i) {
        Index v;
        std::memcpy(&v, from + static_cast<size_t>(i) * sizeof(Index), sizeof(Index));
        const uint32_t slot = static_cast<uint32_t>(static_cast<int64_t>(v) - lowest);
        slots[i] = slot;
        done[slot] = 1;
    }
    size_t n = 0, s = 0;
    // Eight slots at a time where all or none are used (the usual runs).
    for (; s + 8 <= slotCount; s += 8) {
        uint64_t eight;
        std::memcpy(&eight, done + s, sizeof(eight));
        if (eight == 0) continue;
        if (eight == 0x0101010101010101ull) {
            for (int k = 0; k < 8; ++k)
                distinct[n + k] = first + static_cast<int64_t>(s) + k;
            n += 8;
            continue;
        }
        for (size_t k = s; k < s + 8; ++k) {
            distinct[n] = first + static_cast<int64_t>(k);
            n += done[k];
        }
    }
    for (; s < slotCount; ++s) {
        distinct[n] = first + static_cast<int64_t>(s);
        n += done[s];
    }
    return n;
}

// Whether every vertex from 0 to `hi` lies inside the streams of the
// elements; on success the elements nothing reads are dropped, and the count
// of those kept is returned in *kept.
// Whether an element of `bytes` at `offset` in vertex `index` lies inside a
// stream of `size` bytes (0: of unknown size, a user pointer), without the
// overflow of index * stride.
inline bool DrawElementFits(size_t size, UINT stride, UINT offset, int bytes, int64_t index) {
    if (!size) return true;
    const size_t need = static_cast<size_t>(offset) + static_cast<size_t>(bytes);
    if (need > size) return false;
    return !stride || static_cast<uint64_t>(index) <= (size - need) / stride;
}

bool DrawReadsInRange(DrawElementRead* reads, int count, int64_t hi, int* kept) {
    int n = 0;
    for (int e = 0; e < count; ++e) {
        const DrawElementRead& r = reads[e];
        if (!r.base || hi < 0 || !DrawElementFits(r.size, r.stride, r.offset, r.bytes, hi)) return false;
        if (r.target != kDrawSkip) reads[n++] = r;
    }
    *kept = n;
    return true;
}

// The fixed-function inputs of one vertex: the declared elements, which
// DrawReadsInRange has checked for the draw's vertices, overwrite their
// fields of *fi. Every element writes all of its fields, so *fi, set once
// to the draw's defaults (with the flags the declaration decides), serves
// any number of vertices in turn without a fresh copy of the defaults.
void DrawFetchFixed(const DrawElementRead* reads, int count, int64_t index, FixedInputs* fi) {
    for (int e = 0; e < count; ++e) {
        const DrawElementRead& r = reads[e];
        const uint8_t* p = r.base + static_cast<size_t>(index) * r.stride + r.offset;
        if (r.target == kDrawPsize) {
            float v[4];
            FetchElement(r.type, p, v);
            fi->psize = v[0];
            continue;
        }
        float* to = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(fi) + r.to);
        // The common types directly, with FetchElement's defaults.
        switch (r.type) {
        case D3DDECLTYPE_FLOAT2:
            std::memcpy(to, p, 8);
            to[2] = 0;
            to[3] = 1;
            break;
        case D3DDECLTYPE_FLOAT3:
            std::memcpy(to, p, 12);
            to[3] = 1;
            break;
        case D3DDECLTYPE_D3DCOLOR: {
            uint32_t color;
            std::memcpy(&color, p, 4);
            ColorToFloat(color, to);
            break;
        }
        case D3DDECLTYPE_DEC3N: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            Dec3nToFloat(v, to);
            break;
        }
        default: FetchElement(r.type, p, to); break;
        }
    }
}

bool FetchVertex(DrawContext& c, int64_t index, float (*in)[4], int* usages, int count) {
    const auto& elements = c.decl->elements_;
    for (int e = 0; e < count; ++e) {
        const D3DVERTEXELEMENT9& el = elements[e];
        const DrawContext::Source& s = c.sources[el.Stream];
        if (!s.base || index < 0) return false;
        if (!DrawElementFits(s.size, s.stride, el.Offset, DeclTypeSize(el.Type), index)) return false;
        size_t offset = static_cast<size_t>(index) * s.stride + el.Offset;
        FetchElement(el.Type, s.base + offset, in[e]);
        usages[e] = el.Usage * 16 + el.UsageIndex;
    }
    return true;
}

// The vertex's own colours, white and black where it has none.
inline void DrawVertexColors(const FixedInputs& v, float* diffuse, float* specular) {
    static const float kWhite[4] = {1, 1, 1, 1}, kBlack[4] = {0, 0, 0, 0};
    std::memcpy(diffuse, v.hasColor[0] ? v.color[0] : kWhite, 16);
    std::memcpy(specular, v.hasColor[1] ? v.color[1] : kBlack, 16);
}

// The eye-space normal of a vertex (zero without one or when nothing reads it).
inline Vec3 DrawEyeNormal(const DrawContext& c, const FixedInputs& v) {
    Vec3 N = {0, 0, 0};
    if (v.hasNormal && c.needNormal) {
        N = {v.normal[0] * c.normalMatrix[0][0] + v.normal[1] * c.normalMatrix[1][0] +
                 v.normal[2] * c.normalMatrix[2][0],
             v.normal[0] * c.normalMatrix[0][1] + v.normal[1] * c.normalMatrix[1][1] +
                 v.normal[2] * c.normalMatrix[2][1],
             v.normal[0] * c.normalMatrix[0][2] + v.normal[1] * c.normalMatrix[1][2] +
                 v.normal[2] * c.normalMatrix[2][2]};
        if (c.normalize) N = Normalize(N);
    }
    return N;
}

// The lit diffuse and specular colours (four floats each) of a vertex at P in
// eye space with the eye-space normal N. kDirectional when every light is a
// directional one.
template <bool kDirectional>
void DrawLightVertex(const DrawContext& c, const FixedInputs& v, Vec3 P, Vec3 N, float* diffuse, float* specular) {
    Device* d = c.dev;
    const D3DMATERIAL9& mat = d->material_;
    auto source = [&](int src, const D3DCOLORVALUE& m, float* outc) {
        if (c.colorVertex && src == D3DMCS_COLOR1 && v.hasColor[0]) {
            std::memcpy(outc, v.color[0], 16);
        } else if (c.colorVertex && src == D3DMCS_COLOR2 && v.hasColor[1]) {
            std::memcpy(outc, v.color[1], 16);
        } else {
            outc[0] = m.r;
            outc[1] = m.g;
            outc[2] = m.b;
            outc[3] = m.a;
        }
    };
    float md[4], ma[4], ms[4], me[4];
    source(c.diffuseSrc, mat.Diffuse, md);
    source(c.ambientSrc, mat.Ambient, ma);
    source(c.specularSrc, mat.Specular, ms);
    source(c.emissiveSrc, mat.Emissive, me);
    float amb[3] = {c.ambient[0], c.ambient[1], c.ambient[2]};
    float dif[3] = {0, 0, 0}, spe[3] = {0, 0, 0};
    Vec3 V = c.localViewer ? Normalize(P * -1.0f) : Vec3{0, 0, 1};
    for (const DrawContext::Light& l : c.lights) {
        Vec3 L;
        float atten = 1;
        if (kDirectional || l.type == D3DLIGHT_DIRECTIONAL) {
            L = l.toLight;
        } else {
            Vec3 delta = l.position - P;
            float dist = Length(delta);
            if (dist > l.range) continue;
            L = dist > 0 ? delta * (1.0f / dist) : Vec3{0, 0, 0};
            float denom = l.att0 + l.att1 * dist + l.att2 * dist * dist;
            atten = denom > 0 ? 1.0f / denom : 1.0f;
            if (l.type == D3DLIGHT_SPOT) {
                float rho = Dot(l.toLight, L);
                float spot;
                if (rho > l.cosTheta)
                    spot = 1;
                else if (rho <= l.cosPhi)
                    spot = 0;
                else
                    spot = std::pow((rho - l.cosPhi) / (l.cosTheta - l.cosPhi), l.falloff);
                atten *= spot;
            }
        }
        if (atten <= 0) continue;
        for (int k = 0; k < 3; ++k)
            amb[k] += l.ambient[k] * atten;
        float ndl = Dot(N, L);
        if (ndl > 0) {
            for (int k = 0; k < 3; ++k)
                dif[k] += l.diffuse[k] * ndl * atten;
            if (c.specularOn) {
                Vec3 H = Normalize(L + V);
                float ndh = Dot(N, H);
                if (ndh > 0) {
                    float s = std::pow(ndh, mat.Power) * atten;
                    for (int k = 0; k < 3; ++k)
                        spe[k] += l.specular[k] * s;
                }
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        diffuse[k] = std::clamp(me[k] + ma[k] * amb[k] + md[k] * dif[k], 0.0f, 1.0f);
        specular[k] = std::clamp(ms[k] * spe[k], 0.0f, 1.0f);
    }
    diffuse[3] = std::clamp(md[3], 0.0f, 1.0f);
    specular[3] = std::clamp(ms[3], 0.0f, 1.0f);
}

// Writes every attribute the rasterizer may read: the colours, the fog and
// the coordinate sets the stages read (the others keep what they held).
// Made once per common state (DrawProcessFixedFor picks one per draw): kLit
// for lighting, kDirectional when every light is a directional one, kPlainTex
// when every stage passes its coordinate set through unchanged. Each does the
// same arithmetic as the general one (all false), so the results match.
template <bool kLit, bool kDirectional, bool kPlainTex>
void ProcessFixed(const DrawContext& c, const FixedInputs& v, ClipVertex* out) {
    Device* d = c.dev;
    float* diffuse = out->attr + ATTR_DIFFUSE;
    float* specular = out->attr + ATTR_SPECULAR;
    out->psize = v.hasPsize ? v.psize : D2F(d->rs_[D3DRS_POINTSIZE]);
    if (v.transformed) {
        std::memcpy(out->pos, v.pos, sizeof(out->pos));
        DrawVertexColors(v, diffuse, specular);
        out->attr[ATTR_FOG] = v.hasColor[1] ? v.color[1][3] : 1.0f;
        // Sets stay as given; each stage picks its set by its coordinate index.
        for (int s = 0; s < 8; ++s)
            std::memcpy(out->attr + ATTR_TEX + s * 4, v.tex[s], 16);
        return;
    }
    float p[4] = {v.pos[0], v.pos[1], v.pos[2], 1.0f};
    Transform4(p, c.worldViewProj, out->pos);
    Vec3 P = {0, 0, 0};
    if (c.needEye) {
        float eye[4];
        Transform4(p, c.worldView, eye);
        P = {eye[0], eye[1], eye[2]};
    }
    const Vec3 N = DrawEyeNormal(c, v);
    if (kLit || c.lighting) {
        DrawLightVertex<kDirectional>(c, v, P, N, diffuse, specular);
    } else {
        DrawVertexColors(v, diffuse, specular);
    }
    if (c.vertexFog) {
        float dist = c.rangeFog ? Length(P) : std::fabs(P.z);
        out->attr[ATTR_FOG] = std::clamp(FogFactor(c.fogMode, dist, c.fogStart, c.fogEnd, c.fogDensity), 0.0f, 1.0f);
    } else {
        out->attr[ATTR_FOG] = v.hasColor[1] ? v.color[1][3] : 1.0f;
    }
    // Texture coordinates, one set per stage, generated and transformed as the
    // stage asks.
    for (int s = 0; s < c.texStages; ++s) {
        DWORD gen = c.tci[s] & 0xFFFF0000u;
        int idx = static_cast<int>(c.tci[s] & 7);
        float* o = out->attr + ATTR_TEX + s * 4;
        if (kPlainTex || (gen == 0 && (c.ttf[s] & 0xFF) == D3DTTFF_DISABLE)) {
            // The set as given (written directly: a copy through a scratch array
            // stalls on its element-wise stores).
            // Components past the last given one read 1, 0, 1 (the fourth always 1).
            const float* t = v.tex[idx];
            const int comps = v.texComps[idx];
            if (comps >= 4) {
                std::memcpy(o, t, 16);
            } else {
                const float rest[4] = {t[0], comps > 1 ? t[1] : 1.0f,
                                       comps > 2    ? t[2]
                                       : comps == 2 ? 1.0f
                                                    : 0.0f,
                                       1.0f};
                std::memcpy(o, rest, 16);
            }
            continue;
        }
        float t[4] = {0, 0, 0, 1};
        if (gen == D3DTSS_TCI_CAMERASPACENORMAL) {
            t[0] = N.x;
            t[1] = N.y;
            t[2] = N.z;
            t[3] = 1;
        } else if (gen == D3DTSS_TCI_CAMERASPACEPOSITION) {
            t[0] = P.x;
            t[1] = P.y;
            t[2] = P.z;
            t[3] = 1;
        } else if (gen == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) {
            Vec3 E = c.localViewer ? Normalize(P * -1.0f) : Vec3{0, 0, -1};
            Vec3 R = N * (2.0f * Dot(E, N)) - E;
            t[0] = R.x;
            t[1] = R.y;
            t[2] = R.z;
            t[3] = 1;
        } else if (gen == D3DTSS_TCI_SPHEREMAP) {
            Vec3 E = Normalize(P);
            Vec3 R = E - N * (2.0f * Dot(E, N));
            float m = 2.0f * std::sqrt(R.x * R.x + R.y * R.y + (R.z + 1) * (R.z + 1));
            t[0] = m > 0 ? R.x / m + 0.5f : 0.5f;
            t[1] = m > 0 ? R.y / m + 0.5f : 0.5f;
            t[2] = 0;
            t[3] = 1;
        } else {
            // A coordinate with fewer than four components gets 1 after its last
            // one, so that the matrix row after it acts as a translation.
            int comps = v.texComps[idx];
            for (int k = 0; k < 4; ++k)
                t[k] = k < comps ? v.tex[idx][k] : (k == comps ? 1.0f : 0.0f);
            if (comps == 4) t[3] = v.tex[idx][3];
        }
        if ((c.ttf[s] & 0xFF) != D3DTTFF_DISABLE) {
            Transform4(t, d->texm_[s], o);
        } else {
            std::memcpy(o, t, 16);
            if (gen == 0 && v.texComps[idx] < 4) o[3] = 1;
        }
    }
}

// Whether every stage passes its coordinate set through unchanged.
bool DrawPlainTex(const DrawContext& c) {
    bool plain = true;
    for (int s = 0; s < c.texStages; ++s)
        plain &= (c.tci[s] & 0xFFFF0000u) == 0 && (c.ttf[s] & 0xFF) == D3DTTFF_DISABLE;
    return plain;
}

// Draws whose stages pass their sets through, lit or unlit without range
// fog: every attribute a screen vertex keeps is a field of the vertex's inputs
// (the constants 0 and 1, the fog factor and the lit colours included), so
// the screen vertex is written straight from them. `from` holds, per kept
// slot, the float index of its field in FixedInputs; *fogged tells whether the
// unlit path works out the fog factor, *lit whether the colours (and the fog
// factor) are the lit path's (DrawStraightLitRun). False when the draw's
// state needs the general path.
bool DrawStraightPlan(const DrawContext& c, const FixedInputs& base, const int* slots, int slotCount, uint16_t* from,
                      bool* fogged, bool* lit) {
    *fogged = false;
    *lit = false;
    if (!DrawPlainTex(c)) return false;
    if (!c.lighting && c.vertexFog && c.rangeFog) return false;
    auto field = [&](const float* f) {
        return static_cast<uint16_t>((reinterpret_cast<const uint8_t*>(f) - reinterpret_cast<const uint8_t*>(&base)) /
                                     sizeof(float));
    };
    const float* zero = &base.constants[0];
    const float* one = &base.constants[1];
    for (int j = 0; j < slotCount; ++j) {
        const int slot = slots[j];
        const float* f;
        if (slot < ATTR_FOG && c.lighting) {
            f = &base.lit[slot - ATTR_DIFFUSE];
        } else if (slot < ATTR_SPECULAR) {
            f = base.hasColor[0] ? &base.color[0][slot - ATTR_DIFFUSE] : one;
        } else if (slot < ATTR_FOG) {
            f = base.hasColor[1] ? &base.color[1][slot - ATTR_SPECULAR] : zero;
        } else if (slot == ATTR_FOG) {
            f = c.vertexFog ? &base.fog : base.hasColor[1] ? &base.color[1][3] : one;
            *fogged = c.vertexFog && !c.lighting;
        } else {
            // The set as ProcessFixed passes it: components past the last
            // given one read 1, 0, 1 (the fourth always 1).
            const int stage = (slot - ATTR_TEX) / 4, k = (slot - ATTR_TEX) % 4;
            if (stage >= c.texStages) return false;
            const int idx = static_cast<int>(c.tci[stage] & 7);
            const int comps = base.texComps[idx];
            const float* t = base.tex[idx];
            if (comps >= 4 || k == 0)
                f = &t[k];
            else if (k == 1)
                f = comps > 1 ? &t[1] : one;
            else if (k == 2)
                f = comps > 2 ? &t[2] : comps == 2 ? one : zero;
            else
                f = one;
        }
        from[j] = field(f);
    }
    *lit = c.lighting;
    return true;
}

// The fields of FixedInputs a straight path copies into a screen vertex's
// attributes, as runs of consecutive floats.
struct DrawGather {
    uint16_t from[ATTR_COUNT];  // float index in FixedInputs
    uint8_t length[ATTR_COUNT];
    int count = 0;

    void Set(const uint16_t* fields, int slotCount) {
        count = 0;
        for (int j = 0; j < slotCount; ++j) {
            if (count && from[count - 1] + length[count - 1] == fields[j] && length[count - 1] < 4) {
                ++length[count - 1];
            } else {
                from[count] = fields[j];
                length[count] = 1;
                ++count;
            }
        }
    }
    void Copy(const FixedInputs& fi, float* to) const {
        const uint8_t* fields = reinterpret_cast<const uint8_t*>(&fi);
        for (int r = 0; r < count; ++r) {
            const uint8_t* f = fields + from[r] * sizeof(float);
            // Copies of a constant size, each a move or two.
            switch (length[r]) {
            case 1: std::memcpy(to, f, sizeof(float)); break;
            case 2: std::memcpy(to, f, 2 * sizeof(float)); break;
            case 3: std::memcpy(to, f, 3 * sizeof(float)); break;
            default: std::memcpy(to, f, 4 * sizeof(float)); break;
            }
            to += length[r];
        }
    }
};

using DrawProcessFixedFn = void (*)(const DrawContext&, const FixedInputs&, ClipVertex*);

// Whether every light of the draw is a directional one.
bool DrawLightsDirectional(const DrawContext& c) {
    for (const DrawContext::Light& l : c.lights)
        if (l.type != D3DLIGHT_DIRECTIONAL) return false;
    return true;
}

// The fixed-function vertex processing for the draw's state.
DrawProcessFixedFn DrawProcessFixedFor(const DrawContext& c) {
    const bool plainTex = DrawPlainTex(c);
    const bool directional = DrawLightsDirectional(c);
    if (!c.lighting) return plainTex ? ProcessFixed<false, false, true> : ProcessFixed<false, false, false>;
    if (!plainTex) return ProcessFixed<false, false, false>;
    return directional ? ProcessFixed<true, true, true> : ProcessFixed<true, false, true>;
}

void ProcessShader(DrawContext& c, float (*in)[4], int count, ClipVertex* out) {
    float regs[16][4] = {};
    for (int e = 0; e < count; ++e) {
        int r = c.regOfElement[e];
        if (r >= 0 && r < 16) std::memcpy(regs[r], in[e], 16);
    }
    VsOutput o;
    std::memset(&o, 0, sizeof(o));
    o.pos[3] = 1;
    for (int k = 0; k < 4; ++k)
        o.diffuse[k] = 1;
    for (auto& t : o.tex)
        t[3] = 1;
    o.fog = 1;
    Device* d = c.dev;
    VsProgramRun(c.program, regs, d->vsF_, d->vsI_, d->vsB_, &o);
    std::memcpy(out->pos, o.pos, 16);
    std::memcpy(out->attr + ATTR_DIFFUSE, o.diffuse, 16);
    std::memcpy(out->attr + ATTR_SPECULAR, o.specular, 16);
    // A shader that does not write oFog leaves vertex fog at full strength.
    bool fogWritten = (VsProgramOutputMask(c.program) & VS_OUTPUT_FOG) != 0;
    out->attr[ATTR_FOG] = fogWritten ? std::clamp(o.fog, 0.0f, 1.0f) : 0.0f;
    for (int s = 0; s < 8; ++s)
        std::memcpy(out->attr + ATTR_TEX + s * 4, o.tex[s], 16);
    out->psize = (VsProgramOutputMask(c.program) & VS_OUTPUT_PSIZE) ? o.psize : D2F(d->rs_[D3DRS_POINTSIZE]);
}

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

}  // namespace

namespace {

struct Assembler {
    Device* dev;
    const RasterSetup* setup;
    bool transformed;
    float vx, vy, vw, vh, vz0, vz1;
    float guardX, guardY;
    int cull;
    bool fogUseW;
    // The primitives go to prims[0, primCount): storage is grown here when a
    // draw makes more than were made room for (by Sink), never per primitive.
    std::vector<RasterPrim>* prims;
    // Twice the screen area of the triangles emitted, in pixels.
    double covered = 0;
    RasterPrim* primOut = nullptr;
    size_t primCount = 0, primRoom = 0;

    // With `fixed` set (triangles only), each triangle's fixed-point corners
    // and bounds go to (*fixed)[i] beside it, worked out while its vertices
    // are at hand, and a triangle with no pixel is dropped here.
    std::vector<TriangleFixed>* fixed = nullptr;
    TriangleFixed* fixedOut = nullptr;

    // Makes room for `expected` primitives in *to, which takes the draw's
    // primitives from now on; Close trims it to those made.
    void Sink(std::vector<RasterPrim>* to, size_t expected) {
        prims = to;
        primCount = 0;
        Room(std::max<size_t>(expected, 16));
    }
    // Room for `count` primitives (and their fixed-point records).
    void Room(size_t count) {
        prims->resize(count);
        primOut = prims->data();
        primRoom = count;
        if (fixed) {
            fixed->resize(count);
            fixedOut = fixed->data();
        }
    }
    void Close() {
        prims->resize(primCount);
        if (fixed) fixed->resize(primCount);
    }
    void Push(const RasterPrim& p) {
        if (primCount == primRoom) Room(primRoom * 2);
        if (fixed && !TriangleFixedBounds(p, *verts, *setup, &fixedOut[primCount])) return;
        primOut[primCount++] = p;
    }
    // The batch's vertices: first one per processed vertex (by slot), written
    // when it lies inside every plane, then those that clipping makes. A part
    // of a draw assembled on a worker appends to its own `extra` vertices and
    // marks their indices with extraFlag; otherwise extra is verts.
    RasterVertices* verts;
    RasterVertices* extra;
    uint32_t extraFlag = 0;

    const float* At(uint32_t i) const { return (i & extraFlag) ? (*extra)[i & ~extraFlag] : (*verts)[i]; }
    // The attribute slots the vertices keep, in order, and the same as runs
    // of consecutive slots (first slot, count).
    int slots[ATTR_COUNT];
    int slotCount = 0;
    int runs[ATTR_COUNT][2];
    int runCount = 0;

    void SetSlots() {
        runCount = 0;
        for (int i = 0; i < slotCount; ++i) {
            if (runCount && runs[runCount - 1][0] + runs[runCount - 1][1] == slots[i]) {
                ++runs[runCount - 1][1];
            } else {
                runs[runCount][0] = slots[i];
                runs[runCount][1] = 1;
                ++runCount;
            }
        }
    }
    // Per processed vertex (by slot): the planes it lies outside of.
    const uint8_t* outcodes = nullptr;

    // The clip planes as dot(plane, pos) >= 0, set by SetPlanes from the guard band.
    float planes[7][4];

    void SetPlanes() {
        const float p[7][4] = {
            {0, 0, 1, 0},        // near: z >= 0
            {0, 0, -1, 1},       // far: z <= w
            {0, 0, 0, 1},        // w > 0 (small margin below)
            {1, 0, 0, guardX},   // x >= -g w
            {-1, 0, 0, guardX},  // x <= g w
            {0, 1, 0, guardY},  {0, -1, 0, guardY},
        };
        std::memcpy(planes, p, sizeof(planes));
    }

    // Bit p set when the clip-space vertex lies outside plane p (w > 0 keeps
    // a small margin).
    // The sums are those of the dot products with the planes, term by term
    // (the zero terms included, so that an infinite coordinate gives the same
    // NaN), without the multiplications by 1 and -1.
    unsigned Outcode(const ClipVertex& v) const { return Outcode(v.pos); }
    [[gnu::always_inline]] unsigned Outcode(const float* pos) const {
        if (transformed) return 0;
        const float x = pos[0], y = pos[1], z = pos[2], w = pos[3];
        const float gx = guardX * w, gy = guardY * w;
        // With every coordinate finite the zero terms of OutcodeOfAny are
        // zeros that change no sum, so the sums reduce to these exactly (and,
        // without NaNs, !(v >= 0) is v < 0 and !(w > 1e-6) is !(1e-6 - w < 0)).
#if defined(__SSE2__)
        const __m128 v = _mm_loadu_ps(pos), zero = _mm_setzero_ps();
        if (_mm_movemask_ps(_mm_cmpeq_ps(_mm_sub_ps(v, v), zero)) == 15) {
            const int a = _mm_movemask_ps(_mm_cmplt_ps(_mm_setr_ps(z, w - z, x + gx, gx - x), zero));
            const int b = _mm_movemask_ps(_mm_cmplt_ps(_mm_setr_ps(y + gy, gy - y, 1e-6f - w, 0.0f), zero));
            return static_cast<unsigned>((a & 3) | (a & 12) << 1 | (~b & 4) | (b & 3) << 5);
        }
#else
        if (((x - x) + (y - y)) + ((z - z) + (w - w)) == 0)
            return static_cast<unsigned>(!(z >= 0)) | static_cast<unsigned>(!(w - z >= 0)) << 1 |
                   static_cast<unsigned>(!(w > 1e-6f)) << 2 | static_cast<unsigned>(!(x + gx >= 0)) << 3 |
                   static_cast<unsigned>(!(gx - x >= 0)) << 4 | static_cast<unsigned>(!(y + gy >= 0)) << 5 |
                   static_cast<unsigned>(!(gy - y >= 0)) << 6;
#endif
        return OutcodeOfAny(x, y, z, w, gx, gy);
    }
    [[gnu::noinline]] static unsigned OutcodeOfAny(float x, float y, float z, float w, float gx, float gy) {
        const float zx = 0.0f * x, zy = 0.0f * y, zz = 0.0f * z, zw = 0.0f * w;
        return static_cast<unsigned>(!(((zx + zy) + z) + zw >= 0)) |
               static_cast<unsigned>(!(((zx + zy) - z) + w >= 0)) << 1 |
               static_cast<unsigned>(!(((zx + zy) + zz) + w > 1e-6f)) << 2 |
               static_cast<unsigned>(!(((x + zy) + zz) + gx >= 0)) << 3 |
               static_cast<unsigned>(!(((-x + zy) + zz) + gx >= 0)) << 4 |
               static_cast<unsigned>(!(((zx + y) + zz) + gy >= 0)) << 5 |
               static_cast<unsigned>(!(((zx - y) + zz) + gy >= 0)) << 6;
    }

    // Marks a vertex inside every plane whose screen position is too far out
    // for the rasterizer: a triangle with one goes the way of the clipped ones,
    // where EmitTriangle rejects it, so that the others skip that test.
    static constexpr uint8_t kFar = 0x80;
    static uint8_t FarCode(const float* s) { return std::fabs(s[0]) < 1e6f && std::fabs(s[1]) < 1e6f ? 0 : kFar; }

    // The vertex stage's part of assembly, done as each vertex is processed.
    void Prepare(const ClipVertex& v, uint8_t* outcode, float* s) const {
        *outcode = static_cast<uint8_t>(Outcode(v));
        if (*outcode) return;
        ToScreen(v, s);
        *outcode = FarCode(s);
    }

    // The clip-space vertices by slot: kept (`clip`) or, where only the
    // screen vertices were kept, made again from the inputs (`clipOf`) for
    // the few triangles that need clipping.
    const ClipVertex* clip = nullptr;
    const std::function<void(size_t, ClipVertex*)>* clipOf = nullptr;

    // A triangle of processed vertices by slot: those inside every plane
    // are emitted from their screen positions, the others clipped.
    void TriangleAt(size_t a, size_t b, size_t c) {
        if (!(outcodes[a] | outcodes[b] | outcodes[c])) {
            EmitNear(static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c));
            return;
        }
        if (clip) {
            Triangle(clip[a], clip[b], clip[c]);
            return;
        }
        ClipVertex va, vb, vc;
        (*clipOf)(a, &va);
        (*clipOf)(b, &vb);
        (*clipOf)(c, &vc);
        Triangle(va, vb, vc);
    }

    // Triangles [from, to) of a list whose vertices have the slots S: as
    // TriangleAt, with what the triangles inside every plane read kept at hand.
    void List(const uint32_t* S, size_t from, size_t to) {
        const float* data = verts->data.data();
        const size_t stride = static_cast<size_t>(verts->stride);
        const uint8_t* codes = outcodes;
        for (size_t k = from; k < to; ++k) {
            const uint32_t ia = S[3 * k], ib = S[3 * k + 1], ic = S[3 * k + 2];
            if (codes[ia] | codes[ib] | codes[ic]) {
                TriangleAt(ia, ib, ic);
                data = verts->data.data();  // clipping may have added vertices
                continue;
            }
            Emit(ia, ib, ic, data + ia * stride, data + ib * stride, data + ic * stride);
        }
    }

    // Appends a vertex made by clipping (or for a line or point) and returns its index.
    uint32_t Append(const ClipVertex& c) {
        uint32_t index = static_cast<uint32_t>(extra->Count());
        ToScreen(c, extra->Append());
        return index | extraFlag;
    }

    // The screen position (x, y, z, 1/w) and the attributes the draw reads.
    void ToScreen(const ClipVertex& c, float* s) const {
        ScreenPosition(c.pos, s);
        float* to = s + 4;
        // Runs are a few floats each: copied in place rather than through a call.
        for (int r = 0; r < runCount; ++r) {
            const float* from = c.attr + runs[r][0];
            for (int k = 0; k < runs[r][1]; ++k)
                to[k] = from[k];
            to += runs[r][1];
        }
    }

    // The screen position (x, y, z, 1/w) of a clip-space one.
    void ScreenPosition(const float* pos, float* s) const {
        if (transformed) {
            s[0] = pos[0];
            s[1] = pos[1];
            s[2] = pos[2];
            s[3] = pos[3] != 0 ? pos[3] : 1.0f;
        } else {
            float iw = 1.0f / pos[3];
            s[0] = vx + (1.0f + pos[0] * iw) * vw * 0.5f;
            s[1] = vy + (1.0f - pos[1] * iw) * vh * 0.5f;
            s[2] = vz0 + pos[2] * iw * (vz1 - vz0);
            s[3] = iw;
        }
    }

    // A triangle of any vertices, or of processed ones that FarCode passed.
    void EmitTriangle(uint32_t ia, uint32_t ib, uint32_t ic) {
        const float* a = At(ia);
        const float* b = At(ib);
        const float* c = At(ic);
        for (const float* v : {a, b, c})
            if (FarCode(v)) return;
        Emit(ia, ib, ic, a, b, c);
    }
    void EmitNear(uint32_t ia, uint32_t ib, uint32_t ic) { Emit(ia, ib, ic, (*verts)[ia], (*verts)[ib], (*verts)[ic]); }
    void Emit(uint32_t ia, uint32_t ib, uint32_t ic, const float* a, const float* b, const float* c) {
        float area = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
        if (!(area != 0) || !std::isfinite(area)) return;
        bool clockwise = area > 0;
        if (cull == D3DCULL_CW && clockwise) return;
        if (cull == D3DCULL_CCW && !clockwise) return;
        covered += std::fabs(area);
        Push({{ia, ib, ic}, 3, !clockwise, 0.0f});
    }

    void Triangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
        if (transformed) {
            uint32_t first = Append(a);
            Append(b);
            Append(c);
            EmitTriangle(first, first + 1, first + 2);
            return;
        }
        // Trivial accept when every vertex is inside all planes.
        unsigned outside = 0;
        unsigned allOut = 0x7F;
        for (const ClipVertex* v : {&a, &b, &c}) {
            unsigned o = Outcode(*v);
            outside |= o;
            allOut &= o;
        }
        if (allOut) return;
        if (!outside) {
            uint32_t first = Append(a);
            Append(b);
            Append(c);
            EmitTriangle(first, first + 1, first + 2);
            return;
        }
        ClipVertex bufA[16], bufB[16];
        bufA[0] = a;
        bufA[1] = b;
        bufA[2] = c;
        int n = 3;
        ClipVertex* cur = bufA;
        ClipVertex* next = bufB;
        for (int p = 0; p < 7 && n >= 3; ++p) {
            if (!(outside & (1u << p))) continue;
            float coef[4] = {planes[p][0], planes[p][1], planes[p][2], planes[p][3]};
            if (p == 2) coef[3] = 1;  // w >= epsilon handled by the plane w = 1e-6 below
            if (p == 2) {
                // Shift the plane to w = 1e-6.
                ClipVertex shifted[16];
                for (int i = 0; i < n; ++i) {
                    shifted[i] = cur[i];
                    shifted[i].pos[3] -= 1e-6f;
                }
                n = ClipPolygon(shifted, n, next, coef);
                for (int i = 0; i < n; ++i)
                    next[i].pos[3] += 1e-6f;
            } else {
                n = ClipPolygon(cur, n, next, coef);
            }
            std::swap(cur, next);
            if (n > 12) n = 12;
        }
        if (n < 3) return;
        uint32_t first = Append(cur[0]);
        for (int i = 1; i < n; ++i)
            Append(cur[i]);
        for (uint32_t i = 1; i + 1 < static_cast<uint32_t>(n); ++i)
            EmitTriangle(first, first + i, first + i + 1);
    }

    bool InsideForLine(const ClipVertex& v) const {
        return transformed || (v.pos[3] > 1e-6f && v.pos[2] >= 0 && v.pos[2] <= v.pos[3] &&
                               std::fabs(v.pos[0]) <= guardX * v.pos[3] && std::fabs(v.pos[1]) <= guardY * v.pos[3]);
    }

    void Line(const ClipVertex& a, const ClipVertex& b) {
        ClipVertex ca = a, cb = b;
        if (!transformed) {
            // Clip the segment against the near plane and w; the guard band keeps the rest.
            const float planes[2][4] = {{0, 0, 1, 0}, {0, 0, -1, 1}};
            for (const auto& pl : planes) {
                float da = pl[0] * ca.pos[0] + pl[1] * ca.pos[1] + pl[2] * ca.pos[2] + pl[3] * ca.pos[3];
                float db = pl[0] * cb.pos[0] + pl[1] * cb.pos[1] + pl[2] * cb.pos[2] + pl[3] * cb.pos[3];
                if (da < 0 && db < 0) return;
                if (da < 0 || db < 0) {
                    float t = da / (da - db);
                    ClipVertex m;
                    for (int k = 0; k < 4; ++k)
                        m.pos[k] = ca.pos[k] + (cb.pos[k] - ca.pos[k]) * t;
                    for (int k = 0; k < ATTR_COUNT; ++k)
                        m.attr[k] = ca.attr[k] + (cb.attr[k] - ca.attr[k]) * t;
                    m.psize = ca.psize;
                    if (da < 0)
                        ca = m;
                    else
                        cb = m;
                }
            }
            if (!InsideForLine(ca) || !InsideForLine(cb)) return;
        }
        uint32_t first = Append(ca);
        Append(cb);
        Push({{first, first + 1, first + 1}, 2, false, 0.0f});
    }

    void Point(const ClipVertex& a) {
        if (!InsideForLine(a)) return;
        uint32_t index = Append(a);
        float size = a.psize;
        float mn = D2F(dev->rs_[D3DRS_POINTSIZE_MIN]), mx = D2F(dev->rs_[D3DRS_POINTSIZE_MAX]);
        size = std::clamp(size, mn, std::max(mn, mx));
        size = std::min(size, std::max(1.0f, dev->caps_.MaxPointSize));
        Push({{index, index, index}, 1, false, std::max(1.0f, size)});
    }
};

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

// Vertices order[from, to) of a lit draw (DrawStraightPlan), each written
// straight into its screen vertex by the arithmetic of ProcessFixed, so that
// both paths give the same values; one that needs clipping only gets its
// outcode. With `four` (the draw's lighting fits DrawLightFour) the vertices
// of a run are placed first and then lit four at a time; without it each is
// lit as it is placed (`directional` when every light is a directional one).
// `fi` holds the draw's defaults or a vertex's inputs; litSlots lists the
// screen attributes (after the position) that take the lit colours, litOf
// which colour each takes (0-3 diffuse, 4-7 specular).
[[gnu::noinline]] void DrawStraightLitRun(const DrawContext& c, const Assembler& a, const DrawGather& gather,
                                          const DrawLightFour* four, bool directional, const DrawElementRead* reads,
                                          int readCount, FixedInputs* fi, const int* litSlots, const int* litOf,
                                          int litCount, const int64_t* order, size_t from, size_t to, int64_t lo,
                                          float* screen, size_t stride, uint8_t* codes) {
    constexpr size_t kRun = DrawLightFour::kRun;
    // Eye positions and normals and the vertex colours the lighting reads,
    // by component and vertex.
    alignas(16) float eye[3][kRun], normal[3][kRun], color[2][4][kRun];
    float* out[kRun];
    const float* P[3] = {eye[0], eye[1], eye[2]};
    const float* N[3] = {normal[0], normal[1], normal[2]};
    bool diffuseOnly = litCount == 4;
    for (int s = 0; s < litCount; ++s)
        diffuseOnly &= litOf[s] == s && litSlots[s] == litSlots[0] + s;
    for (size_t start = from; start < to; start += kRun) {
        const size_t end = std::min(to, start + kRun);
        size_t n = 0;
        for (size_t k = start; k < end; ++k) {
            const int64_t vi = order[k];
            const size_t slot = static_cast<size_t>(vi - lo);
            DrawFetchFixed(reads, readCount, vi, fi);
            const float p[4] = {fi->pos[0], fi->pos[1], fi->pos[2], 1.0f};
            float pos[4];
            Transform4(p, c.worldViewProj, pos);
            codes[slot] = static_cast<uint8_t>(a.Outcode(pos));
            if (codes[slot]) continue;
            float* v = screen + slot * stride;
            a.ScreenPosition(pos, v);
            codes[slot] = Assembler::FarCode(v);
            Vec3 Pe = {0, 0, 0};
            if (c.needEye) {
                float e[4];
                Transform4(p, c.worldView, e);
                Pe = {e[0], e[1], e[2]};
            }
            const Vec3 Ne = DrawEyeNormal(c, *fi);
            if (!four) {
                if (directional)
                    DrawLightVertex<true>(c, *fi, Pe, Ne, fi->lit, fi->lit + 4);
                else
                    DrawLightVertex<false>(c, *fi, Pe, Ne, fi->lit, fi->lit + 4);
            }
            if (c.vertexFog) {
                const float dist = c.rangeFog ? Length(Pe) : std::fabs(Pe.z);
                fi->fog = std::clamp(FogFactor(c.fogMode, dist, c.fogStart, c.fogEnd, c.fogDensity), 0.0f, 1.0f);
            }
            // Lit four at a time, the colours it copies are overwritten below.
            gather.Copy(*fi, v + 4);
            if (!four) continue;
            eye[0][n] = Pe.x;
            eye[1][n] = Pe.y;
            eye[2][n] = Pe.z;
            normal[0][n] = Ne.x;
            normal[1][n] = Ne.y;
            normal[2][n] = Ne.z;
            for (int m = 0; m < 2; ++m)
                if (four->readsColor[m])
                    for (int ch = 0; ch < 4; ++ch)
                        color[m][ch][n] = fi->color[m][ch];
            out[n++] = v + 4;
        }
        if (!four) continue;
        // The lanes after the last vertex light zeros.
        for (size_t j = n; j % 4; ++j) {
            for (int k = 0; k < 3; ++k)
                eye[k][j] = normal[k][j] = 0;
            for (int m = 0; m < 2; ++m)
                for (int ch = 0; ch < 4; ++ch)
                    color[m][ch][j] = 0;
        }
        for (size_t i = 0; i < n; i += 4) {
            __m128 lit[8];
            four->Light(c, P, N, color, i, lit);
            const size_t lanes = std::min<size_t>(4, n - i);
            if (diffuseOnly) {
                // The diffuse colour's four channels into four consecutive
                // attributes of each vertex.
                _MM_TRANSPOSE4_PS(lit[0], lit[1], lit[2], lit[3]);
                for (size_t j = 0; j < lanes; ++j)
                    _mm_storeu_ps(out[i + j] + litSlots[0], lit[j]);
                continue;
            }
            alignas(16) float values[8][4];
            for (int k = 0; k < 8; ++k)
                _mm_store_ps(values[k], lit[k]);
            for (size_t j = 0; j < lanes; ++j)
                for (int s = 0; s < litCount; ++s)
                    out[i + j][litSlots[s]] = values[litOf[s]][j];
        }
    }
}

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

// Vertices order[from, to) of a straight unlit draw (DrawStraightUnlit).
[[gnu::noinline]] void DrawStraightUnlitRun(const DrawStraightUnlit& k, const DrawContext& c, const Assembler& a,
                                            bool fogged, const int64_t* order, size_t from, size_t to, int64_t lo,
                                            float* screen, size_t stride, uint8_t* codes) {
    constexpr size_t kRun = 64;
    int64_t ids[kRun];
    float* out[kRun];
    float fog[kRun];
    const D3DMATRIX wvp = c.worldViewProj;
    const D3DMATRIX& wv = c.worldView;
    for (size_t start = from; start < to; start += kRun) {
        const size_t n = std::min(kRun, to - start);
        for (size_t i = 0; i < n; ++i) {
            const int64_t vi = order[start + i];
            const size_t slot = static_cast<size_t>(vi - lo);
            ids[i] = vi;
            out[i] = screen + slot * stride;
            float p[4] = {0, 0, 0, 1.0f};
            if (k.position) {
                const uint8_t* src = k.position + static_cast<size_t>(vi) * k.positionStride;
                if (k.positionType == D3DDECLTYPE_FLOAT3) {
                    std::memcpy(p, src, 12);
                } else {
                    float v[4];
                    FetchElement(k.positionType, src, v);
                    std::memcpy(p, v, 12);
                }
            }
            float pos[4];
            Transform4(p, wvp, pos);
            uint8_t code = static_cast<uint8_t>(a.Outcode(pos));
            if (!code) {
                a.ScreenPosition(pos, out[i]);
                code = Assembler::FarCode(out[i]);
            }
            codes[slot] = code;
            if (fogged) {
                // The eye depth as the eye-space transform gives it.
                const float z = p[0] * wv.m[0][2] + p[1] * wv.m[1][2] + p[2] * wv.m[2][2] + p[3] * wv.m[3][2];
                fog[i] = std::clamp(FogFactor(c.fogMode, std::fabs(z), c.fogStart, c.fogEnd, c.fogDensity), 0.0f, 1.0f);
            }
        }
        for (int o = 0; o < k.opCount; ++o) {
            const DrawStraightUnlit::Op& op = k.ops[o];
            const int t0 = op.to[0] + 4, t1 = op.to[1] + 4, t2 = op.to[2] + 4, t3 = op.to[3] + 4;
            const bool all2 = op.to[0] >= 0 && op.to[1] >= 0 && op.to[2] < 0 && op.to[3] < 0;
            if (op.type == D3DDECLTYPE_FLOAT2 && all2) {
                for (size_t i = 0; i < n; ++i) {
                    const uint8_t* src = op.base + static_cast<size_t>(ids[i]) * op.stride;
                    std::memcpy(out[i] + t0, src, sizeof(float));
                    std::memcpy(out[i] + t1, src + 4, sizeof(float));
                }
                continue;
            }
            if (op.type == D3DDECLTYPE_D3DCOLOR && t0 >= 4 && t1 >= 4 && t2 >= 4 && t3 >= 4) {
                for (size_t i = 0; i < n; ++i) {
                    uint32_t color;
                    std::memcpy(&color, op.base + static_cast<size_t>(ids[i]) * op.stride, 4);
                    float v[4];
                    ColorToFloat(color, v);
                    out[i][t0] = v[0];
                    out[i][t1] = v[1];
                    out[i][t2] = v[2];
                    out[i][t3] = v[3];
                }
                continue;
            }
            for (size_t i = 0; i < n; ++i) {
                float v[4];
                FetchElement(op.type, op.base + static_cast<size_t>(ids[i]) * op.stride, v);
                for (int m = 0; m < 4; ++m)
                    if (op.to[m] >= 0) out[i][op.to[m] + 4] = v[m];
            }
        }
        for (int j = 0; j < k.constantCount; ++j) {
            const int t = k.constantSlot[j] + 4;
            const float v = k.constantValue[j];
            for (size_t i = 0; i < n; ++i)
                out[i][t] = v;
        }
        if (k.fogSlot >= 0)
            for (size_t i = 0; i < n; ++i)
                out[i][k.fogSlot + 4] = fog[i];
    }
}

}  // namespace

// Builds the rasterizer's view of the current state; false when the draw
// cannot happen (no render target).
bool BuildRasterSetup(Device* d, RasterSetup* s, bool transformed, bool shader);
RasterBatch* DrawQueueBatch(Device* d);
void DrawQueuePush(Device* d, bool fixedGiven);
bool DrawQueueActive(const Device* d);

HRESULT Device::Draw(D3DPRIMITIVETYPE type, UINT primCount, int baseVertex, const void* indices, bool index32,
                     UINT firstVertex, const void* upData, UINT upStride) {
    int vertexCount = VertexCount(type, primCount);
    if (vertexCount < 0) return D3DERR_INVALIDCALL;
    if (primCount == 0) return D3D_OK;
    if (!decl_ || !rt_[0]) return D3DERR_INVALIDCALL;
    if (loss_ != Loss::None) return D3D_OK;

    DrawContext c;
    c.dev = this;
    c.decl = decl_;
    c.error = false;
    for (int i = 0; i < 16; ++i) {
        if (upData) {
            c.sources[i] = {i == 0 ? static_cast<const uint8_t*>(upData) : nullptr, 0, upStride};
        } else if (streams_[i].buffer) {
            const VertexBuffer* vb = streams_[i].buffer;
            UINT off = std::min<UINT>(streams_[i].offset, static_cast<UINT>(vb->data_.size()));
            c.sources[i] = {vb->data_.data() + off, vb->data_.size() - off, streams_[i].stride};
            if (c.sources[i].size == 0) c.sources[i].base = nullptr;
        } else {
            c.sources[i] = {nullptr, 0, 0};
        }
    }
    int elementCount = static_cast<int>(decl_->elements_.size()) - 1;
    bool transformed = false;
    for (int e = 0; e < elementCount; ++e)
        if (decl_->elements_[e].Usage == D3DDECLUSAGE_POSITIONT) transformed = true;
    c.shader = vs_ != nullptr && !transformed;
    DrawElementRead reads[MAXD3DDECLLENGTH];
    FixedInputs fixedBase = {};
    c.program = c.shader ? vs_->program_ : nullptr;
    if (c.shader) {
        int n = VsProgramInputCount(c.program);
        for (int e = 0; e < elementCount; ++e) {
            c.regOfElement[e] = -1;
            const D3DVERTEXELEMENT9& el = decl_->elements_[e];
            for (int i = 0; i < n; ++i) {
                int usage, usageIndex, reg;
                if (VsProgramInput(c.program, i, &usage, &usageIndex, &reg) && usage == el.Usage &&
                    usageIndex == el.UsageIndex)
                    c.regOfElement[e] = reg;
            }
        }
    } else {
        c.worldView = Multiply(world_, view_);
        c.worldViewProj = Multiply(c.worldView, proj_);
        NormalMatrix(c.worldView, c.normalMatrix);
        c.lighting = rs_[D3DRS_LIGHTING] != 0;
        ColorToFloat(rs_[D3DRS_AMBIENT], c.ambient);
        c.specularOn = rs_[D3DRS_SPECULARENABLE] != 0;
        c.localViewer = rs_[D3DRS_LOCALVIEWER] != 0;
        c.normalize = rs_[D3DRS_NORMALIZENORMALS] != 0;
        c.colorVertex = rs_[D3DRS_COLORVERTEX] != 0;
        c.diffuseSrc = static_cast<int>(rs_[D3DRS_DIFFUSEMATERIALSOURCE]);
        c.ambientSrc = static_cast<int>(rs_[D3DRS_AMBIENTMATERIALSOURCE]);
        c.specularSrc = static_cast<int>(rs_[D3DRS_SPECULARMATERIALSOURCE]);
        c.emissiveSrc = static_cast<int>(rs_[D3DRS_EMISSIVEMATERIALSOURCE]);
        c.fogMode = static_cast<int>(rs_[D3DRS_FOGVERTEXMODE]);
        c.vertexFog = rs_[D3DRS_FOGENABLE] && rs_[D3DRS_FOGTABLEMODE] == D3DFOG_NONE && c.fogMode != D3DFOG_NONE;
        c.rangeFog = rs_[D3DRS_RANGEFOGENABLE] != 0;
        c.fogStart = D2F(rs_[D3DRS_FOGSTART]);
        c.fogEnd = D2F(rs_[D3DRS_FOGEND]);
        c.fogDensity = D2F(rs_[D3DRS_FOGDENSITY]);
        for (int s = 0; s < 8; ++s) {
            c.tci[s] = tss_[s][D3DTSS_TEXCOORDINDEX];
            c.ttf[s] = tss_[s][D3DTSS_TEXTURETRANSFORMFLAGS];
        }
        // Without a pixel shader the stages after the first disabled one read nothing.
        c.texStages = 8;
        if (!ps_ || !ps_->program_) {
            c.texStages = 0;
            while (c.texStages < 8 && tss_[c.texStages][D3DTSS_COLOROP] != D3DTOP_DISABLE)
                ++c.texStages;
        }
        bool generated = false;
        for (int s = 0; s < c.texStages; ++s)
            generated |= (c.tci[s] & 0xFFFF0000u) != 0;
        c.needNormal = c.lighting || generated;
        c.needEye = c.lighting || c.vertexFog || generated;
        // Where each element goes, and the defaults of what the declaration leaves out.
        fixedBase.constants[1] = 1;
        fixedBase.pos[3] = 1;
        for (auto& t : fixedBase.tex)
            t[3] = 1;
        for (int e = 0; e < elementCount; ++e) {
            const D3DVERTEXELEMENT9& el = decl_->elements_[e];
            const DrawContext::Source& src = c.sources[el.Stream];
            DrawElementRead& r = reads[e];
            r = {src.base, src.size, src.stride, el.Offset, DeclTypeSize(el.Type), el.Type, kDrawSkip, 0};
            const int usage = el.Usage, index = el.UsageIndex;
            const BYTE elType = el.Type;
            const int comps = elType <= D3DDECLTYPE_FLOAT4 ? elType + 1
                              : (elType == D3DDECLTYPE_SHORT2 || elType == D3DDECLTYPE_SHORT2N ||
                                 elType == D3DDECLTYPE_USHORT2N || elType == D3DDECLTYPE_FLOAT16_2)
                                  ? 2
                                  : 4;
            if (usage == D3DDECLUSAGE_POSITIONT && index == 0) {
                r.target = kDrawPosition;
                fixedBase.transformed = true;
            } else if (usage == D3DDECLUSAGE_POSITION && index == 0) {
                r.target = kDrawPosition;
            } else if (usage == D3DDECLUSAGE_NORMAL && index == 0) {
                r.target = kDrawNormal;
                fixedBase.hasNormal = true;
            } else if (usage == D3DDECLUSAGE_COLOR && index < 2) {
                r.target = index ? kDrawColor1 : kDrawColor0;
                fixedBase.hasColor[index] = true;
            } else if (usage == D3DDECLUSAGE_TEXCOORD && index < 8) {
                r.target = static_cast<uint8_t>(kDrawTex0 + index);
                fixedBase.texComps[index] = comps;
            } else if (usage == D3DDECLUSAGE_PSIZE) {
                r.target = kDrawPsize;
                fixedBase.hasPsize = true;
            }
        }
        for (int t = 0; t < 8; ++t)
            if (fixedBase.texComps[t] == 0) fixedBase.texComps[t] = 2;
        for (int e = 0; e < elementCount; ++e) {
            DrawElementRead& r = reads[e];
            const float* to = r.target == kDrawPosition ? fixedBase.pos
                              : r.target == kDrawNormal ? fixedBase.normal
                              : r.target == kDrawColor0 ? fixedBase.color[0]
                              : r.target == kDrawColor1 ? fixedBase.color[1]
                              : r.target >= kDrawTex0   ? fixedBase.tex[r.target - kDrawTex0]
                                                        : nullptr;
            if (to)
                r.to = static_cast<size_t>(reinterpret_cast<const uint8_t*>(to) -
                                           reinterpret_cast<const uint8_t*>(&fixedBase));
        }
        if (c.lighting) {
            DWORD maxLights = caps_.MaxActiveLights ? caps_.MaxActiveLights : 0xFFFFFFFF;
            for (const LightSlot& slot : lights_) {
                if (!slot.enabled || c.lights.size() >= maxLights) continue;
                const D3DLIGHT9& l = slot.light;
                DrawContext::Light L;
                L.type = l.Type;
                const D3DCOLORVALUE* cols[3] = {&l.Diffuse, &l.Specular, &l.Ambient};
                float* outs[3] = {L.diffuse, L.specular, L.ambient};
                for (int k = 0; k < 3; ++k) {
                    outs[k][0] = cols[k]->r;
                    outs[k][1] = cols[k]->g;
                    outs[k][2] = cols[k]->b;
                    outs[k][3] = cols[k]->a;
                }
                float pos[4] = {l.Position.x, l.Position.y, l.Position.z, 1}, ep[4];
                Transform4(pos, view_, ep);
                L.position = {ep[0], ep[1], ep[2]};
                float dir[4] = {l.Direction.x, l.Direction.y, l.Direction.z, 0}, ed[4];
                Transform4(dir, view_, ed);
                L.direction = Normalize(Vec3{ed[0], ed[1], ed[2]});
                L.toLight = Normalize(L.direction * -1.0f);
                L.range = l.Range > 0 ? l.Range : 0;
                L.falloff = l.Falloff;
                L.att0 = l.Attenuation0;
                L.att1 = l.Attenuation1;
                L.att2 = l.Attenuation2;
                L.cosTheta = std::cos(l.Theta * 0.5f);
                L.cosPhi = std::cos(l.Phi * 0.5f);
                c.lights.push_back(L);
            }
        }
    }

    // Vertex processing, once per distinct vertex.
    // Without indices the vertex index of each position in the draw; with
    // them, the range of the indices given.
    static thread_local std::vector<int64_t> ids;
    int64_t lo = INT64_MAX, hi = INT64_MIN, lowestIndex = 0;
    if (!indices) {
        ids.resize(static_cast<size_t>(vertexCount));
        for (int i = 0; i < vertexCount; ++i)
            ids[static_cast<size_t>(i)] = static_cast<int64_t>(firstVertex) + i;
        lo = firstVertex;
        hi = static_cast<int64_t>(firstVertex) + vertexCount - 1;
    } else {
        if (index32)
            DrawIndexRange<uint32_t>(indices, vertexCount, &lo, &hi);
        else
            DrawIndexRange<uint16_t>(indices, vertexCount, &lo, &hi);
        lowestIndex = lo;
        lo += baseVertex;
        hi += baseVertex;
    }
    if (lo < 0 || hi - lo > 0x1000000) return D3DERR_INVALIDCALL;
    // Fixed-function vertices are read without further checks once the
    // highest one is known to lie inside every stream.
    int readCount = 0;
    if (!c.shader && !DrawReadsInRange(reads, elementCount, hi, &readCount)) return D3DERR_INVALIDCALL;
    if (!c.shader) {
        // Elements the draw's vertices do not use are not read: normals when
        // neither lighting nor generated coordinates need them, point sizes
        // for triangles, and untransformed sets that no stage reads.
        const bool triangleDraw =
            type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN;
        unsigned setsRead = transformed ? 0xFFu : 0u;
        for (int s = 0; s < c.texStages; ++s)
            setsRead |= 1u << (c.tci[s] & 7);
        int n = 0;
        for (int e = 0; e < readCount; ++e) {
            const uint8_t target = reads[e].target;
            const bool unused = (target == kDrawNormal && !c.needNormal) || (target == kDrawPsize && triangleDraw) ||
                                (target >= kDrawTex0 && !(setsRead & (1u << (target - kDrawTex0))));
            if (!unused) reads[n++] = reads[e];
        }
        readCount = n;
    }
    // Scratch buffers kept between draws (large ones would otherwise be mapped
    // and faulted in anew by every draw).
    static thread_local std::vector<ClipVertex> verts;
    static thread_local std::vector<uint8_t> done;
    // Fixed-function triangles keep only their screen vertices: the few
    // triangles that need clipping make their clip-space vertices again.
    // Shaders, lines and points keep the clip-space vertices.
    const bool triangles = type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN;
    const bool keepClip = c.shader || !triangles;
    const size_t slotCount = static_cast<size_t>(hi - lo + 1);
    if (keepClip) verts.resize(slotCount);
    // The distinct vertices in ascending order (without indices, every vertex
    // in order), and each position's vertex by slot.
    static thread_local std::vector<int64_t> distinct;
    static thread_local std::vector<uint32_t> slotIds;
    slotIds.resize(static_cast<size_t>(vertexCount));
    if (!indices) {
        for (int i = 0; i < vertexCount; ++i)
            slotIds[static_cast<size_t>(i)] = static_cast<uint32_t>(i);
    } else {
        done.assign(slotCount, 0);
        distinct.resize(std::min(slotCount, static_cast<size_t>(vertexCount)) + 1);
        const size_t n = index32 ? DrawIndexSlots<uint32_t>(indices, vertexCount, lowestIndex, lo, slotCount,
                                                            done.data(), slotIds.data(), distinct.data())
                                 : DrawIndexSlots<uint16_t>(indices, vertexCount, lowestIndex, lo, slotCount,
                                                            done.data(), slotIds.data(), distinct.data());
        distinct.resize(n);
    }
    const std::vector<int64_t>& distinctIds = indices ? distinct : ids;
    Assembler a;
    a.dev = this;
    a.transformed = transformed;
    a.vx = static_cast<float>(viewport_.X);
    a.vy = static_cast<float>(viewport_.Y);
    a.vw = static_cast<float>(viewport_.Width);
    a.vh = static_cast<float>(viewport_.Height);
    a.vz0 = viewport_.MinZ;
    a.vz1 = viewport_.MaxZ;
    a.guardX = std::max(1.0f, 16384.0f / std::max(1.0f, a.vw));
    a.guardY = std::max(1.0f, 16384.0f / std::max(1.0f, a.vh));
    a.cull = static_cast<int>(rs_[D3DRS_CULLMODE]);
    a.SetPlanes();
    int threads = ThreadCount();
    if (!workers_ || workers_->Count() != threads) {
        FinishRaster();
        workers_ = std::make_unique<RasterWorkers>(threads);
    }
    // The batch not being drawn by the workers takes this draw: the vertices
    // are written into it as they are processed. A draw that may be queued
    // takes the queue's next free batch.
    if (!batches_[0]) {
        batches_[0] = RasterBatchCreate();
        batches_[1] = RasterBatchCreate();
    }
    const bool queueable = workers_->Parallel() && primCount < kQueueTriangles;
    RasterBatch* batch = queueable                       ? DrawQueueBatch(this)
                         : batches_[0].get() == drawing_ ? batches_[1].get()
                                                         : batches_[0].get();
    // A queued draw's batch was last read by the worker that drew it: the
    // caller writes the draw's state, vertices and primitives into its own staging
    // buffers, which stay in its cache, and copies them into the batch whole
    // once assembled (one store per line instead of one line transfer per
    // few stores while the vertices are worked out).
    static thread_local RasterVertices stagedVertices;
    static thread_local std::vector<RasterPrim> stagedPrims;
    static thread_local RasterSetup stagedSetup;
    static thread_local int stagedClean = 0;  // stages of stagedSetup from here on hold their defaults
    static thread_local std::vector<TriangleFixed> stagedFixed;
    RasterSetup& setup = queueable ? stagedSetup : RasterBatchSetup(batch);
    if (queueable) {
        // Only the stages the last draw used are put back to their defaults.
        RasterSetupReset(&setup, stagedClean);
        stagedClean = 8;
    } else {
        setup = RasterSetup{};
    }
    if (!BuildRasterSetup(this, &setup, transformed, c.shader)) return D3DERR_INVALIDCALL;
    if (queueable) stagedClean = setup.stageCount;
    RasterVertices& screen = queueable ? stagedVertices : RasterBatchVertices(batch);
    a.slotCount = RasterVertexSlots(setup, a.slots);
    a.SetSlots();
    screen.stride = 4 + a.slotCount;
    screen.data.resize(slotCount * static_cast<size_t>(screen.stride));
    static thread_local std::vector<uint8_t> outcodes;
    outcodes.resize(slotCount);
    a.outcodes = outcodes.data();
    a.verts = &screen;
    a.extra = &screen;
    // The scratch buffers are the calling thread's own: the workers reach them through these.
    ClipVertex* processed = keepClip ? verts.data() : nullptr;
    uint8_t* codes = outcodes.data();
    const int64_t* order = distinctIds.data();
    const DrawProcessFixedFn processFixed = c.shader ? nullptr : DrawProcessFixedFor(c);
    // Triangles whose texture coordinates pass through unchanged write their
    // screen vertices straight from the inputs.
    uint16_t straightFrom[ATTR_COUNT];
    bool straightFog = false, lit = false;
    const bool plan = !c.shader && !transformed && triangles &&
                      DrawStraightPlan(c, fixedBase, a.slots, a.slotCount, straightFrom, &straightFog, &lit);
    DrawGather gather;
    if (plan) gather.Set(straightFrom, a.slotCount);
    const bool straight = plan && !lit, straightLit = plan && lit;
    DrawStraightUnlit unlit;
    if (straight) unlit.Set(reads, readCount, fixedBase, straightFrom, a.slotCount, straightFog);
    // Lit draws that DrawLightFour fits light their vertices four at a time.
    const bool straightFour = straightLit && DrawLightFour::Fits(c);
    const bool directional = DrawLightsDirectional(c);
    DrawLightFour four;
    int litSlots[ATTR_COUNT], litOf[ATTR_COUNT], litCount = 0;
    if (straightFour) {
        four.Set(c, fixedBase);
        const int litField = static_cast<int>(offsetof(FixedInputs, lit) / sizeof(float));
        for (int j = 0; j < a.slotCount; ++j)
            if (straightFrom[j] >= litField && straightFrom[j] < litField + 8) {
                litSlots[litCount] = j;
                litOf[litCount++] = straightFrom[j] - litField;
            }
    }
    // Processes vertex vi; `fi` holds the draw's defaults or the inputs of a
    // vertex processed before by the same thread.
    auto process = [&](int64_t vi, FixedInputs& fi) -> bool {
        const size_t slot = static_cast<size_t>(vi - lo);
        if (c.shader) {
            ClipVertex& out = processed[slot];
            float in[MAXD3DDECLLENGTH][4];
            int usages[MAXD3DDECLLENGTH];
            if (!FetchVertex(c, vi, in, usages, elementCount)) return false;
            ProcessShader(c, in, elementCount, &out);
            a.Prepare(out, &codes[slot], screen[static_cast<uint32_t>(slot)]);
            return true;
        }
        DrawFetchFixed(reads, readCount, vi, &fi);
        ClipVertex local;
        ClipVertex& out = processed ? processed[slot] : local;
        processFixed(c, fi, &out);
        a.Prepare(out, &codes[slot], screen[static_cast<uint32_t>(slot)]);
        return true;
    };
    // Vertices order[from, to).
    float* const screenData = screen.data.data();
    const size_t screenStride = static_cast<size_t>(screen.stride);
    auto processRange = [&](size_t from, size_t to, FixedInputs& fi) -> bool {
        if (straight) {
            DrawStraightUnlitRun(unlit, c, a, straightFog, order, from, to, lo, screenData, screenStride, codes);
            return true;
        }
        if (straightLit) {
            DrawStraightLitRun(c, a, gather, straightFour ? &four : nullptr, directional, reads, readCount, &fi,
                               litSlots, litOf, litCount, order, from, to, lo, screenData, screenStride, codes);
            return true;
        }
        for (size_t k = from; k < to; ++k)
            if (!process(order[k], fi)) return false;
        return true;
    };
    const std::function<void(size_t, ClipVertex*)> clipOf = [&](size_t slot, ClipVertex* out) {
        FixedInputs fi = fixedBase;
        DrawFetchFixed(reads, readCount, lo + static_cast<int64_t>(slot), &fi);
        processFixed(c, fi, out);
    };
    a.clip = processed;
    a.clipOf = &clipOf;
    // Many vertices are transformed in chunks on every thread. While the
    // workers still have bands of the previous draw to take, the caller
    // transforms them itself, a piece at a time, so that neither side waits;
    // what is left once the workers run out of bands is split over every
    // thread (the previous draw is finished first: the workers take one job
    // at a time). The vertices do not depend on the thread that makes them.
    // While a worker draws the queue of small draws the caller transforms
    // them all itself, so as not to wait for the queue.
    const size_t distinctCount = distinctIds.size();
    size_t processedCount = 0;
    FixedInputs callerInputs = fixedBase;
    const bool queueDrawing = DrawQueueActive(this);
    if (workers_->Parallel() && distinctCount >= kParallelVertices && !queueDrawing) {
        while (processedCount < distinctCount && drawing_ && workers_->Unclaimed()) {
            const size_t end = std::min(processedCount + kVertexPiece, distinctCount);
            if (!processRange(processedCount, end, callerInputs)) return D3DERR_INVALIDCALL;
            processedCount = end;
        }
        // The rest is worth the hand-over from half as many vertices: the
        // workers are idle by now.
        const size_t first = processedCount, rest = distinctCount - processedCount;
        if (rest >= kParallelVertices / 2) {
            FinishRaster();
            const int chunks = static_cast<int>(
                std::min<size_t>(rest / (kParallelVertices / 4), static_cast<size_t>(threads + 1) * 4));
            std::atomic<bool> failed{false};
            workers_->Run(
                [&](int chunk, int count) {
                    size_t from = first + rest * chunk / count, to = first + rest * (chunk + 1) / count;
                    FixedInputs chunkInputs = fixedBase;
                    if (!processRange(from, to, chunkInputs)) failed.store(true, std::memory_order_relaxed);
                },
                chunks);
            if (failed.load()) return D3DERR_INVALIDCALL;
            processedCount = distinctCount;
        }
    }
    if (!processRange(processedCount, distinctCount, callerInputs)) return D3DERR_INVALIDCALL;

    std::vector<RasterPrim>& prims = queueable ? stagedPrims : RasterBatchPrims(batch);
    a.setup = &setup;
    // Queued triangles keep their rows, so that each band of the queue passes
    // over those outside its own without reading their vertices.
    const bool fixedAhead = queueable && triangles && !setup.fillWire && !setup.fillPoint;
    a.fixed = fixedAhead ? &stagedFixed : nullptr;
    a.Sink(&prims, primCount);
    // Read through pointers: the scratch buffers are the calling thread's own,
    // and the workers assemble triangles too.
    const uint32_t* vertexSlots = slotIds.data();
    auto V = [&](int i) -> const ClipVertex& { return processed[vertexSlots[i]]; };
    switch (type) {
    case D3DPT_POINTLIST:
        for (UINT i = 0; i < primCount; ++i)
            a.Point(V(static_cast<int>(i)));
        break;
    case D3DPT_LINELIST:
        for (UINT i = 0; i < primCount; ++i)
            a.Line(V(static_cast<int>(2 * i)), V(static_cast<int>(2 * i + 1)));
        break;
    case D3DPT_LINESTRIP:
        for (UINT i = 0; i < primCount; ++i)
            a.Line(V(static_cast<int>(i)), V(static_cast<int>(i + 1)));
        break;
    case D3DPT_TRIANGLELIST:
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: {
        // Triangles i in [from, to) of the draw, in order.
        auto assemble = [&](Assembler& as, UINT from, UINT to) {
            const uint32_t* S = vertexSlots;
            if (type == D3DPT_TRIANGLELIST) {
                as.List(S, from, to);
            } else if (type == D3DPT_TRIANGLEFAN) {
                for (size_t k = from; k < to; ++k)
                    as.TriangleAt(S[k + 1], S[k + 2], S[0]);
            } else {
                for (size_t k = from; k < to; ++k) {
                    if (k & 1)
                        as.TriangleAt(S[k], S[k + 2], S[k + 1]);
                    else
                        as.TriangleAt(S[k], S[k + 1], S[k + 2]);
                }
            }
        };
        // Many triangles are assembled in parts on every thread when the
        // workers are free, each part into its own primitives and clipped
        // vertices; the parts are then joined in submission order.
        if (workers_->Parallel() && !drawing_ && primCount >= kParallelTriangles) {
            const int parts = static_cast<int>(
                std::min<size_t>(primCount / (kParallelTriangles / 4), static_cast<size_t>(threads + 1) * 4));
            static thread_local std::vector<DrawPart> partsOut;
            if (static_cast<int>(partsOut.size()) < parts) partsOut.resize(static_cast<size_t>(parts));
            // The calling thread's own parts: the workers reach them through this.
            DrawPart* partsData = partsOut.data();
            workers_->Run(
                [&](int part, int count) {
                    DrawPart& out = partsData[part];
                    out.extra.data.clear();
                    out.extra.stride = screen.stride;
                    const UINT from = static_cast<UINT>(uint64_t{primCount} * part / count),
                               to = static_cast<UINT>(uint64_t{primCount} * (part + 1) / count);
                    Assembler as = a;
                    as.Sink(&out.prims, to - from);
                    as.extra = &out.extra;
                    as.extraFlag = kDrawExtra;
                    assemble(as, from, to);
                    as.Close();
                    out.covered = as.covered;
                },
                parts);
            for (int part = 0; part < parts; ++part) {
                const DrawPart& in = partsOut[static_cast<size_t>(part)];
                a.covered += in.covered;
                const uint32_t base = static_cast<uint32_t>(screen.Count());
                screen.data.insert(screen.data.end(), in.extra.data.begin(), in.extra.data.end());
                for (RasterPrim q : in.prims) {
                    for (uint32_t& v : q.v)
                        if (v & kDrawExtra) v = base + (v & ~kDrawExtra);
                    a.Push(q);
                }
            }
        } else {
            assemble(a, 0, primCount);
        }
        break;
    }
    default: break;
    }
    a.Close();
    if (setup.fillWire || setup.fillPoint) {
        // Wireframe and point fill draw the edges or corners of the triangles.
        std::vector<RasterPrim> edges;
        for (const RasterPrim& p : prims) {
            if (p.kind != 3) {
                edges.push_back(p);
                continue;
            }
            for (int e = 0; e < 3; ++e) {
                RasterPrim q = p;
                q.kind = setup.fillPoint ? 1 : 2;
                q.v[0] = p.v[e];
                q.v[1] = q.v[2] = setup.fillPoint ? p.v[e] : p.v[(e + 1) % 3];
                q.pointSize = 1;
                edges.push_back(q);
            }
        }
        prims.swap(edges);
    }
    if (prims.empty()) return D3D_OK;
    if (queueable) {
        RasterSetupAssign(&RasterBatchSetup(batch), setup);
        RasterVertices& batchVertices = RasterBatchVertices(batch);
        batchVertices.stride = screen.stride;
        batchVertices.data.assign(screen.data.begin(), screen.data.end());
        RasterBatchPrims(batch).assign(prims.begin(), prims.end());
        if (fixedAhead) RasterBatchFixed(batch).assign(stagedFixed.begin(), stagedFixed.end());
    }
    bool started;
    if (queueable && a.covered * (workers_->Threads() + 1) < 2 * kQueueCovered) {
        DrawQueuePush(this, fixedAhead);
        started = true;
    } else {
        RasterBatchPrepare(batch, workers_.get(), drawing_ == nullptr);
        // Draws reach the target in order: the previous one is complete before this one starts.
        FinishRaster();
        started = RasterBatchLaunch(batch, workers_.get());
    }
    if (started) {
        drawing_ = batch;
        for (Surface* surface : {setup.rt, setup.ds})
            if (surface) {
                surface->Bind();
                drawingSurfaces_.push_back(surface);
            }
        for (TextureBase* t : textures_)
            if (t) {
                t->Bind();
                drawingTextures_.push_back(t);
            }
        if (ps_) {
            ps_->Bind();
            drawingPs_.push_back(ps_);
        }
    }
    if (setup.rt) ++setup.rt->version_;
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// The queue of small draws

// Whether the drain job draws (D3D9TestSetQueueWorkers).
std::atomic<bool> g_queueWorkers{true};

// Queued draws are numbered from 1 in order; draw n has batch n % kSize. The
// caller prepares each draw before it queues it. The target's rows are dealt
// out to kBands bands (in strips, as for draws split over the workers); each
// band draws the queued draws in order, so that they reach the target in
// order, and one thread at a time holds a band. A job on the workers
// (`drain`) takes the band furthest behind in turn until none is left while
// the caller goes on processing the next draws; a caller that finds the queue
// full, or that must wait for it to be drawn, draws bands itself meanwhile.
// Anything else that draws or reads the targets finishes the queue first
// (FinishRaster).
struct Device::DrawQueue {
    static constexpr uint64_t kSize = 64;
    static constexpr int kBands = 2;
    std::unique_ptr<RasterBatch, RasterBatchDeleter> batches[kSize];
    std::atomic<uint64_t> published{0};  // the last draw queued
    // Per band, on a cache line of its own: the last draw it has drawn and
    // whether a thread holds it.
    struct alignas(64) Band {
        std::atomic<uint64_t> done{0};
        std::atomic<bool> held{false};
    };
    Band bands[kBands];
    // Set while a drain job runs (or is about to): the caller starts one
    // only after taking it from false.
    std::atomic<bool> draining{false};
    // The caller's own: what the workers run is the queue's drain job (not a
    // draw split into bands).
    bool active = false;
    std::function<void(int, int)> drain;

    DrawQueue() {
        for (auto& b : batches)
            b = RasterBatchCreate();
        drain = [this](int, int) {
            for (;;) {
                if (g_queueWorkers.load(std::memory_order_relaxed) && DrawBands(false)) continue;
                // Nothing this thread can take: the job ends unless a draw
                // came, or a band was let go, meanwhile and the caller has not
                // started a job for it.
                draining.store(false, std::memory_order_seq_cst);
                if (!Takeable() || !g_queueWorkers.load(std::memory_order_relaxed)) return;
                bool idle = false;
                if (!draining.compare_exchange_strong(idle, true, std::memory_order_seq_cst)) return;
            }
        };
    }

    // The last draw every band has drawn: its batches are free again.
    uint64_t Done() const {
        uint64_t least = bands[0].done.load(std::memory_order_acquire);
        for (int k = 1; k < kBands; ++k)
            least = std::min(least, bands[k].done.load(std::memory_order_acquire));
        return least;
    }

    // Whether some band that no thread holds has draws left.
    bool Takeable() const {
        const uint64_t last = published.load(std::memory_order_seq_cst);
        for (const Band& b : bands)
            if (!b.held.load(std::memory_order_seq_cst) && b.done.load(std::memory_order_acquire) < last) return true;
        return false;
    }

    // Takes the band furthest behind that no thread holds and draws its
    // queued draws in order until it has caught up, or (with `untilFree`)
    // until the batch of the next draw is free. False when no band could be
    // taken.
    bool DrawBands(bool untilFree) {
        const uint64_t last = published.load(std::memory_order_acquire);
        // Ordered by one reading of each band's progress: the bands move on
        // meanwhile, and a sort must compare values that stay put.
        uint64_t seen[kBands];
        int order[kBands];
        for (int k = 0; k < kBands; ++k) {
            seen[k] = bands[k].done.load(std::memory_order_relaxed);
            order[k] = k;
        }
        std::sort(order, order + kBands, [&](int x, int y) { return seen[x] < seen[y]; });
        for (int k : order) {
            Band& band = bands[k];
            if (band.done.load(std::memory_order_acquire) >= last) continue;
            if (band.held.load(std::memory_order_relaxed) || band.held.exchange(true, std::memory_order_acq_rel))
                continue;
            for (;;) {
                const uint64_t next = band.done.load(std::memory_order_relaxed) + 1;
                if (next > published.load(std::memory_order_acquire)) break;
                // The next draw's state, primitives and vertices were written
                // on the caller's CPU: fetched while this one is drawn.
                if (next + 1 <= published.load(std::memory_order_acquire))
                    RasterBatchPrefetch(batches[(next + 1) % kSize].get());
                RasterBatchDrawBand(batches[next % kSize].get(), k, kBands);
                band.done.store(next, std::memory_order_release);
                if (untilFree && Done() + kSize > published.load(std::memory_order_relaxed)) break;
            }
            band.held.store(false, std::memory_order_seq_cst);
            return true;
        }
        return false;
    }
};

// Whether a worker may still be drawing queued draws.
bool DrawQueueActive(const Device* d) { return d->queue_ && d->queue_->active; }

// The batch the next queued draw fills.
RasterBatch* DrawQueueBatch(Device* d) {
    if (!d->queue_) d->queue_ = std::make_shared<Device::DrawQueue>();
    Device::DrawQueue& q = *d->queue_;
    // A draw split into bands may still be drawn from any batch.
    if (d->drawing_ && !q.active) d->FinishRaster();
    const uint64_t next = q.published.load(std::memory_order_relaxed) + 1;
    // The batch is free once every band has drawn the draw kSize before this
    // one. Meanwhile the caller draws bands itself; when the workers hold
    // them all it polls a little while, then waits for the whole queue
    // (giving its CPU away while polling could cost it a whole time slice
    // when other processes want the CPU).
    auto slotFree = [&] { return q.Done() + Device::DrawQueue::kSize >= next; };
    if (q.active && !slotFree()) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        for (int i = 1; !slotFree(); ++i) {
            if (q.DrawBands(true)) {
                deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
                continue;
            }
            CpuPause();
            if ((i & 63) == 0 && std::chrono::steady_clock::now() >= deadline) {
                d->FinishRaster();
                break;
            }
        }
    }
    return q.batches[next % Device::DrawQueue::kSize].get();
}

// Queues the draw DrawQueueBatch gave the batch for; `fixedGiven` when the
// batch holds its triangles' rows (RasterBatchFixed).
void DrawQueuePush(Device* d, bool fixedGiven) {
    Device::DrawQueue& q = *d->queue_;
    if (d->drawing_ && !q.active) d->FinishRaster();
    const uint64_t next = q.published.load(std::memory_order_relaxed) + 1;
    RasterBatchPrepareBands(q.batches[next % Device::DrawQueue::kSize].get(), fixedGiven);
    q.published.store(next, std::memory_order_seq_cst);
    // A running job sees the new draw: it reads the count after it lets go
    // of `draining` (both sequentially consistent), so a job found running
    // needs no locked exchange on a line the worker shares.
    bool idle = false;
    if (!q.draining.load(std::memory_order_seq_cst) &&
        q.draining.compare_exchange_strong(idle, true, std::memory_order_seq_cst)) {
        // No job is drawing the queue: the last one has returned or is about
        // to, and a new one takes over.
        d->workers_->Finish();
        d->workers_->Start(q.drain, 1);
    }
    q.active = true;
}

void Device::FinishDrawing() {
    // The caller draws bands of the queue too while it waits for it; once the
    // drain job has ended, what is left of the queue (bands that the job could
    // not take while the caller held them) is drawn here.
    if (queue_ && queue_->active) {
        while (queue_->DrawBands(false)) {
        }
    }
    workers_->Finish();
    if (queue_ && queue_->active) {
        while (queue_->DrawBands(false)) {
        }
        queue_->active = false;
    }
    drawing_ = nullptr;
    // Releasing the bindings may destroy what the application released meanwhile.
    std::vector<Surface*> surfaces;
    std::vector<TextureBase*> textures;
    std::vector<PixelShader*> shaders;
    surfaces.swap(drawingSurfaces_);
    textures.swap(drawingTextures_);
    shaders.swap(drawingPs_);
    for (Surface* surface : surfaces)
        surface->Unbind();
    for (TextureBase* t : textures)
        t->Unbind();
    for (PixelShader* ps : shaders)
        ps->Unbind();
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    HRESULT fail;
    if (Trace("DrawPrimitive", &fail, "%d, %u, %u", static_cast<int>(type), startVertex, primitiveCount)) return fail;
    return Draw(type, primitiveCount, 0, nullptr, false, startVertex, nullptr, 0);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                                     UINT startIndex, UINT primCount) {
    HRESULT fail;
    if (Trace("DrawIndexedPrimitive", &fail, "%d, %d, %u, %u, %u, %u", static_cast<int>(type), baseVertexIndex,
              minVertexIndex, numVertices, startIndex, primCount))
        return fail;
    if (!indices_) return D3DERR_INVALIDCALL;
    int n = VertexCount(type, primCount);
    if (n < 0) return D3DERR_INVALIDCALL;
    bool i32 = indices_->format_ == D3DFMT_INDEX32;
    size_t size = i32 ? 4 : 2;
    if ((static_cast<size_t>(startIndex) + n) * size > indices_->data_.size()) return D3DERR_INVALIDCALL;
    return Draw(type, primCount, baseVertexIndex, indices_->data_.data() + startIndex * size, i32, 0, nullptr, 0);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT vertexStride) {
    HRESULT fail;
    if (Trace("DrawPrimitiveUP", &fail, "%d, %u, %u", static_cast<int>(type), primitiveCount, vertexStride))
        return fail;
    if (!vertexData || !vertexStride) return D3DERR_INVALIDCALL;
    HRESULT hr = Draw(type, primitiveCount, 0, nullptr, false, 0, vertexData, vertexStride);
    // Direct3D leaves stream 0 and the indices unset after a user-pointer draw.
    BindSwap(streams_[0].buffer, static_cast<VertexBuffer*>(nullptr));
    streams_[0].offset = streams_[0].stride = 0;
    BindSwap(indices_, static_cast<IndexBuffer*>(nullptr));
    return hr;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat,
                                       const void* vertexData, UINT vertexStride) {
    HRESULT fail;
    if (Trace("DrawIndexedPrimitiveUP", &fail, "%d, %u, %u, %u, %u", static_cast<int>(type), minVertexIndex,
              numVertices, primitiveCount, vertexStride))
        return fail;
    if (!vertexData || !vertexStride || !indexData ||
        (indexDataFormat != D3DFMT_INDEX16 && indexDataFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    HRESULT hr =
        Draw(type, primitiveCount, 0, indexData, indexDataFormat == D3DFMT_INDEX32, 0, vertexData, vertexStride);
    BindSwap(streams_[0].buffer, static_cast<VertexBuffer*>(nullptr));
    streams_[0].offset = streams_[0].stride = 0;
    BindSwap(indices_, static_cast<IndexBuffer*>(nullptr));
    return hr;
}

// ---------------------------------------------------------------------------
// State for the rasterizer

// A stage operation that reads the texture of a stage with no texture bound
// behaves as drivers make it: a two-argument operation passes its other
// argument, and one that reads nothing but the texture (both arguments, a
// select of it, or any argument of the three-argument operations) passes the
// current colour on as a disabled stage would. Untextured draws with the
// default stage-0 state (modulate texture by current) so keep the diffuse colour.
static void StageWithoutTexture(int* op, DWORD args[3]) {
    auto reads = [&](int i) { return (args[i] & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
    bool pass = false;
    switch (*op) {
    case D3DTOP_SELECTARG1: pass = reads(1); break;
    case D3DTOP_SELECTARG2: pass = reads(2); break;
    case D3DTOP_MULTIPLYADD:
    case D3DTOP_LERP: pass = reads(0) || reads(1) || reads(2); break;
    default:
        if (reads(1) && reads(2)) {
            pass = true;
        } else if (reads(1)) {
            *op = D3DTOP_SELECTARG2;
        } else if (reads(2)) {
            *op = D3DTOP_SELECTARG1;
        }
        break;
    }
    if (pass) {
        *op = D3DTOP_SELECTARG1;
        args[1] = D3DTA_CURRENT;
    }
}

bool BuildRasterSetup(Device* d, RasterSetup* s, bool transformed, bool shader) {
    const DWORD* rs = d->rs_;
    s->rt = d->rt_[0];
    if (!s->rt) return false;
    s->ds = d->ds_;
    const D3DVIEWPORT9& vp = d->viewport_;
    s->clipX0 = static_cast<int>(vp.X);
    s->clipY0 = static_cast<int>(vp.Y);
    s->clipX1 = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(vp.X) + vp.Width, s->rt->width_));
    s->clipY1 = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(vp.Y) + vp.Height, s->rt->height_));
    if (rs[D3DRS_SCISSORTESTENABLE]) {
        s->clipX0 = std::max<int>(s->clipX0, d->scissor_.left);
        s->clipY0 = std::max<int>(s->clipY0, d->scissor_.top);
        s->clipX1 = std::min<int>(s->clipX1, d->scissor_.right);
        s->clipY1 = std::min<int>(s->clipY1, d->scissor_.bottom);
    }
    if (s->ds) {
        s->clipX1 = std::min<int>(s->clipX1, static_cast<int>(s->ds->width_));
        s->clipY1 = std::min<int>(s->clipY1, static_cast<int>(s->ds->height_));
    }
    bool hasDepth = s->ds != nullptr;
    s->zEnable = hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    s->zWrite = s->zEnable && rs[D3DRS_ZWRITEENABLE];
    s->zFunc = static_cast<int>(rs[D3DRS_ZFUNC]);
    s->alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
    s->alphaFunc = static_cast<int>(rs[D3DRS_ALPHAFUNC]);
    s->alphaRef = static_cast<int>(rs[D3DRS_ALPHAREF] & 0xFF);
    s->blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    s->srcBlend = static_cast<int>(rs[D3DRS_SRCBLEND]);
    s->dstBlend = static_cast<int>(rs[D3DRS_DESTBLEND]);
    s->blendOp = static_cast<int>(rs[D3DRS_BLENDOP]);
    s->separateAlpha = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    s->srcBlendAlpha = static_cast<int>(rs[D3DRS_SRCBLENDALPHA]);
    s->dstBlendAlpha = static_cast<int>(rs[D3DRS_DESTBLENDALPHA]);
    s->blendOpAlpha = static_cast<int>(rs[D3DRS_BLENDOPALPHA]);
    ColorToFloat(rs[D3DRS_BLENDFACTOR], s->blendFactor);
    s->fog = rs[D3DRS_FOGENABLE] != 0;
    s->tableFog = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE;
    s->fogMode = static_cast<int>(rs[D3DRS_FOGTABLEMODE]);
    // Per-pixel fog reads the eye distance (w) on devices with w-fog when the
    // projection is a perspective one (its fourth column is not 0, 0, 0, 1), and
    // the depth value otherwise. The projection state decides for pre-transformed
    // vertices and shaders too, as drivers do.
    const D3DMATRIX& proj = d->proj_;
    bool perspective = proj._14 != 0 || proj._24 != 0 || proj._34 != 0 || proj._44 != 1;
    s->fogUseW = (d->caps_.RasterCaps & D3DPRASTERCAPS_WFOG) && perspective;
    s->fogStart = D2F(rs[D3DRS_FOGSTART]);
    s->fogEnd = D2F(rs[D3DRS_FOGEND]);
    s->fogDensity = D2F(rs[D3DRS_FOGDENSITY]);
    float fc[4];
    ColorToFloat(rs[D3DRS_FOGCOLOR], fc);
    std::memcpy(s->fogColor, fc, 12);
    s->specular = rs[D3DRS_SPECULARENABLE] != 0;
    s->flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    s->colorWrite = rs[D3DRS_COLORWRITEENABLE] & 0xF;
    ColorToFloat(rs[D3DRS_TEXTUREFACTOR], s->tfactor);
    FormatInfo dsInfo;
    s->stencil = hasDepth && rs[D3DRS_STENCILENABLE] && FormatDescribe(s->ds->format_, &dsInfo) && dsInfo.stencil;
    s->stencilFunc = static_cast<int>(rs[D3DRS_STENCILFUNC]);
    s->stencilFail = static_cast<int>(rs[D3DRS_STENCILFAIL]);
    s->stencilZFail = static_cast<int>(rs[D3DRS_STENCILZFAIL]);
    s->stencilPass = static_cast<int>(rs[D3DRS_STENCILPASS]);
    s->stencilRef = rs[D3DRS_STENCILREF];
    s->stencilMask = rs[D3DRS_STENCILMASK];
    s->stencilWriteMask = rs[D3DRS_STENCILWRITEMASK];
    s->twoSidedStencil = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    s->ccwStencilFunc = static_cast<int>(rs[D3DRS_CCW_STENCILFUNC]);
    s->ccwStencilFail = static_cast<int>(rs[D3DRS_CCW_STENCILFAIL]);
    s->ccwStencilZFail = static_cast<int>(rs[D3DRS_CCW_STENCILZFAIL]);
    s->ccwStencilPass = static_cast<int>(rs[D3DRS_CCW_STENCILPASS]);
    s->fillWire = rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME;
    s->fillPoint = rs[D3DRS_FILLMODE] == D3DFILL_POINT;

    // Palette for palettised textures.
    const PALETTEENTRY* palette = nullptr;
    uint64_t paletteKey = 0;
    auto pit = d->palettes_.find(d->currentPalette_);
    if (pit != d->palettes_.end()) {
        palette = pit->second.data();
        paletteKey = (static_cast<uint64_t>(d->currentPalette_) << 32) | d->paletteVersions_[d->currentPalette_];
    }
    bool paletteAlpha = (d->caps_.TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE) != 0;

    auto setupSampler = [&](int stage, TextureBase* t, SamplerState* ss) {
        const DWORD* st = d->ss_[stage];
        ss->addressU = static_cast<int>(st[D3DSAMP_ADDRESSU]);
        ss->addressV = static_cast<int>(st[D3DSAMP_ADDRESSV]);
        ss->addressW = static_cast<int>(st[D3DSAMP_ADDRESSW]);
        ss->magFilter = static_cast<int>(st[D3DSAMP_MAGFILTER]);
        ss->minFilter = static_cast<int>(st[D3DSAMP_MINFILTER]);
        ss->mipFilter = static_cast<int>(st[D3DSAMP_MIPFILTER]);
        ColorToFloat(st[D3DSAMP_BORDERCOLOR], ss->border);
        // MAXMIPLEVEL limits mipmapping only; the texture's LOD applies either way.
        ss->maxMipLevel = static_cast<int>(
            ss->mipFilter == D3DTEXF_NONE ? t->lod_ : std::max<DWORD>(st[D3DSAMP_MAXMIPLEVEL], t->lod_));
        ss->lodBias = D2F(st[D3DSAMP_MIPMAPLODBIAS]);
        ss->cube = t->cube_;
        int faces = t->cube_ ? 6 : 1;
        int mips = static_cast<int>(t->surfaces_.size()) / faces;
        ss->levelCount = std::min(mips, 16);
        bool stale = false;
        if (t->usage_ & D3DUSAGE_AUTOGENMIPMAP) {
            uint32_t v = t->surfaces_[0]->version_;
            for (Surface* surf : t->surfaces_)
                stale |= surf->version_ < v;
        }
        // Mip generation and decoding read the texture's surfaces and rewrite its
        // decoded levels, which the draw still on the workers may be using.
        if (d->drawing_) {
            bool current = !stale;
            for (int f = 0; f < faces && current; ++f)
                for (int l = 0; l < ss->levelCount && current; ++l)
                    current = t->DecodedCurrent(f, l, paletteKey);
            if (!current) d->FinishRaster();
        }
        if (stale) t->GenerateMips();
        for (int f = 0; f < faces; ++f)
            for (int l = 0; l < ss->levelCount; ++l)
                ss->levels[f][l] = &t->Decoded(f, l, palette, paletteKey, paletteAlpha);
    };

    s->stageCount = 0;
    s->anyTexture = false;
    if (d->ps_ && d->ps_->program_) {
        s->ps = d->ps_->program_;
        std::memcpy(s->psConst, d->psF_, sizeof(s->psConst));
        unsigned mask = PsProgramTextureMask(s->ps);
        for (int st = 0; st < 4; ++st) {
            StageSetup& g = s->stages[st];
            g.texSet = st;
            TextureBase* t = d->textures_[st];
            g.hasTexture = (mask & (1u << st)) && t;
            if (g.hasTexture) {
                setupSampler(st, t, &g.sampler);
                g.coordCount = t->cube_ ? 3 : 2;
                s->anyTexture = true;
            }
        }
        s->stageCount = 4;
        return true;
    }
    for (int st = 0; st < 8; ++st) {
        const DWORD* ts = d->tss_[st];
        if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        StageSetup& g = s->stages[st];
        g.colorOp = static_cast<int>(ts[D3DTSS_COLOROP]);
        g.alphaOp = static_cast<int>(ts[D3DTSS_ALPHAOP]);
        g.colorArg[0] = ts[D3DTSS_COLORARG0];
        g.colorArg[1] = ts[D3DTSS_COLORARG1];
        g.colorArg[2] = ts[D3DTSS_COLORARG2];
        g.alphaArg[0] = ts[D3DTSS_ALPHAARG0];
        g.alphaArg[1] = ts[D3DTSS_ALPHAARG1];
        g.alphaArg[2] = ts[D3DTSS_ALPHAARG2];
        g.resultArg = ts[D3DTSS_RESULTARG];
        if (g.colorOp == D3DTOP_BUMPENVMAP || g.colorOp == D3DTOP_BUMPENVMAPLUMINANCE || g.colorOp > D3DTOP_LERP) {
            d->NoteUnsupported("texture operation " + std::to_string(g.colorOp));
            g.colorOp = D3DTOP_SELECTARG1;
        }
        // With a vertex shader or pre-transformed vertices the stage reads the
        // coordinate set its index names; fixed function made one set per stage.
        g.texSet = (shader || transformed) ? static_cast<int>(ts[D3DTSS_TEXCOORDINDEX] & 7) : st;
        DWORD ttf = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
        g.projected = (ttf & D3DTTFF_PROJECTED) != 0;
        int count = static_cast<int>(ttf & 0xFF);
        g.projectComponent = count >= 2 && count <= 4 ? count - 1 : 3;
        TextureBase* t = d->textures_[st];
        g.hasTexture = t != nullptr;
        if (t) {
            setupSampler(st, t, &g.sampler);
            g.coordCount = t->cube_ ? 3 : 2;
            s->anyTexture = true;
        } else {
            StageWithoutTexture(&g.colorOp, g.colorArg);
            StageWithoutTexture(&g.alphaOp, g.alphaArg);
        }
        s->stageCount = st + 1;
    }
    return true;
}

}  // namespace swd3d

void D3D9TestSetQueueWorkers(bool enable) { swd3d::g_queueWorkers = enable; }
