/*
 * Projects a square image onto the triangles around a hit point and keeps the result as a list of
 * coloured, textured triangles. A request is checked, a Decal is made in the record of its image,
 * and a collision query feeds triangles to one of the two callbacks, which fill the decal. Update
 * then ages the decals, moves the atomic ones and writes vertices into the record's buffer; Render
 * reads just that buffer, so a new decal shows after the next Update. Slots in the buffer follow
 * the order of the record's decals, which is why removing one forces those after it to be
 * rewritten.
 */
#include "game/effects/decal_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "app/log.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_texture.h"
#include "engine/core/rw_v3d.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "game/effects/effect_draw.h"
#include "game/effects/particle_setup.h"
#include "game/level/scene.h"
#include "game/level/vec3.h"

// Null before CreateDecals, after DestroyDecals and when the allocation failed; the free functions
// at the end test it for that reason.
DecalManager* gDecalManager = nullptr;

namespace {

// Past this the normal is within about 8 degrees of vertical, and its cross product with the y
// axis becomes too short to give a steady direction.
constexpr float POLE_Y = 0.99f;
// A triangle is taken when the dot product of the projection direction and its normal is at most
// this, so faces seen edge-on, which would smear the image, are left out.
constexpr float FACING_LIMIT = -0.1f;
// World decals are raised this far along the triangle's normal so that they do not fight with the
// surface for depth.
constexpr float SURFACE_LIFT = 0.02f;
constexpr float CAMERA_PULL = 0.02f;
// The search box of a world decal is centred this many sizes back from the hit, against the
// normal.
constexpr float CENTRE_BACK = 1.5f;
constexpr float BOX_REACH = 3.0f;
constexpr float SPHERE_REACH = 5.0f;
// One over DECAL_FADE_TIME, so that the fade starts at full alpha; the two must change together.
constexpr float FADE_RATE = 0.2f;
constexpr int BUFFER_HEADROOM = 10;
constexpr int BONE_SLOTS = 4;
// Bones whose poses a moving decal works out once per update; a bone past them is posed
// for each corner it moves.
constexpr int MAX_CACHED_BONES = 64;
constexpr int BONE_INDEX_BITS = 8;
constexpr uint32_t BONE_INDEX_MASK = 0xFF;
constexpr RwUInt32 DECAL_BATCH_FLAGS = rwIM3DVERTEXUV | rwIM3DVERTEXXYZ | rwIM3DVERTEXRGBA;
// Whole triangles per batch: a batch takes at most rwIM3DMAXVERTICES vertices.
constexpr int BATCH_TRIANGLES = static_cast<int>(rwIM3DMAXVERTICES / 3);

// The projection square of a decal: half-width size around the hit point, facing n.
struct Projection {
    // The vectors are in world space; at is the unit direction into the surface, and u falls along
    // right as v falls along up.
    RwV3d right, up, at, hit;
    float size;

