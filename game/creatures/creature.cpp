/*
 * Gives the creature classes their shared steps as free functions: loading a model, building its
 * capsule body, registering it as a target, moving it, reacting to hits and taking it out of the
 * worlds. The state stays in the creature, its actor and its physics body. A placement exists
 * twice, in the render frame and in the body, so placing a creature writes both. Setup starts by
 * taking the actor's model, because the capsule, the target size and the shadow are made from its
 * clump. A motion step senses the ground before it steers, since steering branches on the onGround
 * flag that sensing stores.
 */
#include "game/creatures/creature.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_record.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world_objects.h"
#include "game/effects/effect_index.h"
#include "game/level/actor.h"
#include "game/level/load_clump.h"
#include "game/level/props/elevator.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/props/shadow_manager.h"
#include "game/level/scene.h"
#include "game/level/volume_atomic.h"
#include "game/creatures/zombie.h"
#include "game/play/character_control.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/vehicle.h"
#include "game/play/vehicles/car.h"
#include "platform/physics/rwp_car.h"
#include "game/level/level_link.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_ragdoll.h"
#include "platform/physics/rwp_world.h"

// FileCreature adds to whichever list its caller passes. ClearCreatureLists names these lists and
// the single pointers below by hand, so a new one has to be added there too or it survives a
// clear.
ObjectArray g_Zombies;
ObjectArray g_Grubwells;
ObjectArray g_Townsfolk;
ObjectArray g_Animals;
ObjectArray g_Guards;
ObjectArray g_Mutants;
ObjectArray g_RoadMutants;
ObjectArray g_SewerMutants;
ObjectArray g_Chickens;
ObjectArray g_Dogs;
ObjectArray g_Cerebrus;
ObjectArray g_Crocs;
ObjectArray g_Confederates;
OBJECT* g_Velmira = nullptr;
OBJECT* g_DNA = nullptr;
OBJECT* g_Dragonfly = nullptr;
OBJECT* g_Orvane = nullptr;
OBJECT* g_Zanna = nullptr;
OBJECT* g_Boonder = nullptr;
OBJECT* g_Voodoo = nullptr;

namespace {

constexpr float FULL_TURN = 360.0f;
constexpr float HALF_TURN = 180.0f;
constexpr int32_t RANDOM_INTERVAL_DRAWS = 100;
constexpr float RADIANS_TO_DEGREES = 57.29577951308232f;
constexpr float DEGREES_TO_RADIANS = 0.017453292519943295f;
// A direction shorter than this has no heading.
constexpr float HEADING_EPSILON = 1e-6f;
// Turning: quarter turns a second per unit of turn rate; most degrees a second toward a
// heading target.
constexpr float TURN_RATE_DEGREES = 90.0f;
constexpr float HEADING_TURN_SPEED = 180.0f;
// The drive: speed cap and the run and slow factors.
constexpr float DRIVE_SPEED_CAP = 10.0f;
constexpr float RUN_FACTOR = 2.0f;
constexpr float SLOW_FACTOR = 0.5f;
// Ground probe: length below the probe start, seed of the nearest distance and the slack
// on the squared height.
constexpr float GROUND_PROBE_LENGTH = 10.0f;
// Probe distances are compared as squares throughout, so 100 stands for 10 units, the same as the
// probe's length.
constexpr float GROUND_PROBE_SEED = 100.0f;
constexpr float GROUND_SLACK = 0.2f;
// Damping pairs (linear, angular): standing, walking, falling.
constexpr float STAND_DAMPING_LINEAR = 24.0f;
constexpr float STAND_DAMPING_ANGULAR = 12.0f;
constexpr float WALK_DAMPING = 12.0f;
constexpr float CREATURE_FRICTION = 0.2f;
constexpr float CREATURE_RESTITUTION = 0.1f;
// Kit world membership of a creature body.
constexpr int32_t BODY_GROUP = -1;
constexpr uint32_t BODY_ADD_FLAGS = 7;
constexpr RwRGBA CAPSULE_PROXY_COLOUR = {255, 0, 0, 128};
constexpr uint8_t ATOMIC_NOT_RENDERED = 0;

// Brings any finite angle into [0, 360). fmod keeps the sign, so -90 becomes 270. A tiny negative
// such as -1e-9 rounds to exactly 360 when the full turn is added, which the last test folds back
// to 0.
float WrapHeading(float degrees) {
    degrees = std::fmod(degrees, FULL_TURN);
    if (degrees < 0.0f) degrees += FULL_TURN;
    if (degrees >= FULL_TURN) degrees = 0.0f;
    return degrees;
}

RwV3d ToV3d(const RwpV3d& v) { return {v.x, v.y, v.z}; }
RwpV3d ToKit(const RwV3d& v) { return {v.x, v.y, v.z}; }

// The axes are written directly, so RwMatrixUpdate has to follow for RenderWare to refresh the
// state it keeps about the matrix.
RwMatrix FromKit(const RwpMatrix& m) {
    RwMatrix out = {};
    out.right = ToV3d(m.right);
    out.up = ToV3d(m.up);
    out.at = ToV3d(m.at);
    out.pos = ToV3d(m.pos);
    RwMatrixUpdate(&out);
    return out;
}

// Writes just the axes and the position in place, so it can be pointed straight at a live body
// matrix. The caller then hands the change back with RwpObjectSetBodyMatrix.
void ToKitMatrix(const RwMatrix& m, RwpMatrix* out) {
    out->right = ToKit(m.right);
    out->up = ToKit(m.up);
    out->at = ToKit(m.at);
    out->pos = ToKit(m.pos);
}

}  // namespace

void ClearCreatureLists() {
    ObjectArray* lists[] = {&g_Zombies,  &g_Grubwells,   &g_Townsfolk,    &g_Animals,  &g_Guards,
                            &g_Mutants,  &g_RoadMutants, &g_SewerMutants, &g_Chickens, &g_Dogs,
                            &g_Cerebrus, &g_Crocs,       &g_Confederates};
    for (ObjectArray* list : lists)
        list->Free();
    g_Velmira = g_DNA = g_Dragonfly = g_Orvane = g_Zanna = g_Boonder = g_Voodoo = nullptr;
}

// The heading is measured in degrees from +z toward +x and ignores height: (1, 0, 0) gives acos(0)
// = 90, and (-1, 0, 0) gives -90, wrapped to 270. A null, near-zero or non-finite direction
// returns keep, so a creature without a direction holds the heading it had.
float HeadingOfDirection(const RwV3d* direction, float keep) {
    if (!direction) return keep;
    const float x = direction->x;
    const float z = direction->z;
    const float length = std::sqrt(x * x + z * z);
    // Written as a negated comparison so that a NaN length also takes the keep path.
    if (!(length > HEADING_EPSILON) || !std::isfinite(length)) return keep;
    // Rounding can carry the ratio just past 1, where acos would return NaN.
    const float cosine = std::clamp(z / length, -1.0f, 1.0f);
    float heading = std::acos(cosine) * RADIANS_TO_DEGREES;
    if (x < 0.0f) heading = -heading;
    return WrapHeading(heading);
}

float HeadingOfMatrix(const RwMatrix* matrix, float keep) {
    return matrix ? HeadingOfDirection(&matrix->at, keep) : keep;
}

// Turns by at most 180 degrees a second and lands exactly on the target once it is within reach.
// From 350 toward 10 the raw difference of -340 becomes +20; with dt 0.05 the limit is 9, so the
// result is 359. dt must not be negative, because clamp needs its lower bound at or below the
// upper.
float TurnTowardHeading(float current, float target, float dt) {
    if (!std::isfinite(current) || !std::isfinite(target) || !std::isfinite(dt)) return current;
    // The difference brought into (-180, 180] whatever its size, so the turn always takes
    // the shorter way round.
    float diff = std::fmod(target - current, FULL_TURN);
    if (diff > HALF_TURN) diff -= FULL_TURN;
    if (diff <= -HALF_TURN) diff += FULL_TURN;
    const float limit = dt * HEADING_TURN_SPEED;
    diff = std::clamp(diff, -limit, limit);
    return WrapHeading(current + diff);
}

// The inverse of HeadingOfMatrix: heading 90 gives at = (1, 0, 0) and right = (0, 0, -1). The axes
// are rebuilt from nothing, so tilt and scale are lost, while the position is kept.
void SetMatrixHeading(RwMatrix* matrix, float heading) {
    const float radians = heading * DEGREES_TO_RADIANS;
    const float s = std::sin(radians);
    const float c = std::cos(radians);
    matrix->right = {c, 0.0f, -s};
    matrix->up = {0.0f, 1.0f, 0.0f};
    matrix->at = {s, 0.0f, c};
    RwMatrixUpdate(matrix);
}

