// The skin pipelines: instancing of skinned geometry, processor blending drawn through
// fixed function, and the vertex-shader path with the bone palette in constants.
#include "engine/plugins/skin/rw_skin_d3d9.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/core/rw_frame.h"
#include "engine/core/rw_resources.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_transform.h"
#include "engine/d3d9/d3d9_vertex_buffer.h"
#include "engine/d3d9/d3d9_vertex_declaration.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/matfx/rw_matfx_d3d9.h"
#include "engine/plugins/matfx/rw_matfx_skin_vs.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/d3d9/rw_d3d9_mesh_render.h"
#include "engine/world/d3d9/rw_d3d9_vertex_format.h"
#include "engine/world/d3d9/rw_d3d9_vs_cache.h"
#include "engine/world/d3d9/rw_d3d9_vs_constants.h"
#include "engine/world/d3d9/rw_d3d9_vs_lights.h"
#include "engine/world/d3d9/rw_d3d9_vs_matrix.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_mesh.h"

namespace {

// Instances skinned geometry into Direct3D 9 vertex buffers and draws it, either blending on the
// processor for fixed function or sending bone matrices to a vertex shader. RwSkinPipelinesCreate
// reads the device limits into g_limits and then builds pipelines around one node, whose private
// data holds the draw callbacks. On each draw RwSkinAtomicAllInOneNode finds or makes the instance
// data, blends or refills what is due and ends in ShaderPath or FixedFunctionDraw. Instancing
// settles that choice in the skin's useVertexShader, and the buffer layout, the refills and the
// draw all follow it.
constexpr RwUInt32 kRegistersPerBone = 3;
// Size of ShaderPath's local constant array, in registers of four floats.
constexpr RwUInt32 kMaxConstants = 256;

// Zeroed until the plain pipeline is created, so shaders count as unusable before that.
RwSkinD3D9Limits g_limits = {};
// Indexed by pipeline type minus 1.
RwPipeline* g_pipelines[2] = {nullptr, nullptr};

RwSkinD3D9NodeData* NodeData(RwPipelineNode* node) { return static_cast<RwSkinD3D9NodeData*>(node->privateData); }

void NoEnd(void*, RwUInt32, RwD3D9VSDesc) {}

IDirect3DVertexShader9* MeshShader(void* material, RwD3D9VSDesc desc, RwD3D9VSConstantRecord* record) {
    return RwD3D9VSGetShaderCallBack(material, desc, record);
}

// Reads g_limits, so the limits have to be known before a pipeline is unlocked with this node.
// Without usable shaders the vs callbacks stay null, which the node and RwSkinPipelinesCreate test
// for.
RwBool NodeInit(RwPipelineNode* node) {
    RwSkinD3D9NodeData* d = NodeData(node);
    *d = {RwD3D9DefaultRenderCallBack, RwD3D9AtomicLightingCallBack, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (g_limits.shadersUsable) {
        d->vsDesc = RwSkinVSDescCallBack;
        d->vsLighting = RwD3D9VSLightingCallBack;
        d->vsMeshShader = MeshShader;
        d->vsMeshRender = RwSkinVSMeshRender;
        d->vsEnd = NoEnd;
    }
    return TRUE;
}

RwNodeDefinition g_node = {"nodeD3D9SkinAtomicAllInOne.csl",
                           RwSkinAtomicAllInOneNode,
                           nullptr,
                           nullptr,
                           NodeInit,
                           nullptr,
                           nullptr,
                           0,
                           0,
                           nullptr,
                           nullptr,
                           0,
                           nullptr,
                           sizeof(RwSkinD3D9NodeData),
                           0,
                           0};

// With this capability a stream can start at a byte offset; without it, fresh dynamic space is
// reached through each mesh's base vertex.
bool StreamOffsets() { return (RwD3D9GetCaps()->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET) != 0; }

// DEC3N packs a normal into 4 bytes instead of 12. The processor path needs plain floats because
// Blend writes them directly.
RwUInt32 NormalType(bool shader) {
    return shader && (RwD3D9GetCaps()->DeclTypes & D3DDTCAPS_DEC3N) ? D3DDECLTYPE_DEC3N : D3DDECLTYPE_FLOAT3;
}

// Depends on paletteBoneCount, which SkinInstanceCallBack has to set first. With 256 constants the
// limit is 81 bones.
bool ShaderHolds(const RwSkin* skin) {
    return g_limits.shadersUsable && skin->paletteBoneCount <= g_limits.shaderBoneLimit;
}

// Asks whether a material needs the blended vertices kept in the geometry's own buffer; null while
// no effects pipeline exists.
RwSkinD3D9InPlaceMaterialCallBack g_inPlaceMaterial = nullptr;

// One such material is enough, since the meshes share the vertex buffer.
bool MaterialWantsInPlace(const RwGeometry* g) {
    if (g_inPlaceMaterial == nullptr || g->mesh == nullptr) return false;
    const RwMesh* meshes = RwMeshHeaderGetMeshes(g->mesh);
    for (RwUInt32 i = 0; i < g->mesh->numMeshes; ++i)
        if (meshes[i].material != nullptr && g_inPlaceMaterial(meshes[i].material)) return true;
    return false;
}

// The blend elements carry no lock bit: only full refills write them.
// Blended positions go into the geometry's own buffer rather than fresh dynamic space.
bool WrittenInPlace(const RwGeometry* g, const RwSkin* skin) {
    return !g_limits.hardwareTransform || MaterialWantsInPlace(g) || ShaderHolds(skin);
}

// Shared dynamic space belongs to the common buffers and is merely forgotten. The vertex count
// must be the one used at creation, because a managed range is handed back by its size.
void ReleaseStream(RwD3D9VertexStream& s, RwUInt32 vertices) {
    if (s.vertexBuffer != nullptr && !s.sharedDynamic) {
        if (s.managed)
            RwD3D9DestroyVertexBuffer(s.stride, vertices * s.stride, s.vertexBuffer, s.offset);
        else
            RwD3D9DestroyDynamicVertexBuffer(s.vertexBuffer);
    }
    s = {};
}

// Collects declaration elements while the strides of the target streams grow with them.
struct Layout {
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH] = {};
    RwUInt32 count = 0;
    RwD3D9VertexStream* streams = nullptr;

    void Add(RwUInt32 stream, RwUInt32 type, RwUInt32 usage, RwUInt32 index, RwUInt32 flag) {
        RwD3D9VertexStream& s = streams[stream];
        // The stride so far is the new element's offset: a FLOAT3 position at 0, a FLOAT3 normal
        // at 12, a colour at 24 and a FLOAT2 UV set at 28 end in a stride of 36.
        elements[count++] = {(WORD)stream, (WORD)s.stride, (BYTE)type, 0, (BYTE)usage, (BYTE)index};
        s.stride += RwD3D9DeclTypeSize(type);
        // Remembers which lock bits live in this stream, so that Refill can pass over streams an
        // edit does not touch.
        s.elementFlags = (RwUInt16)(s.elementFlags | flag);
    }
};

// The declaration's elements without the end element; false without a declaration.
bool ReadElements(const RwD3D9ResEntry* data, D3DVERTEXELEMENT9* elements, RwUInt32* count) {
    UINT n = MAXD3DDECLLENGTH;
    if (data->vertexDeclaration == nullptr || FAILED(data->vertexDeclaration->GetDeclaration(elements, &n)))
        return false;
    *count = n > 0 ? n - 1 : 0;
    return true;
}

// The blend index table: entry b is the register offset of bone b's palette slot.
void BuildBlendIndexTable(RwSkin* skin, const RwHAnimHierarchy* hierarchy, RwUInt8 table[256]) {
    // Bones that get no slot keep 0 and so read the first palette slot.
    std::memset(table, 0, 256);
    const RwUInt32 nodes = hierarchy != nullptr && hierarchy->numNodes > 0 ? (RwUInt32)hierarchy->numNodes : 0u;
    if (skin->partitionMeshCount == 0) {
        // More nodes than register slots: the used bones are packed by list position, so with {2,
        // 5, 9} bone 5 gets 3 * 1 = 3. Otherwise a bone keeps its own number as slot and bone 5
        // gets 15. ShaderPath uploads by the same test, so the two have to change together.
        if (nodes > g_limits.shaderBoneLimit) {
            for (RwUInt32 i = 0; i < skin->numUsedBones; ++i)
                table[skin->usedBones[i]] = (RwUInt8)(kRegistersPerBone * i);
        } else {
            for (RwUInt32 b = 0; b < nodes && b < 256; ++b)
                table[b] = (RwUInt8)(kRegistersPerBone * b);
        }
        return;
    }
    // Bone 0 is forced to slot 0 when its stored slot is not below the node count. This changes
    // the skin record itself, so ShaderPath sees the same slot.
    if (skin->numBones > 0 && skin->boneSlotMap[0] >= nodes) skin->boneSlotMap[0] = 0;
    // The slot map has one byte per bone: nodes past the bones have no slot.
    const RwUInt32 mapped = std::min(nodes, skin->numBones);
    for (RwUInt32 b = 0; b < mapped; ++b)
        if (skin->boneSlotMap[b] != 0xFF) table[b] = (RwUInt8)(kRegistersPerBone * skin->boneSlotMap[b]);
}

// Writes the elements named by flags into the locked streams.
void WriteElements(RwAtomic* atomic, RwD3D9ResEntry* data, const D3DVERTEXELEMENT9* elements, RwUInt32 count,
                   RwUInt8* const locked[2], RwUInt32 flags) {
    // Reads morph target 0 and fills two streams at most; a null entry in locked marks a stream to
    // leave alone.
    RwGeometry* g = atomic->geometry;
    RwSkin* skin = RwSkinGeometryGetSkin(g);
    const RwInt32 nv = g->numVertices;
    const RwMorphTarget& target = g->morphTarget[0];
    RwD3D9InstancedMesh* meshes = RwD3D9ResEntryGetMeshes(data);
    for (RwUInt32 i = 0; i < count; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        if (e.Stream > 1 || locked[e.Stream] == nullptr) continue;
        RwUInt8* at = locked[e.Stream] + e.Offset;
        const RwUInt32 stride = data->vertexStream[e.Stream].stride;
        switch (e.Usage) {
        case D3DDECLUSAGE_POSITION:
            if (flags & rwGEOMLOCKVERTICES) RwD3D9InstanceFloat3Array(e.Type, at, target.verts, nv, stride);
            break;
        case D3DDECLUSAGE_NORMAL:
            if ((flags & rwGEOMLOCKNORMALS) && target.normals != nullptr)
                RwD3D9InstanceFloat3Array(e.Type, at, target.normals, nv, stride);
            break;
        case D3DDECLUSAGE_COLOR:
            // Converted mesh by mesh, because the returned alpha flag is kept per mesh and later
            // decides whether ShaderPath turns on alpha blending.
            if ((flags & rwGEOMLOCKPRELIT) && g->preLitLum != nullptr)
                for (RwUInt32 m = 0; m < data->numMeshes; ++m)
                    meshes[m].vertexAlpha =
                        RwD3D9InstanceColorArray(at + meshes[m].minVertex * stride, g->preLitLum + meshes[m].minVertex,
                                                 (RwInt32)meshes[m].numVertices, stride);
            break;
        case D3DDECLUSAGE_TEXCOORD:
            // UV set i has its own lock bit, the base bit shifted by i, so one edited set can be
            // rewritten alone.
            if ((flags & (rwGEOMLOCKTEXCOORDS << e.UsageIndex)) && (RwInt32)e.UsageIndex < g->numTexCoordSets &&
                g->texCoords[e.UsageIndex] != nullptr)
                RwD3D9InstanceFloat2Array(e.Type, at, g->texCoords[e.UsageIndex], nv, stride);
            break;
        case D3DDECLUSAGE_TANGENT:
            // Tangents are computed from the positions and the last UV set, so they need at least
            // one set.
            if ((flags & 0xFF2) && g->numTexCoordSets > 0)
                RwD3D9InstanceTangents(e.Type, at, target.verts, g->texCoords[g->numTexCoordSets - 1], data, stride);
            break;
        case D3DDECLUSAGE_BLENDWEIGHT:
            if (flags == rwGEOMLOCKALL && skin != nullptr && skin->vertexBoneWeights != nullptr) {
                // A first weight above 1 would over-scale the vertex: the skin keeps {1, 0, 0, 0}.
                for (RwInt32 v = 0; v < nv; ++v) {
                    RwReal* w = &skin->vertexBoneWeights[4 * v];
                    if (w[0] > 1.0f) w[0] = 1.0f, w[1] = w[2] = w[3] = 0.0f;
                }
                RwD3D9InstanceFloat4Array(e.Type, at, skin->vertexBoneWeights, nv, stride);
            }
            break;
        case D3DDECLUSAGE_BLENDINDICES:
            if (flags == rwGEOMLOCKALL && skin != nullptr && skin->vertexBoneIndices != nullptr) {
                // Turns bone numbers into register offsets while copying, so the stored index
                // bytes no longer name bones but places in the uploaded palette.
                RwUInt8 table[256];
                BuildBlendIndexTable(skin, RwSkinAtomicGetHierarchy(atomic), table);
                RwD3D9InstanceBlendIndices(e.Type, at, reinterpret_cast<const RwUInt8*>(skin->vertexBoneIndices), table,
                                           nv, stride);
            }
            break;
        default: break;
        }
    }
}

// Locks the streams that hold requested elements and writes them; own dynamic buffers
// are locked whole and refilled whole.
RwBool Refill(RwAtomic* atomic, RwD3D9ResEntry* data, RwUInt32 flags) {
    D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
    RwUInt32 count = 0;
    // A missing declaration is the one failure reported; a stream that cannot be locked is skipped
    // and the result is still TRUE.
    if (!ReadElements(data, elements, &count)) return FALSE;
    RwUInt8* locked[2] = {nullptr, nullptr};
    for (RwUInt32 s = 0; s < 2; ++s) {
        RwD3D9VertexStream& stream = data->vertexStream[s];
        // Shared dynamic space is taken anew by LockBlendTarget for each blend, so there is
        // nothing lasting to refill here.
        if (stream.vertexBuffer == nullptr || stream.stride == 0 || stream.sharedDynamic) continue;
        // Elements without a lock bit, such as blend weights, do not select a stream by
        // themselves; a full refill bypasses this test.
        if (flags != rwGEOMLOCKALL && (flags & stream.elementFlags) == 0) continue;
        void* p = nullptr;
        if (stream.managed) {
            // A managed stream is a range at an offset inside a buffer, so just that range is
            // locked and its untouched elements keep their values.
            if (FAILED(stream.vertexBuffer->Lock(stream.offset, stream.stride * data->totalNumVertex, &p,
                                                 D3DLOCK_NOSYSLOCK)))
                continue;
        } else {
            if (FAILED(stream.vertexBuffer->Lock(0, 0, &p, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK))) continue;
            // The discard lost the old contents, so a request for one element grows to cover what
            // this stream tracks. An edit of UV set 0 then rewrites the positions too if they
            // share the buffer.
            flags |= stream.elementFlags;
        }
        locked[s] = static_cast<RwUInt8*>(p);
    }
    WriteElements(atomic, data, elements, count, locked, flags);
    for (RwUInt32 s = 0; s < 2; ++s)
        if (locked[s] != nullptr) data->vertexStream[s].vertexBuffer->Unlock();
    return TRUE;
}

// The elements the processor path fills from the geometry: positions, normals, prelit
// colours and UV sets, less those of an unmanaged stream 0 (the per-frame blend fills
// them).
RwUInt32 ProcessorElements(const RwGeometry* g, const RwD3D9ResEntry* data) {
    // Starts from what the geometry has, so a missing normal or colour array is not requested.
    RwUInt32 flags = rwGEOMLOCKVERTICES | ((g->flags & rwGEOMFLAGNORMALS) ? rwGEOMLOCKNORMALS : 0) |
                     ((g->flags & rwGEOMFLAGPRELIT) ? rwGEOMLOCKPRELIT : 0);
    for (RwInt32 i = 0; i < g->numTexCoordSets; ++i)
        flags |= rwGEOMLOCKTEXCOORDS << i;
    // May leave nothing when the geometry has one unmanaged stream; SkinInstanceCallBack then
    // skips the refill.
    if (!data->vertexStream[0].managed) flags &= ~(RwUInt32)data->vertexStream[0].elementFlags;
    return flags;
}

RwBool SkinInstanceCallBack(void* object, RwD3D9ResEntry* data, RwBool refill) {
    auto* atomic = static_cast<RwAtomic*>(object);
    RwGeometry* g = atomic->geometry;
    // A refill keeps the existing buffers and declaration and rewrites their contents.
    if (refill) return Refill(atomic, data, rwGEOMLOCKALL);
    // Set before the buffers are created, which take their size from it.
    data->totalNumVertex = (RwUInt32)g->numVertices;
    RwSkin* skin = RwSkinGeometryGetSkin(g);
    RwHAnimHierarchy* hierarchy = RwSkinAtomicGetHierarchy(atomic);
    if (skin != nullptr) {
        // A partitioned skin loads one mesh's bones at a time and needs as many slots as its
        // limit; an unpartitioned one needs a slot for each used bone. ShaderHolds reads this on
        // the next line.
        skin->paletteBoneCount = skin->partitionMeshCount != 0 ? skin->partitionBoneLimit : skin->numUsedBones;
        // Decided here, ahead of the buffers, because the element types and streams differ between
        // the two paths.
        skin->useVertexShader = hierarchy != nullptr && ShaderHolds(skin) ? 1 : 0;
    }
    if (!RwSkinCreateVertexBuffers(atomic, data, hierarchy != nullptr)) return FALSE;
    RwUInt32 flags = rwGEOMLOCKALL;
    if (skin == nullptr || !skin->useVertexShader) {
        // Blend weights and indices are not part of this layout; Blend reads them from the skin
        // record instead.
        flags = ProcessorElements(g, data);
        if (flags == 0) return TRUE;
    }
    return Refill(atomic, data, flags);
}

// A row-major 3 x 4 bone transform: rows x, y, z of (right, up, at, pos).
struct Bone {
    RwReal r[3][4];
};

// Reads palette entry i in the layout RwSkinBuildBonePalette wrote.
Bone PaletteBone(const RwMatrix* palette, RwUInt32 i, bool plain) {
    Bone b;
    // The mask keeps the index within the 256 entries of the palette.
    const RwMatrix& m = palette[i & 0xFF];
    if (plain) {
        const RwV3d* axes[4] = {&m.right, &m.up, &m.at, &m.pos};
        for (int c = 0; c < 4; ++c) {
            b.r[0][c] = axes[c]->x;
            b.r[1][c] = axes[c]->y;
            b.r[2][c] = axes[c]->z;
        }
    } else {
        // A transposed entry already has this layout in its first 12 floats.
        std::memcpy(b.r, &m, sizeof(b.r));
    }
    return b;
}

inline void Apply(const Bone& b, const RwV3d& p, RwReal w, RwV3d& out) {
    // Adds one bone's share to out, which has to start at zero. The translation is scaled by the
    // weight too, so weights that sum to 1 give a full translation.
    out.x += w * (b.r[0][0] * p.x + b.r[0][1] * p.y + b.r[0][2] * p.z + b.r[0][3]);
    out.y += w * (b.r[1][0] * p.x + b.r[1][1] * p.y + b.r[1][2] * p.z + b.r[1][3]);
    out.z += w * (b.r[2][0] * p.x + b.r[2][1] * p.y + b.r[2][2] * p.z + b.r[2][3]);
}
// Leaves out the translation, since a normal is a direction. The sum is not brought back to unit
// length here; FixedFunctionDraw decides on that.
inline void Rotate(const Bone& b, const RwV3d& n, RwReal w, RwV3d& out) {
    out.x += w * (b.r[0][0] * n.x + b.r[0][1] * n.y + b.r[0][2] * n.z);
    out.y += w * (b.r[1][0] * n.x + b.r[1][1] * n.y + b.r[1][2] * n.z);
    out.z += w * (b.r[2][0] * n.x + b.r[2][1] * n.y + b.r[2][2] * n.z);
}

// Blends morph target 0 through the palette into stream memory (position at 0, normal
// at 12) stride bytes apart.
void Blend(const RwGeometry* g, const RwSkin* skin, const RwMatrix* palette, RwUInt8* out, RwUInt32 stride) {
    const bool plain = RwSkinPaletteIsPlain() != FALSE;
    const RwV3d* verts = g->morphTarget[0].verts;
    // Without normals nothing may be written at byte 12, where a colour or UV set can start
    // instead.
    const RwV3d* normals = (g->flags & rwGEOMFLAGNORMALS) ? g->morphTarget[0].normals : nullptr;
    const RwInt32 nv = g->numVertices;
    const RwUInt32 weights = skin->maxWeightsPerVertex;
    // With one weight the stored value is ignored and the bone counts fully; a stored 0 is handled
    // the same way.
    if (weights < 2) {
        // If the whole skin uses one bone, its matrix is unpacked once instead of per vertex.
        const bool single = skin->numUsedBones == 1;
        const Bone one = PaletteBone(palette, single ? skin->usedBones[0] : 0, plain);
        for (RwInt32 v = 0; v < nv; ++v, out += stride) {
            const Bone b = single ? one : PaletteBone(palette, skin->vertexBoneIndices[v] & 0xFF, plain);
            RwV3d p = {0, 0, 0};
            Apply(b, verts[v], 1.0f, p);
            std::memcpy(out, &p, sizeof(p));
            if (normals != nullptr) {
                RwV3d n = {0, 0, 0};
                Rotate(b, normals[v], 1.0f, n);
                std::memcpy(out + 12, &n, sizeof(n));
            }
        }
        return;
    }
    // A limit of 3 is treated like 4, with the vertex's own count found below; a limit of 2 blends
    // both without a test.
    const RwUInt32 used = weights > 2 ? 4 : 2;
    for (RwInt32 v = 0; v < nv; ++v, out += stride) {
        const RwReal* w = &skin->vertexBoneWeights[4 * v];
        const RwUInt32 indices = skin->vertexBoneIndices[v];
        RwUInt32 k = used;
        // The first bone takes over completely, and its weight is used as exactly 1 even if the
        // stored one is larger.
        if (w[0] >= 1.0f) {
            k = 1;
        } else if (used == 4) {
            // Relies on the descending order set by RwSkinNormalise: {0.6, 0.4, 0, 0} gives 2 and
            // {0.5, 0.3, 0.2, 0} gives 3.
            k = w[2] > 0.0f ? (w[3] > 0.0f ? 4 : 3) : 2;
        }
        RwV3d p = {0, 0, 0}, n = {0, 0, 0};
        for (RwUInt32 j = 0; j < k; ++j) {
            const Bone b = PaletteBone(palette, (indices >> (8 * j)) & 0xFF, plain);
            const RwReal wj = k == 1 ? 1.0f : w[j];
            Apply(b, verts[v], wj, p);
            if (normals != nullptr) Rotate(b, normals[v], wj, n);
        }
        // The sums are built in locals, so the locked buffer is written once per value and not
        // read back.
        std::memcpy(out, &p, sizeof(p));
        if (normals != nullptr) std::memcpy(out + 12, &n, sizeof(n));
    }
}

// Stream 0 is locked for this frame's blended vertices: managed space in place, an own
// dynamic buffer discarded whole, or fresh space of the shared dynamic buffers; null
// when nothing can be drawn.
RwUInt8* LockBlendTarget(RwD3D9ResEntry* data) {
    RwD3D9VertexStream& s0 = data->vertexStream[0];
    void* p = nullptr;
    if (s0.managed) {
        // Locks just this geometry's range, without a discard, because the buffer may hold other
        // data around it.
        if (FAILED(s0.vertexBuffer->Lock(s0.offset, s0.stride * data->totalNumVertex, &p, D3DLOCK_NOSYSLOCK)))
            return nullptr;
    } else if (!s0.sharedDynamic) {
        if (s0.vertexBuffer == nullptr || FAILED(s0.vertexBuffer->Lock(0, 0, &p, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK)))
            return nullptr;
    } else {
        RwUInt32 base = 0;
        IDirect3DVertexBuffer9* buffer = nullptr;
        // Hands out a different place each time, so the buffer and offset stored in the stream are
        // replaced on each blend.
        if (!RwD3D9DynamicVertexBufferLock(s0.stride, data->totalNumVertex, &buffer, &p, &base)) return nullptr;
        s0.vertexBuffer = buffer;
        // The returned base counts vertices: base 100 with a stride of 24 is byte 2400.
        s0.offset = base * s0.stride;
        // Without stream offsets the start goes into the draw call: a mesh with minVertex 20 at
        // base 100 draws from vertex 120.
        if (!data->useOffsets) {
            RwD3D9InstancedMesh* meshes = RwD3D9ResEntryGetMeshes(data);
            for (RwUInt32 m = 0; m < data->numMeshes; ++m)
                meshes[m].baseVertex = meshes[m].minVertex + base;
        }
    }
    return static_cast<RwUInt8*>(p);
}

// Writes this draw's blended positions and normals into stream 0. A FALSE return means there is
// nothing valid to draw, and the node passes it on.
RwBool ProcessorBlend(RwAtomic* atomic, RwD3D9ResEntry* data, RwSkin* skin, RwHAnimHierarchy* hierarchy) {
    RwGeometry* g = atomic->geometry;
    // Repeats the test by which RwSkinCreateVertexBuffers picks a single managed stream for the
    // processor path, so the two have to stay in step.
    const bool inPlace = (RwD3D9GeometryGetUsageFlags(g) & rwD3D9USAGEDYNAMICMASK) == 0 && WrittenInPlace(g, skin);
    if (inPlace != (data->vertexStream[0].managed != 0)) {
        // The blend target moved since the buffers were made (a material gained or lost a
        // bump map): rebuild them and refill what this frame's blend does not write.
        if (!RwSkinCreateVertexBuffers(atomic, data, TRUE)) return FALSE;
        // Positions and normals are left out because the blend below writes them.
        const RwUInt32 flags = ProcessorElements(g, data) & ~(RwUInt32)(rwGEOMLOCKVERTICES | rwGEOMLOCKNORMALS);
        if (flags != 0 && !Refill(atomic, data, flags)) return FALSE;
    }
    RwUInt8* out = LockBlendTarget(data);
    if (out == nullptr) return FALSE;
    RwD3D9VertexStream& s0 = data->vertexStream[0];
    // The builder returns the existing palette if an earlier draw made it for the same hierarchy,
    // render frame and frame.
    const RwMatrix* palette = RwSkinBuildBonePalette(atomic, skin, hierarchy);
    if (palette != nullptr && skin->vertexBoneIndices != nullptr && skin->vertexBoneWeights != nullptr)
        Blend(g, skin, palette, out, s0.stride);
    // Dynamic space holds nothing from earlier frames: its other elements are written too.
    const RwUInt32 others = s0.elementFlags & ~(RwUInt32)(rwGEOMLOCKVERTICES | rwGEOMLOCKNORMALS);
    // A managed stream keeps its colours and UV sets from the last refill, so it needs no rewrite.
    if (!s0.managed && others != 0) {
        D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH];
        RwUInt32 count = 0;
        if (ReadElements(data, elements, &count)) {
            // Reuses the lock already held, which Refill cannot do since it locks for itself; the
            // null entry leaves stream 1 out.
            RwUInt8* locked[2] = {out, nullptr};
            WriteElements(atomic, data, elements, count, locked, others);
        }
    }
    // The unlock has to match the way LockBlendTarget obtained the memory.
    if (s0.sharedDynamic)
        RwD3D9DynamicVertexBufferUnlock(s0.vertexBuffer);
    else
        s0.vertexBuffer->Unlock();
    // The blend read the geometry's current positions and normals, so those edits are dealt with;
    // the other bits stay for the node's RwSkinReinstance call.
    g->lockedSinceLastInst &= (RwUInt16) ~(rwGEOMLOCKVERTICES | rwGEOMLOCKNORMALS);
    return TRUE;
}

