// The universe: the Bullet world behind it, static volumes, object membership and the step.
#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include <algorithm>
#include <cmath>

#include "platform/physics/rwp_local.h"

namespace {

// One set of settings serves every universe. Gravity and iterations are copied into a universe
// when it is created and again at the start of each RwpWorldStep, so a change made between steps
// reaches running universes at their next step.
struct Pipeline {
    btVector3 gravity{0, -25, 0};
    uint32_t contacts = 4;
    uint32_t iterations = 10;
    float tolerance = 0.05f;
    float timeStep = 1.0f / 60.0f;
};
// Built on first use, so settings made before any universe exists are kept.
Pipeline& ThePipeline() {
    static Pipeline pipeline;
    return pipeline;
}

// Sub-steps of one step at most: enough for a plank 0.2 thick at 70 units a second.
constexpr int kMaxSubsteps = 24;

// The tag is compared before the cast, because the user pointer of an untagged object need not be
// an RwpBody. Null means no object, or one that is not a body, such as the level.
RwpBody* BodyOf(const btCollisionObject* object) {
    if (!object || object->getUserIndex() != kRwpBodyTag) return nullptr;
    return static_cast<RwpBody*>(object->getUserPointer());
}

// Bodies of one ragdoll collide only where the ragdoll's mask lets them.
struct RagdollFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
        // Installing a filter callback replaces Bullet's own group and mask test, so that test is
        // repeated here, in both directions.
        if (!(a->m_collisionFilterGroup & b->m_collisionFilterMask) ||
            !(b->m_collisionFilterGroup & a->m_collisionFilterMask))
            return false;
        RwpBody* ba = BodyOf(static_cast<const btCollisionObject*>(a->m_clientObject));
        RwpBody* bb = BodyOf(static_cast<const btCollisionObject*>(b->m_clientObject));
        // The ragdoll mask matters only for two bodies with the same non-null owner. Two loose
        // bodies both have a null owner and must still collide, hence the last test.
        if (!ba || !bb || ba->owner != bb->owner || !ba->owner) return true;
        auto* ragdoll = static_cast<RwpRagdoll*>(ba->owner);
        // The owner's type is checked before its def is read, since an owner need not be a
        // ragdoll.
        if (ragdoll->type != rwpOBJECTRAGDOLL || !ragdoll->def || !ragdoll->def->mask) return true;
        const RwRagdollCollisionMask* mask = ragdoll->def->mask;
        // A bit set in either order blocks the pair: with bodies 2 and 5, an entry at (2, 5) or at
        // (5, 2) is enough.
        return !RwRagdollCollisionMaskGet(mask, ba->index, bb->index) &&
               !RwRagdollCollisionMaskGet(mask, bb->index, ba->index);
    }
};

// Contacts with the level's triangles are bent to the surface normal at inner edges, so
// bodies slide over seams instead of catching on them.
bool AdjustEdgeContacts(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0, int index0,
                        const btCollisionObjectWrapper* w1, int part1, int index1) {
    // Bullet's edge adjustment expects the triangle mesh's wrapper first, followed by the other
    // object, with the part and index of the mesh. The two branches therefore pass the wrappers in
    // opposite order.
    if (w1->getCollisionObject()->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK)
        btAdjustInternalEdgeContacts(cp, w1, w0, part1, index1);
    else if (w0->getCollisionObject()->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK)
        btAdjustInternalEdgeContacts(cp, w0, w1, part0, index0);
    // A hull floating on the water slides on it: the water's drag is the floating body's
    // own damping, so a contact with the water's surface (the water volume, or the level's
    // own triangles where they draw that surface) carries no dry friction. Otherwise the
    // hull's and the surface's frictions together would hold a boat until its thrust passed
    // their product times its weight.
    if (RwpIsWaterContact(w0->getCollisionObject(), part0, index0) ||
        RwpIsWaterContact(w1->getCollisionObject(), part1, index1)) {
        // Bullet has already combined the two objects' frictions when this callback runs, so
        // overwriting the combined values affects this one contact point and leaves both objects'
        // own friction as it was.
        cp.m_combinedFriction = 0.0f;
        cp.m_combinedRollingFriction = 0.0f;
        cp.m_combinedSpinningFriction = 0.0f;
    }
    return false;
}

