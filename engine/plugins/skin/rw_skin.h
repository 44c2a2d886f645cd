// Skinning data: each vertex of a skinned geometry is bound to up to four bones of an
// animation hierarchy. A geometry carries its skin record (bone counts, the bones some
// vertex uses, inverse bone matrices, per-vertex bone indices and weights) and streams it
// as a geometry extension; an atomic carries the hierarchy whose matrices drive it. The
// bone-matrix palette turns the hierarchy's pose into per-bone matrices in the atomic's
// space and is reused while the hierarchy, the frame stamp and the atomic's frame stay.
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_types.h"

struct RwAtomic;
struct RwGeometry;
struct RwHAnimHierarchy;

enum : RwUInt32 {
    rwID_SKINPLUGIN = 0x116,
};

// Bones the palette holds, and the largest bone index a stream can state.
#define rwSKINMAXPALETTEBONES 256

struct RwSkin {
    RwUInt32 numBones;
    RwUInt32 numUsedBones;
    RwUInt8* usedBones;             // distinct bones used with a non-zero weight, ascending once attached
    RwMatrix* inverseBoneMatrices;  // numBones, bone space from skin space, 16-byte aligned
    RwUInt32 maxWeightsPerVertex;   // 1 to 4; 0 from a file renders like 1
    RwUInt32* vertexBoneIndices;    // per vertex: the bone of weight k in bits 8k to 8k+7
    RwReal* vertexBoneWeights;      // four per vertex, in the order of the index bytes
    RwUInt32 paletteBoneCount;      // set when the atomic is instanced
    RwUInt32 useVertexShader;       // set when the atomic is instanced
    RwUInt32 partitionBoneLimit;
    RwUInt32 partitionMeshCount;  // 0: no partition data
    RwUInt32 partitionRunCount;
    RwUInt8* boneSlotMap;    // numBones bytes: palette slot per bone, 0xFF = none
    RwUInt8* meshRunRanges;  // per mesh {first run, run count}
    RwUInt8* boneRuns;       // per run {first bone, bone count}
    void* arrayBlock;        // the allocation behind usedBones to vertexBoneWeights
    void* partitionBlock;    // the allocation behind the partition data
};

RwBool RwSkinPluginAttach(void);

// Makes a skin record with zeroed arrays for the given counts; null when out of memory or
// when a count is out of range (more than 256 bones, more used bones than bones).
RwSkin* RwSkinCreate(RwUInt32 numBones, RwUInt32 numUsedBones, RwInt32 numVertices);
// Frees a skin that no geometry holds.
void RwSkinDestroy(RwSkin* skin);

RwAtomic* RwSkinAtomicSetHierarchy(RwAtomic* atomic, RwHAnimHierarchy* hierarchy);
RwHAnimHierarchy* RwSkinAtomicGetHierarchy(const RwAtomic* atomic);
RwSkin* RwSkinGeometryGetSkin(const RwGeometry* geometry);
// Replaces the geometry's skin (the replaced record is not freed) and sorts the new one's
// weights and used-bone list.
RwGeometry* RwSkinGeometrySetSkin(RwGeometry* geometry, RwSkin* skin);

inline const RwReal* RwSkinGetVertexBoneWeights(const RwSkin* skin) { return skin->vertexBoneWeights; }
inline const RwUInt32* RwSkinGetVertexBoneIndices(const RwSkin* skin) { return skin->vertexBoneIndices; }
inline const RwMatrix* RwSkinGetInverseBoneMatrices(const RwSkin* skin) { return skin->inverseBoneMatrices; }

// Sorts each vertex's weights (with their index bytes) in descending order unless its
// first weight is 1 or more, then sorts the used-bone list ascending.
void RwSkinNormalise(RwSkin* skin, RwInt32 numVertices);

// The shared palette, one 64-byte entry per bone: transposed rows (no SIMD) or plain
// matrices (SIMD). Rebuilt only when {hierarchy, render frame, atomic's frame} changed.
RwMatrix* RwSkinBuildBonePalette(RwAtomic* atomic, RwSkin* skin, RwHAnimHierarchy* hierarchy);
// The shared palette's memory (room for rwSKINMAXPALETTEBONES 64-byte entries).
void* RwSkinGetBonePaletteMemory(void);
// Fills palette (3 rows of 4 floats per bone: the x, y and z components of right, up, at
// and position) from the atomic's hierarchy, taking the atomic's inverse world matrix
// from the shader world matrix, which the caller has set to the atomic's frame. Nothing
// changes without a hierarchy; the shared palette is reused like the processor one.
void RwSkinBuildShaderBonePalette(RwReal* palette, RwAtomic* atomic, RwSkin* skin);
// True when the palette holds plain matrices rather than transposed rows.
RwBool RwSkinPaletteIsPlain(void);
