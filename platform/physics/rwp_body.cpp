// Body definitions, bodies, and the exchange of poses and velocities with the simulation.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/physics/rwp_local.h"

namespace {

btTransform ComFrameOf(const RwpBodyDef& def) {
    btTransform com = btTransform::getIdentity();
    if (RwpIsFinite(def.centreOfMass)) com.setOrigin(RwpToBt(def.centreOfMass));
    if (def.flags & rwpBODYDEFINERTIATENSOR) com.setRotation(RwpToBt(def.inertiaOrientation));
    return com;
}

// Radius of the largest sphere about the shape's origin that stays inside it, from the
// shape's extent along 26 directions (axes, edge and corner diagonals); 0 when the origin
// lies outside the shape or the shape has no extent.
float InnerRadius(const btConvexShape& shape) {
    float inner = BT_LARGE_FLOAT;
    for (int x = -1; x <= 1; ++x) {
        for (int y = -1; y <= 1; ++y) {
            for (int z = -1; z <= 1; ++z) {
                if (!x && !y && !z) continue;
                const btVector3 dir = btVector3(btScalar(x), btScalar(y), btScalar(z)).normalized();
                inner = std::min(inner, shape.localGetSupportingVertex(dir).dot(dir));
            }
        }
    }
    return std::isfinite(inner) && inner > 0.0f ? inner : 0.0f;
}

// The sub-step limits of every part of a compound placed by at in the centre-of-mass
// frame: half the part's extent along each of its axes.
void AddSubstepLimits(const btCollisionShape& shape, const btTransform& at,
                      std::vector<RwpBodySim::SubstepLimit>* out) {
    if (shape.isCompound()) {
        const auto& compound = static_cast<const btCompoundShape&>(shape);
        for (int i = 0; i < compound.getNumChildShapes(); ++i)
            AddSubstepLimits(*compound.getChildShape(i), at * compound.getChildTransform(i), out);
        return;
    }
    if (shape.getShapeType() == EMPTY_SHAPE_PROXYTYPE) return;
    btVector3 lo, hi;
    shape.getAabb(btTransform::getIdentity(), lo, hi);
    const btVector3 half = (hi - lo) * 0.5f;
    if (!RwpIsFinite(RwpFromBt(half)) || !(half.x() > 0.0f && half.y() > 0.0f && half.z() > 0.0f)) return;
    out->push_back(RwpBodySim::SubstepLimit{at.getBasis(), half * 0.5f});
}

// Flat-sided shapes meet the level's triangles through face clipping, which stays exact
// for small shapes on large triangles where the distance search loses precision. A hull's
// faces are set out by its margin, back where its points put them.
void AddFaces(btCollisionShape* shape) {
    if (shape->isCompound()) {
        auto* compound = static_cast<btCompoundShape*>(shape);
        for (int i = 0; i < compound->getNumChildShapes(); ++i)
            AddFaces(compound->getChildShape(i));
        return;
    }
    const int kind = shape->getShapeType();
    if (kind == BOX_SHAPE_PROXYTYPE) static_cast<btPolyhedralConvexShape*>(shape)->initializePolyhedralFeatures(0);
    if (kind == CONVEX_HULL_SHAPE_PROXYTYPE)
        static_cast<btPolyhedralConvexShape*>(shape)->initializePolyhedralFeatures(1);
}

}  // namespace

RwpBodyDef* RwpBodyDefCreate() {
    auto* def = new RwpBodyDef;
    RwpBodyDefInit(def);
    return def;
}

void RwpBodyDefInit(RwpBodyDef* def) {
    *def = RwpBodyDef{};
    RwpVolumeInit(&def->volume);
    def->refCount = 1;
    def->mass = 1.0f;
    def->inertia = RwpV3d{1, 1, 1};
    def->inertiaOrientation = RwpQuat{0, 0, 0, 1};
    def->scalarInertia = 1.0f;
}

