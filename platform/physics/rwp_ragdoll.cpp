// Ragdoll definitions and ragdolls: bodies from the definition's body records, joints as
// six-axis constraints whose locked, limited and free motions follow the mode words.
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/physics/rwp_local.h"

// Builds jointed figures from shared, reference-counted definitions and carries poses between
// their rigid bodies and a caller's bone matrices. A definition is initialised, optionally mapped
// to skeleton nodes, then turned into bodies and Bullet constraints by RwpRagdollCreate. Setting
// bone matrices poses the bodies; after a step the flow reverses and the bodies write the bones.
// The constraints enter and leave the Bullet world separately from their creation, and must be out
// of it before they are deleted. This table lists body pairs so that a body appears as second
// before it serves as first.
const uint16_t rwpRagdollJointPairs[rwpRAGDOLLMAXJOINTS][2] = {{0, 1}, {1, 2}, {1, 3}, {3, 7}, {0, 5},
                                                               {5, 9}, {1, 4}, {4, 8}, {0, 6}, {6, 10}};

// Bits are packed row by row and start cleared. The count rounds up to whole words: 11 by 11 is
// 121 bits, and (121 + 31) / 32 gives 4 words. The cap of 1024 a side keeps the product far from
// overflow.
RwRagdollCollisionMask* RwRagdollCollisionMaskCreate(uint32_t rows, uint32_t columns) {
    if (rows > 1024 || columns > 1024) return nullptr;
    auto* mask = new RwRagdollCollisionMask{};
    mask->rows = rows;
    mask->columns = columns;
    mask->numWords = (rows * columns + 31) / 32;
    mask->words = new uint32_t[mask->numWords ? mask->numWords : 1]();
    return mask;
}

void RwRagdollCollisionMaskDestroy(RwRagdollCollisionMask* mask) {
    if (!mask) return;
    delete[] mask->words;
    delete mask;
}

// Out-of-range cells and a null mask read as false. With 11 columns, row 3 column 1 is bit 34,
// found in word 1 at bit 2.
bool RwRagdollCollisionMaskGet(const RwRagdollCollisionMask* mask, uint32_t row, uint32_t column) {
    if (!mask || row >= mask->rows || column >= mask->columns) return false;
    const uint32_t bit = row * mask->columns + column;
    return (mask->words[bit / 32] >> (bit % 32)) & 1u;
}

void RwRagdollBodyDefInit(RwRagdollBodyDef* body, RwpVolume* volume) {
    *body = RwRagdollBodyDef{};
    body->volume = volume;
    body->mass = 1.0f;
    body->inertia = RwpV3d{1, 1, 1};
    body->inertiaOrientation = RwpQuat{0, 0, 0, 1};
    body->scalarInertia = 1.0f;
}

void RwRagdollJointDefInit(RwRagdollJointDef* joint) {
    *joint = RwRagdollJointDef{};
    joint->refCount = 1;
    joint->frames[0].orientation = joint->frames[1].orientation = RwpQuat{0, 0, 0, 1};
    joint->locked = rwpJOINTLINEAR;
    // The -1 values are cosines: LimitAngle turns them into pi and then the axis cap, so a
    // rotation limit switched on but never filled in allows the widest range.
    joint->group1 = joint->group2 = RwpJointLimits{0.0f, -1.0f, -1.0f, -1.0f};
}