// Flattens the right and at axes onto the ground plane and rescales them to unit length, which
// removes tilt but keeps the heading. If either axis is nearly vertical it has no heading left to
// keep, and the whole matrix stays as it was.
void StandMatrixUpright(RwMatrix* matrix) {
    RwV3d at = {matrix->at.x, 0.0f, matrix->at.z};
    RwV3d right = {matrix->right.x, 0.0f, matrix->right.z};
    const float atLength = std::sqrt(at.x * at.x + at.z * at.z);
    const float rightLength = std::sqrt(right.x * right.x + right.z * right.z);
    if (!(atLength > HEADING_EPSILON) || !(rightLength > HEADING_EPSILON)) return;
    matrix->at = {at.x / atLength, 0.0f, at.z / atLength};
    matrix->right = {right.x / rightLength, 0.0f, right.z / rightLength};
    matrix->up = {0.0f, 1.0f, 0.0f};
    RwMatrixUpdate(matrix);
}

// Builds the mirror image of a placement in the plane n.p + d = 0; the normal must have unit
// length. For a plane at height 5, n = (0, 1, 0) and d = -5, so r->pos.y is 10 and a point at y =
// 7 goes to 10 - 7 = 3. The product applies the placement first and the mirror second. A caller
// that passes scratch gets the bare mirror matrix back in it.
RwMatrix* MakeReflectionMatrix(RwMatrix* out, const RwMatrix* in, const RwV3d* normal, float d, RwMatrix* scratch) {
    RwMatrix local = {};
    RwMatrix* r = scratch ? scratch : &local;
    const float nx = normal->x;
    const float ny = normal->y;
    const float nz = normal->z;
    r->right = {1.0f - 2.0f * nx * nx, -2.0f * nx * ny, -2.0f * nx * nz};
    r->up = {-2.0f * ny * nx, 1.0f - 2.0f * ny * ny, -2.0f * ny * nz};
    r->at = {-2.0f * nz * nx, -2.0f * nz * ny, 1.0f - 2.0f * nz * nz};
    r->pos = {-2.0f * d * nx, -2.0f * d * ny, -2.0f * d * nz};
    RwMatrixUpdate(r);
    return RwMatrixMultiply(out, in, r);
}

// Moves only the two opposite corners, stored as inf x, y, z and then sup x, y, z. A rotation can
// leave the first above the second on an axis, so SortBoxCorners has to follow before the two are
// read as a minimum and a maximum.
void TransformBoxCorners(float box[6], const RwMatrix* m) {
    for (int corner = 0; corner < 2; ++corner) {
        float* p = box + corner * 3;
        const float x = p[0];
        const float y = p[1];
        const float z = p[2];
        p[0] = m->pos.x + x * m->right.x + y * m->up.x + z * m->at.x;
        p[1] = m->pos.y + x * m->right.y + y * m->up.y + z * m->at.y;
        p[2] = m->pos.z + x * m->right.z + y * m->up.z + z * m->at.z;
    }
}

void SortBoxCorners(float box[6]) {
    for (int axis = 0; axis < 3; ++axis) {
        if (box[axis] > box[axis + 3]) std::swap(box[axis], box[axis + 3]);
    }
}

// Compares the two local boxes after each is moved into the space of its own frame's matrix.
// Missing objects or frames count as no overlap, and RamCreatureAt relies on that when it reads
// the creature's frame afterwards.
int32_t ObjectBoxesOverlap(const OBJECT* a, const OBJECT* b) {
    if (!a || !b || !a->frame || !b->frame) return 0;
    float boxA[6] = {a->bbox.inf.x, a->bbox.inf.y, a->bbox.inf.z, a->bbox.sup.x, a->bbox.sup.y, a->bbox.sup.z};
    float boxB[6] = {b->bbox.inf.x, b->bbox.inf.y, b->bbox.inf.z, b->bbox.sup.x, b->bbox.sup.y, b->bbox.sup.z};
    TransformBoxCorners(boxA, RwFrameGetMatrix(a->frame));
    TransformBoxCorners(boxB, RwFrameGetMatrix(b->frame));
    // A turned box has its corners swapped on some axes: sorted, any heading overlaps.
    SortBoxCorners(boxA);
    SortBoxCorners(boxB);
    // RwBBox stores sup before inf, so the sorted upper half, elements 3 to 5, comes first.
    const RwBBox worldA = {{boxA[3], boxA[4], boxA[5]}, {boxA[0], boxA[1], boxA[2]}};
    const RwBBox worldB = {{boxB[3], boxB[4], boxB[5]}, {boxB[0], boxB[1], boxB[2]}};
    return BoxesOverlap(&worldA, &worldB);
}

// Runs for each triangle the probe line meets and keeps the one nearest to the line's start. The
// distance is to the closest point of the triangle, not to where the line crosses it, so on a
// slope the stored point can lie beside the line. Returning the intersection keeps the enumeration
// going, so later triangles are compared as well.
RwIntersection* NearestTriangleCB(RwIntersection* intersection, RwWorldSector*, RwCollTriangle* triangle, float,
                                  void* data) {
    auto* nearest = static_cast<NearestTriangle*>(data);
    RwV3d closest = {};
    const float distance = ClosestPointOnTriangle(triangle->vertices[0], triangle->vertices[1], triangle->vertices[2],
                                                  &triangle->normal, &nearest->start, &closest);
    if (distance < nearest->best) {
        nearest->best = distance;
        nearest->point = closest;
        nearest->normal = triangle->normal;
    }
    return intersection;
}

// Returns the best squared distance from the start, or the seed itself on a miss or a null world;
// callers detect a miss by comparing with the seed. The seed is also a range limit, since a
// triangle farther away never replaces it. On a miss the result holds the line's end and an upward
// normal.
float ProbeLine(RwWorld* world, const RwV3d* start, const RwV3d* end, float seed, NearestTriangle* result) {
    NearestTriangle nearest = {seed, *end, {0.0f, 1.0f, 0.0f}, *start};
    if (world) {
        RwIntersection line = {};
        line.type = rwINTERSECTLINE;
        line.t.line.start = *start;
        line.t.line.end = *end;
        RwCollisionWorldForAllIntersections(world, &line, NearestTriangleCB, &nearest);
    }
    if (result) *result = nearest;
    return nearest.best;
}

// Prefers the separate collision world and falls back to the rendered one, so probes still find
// ground in a scene that has no collision world.
RwWorld* CreatureCollisionWorld(const SCENE* scene) {
    if (!scene) return nullptr;
    return scene->collisionWorld ? scene->collisionWorld : scene->world;
}

RwAtomic* PrepareCreatureAtomicCB(RwAtomic* atomic, void*) {
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    if (geometry) {
        // Drops the prelit flag and turns lighting on, leaving the other flags alone. The flags
        // belong to the geometry, so the change reaches each atomic that shares it.
        geometry->flags = (geometry->flags & ~static_cast<RwUInt32>(rwGEOMFLAGPRELIT)) | rwGEOMFLAGLIGHTING;
        if (RwSkinGeometryGetSkin(geometry)) Log("Found Atomic Skin");
    }
    return atomic;
}

// Frees the path and the actor and nulls the caller's pointers, so a second call finds nothing to
// free. The object's clump and frame are only dropped here: they usually belong to the actor's
// model and would dangle once it is deleted. The body pointer is not touched; ReleaseCreatureActor
// clears that.
int32_t CreatureDestroy(OBJECT* object, Actor** actor, RwSpline** spline) {
    if (spline && *spline) {
        RwSplineDestroy(*spline);
        *spline = nullptr;
    }
    // A fire keeps the model it burns: it goes out before the model goes.
    if (actor && *actor && (*actor)->clump) StopBurning((*actor)->clump);
    // Handles an object whose clump is not the actor's; the line above has already put out a fire
    // on a shared one.
    if (object && object->clump && (!actor || !*actor || object->clump != (*actor)->clump)) StopBurning(object->clump);
    if (actor && *actor) {
        delete *actor;
        *actor = nullptr;
    }
    if (object) {
        object->clump = nullptr;
        object->frame = nullptr;
    }
    return 1;
}

