// Body definitions and rigid bodies. A body's matrix is its frame (not its centre of
// mass); callers bind it to their own matrix record and edit it in place, and the kit
// writes the simulated pose back into it after every step.
#pragma once

#include <cstdint>

#include "platform/physics/rwp_math.h"
#include "platform/physics/rwp_volume.h"

enum RwpObjectType : uint16_t {
    rwpOBJECTBODY = 0,
    rwpOBJECTRAGDOLL = 1,
    rwpOBJECTCAR = 3,
};

enum RwpBodyDefFlag : uint32_t {
    rwpBODYDEFINERTIATENSOR = 0x2,  // inertia moments and orientation in force, else scalar inertia
};

struct RwpBodyDef {
    RwpVolume volume;  // first field: the body's shape
    int32_t refCount;
    RwpV3d centreOfMass;  // relative to the body frame
    float mass;
    RwpV3d inertia;  // principal moments
    RwpQuat inertiaOrientation;
    float scalarInertia;
    float damping[2];  // linear, angular
    RwpV3d bodyVector;
    uint32_t flags;
};

struct RwpWorld;
struct RwpBodySim;
struct RwpBody;

using RwpBodyMatrixCB = void (*)(RwpBody* body, void* data);

struct RwpBody {
    uint16_t type;   // rwpOBJECTBODY
    uint16_t index;  // the body's index inside its ragdoll
    uint32_t flags;
    RwpMatrix* matrix;  // the bound matrix, or ownMatrix
    // Velocity damping per second (linear, angular): each step scales the velocity by
    // exp(-damping * dt). Any value of 0 or more.
    float damping[2];
    RwpV3d linearVelocity;   // of the centre of mass; written back after each step
    RwpV3d angularVelocity;  // written back after each step
    RwpWorld* world;         // the world the body was added to, or null
    uint32_t enabled;        // 0: frozen in place, still an obstacle
    uint32_t active;
    uint32_t asleep;           // set by the step when the body came to rest
    uint32_t worldFlags;       // as given to RwpWorldAddObject
    void* owner;               // the ragdoll or car the body belongs to
    RwpBodyMatrixCB matrixCB;  // called after the step wrote the matrix
    void* matrixCBData;
    RwpBodyMatrixCB destroyCB;  // called first thing when the body is destroyed
    void* destroyCBData;
    RwpBodySim* sim;
    RwpMatrix ownMatrix;
};

RwpBodyDef* RwpBodyDefCreate();
void RwpBodyDefInit(RwpBodyDef* def);  // the defaults, reference count 1, empty volume
// Mass properties from the volume: mass, centre of mass at the volume's placement and the
// principal inertia of its shape.
bool RwpBodyDefComputeMass(RwpBodyDef* def, float mass, uint32_t flags);
void RwpBodyDefRelease(RwpBodyDef* def);  // frees at the last reference

// Null when the definition has no usable shape or mass.
RwpBody* RwpBodyCreate(const RwpBodyDef* def);
void RwpBodyDestroy(RwpBody* body);  // removes it from its world first

// Binds the body to a matrix record of the caller's (null: the body's own). The body
// takes the matrix's placement as it stands.
void RwpBodySetMatrix(RwpBody* body, RwpMatrix* matrix);
void RwpBodySetMatrixCB(RwpBody* body, RwpBodyMatrixCB cb, void* data);
// Lets whoever links to the body drop the link when the body goes.
void RwpBodySetDestroyCB(RwpBody* body, RwpBodyMatrixCB cb, void* data);

// Body index of an object (0 for a body; the body's index for a ragdoll). The returned
// matrix may be edited; the kit takes it as the body's new pose before the next step.
RwpMatrix* RwpObjectGetBodyMatrix(void* object, int32_t index);
RwpMatrix* RwpObjectSetBodyMatrix(void* object, int32_t index);
RwpBody* RwpObjectGetBody(void* object, int32_t index);

void RwpBodyUpdateBounds(RwpBody* body);
// The force acts during the next step only; a point off the centre of mass adds torque.
void RwpBodyAddForceAtPos(RwpBody* body, const RwpV3d* force, const RwpV3d* point);
