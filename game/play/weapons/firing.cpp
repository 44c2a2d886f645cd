/*
 * Fires the ray weapons, strikes the blows and tests what the aim rests on. CastShot first tests
 * the world's triangles, cuts the line at the hit and then tests atomics along the rest, leaving
 * it all in a ShotRay that the other helpers read. FireWeapon, FireWeaponAt and MeleeStrike sort
 * the clump hit by the target tables, and the first match decides on damage, push, marks and
 * sound. The weapon carries state between calls: flameTimer paces the flames, and headshot stays
 * set until AimRayHitsCreature clears it.
 */
#include "game/play/weapons/firing.h"

#include <cmath>
#include <initializer_list>

#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "game/effects/effect_index.h"
#include "game/level/actor.h"
#include "game/level/object.h"
#include "game/level/scene.h"
#include "game/level/target_record.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/truck.h"
#include "game/play/weapons/explosion.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/shot_query.h"
#include "game/play/weapons/weapon_calls.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"

namespace {

constexpr RwRGBA kBlack = {0, 0, 0, 255};
constexpr RwRGBA kHalfBlack = {0, 0, 0, 128};
constexpr RwRGBA kFlameColour = {255, 0, 0, 128};
constexpr float BLOOD_SIZE = 3.0f;
constexpr float HEADSHOT_BLOOD_SIZE = 20.0f;
constexpr float DECAL_SIZE_SMALL = 0.1f;
constexpr float DECAL_SIZE_PROP = 0.2f;
// Degrees the catapult's aim turns per pixel of the mouse's offset from the screen centre.
constexpr float CATAPULT_AIM_YAW_DEGREES = -0.1f;
// An offset of 100 pixels in x turns the aim by -10 degrees about the up axis, and 100 in y by 10
// degrees about the right axis.
constexpr float CATAPULT_AIM_PITCH_DEGREES = 0.1f;
constexpr RwV3d WORLD_UP = {0.0f, 1.0f, 0.0f};

// What a ray test found: the world hit, then the nearest atomic along the (shortened) line.
struct ShotRay {
    // Its right and up axes carry the sideways retries and the scatter of the tracers.
    RwMatrix origin;
    RwV3d start;
    RwV3d direction;
    RwV3d end;        // the line's end, at the world hit when there was one
    // Differs from end after a sideways retry. query.nearest is a fraction of start -> testedEnd,
    // so the two have to change together.
    RwV3d testedEnd;  // the end of the line the atomic hit was found on
    float length;     // of the line start -> end
    int32_t worldHit;
    RwV3d worldPoint;
    RwV3d worldNormal;    // negated: facing the shooter
    float worldFraction;  // 1.0 without world hit
    float spread;         // of the shotgun retries
    ShotQuery query;      // the atomic test
};

OBJECT* Controlled() {
    return g_GameMode && g_GameMode->controlled ? static_cast<OBJECT*>(g_GameMode->controlled) : nullptr;
}

RwV3d Along(const RwV3d* start, const RwV3d* direction, float distance) {
    return RwV3d{start->x + direction->x * distance, start->y + direction->y * distance,
                 start->z + direction->z * distance};
}

bool IsShotgun(int32_t type) { return type == WEAPON_PUMP_SHOTGUN || type == WEAPON_DOUBLE_BARREL; }
// Fists leave no decals, sparks or blood.
bool LeavesMarks(int32_t type) { return type != WEAPON_FISTS; }

RwClump* WeaponClump(const PlayerWeapon* weapon) { return weapon->actor ? weapon->actor->clump : nullptr; }

// Steps 1 to 6 of every ray: origin and direction given, the world test shortens the line,
// then the atomic test runs along it.
ShotRay CastShot(const RwMatrix* origin, const RwV3d* direction, float distance, RwClump* ignored, RwWorld* world,
                 RwWorld* atomicWorld, RwIntersectionCallBackWorldAtomic atomicCB) {
    ShotRay ray = {};
    ray.origin = *origin;
    ray.start = origin->pos;
    ray.direction = *direction;
    ray.length = distance;
    ray.end = Along(&ray.start, direction, distance);
    ray.worldFraction = 1.0f;
    // Written as a negation so that a distance that is not a number ends here too.
    if (!(distance > 0.0f)) {
        // A row without range (an empty weapon table) shoots no ray and meets nothing.
        ray.testedEnd = ray.end = ray.start;
        // The query is still filled in, so callers can read the ray like any other that met
        // nothing.
        ray.query = MakeLineQuery(&ray.start, &ray.end, ignored);
        ray.spread = 0.0f;
        return ray;
    }
    ShotQuery worldQuery = MakeLineQuery(&ray.start, &ray.end, ignored);
    ShotTestWorld(&worldQuery, world);
    if (worldQuery.nearest < 1.0f) {
        ray.worldHit = 1;
        ray.worldFraction = worldQuery.nearest;
        // With a range of 100 and a wall at 0.25 the line shrinks to 25, so atomics behind the
        // wall are out of reach. An atomic then met at 0.4 lies 10 from the start, not 40.
        ray.length = worldQuery.nearest * distance;
        ray.end = Along(&ray.start, direction, ray.length);
        ray.worldPoint = ray.end;
        RwV3dScale(&ray.worldNormal, &worldQuery.hitNormal, -1.0f);
    }
    ray.testedEnd = ray.end;
    ray.query = MakeLineQuery(&ray.start, &ray.end, ignored);
    ray.query.controlledClump = ControlledClump();
    ShotTestAtomics(&ray.query, atomicWorld, atomicCB);
    // The scatter shrinks with the line, which keeps its angle the same: 2.0 at full range, 0.5
    // with a wall at a quarter of it.
    ray.spread = ray.worldHit ? 2.0f * ray.worldFraction : 2.0f;
    return ray;
}

// Shotgun blasts that met no atomic try to either side, then below and above, and stop at
// the first hit.
void RetrySideways(ShotRay* ray, RwWorld* atomicWorld) {
    float spread = ray->spread;
    for (int32_t i = 0; i < SHOTGUN_RETRIES && !ray->query.hitAtomic; ++i) {
        // The sign flips before each try, so a spread of 2 gives -2 and 2 along right, then -2 and
        // 2 along up.
        spread = -spread;
        const RwV3d* axis = i < 2 ? &ray->origin.right : &ray->origin.up;
        // Measured from the middle line's end each time, so the offsets do not add up from try to
        // try.
        const RwV3d end = Along(&ray->end, axis, spread);
        RwClump* ignored = ray->query.ignoredClump;
        // A new query drops the last result along with the clumps it was given, so the ignored
        // clump is saved first and the controlled one is set again.
        ray->query = MakeLineQuery(&ray->start, &end, ignored);
        ray->query.controlledClump = ControlledClump();
        ray->testedEnd = end;
        ShotTestAtomics(&ray->query, atomicWorld, AtomicHitCB);
    }
}

// Where the atomic test met its atomic.
RwV3d AtomicHitPoint(const ShotRay& ray) {
    // Uses testedEnd, since a retry's fraction belongs to its shifted line and would give a wrong
    // point on start -> end.
    return RwV3d{ray.start.x + (ray.testedEnd.x - ray.start.x) * ray.query.nearest,
                 ray.start.y + (ray.testedEnd.y - ray.start.y) * ray.query.nearest,
                 ray.start.z + (ray.testedEnd.z - ray.start.z) * ray.query.nearest};
}

RwV3d MuzzlePosition(const PlayerWeapon* weapon, const ShotRay& ray) {
    return weapon->muzzleFrame ? RwFrameGetWorldMatrix(weapon->muzzleFrame)->pos : ray.start;
}

// The tracer end of ray r: rays after the first scatter around the line's end.
RwV3d TracerEnd(const ShotRay& ray, RwV3d end, int32_t r) {
    if (r == 0) return end;
    const float s = ray.spread;
    for (const RwV3d* axis : {&ray.origin.up, &ray.origin.right}) {
        for (int k = 0; k < 3; ++k) {
            // The random part runs from 0 to 99, so the factor lies between -0.96 and 3 times the
            // spread. With a spread of 2 and a draw of 50 it is 6 - 4 = 2. Each component of each
            // axis draws anew.
            const float factor = 3.0f * s - static_cast<float>(crt_rand() % 100) * s * 0.04f;
            (&end.x)[k] += (&axis->x)[k] * factor;
        }
    }
    return end;
}

// A sphere test: the point has to lie strictly within HEADSHOT_RADIUS of the head frame's position
// raised by HEADSHOT_RAISE. A target without a head atomic takes no headshots.
bool HeadshotAt(const TargetRecord* target, const RwV3d* point) {
    if (!target->headAtomic || !RwAtomicGetFrame(target->headAtomic)) return false;
    RwV3d head = RwFrameGetWorldMatrix(RwAtomicGetFrame(target->headAtomic))->pos;
    head.y += HEADSHOT_RAISE;
    RwV3d d;
    RwV3dSub(&d, point, &head);
    return std::sqrt(RwV3dDotProduct(&d, &d)) < HEADSHOT_RADIUS;
}

// Takes a member pointer rather than the sound itself, so that g_GameMode is read only after its
// null check.
void PlayAt(SoundRecord* GAMEMODE::*sound, const RwV3d* point, int32_t restart = 0) {
    if (g_GameMode) WeaponPlaySoundAt(g_GameMode->*sound, point, restart);
}

// The push a shot gives a body: along the shot, weaker with distance, times the range.
void PushBody(RwpBody* body, const ShotRay& ray, const RwV3d* point, float force, float shootDistance, bool wake) {
    if (!body) return;
    RwV3d impulse = ShotDirection(&ray.start, point);
    // At 0.4 of the line, with force 10 and a range of 50, the push is 0.6 x 10 x 50 = 300. The
    // fraction is that of the line already cut at the wall.
    RwV3dScale(&impulse, &impulse, (1.0f - ray.query.nearest) * force * shootDistance);
    // FireWeapon asks for waking; FireWeaponAt and MeleeStrike push without it.
    if (wake && body->world) {
        RwpWorldWakeObject(body->world, body);
        RwpWorldEnableObject(body->world, body, 1);
    }
    const RwpV3d f = {impulse.x, impulse.y, impulse.z};
    const RwpV3d at = {point->x, point->y, point->z};
    RwpBodyAddForceAtPos(body, &f, &at);
}

// A barrel shot empty by the player blows up with the dynamite's area damage.
void ExplodeBarrel(TargetRecord* barrel, const RwV3d* point) {
    WeaponSpawnEffect13(point, EFFECT_SYSTEM_EXPLOSION, 1.0f);
    PlayAt(&GAMEMODE::explosionSound, point, 1);
    // The barrel leaves the world before the blast, so the sphere does not meet the barrel that
    // caused it.
    TakeOutExplodedObject(barrel->owner);
    SCENE* scene = WeaponScene();
    if (scene) ExplodeInWorld(scene->world, point, WeaponDefAt(WEAPON_DYNAMITE)->AoESize, WEAPON_DYNAMITE, nullptr);
    // Other barrels that the blast emptied were only listed during the walk and are taken out
    // here. They get an explosion effect but no area damage of their own.
    RemoveExplodedObjects();
}

void PlayerTracers(const PlayerWeapon* weapon, const ShotRay& ray, int32_t rays) {
    const int32_t type = weapon->type;
    const WeaponDef* row = WeaponDefAt(type);
    const RwV3d muzzle = MuzzlePosition(weapon, ray);
    if (type == WEAPON_FLAME || type == WEAPON_FLAME2) return;  // flames burst instead
    const float f = ray.query.hitAtomic ? ray.query.nearest : ray.worldFraction;
    // How far ahead of the muzzle the tracer begins. A TracerLength of 0.8 with a range of 100 and
    // nothing hit gives 0.2 x 0.2 x 100 = 4, and 0.5 gives 25; a hit halfway along halves either.
    const float l = (1.0f - row->TracerLength) * (1.0f - row->TracerLength) * row->ShootDistance * f;
    const RwV3d start = Along(&muzzle, &ray.origin.at, l);
    const int32_t def = type == WEAPON_PASSENGER_GUN ? PARTICLE_DEF_TRACER_PASSENGER : PARTICLE_DEF_TRACER;
    for (int32_t r = 0; r < rays; ++r) {
        const RwV3d end = TracerEnd(ray, ray.end, r);
        WeaponSpawnTracer(def, &start, &end, row->TracerWidth, l, weapon->muzzleFrame);
    }
}

}  // namespace

