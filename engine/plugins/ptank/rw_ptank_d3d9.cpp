// The Direct3D 9 side of particle tanks: the tank geometry and material, the instancing
// callbacks chosen by data flags (each specialised so that the per-particle loops do not
// branch), the shared quad index buffer and the fixed-function draw in batches that stay
// within 16-bit indices.
#include <cmath>
#include <cstring>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_transform.h"
#include "engine/d3d9/d3d9_vertex_buffer.h"
#include "engine/plugins/ptank/rw_ptank.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material_texture.h"

namespace {

// Turns a tank's particle arrays into camera-facing quads in a dynamic vertex buffer and draws
// them with one index pattern that all tanks share. Create fits the atomic with a geometry and one
// material, grows the index buffer and picks the writer callbacks from the data flags. Instance
// then locks vertices, runs those writers and unlocks, and Render sets the fixed-function state
// and draws. The two communicate through this shared record, which holds just the last lock, so a
// tank must be rendered before another tank is instanced.
struct SharedState {
    IDirect3DIndexBuffer9* indexBuffer;
    // Counted in 16-bit indices, not bytes: six for each quad the buffer can describe.
    RwUInt32 indexCount;
    IDirect3DVertexBuffer9* vertexBuffer;  // the dynamic buffer of the last lock
    // First vertex of the last locked range, in vertices. Render passes it as the base vertex,
    // which lets the index pattern start from zero wherever the range lies in the buffer.
    RwUInt32 baseVertex;
    RwUInt32 stride;
};
SharedState g_shared = {};

// The bits Create clears, along with the texture-set bit, before it puts in its own choice, so
// nothing the new geometry started with can alter the vertex layout.
constexpr RwUInt32 kGeometryFlags = rwGEOMFLAGPRELIT | rwGEOMFLAGNORMALS | rwGEOMFLAGLIGHTING | rwGEOMFLAGMATCOLOR;

// Packs into the 0xAARRGGBB order of a Direct3D diffuse colour, which differs from the byte order
// of RwRGBA. Red 255, green 128, blue 0, alpha 255 gives 0xFFFF8000.
RwUInt32 ToArgb(RwRGBA c) {
    return (RwUInt32)c.alpha << 24 | (RwUInt32)c.red << 16 | (RwUInt32)c.green << 8 | (RwUInt32)c.blue;
}

RwV3d Add(RwV3d a, RwV3d b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
RwV3d Sub(RwV3d a, RwV3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
RwV3d Scale(RwV3d a, RwReal s) { return {a.x * s, a.y * s, a.z * s}; }

// Copies bytes instead of assigning through a cast pointer, because a vertex element sits at
// whatever offset and stride the layout gives it.
void Put(RwUInt8* at, RwV3d v) { std::memcpy(at, &v, sizeof(v)); }

// The reading counterpart of Put. Clusters are plain bytes walked by a stride, so a value is
// copied out without assuming that its address suits the type.
template <class T>
T Get(const RwUInt8* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

// Vertex layout of a render from the geometry flags: position, normal, colour, UV.
struct VertexLayout {
    RwUInt32 fvf;
    RwUInt32 stride;
    RwInt32 normal, colour, uv;  // byte offsets, -1 when absent
};

// QuadSetup and Render both call this with the geometry's flags, so those flags must not change in
// between or the draw would misread the vertices. The order of the tests matters, since an FVF
// fixes the element order as position, normal, diffuse, texture coordinates. With everything
// present the offsets are 0, 12, 24 and 28 and the stride is 36; with position and UV alone, UV is
// at 12 and the stride is 20.
VertexLayout QuadLayout(RwUInt32 geometryFlags) {
    VertexLayout l = {D3DFVF_XYZ, 12, -1, -1, -1};
    if (geometryFlags & rwGEOMFLAGNORMALS) {
        l.fvf |= D3DFVF_NORMAL;
        l.normal = (RwInt32)l.stride;
        l.stride += 12;
    }
    if (geometryFlags & rwGEOMFLAGPRELIT) {
        l.fvf |= D3DFVF_DIFFUSE;
        l.colour = (RwInt32)l.stride;
        l.stride += 4;
    }
    if (geometryFlags & rwGEOMFLAGONETEXSET) {
        l.fvf |= D3DFVF_TEX1;
        l.uv = (RwInt32)l.stride;
        l.stride += 8;
    }
    return l;
}

// Positions: billboards about each particle's position, specialised by per-particle
// rotation, per-particle size and the centre offset.
template <bool kRotate, bool kSize, bool kCentre>
void BillboardPositions(RwPTankInstanceDesc* desc, const RwPTank* tank, RwInt32 count) {
    const RwPTankData& d = tank->data;
    const RwV3d r0 = desc->right, u0 = desc->up;
    // The size and rotation pointers may be null when the tank lacks those clusters; they are read
    // and advanced only in the variants that use them.
    const RwUInt8* pos = d.clPos.data;
    const RwUInt8* size = d.clSize.data;
    const RwUInt8* rot = d.cl2DRotate.data;
    RwUInt8* out = desc->positions;
    const RwInt32 os = desc->positionStride;
    for (RwInt32 i = 0; i < count; ++i) {
        const RwV3d p = Get<RwV3d>(pos);
        RwReal w = d.cSize.x, h = d.cSize.y;
        if constexpr (kSize) {
            const RwV2d s = Get<RwV2d>(size);
            w = s.x;
            h = s.y;
            size += d.clSize.stride;
        }
        // Starts afresh from the shared axes for each particle, so one particle's rotation does
        // not carry into the next.
        RwV3d ra = r0, ua = u0;
        if constexpr (kRotate) {
            const RwReal phi = Get<RwReal>(rot);
            rot += d.cl2DRotate.stride;
            const RwReal c = std::cos(phi), s = std::sin(phi);
            // Turns both axes by the angle, in radians, within the plane of the quad. At a quarter
            // turn right becomes minus up, and up becomes the old right.
            ra = Sub(Scale(r0, c), Scale(u0, s));
            ua = Add(Scale(u0, c), Scale(r0, s));
        }
        RwV3d centre = p;
        // The offset follows the rotated axes, so a quad with an off-centre pivot swings around
        // its particle position. It is in world units and is not scaled by the particle's size.
        if constexpr (kCentre) centre = Add(p, Add(Scale(ra, d.cCenter.x), Scale(ua, d.cCenter.y)));
        // Sizes are full widths and heights, so half of each is laid off on either side of the
        // centre.
        const RwV3d R = Scale(ra, w * 0.5f), U = Scale(ua, h * 0.5f);
        Put(out, Sub(Sub(centre, R), U));
        Put(out + os, Sub(Add(centre, R), U));
        Put(out + 2 * os, Add(Add(centre, R), U));
        Put(out + 3 * os, Add(Sub(centre, R), U));
        out += 4 * os;
        pos += d.clPos.stride;
    }
}

// Positions from each particle's matrix: its right and up axes span the quad.
template <bool kCentre>
void MatrixPositions(RwPTankInstanceDesc* desc, const RwPTank* tank, RwInt32 count) {
    const RwPTankData& d = tank->data;
    const RwUInt8* m = d.clMatrix.data;
    RwUInt8* out = desc->positions;
    const RwInt32 os = desc->positionStride;
    for (RwInt32 i = 0; i < count; ++i) {
        const RwMatrix mat = Get<RwMatrix>(m);
        RwV3d p = mat.pos;
        if constexpr (kCentre) p = Add(p, Add(Scale(mat.right, d.cCenter.x), Scale(mat.up, d.cCenter.y)));
        // Half the sum and half the difference of the axes are the two half-diagonals, which gives
        // all four corners from two vectors. For right (2,0,0) and up (0,4,0) they are (1,2,0) and
        // (1,-2,0), so the corners come out as (1,-2), (-1,-2), (-1,2), (1,2), the order of a
        // billboard whose right axis is minus the camera's.
        const RwV3d a = Scale(Add(mat.right, mat.up), 0.5f), b = Scale(Sub(mat.right, mat.up), 0.5f);
        Put(out, Add(p, b));
        Put(out + os, Sub(p, a));
        Put(out + 2 * os, Sub(p, b));
        Put(out + 3 * os, Add(p, a));
        out += 4 * os;
        m += d.clMatrix.stride;
    }
}

void WriteUV(RwUInt8* out, RwInt32 stride, RwTexCoords a, RwTexCoords b, RwTexCoords c, RwTexCoords e) {
    std::memcpy(out, &a, 8);
    std::memcpy(out + stride, &b, 8);
    std::memcpy(out + 2 * stride, &c, 8);
    std::memcpy(out + 3 * stride, &e, 8);
}

// Two pairs p and q spread over the corners as (pu, qv), (qu, qv), (qu, pv), (pu, pv).
void TwoPairUV(RwUInt8* out, RwInt32 stride, RwTexCoords p, RwTexCoords q) {
    WriteUV(out, stride, {p.u, q.v}, {q.u, q.v}, {q.u, p.v}, {p.u, p.v});
}

// Reads 16 bytes per particle, two opposite corners of a texture rectangle, which suits atlas
// frames. Pairs (0,0) and (0.5,0.5) give (0,0.5), (0.5,0.5), (0.5,0), (0,0).
void TexCoords2(RwPTankInstanceDesc* desc, const RwPTank* tank, RwInt32 count) {
    const RwPTankLockStruct& c = tank->data.clVtx2TexCoords;
    const RwUInt8* in = c.data;
    RwUInt8* out = desc->texCoords;
    for (RwInt32 i = 0; i < count; ++i, in += c.stride, out += 4 * desc->texCoordStride)
        TwoPairUV(out, desc->texCoordStride, Get<RwTexCoords>(in), Get<RwTexCoords>(in + 8));
}

// Reads 32 bytes per particle, one pair per corner in vertex order, so the mapping need not be a
// rectangle.
void TexCoords4(RwPTankInstanceDesc* desc, const RwPTank* tank, RwInt32 count) {
    const RwPTankLockStruct& c = tank->data.clVtx4TexCoords;
    const RwUInt8* in = c.data;
    RwUInt8* out = desc->texCoords;
    for (RwInt32 i = 0; i < count; ++i, in += c.stride, out += 4 * desc->texCoordStride)
        WriteUV(out, desc->texCoordStride, Get<RwTexCoords>(in), Get<RwTexCoords>(in + 8), Get<RwTexCoords>(in + 16),
                Get<RwTexCoords>(in + 24));
}

// Uses the first two entries of the constant UVs as the opposite corners for every quad.
void ConstTexCoords2(RwPTankInstanceDesc* desc, const RwPTank* tank, RwInt32 count) {
    const RwTexCoords* uv = tank->data.cUV;
    RwUInt8* out = desc->texCoords;
    for (RwInt32 i = 0; i < count; ++i, out += 4 * desc->texCoordStride)
        TwoPairUV(out, desc->texCoordStride, uv[0], uv[1]);
}

void ConstTexCoords4(RwPTankInstanceDesc* desc, const RwPTank* tank, RwInt32 count) {
    const RwTexCoords* uv = tank->data.cUV;
    RwUInt8* out = desc->texCoords;
    for (RwInt32 i = 0; i < count; ++i, out += 4 * desc->texCoordStride)
        WriteUV(out, desc->texCoordStride, uv[0], uv[1], uv[2], uv[3]);
}

void WriteColours(RwUInt8* out, RwInt32 stride, RwUInt32 a, RwUInt32 b, RwUInt32 c, RwUInt32 e) {
    std::memcpy(out, &a, 4);
    std::memcpy(out + stride, &b, 4);
    std::memcpy(out + 2 * stride, &c, 4);
    std::memcpy(out + 3 * stride, &e, 4);
}

// Converts once per particle and repeats the result on all four corners; Render relies on that
// equality when it picks flat shading.
void Colours(RwPTankInstanceDesc* desc, const RwPTank* tank, RwInt32 count) {
    const RwPTankLockStruct& c = tank->data.clColor;
    const RwUInt8* in = c.data;
    RwUInt8* out = desc->colors;
    for (RwInt32 i = 0; i < count; ++i, in += c.stride, out += 4 * desc->colorStride) {
        const RwUInt32 argb = ToArgb(Get<RwRGBA>(in));
        WriteColours(out, desc->colorStride, argb, argb, argb, argb);
    }
}

// Reads four RGBA values, 16 bytes, per particle in the same corner order as the positions, so
// colour can vary across a quad.
void VertexColours(RwPTankInstanceDesc* desc, const RwPTank* tank, RwInt32 count) {
    const RwPTankLockStruct& c = tank->data.clVtxColor;
    const RwUInt8* in = c.data;
    RwUInt8* out = desc->colors;
    for (RwInt32 i = 0; i < count; ++i, in += c.stride, out += 4 * desc->colorStride)
        WriteColours(out, desc->colorStride, ToArgb(Get<RwRGBA>(in)), ToArgb(Get<RwRGBA>(in + 4)),
                     ToArgb(Get<RwRGBA>(in + 8)), ToArgb(Get<RwRGBA>(in + 12)));
}

void ConstVertexColours(RwPTankInstanceDesc* desc, const RwPTank* tank, RwInt32 count) {
    const RwRGBA* v = tank->data.cVtxColor;
    RwUInt8* out = desc->colors;
    for (RwInt32 i = 0; i < count; ++i, out += 4 * desc->colorStride)
        WriteColours(out, desc->colorStride, ToArgb(v[0]), ToArgb(v[1]), ToArgb(v[2]), ToArgb(v[3]));
}

// Runs only if the layout has a colour element. Create omits that element when no colour flag is
// given, and Render then supplies the constant colour through the texture factor or, when lit,
// through the material.
void ConstColour(RwPTankInstanceDesc* desc, const RwPTank* tank, RwInt32 count) {
    const RwUInt32 argb = ToArgb(tank->data.cColor);
    RwUInt8* out = desc->colors;
    for (RwInt32 i = 0; i < count; ++i, out += 4 * desc->colorStride)
        WriteColours(out, desc->colorStride, argb, argb, argb, argb);
}

// Gives the four corners one normal, taken from the cluster as it stands and not turned with the
// quad.
void Normals(RwPTankInstanceDesc* desc, const RwPTank* tank, RwInt32 count) {
    const RwPTankLockStruct& c = tank->data.clNormal;
    const RwUInt8* in = c.data;
    RwUInt8* out = desc->normals;
    const RwInt32 os = desc->normalStride;
    for (RwInt32 i = 0; i < count; ++i, in += c.stride, out += 4 * os) {
        const RwV3d n = Get<RwV3d>(in);
        Put(out, n);
        Put(out + os, n);
        Put(out + 2 * os, n);
        Put(out + 3 * os, n);
    }
}

// Runs once, at creation, so the loops carry no tests of the flags. A per-particle matrix wins
// over everything else, and a constant matrix switches off per-particle rotation and size, leaving
// the constant size to scale its axes.
RwPTankInstanceCallBack ChoosePositions(RwUInt32 f) {
    const bool centre = (f & rwPTANKDFLAGUSECENTER) != 0;
    if (f & rwPTANKDFLAGMATRIX) return centre ? MatrixPositions<true> : MatrixPositions<false>;
    const bool constMatrix = (f & rwPTANKDFLAGCNSMATRIX) != 0;
    const bool rotate = !constMatrix && (f & rwPTANKDFLAG2DROTATE);
    const bool size = !constMatrix && (f & rwPTANKDFLAGSIZE);
    if (rotate && size) return centre ? BillboardPositions<true, true, true> : BillboardPositions<true, true, false>;
    if (rotate) return centre ? BillboardPositions<true, false, true> : BillboardPositions<true, false, false>;
    if (size) return centre ? BillboardPositions<false, true, true> : BillboardPositions<false, true, false>;
    return centre ? BillboardPositions<false, false, true> : BillboardPositions<false, false, false>;
}

// Per-particle coordinates take precedence over constant ones, and the two-pair form over the
// four-pair form. Null means none of these flags is set, and Instance then skips the step.
RwPTankInstanceCallBack ChooseTexCoords(RwUInt32 f) {
    if (f & rwPTANKDFLAGVTX2TEXCOORDS) return TexCoords2;
    if (f & rwPTANKDFLAGVTX4TEXCOORDS) return TexCoords4;
    if (f & rwPTANKDFLAGCNSVTX2TEXCOORDS) return ConstTexCoords2;
    if (f & rwPTANKDFLAGCNSVTX4TEXCOORDS) return ConstTexCoords4;
    return nullptr;
}

// Never returns null: the constant colour is the fallback. A single colour per particle takes
// precedence over colours per vertex.
RwPTankInstanceCallBack ChooseColours(RwUInt32 f) {
    if (f & rwPTANKDFLAGCOLOR) return Colours;
    if (f & rwPTANKDFLAGVTXCOLOR) return VertexColours;
    if (f & rwPTANKDFLAGCNSVTXCOLOR) return ConstVertexColours;
    return ConstColour;
}

// Billboard axes: minus the camera's right and its up vector, or the constant matrix's
// axes, turned by the constant rotation.
void BillboardAxes(RwPTankInstanceDesc* desc, const RwPTank* tank) {
    const RwPTankData& d = tank->data;
    // These axes remain in use when there is neither a constant matrix nor a current camera with a
    // frame.
    RwV3d r0 = {-1.0f, 0.0f, 0.0f}, u0 = {0.0f, 1.0f, 0.0f};
    if (d.format.dataFlags & rwPTANKDFLAGCNSMATRIX) {
        r0 = d.cMatrix.right;
        u0 = d.cMatrix.up;
    } else if (RwCamera* camera = RwEngineInstance->curCamera) {
        if (RwFrame* frame = RwCameraGetFrame(camera)) {
            const RwMatrix* m = RwFrameGetWorldMatrix(frame);
            r0 = Scale(m->right, -1.0f);
            u0 = m->up;
        }
    }
    if (d.format.dataFlags & rwPTANKDFLAGCNS2DROTATE) {
        const RwReal c = std::cos(d.cRotate), s = std::sin(d.cRotate);
        // The new right axis goes into a temporary because the new up axis is still computed from
        // the old one.
        const RwV3d r = Sub(Scale(r0, c), Scale(u0, s));
        u0 = Add(Scale(r0, s), Scale(u0, c));
        r0 = r;
    }
    desc->right = r0;
    desc->up = u0;
}

// Prepares everything the writers need, and must run first. The texture bit is refreshed on every
// call, since a material's texture can be set or removed after creation, and it has to be settled
// before the layout is computed.
void QuadSetup(RwPTankInstanceDesc* desc, RwAtomic* atomic, RwPTank* tank, RwInt32 count) {
    RwGeometry* g = atomic->geometry;
    if (g->matList.materials[0]->texture != nullptr)
        g->flags |= rwGEOMFLAGONETEXSET;
    else
        g->flags &= ~(RwUInt32)rwGEOMFLAGONETEXSET;
    BillboardAxes(desc, tank);
    const VertexLayout l = QuadLayout(g->flags);
    g_shared.stride = l.stride;
    void* data = nullptr;
    // Asks for four vertices per particle. If the lock fails the description's pointers stay null,
    // so Instance runs no writer and QuadFinish does not unlock.
    if (!RwD3D9DynamicVertexBufferLock(l.stride, (RwUInt32)count * 4, &g_shared.vertexBuffer, &data,
                                       &g_shared.baseVertex) ||
        data == nullptr)
        return;
    auto* base = static_cast<RwUInt8*>(data);
    const RwInt32 stride = (RwInt32)l.stride;
    desc->positions = base;
    desc->positionStride = stride;
    // An element absent from the layout keeps its null pointer, which is how Instance knows to
    // skip its writer.
    if (l.normal >= 0) {
        desc->normals = base + l.normal;
        desc->normalStride = stride;
    }
    if (l.colour >= 0) {
        desc->colors = base + l.colour;
        desc->colorStride = stride;
    }
    if (l.uv >= 0) {
        desc->texCoords = base + l.uv;
        desc->texCoordStride = stride;
    }
}

void QuadFinish(RwPTankInstanceDesc* desc, RwAtomic*, RwPTank*) {
    if (desc->positions != nullptr) RwD3D9DynamicVertexBufferUnlock(g_shared.vertexBuffer);
}

// Makes the shared buffer cover at least this many quads. It grows and never shrinks: after a tank
// of 1,000 particles it holds 6,000 indices, and a later tank of 500 reuses it. The old buffer is
// replaced only once the new one is filled, so a failure leaves existing tanks drawable.
bool EnsureIndices(RwInt32 maxParticles) {
    const RwUInt32 needed = 6u * (RwUInt32)maxParticles;
    if (g_shared.indexBuffer != nullptr && g_shared.indexCount >= needed) return true;
    IDirect3DIndexBuffer9* buffer = nullptr;
    if (!RwD3D9CreateIndexBuffer(needed, &buffer)) return false;
    void* data = nullptr;
    // Two bytes per index.
    if (FAILED(buffer->Lock(0, needed * 2, &data, 0)) || data == nullptr) {
        buffer->Release();
        return false;
    }
    auto* index = static_cast<RwUInt16*>(data);
    for (RwUInt32 i = 0; i < (RwUInt32)maxParticles; ++i, index += 6) {
        // Each batch starts at its own base vertex, so only the first 16,383 quads of the
        // pattern are ever read; the rest wrap harmlessly.
        const RwUInt16 v = (RwUInt16)(4u * i);
        // Two triangles share the diagonal from corner 0 to corner 2. The first quad is 0, 1, 2,
        // 0, 2, 3 and the second 4, 5, 6, 4, 6, 7.
        index[0] = v;
        index[1] = (RwUInt16)(v + 1);
        index[2] = (RwUInt16)(v + 2);
        index[3] = v;
        index[4] = (RwUInt16)(v + 2);
        index[5] = (RwUInt16)(v + 3);
    }
    buffer->Unlock();
    if (g_shared.indexBuffer != nullptr) {
        // Drops the binding before the release, so that the record of what is bound does not keep
        // a pointer to a released buffer. A buffer bound by someone else is left alone.
        if (RwD3D9Bindings.indexBuffer == g_shared.indexBuffer) RwD3D9SetIndices(nullptr);
        g_shared.indexBuffer->Release();
    }
    g_shared.indexBuffer = buffer;
    g_shared.indexCount = needed;
    return true;
}

RwBool Create(RwAtomic* atomic, RwPTank* tank, RwInt32 maxParticles, RwUInt32 flags, RwUInt32 platformFlags) {
    RwUInt32 format = 0x2;
    if (flags & rwPTANKDFLAGNORMAL) format |= 0x72;
    // The colour element exists exactly when the tank has per-particle or per-vertex colours; a
    // single constant colour needs no vertex data.
    if (flags & (rwPTANKDFLAGCOLOR | rwPTANKDFLAGVTXCOLOR | rwPTANKDFLAGCNSVTXCOLOR)) format |= rwGEOMFLAGPRELIT;
    // The point-sprite path is not built: every tank draws quads.
    tank->pointSprites = FALSE;
    format |= rwGEOMFLAGONETEXSET;
    RwGeometry* g = RwGeometryCreateEmpty(1.0f);
    if (g == nullptr) return FALSE;
    g->flags = (g->flags & ~(kGeometryFlags | rwGEOMFLAGONETEXSET)) | format;
    RwMaterial* m = RwMaterialCreate();
    // QuadSetup and Render read material 0 without checking, so a tank cannot exist without one.
    // On failure both objects are destroyed before the atomic has seen them.
    if (m == nullptr || RwMaterialListAppendMaterial(&g->matList, m) < 0) {
        if (m != nullptr) RwMaterialDestroy(m);
        RwGeometryDestroy(g);
        return FALSE;
    }
    m->surfaceProps = {0.3f, 1.0f, 1.0f};
    // The atomic holds the geometry and the geometry's list holds the material from here on; the
    // two destroy calls give up only the references taken by creating them.
    RwAtomicSetGeometry(atomic, g, 0);
    RwGeometryDestroy(g);
    RwMaterialDestroy(m);
    if (!EnsureIndices(maxParticles)) return FALSE;
    const RwPTankInstanceCallBacks cb = {QuadSetup,
                                         ChoosePositions(flags),
                                         ChooseTexCoords(flags),
                                         ChooseColours(flags),
                                         (flags & rwPTANKDFLAGNORMAL) ? Normals : nullptr,
                                         QuadFinish};
    tank->instancing = cb;
    return 1;
}

// The description starts zeroed, and setup fills in only the elements the layout has. A writer
// runs when it was chosen at creation and its element exists. Each call locks its own vertex
// range, so all elements present are written again.
RwBool Instance(RwAtomic* atomic, RwPTank* tank, RwInt32 count, RwUInt32) {
    RwPTankInstanceDesc desc = {};
    const RwPTankInstanceCallBacks& cb = tank->instancing;
    cb.setup(&desc, atomic, tank, count);
    if (cb.positions && desc.positions) cb.positions(&desc, tank, count);
    if (cb.texCoords && desc.texCoords) cb.texCoords(&desc, tank, count);
    if (cb.colors && desc.colors) cb.colors(&desc, tank, count);
    if (cb.normals && desc.normals) cb.normals(&desc, tank, count);
    cb.finish(&desc, atomic, tank);
    return TRUE;
}

// Goes through the installed texture functions because a material's texture need not be the
// engine's own kind of object. The raster can be null even when the texture is not, and Render
// then draws untextured.
RwRaster* TextureRaster(RwTexture* texture) {
    return texture != nullptr ? RwMaterialGetTextureFunctions()->getRaster(texture) : nullptr;
}

// Packs the filter mode in the low bits, the low addressing nibble from bit 8 and the high one
// from bit 12. Filter 2 with addressing 0x31 gives 0x3102. The fields are read directly only when
// the engine's own texture functions are installed; otherwise the named-texture code supplies the
// value. The texture must not be null.
RwUInt32 FilterAddressing(RwTexture* texture) {
    if (RwMaterialGetTextureFunctions() == RwMaterialGetEngineTextureFunctions())
        return (RwUInt32)texture->filterMode | (RwUInt32)(texture->addressing & 0x0F) << 8 |
               (RwUInt32)(texture->addressing >> 4) << 12;
    return rwNamedTextureGetFilterAddressing(texture);
}

// Argument 1 is the texture and argument 2 the base colour, for colour and alpha alike. Render
// then picks the operation that combines them.
void SetStage0(RwUInt32 arg2) {
    RwD3D9SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    RwD3D9SetTextureStageState(0, D3DTSS_COLORARG2, arg2);
    RwD3D9SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    RwD3D9SetTextureStageState(0, D3DTSS_ALPHAARG2, arg2);
}

RwBool Render(RwAtomic* atomic, RwPTank* tank, RwInt32 count) {
    RwGeometry* g = atomic->geometry;
    RwMaterial* material = g->matList.materials[0];
    const RwPTankData& d = tank->data;
    const VertexLayout l = QuadLayout(g->flags);
    // Runs before lighting is queried below, so that the query sees the state this call leaves
    // behind.
    RwD3D9AtomicLightingCallBack(atomic);
    // The quads were built from world-space axes and positions, so the atomic's own frame is not
    // used here.
    RwD3D9SetTransformWorld(nullptr);
    RwD3D9SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
    RwUInt32 shadeMode = 0, lighting = 0;
    RwD3D9GetRenderState(D3DRS_SHADEMODE, &shadeMode);
    RwD3D9GetRenderState(D3DRS_LIGHTING, &lighting);

    RwRaster* raster = TextureRaster(material->texture);
    // With a raster the texture multiplies the base colour; without one, argument 2 passes through
    // alone and the texture argument is ignored.
    const RwUInt32 op = raster != nullptr ? D3DTOP_MODULATE : D3DTOP_SELECTARG2;
    // Unlit and with no colour element, the vertices carry no colour at all, so the constant one
    // comes from the texture factor.
    if (!lighting && !(g->flags & rwGEOMFLAGPRELIT)) {
        RwD3D9SetRenderState(D3DRS_TEXTUREFACTOR, ToArgb(d.cColor));
        RwD3D9SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        SetStage0(D3DTA_TFACTOR);
    } else {
        SetStage0(D3DTA_DIFFUSE);
        const bool vertexColours = (d.format.dataFlags & (rwPTANKDFLAGVTXCOLOR | rwPTANKDFLAGCNSVTXCOLOR)) != 0;
        // All corners of a quad share a colour here, so flat shading looks the same as
        // interpolation. Per-vertex colours and lit vertices can differ between corners and keep
        // the current mode.
        if (!lighting && !vertexColours) RwD3D9SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    }
    RwD3D9SetTextureStageState(0, D3DTSS_COLOROP, op);
    RwD3D9SetTextureStageState(0, D3DTSS_ALPHAOP, op);
    // Disabling stage 1 ends the cascade, so leftovers from an earlier multi-texture draw cannot
    // affect the particles.
    RwD3D9SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    RwD3D9SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

    RwD3D9SetRenderState(D3DRS_CLIPPING, TRUE);
    RwD3D9SetVertexShader(nullptr);
    RwD3D9SetPixelShader(nullptr);
    RwD3D9SetFVF(l.fvf);
    if (raster != nullptr)
        RwD3D9SetTextureWithFilterAddressing(raster, FilterAddressing(material->texture), 0);
    else
        RwD3D9SetTextureWithFilterAddressing(nullptr, 0, 0);

    RwUInt32 savedSrc = 0, savedDst = 0;
    // The blend factors are saved and later put back only when the tank sets its own.
    if (d.vertexAlphaBlend) {
        RwD3D9RenderStateGet(rwRENDERSTATESRCBLEND, &savedSrc);
        RwD3D9RenderStateGet(rwRENDERSTATEDESTBLEND, &savedDst);
        RwD3D9SetSrcBlend((RwUInt32)d.srcBlend);
        RwD3D9SetDestBlend((RwUInt32)d.dstBlend);
        RwD3D9SetVertexAlphaEnable(TRUE);
    } else {
        RwD3D9SetVertexAlphaEnable(FALSE);
    }
    if (lighting) RwD3D9SetSurfaceProperties(&material->surfaceProps, &material->color, g->flags);

    RwD3D9SetStreamSource(0, g_shared.vertexBuffer, 0, l.stride);
    RwD3D9SetIndices(g_shared.indexBuffer);
    RwInt32 base = (RwInt32)g_shared.baseVertex;
    RwInt32 remaining = count * 4;
    // Sixteen-bit indices cannot reach past 65,535, so a large tank is drawn in pieces by moving
    // the base vertex while the indices restart at zero. The piece size is a multiple of four, so
    // no quad is split. For 20,000 particles, 80,000 vertices, this draws 65,532 vertices as
    // 32,766 triangles, then 14,468 as 7,234.
    while (remaining > rwPTANKMAXBATCHVERTICES) {
        RwD3D9DrawIndexedPrimitive(D3DPT_TRIANGLELIST, base, 0, rwPTANKMAXBATCHVERTICES, 0,
                                   rwPTANKMAXBATCHVERTICES / 2);
        base += rwPTANKMAXBATCHVERTICES;
        remaining -= rwPTANKMAXBATCHVERTICES;
    }
    RwD3D9DrawIndexedPrimitive(D3DPT_TRIANGLELIST, base, 0, (RwUInt32)remaining, 0, (RwUInt32)remaining / 2);

    // Flat shading may have been set above; later draws get back the mode found on entry.
    RwD3D9SetRenderState(D3DRS_SHADEMODE, shadeMode);
    if (d.vertexAlphaBlend) {
        RwD3D9SetSrcBlend(savedSrc);
        RwD3D9SetDestBlend(savedDst);
    }
    return 0;
}

constexpr RwPTankPlatformCallBacks kCallBacks = {nullptr, Create, Instance, Render};

}  // namespace

const RwPTankPlatformCallBacks* RwPTankD3D9PlatformCallBacks(void) { return &kCallBacks; }

// Zero until the first tank has been created, and again after closing.
RwUInt32 RwPTankD3D9SharedIndexCount(void) { return g_shared.indexBuffer != nullptr ? g_shared.indexCount : 0; }

// Sprites need the caller's request, a device whose points can exceed one pixel, and no data flag
// outside the permitted set. A matrix or a rotation therefore rules them out, as a point has no
// orientation of its own.
RwBool RwPTankD3D9PointSpritesAllowed(RwUInt32 flags, RwUInt32 platformFlags) {
    const D3DCAPS9* caps = RwD3D9GetCaps();
    if (!(platformFlags & rwPTANKPFLAGPOINTSPRITE) || caps == nullptr || !(caps->MaxPointSize > 1.0f)) return FALSE;
    RwUInt32 allowed = rwPTANKDFLAGPOSITION | rwPTANKDFLAGCOLOR | rwPTANKDFLAGNORMAL | rwPTANKDFLAGCNSVTX2TEXCOORDS |
                       rwPTANKDFLAGUSECENTER | rwPTANKDFLAGARRAY | rwPTANKDFLAGSTRUCTURE;
    // Sizes that differ between particles need a point size in each vertex, which the device must
    // support in its vertex format.
    if (caps->FVFCaps & D3DFVFCAPS_PSIZE) allowed |= rwPTANKDFLAGSIZE;
    return (flags & ~allowed) == 0;
}

// Clears the record without releasing anything, so it must run while no index buffer is held:
// before the first tank, or after closing.
void RwPTankD3D9Open(void) { g_shared = {}; }

// Releases only the index buffer, which this code created. The vertex buffer pointer came from the
// dynamic buffer code and is merely forgotten. Tanks cannot be drawn afterwards until a new
// creation builds the indices again.
void RwPTankD3D9Close(void) {
    if (g_shared.indexBuffer != nullptr) {
        if (RwD3D9Bindings.indexBuffer == g_shared.indexBuffer) RwD3D9SetIndices(nullptr);
        g_shared.indexBuffer->Release();
    }
    g_shared = {};
}