namespace {

// No moving body is larger than this from its centre to a side: the contact solver's
// numbers overflow long before a shape of 1e20 is reached.
constexpr float kMaxBodyHalfExtent = 1.0e5f;

// Moments of inertia the solver can use: finite and positive with finite inverses.
bool UsableInertia(const btVector3& inertia) {
    for (int i = 0; i < 3; ++i) {
        const float m = inertia[i];
        if (!(m > 0.0f) || !std::isfinite(m) || !std::isfinite(1.0f / m)) return false;
    }
    return true;
}

}  // namespace

bool RwpBodyDefComputeMass(RwpBodyDef* def, float mass, uint32_t) {
    if (!def || !(mass > 0.0f) || !std::isfinite(mass)) return false;
    std::unique_ptr<btCollisionShape> shape = RwpVolumeMakeShape(def->volume);
    if (!shape || shape->getShapeType() == EMPTY_SHAPE_PROXYTYPE || shape->getShapeType() == STATIC_PLANE_PROXYTYPE)
        return false;
    btTransform placement;
    if (!RwpMatrixToTransform(def->volume.transform, &placement)) placement.setIdentity();
    btVector3 inertia;
    // A compound's inertia is that of its bounding box about its own origin; the shape's
    // own frame is the principal frame for every other kind.
    shape->calculateLocalInertia(mass, inertia);
    // A shape too large or too small for its mass has no usable moments.
    if (!UsableInertia(inertia)) return false;
    def->mass = mass;
    def->centreOfMass = RwpFromBt(placement.getOrigin());
    def->inertia = RwpFromBt(inertia);
    const btQuaternion q = placement.getRotation();
    def->inertiaOrientation = RwpQuat{q.x(), q.y(), q.z(), q.w()};
    def->scalarInertia = (inertia.x() + inertia.y() + inertia.z()) / 3.0f;
    def->flags |= rwpBODYDEFINERTIATENSOR;
    RwpShapeDelete(shape.release());
    return true;
}

void RwpBodyDefRelease(RwpBodyDef* def) {
    if (!def || --def->refCount > 0) return;
    RwpVolumeRelease(&def->volume);
    delete def;
}