// Fires the player's shot: one cast, shotgun retries, tracers or flames, and then the first
// matching case of the numbered steps below. The answer is 1 on every path, so it does not tell
// whether anything was hit.
int32_t PLAYER::FireWeapon(PlayerWeapon* weapon) {
    SCENE* scene = WeaponScene();
    if (!weapon || !scene) return 1;
    const int32_t type = weapon->type;
    const WeaponDef* row = WeaponDefAt(type);
    // The line starts at the eye frame when there is one, while tracers and flames are drawn from
    // the muzzle.
    RwFrame* originFrame = weapon->eyeFrame ? weapon->eyeFrame : weapon->muzzleFrame;
    if (!originFrame) return 1;
    const RwMatrix origin = *RwFrameGetWorldMatrix(originFrame);
    OBJECT* controlled = Controlled();
    // The shooter's own model is left out, as the line starts at or inside it. A weapon without an
    // actor leaves out the controlled object's model instead.
    RwClump* ignored = weapon->actor ? WeaponClump(weapon) : (controlled ? controlled->clump : nullptr);
    // Triangles come from the collision world when the scene has one; atomics are looked for in
    // the scene's own world either way.
    RwWorld* worldForTriangles = scene->collisionWorld ? scene->collisionWorld : scene->world;
    ShotRay ray =
        CastShot(&origin, &origin.at, row->ShootDistance, ignored, worldForTriangles, scene->world, AtomicHitCB);
    const int32_t rays = IsShotgun(type) ? SHOTGUN_RAYS : 1;
    if (IsShotgun(type)) RetrySideways(&ray, scene->world);

    if (weapon->hasTracer) PlayerTracers(weapon, ray, rays);
    // The timer paces the burst and its sound only; the hit handling below runs with each call.
    if ((type == WEAPON_FLAME || type == WEAPON_FLAME2) && weapon->flameTimer <= 0.0f) {
        const RwV3d muzzle = MuzzlePosition(weapon, ray);
        WeaponSpawnBurst(&muzzle, &ray.end, &kFlameColour, 1.0f,
                         type == WEAPON_FLAME ? EFFECT_BURST_FLAME : EFFECT_BURST_FLAME2, 0, &weapon->flameTimer);
        weapon->flameTimer = FLAME_INTERVAL;
        WeaponPlaySound(weapon->shootSound);
    }

    // 1. The player's own body is never hit.
    if (controlled && controlled->kind == OBJECT_KIND_PLAYER && ray.query.hitClump == controlled->clump)
        ray.query.hitAtomic = nullptr, ray.query.hitClump = nullptr;
    // 2. Nothing met: the water's mirror world, then the world alone.
    if (!ray.query.hitAtomic && scene->reflectionWorld) {
        // Runs along the line already cut at the world hit, so nothing behind a wall is met in the
        // reflection world either.
        ShotQuery mirrored = MakeLineQuery(&ray.start, &ray.end, ignored);
        mirrored.controlledClump = ControlledClump();
        ShotTestAtomics(&mirrored, scene->reflectionWorld, AtomicHitCB);
        if (mirrored.hitAtomic) {
            ray.query = mirrored;
            // The shotgun retries may have moved testedEnd, but this query ran to ray.end. Without
            // the reset AtomicHitPoint would apply the fraction to the wrong line.
            ray.testedEnd = ray.end;
        }
    }
    if (!ray.query.hitAtomic) {
        // With neither atomic nor world hit the shot went into the air and leaves nothing behind.
        if (!ray.worldHit) return 1;
        WeaponSpawnParticle(PARTICLE_DEF_DUST, &ray.worldPoint, PARTICLE_DUST_SCALE);
        if (LeavesMarks(type)) {
            WeaponSpawnParticle(PARTICLE_DEF_SPARKS, &ray.worldPoint, row->Spark);
            if (IsShotgun(type))
                WeaponSpawnBurst(&ray.worldNormal, &ray.worldPoint, &kBlack, ray.worldFraction, EFFECT_BURST_RING, 0,
                                 nullptr);
            else
                WeaponAddDecal(&ray.worldNormal, &ray.worldPoint, &kBlack, DECAL_SIZE_SMALL, DECAL_TEXTURE_BULLET);
        }
        PlayAt(&GAMEMODE::rangedHardSound, &ray.worldPoint);
        return 1;
    }

    RwAtomic* atomic = ray.query.hitAtomic;
    RwClump* clump = ray.query.hitClump;
    const RwV3d point = AtomicHitPoint(ray);
    RwV3d impulse = ShotDirection(&ray.start, &point);
    // This push is kept in a creature's hitVector; bodies get their own from PushBody, which also
    // multiplies by the range. At 0.4 of the line a Force of 10 becomes 6.
    RwV3dScale(&impulse, &impulse, (1.0f - ray.query.nearest) * row->Force);

    // 3. Creatures.
    if (TargetRecord* creature = FindCreatureTarget(clump)) {
        // Nothing in this function clears the flag. If no AimRayHitsCreature call came between two
        // shots, a headshot would carry over to the next creature hit, wherever that was struck.
        if (HeadshotAt(creature, &point)) weapon->headshot = 1;
        creature->hitOrigin = point;
        creature->hitState[TARGET_STATE_RAY_HIT] = 1;
        creature->hitVector = impulse;
        if (creature->targetKind != TARGET_KIND_GOAT) {
            // nearest is a fraction of the line cut at the wall, so the product turns it back into
            // a fraction of the full range. With a wall at 0.5 and a creature at 0.4 of that line
            // the product is 0.2 and the falloff 0.8. A shotgun with 100 damage then takes 64,
            // while other weapons take the full amount at any distance.
            const float falloff = 1.0f - ray.worldFraction * ray.query.nearest;
            creature->health -= IsShotgun(type) ? row->Damage * falloff * falloff : row->Damage;
            if (creature->health <= 0.0f) {
                WeaponKillTaunt();
                creature->destroyed = 1;
            }
        }
        float bloodSize = BLOOD_SIZE;
        // Stands outside the goat check: body shots take no health from a goat, but a headshot
        // marks it destroyed as well.
        if (weapon->headshot) {
            creature->health = HEADSHOT_HEALTH;
            creature->destroyed = 1;
            creature->hitState[TARGET_STATE_HEADSHOT_KILL] = 1;
            WeaponKillTaunt();
            bloodSize = HEADSHOT_BLOOD_SIZE;
        }
        creature->lastWeapon = type;
        if (LeavesMarks(type)) SpawnTargetBlood(creature, atomic, &point, bloodSize);
        PlayAt(&GAMEMODE::rangedSoftSound, &point);
        return 1;
    }
    // 4. Props.
    if (TargetRecord* prop = FindPropTarget(clump)) {
        prop->lastWeapon = type;
        if (prop->targetKind == TARGET_KIND_WATER) {
            WeaponSpawnEffect13(&point, EFFECT_SYSTEM_WATER_SPLASH, -0.1f);
            PlayAt(&GAMEMODE::waterShotSound, &point);
            return 1;
        }
        if (prop->targetKind == TARGET_KIND_GLASS) {
            // Comes before the health check, so the glass effects play even on a prop with no
            // health left.
            ShatterBreakable(prop, &point, 1);
        } else if (prop->targetKind != TARGET_KIND_BREAKABLE) {
            if (LeavesMarks(type))
                WeaponAddAtomicDecal(atomic, &ray.direction, &point, &kBlack, DECAL_SIZE_PROP, DECAL_TEXTURE_BULLET);
            PlayAt(&GAMEMODE::rangedHardSound, &point);
        }
        // A prop already at 0 keeps the marks made above but is neither pushed nor damaged, so a
        // barrel cannot explode twice here.
        if (prop->health <= 0.0f) return 1;
        // Pushed before the damage is taken, so the shot that empties the prop still moves it.
        PushBody(FindHitBody(atomic), ray, &point, row->Force, row->ShootDistance, true);
        if (LeavesMarks(type))
            WeaponAddAtomicDecal(atomic, &ray.direction, &point, &kBlack, DECAL_SIZE_SMALL, DECAL_TEXTURE_BULLET);
        WeaponSpawnParticle(PARTICLE_DEF_DUST, &point, PARTICLE_DUST_SCALE);
        PlayAt(&GAMEMODE::rangedHardSound, &point);
        prop->health -= row->Damage;
        if (prop->health > 0.0f) return 1;
        prop->destroyed = 1;
        // Comes last because it takes the barrel's object out of its worlds; nothing after it uses
        // the atomic or the clump.
        if (prop->targetKind == TARGET_KIND_BARREL) ExplodeBarrel(prop, &point);
        return 1;
    }
    // 5. Vehicles take no damage from shots.
    if (FindVehicleTarget(clump)) {
        if (LeavesMarks(type))
            WeaponAddAtomicDecal(atomic, &ray.direction, &point, &kBlack, DECAL_SIZE_SMALL, DECAL_TEXTURE_BULLET);
        PlayAt(&GAMEMODE::rangedHardSound, &point);
        return 1;
    }
    // 6. Anything else: pushed when it has a body, marked, dusted.
    if (RwpBody* body = FindHitBody(atomic)) {
        PushBody(body, ray, &point, row->Force, row->ShootDistance, true);
        if (LeavesMarks(type))
            WeaponAddAtomicDecal(atomic, &ray.direction, &point, &kBlack, DECAL_SIZE_SMALL, DECAL_TEXTURE_BULLET);
    } else if (LeavesMarks(type)) {
        WeaponAddAtomicDecal(atomic, &ray.direction, &point, &kBlack, DECAL_SIZE_SMALL, DECAL_TEXTURE_BULLET);
        WeaponSpawnParticle(PARTICLE_DEF_SPARKS, &point, row->Spark);
    }
    WeaponSpawnParticle(PARTICLE_DEF_DUST, &point, PARTICLE_DUST_SCALE);
    PlayAt(&GAMEMODE::rangedHardSound, &point);
    return 1;
}