    // The hit maps to the middle of the image and w is the depth in sizes. With size 2, a point 1
    // unit along right gets u = 0.5 - 0.5 * 1 / 2 = 0.25; at 2 units u reaches 0, the edge.
    DecalUVW Map(const RwV3d& p) const {
        const RwV3d d = Vec3Sub(p, hit);
        return {0.5f - 0.5f * Vec3Dot(right, d) / size, 0.5f - 0.5f * Vec3Dot(up, d) / size, Vec3Dot(at, d) / size};
    }
};

// Both decal kinds take the same basis; at the poles the square lies flat on x and z.
Projection MakeProjection(const RwV3d& n, const RwV3d& hit, float size) {
    // The normal must already be a unit vector, since it is stored as at and the distances in Map
    // are measured with it.
    Projection p = {{}, {}, n, hit, size};
    if (n.y < -POLE_Y) {
        p.right = {1.0f, 0.0f, 0.0f};
        p.up = {0.0f, 0.0f, 1.0f};
    } else if (n.y > POLE_Y) {
        p.right = {1.0f, 0.0f, 0.0f};
        p.up = {0.0f, 0.0f, -1.0f};
    } else {
        // The normal (0, 0, 1) gives right (-1, 0, 0) and up (0, -1, 0).
        p.right = Vec3Unit(Vec3Cross(n, {0.0f, 1.0f, 0.0f}));
        p.up = Vec3Unit(Vec3Cross(n, p.right));
    }
    return p;
}

// Carried through the engine's void pointer to the callbacks. It lives on the caller's stack for
// the length of one query; atomicMatrix is null for a world decal.
struct DecalBuild {
    Decal* decal;
    Projection projection;
    const RwMatrix* atomicMatrix;
};

// The decal owns the triangle. The block is zeroed, so a world triangle keeps null local vertices;
// on failure nothing is left allocated and the decal just lacks that triangle.
DecalTriangle* NewTriangle(Decal* decal) {
    auto* triangle = static_cast<DecalTriangle*>(RwCalloc(1, sizeof(DecalTriangle), 0));
    if (!triangle) return nullptr;
    if (!decal->triangles.Add(&triangle)) {
        RwFree(triangle);
        return nullptr;
    }
    return triangle;
}

// The decal must already be out of its record's list. Its destructor is called by hand because the
// object was built inside an RwCalloc block.
void FreeDecal(Decal* decal) {
    for (int i = decal->triangles.count - 1; i >= 0; --i)
        RwFree(decal->triangles.data[i]);
    decal->~Decal();
    RwFree(decal);
}

// Takes the decal out of its record; the vertices of the decals after it are left where
// they were, for the caller to rewrite.
void DropDecalAt(DecalTexture* record, int i) {
    Decal* decal = record->decals.data[i];
    record->decals.RemoveAt(i);
    FreeDecal(decal);
}

// For removals outside the update's own walk: the dirty flag makes the next update rewrite the
// whole buffer.
void RemoveDecalAt(DecalTexture* record, int i) {
    DropDecalAt(record, i);
    record->dirty = 1;
}

void RemoveAllDecals(DecalTexture* record) {
    // Walking backwards keeps the indices still to be visited valid while entries are removed.
    for (int i = record->decals.count - 1; i >= 0; --i)
        RemoveDecalAt(record, i);
}

// A validated request: the record and the unit normal, or null.
DecalTexture* CheckRequest(DecalManager* manager, const RwV3d* normal, const RwV3d* position, float size,
                           int32_t* textureIndex, RwV3d* unitNormal) {
    if (!manager || manager->textures.count == 0 || !normal || !position) return nullptr;
    // Written as a negated comparison so that a size that is not a number is refused too.
    if (!(size > 0.0f) || !std::isfinite(size) || !Vec3Finite(*normal) || !Vec3Finite(*position)) return nullptr;
    *unitNormal = Vec3Unit(*normal);
    // A normal with no length gives no direction to project along.
    if (Vec3Dot(*unitNormal, *unitNormal) == 0.0f) return nullptr;
    *textureIndex = std::clamp(*textureIndex, 0, manager->textures.count - 1);
    // The index was clamped in the caller's variable as well, so the decal stores the one in use:
    // with three images, 7 becomes 2 and -1 becomes 0.
    return manager->textures.data[*textureIndex];
}

// Makes a decal owned by the record, still without triangles; the caller fills it through a
// collision query. Null when memory runs out.
Decal* NewDecal(DecalTexture* record, int32_t state, const RwRGBA* colour, float size, int32_t textureIndex) {
    void* block = RwCalloc(1, sizeof(Decal), 0);
    if (!block) return nullptr;
    auto* decal = new (block) Decal{};
    decal->state = state;
    decal->size = size;
    decal->projectionSize = size;
    decal->colour = colour ? *colour : RwRGBA{255, 255, 255, DECAL_ALPHA};
    // The alpha of the caller's colour is replaced, because the fade in UpdateRecord works down
    // from DECAL_ALPHA.
    decal->colour.alpha = DECAL_ALPHA;
    decal->textureIndex = textureIndex;
    decal->life = DECAL_LIFE;
    // A new decal goes at the end of its record: its own vertices are the only ones to write.
    decal->changed = 1;
    if (!record->decals.Add(&decal)) {
        FreeDecal(decal);
        return nullptr;
    }
    return decal;
}

// Applies a first and then b, as RenderWare multiplies matrices; the bone poses depend on that
// order.
RwMatrix Multiply(const RwMatrix& a, const RwMatrix& b) {
    RwMatrix out = {};
    RwMatrixMultiply(&out, &a, &b);
    return out;
}

// Moves an atomic decal's corners onto the atomic's current pose, pulled towards the camera.
void FollowAtomic(DecalManager* manager, Decal* decal) {
    RwFrame* frame = RwAtomicGetFrame(decal->atomic);
    if (!frame) return;
    const RwMatrix* ltm = RwFrameGetLTM(frame);
    // Lacking any of these, a skinned atomic is followed like a rigid one, through its own matrix.
    const bool skinned = decal->skin && decal->hierarchy && decal->vertexArray && decal->geometry;
    // Each bone's pose (its inverse rest matrix times its frame's matrix), made once for the
    // decal rather than once for every corner it moves.
    RwMatrix poses[MAX_CACHED_BONES];
    // A bone without a frame stays false here and adds nothing to the corners, so its unset matrix
    // is not read.
    bool posed[MAX_CACHED_BONES] = {};
    // With 80 nodes and 80 skin bones this is 64, and bones 64 to 79 are posed in the corner loop
    // instead.
    const int cached =
        skinned ? std::min({decal->hierarchy->numNodes, static_cast<int>(decal->skin->numBones), MAX_CACHED_BONES}) : 0;
    for (int bone = 0; bone < cached; ++bone) {
        RwFrame* boneFrame = decal->hierarchy->pNodeInfo[bone].pFrame;
        if (!boneFrame) continue;
        poses[bone] = Multiply(decal->inverseBoneMatrices[bone], *RwFrameGetLTM(boneFrame));
        posed[bone] = true;
    }
    for (int t = 0; t < decal->triangles.count; ++t) {
        DecalTriangle* triangle = decal->triangles.data[t];
        for (int k = 0; k < 3; ++k) {
            if (!skinned) {
                // The local vertices are pointers kept from the collision query, so what they
                // point to must outlive the decal or the decal must be ended first.
                if (triangle->localVertices[k])
                    RwV3dTransformPoint(&triangle->worldVertices[k], triangle->localVertices[k], ltm);
                continue;
            }
            if (triangle->triangleIndex < 0 || triangle->triangleIndex >= decal->geometry->numTriangles) continue;
            const int vertex = decal->geometry->triangles[triangle->triangleIndex].vertIndex[k];
            const RwV3d& rest = decal->vertexArray[vertex];
            RwV3d sum = {0.0f, 0.0f, 0.0f};
            for (int slot = 0; slot < BONE_SLOTS; ++slot) {
                // Four bone indices are packed in one word, lowest byte first: 0x00000502 gives
                // bone 2 in slot 0, bone 5 in slot 1 and 0 in the last two.
                const auto bone =
                    static_cast<int>((decal->boneIndices[vertex] >> (BONE_INDEX_BITS * slot)) & BONE_INDEX_MASK);
                // Zero after the first slot means an unused slot; in slot 0 it is the real bone 0.
                if (slot > 0 && bone == 0) continue;
                if (bone >= decal->hierarchy->numNodes || bone >= static_cast<int>(decal->skin->numBones)) continue;
                RwV3d moved;
                if (bone < cached) {
                    if (!posed[bone]) continue;
                    RwV3dTransformPoint(&moved, &rest, &poses[bone]);
                } else {
                    RwFrame* boneFrame = decal->hierarchy->pNodeInfo[bone].pFrame;
                    if (!boneFrame) continue;
                    const RwMatrix m = Multiply(decal->inverseBoneMatrices[bone], *RwFrameGetLTM(boneFrame));
                    RwV3dTransformPoint(&moved, &rest, &m);
                }
                // Weights lie four to a vertex, so vertex 10 with slot 2 reads weight 42.
                sum = Vec3AddScaled(sum, moved, decal->boneWeights[vertex * BONE_SLOTS + slot]);
            }
            triangle->worldVertices[k] = sum;
        }
    }
    RwCamera* camera = manager->scene ? manager->scene->camera : nullptr;
    RwFrame* cameraFrame = camera ? RwCameraGetFrame(camera) : nullptr;
    if (!cameraFrame) return;
    // Despite its name this points from the camera to the atomic, hence the negative pull below.
    // One direction serves the whole decal, taken from the atomic's position.
    const RwV3d towards = Vec3Unit(Vec3Sub(ltm->pos, RwFrameGetLTM(cameraFrame)->pos));
    for (int t = 0; t < decal->triangles.count; ++t) {
        for (RwV3d& corner : decal->triangles.data[t]->worldVertices)
            corner = Vec3AddScaled(corner, towards, -CAMERA_PULL);
    }
}

// Writes the vertices of the decals from index first on and of every changed decal before
// it; the others' vertices already lie where this walk would put them.
void WriteVertices(DecalTexture* record, int first) {
    // Both written and the record's capacity count triangles, three vertices each.
    RwIm3DVertex* out = record->vertices;
    int written = 0;
    for (int d = 0; d < record->decals.count; ++d) {
        Decal* decal = record->decals.data[d];
        const bool write = d >= first || decal->changed;
        decal->changed = 0;
        if (!write) {
            // Skipped decals still take up their slots: with 4, 6 and 5 triangles and just the
            // second changed, writing goes to triangles 4 to 9.
            written += decal->triangles.count;
            continue;
        }
        // Packed as alpha, red, green, blue from the top byte down; white at full decal alpha is
        // 0x80FFFFFF.
        const uint32_t argb = static_cast<uint32_t>(decal->colour.alpha) << 24 |
                              static_cast<uint32_t>(decal->colour.red) << 16 |
                              static_cast<uint32_t>(decal->colour.green) << 8 | decal->colour.blue;
        for (int t = decal->triangles.count - 1; t >= 0; --t) {
            if (written >= record->capacity) return;
            const DecalTriangle* triangle = decal->triangles.data[t];
            for (int k = 0; k < 3; ++k) {
                RwIm3DVertex& v = out[written * 3 + k];
                v = {};
                v.x = triangle->worldVertices[k].x;
                v.y = triangle->worldVertices[k].y;
                v.z = triangle->worldVertices[k].z;
                v.colour = argb;
                v.u = triangle->uvw[k].u;
                v.v = triangle->uvw[k].v;
            }
            ++written;
        }
    }
}

// Order matters: decals are aged and moved first, which gives the triangle total, then the buffer
// is grown if needed, and last the vertices are written.
void UpdateRecord(DecalManager* manager, DecalTexture* record, float dt) {
    record->triangleCount = 0;
    // The first decal whose place in the buffer moved (every one when the record is dirty),
    // and whether any decal's vertices changed.
    int first = record->dirty ? 0 : record->decals.count;
    bool changed = record->dirty != 0;
    for (int i = record->decals.count - 1; i >= 0; --i) {
        Decal* decal = record->decals.data[i];
        decal->life -= dt;
        // Ended decals go first: an object that ended its decals may have freed its atomic.
        if (decal->life < 0.0f) {
            DropDecalAt(record, i);
            // The walk goes downwards, so first ends at the lowest index removed. Dropping 3 and
            // then 1 leaves 1, and everything from there on has shifted.
            first = i;
            changed = true;
            continue;
        }
        if (decal->state == DECAL_STATE_ATOMIC && decal->atomic) {
            FollowAtomic(manager, decal);
            decal->changed = 1;
        }
        if (decal->life >= DECAL_FADE_TIME) {
            // Marked just when the alpha differs, so a world decal that is not yet fading costs no
            // vertex writes.
            if (decal->colour.alpha != DECAL_ALPHA) decal->changed = 1;
            decal->colour.alpha = DECAL_ALPHA;
        } else {
            // At 2.5 seconds left this gives 2.5 * 0.2 * 128 = 64. Life is between 0 and 5 here,
            // so the value fits the byte.
            decal->colour.alpha = static_cast<uint8_t>(decal->life * FADE_RATE * static_cast<float>(DECAL_ALPHA));
            decal->changed = 1;
        }
        changed |= decal->changed != 0;
        record->triangleCount += decal->triangles.count;
    }
    // The old contents are not copied, so every decal is written again into the new buffer. The
    // headroom saves a new allocation for the next few triangles: a need for 50 makes room for 60.
    if (record->capacity < record->triangleCount) {
        if (record->vertices) RwFree(record->vertices);
        record->capacity = record->triangleCount + BUFFER_HEADROOM;
        record->vertices =
            static_cast<RwIm3DVertex*>(RwMalloc(sizeof(RwIm3DVertex) * 3 * static_cast<size_t>(record->capacity), 0));
        first = 0;
        changed = true;
        if (!record->vertices) {
            // Without a buffer the record gives up its decals and returns to the empty state, so
            // that a later decal can try the allocation again.
            RemoveAllDecals(record);
            record->capacity = 0;
            record->triangleCount = 0;
            record->dirty = 0;
            return;
        }
    }
    // A record in which nothing changed keeps its buffer as it is.
    if (changed && record->vertices) WriteVertices(record, first);
    record->dirty = 0;
}

}  // namespace