// The ragdoll, world, shadow and level effect links all go first, because they are looked up
// through the clump that CreatureDestroy then frees.
void ReleaseCreatureActor(OBJECT* creature, Actor** actor, RwSpline** path, int32_t ragdollOff) {
    if (*actor) {
        if (ragdollOff) (*actor)->SetRagdoll(0, 0, 0);
        (*actor)->RemoveFromWorld();
        if ((*actor)->clump) {
            ShadowRemoveClump((*actor)->clump);
            LevelLinkRemoveClumpEffects((*actor)->clump);
        }
    }
    CreatureDestroy(creature, actor, path);
    // The body and the target record may still refer to the model just freed, so both pointers are
    // cleared last.
    creature->body = nullptr;
    creature->target.clump = nullptr;
}

// The caller owns the returned actor, which comes back even when loading failed. Failures are only
// logged here, and TakeCreatureModel is where a missing clump stops creation. The image path is
// set before the load so that textures are looked up in the textures folder.
Actor* CreateCreatureActor(SCENE* scene, const char* modelFolder, const char* const* animFiles, int32_t animCount,
                           const char* animWord) {
    char images[300];
    std::snprintf(images, sizeof(images), "%s\\", g_Manager ? g_Manager->texturesFolder : "");
    RwImageSetPath(images);
    auto* actor = new Actor(scene);
    if (!actor->Load(modelFolder, "base.dff")) Log("Could not Create Actor %s", modelFolder);
    for (int32_t i = 0; i < animCount; ++i) {
        if (!actor->AddAnim(animFiles[i])) Log("Could not add %s %s", animWord, animFiles[i]);
    }
    return actor;
}

// Lends the actor's clump and its root frame to the creature; the actor remains the owner. This
// has to succeed before the capsule, target or shadow steps, which work from creature->clump.
int32_t TakeCreatureModel(OBJECT* creature, Actor* actor) {
    actor->AddToWorld();
    actor->SetActive(1);
    if (!actor->clump) {
        Log("No Clump");
        return 0;
    }
    creature->clump = actor->clump;
    creature->frame = RwClumpGetFrame(creature->clump);
    return 1;
}

void ReadyCreature(OBJECT* creature, uint32_t* inWorld, int32_t show) {
    creature->collidable = creature->enabled = 1;
    if (show) creature->visible = 1;
    if (inWorld) *inWorld = 1;
    Log("Prepping Object");
}

// Any of the three output places may be null to skip that voice. With no game mode or a set number
// out of range nothing is written, so the outputs keep their old values. distanceScale is set on
// the records themselves, which belong to the game mode's voice set, so creatures sharing a set
// share the last scale given.
void TakeCreatureVoices(int32_t set, float distanceScale, SoundRecord** idle, SoundRecord** attack,
                        SoundRecord** defend) {
    if (!g_GameMode || set < 0 || set >= GAME_VOICE_SETS) return;
    const VoiceSet& voices = g_GameMode->voiceSets[set];
    SoundRecord* const sounds[3] = {voices.idle1, voices.attack, voices.defend};
    SoundRecord** const places[3] = {idle, attack, defend};
    for (int32_t i = 0; i < 3; ++i) {
        if (places[i]) *places[i] = sounds[i];
        if (sounds[i]) sounds[i]->distanceScale = distanceScale;
    }
}

// Registers the record that lives inside the creature itself, so it must be out of the target
// lists before the creature is deleted; CreatureWithdraw does that. The size is not set here but
// by SizeCreatureTarget.
void SetupCreatureTarget(OBJECT* creature, void* ownerBlock, float health, int32_t kind) {
    TargetRecord& target = creature->target;
    target.clump = creature->clump;
    target.frame = nullptr;
    target.destroyed = 0;
    target.hitOrigin = {};
    target.hitVector = {};
    target.health = target.startHealth = target.maxHealth = health;
    target.targetKind = kind;
    target.owner = creature;
    target.ownerBlock = ownerBlock;
    TargetRecord* record = &target;
    g_CreatureTargets.Add(&record);
}

// Refills a record that is already listed. It does not add the record again, so a revived creature
// stays in the target list once.
void RenewCreatureTarget(OBJECT* creature) {
    TargetRecord& target = creature->target;
    target.destroyed = 0;
    target.health = target.startHealth = target.maxHealth;
    target.hitOrigin = {};
    target.hitVector = {};
}

// The size is the longest side of the clump's box: 0.8 by 2 by 0.5 gives 2. Without a clump or any
// geometry it returns 0 and leaves the old size.
int32_t SizeCreatureTarget(OBJECT* creature, RwBBox* model) {
    RwBBox box = {};
    ResetBox(&box);
    if (!creature->clump || !GrowBoxOverClump(creature->clump, &box)) return 0;
    creature->target.size = std::fmax(box.sup.x - box.inf.x, std::fmax(box.sup.y - box.inf.y, box.sup.z - box.inf.z));
    if (model) *model = box;
    return 1;
}

void ListCreature(OBJECT* creature, uint32_t* shadowWord, float shadowScale) {
    Log("Prep weapon");
    AddActorShadow(creature->clump, reinterpret_cast<int32_t*>(shadowWord), shadowScale);
    // Keeps the placement the creature has at this moment, so its frame must already be in its
    // starting position.
    if (creature->frame) creature->savedMatrix = *RwFrameGetMatrix(creature->frame);
    creature->AddToUpdateList(1);
    creature->AddToThinkList(1);
}

// The offset is in the parent's own axes, so the slot turns and moves with the parent: {-1, 0, -1}
// stays one unit to the side and one behind whichever way the parent faces.
RwFrame* AddCreatureSlotFrame(RwFrame* parent, const RwV3d& offset) {
    RwFrame* slot = RwFrameCreate();
    if (!slot) return nullptr;
    RwMatrixSetIdentity(RwFrameGetMatrix(slot));
    RwFrameGetMatrix(slot)->pos = offset;
    RwMatrixUpdate(RwFrameGetMatrix(slot));
    RwFrameAddChild(parent, slot);
    return slot;
}

// Call it while the parent frame still exists, that is, before the model is freed, because
// detaching the slot touches the parent.
void FreeCreatureSlotFrame(RwFrame** slot) {
    if (!*slot) return;
    RwFrameRemoveChild(*slot);
    RwFrameDestroy(*slot);
    *slot = nullptr;
}

void CreatureWaitOutside(Actor* actor, uint32_t* inWorld) {
    if (actor) {
        actor->RemoveFromWorld();
        actor->SetActive(0);
    }
    *inWorld = 0;
}

// Undoes the registrations of SetupCreatureTarget, ListCreature and CreatureBodyIntoWorld. The
// body is only taken out of its world; the pointer stays valid for the creature's teardown.
void CreatureWithdraw(OBJECT* creature) {
    RwpBody* body = creature->body;
    if (body && body->world) RwpWorldRemoveObject(body->world, body);
    RemoveTargetEverywhere(&creature->target);
    creature->AddToThinkList(0);
    creature->AddToUpdateList(0);
}

