// The straight paths: draws whose vertices go from the streams to screen
// vertices without the general per-vertex path, lit four or sixteen lanes at
// a time (DrawLightFour, DrawLightRun) or unlit element by element
// (DrawStraightUnlit).
#pragma once

#include "platform/d3d9/d3d9_draw_assembler.h"
#include "platform/d3d9/d3d9_draw_local.h"

namespace swd3d {

// What DrawLightVertex's arithmetic over lanes (DrawLightLanes,
// d3d9_draw_light_lanes.h) needs of a draw, four or sixteen vertices at a
// time. Each lane performs the scalar function's operations in its order, and
// its skipped lights and untaken branches become selects, so every lane's
// colours are the scalar ones to the bit. Only for draws whose lighting Fits.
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
};

// What the lighting of a run reads: its eye positions and normals by
// component and vertex (model-space normals until DrawEyeNormalLanes turns
// them), which vertices have a normal (all ones) and the vertex colours the
// lighting reads (by colour, channel, vertex); the draw's normal matrix,
// lights, ambient colour and DrawLightFour's colour sources.
struct DrawLightRun {
    const float* eye[3];
    float* normal[3];
    const int32_t* turned;
    const float* color[2][4];
    const int* from;
    const float (*material)[4];
    const float* ambient;
    const float (*normalMatrix)[3];
    bool normalize;
    const DrawContext::Light* lights;
    int lightCount;
};
// What DrawLightSixteen reads and writes: the run (zero past the n-th vertex
// to the next multiple of sixteen), where each vertex's lit colours go
// (litSlots, litOf: 0-3 diffuse, 4-7 specular; in four consecutive slots
// from litSlots[0] when `diffuseOnly`), and linear vertex fog's range and the
// slot it goes to (-1: none), by range or depth.
struct DrawLightWide {
    DrawLightRun run;
    float* const* out;  // per vertex, its attributes after the position
    const int* litSlots;
    const int* litOf;
    int litCount;
    bool diffuseOnly;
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
// Vertices [0, n) of a run lit sixteen at a time (DrawEyeNormalLanes and
// DrawLightLanes), so that the colours are the four-lane run's to the bit.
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