// Runs once per triangle touched by the search box. Corners are copied in world space, so the
// decal keeps no pointer into the world. The intersection is returned on each path because null
// would stop the engine's walk.
RwIntersection* WorldDecalTriangleCB(RwIntersection* intersection, RwWorldSector*, RwCollTriangle* triangle, RwReal,
                                     void* data) {
    auto* build = static_cast<DecalBuild*>(data);
    const RwV3d& t = triangle->normal;
    if (Vec3Dot(build->projection.at, t) > FACING_LIMIT) return intersection;
    DecalTriangle* out = NewTriangle(build->decal);
    if (!out) return intersection;
    for (int k = 0; k < 3; ++k) {
        out->worldVertices[k] = Vec3AddScaled(*triangle->vertices[k], t, SURFACE_LIFT);
        out->uvw[k] = build->projection.Map(out->worldVertices[k]);
    }
    out->normal = t;
    return intersection;
}

// Builds the triangle on the stack and allocates after both tests pass. It keeps pointers to the
// local corners for rigid following, and the geometry with the triangle index for skinned
// following.
RwIntersection* AtomicDecalTriangleCB(RwIntersection* intersection, RwCollTriangle* triangle, RwReal, void* data) {
    auto* build = static_cast<DecalBuild*>(data);
    DecalTriangle candidate = {};
    for (int k = 0; k < 3; ++k) {
        candidate.localVertices[k] = triangle->vertices[k];
        RwV3dTransformPoint(&candidate.worldVertices[k], triangle->vertices[k], build->atomicMatrix);
    }
    candidate.normal = triangle->normal;
    candidate.geometry = build->decal->geometry;
    candidate.triangleIndex = triangle->index;
    // The triangle faces the shot when its normal, turned into the world, opposes it.
    const RwMatrix& m = *build->atomicMatrix;
    const RwV3d& n = triangle->normal;
    // Only the matrix axes are used: a direction must turn with the atomic but not take on its
    // position.
    const RwV3d worldNormal = {n.x * m.right.x + n.y * m.up.x + n.z * m.at.x,
                               n.x * m.right.y + n.y * m.up.y + n.z * m.at.y,
                               n.x * m.right.z + n.y * m.up.z + n.z * m.at.z};
    if (Vec3Dot(build->projection.at, worldNormal) > FACING_LIMIT) return intersection;
    bool uLow = false, uHigh = false, vLow = false, vHigh = false;
    for (int k = 0; k < 3; ++k) {
        candidate.uvw[k] = build->projection.Map(candidate.worldVertices[k]);
        uLow |= candidate.uvw[k].u >= 0.0f;
        uHigh |= candidate.uvw[k].u <= 1.0f;
        vLow |= candidate.uvw[k].v >= 0.0f;
        vHigh |= candidate.uvw[k].v <= 1.0f;
    }
    // Drops a triangle whose corners all lie off the same side of the image square. Values of u of
    // -0.2, 0.4 and 1.5 pass; 1.1, 1.3 and 2.0 fail because none is at most 1.
    if (!(uLow && uHigh && vLow && vHigh)) return intersection;
    if (DecalTriangle* out = NewTriangle(build->decal)) *out = candidate;
    return intersection;
}