// Sets up two shapes: the box and extents from width, height and depth, used by the overlap tests
// and the ground probe, and the physics capsule from radius and halfLength. Width 1 and height 2
// give a box from (-0.5, -1, -0.5) to (0.5, 1, 0.5), centred on the frame; a positive depth
// replaces the width along z. Needs the model taken first. A 0 return leaves creature->body unset,
// though the box, extents and mass have already been written.
int32_t CreateCreatureCapsule(CharacterControl* creature, const CapsuleShape* shape) {
    if (!creature->clump || !creature->frame) return 0;
    const float half = shape->width * 0.5f;
    creature->bbox.inf = {-half, -shape->height * 0.5f, -half};
    creature->bbox.sup = {half, shape->height * 0.5f, half};
    creature->extents[0] = shape->width;
    creature->extents[1] = shape->height;
    creature->extents[2] = shape->width;
    if (shape->depth > 0.0f) {
        creature->bbox.inf.z = -shape->depth * 0.5f;
        creature->bbox.sup.z = shape->depth * 0.5f;
        creature->extents[2] = shape->depth;
    }
    creature->mass = shape->mass;

    RwpBodyDef* def = RwpBodyDefCreate();
    if (!def) return 0;
    RwpCapsuleInit(&def->volume, shape->radius, shape->halfLength);
    RwpVolumeSetRestitution(&def->volume, CREATURE_RESTITUTION);
    RwpVolumeSetFriction(&def->volume, CREATURE_FRICTION);
    // The kit's capsule lies along its local z: a quarter turn about x stands it up.
    RwMatrix upright = {};
    RwMatrixSetIdentity(&upright);
    const RwV3d xAxis = {1.0f, 0.0f, 0.0f};
    RwMatrixRotate(&upright, &xAxis, TURN_RATE_DEGREES, rwCOMBINEREPLACE);
    // Set after the rotation, because rwCOMBINEREPLACE overwrites the whole matrix and would wipe
    // the raise.
    upright.pos.y = shape->height * shape->raise;
    RwpMatrix placement = {};
    ToKitMatrix(upright, &placement);
    RwpVolumeSetTransform(&def->volume, &placement);
    RwpBody* body = RwpBodyDefComputeMass(def, shape->mass, 0) ? RwpBodyCreate(def) : nullptr;
    // The volume is copied out before the definition is released; the proxy atomic and the later
    // friction changes use the creature's copy.
    creature->volume = def->volume;
    RwpBodyDefRelease(def);
    if (!body) return 0;

    // The proxy atomic links the body to the creature's frame. It sits in the creature's clump
    // with its flags cleared, so it takes part without being drawn. Until the proxy exists nothing
    // else holds the body, which is why it is destroyed by hand on failure.
    RwAtomic* proxy = CreateVolumeAtomic(&creature->volume, 1);
    if (!proxy) {
        RwpBodyDestroy(body);
        return 0;
    }
    SetAtomicMaterialColor(proxy, &CAPSULE_PROXY_COLOUR);
    RwAtomicSetFrame(proxy, creature->frame);
    RwpAtomicSetBody(proxy, body);
    RwClumpAddAtomic(creature->clump, proxy);
    RwAtomicSetFlags(proxy, ATOMIC_NOT_RENDERED);
    creature->body = body;
    if (!shape->outOfWorld) CreatureBodyIntoWorld(creature);
    creature->moveForce = shape->moveForce;
    creature->jumpForce = shape->jumpForce;
    return 1;
}

// Takes the body out of its physics world and does nothing more: the body is not freed and
// creature->body keeps pointing at it.
void DestroyCreatureBody(CharacterControl* creature) {
    if (!creature->body) return;
    if (creature->body->world) RwpWorldRemoveObject(creature->body->world, creature->body);
}

// A body already in a world is left alone, so repeated calls do not add it twice.
void CreatureBodyIntoWorld(OBJECT* creature) {
    RwpBody* body = creature->body;
    if (body && !body->world && creature->scene && creature->scene->universe) {
        RwpWorldAddObject(RwpUniverseGetWorld(creature->scene->universe), body, BODY_GROUP, BODY_ADD_FLAGS);
    }
}

// The kit's matrix is edited in place and then handed back with RwpObjectSetBodyMatrix; both calls
// must use the same index.
void SetCreatureBodyMatrix(RwpBody* body, const RwMatrix* matrix) {
    if (!body) return;
    if (RwpMatrix* kit = RwpObjectGetBodyMatrix(body, 0)) {
        ToKitMatrix(*matrix, kit);
        RwpObjectSetBodyMatrix(body, 0);
    }
}

void StandCreatureBodyUpright(RwpBody* body) {
    if (!body) return;
    if (RwpMatrix* kit = RwpObjectGetBodyMatrix(body, 0)) {
        // Only the axes travel through this temporary matrix; the body's position is neither read
        // nor written.
        RwMatrix m = {};
        m.right = ToV3d(kit->right);
        m.at = ToV3d(kit->at);
        StandMatrixUpright(&m);
        kit->right = ToKit(m.right);
        kit->up = ToKit(m.up);
        kit->at = ToKit(m.at);
        RwpObjectSetBodyMatrix(body, 0);
    }
}

// Writes the frame and the body together. If just one were set, the drawn model and the physics
// capsule would stand in different places.
void PlaceCreature(OBJECT* creature, const RwMatrix* matrix) {
    if (creature->frame) {
        *RwFrameGetMatrix(creature->frame) = *matrix;
        FrameMatrixChanged(creature->frame);
    }
    SetCreatureBodyMatrix(creature->body, matrix);
}

// The drop's result is not checked: where no ground is found the creature is placed at the height
// the caller passed. The caller's matrix is updated with the final position.
void PlaceCreatureOnGround(OBJECT* creature, RwMatrix* matrix, float up, float down, float offset) {
    DropOntoGround(creature->scene, matrix, up, down, offset);
    RwMatrixUpdate(matrix);
    PlaceCreature(creature, matrix);
}

void CreatureLeaveWorld(OBJECT* creature, Actor* actor, int32_t ragdollParts, uint32_t* inWorld) {
    RwpBody* body = creature->body;
    if (body && body->world) RwpWorldRemoveObject(body->world, body);
    if (actor) {
        actor->SetRagdoll(0, ragdollParts, ragdollParts);
        actor->RemoveFromWorld();
        actor->SetActive(0);
    }
    *inWorld = 0;
}

// The counterpart of CreatureLeaveWorld. A creature whose body must stay out, such as one lying as
// a ragdoll, passes withBody 0.
void CreatureEnterWorld(OBJECT* creature, Actor* actor, int32_t withBody, int32_t show, uint32_t* inWorld) {
    if (withBody) CreatureBodyIntoWorld(creature);
    if (actor) {
        actor->AddToWorld();
        if (show) actor->Show(1);
        actor->SetActive(1);
    }
    *inWorld = 1;
}

// Computes the push for this frame along the facing and sideways axes. With moveForce 100 and dt
// 0.02 the step is 2 and the cap 10; running makes them 4 and 20, slowing 1 and 5, and both
// together cancel out. An axis gets no push once the speed along it reaches the cap in either
// direction. The return value tells whether movement is asked for, not whether there is force, so
// a creature at its cap still counts as walking.
int32_t CreatureDriveForce(const CharacterControl* creature, const RwV3d* at, const RwV3d* right, const RwV3d* velocity,
                           float dt, RwV3d* force) {
    float step = dt * creature->moveForce;
    float cap = DRIVE_SPEED_CAP;
    if (creature->run) {
        step *= RUN_FACTOR;
        cap *= RUN_FACTOR;
    }
    if (creature->slow) {
        step *= SLOW_FACTOR;
        cap *= SLOW_FACTOR;
    }
    *force = {0.0f, 0.0f, 0.0f};
    const float move = creature->controls.move;
    const float strafe = creature->controls.strafe;
    if (move != 0.0f && std::fabs(RwV3dDotProduct(at, velocity)) / cap < 1.0f) {
        force->x += at->x * step * move;
        force->y += at->y * step * move;
        force->z += at->z * step * move;
    }
    if (strafe != 0.0f && std::fabs(RwV3dDotProduct(right, velocity)) / cap < 1.0f) {
        force->x += right->x * step * strafe;
        force->y += right->y * step * strafe;
        force->z += right->z * step * strafe;
    }
    return (move != 0.0f || strafe != 0.0f) ? 1 : 0;
}

int32_t CreatureProbeGround(const SCENE* scene, const RwV3d* position, float height, int32_t* inElevator,
                            int32_t waterProbe) {
    *inElevator = 0;
    const RwV3d start = {position->x, position->y + height * 0.5f, position->z};
    const RwV3d end = {start.x, start.y - GROUND_PROBE_LENGTH, start.z};
    const float threshold = height * height + GROUND_SLACK;
    if (ProbeLine(CreatureCollisionWorld(scene), &start, &end, GROUND_PROBE_SEED, nullptr) <= threshold) return 1;
    if (waterProbe && scene && scene->waterWorld &&
        ProbeLine(scene->waterWorld, &start, &end, GROUND_PROBE_SEED, nullptr) <= threshold) {
        return 1;
    }
    // Reached only when the probes found nothing, so inElevator stays 0 when ordinary ground is in
    // range.
    if (IsInsideAnyElevator(position)) {
        *inElevator = 1;
        return 1;
    }
    return 0;
}

// A turn rate wins over a heading target, and either one also stands the matrix upright, as
// SetMatrixHeading rebuilds the axes. A turn of 1 for 0.1 seconds adds 9 degrees. A turnAxis of 0
// means no target, so the creature just keeps its heading upright.
void CreatureOrient(const CharacterControl* creature, RwMatrix* matrix, float dt) {
    const ControlFlags& c = creature->controls;
    if (c.turn != 0.0f) {
        const float current = HeadingOfMatrix(matrix, 0.0f);
        SetMatrixHeading(matrix, WrapHeading(current + dt * c.turn * TURN_RATE_DEGREES));
    } else if (c.turnAxis != 0.0f) {
        const float current = HeadingOfMatrix(matrix, 0.0f);
        SetMatrixHeading(matrix, TurnTowardHeading(current, c.turnAxis, dt));
    } else {
        StandMatrixUpright(matrix);
    }
}

