/*
 * Turns placement clumps into rigid bodies and moves them in and out of the scene's render world
 * and physics world as the camera comes and goes. Creation settles the clump, its box and its
 * start matrix first, then builds the physics body, and ends by taking the object out of both
 * worlds. From then on Update compares the distance to the camera with the range and calls
 * Activate, using the visible field as the record of which state the object is in. A placement
 * without a shared model serves as its own shape and is set on the ground found by GroundBelow,
 * which searches the level's triangles along a vertical line.
 */
#include "game/level/props/point_object.h"

#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "app/manager.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/load_clump.h"
#include "game/level/props/broken_truck.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"

BW_DEFINE_TYPE(POINTOBJECT, "POINTOBJECT", nullptr, OBJECT::StaticType());

namespace {

// The square of the 10-unit probe line. A triangle the line crosses has a point no farther from
// the start than the crossing, so it beats this value unless it lies right at the far end.
constexpr float PROBE_START_BEST = 100.0f;  // squared distance
constexpr int32_t PHYSICS_GROUP_ANY = -1;
constexpr uint32_t PHYSICS_ADD_FLAGS = 6;

RwV3d Sub(const RwV3d& a, const RwV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const RwV3d& a, const RwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
RwV3d Along(const RwV3d& p, const RwV3d& d, float t) { return {p.x + d.x * t, p.y + d.y * t, p.z + d.z * t}; }

// The point of triangle a b c nearest to p.
RwV3d ClosestPointOnTriangle(const RwV3d& p, const RwV3d& a, const RwV3d& b, const RwV3d& c) {
    // Sorts p into one of seven regions of the triangle: three corners, three edges or the face.
    // The dot products of p's offsets with the edges ab and ac decide which, so no square root or
    // plane normal is needed. The tests must keep this order, since each later one relies on the
    // earlier regions being ruled out.
    const RwV3d ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
    const float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) return a;
    const RwV3d bp = Sub(p, b);
    const float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) return b;
    // A value at or below zero puts p beyond the edge ab. With a (0,0,0), b (2,0,0), c (0,0,2) and
    // p (1,1,-1), d1 is 2, d2, d3 and d4 are -2, and vc is -8; the step along ab is 2 / (2 + 2) =
    // 0.5, which gives (1,0,0).
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return Along(a, ab, d1 / (d1 - d3));
    const RwV3d cp = Sub(p, c);
    const float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return Along(a, ac, d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
        return Along(b, Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
    // Just the face is left here. Dividing by the sum makes the three weights add up to 1, so a's
    // weight needs no term of its own: starting from a and adding v of ab and w of ac is enough.
    const float denominator = 1.0f / (va + vb + vc);
    const float v = vb * denominator, w = vc * denominator;
    const RwV3d onAb = Along(a, ab, v);
    return Along(onAb, ac, w);
}

struct GroundProbe {
    RwV3d start;
    float best;
    int32_t hit;
    RwV3d point;
    RwV3d normal;
};

// Keeps the triangle that comes closest to the start of the line, by squared distance. The point
// stored is the triangle's nearest point to the start, not where the line crosses it, so on a
// slope it can lie beside the vertical line.
RwIntersection* GroundProbeCB(RwIntersection* intersection, RwWorldSector*, RwCollTriangle* triangle, RwReal,
                              void* data) {
    auto* probe = static_cast<GroundProbe*>(data);
    const RwV3d nearest =
        ClosestPointOnTriangle(probe->start, *triangle->vertices[0], *triangle->vertices[1], *triangle->vertices[2]);
    const RwV3d d = Sub(nearest, probe->start);
    const float distance = Dot(d, d);
    if (distance < probe->best) {
        probe->best = distance;
        probe->hit = 1;
        probe->point = nearest;
        probe->normal = triangle->normal;
    }
    // Returning the intersection keeps the search going; a null would end it at the first
    // triangle, which need not be the nearest.
    return intersection;
}

}  // namespace

// For a position at y 3.0 the line runs from 3.5 down to -6.5. Starting above the position lets an
// object whose origin is slightly sunk still find its floor. A null scene, or one without worlds,
// gives the same result as a miss: the lower end, 9.5 below the position.
RwV3d GroundBelow(SCENE* scene, const RwV3d& position) {
    RwIntersection line = {};
    line.type = rwINTERSECTLINE;
    line.t.line.start = {position.x, position.y + GROUND_PROBE_RAISE, position.z};
    line.t.line.end = {position.x, line.t.line.start.y - GROUND_PROBE_DEPTH, position.z};
    GroundProbe probe = {line.t.line.start, PROBE_START_BEST, 0, line.t.line.end, {0, 1, 0}};
    // The ground is the level's collision world; a level without one stands on its main world.
    RwWorld* ground = scene ? (scene->collisionWorld ? scene->collisionWorld : scene->world) : nullptr;
    if (ground) RwCollisionWorldForAllIntersections(ground, &line, GroundProbeCB, &probe);
    return probe.hit ? probe.point : line.t.line.end;
}

POINTOBJECT::POINTOBJECT(SCENE* owner) : OBJECT(owner), actor(nullptr), reserved(0) {
    clump = nullptr;
    frame = nullptr;
    collidable = 0;
    visible = 0;
    mass = POINT_DEFAULT_MASS;
}

POINTOBJECT::~POINTOBJECT() {
    // The body leaves the simulation with the proxy atomic; it must not stay in a world.
    if (body && body->world) RwpWorldRemoveObject(body->world, body);
}

// Returns 1 on success and 0 on failure, after which the placed-prop loader deletes the object.
// The name field receives the placement path and the folder field the model name, so the tests on
// folder below look at a model name and not at a directory.
int32_t POINTOBJECT::CreateFromModel(const char* path, const char* modelName, const char*) {
    RootModel* model = AddRootModel(modelName);
    std::snprintf(name, sizeof(name), "%s", path ? path : "");
    std::snprintf(folder, sizeof(folder), "%s", modelName ? modelName : "");
    // The placement is loaded even when a shared model exists, because its frame supplies the
    // start position and heading.
    RwClump* placement = path ? LoadClump(path, 1, 0) : nullptr;
    if (!placement) {
        Log("No pClump");
        return 0;
    }
    RwFrame* placementFrame = RwClumpGetFrame(placement);
    if (model && model->clump) {
        clump = RwClumpClone(model->clump);
        if (!clump || !RwClumpGetFrame(clump)) {
            RwClumpDestroy(placement);
            return 0;
        }
        ResetBox(&bbox);
        GrowBoxOverClump(clump, &bbox);
        char modelPath[1536];
        std::snprintf(modelPath, sizeof(modelPath), "%s\\Objects\\%s.dff", g_Manager ? g_Manager->modelsFolder : "",
                      folder);
        Log("Point Use Model %s", modelPath);
        if (!placementFrame) {
            Log("No Model Frame");
            RwClumpDestroy(placement);
            return 0;
        }
        // This call destroys the placement after copying its matrix, so neither the clump nor its
        // frame may be touched afterwards. The final 1 drops any tilt and keeps the heading.
        TakePlacementStart(placement, placementFrame, &startMatrix, 1);
        // The search is case-sensitive. It works for placed files because the loader lower-cases
        // the item name, so "Barrel03.dff" arrives as "barrel".
        if (std::strstr(folder, "barrel")) {
            Log("shotdata barrel");
            target.clump = clump;
            target.frame = nullptr;
            target.destroyed = 0;
            target.hitState[0] = 0;
            target.hitState[1] = 0;
            target.name = name;
            target.targetKind = TARGET_KIND_BARREL;
            target.health = BARREL_HEALTH;
            target.maxHealth = BARREL_HEALTH;
            target.startHealth = BARREL_HEALTH;
            // Add takes the address of a pointer, hence this local. The record itself is a member,
            // and its name points at this object's own buffer.
            TargetRecord* record = &target;
            g_PropTargets.Add(&record);
        }
    } else {
        Log("Point No Model");
        if (!placementFrame) {
            Log("No Point Frame");
            RwClumpDestroy(placement);
            return 0;
        }
        // The placement becomes the object's clump on this path, so from here on it is not
        // destroyed as a temporary.
        clump = placement;
        ResetBox(&bbox);
        if (!GrowBoxOverClump(clump, &bbox)) {
            Log("No Point Frame");
            return 0;
        }
        // Lifts the origin by half the box height, which rests the shape on the ground when its
        // origin is at the centre of the box: a box from -0.5 to 0.5 over ground at 2.0 is placed
        // at 2.5.
        const float halfHeight = (bbox.sup.y - bbox.inf.y) * 0.5f;
        startMatrix = *RwFrameGetMatrix(placementFrame);
        const RwV3d ground = GroundBelow(scene, startMatrix.pos);
        startMatrix.pos.y = ground.y + halfHeight;
        LogVector("Point Start ", &startMatrix.pos.x);
    }
    if (scene && scene->world) RwWorldAddClump(scene->world, clump);
    frame = RwClumpGetFrame(clump);
    *RwFrameGetMatrix(frame) = startMatrix;
    // The matrix was written straight through its pointer, so the frame has to be told; otherwise
    // its world matrix would stay stale.
    FrameMatrixChanged(frame);
    collidable = 1;
    visible = 0;
    enabled = 1;
    mass = GetUserDataValue(clump, "mass", POINT_DEFAULT_MASS);
    Log("Mass set to %.2f", mass);
    if (!CreatePhysicsBox(1, 0, nullptr) || !body) {
        Log("Physics Create Failed");
        return 0;
    }
    Log("Created Physics");
    savedMatrix = *RwFrameGetMatrix(frame);
    // Undoes the world membership gained during creation. The object stays out until an Update
    // finds the camera in range.
    Activate(0);
    AddToUpdateList(1);
    Log("Created Point Object %i %s", listIndex, name);
    return 1;
}

// Can be repeated without harm: each add is guarded by a test that the body or clump is in no
// world, and each removal takes it out of the world it is actually in.
void POINTOBJECT::Activate(int32_t on) {
    if (on) {
        if (body && !body->world && scene && scene->universe)
            RwpWorldAddObject(RwpUniverseGetWorld(scene->universe), body, PHYSICS_GROUP_ANY, PHYSICS_ADD_FLAGS);
        if (clump && !RwClumpGetWorld(clump) && scene && scene->world) RwWorldAddClump(scene->world, clump);
        visible = 1;
    } else {
        if (body && body->world) RwpWorldRemoveObject(body->world, body);
        if (clump && RwClumpGetWorld(clump)) RwWorldRemoveClump(RwClumpGetWorld(clump), clump);
        visible = 0;
    }
}

int32_t POINTOBJECT::Update(float) {
    if (!enabled || !frame) return 1;
    // Done before the camera checks, so the saved matrix follows the frame even in a scene without
    // a camera.
    savedMatrix = *RwFrameGetMatrix(frame);
    RwFrame* cameraFrame = scene && scene->camera ? RwCameraGetFrame(scene->camera) : nullptr;
    if (!cameraFrame) return 1;
    const RwV3d eye = RwFrameGetWorldMatrix(cameraFrame)->pos;
    const RwV3d& at = RwFrameGetMatrix(frame)->pos;
    const RwV3d d = {at.x - eye.x, at.y - eye.y, at.z - eye.z};
    // Compares squares to avoid a root. An offset of (60, 0, 80) gives 10000, equal to 100
    // squared, and so counts as out of range.
    const bool near = d.x * d.x + d.y * d.y + d.z * d.z < POINT_ACTIVE_RANGE * POINT_ACTIVE_RANGE;
    // The frozen flag blocks joining but not leaving: a frozen object that is already active is
    // still taken out once the camera moves away.
    if (near && !visible && !frozen)
        Activate(1);
    else if (!near && visible)
        Activate(0);
    return 1;
}

namespace {

// These are formats: the object folder fills the first %s and the file name the second. The folder
// must end in a separator, so that "Level\\" becomes "Level\\Points\\*.dff".
constexpr PlacedPropFolder POINT_FOLDER = {
    "Loading Point Objects", "%sPoints\\*.dff",
    "%sPoints\\%s",          "%sPoints\\",
    OBJECT_KIND_POINT,       "CreatePointObjects:Could not find any Models at %s"};

OBJECT* NewPoint(SCENE* scene) { return new POINTOBJECT(scene); }

// The cast holds because this function is handed to the loader together with NewPoint, which makes
// the objects it receives.
int32_t CreatePoint(OBJECT* object, const char* path, const char* name, const char* folder) {
    return static_cast<POINTOBJECT*>(object)->CreateFromModel(path, name, folder);
}

}  // namespace

// The last argument, 0, asks for an object from each file instead of stopping at the first. The
// result is 1 even when the folder is empty.
int CreatePointObjects(SCENE* scene, const char* folder) {
    LoadPlacedProps(scene, folder, POINT_FOLDER, NewPoint, CreatePoint, 0);
    return 1;
}