// Loads decal0, decal1 and so on up to the first image that cannot be had, so a record's index
// equals the number in its name; with decal2 absent, decal3 is not tried.
DecalManager::DecalManager(SCENE* owner) : scene(owner) {
    Log("Initializing decal");
    for (int i = 0;; ++i) {
        SetEffectImagePath("particles");
        char name[32];
        std::snprintf(name, sizeof(name), "decal%i", i);
        RwTexture* texture = RwTextureRead(name, nullptr);
        if (!texture) break;
        if (!RwTextureGetRaster(texture)) {
            RwTextureDestroy(texture);
            break;
        }
        void* block = RwCalloc(1, sizeof(DecalTexture), 0);
        if (!block) {
            RwTextureDestroy(texture);
            break;
        }
        auto* record = new (block) DecalTexture{};
        record->texture = texture;
        // The raster belongs to the texture, so the record releases just the texture.
        record->raster = RwTextureGetRaster(texture);
        // A record that did not get into the list is out of the destructor's reach and must be
        // released here.
        if (!textures.Add(&record)) {
            RwTextureDestroy(texture);
            record->~DecalTexture();
            RwFree(record);
            break;
        }
    }
}

DecalManager::~DecalManager() {
    for (int i = textures.count - 1; i >= 0; --i) {
        DecalTexture* record = textures.data[i];
        RemoveAllDecals(record);
        if (record->texture) RwTextureDestroy(record->texture);
        if (record->vertices) RwFree(record->vertices);
        record->~DecalTexture();
        RwFree(record);
    }
    textures.Free();
}