// Fires a shot from the muzzle in the direction of aim when given, else of the actor's clump, else
// of the muzzle itself. Unlike FireWeapon it plays no hit sound, tests no headshot and lets shots
// take health from vehicles. It answers 1 on every path, hit or not.
int32_t FireWeaponAt(PlayerWeapon* weapon, const RwMatrix* aim) {
    SCENE* scene = WeaponScene();
    if (!weapon || !scene || !weapon->muzzleFrame) return 1;
    const int32_t type = weapon->type;
    const WeaponDef* row = WeaponDefAt(type);
    const RwMatrix origin = *RwFrameGetWorldMatrix(weapon->muzzleFrame);
    RwV3d direction = origin.at;
    if (aim)
        direction = aim->at;
    else if (RwClump* own = WeaponClump(weapon))
        direction = RwFrameGetWorldMatrix(RwClumpGetFrame(own))->at;
    RwClump* ignored = weapon->actor ? WeaponClump(weapon) : weapon->ownerClump;
    RwWorld* worldForTriangles = scene->collisionWorld ? scene->collisionWorld : scene->world;
    ShotRay ray =
        CastShot(&origin, &direction, row->ShootDistance, ignored, worldForTriangles, scene->world, AtomicHitAnyCB);
    if (IsShotgun(type)) RetrySideways(&ray, scene->world);
    const RwV3d point = AtomicHitPoint(ray);

    // Tracers, or the flame bursts of the flame weapons.
    if (row->HasTracer) {
        const RwV3d muzzle = MuzzlePosition(weapon, ray);
        // Tracers stop at the atomic met, or else at the line's end, which a world hit has already
        // pulled in.
        const RwV3d lineEnd = ray.query.hitAtomic ? point : ray.end;
        const int32_t rays = IsShotgun(type) ? SHOTGUN_RAYS : 1;
        for (int32_t r = 0; r < rays; ++r) {
            const RwV3d end = TracerEnd(ray, lineEnd, r);
            if (type == WEAPON_FLAME || type == WEAPON_FLAME2)
                WeaponSpawnBurst(&muzzle, &end, &kFlameColour, 1.0f,
                                 type == WEAPON_FLAME ? EFFECT_BURST_FLAME : EFFECT_BURST_FLAME2, 0,
                                 &weapon->flameTimer);
            else
                WeaponSpawnTracer(PARTICLE_DEF_TRACER_NPC, &muzzle, &end, row->TracerWidth, 0.0f, nullptr);
        }
    }

    // The line runs on to the wall behind whatever it met, so the cases below switch this off;
    // otherwise a creature's hit would also leave a bullet mark on that wall.
    bool worldEffects = ray.worldHit != 0;
    RwAtomic* atomic = ray.query.hitAtomic;
    RwClump* clump = ray.query.hitClump;
    if (atomic) {
        // 1. A creature, or the player when the shot meets the player's own weapon model.
        TargetRecord* target = FindCreatureTarget(clump);
        PLAYER* player = g_GameMode ? g_GameMode->player : nullptr;
        OBJECT* controlled = Controlled();
        // The slot is checked before it indexes the weapons, and the clump has to exist, or a
        // weapon without a model would match an atomic without a clump.
        if (!target && player && controlled && controlled->kind == OBJECT_KIND_PLAYER && player->currentSlot >= 0 &&
            player->currentSlot < WEAPON_COUNT && clump && clump == WeaponClump(&player->weapons[player->currentSlot]))
            target = &player->target;
        RwV3d impulse = ShotDirection(&ray.start, &point);
        RwV3dScale(&impulse, &impulse, (1.0f - ray.query.nearest) * row->Force);
        if (!target || target->targetKind == TARGET_KIND_GOAT) {
            // 2. Props and vehicles lose health without effects.
            if (TargetRecord* prop = FindPropTarget(clump)) {
                DamageTarget(prop, row->Damage);
                worldEffects = false;
            } else if (TargetRecord* vehicle = FindVehicleTarget(clump)) {
                WeaponSpawnEffect0(RwAtomicGetFrame(atomic), &ray.query.hitNormal, &ray.query.hitPoint, &kBlack,
                                   DECAL_SIZE_SMALL, EFFECT_SURFACE_IMPRINT);
                DamageTarget(vehicle, row->Damage);
                worldEffects = false;
            }
            // Cleared for goats too, so that a goat gets past the damage unhurt but its body can
            // still be pushed below.
            target = nullptr;
        } else {
            // 3. Creatures and the player; a flame hurts once a second.
            target->hitState[TARGET_STATE_RAY_HIT] = 0;
            target->hitOrigin = point;
            target->hitVector = impulse;
            // The timer holds back WEAPON_FLAME alone; WEAPON_FLAME2 takes health with each call
            // that meets the target.
            if (type != WEAPON_FLAME || weapon->flameTimer <= 0.0f) {
                DamageTarget(target, row->Damage);
                if (type == WEAPON_FLAME) weapon->flameTimer = FLAME_INTERVAL;
            }
            // Also reached when the timer held the damage back, so a target already at 0 is still
            // flagged.
            if (target->health <= 0.0f) target->destroyed = 1;
            worldEffects = false;
            SpawnTargetBlood(target, atomic, &point, BLOOD_SIZE);
        }
        // 4. A body of its own is pushed.
        if (!target)
            if (RwpBody* body = RwpAtomicGetBody(atomic)) {
                // Only a body on the very atomic that was hit is pushed, not one elsewhere in its
                // clump as with FindHitBody. The return keeps the wall behind it unmarked.
                PushBody(body, ray, &point, row->Force, row->ShootDistance, false);
                return 1;
            }
    }
    // 5. The world's marks; non-player hits make no sound.
    if (worldEffects) {
        WeaponSpawnParticle(PARTICLE_DEF_SPARKS, &ray.worldPoint, row->Spark);
        // The burst is given twice the world fraction, so a wall at half the range gets 1.0 where
        // FireWeapon passes 0.5.
        if (IsShotgun(type))
            WeaponSpawnBurst(&ray.worldNormal, &ray.worldPoint, &kHalfBlack, 2.0f * ray.worldFraction,
                             EFFECT_BURST_RING, 0, nullptr);
        else
            WeaponAddDecal(&ray.worldNormal, &ray.worldPoint, &kHalfBlack, DECAL_SIZE_SMALL, DECAL_TEXTURE_BULLET);
    }
    return 1;
}