// The record must not own arrays yet, since the assignment overwrites its pointers without freeing
// them. Each body record is tied to the volume of the same index, so the two arrays have to live
// and die together.
void RwRagdollDefInit(RwRagdollDef* def) {
    *def = RwRagdollDef{};
    def->refCount = 1;
    def->bodyCapacity = rwpRAGDOLLMAXBODIES;
    def->jointCapacity = rwpRAGDOLLMAXJOINTS;
    def->mask = RwRagdollCollisionMaskCreate(rwpRAGDOLLMAXBODIES, rwpRAGDOLLMAXBODIES);
    def->volumes = new RwpVolume[rwpRAGDOLLMAXBODIES];
    def->bodies = new RwRagdollBodyDef[rwpRAGDOLLMAXBODIES];
    for (int32_t i = 0; i < rwpRAGDOLLMAXBODIES; ++i) {
        RwpVolumeInit(&def->volumes[i]);
        RwpCapsuleInit(&def->volumes[i], 1.0f, 1.0f);
        RwRagdollBodyDefInit(&def->bodies[i], &def->volumes[i]);
    }
    def->joints = new RwRagdollJointDef[rwpRAGDOLLMAXJOINTS];
    for (int32_t i = 0; i < rwpRAGDOLLMAXJOINTS; ++i)
        RwRagdollJointDefInit(&def->joints[i]);
    def->pairs = new uint16_t[rwpRAGDOLLMAXJOINTS][2]();
    def->boneIds = new uint32_t[rwpRAGDOLLMAXBODIES]();
    def->boneIndices = new uint32_t[rwpRAGDOLLMAXBODIES]();
}

RwRagdollDef* RwRagdollDefCreate() {
    auto* def = new RwRagdollDef;
    RwRagdollDefInit(def);
    return def;
}

// Returns the references left. At 0 the arrays are gone and their pointers cleared, but the record
// itself remains for RwRagdollDefFree; a null definition also returns 0.
int32_t RwRagdollDefRelease(RwRagdollDef* def) {
    if (!def) return 0;
    if (--def->refCount > 0) return def->refCount;
    if (def->volumes) {
        for (int32_t i = 0; i < rwpRAGDOLLMAXBODIES; ++i)
            RwpVolumeRelease(&def->volumes[i]);
    }
    delete[] def->volumes;
    delete[] def->bodies;
    delete[] def->joints;
    delete[] def->pairs;
    delete[] def->boneIds;
    delete[] def->boneIndices;
    delete[] def->boneMap;
    RwRagdollCollisionMaskDestroy(def->mask);
    def->volumes = nullptr;
    def->bodies = nullptr;
    def->joints = nullptr;
    def->pairs = nullptr;
    def->boneIds = nullptr;
    def->boneIndices = nullptr;
    def->boneMap = nullptr;
    def->mask = nullptr;
    return 0;
}

void RwRagdollDefFree(RwRagdollDef* def) { delete def; }

// Matches bodies to skeleton nodes by id and replaces any earlier mapping. In boneMap a node keeps
// its parent's index unless a body drives it, when it becomes -1. With node ids 10, 20, 30,
// parents -1, 0, 1 and one body of id 20, the body gets node 1 and boneMap becomes -1, -1, 1.
RwRagdollDef* RwRagdollDefMapBodiesToBones(RwRagdollDef* def, const uint32_t* nodeIds, const int32_t* parents,
                                           uint32_t numNodes) {
    if (!def || (numNodes && (!nodeIds || !parents))) return def;
    delete[] def->boneMap;
    def->boneMap = new int32_t[numNodes ? numNodes : 1];
    if (numNodes) std::memcpy(def->boneMap, parents, sizeof(int32_t) * numNodes);
    def->numBones = numNodes;
    for (uint32_t b = 0; b < def->numBodies && b < rwpRAGDOLLMAXBODIES; ++b) {
        uint32_t node = 0;
        while (node < numNodes && nodeIds[node] != def->boneIds[b])
            ++node;
        // An id not found leaves node equal to numNodes, which the bone >= numBones tests later
        // treat as no bone. Of duplicate ids the first wins.
        def->boneIndices[b] = node;
        if (node < numNodes) def->boneMap[node] = -1;
    }
    return def;
}