// Contacts with the level's triangles are searched for again only once a body has moved
// or turned a little since the last search; in between the cached contacts follow the
// body. A body resting on the level then costs almost nothing, awake or not.
constexpr float kLevelMove2 = 0.002f * 0.002f;
// The dot of two unit quaternions is the cosine of half the angle between them. For 0.004 radians
// the half angle is 0.002, and its cosine is about 1 - 0.002 * 0.002 / 2 = 1 - 2e-6.
constexpr float kLevelTurn = 1.0f - 2e-6f;  // quaternion dot: about 0.004 radians

// Distances are compared squared, which saves a root. The absolute value is needed because q and
// -q are the same rotation, and their dot would otherwise look like a large turn.
bool MovedSince(const btTransform& now, const btTransform& then) {
    if ((now.getOrigin() - then.getOrigin()).length2() >= kLevelMove2) return true;
    return std::fabs(now.getRotation().dot(then.getRotation())) < kLevelTurn;
}

// Bullet calls this for each overlapping pair. Pairs other than a body against a triangle mesh,
// and pairs that must not collide, go to Bullet's default handling. For the rest, the body's
// levelTests remember where it stood when each mesh was last searched.
void LevelCachingNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
    auto* a = static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    auto* b = static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    const bool aLevel = a->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE;
    const bool bLevel = b->getCollisionShape()->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE;
    RwpBody* body = aLevel ? BodyOf(b) : bLevel ? BodyOf(a) : nullptr;
    if (!body || !dispatcher.needsCollision(a, b)) {
        btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
        return;
    }
    const btCollisionObject* level = aLevel ? a : b;
    RwpBodySim::LevelTest* test = nullptr;
    // A slot already holding this mesh wins wherever it stands in the list; otherwise the first
    // empty slot is taken. If other meshes hold all the slots, test stays null and the pair is
    // searched in full each time.
    for (RwpBodySim::LevelTest& t : body->sim->levelTests)
        if (t.level == level || (!test && !t.level)) test = &t;
    const btTransform& now = body->sim->rigid->getWorldTransform();
    // The old contacts can be kept only if an earlier search left an algorithm holding them and
    // the slot belongs to this same mesh.
    if (pair.m_algorithm && test && test->level == level && !MovedSince(now, test->at)) {
        btManifoldArray manifolds;
        pair.m_algorithm->getAllContactManifolds(manifolds);
        // Refreshing moves the cached points along with the two objects and drops those that have
        // drifted too far apart, so a body that lifts off slightly loses its contacts without a
        // new search.
        for (int i = 0; i < manifolds.size(); ++i)
            manifolds[i]->refreshContactPoints(manifolds[i]->getBody0()->getWorldTransform(),
                                               manifolds[i]->getBody1()->getWorldTransform());
        return;
    }
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
    // The pose is stored only after a full search, so slow drift adds up instead of being forgiven
    // each time. A body creeping 0.0007 per sub-step has moved 0.0007, then 0.0014, then 0.0021,
    // and the third passes the 0.002 limit.
    if (test) *test = RwpBodySim::LevelTest{level, now};
}

// Calls fn for each body of an object, choosing the cast by the type in the object's first 16
// bits. An unknown type calls nothing.
template <class Fn>
void ForEachBody(void* object, Fn fn) {
    switch (*static_cast<uint16_t*>(object)) {
    case rwpOBJECTBODY: fn(static_cast<RwpBody*>(object)); break;
    case rwpOBJECTRAGDOLL: {
        auto* r = static_cast<RwpRagdoll*>(object);
        for (int32_t i = 0; i < r->numBodies; ++i)
            fn(r->bodies[i]);
        break;
    }
    case rwpOBJECTCAR: fn(static_cast<RwpCar*>(object)->body); break;
    default: break;
    }
}

}  // namespace