// Turns the body from the controls, then picks one of three cases: airborne, standing or walking.
// It relies on onGround from CreatureSenseGround in the same frame and leaves the drive force in
// creature->force.
int32_t CreatureSteerBody(CharacterControl* creature, float dt, int32_t inElevator,
                          const CreatureSteerOptions* options) {
    RwpBody* body = creature->body;
    if (!body) return CREATURE_STEER_NO_BODY;
    RwpWorld* world = body->world;
    // Clears spin gained from contacts, so the heading comes from the controls alone and the
    // capsule does not tip over.
    body->angularVelocity = {0.0f, 0.0f, 0.0f};
    RwpMatrix* kitMatrix = RwpObjectGetBodyMatrix(body, 0);
    if (!kitMatrix) return CREATURE_STEER_NO_BODY;
    RwMatrix matrix = FromKit(*kitMatrix);
    CreatureOrient(creature, &matrix, dt);
    ToKitMatrix(matrix, kitMatrix);
    RwpObjectSetBodyMatrix(body, 0);
    RwpBodyUpdateBounds(body);

    // In the air damping is removed so the body falls freely, and no drive force is applied. The
    // early return also leaves a jump request waiting until the creature is on the ground.
    if (!creature->onGround) {
        if (world) RwpWorldEnableObject(world, body, 1);
        body->damping[0] = body->damping[1] = 0.0f;
        return CREATURE_STEER_AIRBORNE;
    }
    const RwV3d velocity = ToV3d(body->linearVelocity);
    const RwpV3d centre = ToKit(matrix.pos);
    const int32_t moving = CreatureDriveForce(creature, &matrix.at, &matrix.right, &velocity, dt, &creature->force);
    const float lift = options ? options->lift : 0.0f;
    // The factor scales the drive only; the lift is added later and keeps its full size.
    if (options) {
        const float factor = options->driveFactor;
        creature->force = {creature->force.x * factor, creature->force.y * factor, creature->force.z * factor};
    }
    if (!moving) {
        if (!options || !options->keepDamping) {
            body->damping[0] = STAND_DAMPING_LINEAR;
            body->damping[1] = STAND_DAMPING_ANGULAR;
        }
        if (options && options->keepStandingEnabled) {
            if (world) RwpWorldEnableObject(world, body, 1);
            RwpVolumeSetFriction(&creature->volume, CREATURE_FRICTION);
        } else if (!inElevator && world) {
            // A standing creature is frozen in place, except on an elevator that carries it.
            RwpWorldEnableObject(world, body, 0);
        }
        if (lift != 0.0f) {
            const RwpV3d up = {0.0f, lift, 0.0f};
            RwpBodyAddForceAtPos(body, &up, &centre);
        }
    } else {
        if (world) RwpWorldEnableObject(world, body, 1);
        body->damping[0] = body->damping[1] = WALK_DAMPING;
        RwpVolumeSetFriction(&creature->volume, CREATURE_FRICTION);
        creature->force.y += lift;
        const RwpV3d force = ToKit(creature->force);
        RwpBodyAddForceAtPos(body, &force, &centre);
    }
    // The standing case may just have disabled the body, so it is enabled again before the jump
    // force. Clearing the request and charge makes one request give one jump; a charge of 0.5
    // gives half of jumpForce.
    if (creature->controls.jumpRequest) {
        if (world) RwpWorldEnableObject(world, body, 1);
        const RwpV3d jump = {0.0f, creature->jumpForce * creature->controls.jumpCharge, 0.0f};
        RwpBodyAddForceAtPos(body, &jump, &centre);
        creature->controls.jumpRequest = 0;
        creature->controls.jumpCharge = 0.0f;
    }
    return moving ? CREATURE_STEER_MOVING : CREATURE_STEER_STANDING;
}

// Needs a frame and the height that CreateCreatureCapsule stored in extents[1]. The old flag is
// kept in wasOnGround before the new one is written, so a landing or a take-off shows as a
// difference between the two. The body is woken so that it responds to forces applied afterwards.
int32_t CreatureSenseGround(CharacterControl* creature, int32_t waterProbe) {
    RwpBody* body = creature->body;
    RwpWorld* world = body ? body->world : nullptr;
    creature->force = {0.0f, 0.0f, 0.0f};
    creature->wasOnGround = creature->onGround;
    const RwV3d position = RwFrameGetMatrix(creature->frame)->pos;
    int32_t inElevator = 0;
    creature->onGround = static_cast<uint32_t>(
        CreatureProbeGround(creature->scene, &position, creature->extents[1], &inElevator, waterProbe));
    if (inElevator && world) RwpWorldEnableObject(world, body, 1);
    if (world) RwpWorldWakeObject(world, body);
    return inElevator;
}

void CreatureMotionStep(CharacterControl* creature, float dt, int32_t hitReaction) {
    RwpBody* body = creature->body;
    if (!body || !creature->frame) return;
    if (body->world && !body->active) RwpWorldSetObjectActive(body->world, body, 1);
    const int32_t inElevator = CreatureSenseGround(creature);
    // During a hit reaction the ground is still sensed, but steering is skipped: its damping and
    // freezing would stop the push from the hit.
    if (hitReaction) return;
    CreatureSteerBody(creature, dt, inElevator);
}

// Folder must end in its own separator, as only the subfolder gets one added: "Levels\" with
// "Ghosts" and "*.dff" searches "Levels\Ghosts\*.dff". The callback receives the full path and the
// bare file name. A null loader name silences the message for an empty folder.
int32_t ScanCreatureFolder(const char* loader, const char* folder, const char* subfolder, const char* pattern,
                           CreatureFileFound found, void* data) {
    char search[2048];
    std::snprintf(search, sizeof(search), "%s%s\\%s", folder ? folder : "", subfolder, pattern);
    struct Visit {
        const char* folder;
        const char* subfolder;
        CreatureFileFound found;
        void* data;
    } visit = {folder ? folder : "", subfolder, found, data};
    const int32_t files = ForEachPlacementFile(
        search,
        [](const char* fileName, void* context) {
            auto* v = static_cast<Visit*>(context);
            char path[2048];
            std::snprintf(path, sizeof(path), "%s%s\\%s", v->folder, v->subfolder, fileName);
            v->found(path, fileName, v->data);
        },
        &visit);
    if (files == 0 && loader) Log("%s:Could not find any Models at %s", loader, search);
    return files;
}

// Loads a model just to read where it stands and how big it is, then destroys it. The outputs are
// written only once a frame is found; a placement without geometry still succeeds, with extents of
// 0.
int32_t ReadPlacement(const char* path, RwMatrix* matrix, float extents[3]) {
    RwClump* placement = LoadClump(path, 1, 0);
    if (!placement) return 0;
    RwFrame* frame = RwClumpGetFrame(placement);
    if (!frame) {
        Log("Placement without a frame skipped %s", path);
        RwClumpDestroy(placement);
        return 0;
    }
    *matrix = *RwFrameGetMatrix(frame);
    RwBBox box = {};
    ResetBox(&box);
    if (GrowBoxOverClump(placement, &box)) {
        extents[0] = std::fabs(box.sup.x - box.inf.x);
        extents[1] = std::fabs(box.sup.y - box.inf.y);
        extents[2] = std::fabs(box.sup.z - box.inf.z);
    } else {
        extents[0] = extents[1] = extents[2] = 0.0f;
    }
    // A clump has to leave its world before it is destroyed, or the world would keep a link to
    // freed memory.
    if (RwClumpGetWorld(placement)) RwWorldRemoveClump(RwClumpGetWorld(placement), placement);
    RwClumpDestroy(placement);
    return 1;
}

// For a creature that was constructed but could not be used. The object count is lowered while the
// object still exists.
void DiscardCreature(OBJECT* object) {
    if (!object) return;
    DecrementObjectCount(object);
    delete object;
}

void CreatureModelFolder(const char* name, char* out, size_t size) {
    std::snprintf(out, size, "%s\\%s\\", g_Manager ? g_Manager->modelsFolder : "", name);
}

// The last step of a creation. A creature whose Create failed is deleted here and null comes back,
// so the caller must not use its old pointer afterwards.
OBJECT* FileCreature(OBJECT* creature, int32_t created, int32_t kind, ObjectArray* list) {
    if (!creature) return nullptr;
    if (!created) {
        DiscardCreature(creature);
        return nullptr;
    }
    creature->kind = kind;
    if (list) list->Add(&creature);
    return creature;
}

