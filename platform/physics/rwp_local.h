// The kit's private side: the Bullet objects behind the kit's records. Only the kit's own
// sources include this header.
#pragma once

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"
#include "platform/physics/rwp_ragdoll.h"
#include "platform/physics/rwp_volume.h"
#include "platform/physics/rwp_world.h"

// User index of the Bullet bodies behind kit bodies (static volumes carry none).
constexpr int kRwpBodyTag = 0x4B4254;

btVector3 RwpToBt(const RwpV3d& v);
RwpV3d RwpFromBt(const btVector3& v);
btQuaternion RwpToBt(const RwpQuat& q);
// Orthonormalised transform of a kit matrix (false when it holds no usable placement).
bool RwpMatrixToTransform(const RwpMatrix& m, btTransform* out);
void RwpTransformToMatrix(const btTransform& t, RwpMatrix* m);
bool RwpIsFinite(const RwpV3d& v);

// A new Bullet shape for a volume, placed by the volume's transform when placed is set.
// Null for an empty volume or a triangle list.
std::unique_ptr<btCollisionShape> RwpVolumeMakeShape(const RwpVolume& volume);
// Frees a shape made by RwpVolumeMakeShape (compound children included).
void RwpShapeDelete(btCollisionShape* shape);
struct RwpShapeDeleter {
    void operator()(btCollisionShape* s) const { RwpShapeDelete(s); }
};
using RwpShapePtr = std::unique_ptr<btCollisionShape, RwpShapeDeleter>;

// The rigid body behind an RwpBody. The Bullet body moves the centre of mass; comFrame is
// the centre-of-mass frame in the body's frame.
struct RwpBodySim {
    std::unique_ptr<btRigidBody> rigid;
    RwpShapePtr shape;  // the volume's shape, in a compound when it sits off the centre-of-mass frame
    btTransform comFrame;
    // Fast bodies: a single shape is swept by the step's continuous collision; a compound
    // instead asks for sub-steps that move each of its parts, along each of that part's
    // axes, at most half its extent there.
    struct SubstepLimit {
        btMatrix3x3 axes;  // the part's axes in the centre-of-mass frame
        btVector3 motion;  // the largest move per sub-step along each
    };
    std::vector<SubstepLimit> substepLimits;
    float mass = 0.0f;
    btVector3 inertia;
    RwpMatrix synced;  // the matrix as the last step wrote it
    // Where the body was when its contacts with a triangle list were last searched for,
    // for the first two lists it touches.
    struct LevelTest {
        const btCollisionObject* level = nullptr;
        btTransform at;
    };
    LevelTest levelTests[2];
    bool poseDirty = false;
    bool inDynamics = false;
    bool kinematic = false;
};

// The life of a static volume in a universe.
struct RwpStaticVolume {
    RwpUniverse* universe = nullptr;
    std::unique_ptr<btCollisionObject> object;
    RwpShapePtr shape;
    // Triangle lists: a copy of the kept triangles, one mesh per sector.
    struct Sector {
        std::vector<btVector3> vertices;
        std::vector<int32_t> indices;
        std::vector<int32_t> source;  // triangle index in the sector
        std::vector<uint32_t> flags;  // nibble per kept triangle
    };
    std::vector<Sector> sectors;
    std::unique_ptr<btTriangleIndexVertexArray> mesh;
    std::unique_ptr<struct btTriangleInfoMap> edgeInfo;
    // Triangles lying on the water volume's surface (a level that draws its water in its own
    // triangles), per mesh part and triangle; marked against `markedWater`.
    std::vector<std::vector<uint8_t>> waterSurface;
    const RwpVolume* markedWater = nullptr;
    bool inUniverse = false;
};

struct RwpWorld {
    RwpUniverse* universe = nullptr;
    std::vector<void*> objects;  // bodies, ragdolls and cars, in the order added
    std::vector<RwpJoint*> joints;
    RwpContactCallBack contactCB = nullptr;
    void* contactCBData = nullptr;
};

// The Bullet world behind a universe, stepped a whole step at a time.
class RwpDynamicsWorld : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    // dt in exactly substeps equal sub-steps; no time is carried over to the next step.
    void StepWhole(btScalar dt, int substeps);
};

struct RwpUniverse {
    RwpUniverseParams params;
    float scale = 1.0f;
    RwpBBox bounds;
    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btBroadphaseInterface> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<RwpDynamicsWorld> dynamics;
    std::unique_ptr<btOverlapFilterCallback> filter;
    RwpWorld world;
    std::vector<RwpVolume*> volumes;
};

// Sub-steps the body needs for a step of dt at the velocity it will reach (1 at least).
int RwpBodySubsteps(const RwpBody* body, float dt);
// Adds or takes out the Bullet body of a kit body (group -1: the default group).
void RwpBodySimAdd(RwpBody* body, RwpUniverse* universe, int32_t group);
void RwpBodySimRemove(RwpBody* body, RwpUniverse* universe);
// Makes the body frozen (kinematic, still) or simulated again.
void RwpBodySimSetFrozen(RwpBody* body, RwpUniverse* universe, bool frozen);
// Before a step: takes an edited matrix or velocities, applies damping.
void RwpBodyPreStep(RwpBody* body, float dt, const RwpBBox& bounds);
// After a step: writes the pose and velocities back; freezes a body that left the bounds.
void RwpBodyPostStep(RwpBody* body, RwpUniverse* universe);
// Moves the body (not a frozen one: it is teleported) to a world transform of its frame.
void RwpBodyTeleport(RwpBody* body, const btTransform& frame);
btTransform RwpBodyFrameTransform(const RwpBody* body);

void RwpRagdollSimAdd(RwpRagdoll* ragdoll, RwpUniverse* universe);
void RwpRagdollSimRemove(RwpRagdoll* ragdoll, RwpUniverse* universe);
void RwpRagdollPostStep(RwpRagdoll* ragdoll);

// The water volume set by RwpCarSetWaterVolume, or null.
const RwpVolume* RwpWaterVolume();
// A contact with the water: the water volume itself, or a triangle (mesh part, index) of
// another triangle list that lies on the water's surface.
bool RwpIsWaterContact(const btCollisionObject* object, int part, int index);
// Marks the triangles of a triangle list that lie on the water volume's surface (none when
// either is not a placed triangle list).
void RwpTrilistMarkWaterSurface(RwpVolume* volume, const RwpVolume* water);

void RwpCarPreStepSim(RwpCar* car, RwpUniverse* universe, float dt);
void RwpCarPostStepSim(RwpCar* car, RwpUniverse* universe, float dt);

void RwpStaticVolumeAdd(RwpVolume* volume, RwpUniverse* universe);
void RwpStaticVolumeRemove(RwpVolume* volume);
// The triangle list's mesh data (null for other volumes).
const RwpStaticVolume* RwpTrilistData(const RwpVolume* volume);
