// The level's ground shading under moving objects: projected shadows of vehicles (the
// vehicle rendered from the sun into a small texture that is projected onto the world's
// triangles under it), the player's flashlight (a texture projected along a frame), and
// blob shadows of characters and boxes (a textured quad laid on the ground). One manager
// per level, reached through g_ShadowManager.
#pragma once

#include <cstdint>
#include <vector>

#include "app/pointer_array.h"
#include "engine/core/rw_bbox.h"
#include "engine/core/rw_math.h"
#include "engine/d3d9/d3d9_im3d.h"

struct RwAtomic;
struct RwCamera;
struct RwClump;
struct RwFrame;
struct RwRaster;
struct RwTexture;
struct RwWorld;
struct RwCollTriangle;

enum ShadowCasterKind : int32_t {
    SHADOW_VEHICLE = 0,  // projected shadow
    SHADOW_BOX = 1,      // blob of the object's box
    SHADOW_ACTOR = 2,    // square blob
    SHADOW_PLAYER = 3,   // flashlight
};

// Vertices of the shared buffer the projected shadows are collected in.
constexpr int32_t SHADOW_VERTEX_BUFFER = 1500;

// One caster; made by the add operations and owned by the manager.
struct shadowdata {
    int32_t casterKind = SHADOW_VEHICLE;
    int32_t active = 0;
    int32_t normalValid = 0;
    int32_t* visibleWord = nullptr;  // optional: while it is 0 the caster is not drawn
    RwRaster* raster = nullptr;      // vehicles own theirs; the others share the manager's
    RwMatrix lightMatrix = {};
    float projectionSize = 0.0f;
    float actorRadius = 0.0f;
    RwSphere localSphere = {};
    RwV3d worldCentre = {};
    float boxRadius = 0.0f;
    RwClump* casterClump = nullptr;
    RwFrame* lightFrame = nullptr;
    float casterScale = 1.0f;
    // Vehicles: every atomic with geometry, and the geometry flags kept over a pass.
    PointerArray<RwAtomic*> atomics{6};
    PointerArray<int32_t> atomicFlags{6};
    int32_t blobCell = 0;
    float boxExtents[4] = {};  // front (z max), back (z min), side (x min), other side (x max)
    RwV3d quadCorners[4] = {};
    RwV3d groundNormal = {};
    // Vehicles: what the texture was last drawn from, empty while it holds no picture: the
    // parts that must match exactly, and the axes and places of the atomics, which may have
    // moved by a small share of a texel. A render pass that finds the same again keeps the
    // texture instead of drawing it anew.
    std::vector<uint32_t> pictureKey;
    std::vector<float> picturePlace;
};

// What the manager takes from the level: the main world (ground tests and the triangles
// shadows fall on), the main camera, the blob raster of the particle setup and the
// "particles" folder the flashlight texture is read from.
struct ShadowScene {
    RwWorld* world = nullptr;
    RwCamera* camera = nullptr;
    RwRaster* blobRaster = nullptr;
    const char* particlesFolder = nullptr;
};

class ShadowManager {
public:
    ShadowScene scene;
    PointerArray<shadowdata*> casters{6};
    RwCamera* shadowCamera = nullptr;
    RwCamera* blurCamera = nullptr;
    RwRaster* tempRaster = nullptr;
    int32_t shadowSize = 256;
    int32_t blurSize = 128;
    float maxDistance = 100.0f;
    int32_t extraBlurPasses = 1;
    float projectDistance = 20.0f;
    RwTexture* flashlightTexture = nullptr;
    RwRaster* flashlightRaster = nullptr;
    RwRaster* blobRaster = nullptr;
    RwIm3DVertex* blobVertices = nullptr;
    uint16_t* blobIndices = nullptr;
    uint16_t blobCount = 0;
    uint16_t blobCapacity = 0;
    // The shared buffer of projected-shadow triangles.
    RwIm3DVertex projected[SHADOW_VERTEX_BUFFER] = {};
    int32_t projectedCount = 0;
    // Extra blur passes run by the last render pass.
    int32_t lastExtraBlurs = 0;
    // Vehicle textures drawn anew by the last render pass.
    int32_t lastPictures = 0;

    ShadowManager() = default;
    ~ShadowManager();
    ShadowManager(const ShadowManager&) = delete;
    ShadowManager& operator=(const ShadowManager&) = delete;

    // Cameras, rasters and the flashlight texture; what cannot be made is logged and its
    // shadows are not drawn. 1.
    int32_t Create(const ShadowScene& level);

    shadowdata* AddVehicleCaster(RwClump* clump, int32_t* visible, float scale);
    shadowdata* AddBoxCaster(RwClump* clump, const RwBBox* box, int32_t* visible, float scale);
    shadowdata* AddActorCaster(RwClump* clump, int32_t* visible, float scale);
    shadowdata* AddPlayerShadow(RwClump* clump, RwFrame* lightFrame, int32_t* visible, float scale);
    // Forgets every caster of the clump (an object deleted during the level). The count removed.
    int32_t RemoveClump(const RwClump* clump);

    // Decides the active casters, renders the vehicles' shadow textures and lays the blobs.
    void RenderPass(RwFrame* sunFrame);
    // Draws the shadows into the main view (inside the main camera's update).
    void DrawShadows();

    // Drops the point to the world's ground within projectDistance: 1 with the point just
    // above the ground and its normal, else 0.
    int32_t GroundProbe(RwV3d* point, RwV3d* normal) const;
    // Room for count blob quads. 1, or 0 (logged, no buffers) when it cannot be had.
    int32_t ShadowBlobBuffers(int32_t count);
    // Projects a world triangle for the caster into the shared buffer: 1 when it was kept.
    int32_t ProjectTriangle(const shadowdata* caster, const RwMatrix* textureMatrix, const RwV3d* lightDir,
                            const RwCollTriangle* triangle);
    void FlushProjected(RwRaster* raster);

private:
    // The key of a vehicle's picture, built by RenderVehicle before it draws.
    std::vector<uint32_t> scratchKey_;
    std::vector<float> scratchPlace_;

    shadowdata* NewCaster(RwClump* clump, int32_t kind, int32_t* visible, float scale);
    void RenderVehicle(shadowdata* caster, RwFrame* sunFrame, float distance);
    void LayBox(shadowdata* caster);
    void LayActor(shadowdata* caster);
    // Draws the source over the whole target through the blur camera, its texture
    // coordinates offset (a half texel averages a twice larger source).
    int32_t ShadowCopyBlur(RwRaster* source, RwRaster* target, float offset);
    // extraBlurPasses more passes over the raster through the temp raster.
    int32_t ShadowExtraBlur(RwRaster* raster);
};

extern ShadowManager* g_ShadowManager;

// The scene's entry points; each does nothing without a manager.
int32_t ShadowInit(const ShadowScene* level);
void ShadowShutdown();
void ShadowRender(RwFrame* sunFrame);
void ShadowUpdate();
shadowdata* AddVehicleShadow(RwClump* clump, int32_t* visible, float scale);
shadowdata* AddBoxShadow(RwClump* clump, const RwBBox* box, int32_t* visible, float scale);
shadowdata* AddActorShadow(RwClump* clump, int32_t* visible, float scale);
int32_t ShadowRemoveClump(const RwClump* clump);
int32_t ShadowGroundProbe(RwV3d* point, RwV3d* normal);