namespace {

constexpr int32_t PATH_MIN_POINTS = 4;
// A squared distance, so ground is accepted up to 8 units from the top of the drop probe.
constexpr float DROP_PROBE_SEED = 64.0f;
constexpr int32_t QUIP_REDRAWS = 8;
constexpr int32_t QUIP_FIRST_RISE = 28;
constexpr float QUIP_FIRST_RISE_DELAY = 2.0f;

}  // namespace

// Returns a spline the caller must destroy, or null. A missing or empty file name is the normal
// case of a creature without a path and logs nothing, while a file that fails to open, read or
// hold enough points is logged.
RwSpline* ReadCreaturePath(const char* pathFile, const char* owner) {
    const char* who = owner ? owner : "Creature";
    if (!pathFile || !pathFile[0]) return nullptr;
    RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, pathFile);
    if (!stream) {
        Log("%s path could not be opened %s", who, pathFile);
        return nullptr;
    }
    RwSpline* read = RwStreamFindChunk(stream, rwCHUNKSPLINE, nullptr, nullptr) ? RwSplineStreamRead(stream) : nullptr;
    // Closed before the result is checked, so the failure returns below do not leave the stream
    // open.
    RwStreamClose(stream, nullptr);
    if (!read) {
        Log("%s path could not be read %s", who, pathFile);
        return nullptr;
    }
    if (RwSplineGetNumControlPoints(read) < PATH_MIN_POINTS) {
        Log("%s path has too few points %s", who, pathFile);
        RwSplineDestroy(read);
        return nullptr;
    }
    return read;
}

// Point counts along the path and is divided by the number of points to give the spline's 0 to 1
// parameter: point 3 of 12 is 0.25. Without a usable path the result is the identity, at the
// origin.
void CreaturePathMatrix(RwSpline* path, float point, float points, RwMatrix* out) {
    if (!out) return;
    RwMatrixSetIdentity(out);
    if (!path || !(points > 0.0f)) return;
    const RwV3d up = {0.0f, 1.0f, 0.0f};
    RwSplineEvaluateMatrix(path, rwSPLINEPATHSMOOTH, point / points, &up, out);
}

// Returns the spot to walk to and steps on by one point once the creature is within reach. With 10
// points, going forward from 9 wraps to 0, and going back from 0 wraps to 9. At most one point is
// passed in a call. Height counts in the distance, so a path far above or below the creature is
// not reached. Without a path the creature's own position comes back, leaving it nowhere to go.
RwV3d AdvanceCreaturePath(RwSpline* path, float* point, float points, const RwV3d* position, float reach,
                          int32_t reverse) {
    if (!path || !point || !position || !(points > 0.0f)) return position ? *position : RwV3d{0.0f, 0.0f, 0.0f};
    RwMatrix at = {};
    CreaturePathMatrix(path, *point, points, &at);
    const float dx = at.pos.x - position->x;
    const float dy = at.pos.y - position->y;
    const float dz = at.pos.z - position->z;
    if (dx * dx + dy * dy + dz * dz < reach * reach) {
        *point += reverse ? -1.0f : 1.0f;
        if (*point >= points) *point = 0.0f;
        if (*point < 0.0f) *point = points - 1.0f;
        CreaturePathMatrix(path, *point, points, &at);
    }
    return at.pos;
}

// Moves only the height, to the nearest ground point plus offset. Because of the seed, a longer
// down does not look further than 8 units from the top: with up 1, ground must be less than 8
// below that, or 7 below the start. On a miss the matrix is untouched.
int32_t DropOntoGround(const SCENE* scene, RwMatrix* matrix, float up, float down, float offset) {
    if (!matrix) return 0;
    const RwV3d top = {matrix->pos.x, matrix->pos.y + up, matrix->pos.z};
    const RwV3d bottom = {matrix->pos.x, matrix->pos.y - down, matrix->pos.z};
    NearestTriangle ground = {};
    if (ProbeLine(CreatureCollisionWorld(scene), &top, &bottom, DROP_PROBE_SEED, &ground) >= DROP_PROBE_SEED) return 0;
    matrix->pos.y = ground.point.y + offset;
    return 1;
}

// A negative voiceTimer means the single slot is free. A quip is refused rather than queued behind
// another, so callers must check the result before treating it as spoken.
int32_t QueueQuip(int32_t quip, float delay) {
    GAMEMODE* mode = g_GameMode;
    if (!mode || mode->voiceTimer >= 0.0f || !mode->voiceReady) return 0;
    mode->voiceTimer = delay;
    mode->voiceIndex = quip;
    return 1;
}

int32_t DrawQuip(int32_t base, int32_t span) {
    return DrawQuipApart(base, span, g_GameMode ? g_GameMode->voiceIndex : -1);
}

// Draws from base to base + span - 1 and tries up to 8 more times to avoid the last one. The limit
// matters when span is 1, where the same quip comes up each time; a repeat is then accepted.
int32_t DrawQuipApart(int32_t base, int32_t span, int32_t last) {
    if (span <= 0) return base;
    int32_t quip = crt_rand() % span + base;
    for (int32_t i = 0; i < QUIP_REDRAWS && quip == last; ++i)
        quip = crt_rand() % span + base;
    return quip;
}

int32_t QueueFirstRiseQuip(const OBJECT* zombie) {
    int32_t& queued = g_Profile.quipFlags[PROFILE_QUIP_FIRST_RISE];
    if (queued || !zombie || !zombie->frame) return 0;
    OBJECT* controlled = LevelLinkControlledObject();
    if (!controlled || !controlled->IsFacingFrame(zombie->frame)) return 0;
    // The profile flag is set only after the slot accepts the quip, so a busy voice leaves it for
    // a later rise.
    if (!QueueQuip(QUIP_FIRST_RISE, QUIP_FIRST_RISE_DELAY)) return 0;
    queued = 1;
    return 1;
}

ZOMBIE* RaiseDeadHuman(OBJECT* human, const char* model, float raise, uint32_t male) {
    char modelFolder[1024];
    std::snprintf(modelFolder, sizeof(modelFolder), "%s\\%s\\", g_Manager ? g_Manager->modelsFolder : "", model);
    ZOMBIE* zombie = RaiseZombie(human, modelFolder, raise, male);
    if (zombie) QueueFirstRiseQuip(zombie);
    return zombie;
}

// Kills by the player count, others only in a challenge and only if the caller asks. During a
// challenge the count goes to the challenge alone, not to the profile's total.
void CountCreatureKill(int32_t byPlayer, int32_t everyDeathInChallenge) {
    GAMEMODE* mode = g_GameMode;
    const int32_t challenge = CreatureChallengeRunning();
    if (!byPlayer && !(everyDeathInChallenge && challenge)) return;
    if (challenge) {
        ++mode->challengeCount;
    } else {
        ++g_Profile.mutantsKilled;
    }
}

// Null counts as dead, and an object that is not a CharacterControl counts as alive. The type
// check has to come before the cast, which is valid only for that class and its descendants.
int32_t CreatureAlive(const OBJECT* object) {
    if (!object) return 0;
    const TypeRecord* type = object->GetType();
    if (!type || !type->IsKindOf(CharacterControl::StaticType())) return 1;
    return static_cast<const CharacterControl*>(object)->IsAlive();
}

namespace {

constexpr float SPIRAL_FULL_TURN = 360.0f;
constexpr int32_t SPIRAL_DEGREES = 360;
// A ram faster than this costs the creature the whole speed, else a quarter of it.
constexpr float RAM_FULL_MPH = 25.0f;
constexpr float RAM_SLOW_SHARE = 0.25f;

}  // namespace

// Spreads creatures around a placement. Each call uses the current offsets and then widens them,
// so a spiral starting at zero puts the first one on the placement itself. With a count of 4 the
// base angle advances 90 degrees a call, on top of a fresh random 0 to 359.
void NextSpiralMatrix(CreatureSpiral* spiral, const RwMatrix* placement, float rightStep, float atStep, int32_t count,
                      RwMatrix* out) {
    const RwV3d up = {0.0f, 1.0f, 0.0f};
    RwMatrix turned = *placement;
    RwMatrixRotate(&turned, &up, static_cast<float>(crt_rand() % SPIRAL_DEGREES) + spiral->angle, rwCOMBINEREPLACE);
    const RwV3d& p = placement->pos;
    const RwV3d pos = {p.x + turned.right.x * spiral->right + turned.at.x * spiral->at,
                       p.y + turned.right.y * spiral->right + turned.at.y * spiral->at,
                       p.z + turned.right.z * spiral->right + turned.at.z * spiral->at};
    *out = *placement;
    // A second, separate draw gives the creature its own heading, unrelated to its direction from
    // the centre. The replace also clears the position, so pos is written after it.
    RwMatrixRotate(out, &up, static_cast<float>(crt_rand() % SPIRAL_DEGREES), rwCOMBINEREPLACE);
    out->pos = pos;
    RwMatrixUpdate(out);
    spiral->right += rightStep;
    spiral->at += atStep;
    if (count > 0) spiral->angle += SPIRAL_FULL_TURN / static_cast<float>(count);
}