namespace {

// A position that is not finite falls back to the origin, and RwpToBt normalises the orientation
// or replaces an unusable one with identity.
btTransform FrameTransform(const RwpJointFrame& f) {
    return btTransform(RwpToBt(f.orientation), RwpIsFinite(f.position) ? RwpToBt(f.position) : btVector3(0, 0, 0));
}

// An angle limit stored as a cosine; nothing past the cap.
float LimitAngle(float cosine, float cap) {
    if (!std::isfinite(cosine)) return cap;
    // A cosine of 0.5 gives about 1.047 radians. Stopping at 0.999999 keeps the angle near 0.0014
    // or above, so a limit does not shrink to equal bounds, which Bullet takes as a lock.
    return std::min(std::acos(std::clamp(cosine, -1.0f, 0.999999f)), cap);
}

// Drives: a driven motion is pulled toward its target r by a spring of stiffness p with
// damping q (the drive's triple), in force when p + q is positive. Targets are measured
// as the limits are: the x-y-z angles (and the offset) of the first attachment frame seen
// from the second. The position drive
// (triple 0) acts on the three directions of relative position, the twist drive (1) on
// the twist and the swing drive (2) on the swings, or on all three rotations when the
// joint locks no rotation and asks for that. A locked motion is not driven.
void ConfigureDrives(btGeneric6DofSpring2Constraint* c, const RwRagdollJointDef& j) {
    // Drive bits may sit in the low byte or the one above; both fold onto six bits, 0 to 2 for
    // rotations and 3 to 5 for offsets. 0x0900 becomes 0x09: the twist and the x offset.
    const uint32_t driven = (j.driven | j.driven >> 8) & 0x3Fu;
    const bool allRotations = (j.driven & rwpJOINTDRIVEALLROTATIONS) && !(j.locked & 0x7u);
    auto drive = [&](int dof, const RwpAxisLimit& t) {
        // Negative or non-finite strengths count as zero, and a drive left with neither stiffness
        // nor damping does not switch its spring on.
        const float p = std::isfinite(t.p) ? std::max(t.p, 0.0f) : 0.0f;
        const float q = std::isfinite(t.q) ? std::max(t.q, 0.0f) : 0.0f;
        if (!(p + q > 0.0f)) return;
        c->enableSpring(dof, true);
        c->setStiffness(dof, p);
        c->setDamping(dof, q);
        c->setEquilibriumPoint(dof, std::isfinite(t.r) ? t.r : 0.0f);
    };
    for (int axis = 0; axis < 3; ++axis) {
        if ((driven & (0x8u << axis)) && !(j.locked & (0x8u << axis))) drive(axis, j.drives[0]);
        const uint32_t bit = 1u << axis;
        if (j.locked & bit) continue;
        // The twist's own bit takes precedence: with it set the twist follows triple 1 even when
        // all rotations are asked for, and falls to triple 2 only without it.
        if (axis == 0 && (driven & bit))
            drive(3, j.drives[1]);
        else if (axis > 0 && ((driven & bit) || allRotations))
            drive(3 + axis, j.drives[2]);
        else if (axis == 0 && allRotations)
            drive(3, j.drives[2]);
    }
}

void ConfigureJoint(btGeneric6DofSpring2Constraint* c, const RwRagdollJointDef& j) {
    auto limitOf = [&](uint32_t bit, float RwpJointLimits::*field, float* value) {
        // When both limit words carry the bit, the first group wins. On false the value is left
        // unset, so callers must test the result before reading it.
        if (j.limits1 & bit) {
            *value = j.group1.*field;
            return true;
        }
        if (j.limits2 & bit) {
            *value = j.group2.*field;
            return true;
        }
        return false;
    };
    // Relative position: locked, held within the distance limit, or free.
    btVector3 lo(1, 1, 1), hi(-1, -1, -1);
    // Bullet reads a lower bound above the upper as free, and equal bounds as locked. An axis with
    // neither a lock nor a usable distance therefore stays free through its starting 1 and -1.
    for (int axis = 0; axis < 3; ++axis) {
        const uint32_t bit = 0x8u << axis;
        float a;
        if (j.locked & bit) {
            lo[axis] = hi[axis] = 0.0f;
        } else if (limitOf(bit, &RwpJointLimits::a, &a) && std::isfinite(a) && a >= 0.0f) {
            lo[axis] = -a;
            hi[axis] = a;
        }
    }
    c->setLinearLowerLimit(lo);
    c->setLinearUpperLimit(hi);
    // Rotation: x is the twist, y and z the swings. The middle axis of the x-y-z order
    // cannot pass a right angle.
    btVector3 alo(1, 1, 1), ahi(-1, -1, -1);
    float RwpJointLimits::*fields[3] = {&RwpJointLimits::b, &RwpJointLimits::c, &RwpJointLimits::d};
    // The middle cap stops 0.01 radians short of a right angle, about 1.561, where the x-y-z
    // angles would become ambiguous.
    const float caps[3] = {SIMD_PI, SIMD_HALF_PI - 0.01f, SIMD_PI};
    for (int axis = 0; axis < 3; ++axis) {
        const uint32_t bit = 1u << axis;
        float cosine;
        if (j.locked & bit) {
            alo[axis] = ahi[axis] = 0.0f;
        } else if (limitOf(bit, fields[axis], &cosine)) {
            const float angle = LimitAngle(cosine, caps[axis]);
            alo[axis] = -angle;
            ahi[axis] = angle;
        } else if (axis == 1) {
            // Unlike the other two rotations, the middle one is bounded even when no limit is
            // asked for.
            alo[axis] = -caps[axis];
            ahi[axis] = caps[axis];
        }
    }
    c->setAngularLowerLimit(alo);
    c->setAngularUpperLimit(ahi);
    ConfigureDrives(c, j);
}

btGeneric6DofSpring2Constraint* Sim(const RwpJoint* joint) {
    return static_cast<btGeneric6DofSpring2Constraint*>(joint->sim);
}

}  // namespace