// Returns 1 once the decal is in its record, even if the query found no triangles; such a decal
// ages away without drawing.
int DecalManager::AddWorldDecal(const RwV3d* normal, const RwV3d* position, const RwRGBA* colour, float size,
                                int32_t textureIndex) {
    RwV3d n;
    DecalTexture* record = CheckRequest(this, normal, position, size, &textureIndex, &n);
    if (!record) return 0;
    Decal* decal = NewDecal(record, DECAL_STATE_WORLD, colour, size, textureIndex);
    if (!decal) return 0;
    DecalBuild build = {decal, MakeProjection(n, *position, size), nullptr};
    decal->position = Vec3AddScaled(*position, n, -CENTRE_BACK * size);
    RwIntersection box = {};
    box.type = rwINTERSECTBOX;
    const float reach = BOX_REACH * size;
    box.t.box.sup = {decal->position.x + reach, decal->position.y + reach, decal->position.z + reach};
    box.t.box.inf = {decal->position.x - reach, decal->position.y - reach, decal->position.z - reach};
    // Stretches the box by one size along the normal. For normal (0, -1, 0), size 1 and a hit at y
    // = 0, the centre is at 1.5, the box spans -1.5 to 4.5, and the push lowers its bottom to
    // -2.5.
    const float push[3] = {n.x * size, n.y * size, n.z * size};
    float* sup[3] = {&box.t.box.sup.x, &box.t.box.sup.y, &box.t.box.sup.z};
    float* inf[3] = {&box.t.box.inf.x, &box.t.box.inf.y, &box.t.box.inf.z};
    for (int k = 0; k < 3; ++k)
        *(push[k] > 0.0f ? sup[k] : inf[k]) += push[k];
    if (scene && scene->world) RwCollisionWorldForAllIntersections(scene->world, &box, WorldDecalTriangleCB, &build);
    return 1;
}

