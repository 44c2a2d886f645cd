/*
 * Turns hits and blasts into lost health, pushes, blood and broken props. ExplodeInWorld sends a
 * sphere through a world, and AreaExplosionCB sorts each atomic met into creature, vehicle or prop
 * by its clump. A barrel that runs out of health there only puts its owner into g_ExplodedObjects;
 * RemoveExplodedObjects has to run after the walk to take the listed objects out of their worlds.
 * The damage, blood, glass and body helpers also serve the shots and blows of firing.cpp.
 */
#include "game/play/weapons/explosion.h"

#include "engine/core/rw_frame.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/actor.h"
#include "game/level/object.h"
#include "game/level/scene.h"
#include "game/level/target_record.h"
#include "game/play/gamemode.h"
#include "game/play/weapons/shot_query.h"
#include "game/play/weapons/weapon_calls.h"
#include "game/play/weapons/weapon_def.h"
#include "game/play/weapons/weapon_model.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"

const RwRGBA kBloodColour = {192, 0, 0, 255};
const RwRGBA kGreenBloodColour = {65, 192, 0, 255};

namespace {

RwAtomic* FirstBodyAtomicCB(RwAtomic* atomic, void* data) {
    auto** found = static_cast<RwpBody**>(data);
    if (RwpBody* body = RwpAtomicGetBody(atomic)) {
        *found = body;
        // Null ends the walk over the clump, so the first body found stays the answer.
        return nullptr;
    }
    return atomic;
}

// Without a frame the answer is the world origin, so a caller that needs a real place has to check
// the frame first, as ApplyHitImpulse does.
RwV3d FramePosition(RwFrame* frame) { return frame ? RwFrameGetWorldMatrix(frame)->pos : RwV3d{0.0f, 0.0f, 0.0f}; }

RwV3d ClumpPosition(RwClump* clump) { return FramePosition(clump ? RwClumpGetFrame(clump) : nullptr); }

}  // namespace

void DamageTarget(TargetRecord* target, float damage) {
    target->health -= damage;
    // Health is not clamped: 10 less 25 leaves -15 and sets the flag.
    if (target->health <= 0.0f) target->destroyed = 1;
}

void SpawnTargetBlood(const TargetRecord* target, RwAtomic* atomic, const RwV3d* at, float size) {
    const RwV3d from = atomic && RwAtomicGetFrame(atomic) ? FramePosition(RwAtomicGetFrame(atomic)) : *at;
    const RwV3d toCamera = DirectionToGameCamera(&from);
    WeaponSpawnEffect7(&toCamera, at, EFFECT_SYSTEM_IMPACT, 1.0f,
                       target->targetKind == TARGET_KIND_GREEN_BLOOD ? &kGreenBloodColour : &kBloodColour, size);
}

// Plays the effects only; health and the destroyed flag are left to the caller.
void ShatterBreakable(TargetRecord* target, const RwV3d* flashAt, int32_t withSound) {
    RwClump* clump = target->clump;
    RwAtomic* first = GetFirstAtomic(clump);
    if (!first) return;
    // The radius is read straight from the atomic below, so a sphere marked dirty has to be
    // recomputed first.
    if (first->interpolator.flags & rwINTERPOLATORDIRTYSPHERE) RwAtomicInterpolateBoundingSphere(first);
    WeaponSpawnEffect16(RwFrameGetWorldMatrix(RwClumpGetFrame(clump)), first->boundingSphere.radius * 0.5f,
                        EFFECT_SYSTEM_GLASS);
    if (withSound && g_GameMode) WeaponPlaySoundAt(g_GameMode->glassSound, flashAt);
    if (target->fluid) {
        const RwRGBA colour = {target->fluidColour[0], target->fluidColour[1], target->fluidColour[2], 255};
        WeaponSpawnParticle(PARTICLE_DEF_LAMP_FLASH, flashAt, 1.0f, &colour);
    }
}

