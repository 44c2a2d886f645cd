// Decals: textured stains laid over the level's triangles where something hit. Each
// lives 20 seconds and fades over its last 5. World decals lie on the static world;
// atomic decals lie on a model's atomic and follow it every frame, skinned ones included.
// One DecalTexture per image "decal%i" owns its decals and the vertex buffer that draws
// them all in one batch.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
#include "engine/core/rw_math.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_types.h"
#include "engine/d3d9/d3d9_im3d.h"

class SCENE;
struct RwAtomic;
struct RwCollTriangle;
struct RwIntersection;
struct RwWorldSector;
struct RwClump;
struct RwGeometry;
struct RwHAnimHierarchy;
struct RwRaster;
struct RwSkin;
struct RwTexture;

constexpr float DECAL_LIFE = 20.0f;
constexpr float DECAL_FADE_TIME = 5.0f;
constexpr uint8_t DECAL_ALPHA = 128;
constexpr int32_t DECAL_STATE_WORLD = 0;
constexpr int32_t DECAL_STATE_ATOMIC = 2;

struct DecalUVW {
    float u, v, w;
};

struct DecalTriangle {
    RwV3d worldVertices[3];
    RwV3d* localVertices[3];
    RwV3d normal;
    DecalUVW uvw[3];
    RwGeometry* geometry;
    int32_t triangleIndex;
};

struct Decal {
    PointerArray<DecalTriangle*> triangles{6};
    float life;
    float size;
    RwRGBA colour;
    int32_t state;
    float projectionSize;
    RwV3d position;
    RwClump* clump;
    RwAtomic* atomic;
    int32_t textureIndex;
    RwGeometry* geometry;
    RwV3d* vertexArray;
    RwSkin* skin;
    RwHAnimHierarchy* hierarchy;
    const uint32_t* boneIndices;
    const float* boneWeights;
    const RwMatrix* inverseBoneMatrices;
    // Set when the decal's vertices in its record's buffer are out of date (it is new, it
    // moved or its alpha changed); the next update writes them and clears it.
    int32_t changed;
};

struct DecalTexture {
    RwRaster* raster;
    RwTexture* texture;
    int32_t capacity;
    int32_t triangleCount;
    // Set when every vertex of the buffer must be written again at the next update.
    int32_t dirty;
    RwIm3DVertex* vertices;
    PointerArray<Decal*> decals{6};
};

class DecalManager {
public:
    explicit DecalManager(SCENE* scene);
    virtual ~DecalManager();
    DecalManager(const DecalManager&) = delete;
    DecalManager& operator=(const DecalManager&) = delete;

    // A decal on the world's triangles facing into the normal; 1, or 0 when refused.
    virtual int AddWorldDecal(const RwV3d* normal, const RwV3d* position, const RwRGBA* colour, float size,
                              int32_t textureIndex);
    // A decal on the atomic's triangles that follows it; 1, or 0 when refused.
    virtual int AddAtomicDecal(RwAtomic* atomic, const RwV3d* normal, const RwV3d* position, const RwRGBA* colour,
                               float size, int32_t textureIndex);
    // Ages, fades and moves the decals and rebuilds the vertex buffers that changed.
    virtual void Update(float dt);
    virtual void Render();
    // Ends every atomic decal of the clump at the next update.
    virtual void RemoveObjectDecals(RwClump* clump);

    SCENE* scene;
    PointerArray<DecalTexture*> textures{6};
};

extern DecalManager* gDecalManager;

int CreateDecals(SCENE* scene);
int DestroyDecals();
int UpdateDecals(float dt);
int RenderDecals();
int AddDecal(const RwV3d* normal, const RwV3d* position, const RwRGBA* colour, float size, int32_t textureIndex);
int AddAtomicDecal(RwAtomic* atomic, const RwV3d* normal, const RwV3d* position, const RwRGBA* colour, float size,
                   int32_t textureIndex);
int RemoveObjectDecals(RwClump* clump);
// The engine's triangle callbacks that build a decal's triangles.
RwIntersection* WorldDecalTriangleCB(RwIntersection* intersection, RwWorldSector* sector, RwCollTriangle* triangle,
                                     RwReal distance, void* data);
RwIntersection* AtomicDecalTriangleCB(RwIntersection* intersection, RwCollTriangle* triangle, RwReal distance,
                                      void* data);
