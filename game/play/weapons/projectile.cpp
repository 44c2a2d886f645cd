/*
 * Launches, flies and ends the weapons' projectiles. SpawnProjectile fills a record, lets
 * SetUpProjectile choose speed, path and model by weapon type, and puts it in g_Projectiles.
 * UpdateProjectiles then ages each record, asks NextPosition for the end of the step and tests
 * that segment through a ShotQuery. A free path leads to MoveProjectile and SpawnTrails, a hit to
 * HitSomething and a spent life to ProjectileExpire. A record must leave the list before
 * RemoveProjectile frees it, and the owns flags decide which engine objects go with it.
 */
#include "game/play/weapons/projectile.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "app/log.h"
#include "app/manager.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_v3d.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"
#include "game/effects/effect_index.h"
#include "game/level/actor.h"
#include "game/level/load_clump.h"
#include "game/level/level_index.h"
#include "game/level/object.h"
#include "game/level/props/door.h"
#include "game/level/scene.h"
#include "game/level/target_record.h"
#include "game/play/gamemode.h"
#include "game/play/profile_flags.h"
#include "game/play/weapons/explosion.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/shot_query.h"
#include "game/play/weapons/weapon_calls.h"
#include "game/play/weapons/weapon_model.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_body.h"

PointerArray<Projectile*> g_Projectiles{6};