// Checks the definition, makes the bodies, places them along the joints, then makes the
// constraints. The definition's reference is taken last, so a failure while making bodies leaves
// its count unchanged. The new ragdoll is in no world yet.
RwpRagdoll* RwpRagdollCreate(RwRagdollDef* def) {
    if (!def || !def->bodies || !def->joints || !def->pairs || def->numBodies < 1 ||
        def->numBodies > rwpRAGDOLLMAXBODIES || def->numJoints > rwpRAGDOLLMAXJOINTS)
        return nullptr;
    // Pairs index the body array directly below, and a constraint needs two different bodies, so a
    // bad pair is refused before anything is allocated.
    for (int32_t j = 0; j < def->numJoints; ++j) {
        if (def->pairs[j][0] >= def->numBodies || def->pairs[j][1] >= def->numBodies ||
            def->pairs[j][0] == def->pairs[j][1])
            return nullptr;
    }
    auto* ragdoll = new RwpRagdoll{};
    ragdoll->type = rwpOBJECTRAGDOLL;
    ragdoll->enabled = 1;
    for (RwpContactLink& link : ragdoll->links)
        link.id = 0xFFFF;
    for (int32_t i = 0; i < def->numBodies; ++i) {
        const RwRagdollBodyDef& src = def->bodies[i];
        RwpBodyDef body;
        RwpBodyDefInit(&body);
        if (src.volume) body.volume = *src.volume;  // read only: the definition keeps the shape
        body.volume.placed = nullptr;
        body.centreOfMass = src.centreOfMass;
        body.mass = src.mass;
        body.inertia = src.inertia;
        body.inertiaOrientation = src.inertiaOrientation;
        body.scalarInertia = src.scalarInertia;
        body.damping[0] = src.params[0];
        body.damping[1] = src.params[1];
        body.bodyVector = src.bodyVector;
        body.flags = src.flags;
        RwpBody* b = RwpBodyCreate(&body);
        if (!b) {
            // The count must cover just the bodies already made, as RwpRagdollDestroy frees that
            // many.
            ragdoll->numBodies = i;
            RwpRagdollDestroy(ragdoll);
            return nullptr;
        }
        b->owner = ragdoll;
        b->index = uint16_t(i);
        ragdoll->bodies[i] = b;
        ragdoll->numBodies = i + 1;
    }
    // Until a pose arrives, the bodies hang from the root as their joint frames say.
    for (int32_t j = 0; j < def->numJoints; ++j) {
        // Joints are taken in array order and the first body's current place is read, so a chain
        // hangs correctly only if a body is placed as second before it serves as first.
        const RwRagdollJointDef& jd = def->joints[j];
        RwpBody* a = ragdoll->bodies[def->pairs[j][0]];
        RwpBody* b = ragdoll->bodies[def->pairs[j][1]];
        // Makes the two attachment frames coincide. Without rotations, a first frame at y 1 and a
        // second at y -0.5 put the second body 1.5 above the first.
        const btTransform placeB =
            RwpBodyFrameTransform(a) * FrameTransform(jd.frames[0]) * FrameTransform(jd.frames[1]).inverse();
        RwpBodyTeleport(b, placeB);
        RwpTransformToMatrix(placeB, b->matrix);
        // Keeping synced equal to the matrix stops the next pre-step from taking this placement
        // for an edit by the caller.
        b->sim->synced = *b->matrix;
    }
    for (int32_t j = 0; j < def->numJoints; ++j) {
        RwRagdollJointDef& jd = def->joints[j];
        RwpJoint& joint = ragdoll->joints[j];
        joint.bodies[0] = ragdoll->bodies[def->pairs[j][0]];
        joint.bodies[1] = ragdoll->bodies[def->pairs[j][1]];
        joint.frames[0] = jd.frames[0];
        joint.frames[1] = jd.frames[1];
        // Points into the definition's own array, which the reference taken at the end keeps alive
        // as long as the ragdoll.
        joint.def = &jd;
        ++jd.refCount;
        // Joint frames are given in the body's frame, but Bullet places the centre of mass. With
        // that centre at y 0.3, a frame at y 1 becomes y 0.7.
        const btTransform inA = joint.bodies[0]->sim->comFrame.inverse() * FrameTransform(jd.frames[0]);
        const btTransform inB = joint.bodies[1]->sim->comFrame.inverse() * FrameTransform(jd.frames[1]);
        auto* c = new btGeneric6DofSpring2Constraint(*joint.bodies[0]->sim->rigid, *joint.bodies[1]->sim->rigid, inA,
                                                     inB, RO_XYZ);
        ConfigureJoint(c, jd);
        joint.sim = c;
        ragdoll->numJoints = j + 1;
    }
    ragdoll->def = def;
    ++def->refCount;
    return ragdoll;
}