bool FarFromUnit(const RwV3d& v) {
    // Works on the squared length and so needs no square root; lengths from about 0.95 to 1.05
    // pass as unit.
    const RwReal l2 = v.x * v.x + v.y * v.y + v.z * v.z;
    return l2 < 0.9f || l2 > 1.1f;
}

void FixedFunctionDraw(const RwSkinD3D9NodeData* cb, RwResEntry* entry, RwAtomic* atomic) {
    // Runs first, so the lighting state read below is the one this draw will use.
    if (cb->lighting != nullptr) cb->lighting(atomic);
    const RwMatrix* m = RwFrameGetLTM(RwAtomicGetFrame(atomic));
    // The blended vertices are in the atomic's own space, so its world matrix still applies.
    RwD3D9SetTransformWorld(m);
    RwUInt32 lighting = 0;
    RwD3D9GetRenderState(D3DRS_LIGHTING, &lighting);
    bool normalize = false;
    if (lighting != 0) {
        // With hardware transform a lit draw has its normals normalised regardless of scale. In
        // software the extra work is done when the matrix is not marked as orthonormal or identity
        // and an axis is clearly off unit length.
        normalize = g_limits.hardwareTransform || (!(m->flags & (rwMATRIXTYPENORMAL | rwMATRIXIDENTITY)) &&
                                                   (FarFromUnit(m->right) || FarFromUnit(m->up) || FarFromUnit(m->at)));
    }
    RwD3D9SetRenderState(D3DRS_NORMALIZENORMALS, normalize ? 1 : 0);
    if (cb->render != nullptr) cb->render(entry, atomic, rwD3D9OBJECTATOMIC, atomic->geometry->flags);
}