int DecalManager::AddAtomicDecal(RwAtomic* atomic, const RwV3d* normal, const RwV3d* position, const RwRGBA* colour,
                                 float size, int32_t textureIndex) {
    RwV3d n;
    DecalTexture* record = CheckRequest(this, normal, position, size, &textureIndex, &n);
    if (!record || !atomic || !atomic->geometry || !RwAtomicGetFrame(atomic)) return 0;
    Decal* decal = NewDecal(record, DECAL_STATE_ATOMIC, colour, size, textureIndex);
    if (!decal) return 0;
    decal->atomic = atomic;
    // Kept so that RemoveObjectDecals can match the decal without reading the atomic.
    decal->clump = atomic->clump;
    decal->position = *position;
    decal->geometry = atomic->geometry;
    decal->skin = RwSkinGeometryGetSkin(atomic->geometry);
    if (decal->skin) {
        // The first morph target holds the rest positions that the bones move. These skin and
        // geometry pointers are borrowed and are not freed with the decal.
        decal->vertexArray = atomic->geometry->morphTarget ? atomic->geometry->morphTarget[0].verts : nullptr;
        decal->hierarchy = RwSkinAtomicGetHierarchy(atomic);
        decal->boneIndices = RwSkinGetVertexBoneIndices(decal->skin);
        decal->boneWeights = RwSkinGetVertexBoneWeights(decal->skin);
        decal->inverseBoneMatrices = RwSkinGetInverseBoneMatrices(decal->skin);
    }
    DecalBuild build = {decal, MakeProjection(n, *position, size), RwFrameGetLTM(RwAtomicGetFrame(atomic))};
    RwIntersection sphere = {};
    sphere.type = rwINTERSECTSPHERE;
    // The sphere is wider than the image square, with radius 1 for size 0.2; the callback's square
    // test narrows the choice.
    sphere.t.sphere = {*position, SPHERE_REACH * size};
    RwAtomicForAllIntersections(atomic, &sphere, AtomicDecalTriangleCB, &build);
    return 1;
}

