/*
 * Gives a car a working catapult: an actor animates the arm inside the truck's own model, while a
 * weapon record keeps what the throw needs. A fire press either picks up what lies behind the
 * truck or starts the throw, and the update of each frame then aims, moves the load along with the
 * arm and releases it as a projectile. The arm's current animation is the state: idle accepts a
 * pick-up, load accepts a throw, and the throw animation ends by going back to idle. loadedObject
 * tells these steps whether anything is held.
 */
#include "game/play/vehicles/truck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <new>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_v3d.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "game/effects/effect_index.h"
#include "game/level/actor.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/camera/camera_def.h"
#include "game/level/scene.h"
#include "game/level/target_record.h"
#include "game/play/gamemode.h"
#include "game/play/profile_flags.h"
#include "game/play/weapons/explosion.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/projectile.h"
#include "game/play/weapons/shot_query.h"
#include "game/play/weapons/weapon_calls.h"
#include "game/play/weapons/weapon_model.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"

BW_DEFINE_TYPE(TRUCK, "TRUCK", nullptr, CAR::StaticType());

namespace {

// The arm's parts in the truck's model.
const char* const CATAPULT_ATOMICS[] = {"catarm", "catchain", "catpiston", "catpistonb", "cathead"};
const char* const CATAPULT_ARM = "catarm";
// Entry i belongs to animation constant i + 1, because idle.anm is added first as 0. The error
// texts below run in the same order, so all three lists have to change together.
const char* const CATAPULT_LATER_ANIMS[] = {"load.anm", "shoot.anm", "full.anm"};
const char* const CATAPULT_ANIM_ERRORS[] = {"Truck anim 'load' not loaded", "Truck anim 'shoot' not loaded",
                                            "Truck anim 'full' not loaded"};
// The truck's camera definition; its alternate camera looks over the catapult.
constexpr int32_t CAMERA_DEF_TRUCK = 29;
// The catapult works only while the truck stands nearly still.
constexpr float CATAPULT_MAX_SPEED = 1.0f;
constexpr float RELOAD_DISTANCE_SCALE = 2.0f;

// The pick-up probe: a sphere behind and below the arm's head.
constexpr float PROBE_RADIUS = 0.7f;
// This offset and the next run along the truck's own up and at rows, not the world axes, so on a
// slope the probe tilts with the truck.
constexpr float PROBE_DOWN = 0.5f;
constexpr float PROBE_BACK = 2.25f;
constexpr float BLOOD_SPEED = 1.0f;
constexpr float BLOOD_COUNT_SCALE = 4.5f;
constexpr RwRGBA BLOOD_GREEN = {65, 192, 0, 255};
constexpr RwRGBA BLOOD_RED = {192, 0, 0, 255};

// Aiming: the mouse's offset from the screen centre turns into a point ahead of the truck.
constexpr float AIM_YAW_SCALE = -0.00125f;
constexpr float AIM_PITCH_CENTRE = 300.0f;
// About 1/600: an aimY of 0 gives a pitch of 0.5, 300 gives 0 and 600 gives -0.5. Times AIM_LENGTH
// that moves the aim point 15 units out or 15 units in.
constexpr float AIM_PITCH_SCALE = 0.0016666667f;
// Reach gained per unit of speed, 0.14: at speed 10 the aim point lies 1.4 further out, a reach of
// 11.4 instead of 10.
constexpr float AIM_SPEED_REACH = 0.02f * 7.0f;
constexpr float AIM_BASE_REACH = 10.0f;
constexpr float AIM_SIDE = 10.0f;
constexpr float AIM_LENGTH = 30.0f;
constexpr float AIM_TIMER_OFFSET = 0.0001f;
constexpr float AIM_SPHERE_RADIUS = 1.0f;
constexpr float AIM_NEAREST_START = 1.01f;
// A locked target is kept while it stays in this rectangle in front of the truck.
constexpr float LOCK_HALF_WIDTH = 5.0f;
constexpr float LOCK_LENGTH = 30.0f;
constexpr RwRGBA RETICLE_FREE = {255, 0, 0, 255};
constexpr RwRGBA RETICLE_LOCKED = {0, 255, 0, 255};
constexpr float RETICLE_SIZE = 1.0f;
// Update puts this value in flameTimer on every pass before Aim may replace it, so it stays there
// whenever no load is being aimed.
constexpr float NOT_AIMING = -1.0f;

// Where the load rides on the arm.
const char* const CATAPULT_RIDE_ATOMIC = "CatArm";
constexpr float RIDE_DOWN = 0.25f;
constexpr float RIDE_BACK = 2.3f;

// The throw: the load leaves the arm at 40 % of the animation, which ends at 80 %.
constexpr float THROW_RELEASE = 0.4f;
constexpr float THROW_END = 0.8f;

RwV3d Scaled(const RwV3d& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
RwV3d Sum(const RwV3d& a, const RwV3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// The row's x and z with y dropped, normalised (zero stays zero).
RwV3d Flat(const RwV3d& v) { return UnitVector({v.x, 0.0f, v.z}); }

// Gives null when there is no sound system. The name is cut to 127 characters by the local buffer.
SoundRecord* LoadWeaponSound(const char* file) {
    if (!g_SoundSystem) return nullptr;
    char name[128];
    std::snprintf(name, sizeof(name), "%s", file);
    return g_SoundSystem->LoadSound(name, SOUND_CATEGORY_WEAPON, nullptr);
}

// Takes the pointer by reference and clears it even without a sound system, so a second call on
// the same field does nothing.
void DestroySound(SoundRecord*& sound) {
    if (sound && g_SoundSystem) g_SoundSystem->DestroySound(sound);
    sound = nullptr;
}

// The sphere query of the pick-up probe and the aim, nothing hit yet.
ShotQuery SphereQuery(const RwV3d& centre, float radius, float nearest, RwClump* ignored) {
    // Clearing the whole record leaves hitAtomic and hitClump null, which is how the callers
    // recognise a miss after the test.
    ShotQuery q = {};
    q.ignoredClump = ignored;
    q.nearest = nearest;
    q.line.type = rwINTERSECTSPHERE;
    q.line.t.sphere.center = centre;
    q.line.t.sphere.radius = radius;
    return q;
}

bool TruckScene(SCENE* scene) { return scene && scene->world; }

}  // namespace

// The kind is set after the CAR constructor has run, so it replaces whatever the base classes
// stored. Update compares the controlled object's kind with this value.
TRUCK::TRUCK(SCENE* scene) : CAR(scene) { kind = OBJECT_KIND_TRUCK; }

// Runs ahead of the CAR destructor, so the actor lets go of the shared clump before the base class
// tears down. Inside a destructor the virtual call reaches TRUCK's own version, not an override.
TRUCK::~TRUCK() { DestroyTruckExtras(); }

// The truck is built as a car; a truck whose car failed is no truck either.
int32_t TRUCK::Create(const char* ignored, const char* folderPath, int32_t number, int32_t player, float trackFraction,
                      const RwMatrix* start) {
    // The extras need the clump that the car loads, so this has to succeed first. On failure the
    // extras stay null, which the destructor accepts.
    if (!CAR::Create(ignored, folderPath, number, player, trackFraction, start)) return 0;
    LoadTruckExtras();
    fireLatched = 0;
    // The arm's animations never move the wheels.
    if (catapultActor)
        for (VehicleWheel* wheel : wheels)
            if (wheel) catapultActor->ReleaseBone(wheel->frame);
    // LoadTruckExtras has just shown or hidden the arm by the profile flag. This call overrides
    // that choice, so a new truck starts with the arm hidden and catapultShown at 0.
    ShowCatapult(0);
    return 1;
}

// Wraps an actor around the clump the car has loaded, adds the animations in index order and fills
// the weapon record. It returns 1 even when the catapult could not be set up; the other methods
// test catapultWeapon and catapultActor instead of this result.
int32_t TRUCK::LoadTruckExtras() {
    char actorFolder[1100];
    std::snprintf(actorFolder, sizeof(actorFolder), "%s\\Vehicles\\truck\\", g_Manager ? g_Manager->modelsFolder : ".");
    catapultActor = new (std::nothrow) Actor(scene);
    if (catapultActor && !catapultActor->LoadFromClump(actorFolder, clump)) {
        delete catapultActor;
        catapultActor = nullptr;
    }
    // The later animations are tried only once idle is in, since their constants count from it. A
    // failed one is logged and the loop goes on with the next.
    if (catapultActor && catapultActor->AddAnim("idle.anm"))
        for (size_t i = 0; i < std::size(CATAPULT_LATER_ANIMS); ++i)
            if (!catapultActor->AddAnim(CATAPULT_LATER_ANIMS[i])) Log("%s", CATAPULT_ANIM_ERRORS[i]);

    // Without the arm (or an actor to move it) there is no catapult: a press only clicks.
    RwAtomic* arm = FindAtomicByName(clump, CATAPULT_ARM);
    if (arm && catapultActor) {
        // The braces value-initialise the record, so fields not assigned below do not start with
        // random contents. A failed allocation leaves the pointer null, and the arm is then
        // treated as missing.
        catapultWeapon = new (std::nothrow) PlayerWeapon{};
        if (PlayerWeapon* w = catapultWeapon) {
            const WeaponDef* row = WeaponDefAt(WEAPON_CATAPULT);
            w->actor = catapultActor;
            w->active = 1;
            w->Clips = row->NumClips;
            w->CurrentClip = 0;
            std::snprintf(w->name, sizeof(w->name), "%s", row->Name);
            w->owned = 0;
            w->loaded = 1;
            // The arm's own frame serves as the muzzle. PickUp and Aim both measure from its world
            // position, so they follow the arm as it is animated.
            w->muzzleFrame = RwAtomicGetFrame(arm);
            w->shootDistance = row->ShootDistance;
            w->hasTracer = row->HasTracer;
            w->shootSound = LoadWeaponSound("truck\\shoot.wav");
            if (g_SoundSystem) {
                char reload[] = "car\\truck\\reload.wav";
                w->reloadSound = g_SoundSystem->LoadPositionalSound(reload);
                if (w->reloadSound) w->reloadSound->distanceScale = RELOAD_DISTANCE_SCALE;
            }
            w->type = WEAPON_CATAPULT;
            w->scene = scene;
            w->flameTimer = NOT_AIMING;
        }
    } else {
        Log("Truck has no catapult arm: the catapult is disabled");
    }

    if (catapultActor) {
        catapultActor->Show(1);
        catapultActor->AddToWorld();
        catapultActor->SetActive(0);
        catapultActor->PlayAnim(CATAPULT_ANIM_IDLE);
        catapultActor->SetLoop(1);
    }
    catapultAnim = CATAPULT_ANIM_IDLE;
    isPlayerCar = 1;
    aimFrame = RwFrameCreate();
    clickSound = LoadWeaponSound("click.wav");
    catapultShown = ProfileCatapultFlag() ? 1u : 0u;
    ShowCatapult(static_cast<int32_t>(catapultShown));
    return 1;
}

// Releases what the truck owns and nulls each pointer, so calling it again is harmless. Loaded
// objects and targets belong to others and are only forgotten.
void TRUCK::DestroyTruckExtras() {
    DestroySound(clickSound);
    if (catapultWeapon) {
        DestroySound(catapultWeapon->shootSound);
        DestroySound(catapultWeapon->reloadSound);
        DestroySound(catapultWeapon->shootSound1);
        delete catapultWeapon;
        catapultWeapon = nullptr;
    }
    if (catapultActor) {
        // The clump is the truck's: the actor only lets go of it.
        catapultActor->Unload();
        delete catapultActor;
        catapultActor = nullptr;
    }
    if (aimFrame) RwFrameDestroy(aimFrame);
    aimFrame = nullptr;
    loadedObject = nullptr;
    aimTarget = nullptr;
    aimedAt = nullptr;
}

void TRUCK::ShowCatapult(int32_t on) {
    catapultShown = on ? 1u : 0u;
    if (scene) {
        if (!on) {
            scene->SelectCamera(CAMERA_DEF_TRUCK, 0);
        } else if (g_CameraManager && g_CameraManager->cameras.count > 0) {
            // Keeps the index inside the table: with 20 definitions the last one, 19, is used, and
            // with 40 it is 29. A negative altCameraIndex leaves the current camera selected.
            const int32_t last = g_CameraManager->cameras.count - 1;
            const CameraDef* def = g_CameraManager->Definition(last < CAMERA_DEF_TRUCK ? last : CAMERA_DEF_TRUCK);
            if (def && def->altCameraIndex >= 0) scene->SelectCamera(def->altCameraIndex, 0);
        }
    }
    for (const char* name : CATAPULT_ATOMICS) {
        RwAtomic* atomic = FindAtomicByName(clump, name);
        if (!atomic) continue;
        // Only the render bit is changed and the atomic's other flags are kept. A part the model
        // does not have is skipped above.
        const RwUInt8 flags = RwAtomicGetFlags(atomic);
        RwAtomicSetFlags(atomic, static_cast<RwUInt8>(on ? flags | rwATOMICFLAGRENDER : flags & ~rwATOMICFLAGRENDER));
    }
}

// A press is handled once until the button is released, and only at a near standstill.
void TRUCK::FireCatapult() {
    if (fireLatched) return;
    // The absolute value makes reversing count as well. This return comes before the latch is set,
    // so a button still held is tested again on the next call and can work once the truck has
    // slowed down.
    if (physicsCar && std::fabs(RwpCarGetSpeed(physicsCar)) > CATAPULT_MAX_SPEED) return;
    if (!catapultWeapon || !catapultActor) {
        WeaponPlaySound(clickSound);
        return;
    }
    // Read afresh from the actor, because the animation may have changed since the last Update and
    // the branches below choose between pick-up and throw by it.
    catapultAnim = catapultActor->currentAnimIndex;
    if (!catapultShown) return;
    if (catapultAnim == CATAPULT_ANIM_LOAD) {
        // A throw only starts here: the animation runs once and holds its last frame, and
        // AdvanceThrow releases the load partway through it.
        if (loadedObject) {
            catapultActor->PlayAnim(CATAPULT_ANIM_FULL);
            catapultActor->HoldLastFrame();
            catapultAnim = CATAPULT_ANIM_FULL;
            WeaponPlaySound(catapultWeapon->shootSound);
        }
    } else if (catapultAnim == CATAPULT_ANIM_IDLE) {
        PickUp();
    }
    // Set even when PickUp found nothing, so holding the button does not repeat the probe;
    // ReleaseFire has to come before the next try.
    fireLatched = 1;
}

void TRUCK::ReleaseFire() { fireLatched = 0; }

// The pick-up probe: the nearest atomic behind and below the arm is picked up when its
// object has a kit body.
void TRUCK::PickUp() {
    PlayerWeapon* w = catapultWeapon;
    if (!TruckScene(scene) || !frame || !w->muzzleFrame) return;
    const RwMatrix* m = RwFrameGetLTM(frame);
    RwV3d centre = RwFrameGetLTM(w->muzzleFrame)->pos;
    centre = Sum(centre, Sum(Scaled(m->up, -PROBE_DOWN), Scaled(m->at, -PROBE_BACK)));
    // The actor's clump is ignored because the probe sits close to the arm and would otherwise
    // find the truck itself. The test after the query rejects the truck's clump once more.
    ShotQuery q = SphereQuery(centre, PROBE_RADIUS, 1.0f, catapultActor->clump);
    ShotTestAtomics(&q, scene->world, AtomicHitAnyCB);
    if (!q.hitAtomic || !q.hitClump || q.hitClump == clump) return;
    // Moves the point further back in proportion to the hit distance, for the blood effect: a
    // nearest of 0.4 adds 0.9 units to the 2.25 already applied.
    centre = Sum(centre, Scaled(m->at, -PROBE_BACK * q.nearest));

    // Creatures are looked up first, then props, then vehicles, and a record counts only with
    // health above 0. The target may stay null, for example for a wreck; the clump can still be
    // carried, just without a record to flag.
    TargetRecord* target = nullptr;
    if (TargetRecord* creature = FindCreatureTarget(q.hitClump); creature && creature->health > 0.0f) {
        target = creature;
        RwFrame* hitFrame = RwAtomicGetFrame(q.hitAtomic);
        const RwV3d from = hitFrame ? RwFrameGetLTM(hitFrame)->pos : centre;
        const RwV3d toCamera = DirectionToGameCamera(&from);
        const RwRGBA colour = creature->targetKind == TARGET_KIND_GREEN_BLOOD ? BLOOD_GREEN : BLOOD_RED;
        WeaponSpawnEffect7(&toCamera, &centre, EFFECT_SYSTEM_IMPACT, BLOOD_SPEED, &colour, BLOOD_COUNT_SCALE);
    } else if (TargetRecord* prop = FindPropTarget(q.hitClump); prop && prop->health > 0.0f) {
        target = prop;
    } else if (TargetRecord* vehicle = FindVehicleTarget(q.hitClump); vehicle && vehicle->health > 0.0f) {
        target = vehicle;
    }
    // Only an object with a kit body can be carried; one without is not flagged as carried.
    RwpBody* body = FindHitBody(q.hitAtomic);
    if (!body) return;
    if (target) target->carried = 1;
    // Stored even when null, so a target left from an earlier hold cannot be changed by DropHold
    // during this one.
    w->carriedTarget = target;
    w->heldAtomic = q.hitAtomic;
    if (w->reloadSound && g_SoundSystem) g_SoundSystem->PlayAttached(w->reloadSound, frame);
    catapultActor->PlayAnim(CATAPULT_ANIM_LOAD);
    catapultActor->HoldLastFrame();
    // Set last, once a body is known to exist. From here on Update aims and carries the load, and
    // the next accepted press throws it.
    loadedObject = w->carriedClump = q.hitClump;
}

int32_t TRUCK::PreUpdate(float dt) {
    CAR::PreUpdate(dt);
    return 1;
}

// The order matters: the aim point and the camera matrix are refreshed first, then the load is
// moved to the arm, and only then may AdvanceThrow release it, so a projectile starts from this
// frame's values. The actor's animation is stepped last.
int32_t TRUCK::Update(float dt) {
    CAR::Update(dt);
    if (!catapultActor || !catapultWeapon) return 1;
    catapultAnim = catapultActor->currentAnimIndex;
    catapultWeapon->flameTimer = NOT_AIMING;
    OBJECT* controlled = g_GameMode ? g_GameMode->Controlled() : nullptr;
    // While something other than a truck is controlled, the arm neither aims nor carries nor
    // animates.
    if (!controlled || controlled->kind != OBJECT_KIND_TRUCK) return 1;

    // Reverse speed is taken as 0, so backing up does not pull the reach below its base of 10.
    if (catapultAnim == CATAPULT_ANIM_LOAD && loadedObject)
        Aim(physicsCar ? std::max(RwpCarGetSpeed(physicsCar), 0.0f) : 0.0f);
    if (aimFrame && scene && scene->camera) {
        if (RwFrame* cameraFrame = RwCameraGetFrame(scene->camera)) {
            *RwFrameGetMatrix(aimFrame) = *RwFrameGetLTM(cameraFrame);
            RwFrameMarkDirty(aimFrame);
        }
    }
    if (loadedObject) CarryLoad();
    if (catapultShown) {
        if (catapultAnim == CATAPULT_ANIM_SHOOT || catapultAnim == CATAPULT_ANIM_FULL) {
            AdvanceThrow(dt);
        } else if (catapultAnim == ACTOR_BASE_ANIM) {
            catapultAnim = CATAPULT_ANIM_IDLE;
            catapultActor->PlayAnim(CATAPULT_ANIM_IDLE);
            catapultActor->HoldLastFrame();
        }
        // The idle pose is never advanced.
        if (catapultAnim > CATAPULT_ANIM_IDLE)
            catapultActor->Update(dt * WeaponDefAt(WEAPON_CATAPULT)->AnimReloadSpeed);
    }
    return 1;
}

// Works in one of two ways. With no lock, or once the aim has moved by a whole unit, the point
// comes from the mouse and a sphere test there looks for a creature; otherwise the point follows
// the locked creature. Update has already found a controlled object through g_GameMode, so that
// pointer is valid here.
void TRUCK::Aim(float speed) {
    PlayerWeapon* w = catapultWeapon;
    if (!frame || !w->muzzleFrame) return;
    const RwV3d arm = RwFrameGetLTM(w->muzzleFrame)->pos;
    const RwMatrix* m = RwFrameGetLTM(frame);
    // Flattened axes keep the aim offsets level, so the point stays at the arm's height even when
    // the truck is tilted.
    const RwV3d right = Flat(m->right), ahead = Flat(m->at);
    const float aimX = g_GameMode->catapultAimX, aimY = g_GameMode->catapultAimY;
    // Truncation to whole units means a change such as 410.2 to 410.9 keeps the lock, while 410.9
    // to 411.0 searches again.
    const auto cacheX = static_cast<int32_t>(aimX), cacheY = static_cast<int32_t>(aimY);
    const float yaw = aimX * AIM_YAW_SCALE;
    const float pitch = (AIM_PITCH_CENTRE - aimY) * AIM_PITCH_SCALE;
    const float reach = speed * AIM_SPEED_REACH + AIM_BASE_REACH;
    w->flameTimer = pitch + AIM_TIMER_OFFSET;
    RwRGBA colour = RETICLE_FREE;

    RwFrame* targetFrame = aimTarget ? RwClumpGetFrame(aimTarget) : nullptr;
    if (!targetFrame || cacheX != aimCacheX || cacheY != aimCacheY) {
        // With aimX 400, aimY 0 and the truck at rest, yaw is -0.5 and pitch 0.5: the point lies
        // -5 units along right and 15 + 10 = 25 units ahead.
        w->aimPoint = Sum(arm, Sum(Scaled(right, yaw * AIM_SIDE), Scaled(ahead, pitch * AIM_LENGTH + reach)));
        ShotQuery q = SphereQuery(w->aimPoint, AIM_SPHERE_RADIUS, AIM_NEAREST_START, catapultActor->clump);
        ShotTestAtomics(&q, scene ? scene->world : nullptr, AtomicHitAnyCB);
        // Props and vehicles in the sphere do not lock; only a clump with a creature record does.
        aimTarget = q.hitClump && FindCreatureTarget(q.hitClump) ? q.hitClump : nullptr;
        if (aimTarget) colour = RETICLE_LOCKED;
    } else {
        w->aimPoint = RwFrameGetLTM(targetFrame)->pos;
        colour = RETICLE_LOCKED;
        // The lock holds while the target stays in the rectangle ahead of the truck.
        float minX = arm.x, maxX = arm.x, minZ = arm.z, maxZ = arm.z;
        // The first corner replaces the starting values, so the arm's own position does not widen
        // the box.
        bool first = true;
        for (float along : {reach, reach + LOCK_LENGTH})
            for (float side : {LOCK_HALF_WIDTH, -LOCK_HALF_WIDTH}) {
                const RwV3d p = Sum(arm, Sum(Scaled(ahead, along), Scaled(right, side)));
                minX = first ? p.x : std::min(minX, p.x);
                maxX = first ? p.x : std::max(maxX, p.x);
                minZ = first ? p.z : std::min(minZ, p.z);
                maxZ = first ? p.z : std::max(maxZ, p.z);
                first = false;
            }
        // The test uses the axis-aligned box around the four corners, so its size depends on the
        // heading: 10 by 30 when facing along an axis, about 28 by 28 at 45 degrees. Height is not
        // tested. A lost lock takes effect on the next call; this frame still draws the locked
        // colour.
        const RwV3d& t = w->aimPoint;
        if (t.x < minX || t.x > maxX || t.z < minZ || t.z > maxZ) aimTarget = nullptr;
    }
    WeaponSpawnBurst(&ahead, &w->aimPoint, &colour, RETICLE_SIZE, EFFECT_BURST_GRENADE_RETICLE, 0, &w->flameTimer);
    aimCacheX = cacheX;
    aimCacheY = cacheY;
}

// The load rides on the arm: its kit body takes the arm's place, a little below and behind.
void TRUCK::CarryLoad() {
    RwAtomic* rideAtomic = FindAtomicByName(clump, CATAPULT_RIDE_ATOMIC);
    if (!rideAtomic || !RwAtomicGetFrame(rideAtomic)) return;
    RwMatrix n = *RwFrameGetLTM(RwAtomicGetFrame(rideAtomic));
    n.pos = Sum(n.pos, Sum(Scaled(n.up, -RIDE_DOWN), Scaled(n.at, -RIDE_BACK)));
    // The picked atomic's body comes first, and the clump's first atomic is the fallback.
    RwpBody* body = FindHitBody(catapultWeapon->heldAtomic);
    if (!body) body = FindHitBody(GetFirstAtomic(loadedObject));
    if (body) {
        if (RwpMatrix* k = RwpObjectSetBodyMatrix(body, 0)) {
            k->right = {n.right.x, n.right.y, n.right.z};
            k->up = {n.up.x, n.up.y, n.up.z};
            k->at = {n.at.x, n.at.y, n.at.z};
            k->pos = {n.pos.x, n.pos.y, n.pos.z};
        }
    }
    if (RwFrame* loadFrame = RwClumpGetFrame(loadedObject)) RwFrameMarkDirty(loadFrame);
    if (body) RwpObjectGetBodyMatrix(body, 0);
}

// The throw: the load leaves at 40 % of the animation, the animation jumps to its end at
// 80 %, and once it has come to its held end the arm returns to idle.
void TRUCK::AdvanceThrow(float dt) {
    Actor* actor = catapultActor;
    if (actor->heldLast) {
        // After a successful throw loadedObject is already null, so this leaves the thrown
        // target's carried flag alone. It matters when the animation ended with the load still
        // held.
        DropHold();
        actor->PlayAnim(CATAPULT_ANIM_IDLE);
        actor->HoldFirstFrame();
        throwDone = 1;
        return;
    }
    const float duration = actor->GetAnimDuration();
    if (duration <= 0.0f) return;
    const float p = actor->GetAnimTime() / duration;
    const float s = dt / duration;
    // True when the release point lies within the last step. With a duration of 2 s and dt of 0.05
    // s, s is 0.025: p = 0.41 passes because 0.385 is below 0.4, while p = 0.43 does not.
    if (p >= THROW_RELEASE && p - s < THROW_RELEASE) {
        // Once the projectile exists the truck only forgets the load; the target stays flagged as
        // carried.
        if (SpawnProjectile(catapultWeapon, nullptr))
            loadedObject = nullptr;
        else
            DropHold();
    }
    if (p >= THROW_END && p - s < THROW_END) actor->SetAnimPosition(1.0f);
}

void TRUCK::DropHold() {
    // A throw the projectile code refused leaves its target where it lies, no longer held.
    if (loadedObject && catapultWeapon->carriedTarget) catapultWeapon->carriedTarget->carried = 0;
    loadedObject = nullptr;
}