// Casts the weapon's short line along the muzzle frame's up axis, not its at axis. Answers 0 when
// it met nothing, which leaves the swing sound playing, and 1 on contact.
int32_t MeleeStrike(PlayerWeapon* weapon) {
    SCENE* scene = WeaponScene();
    if (!weapon || !scene || !weapon->muzzleFrame) return 0;
    const int32_t type = weapon->type;
    const WeaponDef* row = WeaponDefAt(type);
    const RwMatrix origin = *RwFrameGetWorldMatrix(weapon->muzzleFrame);
    OBJECT* controlled = Controlled();
    RwClump* ignored = weapon->actor ? WeaponClump(weapon) : (controlled ? controlled->clump : nullptr);
    RwWorld* worldForTriangles = scene->collisionWorld ? scene->collisionWorld : scene->world;
    ShotRay ray =
        CastShot(&origin, &origin.up, row->ShootDistance, ignored, worldForTriangles, scene->world, AtomicHitCB);
    // Dropping the player's own body comes before the miss test, so a swing that met nothing else
    // counts as a miss.
    if (controlled && controlled->kind == OBJECT_KIND_PLAYER && ray.query.hitClump == controlled->clump)
        ray.query.hitAtomic = nullptr, ray.query.hitClump = nullptr;
    if (!ray.query.hitAtomic && !ray.worldHit) return 0;

    RwAtomic* atomic = ray.query.hitAtomic;
    RwClump* clump = ray.query.hitClump;
    const RwV3d point = AtomicHitPoint(ray);
    RwV3d impulse = ShotDirection(&ray.start, &point);
    // The hit vector of a blow carries the full Force, with no falloff along the line.
    RwV3dScale(&impulse, &impulse, row->Force);
    if (!atomic) {
        WeaponSpawnParticle(PARTICLE_DEF_DUST, &ray.worldPoint, PARTICLE_DUST_SCALE);
        if (LeavesMarks(type)) {
            WeaponSpawnParticle(PARTICLE_DEF_SPARKS, &ray.worldPoint, row->Spark);
            WeaponAddDecal(&ray.worldNormal, &ray.worldPoint, &kBlack, DECAL_SIZE_SMALL, DECAL_TEXTURE_BULLET);
        }
        PlayAt(&GAMEMODE::meleeHardSound, &ray.worldPoint);
    } else if (TargetRecord* creature = FindCreatureTarget(clump)) {
        // A goat takes no damage, blood or sound, yet the blow still counts as contact and ends
        // the swing.
        if (creature->targetKind != TARGET_KIND_GOAT) {
            creature->hitOrigin = point;
            creature->hitVector = impulse;
            DamageTarget(creature, row->Damage);
            float bloodSize = BLOOD_SIZE;
            // Asks about this blow alone, so a headshot flag left from earlier does not count,
            // unlike in FireWeapon.
            if (HeadshotAt(creature, &point)) {
                weapon->headshot = 1;
                creature->health = HEADSHOT_HEALTH;
                creature->destroyed = 1;
                creature->hitState[TARGET_STATE_HEADSHOT_KILL] = 1;
                bloodSize = HEADSHOT_BLOOD_SIZE;
            }
            if (LeavesMarks(type)) SpawnTargetBlood(creature, atomic, &point, bloodSize);
            PlayAt(&GAMEMODE::meleeSoftSound, &point);
        }
    } else if (TargetRecord* prop = FindPropTarget(clump)) {
        // Barrels do not explode from blows.
        if (prop->targetKind == TARGET_KIND_GLASS) {
            // The glass sound is not asked for, and no other hit sound is played in this branch.
            ShatterBreakable(prop, &point, 0);
        } else {
            if (LeavesMarks(type))
                WeaponAddAtomicDecal(atomic, &ray.direction, &point, &kBlack, DECAL_SIZE_SMALL, DECAL_TEXTURE_BULLET);
            PlayAt(&GAMEMODE::meleeHardSound, &point);
            prop->hitOrigin = point;
            prop->hitVector = impulse;
        }
        // Runs for glass as well. An emptied barrel only gets its destroyed flag here.
        DamageTarget(prop, row->Damage);
    } else if (FindVehicleTarget(clump)) {
        // As with the player's shots, a vehicle is marked but loses no health.
        if (LeavesMarks(type))
            WeaponAddAtomicDecal(atomic, &ray.direction, &point, &kBlack, DECAL_SIZE_SMALL, DECAL_TEXTURE_BULLET);
        PlayAt(&GAMEMODE::meleeHardSound, &point);
    } else {
        if (RwpBody* body = FindHitBody(atomic)) {
            // The push fades along the line like that of a shot, and the body is not woken first.
            PushBody(body, ray, &point, row->Force, row->ShootDistance, false);
            if (LeavesMarks(type))
                WeaponAddAtomicDecal(atomic, &ray.direction, &point, &kBlack, DECAL_SIZE_SMALL, DECAL_TEXTURE_BULLET);
        } else if (LeavesMarks(type)) {
            WeaponAddAtomicDecal(atomic, &ray.direction, &point, &kBlack, DECAL_SIZE_SMALL, DECAL_TEXTURE_BULLET);
            WeaponSpawnParticle(PARTICLE_DEF_SPARKS, &point, row->Spark);
        }
        PlayAt(&GAMEMODE::meleeHardSound, &point);
    }
    // The swing sound ends with the blow.
    WeaponStopSound(weapon->shootSound);
    return 1;
}