void UploadConstants(RwUInt32 reg, const float* values, RwUInt32 count) {
    if (reg >= g_limits.constants) return;
    // Cuts the upload at the device's last register: 10 registers from 250 on a device with 256
    // become 6.
    count = std::min(count, g_limits.constants - reg);
    if (IDirect3DDevice9* device = RwD3D9GetCurrentD3DDevice())
        if (count > 0) device->SetVertexShaderConstantF(reg, values, count);
}

// Bones of a run [first, first + count) from the shader palette to the registers of slot.
void UploadBones(const float* palette, RwUInt32 first, RwUInt32 count, RwUInt32 reg) {
    if (first >= rwSKINMAXPALETTEBONES) return;
    // Keeps the run inside the palette, whose bone n starts at float 12 * n; a run of 3 bones
    // fills 9 registers.
    count = std::min(count, rwSKINMAXPALETTEBONES - first);
    UploadConstants(reg, palette + 12 * first, kRegistersPerBone * count);
}

// Drops the costliest light (then fog) from the descriptor; false when nothing is left.
bool DropOneLight(RwD3D9VSDesc* desc) {
    // The descriptor packs its light counts into bit fields, so subtracting 1 at a field's lowest
    // bit removes one light. The count is tested first, since a field at 0 would borrow from the
    // next one.
    if (RwD3D9VSDescSpots(*desc) != 0) {
        *desc -= 1u << 8;
    } else if (RwD3D9VSDescPoints(*desc) != 0) {
        *desc -= 1u << 4;
    } else if (RwD3D9VSDescDirectionals(*desc) != 0) {
        *desc -= 1u;
    } else if (RwD3D9VSDescFog(*desc) != 0) {
        *desc &= ~(3u << 24);
    } else {
        return false;
    }
    return true;
}