namespace {

constexpr float PI = 3.14159265358979f;
constexpr RwRGBA kBlack = {0, 0, 0, 255};
constexpr RwRGBA kWhite = {255, 255, 255, 255};
constexpr RwRGBA kScorch = {0, 0, 0, 192};
constexpr float KILL_TAUNT_INTERVAL = 5.0f;
constexpr int32_t DECAL_TEXTURE_SCORCH = 6;
// The level of the nuclear plant and its sealed doors.
constexpr int32_t PLANT_LEVEL = 1;
constexpr int32_t EFFECT_BURST_BOLT_DUST = 50;
// Particle definitions of the projectiles.
constexpr int32_t PARTICLE_DEF_HOMING_GLOW = 4;
constexpr int32_t PARTICLE_DEF_SPIT_TRAIL = 24;
constexpr int32_t PARTICLE_DEF_SPIT_SPLAT = 26;
constexpr int32_t PARTICLE_DEF_SPRAY_TRAIL = 27;
constexpr int32_t PARTICLE_DEF_SPIT_LAUNCH = 29;
constexpr int32_t PARTICLE_DEF_BOSS_TRAIL = 31;
constexpr int32_t PARTICLE_DEF_BOSS_SPLAT = 32;

// These types follow a fixed arc computed from the share of flight time used, so startPoint,
// velocity, flightTime and arcHeight must be set and life must start equal to flightTime.
bool IsLobbed(int32_t type) {
    return type == WEAPON_MOONSHINE || type == WEAPON_DYNAMITE || type == WEAPON_PORKCHOP || type == WEAPON_CATAPULT ||
           type == WEAPON_LOBBED;
}
bool IsFalling(int32_t type) { return type == WEAPON_SPRAY || type == WEAPON_BOSS || type == WEAPON_SPIT; }
bool Tumbles(int32_t type) { return type == WEAPON_MOONSHINE || type == WEAPON_DYNAMITE || type == WEAPON_PORKCHOP; }

RwV3d Position(RwFrame* frame) { return frame ? RwFrameGetWorldMatrix(frame)->pos : RwV3d{0.0f, 0.0f, 0.0f}; }

// The new frame has no parent, so a world matrix can go straight into its modelling matrix. The
// caller owns the frame and gets null when creation fails.
RwFrame* NewFrameAt(const RwMatrix* matrix) {
    RwFrame* frame = RwFrameCreate();
    if (!frame) return nullptr;
    *RwFrameGetMatrix(frame) = *matrix;
    // The matrix was overwritten directly, so its flags must be refreshed and the frame marked
    // dirty before the engine derives the world matrix from it.
    RwMatrixUpdate(RwFrameGetMatrix(frame));
    RwFrameMarkDirty(frame);
    return frame;
}

// Places a frame in the world: its modelling matrix relative to its parent's.
void SetFrameWorldMatrix(RwFrame* frame, const RwMatrix* world) {
    RwMatrix* modelling = RwFrameGetMatrix(frame);
    if (RwFrame* parent = RwFrameGetParent(frame)) {
        // World is modelling times parent, so modelling is world times the parent's inverse. With
        // an unturned parent at x 10 and a wanted world x of 12, the frame gets x 2.
        RwMatrix inverse;
        RwMatrixInvert(&inverse, RwFrameGetWorldMatrix(parent));
        RwMatrixMultiply(modelling, world, &inverse);
    } else {
        *modelling = *world;
    }
    RwMatrixUpdate(modelling);
    RwFrameMarkDirty(frame);
}

void SetBodyMatrix(RwpBody* body, const RwMatrix* m) {
    if (!body) return;
    RwpMatrix* k = RwpObjectSetBodyMatrix(body, 0);
    if (!k) return;
    k->right = {m->right.x, m->right.y, m->right.z};
    k->up = {m->up.x, m->up.y, m->up.z};
    k->at = {m->at.x, m->at.y, m->at.z};
    k->pos = {m->pos.x, m->pos.y, m->pos.z};
}

// A copy of the held atomic on a frame of its own at the held atomic's place, in the
// world the given one is in (or the main world).
RwAtomic* CopyHeldAtomic(RwAtomic* held, RwFrame** frameOut, uint8_t extraFlags) {
    *frameOut = nullptr;
    if (!held || !RwAtomicGetFrame(held)) return nullptr;
    RwAtomic* copy = RwAtomicClone(held);
    RwFrame* frame = copy ? NewFrameAt(RwFrameGetWorldMatrix(RwAtomicGetFrame(held))) : nullptr;
    // The caller gets both atomic and frame or neither: a clone left without a frame is destroyed
    // and frameOut stays null.
    if (!frame) {
        if (copy) RwAtomicDestroy(copy);
        return nullptr;
    }
    RwAtomicSetFrame(copy, frame);
    RwAtomicSetFlags(copy, static_cast<RwUInt8>(RwAtomicGetFlags(held) | extraFlags));
    RwWorld* world = RwAtomicGetWorld(held);
    if (!world && WeaponScene()) world = WeaponScene()->world;
    if (world) RwWorldAddAtomic(world, copy);
    *frameOut = frame;
    return copy;
}

void KillTauntWhenQuick() {
    if (g_GameMode && g_GameMode->killInterval < KILL_TAUNT_INTERVAL) WeaponKillTaunt();
}

int32_t Chance(int32_t percent) { return crt_rand() % 100 < percent; }

// The weapon-specific set-up of a new projectile; false for a type without projectile.
bool SetUpProjectile(Projectile* p, PlayerWeapon* weapon, OBJECT* target, const RwMatrix* m) {
    // SpawnProjectile has already set the muzzle frame, held atomic, target and default life; each
    // branch overrides what differs for its type. On false the caller disposes of the record.
    const int32_t type = p->type;
    switch (type) {
    case WEAPON_HOMING_SLOW:
    case WEAPON_HOMING:
        p->speed = 20.0f;
        p->velocity = m->at;
        return true;
    case WEAPON_THROWN: {
        RwFrame* frame = nullptr;
        p->modelAtomic = CopyHeldAtomic(weapon->heldAtomic, &frame, 0);
        // If the copy fails, the muzzle frame stays in use and must not be owned, so the flags are
        // set only together with the new frame.
        if (frame) {
            p->frame = frame;
            p->ownsFrame = p->ownsAtomic = 1;
        }
        p->speed = 30.0f;
        p->velocity = m->at;
        return true;
    }
    case WEAPON_LIGHTER_CROSSBOW:
    case WEAPON_CROSSBOW:
        p->speed = 10.0f;
        p->velocity = m->at;
        p->gravity = 0.0f;
        p->homingTarget = nullptr;
        return true;
    default: break;
    }
    (void)target;
    if (IsFalling(type)) {
        p->homingTarget = nullptr;
        p->velocity = weapon->aimed ? weapon->aimDirection : m->at;
        p->targetPoint = weapon->aimPoint;
        p->frame = NewFrameAt(m);
        p->ownsFrame = p->frame != nullptr;
        p->startPoint = m->pos;
        if (type == WEAPON_SPIT) {
            // Spit starts level and drops only through gravity. Gravity acts on velocity before
            // the speed factor, so after 1 second a velocity.y of -0.7 means falling at 0.7 * 3.5
            // = 2.45 units per second.
            p->velocity.y = 0.0f;
            p->gravity = 0.7f;
            p->speed = 3.5f;
            p->life = 1.5f;
        } else {
            p->gravity = type == WEAPON_BOSS ? 1.5f : 0.3f;
            p->speed = 6.0f;
            p->life = type == WEAPON_BOSS ? 2.0f : 2.5f;
        }
        p->velocity = UnitVector(p->velocity);
        if (type == WEAPON_SPIT) WeaponSpawnParticle(PARTICLE_DEF_SPIT_LAUNCH, &m->pos, 1.0f);
        return true;
    }
    if (!IsLobbed(type)) return false;
    p->homingTarget = nullptr;
    p->targetPoint = weapon->aimPoint;
    p->speed = PROJECTILE_LOB_SPEED;
    if (type == WEAPON_CATAPULT) {
        // The load is the carried object itself and not a copy, so no owns flag is set. ownerClump
        // becomes the load's clump, which keeps the path test from hitting the load.
        p->modelAtomic = weapon->heldAtomic;
        p->modelClump = p->ownerClump = weapon->carriedClump;
        p->frame = p->modelClump ? RwClumpGetFrame(p->modelClump) : nullptr;
        p->startPoint = Position(p->frame);
        p->carriedTarget = weapon->carriedTarget;
        p->body = FindHitBody(p->modelAtomic);
        // The body can belong to the held atomic or to the clump's first atomic. Without one the
        // launch is refused, as MoveProjectile moves the body along with the frame.
        if (!p->body && p->modelClump) p->body = FindHitBody(GetFirstAtomic(p->modelClump));
        if (!p->body) return false;
    } else {
        p->startPoint = m->pos;
    }
    RwV3d toTarget;
    RwV3dSub(&toTarget, &p->targetPoint, &p->startPoint);
    const float d = std::sqrt(RwV3dDotProduct(&toTarget, &toTarget));
    // At speed 21 a target 42 units away gives 2 seconds of flight, which life then counts down.
    p->flightTime = p->life = d / p->speed;
    const RwV3d direction = ShotDirection(&p->startPoint, &p->targetPoint);
    // Here velocity is not a rate but the whole offset from start to target; NextPosition
    // multiplies it by the elapsed share of the flight.
    RwV3dScale(&p->velocity, &direction, d);
    // A throw uphill gets a higher arc: straight up adds 1 for a peak of 4, while level or
    // downhill throws keep 3.
    p->arcHeight = PROJECTILE_ARC_HEIGHT + (direction.y >= 0.0f ? direction.y : 0.0f);
    if (type == WEAPON_CATAPULT) return true;

    if (type == WEAPON_LOBBED) {
        // Nothing loads the shared model of this weapon: without it the projectile flies
        // unseen.
        if (RwClump* model = g_ProjectileModels[PROJECTILE_MODEL_LOBBED]) {
            p->modelClump = RwClumpClone(model);
            p->ownsClump = p->modelClump != nullptr;
        }
        if (p->modelClump) {
            p->frame = RwClumpGetFrame(p->modelClump);
            SetFrameWorldMatrix(p->frame, m);
            if (SCENE* scene = WeaponScene()) RwWorldAddClump(scene->world, p->modelClump);
        } else {
            p->frame = NewFrameAt(m);
            p->ownsFrame = p->frame != nullptr;
        }
        WeaponSpawnBurst(nullptr, nullptr, &kWhite, 1.0f, EFFECT_BURST_GRENADE_RETICLE, 0, nullptr);
        return true;
    }
    // Moonshine, dynamite and the pork chop.
    if (!g_ProjectileModels[PROJECTILE_MODEL_PORKCHOP]) {
        char path[1024];
        std::snprintf(path, sizeof(path), "%s\\Weapons\\PorkChop.dff", g_Manager ? g_Manager->modelsFolder : ".");
        g_ProjectileModels[PROJECTILE_MODEL_PORKCHOP] = LoadClump(path, 1, 0);
    }
    RwClump* chop = g_ProjectileModels[PROJECTILE_MODEL_PORKCHOP];
    if (type == WEAPON_PORKCHOP && chop) {
        p->modelClump = RwClumpClone(chop);
        if (p->modelClump) {
            p->ownsClump = 1;
            p->frame = RwClumpGetFrame(p->modelClump);
            // The chop starts with an identity rotation, so the tilt of the hand or muzzle does
            // not carry over; only the position does.
            RwMatrix upright;
            RwMatrixSetIdentity(&upright);
            upright.pos = weapon->heldFrame ? Position(weapon->heldFrame) : m->pos;
            RwMatrixOrthoNormalize(&upright, &upright);
            SetFrameWorldMatrix(p->frame, &upright);
            if (SCENE* scene = WeaponScene()) RwWorldAddClump(scene->world, p->modelClump);
            RwClumpForAllAtomics(p->modelClump, ShowAtomicCB, nullptr);
            return true;
        }
    }
    // Reached by moonshine, dynamite and a pork chop whose model or clone is missing. The render
    // flag shows the copy even when the held atomic is hidden.
    RwFrame* frame = nullptr;
    p->modelAtomic = CopyHeldAtomic(weapon->heldAtomic, &frame, rwATOMICFLAGRENDER);
    p->ownsAtomic = p->modelAtomic != nullptr;
    p->frame = frame ? frame : NewFrameAt(m);
    p->ownsFrame = p->frame != nullptr;
    return true;
}

// Where the projectile goes this frame.
RwV3d NextPosition(Projectile* p, const RwV3d& from, float dt) {
    if (p->homingTarget) {
        const RwV3d to = Position(p->homingTarget->frame);
        RwV3d steer = ShotDirection(&from, &to);
        const float share = p->type == WEAPON_HOMING_SLOW ? PROJECTILE_HOMING_SLOW : PROJECTILE_HOMING;
        // A share of the target direction is added on each call and the sum brought back to length
        // 1, so the path bends gradually. Flying along z with the target along x, a share of 0.15
        // gives (0.15, 0, 1), a turn of about 8.5 degrees.
        p->velocity.x += steer.x * share;
        p->velocity.y += steer.y * share;
        p->velocity.z += steer.z * share;
        p->velocity = UnitVector(p->velocity);
        return RwV3d{from.x + p->velocity.x * p->speed * dt, from.y + p->velocity.y * p->speed * dt,
                     from.z + p->velocity.z * p->speed * dt};
    }
    if (IsLobbed(p->type)) {
        // life has already been lowered for this frame and is not below 0, so t lies between 0 and
        // 1. With flightTime 2 and life 1, t is 0.5: half the offset plus the full arcHeight, as
        // the sine is 1. The place follows from startPoint and t alone, so step errors do not add
        // up.
        const float t = (p->flightTime - p->life) / p->flightTime;
        return RwV3d{p->startPoint.x + p->velocity.x * t,
                     p->startPoint.y + p->velocity.y * t + std::sin(t * PI) * p->arcHeight,
                     p->startPoint.z + p->velocity.z * t};
    }
    p->velocity.y -= dt * p->gravity;
    return RwV3d{from.x + p->velocity.x * p->speed * dt, from.y + p->velocity.y * p->speed * dt,
                 from.z + p->velocity.z * p->speed * dt};
}

void MoveProjectile(Projectile* p, const RwV3d& next, float dt) {
    if (!p->frame) return;
    // The catapult's load is handled in its modelling matrix, the rest in world space.
    // UpdateProjectiles reads the start of the step by the same rule, and the two must agree.
    RwMatrix m = p->type == WEAPON_CATAPULT ? *RwFrameGetMatrix(p->frame) : *RwFrameGetWorldMatrix(p->frame);
    if (Tumbles(p->type) || p->type == WEAPON_CATAPULT) {
        // A post-combined rotation would also swing the position around the origin, so it is
        // zeroed for the turn and the new place written afterwards.
        m.pos = RwV3d{0.0f, 0.0f, 0.0f};
        // Each axis is copied first because the rotation changes the matrix it comes from. A step
        // of 0.05 seconds turns 10 degrees about right, then 10 about the new up.
        const RwV3d right = m.right;
        RwMatrixRotate(&m, &right, dt * PROJECTILE_TUMBLE_RATE, rwCOMBINEPOST);
        const RwV3d up = m.up;
        RwMatrixRotate(&m, &up, dt * PROJECTILE_TUMBLE_RATE, rwCOMBINEPOST);
        m.pos = next;
        if (p->type == WEAPON_CATAPULT) {
            SetBodyMatrix(p->body, &m);
            *RwFrameGetMatrix(p->frame) = m;
            RwMatrixUpdate(RwFrameGetMatrix(p->frame));
            RwFrameMarkDirty(p->frame);
            return;
        }
    } else if (RwV3dDotProduct(&p->velocity, &p->velocity) > 0.0f) {
        m.at = UnitVector(p->velocity);
        RwV3d right, up;
        RwV3dCrossProduct(&right, &m.at, &m.up);
        // A flight along the old up axis gives a zero cross product, which cannot be normalised;
        // right and up then keep their old values.
        if (RwV3dDotProduct(&right, &right) > 0.0f) {
            RwV3dNormalize(&right, &right);
            RwV3dCrossProduct(&up, &m.at, &right);
            RwV3dNormalize(&up, &up);
            m.right = right;
            m.up = up;
        }
        m.pos = next;
    } else {
        m.pos = next;
    }
    SetFrameWorldMatrix(p->frame, &m);
}

void SpawnTrails(Projectile* p, const RwV3d& from, const RwV3d& next, int32_t quality) {
    switch (p->type) {
    case WEAPON_BOSS: {
        const RwV3d mid = {(from.x + next.x) * 0.5f, (from.y + next.y) * 0.5f, (from.z + next.z) * 0.5f};
        WeaponSpawnParticle(PARTICLE_DEF_BOSS_TRAIL, &next, 0.5f);
        WeaponSpawnParticle(PARTICLE_DEF_BOSS_TRAIL, &mid, 0.5f);
        return;
    }
    // life starts at 1.5, so the last argument grows from 0.1 at launch through 1.1 at life 1.0 to
    // 3.1 at the end.
    case WEAPON_SPIT: WeaponSpawnParticle(PARTICLE_DEF_SPIT_TRAIL, &next, 2.0f * (1.5f - p->life) + 0.1f); return;
    case WEAPON_SPRAY: WeaponSpawnParticle(PARTICLE_DEF_SPRAY_TRAIL, &next, 0.5f); return;
    case WEAPON_CROSSBOW:
    case WEAPON_CATAPULT:
    case WEAPON_PORKCHOP: return;
    default: break;
    }
    // The trails handled above appear at zero particle density too; those from here on need some.
    if (quality == 0) return;
    const RwV3d at = Position(p->frame);
    const bool small = p->type == WEAPON_MOONSHINE || p->type == WEAPON_DYNAMITE;
    WeaponSpawnParticle(PARTICLE_DEF_TRAIL, &at, small ? 0.1f : 0.4f);
    if (p->type == WEAPON_LIGHTER_CROSSBOW || p->type == WEAPON_DYNAMITE) {
        if (p->modelAtomic)
            RwAtomicSetFlags(p->modelAtomic,
                             static_cast<RwUInt8>(RwAtomicGetFlags(p->modelAtomic) | rwATOMICFLAGRENDER));
        WeaponSpawnParticle(PARTICLE_DEF_SPARKS, &at, 0.1f);
    }
    if (p->type == WEAPON_HOMING_SLOW || p->type == WEAPON_HOMING)
        WeaponSpawnParticle(PARTICLE_DEF_HOMING_GLOW, &at, 1.0f);
}

// What a projectile does where its path met something; contact is on the segment.
void HitSomething(Projectile* p, const ShotQuery& q, const RwV3d& from, const RwV3d& contact) {
    const int32_t type = p->type;
    const WeaponDef* row = WeaponDefAt(type);
    RwV3d away;
    RwV3dScale(&away, &q.hitNormal, -1.0f);
    // hitAtomic is set only when an atomic's triangle was nearest. Null means the level geometry
    // was hit, and this function makes decals and emitters only in that case.
    const bool atomicHit = q.hitAtomic != nullptr;
    if (type == WEAPON_CROSSBOW) {
        WeaponSpawnParticle(PARTICLE_DEF_DUST, &contact, 0.4f);
    } else if (type == WEAPON_PORKCHOP) {
        // The chop comes to rest: the one lying before is gone.
        DestroyWorldClump(g_LandedPorkChop);
        // Ownership of the clone passes to g_LandedPorkChop, and clearing modelClump and ownsClump
        // keeps RemoveProjectile from destroying it. A chop that flew as a copy of the held atomic
        // leaves nothing behind.
        g_LandedPorkChop = p->ownsClump ? p->modelClump : nullptr;
        p->modelClump = nullptr;
        p->ownsClump = 0;
    } else if (!IsFalling(type)) {
        TargetRecord* prop = atomicHit ? FindPropTarget(q.hitClump) : nullptr;
        if (prop && prop->targetKind == TARGET_KIND_WATER) {
            WeaponSpawnEffect13(&contact, EFFECT_SYSTEM_WATER_SPLASH, 1.0f);
            if (g_GameMode) WeaponPlaySoundAt(g_GameMode->waterExplosionSound, &contact);
        } else {
            WeaponSpawnEffect13(&contact, EFFECT_SYSTEM_EXPLOSION, 1.0f);
            if (g_GameMode) WeaponPlaySoundAt(g_GameMode->explosionSound, &contact, 1);
            // The atomic may be the weapon's own, which RemoveProjectile does not destroy, so it
            // is hidden here to vanish with the blast.
            if (p->modelAtomic) HideAtomicCB(p->modelAtomic, nullptr);
            if (!atomicHit) {
                WeaponAddEmitter(PARTICLE_DEF_BURNING_GROUND, &contact, 2.0f, nullptr);
                WeaponAddDecal(&away, &contact, &kScorch, 0.5f, DECAL_TEXTURE_SCORCH);
            }
        }
        // The water and explosion branches both end in area damage. The frame was not moved to the
        // contact point, so the blast is centred where this step began.
        ProjectileExplode(p);
    }

    TargetRecord* creature = atomicHit ? FindCreatureTarget(q.hitClump) : nullptr;
    const RwV3d lifted = {contact.x + q.hitNormal.x * 0.5f, contact.y + q.hitNormal.y * 0.5f,
                          contact.z + q.hitNormal.z * 0.5f};
    if (type == WEAPON_CROSSBOW) {
        if (creature) {
            RwV3d push = ShotDirection(&from, &contact);
            RwV3dScale(&creature->hitVector, &push, row->Force);
            creature->hitOrigin = from;
            // Goats take the push and bleed, but lose no health.
            if (creature->targetKind != TARGET_KIND_GOAT) {
                DamageTarget(creature, row->Damage);
                if (creature->health <= 0.0f) KillTauntWhenQuick();
            }
            SpawnTargetBlood(creature, q.hitAtomic, &from, 3.0f);
        }
        if (!atomicHit) WeaponSpawnBurst(&away, &lifted, &kBlack, 0.15f, EFFECT_BURST_BOLT_DUST, 9, nullptr);
    } else if (type == WEAPON_BOSS || type == WEAPON_SPIT) {
        const int32_t splat = type == WEAPON_BOSS ? PARTICLE_DEF_BOSS_SPLAT : PARTICLE_DEF_SPIT_SPLAT;
        WeaponSpawnParticle(splat, &contact, 0.5f);
        // A shot with aimed set hurts only the player; without it other creatures except goats are
        // hurt as well.
        if (creature && creature->targetKind != TARGET_KIND_GOAT &&
            (creature->targetKind == TARGET_KIND_PLAYER || !p->aimed)) {
            DamageTarget(creature, row->Damage);
            SpawnTargetBlood(creature, q.hitAtomic, &contact, 3.0f);
        }
        if (!atomicHit) {
            if (Chance(40)) WeaponAddEmitter(splat, &contact, 2.0f, nullptr);
            // The size runs from 0.2 to 0.398, and the texture number from 1 to 3.
            const float size = 0.2f + static_cast<float>(crt_rand() % 100) * 0.002f;
            WeaponAddDecal(&away, &lifted, &kGreenBloodColour, size, 1 + crt_rand() % 3);
        }
    } else if (type == WEAPON_SPRAY) {
        WeaponSpawnParticle(PARTICLE_DEF_DUST, &contact, 0.5f);
        if (creature && creature->targetKind != TARGET_KIND_GOAT) {
            DamageTarget(creature, row->Damage);
            // Unlike a crossbow kill, a spray kill can bring the taunt only when the shot was
            // aimed.
            if (creature->health <= 0.0f && p->aimed) KillTauntWhenQuick();
            SpawnTargetBlood(creature, q.hitAtomic, &contact, 3.0f);
        } else if (!atomicHit) {
            // The two rolls are independent, so one hit can start both emitters, one or none.
            if (Chance(40)) WeaponAddEmitter(PARTICLE_DEF_BURNING_GROUND, &contact, 0.1f, nullptr);
            if (Chance(60)) WeaponAddEmitter(PARTICLE_DEF_SPRAY_TRAIL, &contact, 2.0f, nullptr);
            WeaponAddDecal(&away, &contact, &kScorch, 0.2f, DECAL_TEXTURE_SCORCH);
        }
    }
}

// The catapult's load came down: landing within reach of the sealed plant door blows the
// plant doors open (their shared trigger word), notes it in the profile and has the game
// mode load the plant's people when they are not there yet.
void CatapultLanded(const Projectile* p) {
    if (!g_NukeDoor || !g_NukeDoor->frame) return;
    const RwV3d door = Position(g_NukeDoor->frame);
    // Only the horizontal distance counts, measured from the aim point. Offsets of 6 and 7 give
    // 85, below 100, and open the doors; 6 and 8 give exactly 100 and do not.
    const float dx = door.x - p->targetPoint.x, dz = door.z - p->targetPoint.z;
    if (dx * dx + dz * dz >= CATAPULT_DOOR_DISTANCE * CATAPULT_DOOR_DISTANCE) return;
    g_NukeDoorTrigger = 1;
    ProfilePlantDoorsBlown() = 1;
    Log("Plant doors blown open");
    SaveProfile();
    if (g_LevelIndex == PLANT_LEVEL && !g_NukePlantLoaded && g_GameMode) g_GameMode->loadNukePlantRequest = 1;
}

// The pointer is looked up in the object list and not followed, so the test also works once the
// object has been freed.
bool HomingTargetAlive(OBJECT* target) { return target && g_ObjectList.Find(&target, 0) >= 0; }

}  // namespace