RwpBody* FindHitBody(RwAtomic* atomic) {
    if (!atomic) return nullptr;
    if (RwpBody* body = RwpAtomicGetBody(atomic)) return body;
    RwClump* clump = RwAtomicGetClump(atomic);
    if (!clump) return nullptr;
    RwpBody* found = nullptr;
    RwClumpForAllAtomics(clump, FirstBodyAtomicCB, &found);
    return found;
}

void ApplyHitImpulse(RwAtomic* atomic, int32_t type, const RwV3d* point) {
    RwpBody* body = FindHitBody(atomic);
    if (!body || !RwAtomicGetFrame(atomic)) return;
    // The push is measured from the atomic that was hit, even when the body belongs to another
    // atomic of its clump.
    const RwV3d position = FramePosition(RwAtomicGetFrame(atomic));
    RwV3d impulse = ShotDirection(point, &position);
    RwV3dScale(&impulse, &impulse, WeaponDefAt(type)->Force);
    // Waking and enabling need a world; a body in none skips them and goes straight to the force.
    if (body->world) {
        RwpWorldWakeObject(body->world, body);
        RwpWorldEnableObject(body->world, body, 1);
    }
    const RwpV3d force = {impulse.x, impulse.y, impulse.z};
    const RwpV3d at = {point->x, point->y, point->z};
    RwpBodyAddForceAtPos(body, &force, &at);
}

RwIntersection* AreaExplosionCB(RwIntersection* intersection, RwWorldSector*, RwAtomic* atomic, RwReal, void* data) {
    auto* query = static_cast<ShotQuery*>(data);
    // Counted before the sorting, so ignored clumps and atomics that are no target count too.
    // AreaExplosion decides by this number whether to try the reflection world.
    ++query->atomicsMet;
    RwClump* clump = RwAtomicGetClump(atomic);
    // The null test keeps a loose atomic from matching an ignoredClump that is null.
    if (clump && clump == query->ignoredClump) return intersection;
    query->hitAtomic = atomic;
    query->hitClump = clump;
    const int32_t type = query->source ? *query->source : WEAPON_AREA_EXPLOSION;
    const WeaponDef* row = WeaponDefAt(type);
    const RwV3d centre = query->line.t.sphere.center;

    TargetRecord* creature = FindCreatureTarget(clump);
    if (creature && creature->targetKind != TARGET_KIND_GOAT) {
        const RwV3d position = FramePosition(RwAtomicGetFrame(atomic));
        creature->lastWeapon = type;
        creature->hitOrigin = position;
        RwV3d impulse = ShotDirection(&centre, &position);
        // There is no falloff: a creature at the edge of the sphere gets the same Force and Damage
        // as one at its centre.
        RwV3dScale(&creature->hitVector, &impulse, row->Force);
        DamageTarget(creature, row->Damage);
        SpawnTargetBlood(creature, atomic, &position, 3.0f);
        return intersection;
    }
    if (creature) return intersection;  // goats take nothing from explosions
    if (TargetRecord* vehicle = FindVehicleTarget(clump)) {
        vehicle->lastWeapon = type;
        vehicle->hitOrigin = FramePosition(RwAtomicGetFrame(atomic));
        // Vehicles lose no health here; the recorded hit vector points straight up, while the body
        // is pushed away from the centre.
        vehicle->hitVector = RwV3d{0.0f, row->Force, 0.0f};
        ApplyHitImpulse(atomic, type, &centre);
        return intersection;
    }
    TargetRecord* prop = FindPropTarget(clump);
    if (!prop) return intersection;
    prop->lastWeapon = type;
    const RwV3d at = ClumpPosition(clump);
    if (prop->targetKind == TARGET_KIND_WATER) {
        WeaponSpawnEffect13(&at, EFFECT_SYSTEM_WATER_SPLASH, -0.1f);
        if (g_GameMode) WeaponPlaySoundAt(g_GameMode->waterShotSound, &at);
    } else if (prop->targetKind == TARGET_KIND_GLASS) {
        ShatterBreakable(prop, &at, 1);
    } else if (prop->targetKind == TARGET_KIND_BARREL && prop->health > 0.0f) {
        // A barrel already at 0 or below does not get here: it takes the last branch and is pushed
        // like other props, without exploding again. With 30 health and 50 damage the barrel drops
        // to -20 and explodes.
        prop->health -= row->Damage;
        if (prop->health > 0.0f) {
            ApplyHitImpulse(atomic, type, &centre);
        } else {
            prop->destroyed = 1;
            WeaponSpawnEffect13(&at, EFFECT_SYSTEM_EXPLOSION, 1.0f);
            OBJECT* owner = prop->owner;
            // The owner is only noted, once, because taking its clump out now would change the
            // world while it is being walked.
            if (owner && g_ExplodedObjects.Find(&owner, 0) < 0) g_ExplodedObjects.Add(&owner);
        }
    } else {
        ApplyHitImpulse(atomic, type, &centre);
        DamageTarget(prop, row->Damage);
    }
    return intersection;
}