void ShaderPath(const RwSkinD3D9NodeData* cb, RwD3D9ResEntry* data, RwAtomic* atomic, RwSkin* skin,
                RwHAnimHierarchy* hierarchy) {
    RwD3D9VSDesc desc = 0;
    cb->vsDesc(atomic, rwD3D9OBJECTATOMIC, &desc);
    // Bits 17 to 19 hold the number of weights, capped at 4; a skin with 3 sets 3 << 17. The
    // descriptor callback does not know the skin, so the field is filled in here.
    desc = (desc & ~(7u << 17)) | ((std::min<RwUInt32>(skin->maxWeightsPerVertex, 4) & 7u) << 17);
    if (RwD3D9VSDescWeights(desc) == 0) desc |= 1u << 17;  // a stored 0 renders like 1
    RwD3D9SetRenderState(D3DRS_CLIPPING, 1);

    // Comes before the combined matrix, the lighting and the palette; RwSkinBuildShaderBonePalette
    // derives the atomic's inverse from this matrix.
    RwD3D9VSSetWorldMatrix(RwFrameGetLTM(RwAtomicGetFrame(atomic)));
    alignas(16) float constants[kMaxConstants * 4];
    D3DMATRIX combined;
    RwD3D9VSGetCombinedMatrix(&combined);
    // The matrix takes the first 16 floats, registers 0 to 3, and the light constants follow at
    // float 16.
    std::memcpy(constants, &combined, sizeof(combined));
    // Returns the end of what it wrote, which gives the upload size, and may change the
    // descriptor, so the shaders are chosen afterwards.
    float* end = cb->vsLighting(atomic, rwD3D9OBJECTATOMIC, constants + 16, &desc);
    UploadConstants(0, constants, (RwUInt32)((end - constants) / 4));

    // Using the shared memory lets the build be reused when the key has not changed.
    auto* palette = static_cast<float*>(RwSkinGetBonePaletteMemory());
    RwSkinBuildShaderBonePalette(palette, atomic, skin);

    if (data->indexBuffer != nullptr) RwD3D9SetIndices(data->indexBuffer);
    RwD3D9SetStreams(data->vertexStream, data->useOffsets);
    RwD3D9SetVertexDeclaration(data->vertexDeclaration);
    // Pixels go through the fixed-function texture stages.
    RwD3D9SetPixelShader(nullptr);

    const RwUInt32 nodes = hierarchy->numNodes > 0 ? (RwUInt32)hierarchy->numNodes : 0u;
    // Registers the bones need beside the descriptor's own constants: 30 palette bones take 90.
    const RwUInt32 paletteRegisters = kRegistersPerBone * skin->paletteBoneCount;
    RwD3D9InstancedMesh* meshes = RwD3D9ResEntryGetMeshes(data);
    RwReal ambient = 1.0f, diffuse = 1.0f;
    // No register is known yet, which makes the first mesh upload its constants.
    RwUInt32 lastColorRegister = rwD3D9VSNOREGISTER, lastFogRegister = rwD3D9VSNOREGISTER;
    RwUInt32 lastBoneRegister = rwD3D9VSNOREGISTER;
    RwRGBA lastColor = meshes[0].material != nullptr ? meshes[0].material->color : RwRGBA{255, 255, 255, 255};
    // Stands in for a mesh without a material, so the loop can read colour and surface values
    // without null tests.
    static const RwMaterial kNoMaterial = {nullptr, {255, 255, 255, 255}, nullptr, {1.0f, 1.0f, 1.0f}, 0};
    for (RwUInt32 i = 0; i < data->numMeshes; ++i) {
        RwD3D9InstancedMesh& mesh = meshes[i];
        const RwMaterial* material = mesh.material != nullptr ? mesh.material : &kNoMaterial;
        RwD3D9SetVertexAlphaEnable(material->color.alpha < 255 || mesh.vertexAlpha);
        RwD3D9VSConstantRecord record;
        mesh.vertexShader = cb->vsMeshShader(const_cast<RwMaterial*>(material), desc, &record);
        if (RwD3D9VSDescGetNumConstants(desc) + paletteRegisters > g_limits.constants) {
            // Gives up lights one at a time until the bones fit. With 240 palette registers and a
            // limit of 256 the rest has to come down to 16. The reduced descriptor stays in use
            // for the following meshes.
            while (RwD3D9VSDescGetNumConstants(desc) + paletteRegisters > g_limits.constants && DropOneLight(&desc)) {
            }
            // The first choice was made for a larger descriptor; the shader and its register
            // record have to match the reduced one.
            mesh.vertexShader = cb->vsMeshShader(const_cast<RwMaterial*>(material), desc, &record);
            ambient = 1.0f - material->surfaceProps.ambient;
        }
        if (mesh.vertexShader == nullptr) continue;
        if (material->surfaceProps.ambient != ambient || material->surfaceProps.diffuse != diffuse) {
            // The array already holds lights scaled for the previous mesh, so the factor is a
            // ratio: going from a diffuse of 0.5 to 0.25 multiplies by 0.5.
            RwD3D9VSScaleLightConstants(constants + 16, desc, material->surfaceProps.ambient / ambient,
                                        material->surfaceProps.diffuse / diffuse);
            ambient = material->surfaceProps.ambient;
            diffuse = material->surfaceProps.diffuse;
        }
        // Skips the upload when the shader has no colour register, or when the same register
        // already holds the same colour.
        if (record.materialColor != rwD3D9VSNOREGISTER &&
            (record.materialColor != lastColorRegister || std::memcmp(&lastColor, &material->color, 4) != 0)) {
            RwD3D9VSSetMaterialColor(&material->color, &record);
            lastColorRegister = record.materialColor;
            lastColor = material->color;
        }
        if (record.fog != lastFogRegister) {
            RwD3D9VSSetFogConstant(desc, &record);
            lastFogRegister = record.fog;
        }
        const RwUInt32 first = record.bones;
        // Partitioned meshes share the palette slots for different bones, so each mesh loads its
        // own set before it draws.
        if (skin->partitionMeshCount != 0) {
            if (i < skin->partitionMeshCount) {
                const RwUInt32 run0 = skin->meshRunRanges[2 * i], runs = skin->meshRunRanges[2 * i + 1];
                for (RwUInt32 r = run0; r < run0 + runs && r < skin->partitionRunCount; ++r) {
                    // A run {4, 3} covers bones 4, 5 and 6. Each goes to the register of its own
                    // slot, so they are sent one by one, and bones marked 0xFF have no slot to
                    // fill.
                    const RwUInt32 bone0 = skin->boneRuns[2 * r], count = skin->boneRuns[2 * r + 1];
                    for (RwUInt32 b = bone0; b < bone0 + count && b < skin->numBones; ++b)
                        if (skin->boneSlotMap[b] != 0xFF)
                            UploadBones(palette, b, 1, first + kRegistersPerBone * skin->boneSlotMap[b]);
                }
            }
        } else if (first != lastBoneRegister) {
            // An unpartitioned palette is the same for all meshes, so it goes up again only when a
            // shader expects it at another register.
            lastBoneRegister = first;
            // Listed bones are sent one run at a time when the slots are packed or when some nodes
            // are unused; otherwise the palette goes up in a single call.
            if (nodes > g_limits.shaderBoneLimit || skin->numUsedBones < nodes) {
                const bool packed = nodes > g_limits.shaderBoneLimit;
                // Consecutive runs of the used-bone list go up in one call each.
                for (RwUInt32 u = 0; u < skin->numUsedBones;) {
                    // With used bones {2, 3, 4, 9} the runs are 2 to 4 and 9 alone. Packed they go
                    // to slots 0 and 3, otherwise to slots 2 and 9, as BuildBlendIndexTable
                    // assigned them.
                    RwUInt32 n = 1;
                    while (u + n < skin->numUsedBones && skin->usedBones[u + n] == skin->usedBones[u] + n)
                        ++n;
                    const RwUInt32 slot = packed ? u : skin->usedBones[u];
                    UploadBones(palette, skin->usedBones[u], n, first + kRegistersPerBone * slot);
                    u += n;
                }
            } else {
                UploadBones(palette, 0, nodes, first);
            }
        }
        cb->vsMeshRender(data, &mesh, desc, &record);
        // The shader is chosen again on each draw, since lights and fog can change the descriptor,
        // so no pointer is kept in the instance data.
        mesh.vertexShader = nullptr;
    }
    if (cb->vsEnd != nullptr) cb->vsEnd(atomic, rwD3D9OBJECTATOMIC, desc);
}

}  // namespace