int32_t SpawnProjectile(PlayerWeapon* weapon, OBJECT* target) {
    if (!weapon) return 0;
    // The braces zero the record: fields that a type does not set, such as gravity and the owns
    // flags, start as 0 and pointers as null.
    auto* p = new (std::nothrow) Projectile{};
    if (!p) return 0;
    p->frame = weapon->muzzleFrame;
    p->modelAtomic = weapon->heldAtomic;
    p->aimed = weapon->aimed;
    p->type = weapon->type;
    p->ownerClump = weapon->actor ? weapon->actor->clump : weapon->ownerClump;
    p->homingTarget = target;
    p->life = PROJECTILE_LIFE;
    RwMatrix m;
    RwMatrixSetIdentity(&m);
    if (p->frame) m = *RwFrameGetWorldMatrix(p->frame);
    // RemoveProjectile would treat a refused catapult load as landed, testing the plant door and
    // releasing or hiding the load, hence the plain delete for that type.
    if (!SetUpProjectile(p, weapon, target, &m)) {
        // The catapult's load is not the projectile's: only the record goes.
        if (p->type == WEAPON_CATAPULT)
            delete p;
        else
            RemoveProjectile(p);
        return 0;
    }
    if (p->type == WEAPON_CATAPULT) p->ownerClump = weapon->carriedClump;
    if (!g_Projectiles.Add(&p)) {
        // A projectile the list cannot hold is not left half in the world.
        Log("SpawnProjectile: Could not add projectile of weapon %i", p->type);
        if (p->type == WEAPON_CATAPULT)
            delete p;
        else
            RemoveProjectile(p);
        return 0;
    }
    return 1;
}