float DrivenVehicleSpeedMph(const OBJECT* vehicle) { return std::fabs(DrivenVehicleForwardMph(vehicle)); }

float DrivenVehicleForwardMph(const OBJECT* vehicle) {
    // Only the cars and the truck have a car model; the boat's speed counts as none.
    if (!vehicle || (vehicle->kind != OBJECT_KIND_CAR && vehicle->kind != OBJECT_KIND_TRUCK)) return 0.0f;
    // The kind test above is what makes this cast valid; the boat must not reach it.
    const RwpCar* car = static_cast<const CAR*>(vehicle)->physicsCar;
    return car ? RwpCarGetSpeedMph(car) : 0.0f;
}

int32_t RamCreature(OBJECT* creature, OBJECT* vehicle, float vehicleShare) {
    return RamCreatureAt(creature, vehicle, DrivenVehicleSpeedMph(vehicle), vehicleShare);
}

// At 20 mph the creature loses 20 x 0.25 = 5 health, at 30 the full 30. The vehicle loses its
// share of the whole speed in both cases. Nothing here remembers an earlier ram, so each call made
// while the boxes overlap takes health again.
int32_t RamCreatureAt(OBJECT* creature, OBJECT* vehicle, float speedMph, float vehicleShare) {
    if (!creature || !vehicle || !ObjectBoxesOverlap(creature, vehicle)) return 0;
    const float speed = std::fabs(speedMph);
    creature->target.health -= speed > RAM_FULL_MPH ? speed : speed * RAM_SLOW_SHARE;
    vehicle->target.destroyed = 1;
    vehicle->target.hitOrigin = RwFrameGetMatrix(creature->frame)->pos;
    vehicle->target.health -= vehicleShare * speed;
    return 1;
}

// Moves the creature into the reflection world with a mirrored frame. CreatureUnreflect must
// follow before the frame is used for anything else, because until then the real placement exists
// only in reflectSaved. Both test the same conditions, so the ragdoll state must not change
// between the two.
int32_t CreatureReflect(OBJECT* creature, const Actor* actor) {
    if (!creature || !actor || actor->RagdollEnabled() || !creature->frame || !creature->clump) return 0;
    const SCENE* scene = creature->scene;
    if (!scene || !scene->reflectionWorld) return 0;
    creature->reflectSaved = *RwFrameGetMatrix(creature->frame);
    MakeReflectionMatrix(RwFrameGetMatrix(creature->frame), &creature->reflectSaved, &g_WaterPlane.normal,
                         g_WaterPlane.distance, nullptr);
    FrameMatrixChanged(creature->frame);
    if (RwWorld* world = RwClumpGetWorld(creature->clump)) RwWorldRemoveClump(world, creature->clump);
    RwWorldAddClump(scene->reflectionWorld, creature->clump);
    return 1;
}

int32_t CreatureUnreflect(OBJECT* creature, const Actor* actor) {
    if (!creature || !actor || actor->RagdollEnabled() || !creature->frame || !creature->clump) return 0;
    const SCENE* scene = creature->scene;
    if (!scene || !scene->reflectionWorld) return 0;
    *RwFrameGetMatrix(creature->frame) = creature->reflectSaved;
    FrameMatrixChanged(creature->frame);
    if (RwWorld* world = RwClumpGetWorld(creature->clump)) RwWorldRemoveClump(world, creature->clump);
    if (scene->world) RwWorldAddClump(scene->world, creature->clump);
    return 1;
}

int32_t CreatureWalkerReflect(OBJECT* creature, Actor* actor, float dt) {
    if (CreatureReflect(creature, actor) && actor->currentAnim) actor->Update(dt);
    return 1;
}

// handBody also copies the restored frame matrix to the body, for creatures whose body must match
// the frame again after the mirrored pass.
int32_t CreatureWalkerUnreflect(OBJECT* creature, Actor* actor, float dt, int32_t handBody) {
    if (!CreatureUnreflect(creature, actor)) return 1;
    if (actor->currentAnim) actor->Update(dt);
    if (handBody && creature->body) SetCreatureBodyMatrix(creature->body, RwFrameGetMatrix(creature->frame));
    return 1;
}

// Looks for the driven car's chassis among the ragdoll's contact links, where an id of 0xFFFF
// marks an empty link. Only the car kind counts, and without a ragdoll the answer is 0.
int32_t CreatureTouchedByCar(const Actor* actor) {
    constexpr uint16_t NO_CONTACT = 0xFFFF;
    const OBJECT* controlled = LevelLinkControlledObject();
    if (!actor || !actor->ragdoll || !controlled || controlled->kind != OBJECT_KIND_CAR) return 0;
    const RwpCar* car = static_cast<const CAR*>(controlled)->physicsCar;
    const RwpBody* chassis = car ? car->body : nullptr;
    if (!chassis) return 0;
    for (const RwpContactLink& link : actor->ragdoll->links)
        if (link.id != NO_CONTACT && link.partner == chassis) return 1;
    return 0;
}

// Keeps the creature in the worlds only near the camera, using one range for both entering and
// leaving. Without a camera the eye is the creature's own position, so the distance is 0 and it
// stays wanted. A dead creature that drops out of range does not come back, since entering
// requires it to be alive.
int32_t CreaturePresence(OBJECT* creature, Actor* actor, uint32_t* inWorld, int32_t dead) {
    const SCENE* scene = creature->scene;
    RwV3d eye = CreaturePosition(creature);
    if (scene && scene->camera && RwCameraGetFrame(scene->camera))
        eye = RwFrameGetWorldMatrix(RwCameraGetFrame(scene->camera))->pos;
    const int32_t wanted = CreatureDistance(CreaturePosition(creature), eye) < CREATURE_PRESENCE_RANGE ? 1 : 0;
    if (wanted && !*inWorld && !dead && (!creature->body || !creature->body->world)) {
        CreatureEnterWorld(creature, actor, 1, 0, inWorld);
    } else if (!wanted && *inWorld) {
        CreatureLeaveWorld(creature, actor, 1, inWorld);
    }
    return *inWorld ? 1 : 0;
}

namespace {

constexpr float HIT_PUSH_SCALE = 3.0f;
constexpr float HIT_STAGGER_LIFT = 0.75f;

}  // namespace

// Reads the stored hit once and clears it, so the next call does not react to it again. The lift
// grows with the hit's strength: for a hit of (0, 0, 10) with scale 3 and lift 0.75 the push is
// (0, 22.5, 30). A light hit is applied to the body at once; a heavy one is only returned, so that
// the caller can knock the creature down and push the ragdoll.
int32_t CreatureKnockHit(OBJECT* creature, const CreatureKnock* knock, RwV3d* push) {
    RwpBody* body = creature->body;
    if (body) {
        if (body->world) RwpWorldEnableObject(body->world, body, 1);
        body->damping[0] = body->damping[1] = knock->damping;
    }
    const RwV3d j = creature->target.hitVector;
    const float length = std::sqrt(j.x * j.x + j.y * j.y + j.z * j.z);
    const int32_t heavy = length <= knock->heavyAbove ? 0 : 1;
    const float lift = heavy ? knock->heavyLift : knock->lift;
    *push = {knock->scale * j.x, knock->scale * (j.y + lift * length), knock->scale * j.z};
    if (!heavy && body && body->world) {
        const RwpV3d f = ToKit(*push);
        const RwpV3d p = ToKit(CreaturePosition(creature));
        RwpBodyAddForceAtPos(body, &f, &p);
    }
    creature->target.hitVector = {};
    creature->target.hitOrigin = {};
    return heavy;
}