RwpBody* RwpBodyCreate(const RwpBodyDef* def) {
    if (!def || !(def->mass > 0.0f) || !std::isfinite(def->mass)) return nullptr;
    std::unique_ptr<btCollisionShape> shape = RwpVolumeMakeShape(def->volume);
    if (!shape || shape->getShapeType() == STATIC_PLANE_PROXYTYPE) return nullptr;
    btVector3 inertia;
    if (def->flags & rwpBODYDEFINERTIATENSOR)
        inertia = RwpToBt(def->inertia);
    else
        inertia = btVector3(def->scalarInertia, def->scalarInertia, def->scalarInertia);
    if (!UsableInertia(inertia)) {
        if (shape->getShapeType() == EMPTY_SHAPE_PROXYTYPE) return nullptr;
        shape->calculateLocalInertia(def->mass, inertia);
    }
    // No body is made that the solver would step into non-finite numbers: every moment
    // and its inverse finite and positive, and the shape's bounds finite.
    if (!UsableInertia(inertia)) return nullptr;
    {
        btVector3 low, high;
        shape->getAabb(btTransform::getIdentity(), low, high);
        const btVector3 size = high - low;
        if (!RwpIsFinite(RwpFromBt(size)) || size[size.maxAxis()] > 2.0f * kMaxBodyHalfExtent) return nullptr;
    }

    auto sim = std::make_unique<RwpBodySim>();
    btTransform placement;
    if (!RwpMatrixToTransform(def->volume.transform, &placement)) placement.setIdentity();
    sim->comFrame = ComFrameOf(*def);
    // Equal moments are principal about any axes: the centre-of-mass frame may then turn
    // with the shape, so a turned shape needs no compound around it.
    const float meanMoment = (inertia.x() + inertia.y() + inertia.z()) / 3.0f;
    if ((inertia - btVector3(meanMoment, meanMoment, meanMoment)).length() <= 1e-6f * meanMoment)
        sim->comFrame.setBasis(placement.getBasis());
    // The Bullet body turns about its centre of mass: the shape sits at its placement seen
    // from the centre-of-mass frame. Where the two frames agree the shape goes in as it is,
    // so that the step's continuous collision can sweep it; a shape off that frame goes
    // into a compound.
    const btTransform child = sim->comFrame.inverse() * placement;
    const btQuaternion turn = child.getRotation();
    const bool aligned = child.getOrigin().length2() < 1e-12f && std::fabs(std::fabs(turn.w()) - 1.0f) < 1e-7f;
    if (aligned) {
        sim->shape.reset(shape.release());
    } else {
        auto compound = std::make_unique<btCompoundShape>(false, 1);
        compound->addChildShape(child, shape.release());
        sim->shape.reset(compound.release());
    }
    AddFaces(sim->shape.get());
    sim->mass = def->mass;
    sim->inertia = inertia;
    btRigidBody::btRigidBodyConstructionInfo info(def->mass, nullptr, sim->shape.get(), inertia);
    info.m_friction = def->volume.friction;
    info.m_restitution = def->volume.restitution;
    info.m_startWorldTransform = sim->comFrame;
    sim->rigid = std::make_unique<btRigidBody>(info);
    sim->rigid->setDamping(0, 0);
    // A step that moves a body further than its thinnest half would carry it through the
    // level's single-sided triangles. A single shape is swept with a sphere inside it once
    // it moves more than half that far; a compound is stepped in shorter sub-steps.
    const float inner =
        sim->shape->isConvex() ? InnerRadius(*static_cast<const btConvexShape*>(sim->shape.get())) : 0.0f;
    if (inner > 0.0f) {
        sim->rigid->setCcdMotionThreshold(0.5f * inner);
        sim->rigid->setCcdSweptSphereRadius(0.8f * inner);
    } else {
        AddSubstepLimits(*sim->shape, btTransform::getIdentity(), &sim->substepLimits);
    }

    auto* body = new RwpBody{};
    body->type = rwpOBJECTBODY;
    body->enabled = 1;
    body->active = 1;
    body->damping[0] = std::isfinite(def->damping[0]) ? std::max(def->damping[0], 0.0f) : 0.0f;
    body->damping[1] = std::isfinite(def->damping[1]) ? std::max(def->damping[1], 0.0f) : 0.0f;
    RwpMatrixSetIdentity(&body->ownMatrix);
    body->matrix = &body->ownMatrix;
    sim->synced = body->ownMatrix;
    sim->rigid->setUserPointer(body);
    sim->rigid->setUserIndex(kRwpBodyTag);
    body->sim = sim.release();
    return body;
}

void RwpBodyDestroy(RwpBody* body) {
    if (!body) return;
    if (body->destroyCB) body->destroyCB(body, body->destroyCBData);
    if (body->world) RwpWorldRemoveObject(body->world, body);
    delete body->sim;
    delete body;
}

btTransform RwpBodyFrameTransform(const RwpBody* body) {
    return body->sim->rigid->getWorldTransform() * body->sim->comFrame.inverse();
}

void RwpBodyTeleport(RwpBody* body, const btTransform& frame) {
    btRigidBody* rigid = body->sim->rigid.get();
    const btTransform com = frame * body->sim->comFrame;
    rigid->setWorldTransform(com);
    rigid->setInterpolationWorldTransform(com);
    rigid->setCenterOfMassTransform(com);
    if (body->world && body->sim->inDynamics) body->world->universe->dynamics->updateSingleAabb(rigid);
}

int RwpBodySubsteps(const RwpBody* body, float dt) {
    const RwpBodySim* sim = body->sim;
    const btRigidBody& rigid = *sim->rigid;
    if (sim->substepLimits.empty() || sim->kinematic || !sim->inDynamics || !rigid.isActive()) return 1;
    // The move over the step at the larger of the velocities before and after it, in the
    // body's centre-of-mass frame.
    const btVector3 before = rigid.getLinearVelocity();
    const btVector3 after = before + (rigid.getTotalForce() * rigid.getInvMass() + rigid.getGravity()) * dt;
    const btVector3 move =
        rigid.getWorldTransform().getBasis().transpose() * (after.length2() > before.length2() ? after : before) * dt;
    float needed = 1.0f;
    for (const RwpBodySim::SubstepLimit& limit : sim->substepLimits) {
        const btVector3 along = limit.axes.transpose() * move;
        for (int k = 0; k < 3; ++k)
            needed = std::max(needed, std::fabs(along[k]) / limit.motion[k]);
    }
    if (!std::isfinite(needed) || needed >= float(1 << 20)) return 1 << 20;
    return int(std::ceil(needed));
}

