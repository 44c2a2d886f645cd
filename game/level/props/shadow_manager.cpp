/*
 * Shadows the level's registered casters in two steps. RenderPass picks the casters that are
 * active this frame, draws each changed vehicle silhouette from the light into that vehicle's own
 * texture, and finds the ground under the blob shadows. DrawShadows then lays the textures over
 * the world's collision triangles and draws the blobs as one batch, from the matrices, corners and
 * active flags the pass left in the casters. The pass therefore comes first, and it runs with no
 * camera update open because it opens its own, while DrawShadows needs the main camera's update
 * open. ShadowInit must precede both and any adding of casters, since the free functions act on
 * the one manager it creates.
 */
#include "game/level/props/shadow_manager.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/log.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_texture.h"
#include "engine/core/rw_v3d.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_im2d.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/level_index.h"

// Created by ShadowInit and deleted by ShadowShutdown. While it is null, the free functions at the
// end of the file do nothing and return null or 0.
ShadowManager* g_ShadowManager = nullptr;

namespace {

// Widens the radius of a vehicle's largest atomic so that the parts around it fit too. With the
// next factor, a radius of 2 gives a boxRadius of 3.6 and, at scale 1, a half view of 7.56.
constexpr float VEHICLE_BOX_FACTOR = 1.8f;
constexpr float VEHICLE_VIEW_FACTOR = 2.1f;
// Share of the far distance: a half view of 7.56 has its far plane at 15.12 and its near plane at
// about 0.015.
constexpr float NEAR_PLANE_FACTOR = 0.001f;
// Casters nearer than this share of maxDistance get the extra blur.
constexpr float EXTRA_BLUR_SHARE = 0.23f;
// A vehicle's texture is kept while no point of it moved (against the shadow camera) by
// more than this share of a texel of the picture it was drawn from.
constexpr float PICTURE_MOVE_SHARE = 1.0f / 16.0f;
// A vehicle's shadow is drawn while the sphere around the ground it falls on reaches into
// the main camera's last view, grown by this much, and by this share of its distance (the
// camera turning by some 5 degrees).
constexpr float CULL_MARGIN = 4.0f;
constexpr float CULL_TURN = 0.09f;
// Half the diagonal of a cube over half its edge, which turns the query box's half size into the
// radius of a sphere around it.
constexpr float SQRT_THREE = 1.7320508f;
constexpr int32_t SHADOW_LEVEL_RAISED = 6;
constexpr float SHADOW_LEVEL_RAISE = 1.5f;
// Taken from the y of the sun's direction before it is made unit length, so low suns still cast
// short shadows: a level (1, 0, 0) becomes (1, -2, 0), about 63 degrees below the horizon.
constexpr float SUN_LOWER = 2.0f;
constexpr float STRAIGHT_DOWN_NUDGE = -1.001f;
// The probes start this far above the clump's origin, so ground that rises a little above the
// origin is still found by a line that goes down.
constexpr float BOX_PROBE_HEIGHT = 1.5f;
constexpr float ACTOR_PROBE_HEIGHT = 0.5f;
// Keeps the blob quads just above the surface they lie on, as coplanar polygons would flicker
// against it in the depth test.
constexpr float GROUND_LIFT = 0.01f;
// These are cosines between unit normals: 0.99999 is about a quarter of a degree, and
// NORMAL_FLAT's 0.99 is about 8 degrees from upright.
constexpr float NORMAL_SAME = 0.99999f;
constexpr float NORMAL_BLEND = 0.3f;
constexpr float NORMAL_FLAT = 0.99f;
// Cells count along the rows of the atlas, so 7 is column 3 of row 1, with its texture coordinates
// starting at u 0.75 and v 0.25.
constexpr int32_t BOX_BLOB_CELL = 7;
constexpr int32_t ACTOR_BLOB_CELL = 0;
// Quads allocated beyond the count asked for, so that a few more blobs in a later frame do not
// force a new allocation.
constexpr int32_t BLOB_SPARE = 10;
constexpr float QUERY_BOX_FACTOR = 1.3f;
// Cosine limit between a triangle's normal and the light's direction. Faces turned away from the
// light, or lit at less than about 11.5 degrees to their surface, take no vehicle shadow.
constexpr float FACING_LIGHT = -0.2f;
constexpr float VEHICLE_LIFT = 0.005f;
constexpr float PLAYER_PUSH = 0.05f;
constexpr float DEPTH_MIN = -0.3f;
constexpr uint8_t VEHICLE_ALPHA = 192;
constexpr uint8_t PLAYER_ALPHA = 64;
constexpr uint8_t BLOB_ALPHA = 192;
// Above this count another triangle's three vertices would no longer fit, so the batch has to be
// drawn before the next one arrives.
constexpr int32_t PROJECTED_FLUSH = SHADOW_VERTEX_BUFFER - 3;
// The particle atlas is a 4 x 4 grid of cells.
constexpr int32_t ATLAS_CELLS = 4;
// Two triangles sharing the diagonal from corner 0 to corner 2. The corners must therefore run
// around the edge of the quad, as LayBox and LayActor store them.
const RwUInt16 QUAD_INDICES[6] = {0, 1, 2, 0, 2, 3};
// The manager whose render pass is laying its blobs: the ground probe asks its world (the
// level's manager outside a pass). The game is single-threaded.
const ShadowManager* g_PassShadows = nullptr;

RwV3d Add(const RwV3d& a, const RwV3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
RwV3d Sub(const RwV3d& a, const RwV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
RwV3d Scale(const RwV3d& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const RwV3d& a, const RwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
RwV3d Cross(const RwV3d& a, const RwV3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// On a zero, infinite or NaN length this returns false and leaves out untouched. Callers rely on
// that: they put a fallback axis in out first and often ignore the result.
bool Unit(const RwV3d& v, RwV3d* out) {
    const float len = std::sqrt(Dot(v, v));
    if (!(len > 0.0f) || !std::isfinite(len)) return false;
    *out = Scale(v, 1.0f / len);
    return true;
}

void SetState(RwRenderState state, RwUInt32 value) {
    if (RwEngineInstance && RwEngineInstance->dOpenDevice.fpRenderStateSet)
        RwEngineInstance->dOpenDevice.fpRenderStateSet(state, reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
}
void SetRaster(RwRaster* raster) {
    if (RwEngineInstance && RwEngineInstance->dOpenDevice.fpRenderStateSet)
        RwEngineInstance->dOpenDevice.fpRenderStateSet(rwRENDERSTATETEXTURERASTER, raster);
}
// The fallback is what the caller gets when there is no engine or no getter to ask.
RwUInt32 GetState(RwRenderState state, RwUInt32 fallback) {
    RwUInt32 value = fallback;
    if (RwEngineInstance && RwEngineInstance->dOpenDevice.fpRenderStateGet)
        RwEngineInstance->dOpenDevice.fpRenderStateGet(state, &value);
    return value;
}

// The atomic's frame carries the name as its first user-data string.
bool FrameNamed(RwFrame* frame, const char* name) {
    if (!frame || RwFrameGetNumUserDataArrays(frame) < 1) return false;
    const RwUserDataArray* a = RwFrameGetUserDataArray(frame, 0);
    // The format is checked before the read because the entries of a number array must not be
    // taken for string pointers.
    if (RwUserDataArrayGetFormat(a) != rwUSERDATASTRING) return false;
    const RwChar* s = RwUserDataArrayGetString(a, 0);
    return s && std::strcmp(s, name) == 0;
}

// One walk over the clump gathers all three candidates. Vehicles use the largest, actors the root
// and then the largest, the player the root and then the first. All stay null for a clump without
// atomics.
struct AtomicPick {
    RwAtomic* root = nullptr;
    RwAtomic* largest = nullptr;
    RwAtomic* first = nullptr;
};

RwAtomic* PickAtomicCB(RwAtomic* atomic, void* data) {
    auto* pick = static_cast<AtomicPick*>(data);
    if (!pick->first) pick->first = atomic;
    if (!pick->root && FrameNamed(RwAtomicGetFrame(atomic), "root")) pick->root = atomic;
    // The strict comparison keeps the earlier of two atomics with equal radii.
    if (!pick->largest || atomic->boundingSphere.radius > pick->largest->boundingSphere.radius) pick->largest = atomic;
    return atomic;
}

AtomicPick PickAtomics(RwClump* clump) {
    AtomicPick pick;
    RwClumpForAllAtomics(clump, PickAtomicCB, &pick);
    return pick;
}

// The bounding sphere of the atomic in the clump's space.
RwSphere ClumpSpaceSphere(RwClump* clump, RwAtomic* atomic) {
    // Works on a copy, so the atomic's own sphere is not moved. The radius is carried over
    // unchanged: only the centre goes through the matrices.
    RwSphere sphere = atomic->boundingSphere;
    RwFrame* frame = RwAtomicGetFrame(atomic);
    RwFrame* clumpFrame = RwClumpGetFrame(clump);
    if (frame && clumpFrame && frame != clumpFrame) {
        RwMatrix inverse;
        RwMatrixInvert(&inverse, RwFrameGetLTM(clumpFrame));
        RwMatrix toClump;
        // Row-vector order: the atomic's matrix takes the centre to the world, then the clump's
        // inverse brings it into the clump's space. An atomic on the clump's own frame is there
        // already.
        RwMatrixMultiply(&toClump, RwFrameGetLTM(frame), &inverse);
        RwV3dTransformPoint(&sphere.center, &sphere.center, &toClump);
    }
    return sphere;
}

struct BoxGather {
    // The first member is sup, so the box starts inside out and the first sphere gives it its real
    // bounds.
    RwBBox box = {{-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}};
    RwClump* clump = nullptr;
    bool any = false;
};

// Bounds the atomics' spheres, not their vertices, so the box can be larger than the model: a
// sphere of radius 1 at x = 2 covers x from 1 to 3. Returning the atomic keeps the walk going.
RwAtomic* GatherBoxCB(RwAtomic* atomic, void* data) {
    auto* g = static_cast<BoxGather*>(data);
    const RwSphere s = ClumpSpaceSphere(g->clump, atomic);
    const RwV3d lo = {s.center.x - s.radius, s.center.y - s.radius, s.center.z - s.radius};
    const RwV3d hi = {s.center.x + s.radius, s.center.y + s.radius, s.center.z + s.radius};
    g->box.inf = {std::fmin(g->box.inf.x, lo.x), std::fmin(g->box.inf.y, lo.y), std::fmin(g->box.inf.z, lo.z)};
    g->box.sup = {std::fmax(g->box.sup.x, hi.x), std::fmax(g->box.sup.y, hi.y), std::fmax(g->box.sup.z, hi.z)};
    if (!g->any) {
        g->box.inf = lo;
        g->box.sup = hi;
    }
    g->any = true;
    return atomic;
}

// The distance is a fraction of the probe line, 0 at its start and 1 at its end. Starting at 1
// stands for no hit.
struct GroundHit {
    float distance = 1.0f;
    RwV3d normal = {0.0f, 1.0f, 0.0f};
};

// What the collision walk hands to ShadowTriangleCB for one caster. It lives on DrawShadows' stack
// and points into it, so it is valid for that one query.
struct DrawJob {
    ShadowManager* manager;
    const shadowdata* caster;
    const RwMatrix* textureMatrix;
    RwV3d lightDir;
    RwRaster* raster;
};

RwIntersection* ShadowTriangleCB(RwIntersection* intersection, RwWorldSector*, RwCollTriangle* triangle, RwReal,
                                 void* data) {
    auto* job = static_cast<DrawJob*>(data);
    job->manager->ProjectTriangle(job->caster, job->textureMatrix, &job->lightDir, triangle);
    // Checked after every triangle, so ProjectTriangle finds room for the next one however many
    // triangles the query returns. The rest is left for DrawShadows' final flush.
    if (job->manager->projectedCount > PROJECTED_FLUSH) job->manager->FlushProjected(job->raster);
    return intersection;
}

// Stores the float's bits, which makes the key comparison exact: even a change from 0 to -0 counts
// as different and leads to a new picture.
void KeyAdd(std::vector<uint32_t>* key, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    key->push_back(bits);
}
void PlaceAdd(std::vector<float>* place, const RwV3d& v) { place->insert(place->end(), {v.x, v.y, v.z}); }
// Always two words, whatever the pointer size, so that a key has the same layout on 32-bit and
// 64-bit builds.
void KeyAddPointer(std::vector<uint32_t>* key, const void* pointer) {
    const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
    key->push_back(static_cast<uint32_t>(bits));
    key->push_back(static_cast<uint32_t>(bits >> 32));
}

// What a vehicle's picture is drawn from. Exactly: the shadow camera's axes and view size,
// the blur asked for, the device's restores (a restore loses what camera textures held),
// and every atomic's flags and geometry. As placements: every atomic's axes and its place
// relative to the camera (the picture does not change when the vehicle and the camera
// move together).
void PictureKey(const shadowdata* caster, const RwMatrix* camera, float size, bool extraBlur,
                std::vector<uint32_t>* key, std::vector<float>* place) {
    // Clearing keeps the vectors' capacity, so filling the manager's scratch vectors each pass
    // settles without new allocations.
    key->clear();
    place->clear();
    for (const RwV3d* v : {&camera->right, &camera->up, &camera->at})
        for (float f : {v->x, v->y, v->z})
            KeyAdd(key, f);
    KeyAdd(key, size);
    key->push_back(extraBlur ? 1u : 0u);
    key->push_back(RwD3D9Globals.restoreCount);
    for (int i = 0; i < caster->atomics.count; ++i) {
        RwAtomic* atomic = caster->atomics.data[i];
        const RwGeometry* geometry = RwAtomicGetGeometry(atomic);
        key->push_back(static_cast<uint32_t>(RwAtomicGetFlags(atomic)));
        KeyAddPointer(key, geometry);
        key->push_back(geometry ? static_cast<uint32_t>(geometry->flags) : 0u);
        // A frame adds twelve floats, nine for the axes and then three for the offset, the layout
        // PlacesMatch counts on. An atomic without a frame adds none, which changes the size and
        // so fails the match.
        if (RwFrame* frame = RwAtomicGetFrame(atomic)) {
            const RwMatrix* ltm = RwFrameGetLTM(frame);
            PlaceAdd(place, ltm->right);
            PlaceAdd(place, ltm->up);
            PlaceAdd(place, ltm->at);
            PlaceAdd(place, Sub(ltm->pos, camera->pos));
        }
    }
}

// Whether every placement moved no point of the vehicle (within `radius` of its atomics'
// origins) by more than `tolerance`.
bool PlacesMatch(const std::vector<float>& a, const std::vector<float>& b, float radius, float tolerance) {
    // The sizes must agree before the values are compared index by index; a different number of
    // placed atomics is a mismatch.
    if (a.size() != b.size()) return false;
    constexpr size_t AXES = 9, PLACE = 12;
    for (size_t i = 0; i < a.size(); ++i) {
        // A change in an axis moves a point by up to that change times its distance from the
        // origin, so it is weighted by the radius: 0.001 at radius 8 counts as 0.008. Offsets
        // count as they are.
        const float scale = (i % PLACE) < AXES ? radius : 1.0f;
        // Written as a negated comparison so that a NaN also fails the match and has the picture
        // drawn again.
        if (!(std::fabs(a[i] - b[i]) * scale <= tolerance)) return false;
    }
    return true;
}

// Takes a camera apart in whatever state it is, so MakeTextureCamera can also use it on a
// half-built one. The frame is detached before it is destroyed, so that the camera does not point
// at freed memory, and the caller's pointer ends null.
void DestroyCamera(RwCamera*& camera, bool ownRasters) {
    if (!camera) return;
    if (RwWorld* world = RwCameraGetWorld(camera)) RwWorldRemoveCamera(world, camera);
    if (RwFrame* frame = RwCameraGetFrame(camera)) {
        RwCameraSetFrame(camera, nullptr);
        RwFrameDestroy(frame);
    }
    if (ownRasters) {
        if (camera->frameBuffer) RwRasterDestroy(camera->frameBuffer);
        if (camera->zBuffer) RwRasterDestroy(camera->zBuffer);
    }
    camera->frameBuffer = nullptr;
    camera->zBuffer = nullptr;
    RwCameraDestroy(camera);
    camera = nullptr;
}

// A parallel camera of the given size with its frame, z raster and camera-texture frame
// buffer; logs the first piece that cannot be made.
RwCamera* MakeTextureCamera(int32_t size, const char* cameraError, const char* frameError, const char* zError) {
    // Either a complete camera or null comes back: each failure below destroys what was made up to
    // that point.
    RwCamera* camera = RwCameraCreate();
    if (!camera) {
        Log("%s", cameraError);
        return nullptr;
    }
    RwFrame* frame = RwFrameCreate();
    if (!frame) {
        Log("%s", frameError);
        RwCameraDestroy(camera);
        return nullptr;
    }
    RwCameraSetFrame(camera, frame);
    // The raster goes straight into the camera, where DestroyCamera finds and releases it if a
    // later step fails.
    camera->zBuffer = RwRasterCreate(size, size, 0, rwRASTERTYPEZBUFFER);
    if (!camera->zBuffer) {
        Log("%s", zError);
        DestroyCamera(camera, true);
        return nullptr;
    }
    RwCameraSetProjection(camera, rwPARALLEL);
    camera->frameBuffer = RwRasterCreate(size, size, 0, rwRASTERTYPECAMERATEXTURE);
    if (!camera->frameBuffer) {
        Log("%s", cameraError);
        DestroyCamera(camera, true);
        return nullptr;
    }
    return camera;
}

}  // namespace

ShadowManager::~ShadowManager() {
    DestroyCamera(shadowCamera, true);
    DestroyCamera(blurCamera, true);
    if (tempRaster) RwRasterDestroy(tempRaster);
    tempRaster = nullptr;
    // Destroying the texture also destroys its raster, so flashlightRaster is just cleared. The
    // blob raster came from the caller through ShadowScene and is left alone.
    if (flashlightTexture) RwTextureDestroy(flashlightTexture);
    flashlightTexture = nullptr;
    flashlightRaster = nullptr;
    std::free(blobVertices);
    std::free(blobIndices);
    blobVertices = nullptr;
    blobIndices = nullptr;
    for (int i = 0; i < casters.count; ++i) {
        shadowdata* caster = casters.data[i];
        // Vehicles own their rasters. The other kinds borrow blobRaster or flashlightRaster, which
        // many casters may share, so freeing those here would free them more than once.
        if (caster->casterKind == SHADOW_VEHICLE && caster->raster) RwRasterDestroy(caster->raster);
        delete caster;
    }
    casters.Free();
}

// Returns 1 even when pieces are missing. The drawing code tests each piece before use: without
// the shadow camera vehicles get no picture, without the temp raster no extra blur, while the
// blobs need neither.
int32_t ShadowManager::Create(const ShadowScene& level) {
    Log("Initializing shadow ");
    scene = level;
    blobRaster = level.blobRaster;
    shadowCamera = MakeTextureCamera(shadowSize, "Error creating shadow camera", "Error creating shadow camera's frame",
                                     "Error creating ShadowCamera z raster");
    blurCamera =
        MakeTextureCamera(blurSize, "Shadow blur camera failed to initialize",
                          "Shadow blur camera failed to initialize", "Shadow blur camera failed to initialize");
    if (!blurCamera) LogError("Shadow blur camera failed to initialize");
    tempRaster = RwRasterCreate(blurSize, blurSize, 0, rwRASTERTYPECAMERATEXTURE);
    if (!tempRaster) Log("Shadow temp raster could not be created");
    if (shadowCamera && scene.world && !RwWorldAddCamera(scene.world, shadowCamera))
        Log("Error adding shadow camera to world");
    // Sets the global image path, which RwTextureRead then searches for the flashlight texture.
    if (level.particlesFolder) RwImageSetPath(level.particlesFolder);
    flashlightTexture = RwTextureRead("flashlight", nullptr);
    // AddPlayerShadow copies this raster pointer into its caster, so the texture has to be loaded
    // before a player is added.
    if (flashlightTexture) flashlightRaster = RwTextureGetRaster(flashlightTexture);
    if (!flashlightRaster) Log("Couldn't load FlashLightTexture");
    return 1;
}

// The step shared by all four kinds. The manager owns the result. The visible pointer is kept and
// read again in every pass, so the word it points to must outlive the caster; null means the
// caster is never hidden.
shadowdata* ShadowManager::NewCaster(RwClump* clump, int32_t kind, int32_t* visible, float scale) {
    if (!clump) {
        Log("NULL clump in shadowdata");
        return nullptr;
    }
    auto* caster = new (std::nothrow) shadowdata();
    if (!caster) {
        Log("outta memory.. shadow count =%i", casters.count);
        return nullptr;
    }
    caster->casterKind = kind;
    caster->visibleWord = visible;
    caster->casterScale = scale;
    caster->casterClump = clump;
    // The list copies the pointer. When it cannot grow, the caster is deleted here, so a caller
    // that gets null has no caster to release.
    if (!casters.Add(&caster)) {
        Log("outta memory.. shadow count =%i", casters.count);
        delete caster;
        return nullptr;
    }
    return caster;
}

shadowdata* ShadowManager::AddVehicleCaster(RwClump* clump, int32_t* visible, float scale) {
    if (visible) Log("Visible detected");
    if (!clump) {
        Log("NULL clump in shadowdata");
        // Tested here as well as in NewCaster because the atomics are walked before NewCaster is
        // reached.
        return nullptr;
    }
    const AtomicPick pick = PickAtomics(clump);
    if (!pick.largest) return nullptr;
    // Made before the caster joins the list, so a failed raster leaves no caster without a texture
    // behind.
    RwRaster* raster = RwRasterCreate(blurSize, blurSize, 0, rwRASTERTYPECAMERATEXTURE);
    if (!raster) {
        Log("Error creating shadow camera raster");
        return nullptr;
    }
    shadowdata* caster = NewCaster(clump, SHADOW_VEHICLE, visible, scale);
    if (!caster) {
        // The caster did not take ownership, so the raster has to be released here.
        RwRasterDestroy(raster);
        return nullptr;
    }
    caster->raster = raster;
    caster->localSphere = ClumpSpaceSphere(clump, pick.largest);
    caster->boxRadius = pick.largest->boundingSphere.radius * VEHICLE_BOX_FACTOR;
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic* {
            // Atomics without geometry stay out because RenderVehicle reads and changes geometry
            // flags without testing for null. The two lists run in parallel: atomicFlags holds at
            // index i the saved flags of atomic i.
            if (RwAtomicGetGeometry(atomic)) {
                auto* c = static_cast<shadowdata*>(data);
                const int32_t flags = 0;
                c->atomics.Add(&atomic);
                c->atomicFlags.Add(&flags);
            }
            return atomic;
        },
        caster);
    return caster;
}

shadowdata* ShadowManager::AddBoxCaster(RwClump* clump, const RwBBox* box, int32_t* visible, float scale) {
    shadowdata* caster = NewCaster(clump, SHADOW_BOX, visible, scale);
    if (!caster) return nullptr;
    RwBBox b;
    // A box from the caller wins. Otherwise the atomics' spheres are measured, and a clump without
    // atomics gets a zero box, whose four corners fall on one point.
    if (box) {
        b = *box;
    } else {
        BoxGather gather;
        gather.clump = clump;
        RwClumpForAllAtomics(clump, GatherBoxCB, &gather);
        b = gather.any ? gather.box : RwBBox{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    }
    // Stored as front, back, left and right along the clump's axes: z maximum, z minimum, x
    // minimum, x maximum. LayBox indexes the array in this order.
    caster->boxExtents[0] = b.sup.z;
    caster->boxExtents[1] = b.inf.z;
    caster->boxExtents[2] = b.inf.x;
    caster->boxExtents[3] = b.sup.x;
    caster->blobCell = BOX_BLOB_CELL;
    caster->raster = blobRaster;
    return caster;
}

shadowdata* ShadowManager::AddActorCaster(RwClump* clump, int32_t* visible, float scale) {
    shadowdata* caster = NewCaster(clump, SHADOW_ACTOR, visible, scale);
    if (!caster) return nullptr;
    const AtomicPick pick = PickAtomics(clump);
    RwAtomic* main = pick.root;
    if (!main) {
        Log("no root");
        // Without an atomic named root, the largest stands in for the body and sets the size of
        // the blob.
        main = pick.largest;
    }
    if (main) {
        caster->actorRadius = main->boundingSphere.radius;
        caster->localSphere = ClumpSpaceSphere(clump, main);
    }
    caster->blobCell = ACTOR_BLOB_CELL;
    caster->raster = blobRaster;
    return caster;
}

shadowdata* ShadowManager::AddPlayerShadow(RwClump* clump, RwFrame* lightFrame, int32_t* visible, float scale) {
    shadowdata* caster = NewCaster(clump, SHADOW_PLAYER, visible, scale);
    if (!caster) return nullptr;
    const AtomicPick pick = PickAtomics(clump);
    RwAtomic* main = pick.root ? pick.root : pick.first;
    if (main) {
        caster->localSphere = ClumpSpaceSphere(clump, main);
        caster->boxRadius = main->boundingSphere.radius;
    }
    // Kept as a pointer, and its matrix is read on each draw, so the light may move freely but its
    // frame must live as long as the caster.
    caster->lightFrame = lightFrame;
    caster->raster = flashlightRaster;
    caster->projectionSize = scale;
    return caster;
}

// Call it before the clump is destroyed, since a pass follows casterClump without knowing whether
// it still exists. A clump may have several casters; all of them go, and pointers to them returned
// earlier become invalid.
int32_t ShadowManager::RemoveClump(const RwClump* clump) {
    int32_t removed = 0;
    // Runs backwards so that closing the gap moves just the entries already looked at. Removing
    // index 1 of four shifts 2 and 3 down to 1 and 2, and the order is kept.
    for (int i = casters.count - 1; i >= 0; --i) {
        shadowdata* caster = casters.data[i];
        if (caster->casterClump != clump) continue;
        if (caster->casterKind == SHADOW_VEHICLE && caster->raster) RwRasterDestroy(caster->raster);
        delete caster;
        for (int j = i; j + 1 < casters.count; ++j)
            casters.data[j] = casters.data[j + 1];
        --casters.count;
        ++removed;
    }
    return removed;
}

// Drops a line of length projectDistance straight down and moves the point to the nearest hit. On
// a miss it returns 0 and leaves both the point and the normal as they were.
int32_t ShadowManager::GroundProbe(RwV3d* point, RwV3d* normal) const {
    if (!scene.world) return 0;
    RwIntersection line = {};
    line.type = rwINTERSECTLINE;
    line.t.line.start = *point;
    line.t.line.end = {point->x, point->y - projectDistance, point->z};
    GroundHit hit;
    RwCollisionWorldForAllIntersections(
        scene.world, &line,
        [](RwIntersection* i, RwWorldSector*, RwCollTriangle* triangle, RwReal distance,
           void* data) -> RwIntersection* {
            auto* h = static_cast<GroundHit*>(data);
            // Triangles arrive in no useful order, so the walk runs to its end and keeps the
            // nearest.
            if (distance < h->distance) {
                h->distance = distance;
                h->normal = triangle->normal;
            }
            return i;
        },
        &hit);
    if (!(hit.distance < 1.0f)) return 0;
    // Turns the fraction back into a height. From y = 10 with a projectDistance of 20, a hit at
    // 0.25 gives 10 - 5 + 0.01 = 5.01.
    point->y = point->y - hit.distance * projectDistance + GROUND_LIFT;
    if (normal) *normal = hit.normal;
    return 1;
}

// Makes room for count quads, keeping buffers that are already large enough. Old contents are
// dropped, not copied, because DrawShadows rewrites the vertices it uses. On failure the capacity
// is 0 and no blobs are drawn.
int32_t ShadowManager::ShadowBlobBuffers(int32_t count) {
    if (count <= blobCapacity && blobVertices && blobIndices) return 1;
    const int32_t quads = count + BLOB_SPARE;
    std::free(blobVertices);
    std::free(blobIndices);
    blobIndices = nullptr;
    blobCapacity = 0;
    // 16-bit indices reach 65536 vertices: 16384 quads.
    blobVertices = quads * 4 <= 65536
                       ? static_cast<RwIm3DVertex*>(std::calloc(static_cast<size_t>(quads) * 4, sizeof(RwIm3DVertex)))
                       : nullptr;
    if (!blobVertices) {
        Log("********************error could not allocate for verts");
        return 0;
    }
    blobIndices = static_cast<uint16_t*>(std::calloc(static_cast<size_t>(quads) * 6, sizeof(uint16_t)));
    if (!blobIndices) {
        std::free(blobVertices);
        blobVertices = nullptr;
        Log("********************error could not allocate for indices");
        return 0;
    }
    // The indices depend on the quad's number alone, so they are written once per allocation. Quad
    // 2 gets 8, 9, 10, 8, 10, 11.
    for (int32_t q = 0; q < quads; ++q)
        for (int k = 0; k < 6; ++k)
            blobIndices[q * 6 + k] = static_cast<uint16_t>(q * 4 + QUAD_INDICES[k]);
    // The cast loses nothing, as the vertex limit above holds quads to 16384.
    blobCapacity = static_cast<uint16_t>(quads);
    return 1;
}

// Lays the box's footprint on the ground by probing under its four corners separately, so the quad
// follows a slope or a kerb.
void ShadowManager::LayBox(shadowdata* caster) {
    RwFrame* frame = RwClumpGetFrame(caster->casterClump);
    const RwMatrix* m = RwFrameGetLTM(frame);
    // Fallback axes, kept by Unit when the clump stands on end and an axis has no horizontal part
    // left.
    RwV3d forward = {0.0f, 0.0f, 1.0f}, right = {1.0f, 0.0f, 0.0f};
    Unit({m->at.x, 0.0f, m->at.z}, &forward);
    Unit({m->right.x, 0.0f, m->right.z}, &right);
    const float along[4] = {caster->boxExtents[0], caster->boxExtents[0], caster->boxExtents[1], caster->boxExtents[1]};
    const float side[4] = {caster->boxExtents[2], caster->boxExtents[3], caster->boxExtents[3], caster->boxExtents[2]};
    for (int k = 0; k < 4; ++k) {
        RwV3d corner = Add(Add(m->pos, Scale(forward, along[k])), Scale(right, side[k]));
        // All four probes start at one height over the origin, whatever the clump's tilt.
        corner.y = m->pos.y + BOX_PROBE_HEIGHT;
        if (!ShadowGroundProbe(&corner, nullptr)) {
            // One corner without ground, over a ledge for example, drops the whole shadow. The
            // count is raised after all four succeed, so it matches the quads that will be drawn.
            caster->active = 0;
            return;
        }
        caster->quadCorners[k] = corner;
    }
    ++blobCount;
}

// Lays a square of side twice actorRadius on the ground under the origin, tilted to a smoothed
// ground normal so that the blob does not snap when the actor crosses from one triangle to the
// next.
void ShadowManager::LayActor(shadowdata* caster) {
    const RwMatrix* m = RwFrameGetLTM(RwClumpGetFrame(caster->casterClump));
    RwV3d ground = {m->pos.x, m->pos.y + ACTOR_PROBE_HEIGHT, m->pos.z};
    RwV3d n;
    if (!ShadowGroundProbe(&ground, &n)) {
        caster->active = 0;
        // Forgets the held normal, so the next ground found is taken at once instead of being
        // blended with the slope the actor left.
        caster->normalValid = 0;
        return;
    }
    if (!caster->normalValid) {
        caster->groundNormal = n;
        caster->normalValid = 1;
    } else if (Dot(n, caster->groundNormal) <= NORMAL_SAME) {
        // Turns the held normal part of the way each pass. From (0, 1, 0) towards (1, 0, 0) the
        // first step gives (0.3, 1, 0), made unit length, a turn of about 17 degrees.
        Unit(Add(caster->groundNormal, Scale(n, NORMAL_BLEND)), &caster->groundNormal);
    }
    const RwV3d& held = caster->groundNormal;
    RwV3d t1 = {1.0f, 0.0f, 0.0f}, t2 = {0.0f, 0.0f, 1.0f};
    // On nearly flat ground the world axes serve. There the cross product with the up axis is
    // close to zero, and its direction would swing with tiny changes of the normal.
    if (held.y < NORMAL_FLAT) {
        Unit(Cross(held, {0.0f, 1.0f, 0.0f}), &t1);
        RwV3d t;
        // On a slope t1 runs level and t2 points downhill: a normal of (0.6, 0.8, 0) gives t1 =
        // (0, 0, 1) and t2 = (0.8, -0.6, 0).
        if (Unit(Cross(t1, held), &t)) t2 = Scale(t, -1.0f);
    }
    const float r = caster->actorRadius;
    caster->quadCorners[0] = Add(Add(ground, Scale(t2, r)), Scale(t1, r));
    caster->quadCorners[1] = Add(Sub(ground, Scale(t2, r)), Scale(t1, r));
    caster->quadCorners[2] = Sub(Sub(ground, Scale(t2, r)), Scale(t1, r));
    caster->quadCorners[3] = Sub(Add(ground, Scale(t2, r)), Scale(t1, r));
    ++blobCount;
}

// Draws source over the whole of target through the blur camera. The offset is in texture
// coordinates and moves the sampling point diagonally; wherever that point is not a texel's
// centre, the linear filter mixes neighbours, which is the blur. Source and target must differ,
// and no camera update may be open.
int32_t ShadowManager::ShadowCopyBlur(RwRaster* source, RwRaster* target, float offset) {
    if (!blurCamera || !source || !target || !RwEngineInstance || !RwEngineInstance->dOpenDevice.fpIm2DRenderPrimitive)
        return 0;
    RwRaster* kept = blurCamera->frameBuffer;
    // Borrows the camera for another target. The old frame buffer is put back below even when the
    // update does not begin, because the destructor frees whatever the camera holds.
    blurCamera->frameBuffer = target;
    int32_t done = 0;
    if (RwCameraBeginUpdate(blurCamera)) {
        const float w = static_cast<float>(target->width), h = static_cast<float>(target->height);
        const float z = RwEngineInstance->dOpenDevice.zBufferFar;
        const float nearPlane = blurCamera->nearPlane > 0.0f ? blurCamera->nearPlane : 1.0f;
        RwIm2DVertex quad[4];
        const float xs[4] = {0.0f, 0.0f, w, w}, ys[4] = {0.0f, h, 0.0f, h};
        const float us[4] = {offset, offset, 1.0f + offset, 1.0f + offset};
        const float vs[4] = {offset, 1.0f + offset, offset, 1.0f + offset};
        for (int i = 0; i < 4; ++i)
            quad[i] = RwIm2DVertex{xs[i], ys[i], z, 1.0f / nearPlane, 0xFFFFFFFFu, us[i], vs[i]};
        SetState(rwRENDERSTATEZTESTENABLE, 0);
        SetState(rwRENDERSTATETEXTUREFILTER, static_cast<RwUInt32>(rwFILTERLINEAR));
        // One and zero make a plain copy, so nothing the target held before shows through.
        SetState(rwRENDERSTATESRCBLEND, static_cast<RwUInt32>(rwBLENDONE));
        SetState(rwRENDERSTATEDESTBLEND, static_cast<RwUInt32>(rwBLENDZERO));
        SetRaster(source);
        RwEngineInstance->dOpenDevice.fpIm2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4);
        // Unbinds the source, because the next copy may draw into that same raster.
        SetRaster(nullptr);
        // Goes back to the usual alpha blending, not to the states found on entry.
        SetState(rwRENDERSTATESRCBLEND, static_cast<RwUInt32>(rwBLENDSRCALPHA));
        SetState(rwRENDERSTATEDESTBLEND, static_cast<RwUInt32>(rwBLENDINVSRCALPHA));
        SetState(rwRENDERSTATEZTESTENABLE, 1);
        RwCameraEndUpdate(blurCamera);
        done = 1;
    }
    blurCamera->frameBuffer = kept;
    return done;
}

// Aims the shadow camera at the vehicle along the light, stores the projection for DrawShadows,
// and redraws the vehicle's texture if the last picture no longer fits.
void ShadowManager::RenderVehicle(shadowdata* caster, RwFrame* sunFrame, float distance) {
    RwFrame* clumpFrame = RwClumpGetFrame(caster->casterClump);
    RwV3dTransformPoint(&caster->worldCentre, &caster->localSphere.center, RwFrameGetLTM(clumpFrame));
    if (g_LevelIndex == SHADOW_LEVEL_RAISED) caster->worldCentre.y += SHADOW_LEVEL_RAISE;
    // The extra blur is decided by distance whether or not the texture can be drawn.
    const bool extraBlur = distance < maxDistance * EXTRA_BLUR_SHARE;
    // Counts the passes called for, including those of vehicles that turn out to be culled or to
    // keep their picture.
    if (extraBlur) lastExtraBlurs += extraBlurPasses;
    if (!shadowCamera || !shadowCamera->frameBuffer || !caster->raster) return;

    // Without a sun frame the light falls straight down.
    RwV3d at = {0.0f, -1.0f, 0.0f};
    RwV3d sunRight = {1.0f, 0.0f, 0.0f};
    if (sunFrame) {
        const RwMatrix* sun = RwFrameGetLTM(sunFrame);
        at = {sun->at.x, sun->at.y - SUN_LOWER, sun->at.z};
        sunRight = sun->right;
    }
    if (at.y == -1.0f) at.y = STRAIGHT_DOWN_NUDGE;
    Unit(at, &at);
    // Fallback for a light that runs parallel to the sun's right axis, where the cross product is
    // zero.
    RwV3d up = {0.0f, 0.0f, 1.0f};
    Unit(Cross(at, sunRight), &up);
    RwV3d right;
    if (!Unit(Cross(up, at), &right)) right = {1.0f, 0.0f, 0.0f};
    // Half the width of the view. The camera stands s in front of the centre and sees 2s deep, so
    // the vehicle sits in the middle of a cube with edge 2s.
    const float s = caster->casterScale * caster->boxRadius * VEHICLE_VIEW_FACTOR;
    // The ground the shadow can fall on (the box the draw gathers triangles in) out of the
    // main camera's view: nothing of it would be seen, so nothing is drawn. The view is the
    // one last drawn: the sphere is grown for the camera's move before the next.
    if (scene.camera) {
        const float r = caster->boxRadius * caster->casterScale * QUERY_BOX_FACTOR;
        // The sphere is centred halfway along the light's path and holds the box's half diagonal
        // plus half that path. With r = 4, projectDistance 20 and a distance of 20, the radius is
        // 6.93 + 10 + 4 + 1.8, about 22.7.
        const RwSphere reach = {Add(caster->worldCentre, Scale(at, projectDistance * 0.5f)),
                                r * SQRT_THREE + projectDistance * 0.5f + CULL_MARGIN + distance * CULL_TURN};
        if (RwCameraFrustumTestSphere(scene.camera, &reach) == rwSPHEREOUTSIDE) {
            // Keeps DrawShadows from using this caster. The picture and its key stay, so a vehicle
            // that comes back into view unchanged needs no new drawing.
            caster->active = 0;
            return;
        }
    }
    RwMatrix* m = RwFrameGetMatrix(RwCameraGetFrame(shadowCamera));
    m->right = right;
    m->up = up;
    m->at = at;
    m->pos = Sub(caster->worldCentre, Scale(at, s));
    // The axes were written directly, so the matrix must refresh its own flags, and the frame must
    // be marked dirty for its LTM to follow.
    RwMatrixUpdate(m);
    RwFrameMarkDirty(RwCameraGetFrame(shadowCamera));
    RwCameraSetFarClipPlane(shadowCamera, 2.0f * s);
    RwCameraSetNearClipPlane(shadowCamera, 2.0f * s * NEAR_PLANE_FACTOR);
    const RwV2d window = {s, s};
    RwCameraSetViewWindow(shadowCamera, &window);
    // Stored before the early return below: a vehicle that keeps its picture while driving still
    // needs this pass's matrix, or its shadow would stay where the picture was drawn.
    caster->lightMatrix = *m;
    caster->projectionSize = shadowCamera->viewWindow.x;

    // A vehicle standing as it stood for the texture (only moved, or not at all) keeps it:
    // drawing it costs the device several waits for its rasterizer.
    PictureKey(caster, m, s, extraBlur, &scratchKey_, &scratchPlace_);
    // World size of one picture texel. With a half view of 8 and a shadowSize of 256, say, it is
    // 0.0625, and movements up to about 0.004 keep the picture.
    const float texel = 2.0f * s / static_cast<float>(shadowSize);
    if (!caster->pictureKey.empty() && caster->pictureKey == scratchKey_ &&
        PlacesMatch(caster->picturePlace, scratchPlace_, s, texel * PICTURE_MOVE_SHARE))
        return;
    // An empty key never matches, so if any step below fails the next pass draws the picture
    // again.
    caster->pictureKey.clear();
    ++lastPictures;
    bool drawn = false;

    for (int i = 0; i < caster->atomics.count; ++i) {
        RwGeometry* g = RwAtomicGetGeometry(caster->atomics.data[i]);
        caster->atomicFlags.data[i] = static_cast<int32_t>(g->flags);
        // Lighting is off for this one render, which leaves the sun and lamps out of the
        // silhouette. The saved flags go back after the update, whether or not it opened, so the
        // normal view stays lit.
        g->flags &= ~static_cast<RwUInt32>(rwGEOMFLAGLIGHTING);
    }
    // The background starts white so that the inversion below turns it black, which DrawShadows'
    // blend takes as no shadow.
    RwRGBA white = {255, 255, 255, 0};
    RwCameraClear(shadowCamera, &white, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
    if (RwCameraBeginUpdate(shadowCamera)) {
        RwClumpRender(caster->casterClump);
        // Invert: the vehicle becomes light on black.
        if (RwEngineInstance->dOpenDevice.fpIm2DRenderPrimitive) {
            const float w = static_cast<float>(shadowCamera->frameBuffer->width);
            const float h = static_cast<float>(shadowCamera->frameBuffer->height);
            RwIm2DVertex quad[4];
            const float xs[4] = {0.0f, 0.0f, w, w}, ys[4] = {0.0f, h, 0.0f, h};
            for (int i = 0; i < 4; ++i)
                quad[i] = RwIm2DVertex{xs[i], ys[i], RwEngineInstance->dOpenDevice.zBufferNear, 1.0f, 0xFFFFFFFFu,
                                       0.0f,  0.0f};
            // The device blends only with vertex alpha on, and the clump's opaque
            // materials leave it off: without it the quad would paint the picture white.
            const RwUInt32 vertexAlpha = GetState(rwRENDERSTATEVERTEXALPHAENABLE, 0);
            SetState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
            // A white quad times one minus the picture: white background 255 becomes 0, and a dark
            // texel of 51 becomes 204. The brighter the result, the darker the ground will be.
            SetState(rwRENDERSTATESRCBLEND, static_cast<RwUInt32>(rwBLENDINVDESTCOLOR));
            SetState(rwRENDERSTATEDESTBLEND, static_cast<RwUInt32>(rwBLENDZERO));
            SetState(rwRENDERSTATEZTESTENABLE, 0);
            SetRaster(nullptr);
            RwEngineInstance->dOpenDevice.fpIm2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4);
            SetState(rwRENDERSTATEZTESTENABLE, 1);
            SetState(rwRENDERSTATESRCBLEND, static_cast<RwUInt32>(rwBLENDSRCALPHA));
            SetState(rwRENDERSTATEDESTBLEND, static_cast<RwUInt32>(rwBLENDINVSRCALPHA));
            SetState(rwRENDERSTATEVERTEXALPHAENABLE, vertexAlpha);
        }
        if (!RwCameraEndUpdate(shadowCamera))
            Log("Error occured ending ShadowCam update");
        else
            drawn = true;
    } else {
        Log("Shadowcam RwCameraBeginUpdate(ShadowCamera) didn't open");
    }
    for (int i = 0; i < caster->atomics.count; ++i)
        RwAtomicGetGeometry(caster->atomics.data[i])->flags = static_cast<RwUInt32>(caster->atomicFlags.data[i]);
    // The copy stands before the && so that it runs even after a failed drawing; the same holds
    // for the extra blur.
    drawn =
        ShadowCopyBlur(shadowCamera->frameBuffer, caster->raster, 0.5f / static_cast<float>(caster->raster->width)) &&
        drawn;
    if (extraBlur) drawn = ShadowExtraBlur(caster->raster) && drawn;
    // Only a texture drawn whole is kept for the next passes.
    if (drawn) {
        // Swapping hands the old key's storage to the scratch vectors, which saves a copy and an
        // allocation.
        caster->pictureKey.swap(scratchKey_);
        caster->picturePlace.swap(scratchPlace_);
    }
}

// Each pass goes to the temp raster with a shift of one texel and back without one, so the result
// ends in the caster's own raster. A failed copy does not stop the rest but makes the result 0.
int32_t ShadowManager::ShadowExtraBlur(RwRaster* raster) {
    if (!tempRaster || !raster) return 0;
    int32_t done = 1;
    for (int pass = 0; pass < extraBlurPasses; ++pass) {
        done &= ShadowCopyBlur(raster, tempRaster, 1.0f / static_cast<float>(tempRaster->width));
        done &= ShadowCopyBlur(tempRaster, raster, 0.0f);
    }
    return done;
}

// Clears the counters, decides each caster's active flag afresh and prepares the active ones. Last
// frame's flags do not carry over.
void ShadowManager::RenderPass(RwFrame* sunFrame) {
    blobCount = 0;
    lastExtraBlurs = 0;
    lastPictures = 0;
    RwV3d camPos = {0.0f, 0.0f, 0.0f}, camAt = {0.0f, 0.0f, 1.0f};
    if (scene.camera && RwCameraGetFrame(scene.camera)) {
        const RwMatrix* m = RwFrameGetLTM(RwCameraGetFrame(scene.camera));
        camPos = m->pos;
        camAt = m->at;
    }
    // Measuring from two units behind the camera keeps the shadow of a caster just behind the
    // viewer: looking along z from the origin, one at z = -1 still counts as in front.
    const RwV3d p = Sub(camPos, Scale(camAt, 2.0f));
    g_PassShadows = this;
    for (int i = 0; i < casters.count; ++i) {
        shadowdata* caster = casters.data[i];
        caster->active = 0;
        const bool hidden = caster->visibleWord && *caster->visibleWord == 0;
        // The player's light shape depends on its visibility word alone; its placement is worked
        // out in DrawShadows.
        if (caster->casterKind == SHADOW_PLAYER) {
            caster->active = hidden ? 0 : 1;
            continue;
        }
        if (hidden) continue;
        RwFrame* frame = RwClumpGetFrame(caster->casterClump);
        if (!frame) continue;
        const RwV3d d = Sub(RwFrameGetLTM(frame)->pos, p);
        const float distance = std::sqrt(Dot(d, d));
        RwV3d dir;
        // Behind the camera (or on its point) or too far: no shadow.
        if (!Unit(d, &dir) || Dot(camAt, dir) < 0.0f || distance >= maxDistance) continue;
        // Set before the call because the preparing method may take it back, when there is no
        // ground or the shadow is out of view.
        caster->active = 1;
        if (caster->casterKind == SHADOW_VEHICLE)
            RenderVehicle(caster, sunFrame, distance);
        else if (caster->casterKind == SHADOW_BOX)
            LayBox(caster);
        else
            LayActor(caster);
    }
    g_PassShadows = nullptr;
    // Sized once the blobs are counted, so DrawShadows finds a quad's space for each of them.
    ShadowBlobBuffers(blobCount);
}

// Adds one world triangle to the batch, textured by where its corners fall in the light's view.
// Returns 0 when the triangle is turned down or the batch is full.
int32_t ShadowManager::ProjectTriangle(const shadowdata* caster, const RwMatrix* textureMatrix, const RwV3d* lightDir,
                                       const RwCollTriangle* triangle) {
    const bool vehicle = caster->casterKind == SHADOW_VEHICLE;
    if (vehicle && Dot(triangle->normal, *lightDir) > FACING_LIGHT) return 0;
    RwV3d corners[3], mapped[3];
    bool depthOk = false, uOk = false, vOk = false;
    for (int k = 0; k < 3; ++k) {
        // Copied before being moved, because the vertices belong to the world's collision data.
        corners[k] = *triangle->vertices[k];
        if (vehicle)
            corners[k].y += VEHICLE_LIFT;
        else
            corners[k] = Add(corners[k], Scale(triangle->normal, PLAYER_PUSH));
        RwV3dTransformPoint(&mapped[k], &corners[k], textureMatrix);
        // Depth is in units of the half view and starts at the shadow camera, so the vehicle's
        // centre lies at 1 and the limit is a little behind the camera. Depth, u and v may each be
        // met by a different corner.
        depthOk = depthOk || mapped[k].z >= DEPTH_MIN;
        uOk = uOk || (mapped[k].x >= 0.0f && mapped[k].x <= 1.0f);
        vOk = vOk || (mapped[k].y >= 0.0f && mapped[k].y <= 1.0f);
    }
    if (vehicle && !(depthOk && uOk && vOk)) return 0;
    if (projectedCount + 3 > SHADOW_VERTEX_BUFFER) return 0;
    const uint8_t alpha = vehicle ? VEHICLE_ALPHA : PLAYER_ALPHA;
    for (int k = 0; k < 3; ++k) {
        RwIm3DVertex& v = projected[projectedCount++];
        RwIm3DVertexSetPos(&v, corners[k].x, corners[k].y, corners[k].z);
        RwIm3DVertexSetNormal(&v, triangle->normal.x, triangle->normal.y, triangle->normal.z);
        RwIm3DVertexSetRGBA(&v, 255, 255, 255, alpha);
        RwIm3DVertexSetU(&v, mapped[k].x);
        RwIm3DVertexSetV(&v, mapped[k].y);
    }
    return 1;
}

// Immediate-mode drawing needs an open camera update; without one the batch is thrown away. The
// count returns to 0 in either case, which is what makes room for further triangles.
void ShadowManager::FlushProjected(RwRaster* raster) {
    if (projectedCount > 0 && RwEngineInstance && RwEngineInstance->curCamera) {
        SetRaster(raster);
        // No matrix is passed because the vertices are already in world space.
        if (RwIm3DTransform(projected, static_cast<RwUInt32>(projectedCount), nullptr, rwIM3DVERTEXUV)) {
            RwIm3DRenderPrimitive(rwPRIMTYPETRILIST);
            RwIm3DEnd();
        }
    }
    projectedCount = 0;
}

void ShadowManager::DrawShadows() {
    // The caller's blending is kept for the player's light and the blobs, and put back after the
    // vehicles have used their own.
    const RwUInt32 src = GetState(rwRENDERSTATESRCBLEND, rwBLENDSRCALPHA);
    const RwUInt32 dest = GetState(rwRENDERSTATEDESTBLEND, rwBLENDINVSRCALPHA);
    // Corners outside the picture have coordinates below 0 or above 1. Clamping repeats the border
    // there, where wrapping would show the shadow a second time.
    SetState(rwRENDERSTATETEXTUREADDRESS, static_cast<RwUInt32>(rwTEXTUREADDRESSCLAMP));
    SetState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
    SetState(rwRENDERSTATETEXTUREFILTER, static_cast<RwUInt32>(rwFILTERLINEAR));
    bool blobs = false;
    for (int i = 0; i < casters.count; ++i) {
        shadowdata* caster = casters.data[i];
        if (!caster->active) continue;
        if (caster->casterKind == SHADOW_BOX || caster->casterKind == SHADOW_ACTOR) {
            // Blobs share one raster and one blend, so they wait for a single batch at the end.
            blobs = true;
            continue;
        }
        const bool vehicle = caster->casterKind == SHADOW_VEHICLE;
        if (!caster->raster || !scene.world) continue;
        if (vehicle) {
            SetState(rwRENDERSTATESRCBLEND, static_cast<RwUInt32>(rwBLENDZERO));
            // Multiplies the screen by one minus the texture: black leaves the ground as it is,
            // and brighter texels darken it.
            SetState(rwRENDERSTATEDESTBLEND, static_cast<RwUInt32>(rwBLENDINVSRCCOLOR));
        } else {
            SetState(rwRENDERSTATESRCBLEND, src);
            SetState(rwRENDERSTATEDESTBLEND, dest);
            if (!caster->lightFrame) continue;
            const RwMatrix* clumpLtm = RwFrameGetLTM(RwClumpGetFrame(caster->casterClump));
            RwV3dTransformPoint(&caster->worldCentre, &caster->localSphere.center, clumpLtm);
        }
        const RwMatrix light = vehicle ? caster->lightMatrix : *RwFrameGetLTM(caster->lightFrame);
        const float s = vehicle ? caster->projectionSize : caster->casterScale;
        if (!(s > 0.0f)) continue;
        // The player's scale also lengthens the reach: a projectDistance of 20 at scale 2 searches
        // 40 units ahead. The job below still gets the unscaled direction.
        const RwV3d lightDir = vehicle ? light.at : Scale(light.at, caster->casterScale);
        RwMatrix textureMatrix;
        if (!RwMatrixInvert(&textureMatrix, &light)) continue;
        // With the shift below, light space x and y from -s to s become texture coordinates from 1
        // to 0. At s = 8, x = 4 gives -0.25 + 0.5 = 0.25. The post order matters: scaling after
        // the shift would scale the shift too.
        const RwV3d scale = {-0.5f / s, -0.5f / s, 1.0f / s};
        RwMatrixScale(&textureMatrix, &scale, rwCOMBINEPOST);
        const RwV3d shift = {0.5f, 0.5f, 0.0f};
        RwMatrixTranslate(&textureMatrix, &shift, rwCOMBINEPOST);

        const float r = caster->boxRadius * caster->casterScale * QUERY_BOX_FACTOR;
        RwBBox box = {{caster->worldCentre.x + r, caster->worldCentre.y + r, caster->worldCentre.z + r},
                      {caster->worldCentre.x - r, caster->worldCentre.y - r, caster->worldCentre.z - r}};
        // Ground above the vehicle's centre cannot catch its shadow, so the query starts there and
        // not at the top of the box.
        if (vehicle) box.sup.y = caster->worldCentre.y;
        const RwV3d reach = Scale(lightDir, projectDistance);
        const RwV3d far = Add(caster->worldCentre, reach);
        // Stretches the box to the point where the light's reach ends, so that triangles between
        // the caster and that point are gathered.
        box.sup = {std::fmax(box.sup.x, far.x), std::fmax(box.sup.y, far.y), std::fmax(box.sup.z, far.z)};
        box.inf = {std::fmin(box.inf.x, far.x), std::fmin(box.inf.y, far.y), std::fmin(box.inf.z, far.z)};
        RwIntersection query = {};
        query.type = rwINTERSECTBOX;
        query.t.box = box;
        DrawJob job = {this, caster, &textureMatrix, light.at, caster->raster};
        projectedCount = 0;
        RwCollisionWorldForAllIntersections(scene.world, &query, ShadowTriangleCB, &job);
        // Draws what is left after the flushes made during the walk.
        FlushProjected(caster->raster);
    }
    SetState(rwRENDERSTATESRCBLEND, src);
    SetState(rwRENDERSTATEDESTBLEND, dest);
    if (!blobs || !blobVertices || !blobIndices || blobCount == 0) return;
    // The blobs test depth but do not write it, so overlapping ones do not cut into each other.
    SetState(rwRENDERSTATEZWRITEENABLE, 0);
    SetRaster(blobRaster);
    int32_t quads = 0;
    // The bound on quads keeps the writes inside the buffer whatever the active flags say.
    for (int i = 0; i < casters.count && quads < blobCapacity; ++i) {
        const shadowdata* caster = casters.data[i];
        if (!caster->active || (caster->casterKind != SHADOW_BOX && caster->casterKind != SHADOW_ACTOR)) continue;
        const float cell = 1.0f / ATLAS_CELLS;
        // Column and row from the cell number: cell 7 gives 7 % 4 = 3 and 7 / 4 = 1, so u starts
        // at 0.75 and v at 0.25.
        const float u0 = static_cast<float>(caster->blobCell % ATLAS_CELLS) * cell;
        const float v0 = static_cast<float>(caster->blobCell / ATLAS_CELLS) * cell;
        const float us[4] = {u0, u0, u0 + cell, u0 + cell}, vs[4] = {v0, v0 + cell, v0 + cell, v0};
        for (int k = 0; k < 4; ++k) {
            RwIm3DVertex& v = blobVertices[quads * 4 + k];
            RwIm3DVertexSetPos(&v, caster->quadCorners[k].x, caster->quadCorners[k].y, caster->quadCorners[k].z);
            RwIm3DVertexSetNormal(&v, 0.0f, 1.0f, 0.0f);
            // Black vertices darken whatever the atlas cell shows, and the alpha caps how dark a
            // blob can get.
            RwIm3DVertexSetRGBA(&v, 0, 0, 0, BLOB_ALPHA);
            RwIm3DVertexSetU(&v, us[k]);
            RwIm3DVertexSetV(&v, vs[k]);
        }
        ++quads;
    }
    if (quads > 0 && RwEngineInstance && RwEngineInstance->curCamera &&
        RwIm3DTransform(blobVertices, static_cast<RwUInt32>(quads * 4), nullptr, rwIM3DVERTEXUV)) {
        RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, blobIndices, quads * 6);
        RwIm3DEnd();
    }
    // Leaves fixed states behind, with vertex alpha off and depth writing on, not the ones found
    // on entry.
    SetState(rwRENDERSTATEVERTEXALPHAENABLE, 0);
    SetState(rwRENDERSTATEZWRITEENABLE, 1);
}

// Replaces the manager from before, whose casters are deleted with it, so shadowdata pointers from
// an earlier level become invalid. A null level gives a default scene. The result is 0 if the
// manager cannot be allocated.
int32_t ShadowInit(const ShadowScene* level) {
    ShadowShutdown();
    g_ShadowManager = new (std::nothrow) ShadowManager();
    if (!g_ShadowManager) return 0;
    return g_ShadowManager->Create(level ? *level : ShadowScene{});
}

void ShadowShutdown() {
    delete g_ShadowManager;
    g_ShadowManager = nullptr;
}

// Belongs before the main camera's update in a frame; ShadowUpdate follows inside it.
void ShadowRender(RwFrame* sunFrame) {
    if (g_ShadowManager) g_ShadowManager->RenderPass(sunFrame);
}

void ShadowUpdate() {
    if (g_ShadowManager) g_ShadowManager->DrawShadows();
}

// Null means no manager or a failed setup. The caster stays the manager's, so callers must not
// delete it, and its pointer ends with ShadowRemoveClump or ShadowShutdown.
shadowdata* AddVehicleShadow(RwClump* clump, int32_t* visible, float scale) {
    return g_ShadowManager ? g_ShadowManager->AddVehicleCaster(clump, visible, scale) : nullptr;
}

shadowdata* AddBoxShadow(RwClump* clump, const RwBBox* box, int32_t* visible, float scale) {
    return g_ShadowManager ? g_ShadowManager->AddBoxCaster(clump, box, visible, scale) : nullptr;
}

shadowdata* AddActorShadow(RwClump* clump, int32_t* visible, float scale) {
    return g_ShadowManager ? g_ShadowManager->AddActorCaster(clump, visible, scale) : nullptr;
}

int32_t ShadowRemoveClump(const RwClump* clump) { return g_ShadowManager ? g_ShadowManager->RemoveClump(clump) : 0; }

// During a pass the manager that runs it answers, even if it is not the global one, so LayBox and
// LayActor probe their own manager's world. Without a manager the result is 0 and the point stays
// put.
int32_t ShadowGroundProbe(RwV3d* point, RwV3d* normal) {
    const ShadowManager* shadows = g_PassShadows ? g_PassShadows : g_ShadowManager;
    return shadows ? shadows->GroundProbe(point, normal) : 0;
}