// Accepts bodies and cars as well, telling them apart by the 16-bit type at the start of the
// object; an unknown type is left alone.
void RwpRagdollDestroy(void* object) {
    if (!object) return;
    switch (*static_cast<uint16_t*>(object)) {
    case rwpOBJECTBODY: RwpBodyDestroy(static_cast<RwpBody*>(object)); return;
    case rwpOBJECTCAR: RwpCarDestroy(static_cast<RwpCar*>(object)); return;
    case rwpOBJECTRAGDOLL: break;
    default: return;
    }
    auto* ragdoll = static_cast<RwpRagdoll*>(object);
    if (ragdoll->world) RwpWorldRemoveObject(ragdoll->world, ragdoll);
    for (int32_t j = 0; j < ragdoll->numJoints; ++j) {
        RwpJoint& joint = ragdoll->joints[j];
        // The Bullet world keeps a pointer to the constraint, so it has to be taken out before the
        // delete.
        if (joint.world) RwpWorldRemoveJoint(joint.world, &joint);
        delete Sim(&joint);
        // Must precede the definition's release below, which may free the array this points into.
        if (joint.def) --joint.def->refCount;
    }
    // Bodies go after the constraints, which hold references to their rigid bodies.
    for (int32_t i = 0; i < ragdoll->numBodies; ++i)
        RwpBodyDestroy(ragdoll->bodies[i]);
    delete[] ragdoll->localBones;
    if (ragdoll->def && RwRagdollDefRelease(ragdoll->def) == 0) RwRagdollDefFree(ragdoll->def);
    delete ragdoll;
}