int32_t UpdateProjectiles(float dt) {
    const float density = WeaponParticleDensity();
    // Density 0.6 gives 2, 0.5 gives 1 and 0 gives 0. Level 2 trails on every frame, the lower
    // ones only on emission ticks.
    const int32_t quality = density > 0.5f ? 2 : (density > 0.0f ? 1 : 0);
    const bool trailTick = WeaponEmissionTick() != 0;
    SCENE* scene = WeaponScene();
    // Walking down from the end lets the loop remove entry i without disturbing the entries still
    // to be visited.
    for (int32_t i = g_Projectiles.count - 1; i >= 0; --i) {
        Projectile* p = g_Projectiles.data[i];
        p->life -= dt;
        // A lobbed throw at its own start point has no flight: it lands at once.
        if (p->life < 0.0f || (IsLobbed(p->type) && p->flightTime <= 0.0f)) {
            // Expiry still reads the record and its frame, so it runs before the record leaves the
            // list and is freed.
            ProjectileExpire(p);
            g_Projectiles.RemoveAt(i);
            RemoveProjectile(p);
            continue;
        }
        // A target whose object is gone is no longer followed.
        if (p->homingTarget && !HomingTargetAlive(p->homingTarget)) p->homingTarget = nullptr;
        // With no frame there is no place to move from; the record only ages until its life runs
        // out.
        if (!p->frame) continue;
        const RwV3d from = p->type == WEAPON_CATAPULT ? RwFrameGetMatrix(p->frame)->pos : Position(p->frame);
        const RwV3d next = NextPosition(p, from, dt);

        // The whole segment of the step is tested, not just its end, so a fast projectile does not
        // jump through a thin wall between frames.
        ShotQuery q = MakeLineQuery(&from, &next, p->ownerClump);
        q.controlledClump = ControlledClump();
        q.ownModel = p->modelClump;
        if (scene) {
            // The world goes first: its callback does not clear hitAtomic, so a nearer wall found
            // after an atomic would still be taken for that atomic.
            ShotTestWorld(&q, scene->world);
            ShotTestAtomics(&q, scene->world, AtomicHitCB);
        }
        if (!q.hitAny) {
            MoveProjectile(p, next, dt);
            if (quality == 2 || trailTick) SpawnTrails(p, from, next, quality);
            continue;
        }
        // nearest is the share of the step up to the hit: from x 10 to x 14 with nearest 0.25, the
        // contact is at x 11.
        const RwV3d contact = {from.x + (next.x - from.x) * q.nearest, from.y + (next.y - from.y) * q.nearest,
                               from.z + (next.z - from.z) * q.nearest};
        HitSomething(p, q, from, contact);
        g_Projectiles.RemoveAt(i);
        RemoveProjectile(p);
    }
    return 1;
}