namespace {

// The catapult's aim: the truck's shot frame (the scene camera's matrix) turned by the
// mouse's offset from the screen centre, about the world's up axis and then its own right.
RwMatrix CatapultAimMatrix(const TRUCK* truck) {
    RwMatrix m = *RwFrameGetWorldMatrix(truck->aimFrame);
    const RwV3d position = m.pos;
    // Combining a rotation afterwards also turns the position about the world origin, so it is set
    // to zero for the turns and put back at the end.
    m.pos = {0.0f, 0.0f, 0.0f};
    const float aimX = g_GameMode ? g_GameMode->catapultAimX : 0.0f;
    const float aimY = g_GameMode ? g_GameMode->catapultAimY : 0.0f;
    RwMatrixRotate(&m, &WORLD_UP, aimX * CATAPULT_AIM_YAW_DEGREES, rwCOMBINEPOST);
    // Read after the first turn, so the pitch follows the axis as already yawed. The copy keeps it
    // fixed while the matrix is being changed.
    const RwV3d right = m.right;
    RwMatrixRotate(&m, &right, aimY * CATAPULT_AIM_PITCH_DEGREES, rwCOMBINEPOST);
    m.pos = position;
    return m;
}

int32_t TruckAimRayHitsCreature(TRUCK* truck, SCENE* scene) {
    const PlayerWeapon* weapon = truck->catapultWeapon;
    // The type has to be in range before it picks a row. Leaving here keeps the previous aimedAt;
    // only a cast resets it.
    if (!weapon || weapon->type < 0 || weapon->type >= WEAPON_COUNT || !truck->aimFrame) return 0;
    const RwMatrix origin = CatapultAimMatrix(truck);
    RwClump* ignored = weapon->actor ? WeaponClump(weapon) : truck->clump;
    // Triangles are tested in the scene's own world here, even when there is a separate collision
    // world that shots would use.
    const ShotRay ray = CastShot(&origin, &origin.at, WeaponDefAt(weapon->type)->ShootDistance, ignored, scene->world,
                                 scene->world, AtomicHitCB);
    // What the aim rests on: the last human or car of the object list wearing the hit clump.
    truck->aimedAt = nullptr;
    if (ray.query.hitAtomic) {
        for (int32_t i = 0; i < g_ObjectList.count; ++i) {
            OBJECT* object = g_ObjectList.data[i];
            if (object && (object->kind == OBJECT_KIND_HUMAN || object->kind == OBJECT_KIND_CAR) &&
                object->clump == ray.query.hitClump)
                truck->aimedAt = object;
        }
    }
    return ray.query.creatureHit;
}

}  // namespace