// The time is in seconds, the unit of a decal's life. Atomic decals read their atomic's matrix
// here, so poses should be set before this call.
void DecalManager::Update(float dt) {
    for (int i = 0; i < textures.count; ++i)
        UpdateRecord(this, textures.data[i], dt);
}

// Reads the buffers without touching decals or atomics. The blend states in force are the ones
// drawn with.
void DecalManager::Render() {
    uintptr_t source = 0, destination = 0;
    g_EffectDraw.getState(rwRENDERSTATESRCBLEND, &source);
    g_EffectDraw.getState(rwRENDERSTATEDESTBLEND, &destination);
    EffectSetState(rwRENDERSTATETEXTUREADDRESS, EFFECT_ADDRESS_CLAMP);
    for (int i = 0; i < textures.count; ++i) {
        DecalTexture* record = textures.data[i];
        if (record->triangleCount <= 0 || !record->vertices) continue;
        EffectSetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(record->raster));
        const int total = std::min(record->triangleCount, record->capacity);
        for (int first = 0; first < total; first += BATCH_TRIANGLES) {
            // Batches are cut in whole triangles, so no triangle is split between two of them.
            const int count = std::min(BATCH_TRIANGLES, total - first);
            // The null matrix is right because the vertices are already in world space. The end
            // call belongs to a transform that succeeded, so it stays inside this test.
            if (g_EffectDraw.transform(record->vertices + first * 3, static_cast<RwUInt32>(count * 3), nullptr,
                                       DECAL_BATCH_FLAGS)) {
                g_EffectDraw.render(rwPRIMTYPETRILIST);
                g_EffectDraw.end();
            }
        }
    }
    EffectSetState(rwRENDERSTATESRCBLEND, source);
    EffectSetState(rwRENDERSTATEDESTBLEND, destination);
}

void DecalManager::RemoveObjectDecals(RwClump* clump) {
    if (!clump) return;
    for (int i = 0; i < textures.count; ++i) {
        DecalTexture* record = textures.data[i];
        for (int d = 0; d < record->decals.count; ++d) {
            Decal* decal = record->decals.data[d];
            // A negative life makes the next update drop the decal before it reads the atomic, so
            // the object may be freed once this returns. Until then the decal is still drawn from
            // the old buffer.
            if (decal->state == DECAL_STATE_ATOMIC && decal->clump == clump) decal->life = -1.0f;
        }
    }
}

// Returns 1 even when the allocation fails; the decal functions then do nothing and adding one
// returns 0.
int CreateDecals(SCENE* scene) {
    gDecalManager = new (std::nothrow) DecalManager(scene);
    return 1;
}

// Must run while the RenderWare engine is still up, since the destructor releases textures and
// engine memory.
int DestroyDecals() {
    delete gDecalManager;
    gDecalManager = nullptr;
    return 1;
}

int UpdateDecals(float dt) {
    if (gDecalManager) gDecalManager->Update(dt);
    return 1;
}

int RenderDecals() {
    if (gDecalManager) gDecalManager->Render();
    return 1;
}

int AddDecal(const RwV3d* normal, const RwV3d* position, const RwRGBA* colour, float size, int32_t textureIndex) {
    return gDecalManager ? gDecalManager->AddWorldDecal(normal, position, colour, size, textureIndex) : 0;
}

int AddAtomicDecal(RwAtomic* atomic, const RwV3d* normal, const RwV3d* position, const RwRGBA* colour, float size,
                   int32_t textureIndex) {
    return gDecalManager ? gDecalManager->AddAtomicDecal(atomic, normal, position, colour, size, textureIndex) : 0;
}

int RemoveObjectDecals(RwClump* clump) {
    if (gDecalManager) gDecalManager->RemoveObjectDecals(clump);
    return 1;
}