int32_t RemoveProjectile(Projectile* p) {
    if (!p) return 1;
    // The atomic leaves its world and lets go of its frame before it is destroyed; an owned frame
    // is destroyed separately below.
    if (p->ownsAtomic && p->modelAtomic) {
        if (RwWorld* world = RwAtomicGetWorld(p->modelAtomic)) RwWorldRemoveAtomic(world, p->modelAtomic);
        RwAtomicSetFrame(p->modelAtomic, nullptr);
        RwAtomicDestroy(p->modelAtomic);
    }
    if (p->ownsClump) DestroyWorldClump(p->modelClump);
    // ownsFrame is set only for frames made by NewFrameAt. A clump's frame goes with its clump,
    // and a muzzle frame stays with the weapon.
    if (p->ownsFrame && p->frame) RwFrameDestroy(p->frame);
    if (p->type == WEAPON_CATAPULT) {
        CatapultLanded(p);
        // The load outlives the record: a target is only marked as no longer carried, while a load
        // without one is hidden instead of destroyed.
        if (p->carriedTarget) {
            p->carriedTarget->carried = 0;
        } else if (p->modelClump) {
            RwClumpForAllAtomics(p->modelClump, HideAtomicCB, nullptr);
        } else if (p->modelAtomic) {
            HideAtomicCB(p->modelAtomic, nullptr);
        }
    }
    delete p;
    return 1;
}