// Answers whether the aim rests on a creature and changes state on the way: on foot it clears the
// current weapon's headshot flag, in the truck it sets aimedAt. Without a scene, a usable slot or
// a frame to aim from it answers 0.
int32_t AimRayHitsCreature() {
    SCENE* scene = WeaponScene();
    PLAYER* player = g_GameMode ? g_GameMode->player : nullptr;
    if (!scene) return 0;
    // Driving the truck, the catapult aims from the truck's shot frame.
    OBJECT* controlled = Controlled();
    if (controlled && controlled->kind == OBJECT_KIND_TRUCK)
        return TruckAimRayHitsCreature(static_cast<TRUCK*>(controlled), scene);
    if (!player) return 0;
    const int32_t slot = player->currentSlot;
    if (slot < 0 || slot >= WEAPON_COUNT) return 0;
    PlayerWeapon* weapon = &player->weapons[slot];
    // Cleared before the cast, since firing and striking only ever set it.
    weapon->headshot = 0;
    // Prefers the muzzle and falls back on the eye frame, the other way round from FireWeapon.
    RwFrame* frame = weapon->muzzleFrame ? weapon->muzzleFrame : weapon->eyeFrame;
    if (!frame) return 0;
    const RwMatrix origin = *RwFrameGetWorldMatrix(frame);
    RwClump* ignored = weapon->actor ? WeaponClump(weapon) : (controlled ? controlled->clump : nullptr);
    const ShotRay ray = CastShot(&origin, &origin.at, WeaponDefAt(weapon->type)->ShootDistance, ignored, scene->world,
                                 scene->world, AtomicHitCB);
    // The player's own model does not count as a creature under the aim.
    if (ray.query.hitClump && ray.query.hitClump == player->clump) return 0;
    return ray.query.creatureHit;
}
