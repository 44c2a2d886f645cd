// Ragdoll definitions, ragdolls and their joints. A definition describes up to 11 bodies
// and 10 joints between fixed pairs of them; a ragdoll built from it reads its starting
// pose from an animation hierarchy's matrices and writes the simulated pose back.
#pragma once

#include <cstdint>

#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_math.h"
#include "platform/physics/rwp_volume.h"

enum : int32_t {
    rwpRAGDOLLMAXBODIES = 11,
    rwpRAGDOLLMAXJOINTS = 10,
    rwpRAGDOLLMAXLINKS = 16,
};

// Relative motions of a joint, as bits of its mode words.
enum RwpJointMotion : uint32_t {
    rwpJOINTTWIST = 0x1,
    rwpJOINTSWING1 = 0x2,
    rwpJOINTSWING2 = 0x4,
    rwpJOINTLINEAR = 0x38,  // the three directions of relative position
    rwpJOINTDRIVEALLROTATIONS = 0x07000000,
};

struct RwRagdollBodyDef {
    RwpVolume* volume;
    RwpV3d centreOfMass;
    float mass;
    RwpV3d inertia;
    RwpQuat inertiaOrientation;
    float scalarInertia;
    float params[2];  // the body's damping pair (linear, angular)
    RwpV3d bodyVector;
    uint32_t flags;  // rwpBODYDEFINERTIATENSOR
};

struct RwpJointFrame {
    RwpQuat orientation;
    RwpV3d position;  // in the body's frame
};

// Limits: a is the largest distance of the attachment points, b the twist limit, c and d
// the swing limits; angles are stored as cosines.
struct RwpJointLimits {
    float a;
    float b;
    float c;
    float d;
};

struct RwpAxisLimit {
    float p;
    float q;
    float r;
};

struct RwRagdollJointDef {
    int32_t refCount;
    RwpJointFrame frames[2];
    uint32_t locked;   // mode word A: motions removed
    uint32_t limits1;  // mode word B: motions limited by group 1
    RwpJointLimits group1;
    uint32_t limits2;  // mode word C
    RwpJointLimits group2;
    RwpAxisLimit axis[3];  // axis limits 1 to 3
    uint32_t driven;       // mode word D
    // Axis limits 4 to 6, the drives of the position, the twist and the swings: each pulls
    // its motions toward r (metres or radians) with stiffness p and damping q.
    RwpAxisLimit drives[3];
};

struct RwRagdollCollisionMask {
    uint32_t rows;
    uint32_t columns;
    uint32_t numWords;  // (rows * columns + 31) / 32
    uint32_t* words;
};

struct RwRagdollDef {
    int32_t refCount;
    uint16_t bodyCapacity;
    uint16_t jointCapacity;
    uint16_t numBodies;
    uint16_t numJoints;
    RwRagdollCollisionMask* mask;
    RwpVolume* volumes;
    RwRagdollBodyDef* bodies;
    RwRagdollJointDef* joints;
    uint16_t (*pairs)[2];
    uint32_t numBones;
    uint32_t* boneIds;
    uint32_t* boneIndices;
    int32_t* boneMap;  // per hierarchy node: -1 when a body drives it, else the node's parent index
};

// The fixed body pairs of the ten joints.
extern const uint16_t rwpRagdollJointPairs[rwpRAGDOLLMAXJOINTS][2];

RwRagdollDef* RwRagdollDefCreate();
void RwRagdollDefInit(RwRagdollDef* def);
void RwRagdollJointDefInit(RwRagdollJointDef* joint);
void RwRagdollBodyDefInit(RwRagdollBodyDef* body, RwpVolume* volume);
// Drops a reference; at zero frees the tables (not the record, which goes with
// RwRagdollDefFree). Returns the references left.
int32_t RwRagdollDefRelease(RwRagdollDef* def);
void RwRagdollDefFree(RwRagdollDef* def);
RwRagdollCollisionMask* RwRagdollCollisionMaskCreate(uint32_t rows, uint32_t columns);
void RwRagdollCollisionMaskDestroy(RwRagdollCollisionMask* mask);
bool RwRagdollCollisionMaskGet(const RwRagdollCollisionMask* mask, uint32_t row, uint32_t column);
// Bone map from the hierarchy's node ids and parent indices; see the record.
RwRagdollDef* RwRagdollDefMapBodiesToBones(RwRagdollDef* def, const uint32_t* nodeIds, const int32_t* parents,
                                           uint32_t numNodes);

struct RwpRagdoll;

struct RwpJoint {
    uint16_t type;
    uint16_t pad;
    RwpBody* bodies[2];
    RwpJointFrame frames[2];
    RwRagdollJointDef* def;
    RwpWorld* world;
    void* sim;
};

struct RwpContactLink {
    uint16_t id;    // 0xFFFF: no contact
    uint16_t body;  // index of the ragdoll's body in contact
    RwpBody* partner;
};

struct RwpRagdoll {
    uint16_t type;  // rwpOBJECTRAGDOLL
    uint16_t pad;
    uint32_t flags;
    RwRagdollDef* def;
    int32_t numBodies;
    int32_t numJoints;
    RwpBody* bodies[rwpRAGDOLLMAXBODIES];
    RwpJoint joints[rwpRAGDOLLMAXJOINTS];
    RwpMatrix* boneMatrices;                   // the hierarchy's matrices, relative to the hierarchy frame
    const RwpMatrix* hierarchy;                // the hierarchy frame's world matrix
    RwpContactLink links[rwpRAGDOLLMAXLINKS];  // filled by each step
    RwpWorld* world;
    uint32_t enabled;
    RwpMatrix* localBones;  // poses of the nodes no body drives, relative to their parents
};

// Builds the bodies and joints; takes a reference on the definition. Null when the
// definition is unusable (counts, pairs, masses).
RwpRagdoll* RwpRagdollCreate(RwRagdollDef* def);
void RwpRagdollDestroy(void* object);  // removes it from its world; frees the definition at its last reference
void RwpRagdollSetHierarchy(RwpRagdoll* ragdoll, const RwpMatrix* hierarchy);
// Places every body at its bone's pose; each later step writes the pose back.
void RwpRagdollSetBoneMatrices(RwpRagdoll* ragdoll, RwpMatrix* matrices);
RwpBody* RwpRagdollGetBody(RwpRagdoll* ragdoll, int32_t index);
RwpJoint* RwpRagdollGetJoint(RwpRagdoll* ragdoll, int32_t index);

// The world placement of one of the joint's attachment frames.
bool RwpJointGetBodyFrame(const RwpJoint* joint, int32_t index, RwpMatrix* out);
// World positions of the two attachment frames.
bool RwpJointQuery(const RwpJoint* joint, RwpV3d* first, RwpV3d* second);
void RwpJointDestroy(RwpJoint* joint);  // takes it out of its world; ragdoll joints stay with the ragdoll
