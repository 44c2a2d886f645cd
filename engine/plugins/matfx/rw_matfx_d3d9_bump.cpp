// Shifted texture coordinates of the bump passes: each vertex's coordinates move by its
// tangent frame's view of the direction to the light.
#include <cmath>
#include <utility>

#include "engine/core/rw_memory.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/plugins/matfx/rw_matfx_bump.h"
#include "platform/d3d9/d3d9_types.h"

namespace {

// Moves the second coordinate set (u1, v1) of bump vertices away from the first by the light's
// direction in the tangent frame, scaled by shift. One entry point takes ready tangents, the other
// derives them from triangle positions and v0; both project through Offsets. Positions, normals
// and u0, v0 are only read, so no vertex is affected by a shift made before it.
RwV3d Sub(const RwV3d& a, const RwV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
RwV3d Scale(const RwV3d& a, RwReal s) { return {a.x * s, a.y * s, a.z * s}; }
RwReal Dot(const RwV3d& a, const RwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
RwV3d Cross(const RwV3d& a, const RwV3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero-length vector comes back as zero instead of being divided by zero, so a degenerate
// tangent gives no shift.
RwV3d Normalised(const RwV3d& v) {
    const RwReal length = std::sqrt(Dot(v, v));
    return length > 0 ? Scale(v, 1.0f / length) : RwV3d{0, 0, 0};
}

// The light direction in the vertex's tangent frame: (T . l, (T x N) . l).
void Offsets(const RwMatFXBumpVertex& v, const RwV3d& tangent, RwBool normals, const RwV3d& light, RwReal* du,
             RwReal* dv) {
    const RwV3d l = Normalised(Sub(light, v.position));
    // Without normals the binormal is zero, so dv is 0 and the shift follows u alone.
    const RwV3d binormal = normals ? Cross(tangent, v.normal) : RwV3d{0, 0, 0};
    *du = Dot(tangent, l);
    *dv = Dot(binormal, l);
}

}  // namespace

void RwMatFXBumpShiftByTangents(RwMatFXBumpVertex* vertices, RwUInt32 count, const RwV3d* tangents, RwBool normals,
                                const RwV3d& light, RwReal shift) {
    for (RwUInt32 i = 0; i < count; ++i) {
        RwMatFXBumpVertex& v = vertices[i];
        RwReal du = 0, dv = 0;
        Offsets(v, tangents[i], normals, light, &du, &dv);
        v.u1 = v.u0 + shift * du;
        v.v1 = v.v0 + shift * dv;
    }
}

// u1 and v1 must be set beforehand: a vertex that no usable triangle reaches keeps them, as does
// the whole array when the allocation fails.
void RwMatFXBumpShiftByTriangles(RwMatFXBumpVertex* vertices, RwUInt32 count, const RwUInt16* indices,
                                 RwUInt32 numIndices, RwUInt32 primType, RwBool normals, const RwV3d& light,
                                 RwReal shift) {
    if (primType != D3DPT_TRIANGLELIST && primType != D3DPT_TRIANGLESTRIP) return;
    // A vertex is shifted once, the first time an index reaches it.
    auto* met =
        static_cast<RwUInt8*>(RwCalloc(count > 0 ? count : 1, 1, rwMEMHINTDURFUNCTION | rwID_MATERIALEFFECTSPLUGIN));
    if (met == nullptr) return;
    auto vertexAt = [&](RwUInt32 position) -> RwUInt32 { return indices != nullptr ? indices[position] : position; };
    for (RwUInt32 i = 0; i < numIndices; ++i) {
        const RwUInt32 a = vertexAt(i);
        if (a >= count || met[a]) continue;
        RwUInt32 pb, pc;
        if (primType == D3DPT_TRIANGLELIST) {
            // The neighbours follow in cyclic order: i = 4 gives first = 3, pb = 3 + 5 % 3 = 5 and
            // pc = 3 + 6 % 3 = 3.
            const RwUInt32 first = i - i % 3;
            pb = first + (i + 1) % 3;
            pc = first + (i + 2) % 3;
        } else {
            // The first two positions look ahead, later ones look back. Odd strip triangles wind
            // the other way, and exchanging b and c negates the tangent, hence the swap: i = 3
            // gives 1 and 2, swapped to 2 and 1.
            pb = i < 2 ? i + 1 : i - 2;
            pc = i < 2 ? i + 2 : i - 1;
            if (i & 1) std::swap(pb, pc);
        }
        if (pb >= numIndices || pc >= numIndices) continue;
        const RwUInt32 b = vertexAt(pb), c = vertexAt(pc);
        if (b >= count || c >= count) continue;
        // Marked only after the triangle proved usable, so a later index can still shift the
        // vertex.
        met[a] = 1;
        RwMatFXBumpVertex& va = vertices[a];
        const RwMatFXBumpVertex& vb = vertices[b];
        const RwMatFXBumpVertex& vc = vertices[c];
        const RwV3d tangent = Normalised(Sub(Scale(Sub(vb.position, va.position), vc.v0 - va.v0),
                                             Scale(Sub(vc.position, va.position), vb.v0 - va.v0)));
        RwReal du = 0, dv = 0;
        Offsets(va, tangent, normals, light, &du, &dv);
        va.u1 = va.u0 - shift * du;
        va.v1 = va.v0 - shift * dv;
    }
    RwFree(met);
}