RwpBody* RwpRagdollGetBody(RwpRagdoll* ragdoll, int32_t index) {
    if (!ragdoll || index < 0 || index >= ragdoll->numBodies) return nullptr;
    return ragdoll->bodies[index];
}

// The result points into the ragdoll and is valid only as long as the ragdoll is.
RwpJoint* RwpRagdollGetJoint(RwpRagdoll* ragdoll, int32_t index) {
    if (!ragdoll || index < 0 || index >= ragdoll->numJoints) return nullptr;
    return &ragdoll->joints[index];
}

// The pointer is kept and read again at each pose and after each step, so the matrix must outlive
// its use here. Null means bones are already in world space.
void RwpRagdollSetHierarchy(RwpRagdoll* ragdoll, const RwpMatrix* hierarchy) {
    if (ragdoll) ragdoll->hierarchy = hierarchy;
}

namespace {

btTransform HierarchyTransform(const RwpRagdoll* ragdoll) {
    btTransform t = btTransform::getIdentity();
    if (ragdoll->hierarchy && !RwpMatrixToTransform(*ragdoll->hierarchy, &t)) t.setIdentity();
    return t;
}

}  // namespace

// Poses the ragdoll from the bones, at rest, and keeps the pointer so that RwpRagdollPostStep can
// write there. Null ends that writing.
void RwpRagdollSetBoneMatrices(RwpRagdoll* ragdoll, RwpMatrix* matrices) {
    if (!ragdoll) return;
    ragdoll->boneMatrices = matrices;
    delete[] ragdoll->localBones;
    // Cleared before the early return, so no local poses survive from an earlier set of matrices.
    ragdoll->localBones = nullptr;
    const RwRagdollDef* def = ragdoll->def;
    if (!matrices || !def) return;
    const btTransform hierarchy = HierarchyTransform(ragdoll);
    for (int32_t i = 0; i < ragdoll->numBodies; ++i) {
        const uint32_t bone = def->boneIndices[i];
        btTransform t;
        // A body without a node, or whose matrix is unusable, stays where it was and keeps its
        // velocities.
        if (bone >= def->numBones || !RwpMatrixToTransform(matrices[bone], &t)) continue;
        RwpBody* b = ragdoll->bodies[i];
        const btTransform world = hierarchy * t;
        RwpBodyTeleport(b, world);
        RwpTransformToMatrix(world, b->matrix);
        b->sim->synced = *b->matrix;
        // Cleared in Bullet and in the kit's record alike, so the two agree when the next step
        // begins.
        b->sim->rigid->setLinearVelocity(btVector3(0, 0, 0));
        b->sim->rigid->setAngularVelocity(btVector3(0, 0, 0));
        b->linearVelocity = b->angularVelocity = RwpV3d{0, 0, 0};
    }
    // Nodes that no body drives keep their pose relative to their parent node.
    if (def->boneMap && def->numBones) {
        ragdoll->localBones = new RwpMatrix[def->numBones];
        for (uint32_t n = 0; n < def->numBones; ++n) {
            const int32_t parent = def->boneMap[n];
            btTransform self, up;
            // Parents must come before their children, because the pass after a step runs once in
            // ascending order. Roots and driven nodes fail this test too, and their identity entry
            // goes unused; a node refused for a bad matrix will later sit exactly on its parent.
            if (parent < 0 || uint32_t(parent) >= n || !RwpMatrixToTransform(matrices[n], &self) ||
                !RwpMatrixToTransform(matrices[parent], &up)) {
                RwpMatrixSetIdentity(&ragdoll->localBones[n]);
                continue;
            }
            // A parent at y 2 and a node at y 3, unrotated, store an offset of 1; if the parent
            // later moves to y 5, the node is written at y 6.
            RwpTransformToMatrix(up.inverse() * self, &ragdoll->localBones[n]);
        }
    }
}