void RwpDynamicsWorld::StepWhole(btScalar dt, int substeps) {
    const btScalar sub = dt / btScalar(substeps);
    // The world counts its sub-steps in the time it holds: starting half a sub-step in,
    // rounding can neither lose one nor add one.
    m_localTime = 0.5f * sub;
    stepSimulation(dt, substeps, sub);
    m_localTime = 0;
}

// Everything starts at zero except the volume limit, which RwpUniverseAddVolume enforces.
void RwpUniverseParamsInit(RwpUniverseParams* params) {
    *params = RwpUniverseParams{};
    params->volumes = 20;
}
// The three AddToParams functions add to the counts, so they can be called repeatedly, but only
// after RwpUniverseParamsInit. Each also feeds the common object totals: 3 bodies and 1 ragdoll
// give objects = 4.
void RwpBodyAddToParams(RwpUniverseParams* p, uint32_t count, uint32_t active) {
    p->bodies += count;
    p->activeBodies += active;
    p->objects += count;
    p->activeObjects += active;
}
void RwpRagdollAddToParams(RwpUniverseParams* p, uint32_t count, uint32_t active) {
    p->ragdolls += count;
    p->activeRagdolls += active;
    p->objects += count;
    p->activeObjects += active;
}
void RwpCarAddToParams(RwpUniverseParams* p, uint32_t count, uint32_t active) {
    p->cars += count;
    p->activeCars += active;
    p->objects += count;
    p->activeObjects += active;
}
void RwpUniverseParamsSetVolumes(RwpUniverseParams* p, uint32_t count) { p->volumes = count; }
void RwpUniverseParamsSetLimits(RwpUniverseParams* p, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    p->limits[0] = a;
    p->limits[1] = b;
    p->limits[2] = c;
    p->limits[3] = d;
}

// Returns null unless the bounds are finite and have a positive size on each axis. The caller owns
// the result and ends it with RwpUniverseDestroy.
RwpUniverse* RwpUniverseCreate(const RwpUniverseParams* params, float scale, const RwpBBox* bounds) {
    if (!params || !bounds || !RwpIsFinite(bounds->inf) || !RwpIsFinite(bounds->sup) ||
        !(bounds->inf.x < bounds->sup.x && bounds->inf.y < bounds->sup.y && bounds->inf.z < bounds->sup.z))
        return nullptr;
    // This is a global of Bullet's, shared by all its worlds, so setting it again for a second
    // universe changes nothing.
    gContactAddedCallback = AdjustEdgeContacts;
    auto* u = new RwpUniverse;
    u->params = *params;
    // A scale that is zero, negative or not finite falls back to 1.
    u->scale = std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
    u->bounds = *bounds;
    // The order matters: the dispatcher is built on the configuration, and the dynamics world
    // keeps raw pointers to all four parts, which must outlive it.
    u->config = std::make_unique<btDefaultCollisionConfiguration>();
    u->dispatcher = std::make_unique<btCollisionDispatcher>(u->config.get());
    u->dispatcher->setNearCallback(LevelCachingNearCallback);
    u->broadphase = std::make_unique<btDbvtBroadphase>();
    u->solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    u->dynamics =
        std::make_unique<RwpDynamicsWorld>(u->dispatcher.get(), u->broadphase.get(), u->solver.get(), u->config.get());
    // Only moving objects need new bounds each step; the kit updates moved static volumes
    // and teleported bodies itself.
    u->dynamics->setForceUpdateAllAabbs(false);
    // Shapes with faces meet the level's triangles by separating axes and face clipping.
    u->dynamics->getDispatchInfo().m_enableSatConvex = true;
    u->filter = std::make_unique<RagdollFilter>();
    u->dynamics->getPairCache()->setOverlapFilterCallback(u->filter.get());
    u->dynamics->setGravity(ThePipeline().gravity);
    u->dynamics->getSolverInfo().m_numIterations = int(ThePipeline().iterations);
    // The world is a member of the universe, so the pointer from RwpUniverseGetWorld is valid
    // exactly as long as the universe.
    u->world.universe = u;
    return u;
}