void RwpBodySetMatrix(RwpBody* body, RwpMatrix* matrix) {
    if (!body) return;
    body->matrix = matrix ? matrix : &body->ownMatrix;
    btTransform t;
    if (RwpMatrixToTransform(*body->matrix, &t)) RwpBodyTeleport(body, t);
    body->sim->synced = *body->matrix;
}

void RwpBodySetMatrixCB(RwpBody* body, RwpBodyMatrixCB cb, void* data) {
    body->matrixCB = cb;
    body->matrixCBData = data;
}

void RwpBodySetDestroyCB(RwpBody* body, RwpBodyMatrixCB cb, void* data) {
    body->destroyCB = cb;
    body->destroyCBData = data;
}

RwpBody* RwpObjectGetBody(void* object, int32_t index) {
    if (!object) return nullptr;
    switch (*static_cast<uint16_t*>(object)) {
    case rwpOBJECTBODY: return index == 0 ? static_cast<RwpBody*>(object) : nullptr;
    case rwpOBJECTRAGDOLL: return RwpRagdollGetBody(static_cast<RwpRagdoll*>(object), index);
    case rwpOBJECTCAR: return index == 0 ? static_cast<RwpCar*>(object)->body : nullptr;
    default: return nullptr;
    }
}

RwpMatrix* RwpObjectGetBodyMatrix(void* object, int32_t index) {
    RwpBody* body = RwpObjectGetBody(object, index);
    if (!body) return nullptr;
    body->sim->poseDirty = true;
    return body->matrix;
}

RwpMatrix* RwpObjectSetBodyMatrix(void* object, int32_t index) { return RwpObjectGetBodyMatrix(object, index); }

void RwpBodyUpdateBounds(RwpBody* body) {
    if (!body) return;
    btTransform t;
    if (RwpMatrixToTransform(*body->matrix, &t)) {
        RwpBodyTeleport(body, t);
        body->sim->synced = *body->matrix;
        body->sim->poseDirty = false;
    }
}

void RwpBodyAddForceAtPos(RwpBody* body, const RwpV3d* force, const RwpV3d* point) {
    if (!body || !force || !point || !RwpIsFinite(*force) || !RwpIsFinite(*point)) return;
    btRigidBody* rigid = body->sim->rigid.get();
    rigid->applyForce(RwpToBt(*force), RwpToBt(*point) - rigid->getCenterOfMassPosition());
}

void RwpBodySimAdd(RwpBody* body, RwpUniverse* universe, int32_t group) {
    RwpBodySim* sim = body->sim;
    if (sim->inDynamics) return;
    if (group < 0)
        universe->dynamics->addRigidBody(sim->rigid.get());
    else
        universe->dynamics->addRigidBody(sim->rigid.get(), int(1u << (group & 15)), btBroadphaseProxy::AllFilter);
    sim->inDynamics = true;
}

void RwpBodySimRemove(RwpBody* body, RwpUniverse* universe) {
    RwpBodySim* sim = body->sim;
    if (!sim->inDynamics) return;
    universe->dynamics->removeRigidBody(sim->rigid.get());
    sim->inDynamics = false;
}