int32_t ExplodeInWorld(RwWorld* world, const RwV3d* centre, float radius, int32_t type, RwClump* ignored) {
    if (!world) return 0;
    ShotQuery query = {};
    query.nearest = 1.0f;
    query.ignoredClump = ignored;
    query.source = &type;
    query.line.type = rwINTERSECTSPHERE;
    query.line.t.sphere.center = *centre;
    query.line.t.sphere.radius = radius;
    // The walk gets its own copy of the sphere, while query.line keeps the centre that the
    // callback reads.
    RwIntersection sphere = query.line;
    RwWorldForAllAtomicIntersections(world, &sphere, AreaExplosionCB, &query);
    return query.atomicsMet;
}

int32_t AreaExplosion() {
    if (!g_LandedPorkChop) return 0;
    // The position has to be read before the clump is destroyed, and the pointer is cleared so
    // that a second call finds nothing.
    const RwV3d centre = ClumpPosition(g_LandedPorkChop);
    DestroyWorldClump(g_LandedPorkChop);
    g_LandedPorkChop = nullptr;
    SCENE* scene = WeaponScene();
    if (scene) {
        const float radius = WeaponDefAt(WEAPON_AREA_EXPLOSION)->AoESize;
        // The reflection world is tried only when the sphere met no atomic at all in the main
        // world.
        if (ExplodeInWorld(scene->world, &centre, radius, WEAPON_AREA_EXPLOSION, nullptr) == 0)
            ExplodeInWorld(scene->reflectionWorld, &centre, radius, WEAPON_AREA_EXPLOSION, nullptr);
    }
    RemoveExplodedObjects();
    if (g_GameMode) WeaponPlaySoundAt(g_GameMode->explosionSound, &centre, 1);
    return 1;
}

void TakeOutExplodedObject(OBJECT* object) {
    if (!object) return;
    if (object->clump) WeaponRemoveObjectDecals(object->clump);
    // Both removals ask for the world first, so a body or clump that is in none is passed over.
    if (object->body && object->body->world) RwpWorldRemoveObject(object->body->world, object->body);
    if (object->clump)
        if (RwWorld* world = RwClumpGetWorld(object->clump)) RwWorldRemoveClump(world, object->clump);
    object->visible = 0;
    object->collidable = 0;
    object->enabled = 0;
}

int32_t RemoveExplodedObjects() {
    while (g_ExplodedObjects.count > 0) {
        // Works from the last entry back and reads the count again each turn, so the entry removed
        // is the one just taken out.
        OBJECT* object = g_ExplodedObjects.data[g_ExplodedObjects.count - 1];
        TakeOutExplodedObject(object);
        g_ExplodedObjects.RemoveAt(g_ExplodedObjects.count - 1);
    }
    return 1;
}