// Joints are taken out before the objects, and objects before the volumes. Each loop relies on the
// remove call shortening its list, and working from the back avoids shifting the entries that
// remain.
void RwpUniverseDestroy(RwpUniverse* universe) {
    if (!universe) return;
    while (!universe->world.joints.empty())
        RwpWorldRemoveJoint(&universe->world, universe->world.joints.back());
    while (!universe->world.objects.empty())
        RwpWorldRemoveObject(&universe->world, universe->world.objects.back());
    while (!universe->volumes.empty())
        RwpUniverseRemoveVolume(universe, universe->volumes.back());
    // The dynamics world goes first because its destructor still uses the broadphase and
    // dispatcher. Doing it by hand makes this independent of the order in which the universe
    // declares its members.
    universe->dynamics.reset();
    delete universe;
}

RwpWorld* RwpUniverseGetWorld(RwpUniverse* universe) { return universe ? &universe->world : nullptr; }

// Fails for a volume that is not placed, that is already in a universe, or that would exceed the
// params' limit. The volume's list entry is a plain pointer, so it must be removed before the
// volume is destroyed.
bool RwpUniverseAddVolume(RwpUniverse* universe, RwpVolume* volume, uint32_t) {
    if (!universe || !volume || !volume->placed || volume->placed->inUniverse) return false;
    if (universe->volumes.size() >= universe->params.volumes) return false;
    RwpStaticVolume* placed = volume->placed;
    btTransform t;
    // Volumes other than triangle lists take their current matrix on entry. If the matrix cannot
    // be converted, the object keeps the transform it had.
    if (volume->type != rwpVOLUMETRILIST && RwpMatrixToTransform(volume->transform, &t))
        placed->object->setWorldTransform(t);
    placed->object->setFriction(volume->friction);
    placed->object->setRestitution(volume->restitution);
    const bool moving = volume->type != rwpVOLUMETRILIST;
    if (btRigidBody* kinematic = btRigidBody::upcast(placed->object.get())) {
        // Bullet derives a kinematic body's velocity from the change between its interpolation
        // transform and its world transform. Making them equal stops the first step from seeing
        // the placement as a sudden movement.
        placed->object->setInterpolationWorldTransform(placed->object->getWorldTransform());
        universe->dynamics->addRigidBody(kinematic);
    } else {
        // Leaving the static group out of the mask keeps static volumes from being paired with one
        // another.
        universe->dynamics->addCollisionObject(placed->object.get(), btBroadphaseProxy::StaticFilter,
                                               btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    }
    // The level never wakes anything: sleeping bodies resting on it cost nothing.
    placed->object->forceActivationState(moving ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
    placed->universe = universe;
    placed->inUniverse = true;
    universe->volumes.push_back(volume);
    // A level added after its water: its triangles on the water's surface are the water too.
    const RwpVolume* water = RwpWaterVolume();
    // Only water in this same universe counts; the flag set just above is not enough, since the
    // water may be in another.
    if (water && water != volume && water->placed && water->placed->universe == universe)
        RwpTrilistMarkWaterSurface(volume, water);
    return true;
}

// Undoes the add without destroying the volume, which can then be added again. Returns false for a
// volume that is not in this universe's list.
bool RwpUniverseRemoveVolume(RwpUniverse* universe, RwpVolume* volume) {
    if (!universe || !volume) return false;
    auto it = std::find(universe->volumes.begin(), universe->volumes.end(), volume);
    if (it == universe->volumes.end()) return false;
    universe->volumes.erase(it);
    universe->dynamics->removeCollisionObject(volume->placed->object.get());
    volume->placed->inUniverse = false;
    volume->placed->universe = nullptr;
    return true;
}

// Walks a copy of the list until the callback returns null. Volumes added meanwhile are not
// visited.
void RwpUniverseForEachVolume(RwpUniverse* universe, RwpVolumeCallBack cb, void* data) {
    if (!universe || !cb) return;
    // The callback may remove or destroy the volume it is given.
    const std::vector<RwpVolume*> volumes = universe->volumes;
    for (RwpVolume* v : volumes) {
        if (!cb(v, data)) break;
    }
}

void RwpPipelineSetGravity(const RwpV3d* gravity) {
    if (gravity && RwpIsFinite(*gravity)) ThePipeline().gravity = RwpToBt(*gravity);
}
void RwpPipelineSetParam4(uint32_t value) { ThePipeline().contacts = value; }
// Kept between 1 and 50: 0 becomes 1 and 200 becomes 50. The new value reaches the solver at the
// next step.
void RwpPipelineSetParam8(uint32_t value) { ThePipeline().iterations = std::clamp<uint32_t>(value, 1, 50); }
void RwpPipelineSetParam12(float value) {
    if (std::isfinite(value) && value >= 0.0f) ThePipeline().tolerance = value;
}
void RwpPipelineSetTimeStep(float step) {
    if (std::isfinite(step) && step > 0.0f) ThePipeline().timeStep = step;
}
void RwpPipelineCall() {}
void RwpCarPreStep() {}
void RwpCarContactPass() {}
void RwpPipelinePostStep() {}
void RwpPipelineInit() {}
void RwpPipelinePostStep2() {}
void RwpCarPostStep() {}
void RwpPipelineProcessContacts() {}

// The order is: settings, pre-step of all objects, sub-step count, Bullet's step, post-step, then
// contact reports. A dt that is zero, negative or not finite does nothing.
void RwpWorldStep(RwpWorld* world, float dt) {
    if (!world || !world->universe || !std::isfinite(dt) || dt <= 0.0f) return;
    // A long frame is shortened rather than caught up: 0.25 seconds advance the world by 0.1.
    dt = std::min(dt, 0.1f);
    RwpUniverse* u = world->universe;
    const Pipeline& pipeline = ThePipeline();
    // Bullet's setGravity goes through the world's bodies, so it is called only on a change.
    if (u->dynamics->getGravity() != pipeline.gravity) u->dynamics->setGravity(pipeline.gravity);
    u->dynamics->getSolverInfo().m_numIterations = int(pipeline.iterations);

    for (void* object : world->objects) {
        ForEachBody(object, [&](RwpBody* b) { RwpBodyPreStep(b, dt, u->bounds); });
        if (*static_cast<uint16_t*>(object) == rwpOBJECTCAR) RwpCarPreStepSim(static_cast<RwpCar*>(object), u, dt);
    }
    // One step of exactly dt, cut into sub-steps only while a compound body moves too fast
    // for one (single shapes are swept by the continuous collision instead).
    int substeps = 1;
    // The whole world shares one count, set by the most demanding body. Needs of 1, 3 and 40 give
    // 40, which is then cut to kMaxSubsteps, 24.
    for (void* object : world->objects)
        ForEachBody(object, [&](RwpBody* b) { substeps = std::max(substeps, RwpBodySubsteps(b, dt)); });
    substeps = std::min(substeps, kMaxSubsteps);
    u->dynamics->StepWhole(dt, substeps);
    // Objects may be frozen by the bounds check, which re-files them; work on a copy.
    const std::vector<void*> objects = world->objects;
    // Bodies come before the ragdoll or car they belong to, so its post-step runs after theirs.
    for (void* object : objects) {
        ForEachBody(object, [&](RwpBody* b) { RwpBodyPostStep(b, u); });
        switch (*static_cast<uint16_t*>(object)) {
        case rwpOBJECTRAGDOLL: RwpRagdollPostStep(static_cast<RwpRagdoll*>(object)); break;
        case rwpOBJECTCAR: RwpCarPostStepSim(static_cast<RwpCar*>(object), u, dt); break;
        default: break;
        }
    }

    // Ragdoll contact links and the world's contact callback.
    for (void* object : objects) {
        // An id of 0xFFFF marks a free link. All ragdolls are cleared before any contact is read,
        // because one manifold can fill links of two ragdolls.
        if (*static_cast<uint16_t*>(object) != rwpOBJECTRAGDOLL) continue;
        for (RwpContactLink& link : static_cast<RwpRagdoll*>(object)->links)
            link = RwpContactLink{0xFFFF, 0, nullptr};
    }
    btDispatcher* dispatcher = u->dynamics->getDispatcher();
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
        btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        // A manifold can exist for a pair that is close but not touching; it has no points and is
        // not reported.
        if (m->getNumContacts() == 0) continue;
        RwpBody* a = BodyOf(m->getBody0());
        RwpBody* b = BodyOf(m->getBody1());
        // Each contact is looked at from both sides, so two ragdolls touching each get a link to
        // the other's body.
        for (int side = 0; side < 2; ++side) {
            RwpBody* self = side ? b : a;
            RwpBody* other = side ? a : b;
            // The cast here only reads the type word at the owner's start; the owner may turn out
            // to be something else.
            if (!self || !self->owner || static_cast<RwpRagdoll*>(self->owner)->type != rwpOBJECTRAGDOLL) continue;
            auto* ragdoll = static_cast<RwpRagdoll*>(self->owner);
            // Contacts between a ragdoll's own bodies make no link. A contact with something that
            // is not a body does, with a null other.
            if (other && other->owner == ragdoll) continue;
            // The first free link is taken and its id becomes its own slot number, which marks it
            // used: the first contact gets id 0, the second id 1. Once all links are used, further
            // contacts are left out.
            for (uint16_t k = 0; k < rwpRAGDOLLMAXLINKS; ++k) {
                if (ragdoll->links[k].id != 0xFFFF) continue;
                ragdoll->links[k] = RwpContactLink{k, self->index, other};
                break;
            }
        }
        if (world->contactCB) {
            // One point stands for the whole manifold, so the callback runs once for it however
            // many points touch.
            const btManifoldPoint& p = m->getContactPoint(0);
            const RwpV3d point = RwpFromBt(p.getPositionWorldOnB());
            const RwpV3d normal = RwpFromBt(p.m_normalWorldOnB);
            // An object that is not a body is reported by the user pointer it carries.
            void* oa = a ? static_cast<void*>(a) : m->getBody0()->getUserPointer();
            void* ob = b ? static_cast<void*>(b) : m->getBody1()->getUserPointer();
            // This runs while Bullet's manifold list is being walked, so a callback should not
            // take objects out of the world here; that would change the list under the loop.
            world->contactCB(oa, ob, &point, &normal, world->contactCBData);
        }
    }
}

// Refuses a duplicate or an unknown type before touching anything, so a failed add leaves the
// object unchanged.
bool RwpWorldAddObject(RwpWorld* world, void* object, int32_t group, uint32_t flags) {
    if (!world || !object) return false;
    if (std::find(world->objects.begin(), world->objects.end(), object) != world->objects.end()) return false;
    const uint16_t type = *static_cast<uint16_t*>(object);
    if (type != rwpOBJECTBODY && type != rwpOBJECTRAGDOLL && type != rwpOBJECTCAR) return false;
    RwpUniverse* u = world->universe;
    ForEachBody(object, [&](RwpBody* b) {
        b->world = world;
        b->worldFlags = flags;
        // A disabled body is frozen before it enters the simulation, so it never takes part as a
        // moving one.
        if (!b->enabled) RwpBodySimSetFrozen(b, u, true);
        RwpBodySimAdd(b, u, group);
        if (!b->sim->kinematic) b->sim->rigid->activate(true);
    });
    // The ragdoll's own part is added once its bodies are in the simulation; RwpWorldRemoveObject
    // goes the opposite way.
    if (type == rwpOBJECTRAGDOLL) RwpRagdollSimAdd(static_cast<RwpRagdoll*>(object), u);
    world->objects.push_back(object);
    return true;
}

bool RwpWorldRemoveObject(RwpWorld* world, void* object) {
    if (!world || !object) return false;
    auto it = std::find(world->objects.begin(), world->objects.end(), object);
    if (it == world->objects.end()) return false;
    world->objects.erase(it);
    RwpUniverse* u = world->universe;
    if (*static_cast<uint16_t*>(object) == rwpOBJECTRAGDOLL) RwpRagdollSimRemove(static_cast<RwpRagdoll*>(object), u);
    ForEachBody(object, [&](RwpBody* b) {
        RwpBodySimRemove(b, u);
        b->world = nullptr;
    });
    return true;
}

// A ragdoll carries an enabled flag of its own besides those of its bodies, and both are kept in
// step.
void RwpWorldEnableObject(RwpWorld* world, void* object, int32_t on) {
    if (!world || !object) return;
    const uint16_t type = *static_cast<uint16_t*>(object);
    if (type == rwpOBJECTRAGDOLL) static_cast<RwpRagdoll*>(object)->enabled = on ? 1 : 0;
    ForEachBody(object, [&](RwpBody* b) {
        b->enabled = on ? 1 : 0;
        RwpBodySimSetFrozen(b, world->universe, !on);
    });
}

// Switching on also wakes the bodies; switching off clears the flag but does not put them to
// sleep.
void RwpWorldSetObjectActive(RwpWorld* world, void* object, int32_t on) {
    if (!world || !object) return;
    ForEachBody(object, [&](RwpBody* b) {
        b->active = on ? 1 : 0;
        if (on && !b->sim->kinematic) b->sim->rigid->activate(true);
    });
}

void RwpWorldWakeObject(RwpWorld* world, void* object) {
    if (!world || !object) return;
    ForEachBody(object, [&](RwpBody* b) {
        if (b->sim->kinematic) return;
        b->sim->rigid->forceActivationState(ACTIVE_TAG);
        // Without this, the rest time already counted could send the body back to sleep almost at
        // once.
        b->sim->rigid->setDeactivationTime(0);
        b->asleep = 0;
    });
}

void RwpWorldSleepObject(RwpWorld* world, void* object) {
    if (!world || !object) return;
    ForEachBody(object, [&](RwpBody* b) {
        if (b->sim->kinematic) return;
        b->sim->rigid->setLinearVelocity(btVector3(0, 0, 0));
        b->sim->rigid->setAngularVelocity(btVector3(0, 0, 0));
        // The velocities are cleared both in Bullet and in the body's own fields, so the two
        // copies agree.
        b->linearVelocity = b->angularVelocity = RwpV3d{0, 0, 0};
        b->sim->rigid->forceActivationState(ISLAND_SLEEPING);
        b->asleep = 1;
    });
}

// Like the volume walk, this uses a copy and stops at the first null result, so the callback may
// remove the object it is given.
void RwpWorldForEachObject(RwpWorld* world, RwpObjectCallBack cb, void* data) {
    if (!world || !cb) return;
    const std::vector<void*> objects = world->objects;
    for (void* o : objects) {
        if (!cb(o, data)) break;
    }
}

void RwpWorldForEachJoint(RwpWorld* world, RwpJointCallBack cb, void* data) {
    if (!world || !cb) return;
    const std::vector<RwpJoint*> joints = world->joints;
    for (RwpJoint* j : joints) {
        if (!cb(j, data)) break;
    }
}

// There is one callback per world; a null cb turns the reports off. The world itself must not be
// null.
void RwpWorldSetContactCallBack(RwpWorld* world, RwpContactCallBack cb, void* data) {
    world->contactCB = cb;
    world->contactCBData = data;
}