int32_t ClearProjectiles() {
    while (g_Projectiles.count > 0) {
        Projectile* p = g_Projectiles.data[g_Projectiles.count - 1];
        g_Projectiles.RemoveAt(g_Projectiles.count - 1);
        RemoveProjectile(p);
    }
    // A landed chop belongs to no record any more, so the loop above cannot release it.
    DestroyWorldClump(g_LandedPorkChop);
    g_LandedPorkChop = nullptr;
    return 1;
}

int32_t RemoveProjectilesOfType(int32_t type, int32_t remove) {
    for (int32_t i = g_Projectiles.count - 1; i >= 0; --i) {
        Projectile* p = g_Projectiles.data[i];
        if (p->type != type) continue;
        if (!remove) return 1;
        g_Projectiles.RemoveAt(i);
        RemoveProjectile(p);
    }
    // The answer is 0 whether records were removed or none matched.
    return 0;
}

int32_t ProjectileExplode(Projectile* p) {
    SCENE* scene = WeaponScene();
    // Without a scene or a frame there is no blast, but RemoveExplodedObjects runs all the same.
    if (scene && p->frame) {
        const RwV3d at = Position(p->frame);
        ExplodeInWorld(scene->world, &at, WeaponDefAt(p->type)->AoESize, p->type, p->ownerClump);
    }
    RemoveExplodedObjects();
    return 1;
}