// Works from the given caps alone. Without usable shaders the constant and bone limits stay 0.
RwSkinD3D9Limits RwSkinD3D9LimitsFromCaps(const D3DCAPS9* caps) {
    RwSkinD3D9Limits l = {};
    l.hardwareTransform = (caps->DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
    // The low 16 bits of a shader version hold major and minor, so 0x101 asks for version 1.1.
    l.shadersUsable = l.hardwareTransform && (caps->VertexShaderVersion & 0xFFFF) >= 0x101 &&
                      (caps->PixelShaderVersion & 0xFFFF) >= 0x101;
    if (l.shadersUsable) {
        l.constants = caps->MaxVertexShaderConst;
        // Twelve registers are set aside and a bone takes three: 256 constants give 244 / 3 = 81
        // bones and 96 give 28.
        l.shaderBoneLimit = (caps->MaxVertexShaderConst - 12u) / 3u;
        // Fewer than 12 registers wrap around: such a device holds no palette.
        if (caps->MaxVertexShaderConst < 12) l.shaderBoneLimit = 0;
    }
    return l;
}

const RwSkinD3D9Limits* RwSkinD3D9GetLimits(void) { return &g_limits; }

void RwSkinD3D9SetInPlaceMaterialCallBack(RwSkinD3D9InPlaceMaterialCallBack callBack) { g_inPlaceMaterial = callBack; }

// Returns the first type in the list for this weight count that the device supports, or D3DCOLOR
// when it has none of them. A device offering just UBYTE4N gets that for 2, 3 or 4 weights.
RwInt32 RwSkinBlendWeightType(RwUInt32 maxWeights, RwUInt32 declTypes) {
    struct Option {
        RwUInt32 cap;
        RwInt32 type;
    };
    static const Option two[] = {{D3DDTCAPS_USHORT2N, D3DDECLTYPE_USHORT2N},
                                 {D3DDTCAPS_SHORT2N, D3DDECLTYPE_SHORT2N},
                                 {D3DDTCAPS_DEC3N, D3DDECLTYPE_DEC3N},
                                 {D3DDTCAPS_UBYTE4N, D3DDECLTYPE_UBYTE4N}};
    static const Option three[] = {{D3DDTCAPS_DEC3N, D3DDECLTYPE_DEC3N},
                                   {D3DDTCAPS_USHORT4N, D3DDECLTYPE_USHORT4N},
                                   {D3DDTCAPS_SHORT4N, D3DDECLTYPE_SHORT4N},
                                   {D3DDTCAPS_UBYTE4N, D3DDECLTYPE_UBYTE4N}};
    static const Option four[] = {{D3DDTCAPS_USHORT4N, D3DDECLTYPE_USHORT4N},
                                  {D3DDTCAPS_SHORT4N, D3DDECLTYPE_SHORT4N},
                                  {D3DDTCAPS_UBYTE4N, D3DDECLTYPE_UBYTE4N}};
    // One weight needs no vertex element; RwSkinCreateVertexBuffers leaves it out on a negative
    // type.
    if (maxWeights < 2) return -1;
    const Option* list = maxWeights == 2 ? two : maxWeights == 3 ? three : four;
    const size_t n = maxWeights == 2 ? std::size(two) : maxWeights == 3 ? std::size(three) : std::size(four);
    for (size_t i = 0; i < n; ++i)
        if (declTypes & list[i].cap) return list[i].type;
    return D3DDECLTYPE_D3DCOLOR;
}

RwUInt32 RwSkinBlendIndexType(RwUInt32 maxWeights, RwUInt32 declTypes) {
    // Two indices fit into SHORT2. Above that UBYTE4 keeps the element at 4 bytes, and SHORT4
    // takes 8 where the device lacks it.
    if (maxWeights < 3) return D3DDECLTYPE_SHORT2;
    return (declTypes & D3DDTCAPS_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_SHORT4;
}

RwNodeDefinition* RwSkinAtomicAllInOneNodeGet(void) { return &g_node; }

RwBool RwSkinPipelinesCreate(RwUInt32 flags) {
    // The plain type comes first because it fills g_limits, which NodeInit consults for the
    // effects pipeline as well.
    for (RwUInt32 type = rwSKINPIPELINEPLAIN; type <= rwSKINPIPELINEMATFX; ++type) {
        if (!(flags & (1u << type))) continue;
        if (type == rwSKINPIPELINEPLAIN) g_limits = RwSkinD3D9LimitsFromCaps(RwD3D9GetCaps());
        RwPipeline* pipeline = RwPipelineCreate();
        if (pipeline == nullptr) return FALSE;
        pipeline->pluginId = rwID_SKINPLUGIN;
        pipeline->pluginData = type;
        if (RwPipelineLock(pipeline) == nullptr ||
            RwPipelineAddFragment(pipeline, nullptr, &g_node, nullptr) == nullptr ||
            RwPipelineUnlock(pipeline) == nullptr) {
            // Frees the pipeline that could not be completed. Those stored earlier stay in
            // g_pipelines until the caller runs RwSkinPipelinesDestroy.
            RwPipelineDestroy(pipeline);
            return FALSE;
        }
        // Stored before the effects branch, since RwSkinGetPipelineNodeData looks the pipeline up
        // in this table.
        g_pipelines[type - 1] = pipeline;
        if (type == rwSKINPIPELINEMATFX) {
            // Effects draw through the material-effects render callback and, on the
            // shader path, its per-mesh shader and render callbacks; bump maps read the
            // blended positions back from the geometry's own buffer.
            RwSkinD3D9NodeData* d = RwSkinGetPipelineNodeData(type);
            d->render = RwMatFXD3D9RenderCallBack;
            // A null callback means that NodeInit found no usable shaders; the pair then stays
            // unset.
            if (d->vsMeshShader != nullptr) {
                d->vsMeshShader = RwMatFXSkinVSDescCallBack;
                d->vsMeshRender = RwMatFXSkinVSMeshRender;
            }
            RwSkinD3D9SetInPlaceMaterialCallBack(RwMatFXMaterialHasBumpMap);
        }
    }
    return TRUE;
}

// Works on a partly created set too, skipping empty entries, and clears each one so that a second
// call finds nothing to destroy.
void RwSkinPipelinesDestroy(void) {
    for (RwPipeline*& pipeline : g_pipelines) {
        if (pipeline != nullptr) RwPipelineDestroy(pipeline);
        pipeline = nullptr;
    }
    // The effect plugin's question reads its record at an offset that is only valid
    // while this engine runs: an engine started later without the plugin must not ask.
    g_inPlaceMaterial = nullptr;
}

RwPipeline* RwSkinGetPipeline(RwUInt32 type) {
    // The range test comes before the table access, so a type without a pipeline of its own yields
    // null.
    return type >= rwSKINPIPELINEPLAIN && type <= rwSKINPIPELINEMATFX ? g_pipelines[type - 1] : nullptr;
}

RwSkinD3D9NodeData* RwSkinGetPipelineNodeData(RwUInt32 type) {
    RwPipeline* pipeline = RwSkinGetPipeline(type);
    return pipeline != nullptr && pipeline->numNodes > 0 ? NodeData(&pipeline->nodes[0]) : nullptr;
}

// SkinInstanceCallBack does the skin's part of the work, building the buffers on first use and
// rewriting them on a refill.
RwResEntry* RwSkinInstance(RwAtomic* atomic, void* owner, RwResEntry** slot, RwMeshHeader* mesh) {
    return RwD3D9InstanceObject(atomic, owner, rwD3D9OBJECTATOMIC, slot, mesh, SkinInstanceCallBack,
                                (atomic->geometry->flags & rwGEOMFLAGNATIVEINSTANCE) != 0);
}

// Builds the declaration and streams for the path in useVertexShader, so that field must be up to
// date. Contents are not written here; the caller refills them.
RwBool RwSkinCreateVertexBuffers(RwAtomic* atomic, RwD3D9ResEntry* data, RwBool hierarchy) {
    RwGeometry* g = atomic->geometry;
    const RwSkin* skin = RwSkinGeometryGetSkin(g);
    for (RwD3D9VertexStream& s : data->vertexStream)
        ReleaseStream(s, data->totalNumVertex);
    if (data->vertexDeclaration != nullptr) RwD3D9DeleteVertexDeclaration(data->vertexDeclaration);
    data->vertexDeclaration = nullptr;

    const RwUInt32 usage = RwD3D9GeometryGetUsageFlags(g);
    const bool shader = skin != nullptr && skin->useVertexShader;
    // One managed buffer serves a geometry without dynamic usage unless the processor blends it
    // into fresh space each frame. In the other cases frequently written elements are split from
    // the rest.
    const bool one =
        (usage & rwD3D9USAGEDYNAMICMASK) == 0 && (skin == nullptr || shader || !hierarchy || WrittenInPlace(g, skin));
    RwUInt32 planned = one ? 1 : 2;
    if (!one) RwD3D9DynamicListAdd(g);
    const RwUInt32 last = planned - 1;
    // Elements marked as dynamic go to stream 0 and the others to the last one; with a single
    // stream both are stream 0.
    auto streamOf = [&](RwUInt32 bit) { return (usage & bit) ? 0u : last; };
    const RwUInt32 declTypes = RwD3D9GetCaps()->DeclTypes;

    Layout layout;
    layout.streams = data->vertexStream;
    if (!shader) {
        // Position and normal lead stream 0 as plain floats because Blend writes them at bytes 0
        // and 12.
        layout.Add(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, rwGEOMLOCKVERTICES);
        if (g->flags & rwGEOMFLAGNORMALS) layout.Add(0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, rwGEOMLOCKNORMALS);
        if (g->flags & rwGEOMFLAGPRELIT)
            layout.Add(streamOf(rwGEOMLOCKPRELIT), D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, rwGEOMLOCKPRELIT);
        for (RwInt32 i = 0; i < g->numTexCoordSets; ++i) {
            const RwUInt32 bit = rwGEOMLOCKTEXCOORDS << i;
            layout.Add(streamOf(bit), D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, (RwUInt32)i, bit);
        }
    } else {
        layout.Add(streamOf(rwGEOMLOCKVERTICES), D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, rwGEOMLOCKVERTICES);
        if (g->flags & rwGEOMFLAGNORMALS)
            layout.Add(streamOf(rwGEOMLOCKNORMALS), NormalType(true), D3DDECLUSAGE_NORMAL, 0, rwGEOMLOCKNORMALS);
        if ((usage & rwD3D9USAGETANGENTS) && g->numTexCoordSets > 0)
            layout.Add(streamOf(0xFF2), NormalType(true), D3DDECLUSAGE_TANGENT, 0, 0);
        if (g->flags & rwGEOMFLAGPRELIT)
            layout.Add(streamOf(rwGEOMLOCKPRELIT), D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, rwGEOMLOCKPRELIT);
        for (RwInt32 i = 0; i < g->numTexCoordSets; ++i) {
            const RwUInt32 bit = rwGEOMLOCKTEXCOORDS << i;
            // Picks the element type from the coordinates themselves, whereas the processor path
            // uses FLOAT2.
            layout.Add(streamOf(bit), RwD3D9ChooseTexCoordDeclType(g->texCoords[i], g->numVertices),
                       D3DDECLUSAGE_TEXCOORD, (RwUInt32)i, bit);
        }
        const RwInt32 weightType = RwSkinBlendWeightType(skin->maxWeightsPerVertex, declTypes);
        // Blend data carries no lock bit, so elementFlags does not mention it and a partial edit
        // does not ask for it.
        if (weightType >= 0) layout.Add(last, (RwUInt32)weightType, D3DDECLUSAGE_BLENDWEIGHT, 0, 0);
        layout.Add(last, RwSkinBlendIndexType(skin->maxWeightsPerVertex, declTypes), D3DDECLUSAGE_BLENDINDICES, 0, 0);
    }
    // Drops the second stream when no element went there, as with a processor-blended geometry
    // that has just positions and normals.
    while (planned > 1 && data->vertexStream[planned - 1].stride == 0)
        --planned;
    // Groups the elements by stream. The offsets are already fixed, and a stable sort keeps them
    // ascending within each stream.
    std::stable_sort(layout.elements, layout.elements + layout.count,
                     [](const D3DVERTEXELEMENT9& a, const D3DVERTEXELEMENT9& b) { return a.Stream < b.Stream; });
    layout.elements[layout.count] = D3DDECL_END();
    if (!RwD3D9CreateVertexDeclaration(layout.elements, &data->vertexDeclaration)) return FALSE;

    const RwUInt32 size0 = data->totalNumVertex;
    if (planned == 1 && one) {
        RwD3D9VertexStream& s = data->vertexStream[0];
        s.managed = 1;
        if (!RwD3D9CreateVertexBuffer(s.stride, size0 * s.stride, &s.vertexBuffer, &s.offset)) return FALSE;
    } else {
        for (RwUInt32 i = 0; i < planned; ++i) {
            RwD3D9VertexStream& s = data->vertexStream[i];
            if (s.stride == 0) continue;
            // The second stream holds what rarely changes, so it can live in managed space,
            // provided the device can start a stream at the range's offset.
            if (i == 1 && StreamOffsets()) {
                s.managed = 1;
                if (!RwD3D9CreateVertexBuffer(s.stride, size0 * s.stride, &s.vertexBuffer, &s.offset)) return FALSE;
                continue;
            }
            s.managed = 0;
            s.offset = 0;
            // No buffer is made now; LockBlendTarget finds space for each blend. A base vertex
            // shifts all streams alike, so with two streams and no stream offsets stream 0 needs a
            // buffer of its own.
            if (!shader && (StreamOffsets() || planned == 1)) {
                s.sharedDynamic = 1;
            } else if (!RwD3D9CreateDynamicVertexBuffer(size0 * s.stride, &s.vertexBuffer)) {
                return FALSE;
            }
        }
    }
    // Follows the allocations, since the base vertices depend on where the streams start.
    RwD3D9ResEntrySetBaseVertices(data, planned);
    return TRUE;
}

RwBool RwSkinReinstance(RwAtomic* atomic, RwD3D9ResEntry* data, RwHAnimHierarchy*, RwUInt32 lockFlags) {
    // Drops bits that name no element, so that a full set of lock bits compares equal to
    // rwGEOMLOCKALL in Refill.
    return Refill(atomic, data, lockFlags & rwGEOMLOCKALL);
}

void RwSkinVSDescCallBack(void* object, RwUInt32, RwD3D9VSDesc* desc) {
    const RwGeometry* g = static_cast<RwAtomic*>(object)->geometry;
    RwD3D9VSDesc d = 0;
    // UV sets are counted in bits 12 to 15 and the flags sit from bit 20 up: two UV sets with
    // normals give 0x602000. The weight and light fields stay 0 for ShaderPath and the lighting
    // callback to fill.
    d |= (RwUInt32)(g->numTexCoordSets & 0xF) << 12;
    if (g->flags & rwGEOMFLAGPRELIT) d |= 1u << 20;
    if (g->flags & rwGEOMFLAGNORMALS) d |= 3u << 21;
    if (g->flags & rwGEOMFLAGMATCOLOR) d |= 1u << 23;
    RwUInt32 fog = 0;
    if (RwD3D9RenderStateGet(rwRENDERSTATEFOGENABLE, &fog) && fog != 0) {
        RwInt32 type = 0;
        RwD3D9RenderStateGet(rwRENDERSTATEFOGTYPE, &type);
        // A fog type outside this range leaves the field at 0, which means no fog.
        if (type >= rwFOGTYPELINEAR && type <= rwFOGTYPEEXPONENTIAL2) d |= (RwUInt32)type << 24;
    }
    *desc = d;
}

void RwSkinVSMeshRender(RwD3D9ResEntry* data, RwD3D9InstancedMesh* mesh, RwD3D9VSDesc, const RwD3D9VSConstantRecord*) {
    RwD3D9VSMeshRenderSetup(data, mesh);
}

RwBool RwSkinAtomicAllInOneNode(RwPipelineNode* node, const RwPipelineParams* params) {
    auto* atomic = static_cast<RwAtomic*>(params->data);
    const RwSkinD3D9NodeData* cb = NodeData(node);
    RwGeometry* g = atomic->geometry;
    // Nothing to draw counts as success, so the pipeline carries on.
    if (g == nullptr || g->numVertices == 0 || g->mesh == nullptr || g->mesh->numMeshes == 0) return TRUE;
    if (g->flags & rwGEOMFLAGPREINSTANCED) {
        // Pre-instanced data has no vertex arrays to blend: it draws as stored.
        if (g->repEntry != nullptr) FixedFunctionDraw(cb, g->repEntry, atomic);
        return TRUE;
    }
    // With a single morph target the buffers depend on the geometry alone, so its atomics share
    // one entry; a processor-blended atomic blends again right before its own draw. With several
    // targets each atomic keeps its own entry.
    const bool shared = g->numMorphTargets == 1;
    RwResEntry** slot = shared ? &g->repEntry : &atomic->repEntry;
    RwResEntry* entry = *slot;
    // A different serial number means the meshes were rebuilt, so the old index ranges no longer
    // fit and everything is instanced again.
    if (entry != nullptr && RwD3D9ResEntryGetData(entry)->serialNumber != g->mesh->serialNum) {
        RwResourcesFreeResEntry(entry);
        entry = nullptr;
    }
    if (entry == nullptr) {
        entry = RwSkinInstance(atomic, shared ? static_cast<void*>(g) : static_cast<void*>(atomic), slot, g->mesh);
        if (entry == nullptr) return FALSE;
        // Instancing has just read the current arrays, so edits recorded before it are already in.
        g->lockedSinceLastInst = 0;
        // Objects instanced for their data only are never drawn.
        if (g->flags & rwGEOMFLAGNATIVEINSTANCE) return TRUE;
    } else {
        // Marks the existing entry as used again, so that the resource system does not reclaim it
        // ahead of idle ones.
        RwResourcesUseResEntry(entry);
    }
    RwD3D9ResEntry* data = RwD3D9ResEntryGetData(entry);
    RwSkin* skin = RwSkinGeometryGetSkin(g);
    RwHAnimHierarchy* hierarchy = RwSkinAtomicGetHierarchy(atomic);
    // Runs on each draw, because the pose can change without any lock on the geometry.
    if (skin != nullptr && !skin->useVertexShader && hierarchy != nullptr) {
        if (!ProcessorBlend(atomic, data, skin, hierarchy)) return FALSE;
    }
    // What remains here are edits the blend did not cover, such as colours or UV sets; on the
    // shader path it is every edit.
    if (g->lockedSinceLastInst != 0) {
        RwSkinReinstance(atomic, data, hierarchy, g->lockedSinceLastInst);
        g->lockedSinceLastInst = 0;
    }
    atomic->interpolator.flags &= ~(RwUInt32)rwINTERPOLATORDIRTYINSTANCE;
    if (skin != nullptr && skin->useVertexShader && hierarchy != nullptr && cb->vsDesc != nullptr)
        ShaderPath(cb, data, atomic, skin, hierarchy);
    else
        FixedFunctionDraw(cb, entry, atomic);
    return TRUE;
}