void RwpBodySimSetFrozen(RwpBody* body, RwpUniverse* universe, bool frozen) {
    RwpBodySim* sim = body->sim;
    if (sim->kinematic == frozen) return;
    const bool wasIn = sim->inDynamics;
    // The broadphase files kinematic and dynamic bodies apart: re-add to refile it.
    if (wasIn) RwpBodySimRemove(body, universe);
    btRigidBody* rigid = sim->rigid.get();
    if (frozen) {
        rigid->setCollisionFlags(rigid->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        rigid->setMassProps(0, btVector3(0, 0, 0));
        rigid->setLinearVelocity(btVector3(0, 0, 0));
        rigid->setAngularVelocity(btVector3(0, 0, 0));
        rigid->setActivationState(DISABLE_DEACTIVATION);
        body->linearVelocity = body->angularVelocity = RwpV3d{0, 0, 0};
    } else {
        rigid->setCollisionFlags(rigid->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
        rigid->setMassProps(sim->mass, sim->inertia);
        rigid->updateInertiaTensor();
        rigid->forceActivationState(ACTIVE_TAG);
        rigid->setDeactivationTime(0);
    }
    sim->kinematic = frozen;
    if (wasIn) RwpBodySimAdd(body, universe, -1);
}

void RwpBodyPreStep(RwpBody* body, float dt, const RwpBBox&) {
    RwpBodySim* sim = body->sim;
    btRigidBody* rigid = sim->rigid.get();
    // A matrix that the caller edited since the last step is the body's new pose; one
    // that holds no placement (not finite, no axes) is refused and restored.
    if (sim->poseDirty || std::memcmp(body->matrix, &sim->synced, sizeof(RwpMatrix)) != 0) {
        btTransform t;
        if (RwpMatrixToTransform(*body->matrix, &t)) {
            RwpBodyTeleport(body, t);
            if (!sim->kinematic) rigid->activate(true);
            sim->synced = *body->matrix;
        } else {
            *body->matrix = sim->synced;
        }
        sim->poseDirty = false;
    }
    if (sim->kinematic) return;
    btVector3 v = RwpIsFinite(body->linearVelocity) ? RwpToBt(body->linearVelocity) : btVector3(0, 0, 0);
    btVector3 w = RwpIsFinite(body->angularVelocity) ? RwpToBt(body->angularVelocity) : btVector3(0, 0, 0);
    if (rigid->isActive()) {
        // Damping of any size: the velocity decays as exp(-damping * t).
        const float d0 = std::isfinite(body->damping[0]) ? std::max(body->damping[0], 0.0f) : 0.0f;
        const float d1 = std::isfinite(body->damping[1]) ? std::max(body->damping[1], 0.0f) : 0.0f;
        if (d0 > 0.0f) v *= std::exp(-d0 * dt);
        if (d1 > 0.0f) w *= std::exp(-d1 * dt);
    }
    rigid->setLinearVelocity(v);
    rigid->setAngularVelocity(w);
}

void RwpBodyPostStep(RwpBody* body, RwpUniverse* universe) {
    RwpBodySim* sim = body->sim;
    btRigidBody* rigid = sim->rigid.get();
    body->asleep = rigid->getActivationState() == ISLAND_SLEEPING ? 1 : 0;
    if (sim->kinematic) return;
    const btVector3 com = rigid->getCenterOfMassPosition();
    const RwpBBox& b = universe->bounds;
    const bool inside = com.x() >= b.inf.x && com.x() <= b.sup.x && com.y() >= b.inf.y && com.y() <= b.sup.y &&
                        com.z() >= b.inf.z && com.z() <= b.sup.z;
    if (!inside) {
        // Left the universe (or lost its numbers): freeze it where it was last seen whole.
        btTransform last;
        if (!RwpIsFinite(RwpFromBt(com)) && RwpMatrixToTransform(sim->synced, &last)) RwpBodyTeleport(body, last);
        body->enabled = 0;
        RwpBodySimSetFrozen(body, universe, true);
        if (!RwpIsFinite(RwpFromBt(com))) return;
    }
    body->linearVelocity = RwpFromBt(rigid->getLinearVelocity());
    body->angularVelocity = RwpFromBt(rigid->getAngularVelocity());
    RwpTransformToMatrix(RwpBodyFrameTransform(body), body->matrix);
    sim->synced = *body->matrix;
    if (body->matrixCB) body->matrixCB(body, body->matrixCBData);
}