int32_t ProjectileExpire(Projectile* p) {
    const int32_t type = p->type;
    // Crossbow bolts, falling types and the pork chop run out without a blast; the others explode
    // where they are.
    if (type != WEAPON_CROSSBOW && !IsFalling(type) && type != WEAPON_PORKCHOP) {
        const RwV3d at = Position(p->frame);
        WeaponSpawnEffect13(&at, EFFECT_SYSTEM_EXPLOSION, 1.0f);
        if (g_GameMode) WeaponPlaySoundAt(g_GameMode->explosionSound, &at, 1);
        ProjectileExplode(p);
    }
    if (type == WEAPON_CATAPULT) {
        if (!p->carriedTarget) {
            if (p->modelClump) RwClumpForAllAtomics(p->modelClump, HideAtomicCB, nullptr);
        } else {
            // A carried target is destroyed with the throw, and the fire is given its frame
            // instead of a fixed point.
            p->carriedTarget->health = 0.0f;
            p->carriedTarget->destroyed = 1;
            WeaponAddEmitter(PARTICLE_DEF_BURNING_GROUND, nullptr, 2.0f, p->frame);
        }
    } else if (p->modelAtomic && type != WEAPON_PORKCHOP) {
        HideAtomicCB(p->modelAtomic, nullptr);
    }
    return 1;
}