// Called on each frame of a stagger; it applies the push and then weakens it. At dt 0.02 it loses
// 2 percent a call, leaving about 36 percent after a second. dt must stay below 1, or the push
// would reverse. Clearing the controls stops the creature from walking against the push.
void CreatureKnockStep(CharacterControl* creature, RwV3d* push, const RwV3d& point, float dt) {
    RwpBody* body = creature->body;
    if (body && body->world) {
        RwpWorldWakeObject(body->world, body);
        RwpWorldEnableObject(body->world, body, 1);
        const RwpV3d f = ToKit(*push);
        const RwpV3d p = ToKit(point);
        RwpBodyAddForceAtPos(body, &f, &p);
    }
    const float decay = 1.0f - dt;
    *push = {push->x * decay, push->y * decay, push->z * decay};
    creature->controls.flags = 0;
    creature->controls.turnAxis = creature->controls.turn = creature->controls.moveAxis = creature->controls.move =
        0.0f;
    StandCreatureBodyUpright(body);
}

void CreaturePushBody(OBJECT* creature, Actor* actor, const RwV3d* force, const RwV3d* point, int32_t ragdoll) {
    RwpBody* body = creature ? creature->body : nullptr;
    // A body outside any world cannot take a force, so even with ragdoll 0 such a push goes to the
    // actor's ragdoll instead.
    if (!ragdoll && body && body->world) {
        const RwpV3d f = ToKit(*force);
        const RwpV3d p = ToKit(*point);
        RwpWorldWakeObject(body->world, body);
        RwpWorldSetObjectActive(body->world, body, 1);
        RwpBodyAddForceAtPos(body, &f, &p);
        return;
    }
    if (actor) actor->AddRagdollForce(force, point);
}

// Pushes at three times the hit with added lift and returns that push, so the caller can keep
// applying it. A hit of (4, 0, 3) has length 5 and gives (12, 3 x 0.75 x 5 = 11.25, 9).
RwV3d CreatureStagger(OBJECT* creature, Actor* actor, int32_t hitAnim, const RwV3d* impulse) {
    const RwV3d j = *impulse;
    const float length = std::sqrt(j.x * j.x + j.y * j.y + j.z * j.z);
    if (actor) {
        actor->PlayAnim(hitAnim);
        actor->HoldLastFrame();
    }
    const RwV3d push = {HIT_PUSH_SCALE * j.x, HIT_PUSH_SCALE * (j.y + HIT_STAGGER_LIFT * length), HIT_PUSH_SCALE * j.z};
    const RwV3d centre = CreaturePosition(creature);
    CreaturePushBody(creature, actor, &push, &centre, 0);
    return push;
}

// The capsule leaves the physics world before the ragdoll starts, so the two do not collide in the
// same spot.
void CreatureKnockDown(OBJECT* creature, Actor* actor) {
    RwpBody* body = creature ? creature->body : nullptr;
    if (body && body->world) RwpWorldRemoveObject(body->world, body);
    if (actor) actor->SetRagdoll(1, 0, 0);
}

void CreatureGoLimp(OBJECT* creature, Actor* actor) {
    RwpBody* body = creature->body;
    if (body && body->world) RwpWorldRemoveObject(body->world, body);
    if (actor) actor->SetRagdoll(1, 1, 1);
}

// The creature goes limp first, so that the force has a ragdoll to act on; one that is already
// limp is just pushed again. hitVector is left as it is, for the caller to clear.
void CreatureShotDown(OBJECT* creature, Actor* actor) {
    if (actor && !actor->RagdollEnabled()) CreatureGoLimp(creature, actor);
    if (actor) actor->AddRagdollForce(&creature->target.hitVector, &creature->target.hitOrigin);
    creature->target.destroyed = 0;
    creature->target.hitOrigin = {};
}

namespace {

constexpr float STEER_PROBE = 3.0f;
constexpr float WALL_NORMAL_Y = 0.6f;

}  // namespace

// Looks 3 units along a unit direction and calls the nearest triangle a wall when its normal's y
// is 0.6 or less, that is, steeper than about 53 degrees; gentler slopes can be walked. hit is
// filled whenever there is a world to probe, even if the answer is 0.
int32_t CreatureWallAlong(const SCENE* scene, const RwV3d* start, const RwV3d* direction, NearestTriangle* hit) {
    RwWorld* world = CreatureCollisionWorld(scene);
    const RwV3d end = {start->x + direction->x * STEER_PROBE, start->y + direction->y * STEER_PROBE,
                       start->z + direction->z * STEER_PROBE};
    const float seed = STEER_PROBE * STEER_PROBE;
    NearestTriangle own = {};
    NearestTriangle* result = hit ? hit : &own;
    return world && ProbeLine(world, start, &end, seed, result) < seed && result->normal.y <= WALL_NORMAL_Y ? 1 : 0;
}

// Picks a detour point 3 units away: to the right if that is clear, else to the left, else
// straight out from the wall in front. Without a usable front normal the direction is zero and the
// start itself comes back. The point keeps the start's height.
RwV3d CreatureSteerAside(const SCENE* scene, const RwV3d* start, const RwMatrix* own, const NearestTriangle* front) {
    const RwV3d left = {-own->right.x, -own->right.y, -own->right.z};
    RwV3d way = own->right;
    if (CreatureWallAlong(scene, start, &own->right, nullptr)) {
        if (!CreatureWallAlong(scene, start, &left, nullptr)) {
            way = left;
        } else {
            way = {front ? front->normal.x : 0.0f, 0.0f, front ? front->normal.z : 0.0f};
            const float l = std::sqrt(way.x * way.x + way.z * way.z);
            if (l > 0.0f) way = {way.x / l, 0.0f, way.z / l};
        }
    }
    return {start->x + way.x * STEER_PROBE, start->y, start->z + way.z * STEER_PROBE};
}

void CreaturePlayLooping(Actor* actor, int32_t anim) {
    if (!actor) return;
    actor->PlayAnim(anim);
    actor->SetLoop(1);
}

void CreaturePlayHeld(Actor* actor, int32_t anim) {
    if (!actor) return;
    actor->PlayAnim(anim);
    actor->HoldLastFrame();
}

int32_t CreaturePlaying(const Actor* actor, int32_t anim) { return actor && actor->currentAnimIndex == anim ? 1 : 0; }

// Draws one of 100 even steps: base 2 and step 0.05 give 2.00 to 6.95.
float CreatureRandomInterval(float base, float step) {
    return base + static_cast<float>(crt_rand() % RANDOM_INTERVAL_DRAWS) * step;
}

void CreatureStopSound(SoundRecord* sound) {
    if (g_SoundSystem && sound) g_SoundSystem->Stop(sound);
}

void CreaturePlayAttached(SoundRecord* sound, RwFrame* frame) {
    if (g_SoundSystem && sound && frame) g_SoundSystem->PlayAttached(sound, frame);
}

void CreaturePlayFollow(SoundRecord* sound, RwFrame* frame) {
    if (g_SoundSystem && sound && frame) g_SoundSystem->PlayFollow(sound, frame);
}

RwV3d CreaturePosition(const OBJECT* object) {
    return object && object->frame ? RwFrameGetMatrix(object->frame)->pos : RwV3d{0.0f, 0.0f, 0.0f};
}

float CreatureDistance(const RwV3d& a, const RwV3d& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Lowers only A to Z and always ends the copy, cutting long text to size - 1 characters. A null
// input gives an empty string.
void CreatureLowerCopy(const char* in, char* out, size_t size) {
    if (!out || size == 0) return;
    size_t i = 0;
    for (; in && in[i] && i + 1 < size; ++i) {
        const char c = in[i];
        out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    out[i] = '\0';
}

int32_t CreatureSequenceRunning() {
    constexpr int32_t NO_SEQUENCE = -1;
    return g_GameMode && g_GameMode->currentSequence != NO_SEQUENCE ? 1 : 0;
}

int32_t CreatureChallengeRunning() { return g_GameMode && g_GameMode->challengeActive ? 1 : 0; }

int32_t CreaturePlayerOnFoot(const OBJECT* controlled) {
    return controlled && controlled->kind == OBJECT_KIND_PLAYER ? 1 : 0;
}

int32_t CreaturePlayerDead() {
    const GAMEMODE* mode = g_GameMode;
    return mode && mode->player && mode->player->dead ? 1 : 0;
}

// Any controlled object other than the player on foot counts as running over, and speed is not
// considered, so a parked vehicle touching the creature counts too.
int32_t CreatureRunOver(const OBJECT* creature, const OBJECT* controlled) {
    return controlled && !CreaturePlayerOnFoot(controlled) && ObjectBoxesOverlap(creature, controlled) ? 1 : 0;
}

int32_t CreatureIsVehicle(const OBJECT* object) {
    return object && object->GetType() && object->GetType()->IsKindOf(VEHICLE::StaticType()) ? 1 : 0;
}
