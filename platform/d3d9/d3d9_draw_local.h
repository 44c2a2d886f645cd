// What the draw stages share: the draw's context and the fixed-function
// inputs of a vertex, small vector helpers, and each stage's entry points.
// Vertex fetch (d3d9_draw_fetch.cpp), vertex processing (d3d9_draw_vertex.cpp),
// primitive assembly and clipping (d3d9_draw_assembler.h, d3d9_draw_clip.cpp),
// the straight paths (d3d9_draw_straight.*), the queue of draws
// (d3d9_draw_queue.cpp) and the rasterizer's state (d3d9_draw_state.cpp);
// the draw calls themselves are in d3d9_draw.cpp.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/d3d9/d3d9_device_local.h"
#include "platform/d3d9/d3d9_raster_local.h"
#include "platform/d3d9/d3d9_vshader.h"

namespace swd3d {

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

[[gnu::always_inline]] inline void Transform4(const float* v, const D3DMATRIX& m, float* out) {
    for (int j = 0; j < 4; ++j)
        out[j] = v[0] * m.m[0][j] + v[1] * m.m[1][j] + v[2] * m.m[2][j] + v[3] * m.m[3][j];
}

// Each signed 10-bit field (by its bits) over 511, worked out by the
// compiler, whose division rounds as the processor's does.
struct Dec3nFractions {
    float of[1024];
};
inline constexpr Dec3nFractions kDec3nFractions = [] {
    Dec3nFractions t{};
    for (int u = 0; u < 1024; ++u)
        t.of[u] = static_cast<float>(u < 512 ? u : u - 1024) / 511.0f;
    return t;
}();

// A packed normal's three signed 10-bit fields (the lowest first) over 511, then 1.
inline void Dec3nToFloat(uint32_t v, float* out) {
    out[0] = kDec3nFractions.of[v & 1023];
    out[1] = kDec3nFractions.of[(v >> 10) & 1023];
    out[2] = kDec3nFractions.of[(v >> 20) & 1023];
    out[3] = 1;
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
// Marks the index of a vertex that a part of a draw assembled on a worker
// made by clipping: it indexes the part's own vertices until the parts are
// joined.
constexpr uint32_t kDrawExtra = 0x80000000u;

// One part of a draw's triangles assembled on a worker: its primitives and
// the vertices its clipping made.
struct DrawPart {
    std::vector<RasterPrim> prims;
    std::vector<TriangleFixed> fixed;  // beside prims, when the draw's triangles keep their rows
    RasterVertices extra;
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

// Vertex fetch (d3d9_draw_fetch.cpp).

// Reads one declared element as four floats, with Direct3D's defaults for
// missing components (0, 0, 0, 1).
void FetchElement(BYTE type, const uint8_t* p, float* out);
int DeclTypeSize(BYTE type);
int VertexCount(D3DPRIMITIVETYPE type, UINT prims);
// The lowest and highest of `count` indices of type Index.
template <class Index>
void DrawIndexRange(const void* indices, int count, int64_t* lo, int64_t* hi);
// The distinct vertices in ascending order and each index's slot, its vertex's place among them (see the definition).
template <class Index>
size_t DrawIndexSlots(const void* indices, int count, int64_t lowest, int64_t first, size_t rangeCount, uint8_t* done,
                      uint32_t* place, uint32_t* slots, int64_t* distinct);
extern template void DrawIndexRange<uint16_t>(const void*, int, int64_t*, int64_t*);
extern template void DrawIndexRange<uint32_t>(const void*, int, int64_t*, int64_t*);
extern template size_t DrawIndexSlots<uint16_t>(const void*, int, int64_t, int64_t, size_t, uint8_t*, uint32_t*,
                                                uint32_t*, int64_t*);
extern template size_t DrawIndexSlots<uint32_t>(const void*, int, int64_t, int64_t, size_t, uint8_t*, uint32_t*,
                                                uint32_t*, int64_t*);
// Whether every vertex from 0 to `hi` lies inside the streams of the
// elements; on success the elements nothing reads are dropped, and the count
// of those kept is returned in *kept.
bool DrawReadsInRange(DrawElementRead* reads, int count, int64_t hi, int* kept);
// Whether every element of the declaration lies inside its stream for the
// vertices up to `hi` (what DrawReadsInRange checks of a fixed-function draw).
bool DrawStreamsHold(const Device* d, int64_t hi);
// A list of more triangles than this without indices, drawn on the calling
// thread alone, is drawn in runs of this many: each run's vertices are
// processed, assembled and rasterized while they are still in the cache.
constexpr UINT kDrawRunTriangles = 2048;
// The fixed-function inputs of one vertex (see the definition).
void DrawFetchFixed(const DrawElementRead* reads, int count, int64_t index, FixedInputs* fi);
// One element of vertex `index` as DrawFetchFixed reads it (not the point size): four floats at `to`.
inline void DrawFetchElement(const DrawElementRead& r, int64_t index, float* to) {
    const uint8_t* p = r.base + static_cast<size_t>(index) * r.stride + r.offset;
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
bool FetchVertex(DrawContext& c, int64_t index, float (*in)[4], int* usages, int count);

// Vertex processing: the fixed-function transform and lighting, or the
// vertex shader (d3d9_draw_vertex.cpp).

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b);
// Inverse transpose of the upper 3x3 (for normals), as three rows applied to row vectors.
void NormalMatrix(const D3DMATRIX& m, float out[3][3]);
// The lit diffuse and specular colours (four floats each) of a vertex at P in
// eye space with the eye-space normal N. kDirectional when every light is a
// directional one.
template <bool kDirectional>
void DrawLightVertex(const DrawContext& c, const FixedInputs& v, Vec3 P, Vec3 N, float* diffuse, float* specular);
extern template void DrawLightVertex<false>(const DrawContext&, const FixedInputs&, Vec3, Vec3, float*, float*);
extern template void DrawLightVertex<true>(const DrawContext&, const FixedInputs&, Vec3, Vec3, float*, float*);
// Whether every stage passes its coordinate set through unchanged.
bool DrawPlainTex(const DrawContext& c);
// Whether every light of the draw is a directional one.
bool DrawLightsDirectional(const DrawContext& c);
// The fixed-function vertex processing for the draw's state.
DrawProcessFixedFn DrawProcessFixedFor(const DrawContext& c);
void ProcessShader(DrawContext& c, float (*in)[4], int count, ClipVertex* out);

// Clipping (d3d9_draw_clip.cpp).

// Clips a polygon in clip space against one plane given as dot(coef, pos) >= 0.
int ClipPolygon(const ClipVertex* in, int n, ClipVertex* out, const float* coef);
// The box around the untransformed positions of vertices first..last read
// through `position` (three floats each); false when one is not finite.
bool DrawPositionBox(const DrawElementRead& position, int64_t first, int64_t last, float* lo, float* hi);
// The same for vertices of `vb` (null for a user pointer's), kept in the
// buffer for the next draws of the same vertices until it is written.
bool DrawVertexBox(VertexBuffer* vb, const DrawElementRead& position, int64_t first, int64_t last, float* lo,
                   float* hi);
// The vertex ranges a buffer keeps boxes for at most (past it they are worked out anew).
constexpr size_t kDrawBoxesKept = 4096;
// Draws of fewer vertices are not looked at as a whole: the test would cost
// about what their vertices do.
constexpr int64_t kDrawBoxMinVertices = 64;
// Whether every point of the box (lo, hi) lies at least a pixel beyond one
// edge of a viewport of width x height pixels once transformed by
// worldViewProj: no triangle of vertices inside it can reach a pixel.
bool DrawBoxBeyondViewport(const float* lo, const float* hi, const D3DMATRIX& worldViewProj, float width, float height);

// The straight paths' plan (d3d9_draw_straight.cpp; their runs are declared
// in d3d9_draw_straight.h).
bool DrawStraightPlan(const DrawContext& c, const FixedInputs& base, const int* slots, int slotCount, uint16_t* from,
                      bool* fogged, bool* lit);

// The rasterizer's state (d3d9_draw_state.cpp) and the queue of draws
// (d3d9_draw_queue.cpp).

// Builds the rasterizer's view of the current state; false when the draw
// cannot happen (no render target). For a draw that will be queued
// (`queued` not null), textures the workers still draw into are decoded on
// the queue after those draws, and *queued is set when that happened: the
// draw must then be queued after every band has caught up.
bool BuildRasterSetup(Device* d, RasterSetup* s, bool transformed, bool shader, bool* queued);
RasterBatch* DrawQueueBatch(Device* d);
bool DrawQueueBusy(const Device* d);
void DrawQueuePush(Device* d, bool fixedGiven, bool afterAll = false);
bool DrawQueueActive(const Device* d);
// Queued draws whose vertices take at least this many bytes are written
// straight into their batch: beyond the caller's cache, staging them would
// only add a copy.
constexpr size_t kDrawDirectBytes = size_t{256} << 10;
// Gives `batch` (DrawQueueBatch's) the largest room for vertices among the
// queue's batches that every band has drawn, when it is larger than its own,
// so that large draws pass their storage on rather than each batch of the
// queue allocating and faulting in its own.
void DrawQueueTakeRoom(Device* d, RasterBatch* batch);

}  // namespace swd3d