// Writes the driven bones first, relative to the hierarchy, then rebuilds the others from their
// parents. The second pass depends on the first having finished.
void RwpRagdollPostStep(RwpRagdoll* ragdoll) {
    const RwRagdollDef* def = ragdoll->def;
    if (!ragdoll->boneMatrices || !def) return;
    const btTransform toHierarchy = HierarchyTransform(ragdoll).inverse();
    for (int32_t i = 0; i < ragdoll->numBodies; ++i) {
        const uint32_t bone = def->boneIndices[i];
        if (bone >= def->numBones) continue;
        RwpTransformToMatrix(toHierarchy * RwpBodyFrameTransform(ragdoll->bodies[i]), &ragdoll->boneMatrices[bone]);
    }
    if (!ragdoll->localBones || !def->boneMap) return;
    for (uint32_t n = 0; n < def->numBones; ++n) {
        const int32_t parent = def->boneMap[n];
        btTransform up, local;
        // Driven nodes keep what the first loop wrote, and roots without a body keep the caller's
        // matrix.
        if (parent < 0 || uint32_t(parent) >= n) continue;
        if (!RwpMatrixToTransform(ragdoll->boneMatrices[parent], &up) ||
            !RwpMatrixToTransform(ragdoll->localBones[n], &local))
            continue;
        RwpTransformToMatrix(up * local, &ragdoll->boneMatrices[n]);
    }
}

// Adds the joints alone; the bodies are not touched here. The world's list stores addresses inside
// the ragdoll, so the ragdoll must not move while it is in the world.
void RwpRagdollSimAdd(RwpRagdoll* ragdoll, RwpUniverse* universe) {
    ragdoll->world = &universe->world;
    for (int32_t j = 0; j < ragdoll->numJoints; ++j) {
        RwpJoint& joint = ragdoll->joints[j];
        if (joint.world) continue;
        // The true turns off collision between the two linked bodies, whose shapes may overlap at
        // the joint.
        universe->dynamics->addConstraint(Sim(&joint), true);
        joint.world = &universe->world;
        universe->world.joints.push_back(&joint);
    }
}

void RwpRagdollSimRemove(RwpRagdoll* ragdoll, RwpUniverse* universe) {
    for (int32_t j = 0; j < ragdoll->numJoints; ++j) {
        if (ragdoll->joints[j].world) RwpWorldRemoveJoint(&universe->world, &ragdoll->joints[j]);
    }
    ragdoll->world = nullptr;
}

// False when the joint is not in this world. The constraint is detached but not deleted, so the
// joint can be added again.
bool RwpWorldRemoveJoint(RwpWorld* world, RwpJoint* joint) {
    if (!world || !joint || joint->world != world) return false;
    auto it = std::find(world->joints.begin(), world->joints.end(), joint);
    if (it != world->joints.end()) world->joints.erase(it);
    world->universe->dynamics->removeConstraint(Sim(joint));
    joint->world = nullptr;
    return true;
}

bool RwpJointGetBodyFrame(const RwpJoint* joint, int32_t index, RwpMatrix* out) {
    if (!joint || !out || index < 0 || index > 1 || !joint->bodies[index]) return false;
    // Sets the flags and padding first, as RwpTransformToMatrix edits flag bits in place and
    // RwpJointQuery passes uninitialised matrices.
    RwpMatrixSetIdentity(out);
    RwpTransformToMatrix(RwpBodyFrameTransform(joint->bodies[index]) * FrameTransform(joint->frames[index]), out);
    return true;
}

// Gives the joint's two attachment points in world space; the gap between them shows how far the
// joint is pulled apart. Either output may be null.
bool RwpJointQuery(const RwpJoint* joint, RwpV3d* first, RwpV3d* second) {
    RwpMatrix a, b;
    if (!RwpJointGetBodyFrame(joint, 0, &a) || !RwpJointGetBodyFrame(joint, 1, &b)) return false;
    if (first) *first = a.pos;
    if (second) *second = b.pos;
    return true;
}

// Only takes the joint out of its world. Its storage belongs to the ragdoll, and RwpRagdollDestroy
// deletes the constraint.
void RwpJointDestroy(RwpJoint* joint) {
    if (joint && joint->world) RwpWorldRemoveJoint(joint->world, joint);
}
