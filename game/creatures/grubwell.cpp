/*
 * Builds, drives and tears down armed guards who stand in groups of three. CreateGrubwells scans a
 * level folder, and its callback makes each man with Create and then ties him to his group's
 * leader. After that the work is split: PreUpdate deals with the physics body, hits and pushes,
 * while Update deals with the distance gate, death, targeting, taunts, shooting and animation. The
 * two meet in shared fields such as target.health against target.startHealth, target.destroyed,
 * staggered and pushTimer. UndoCreate is the one teardown path for a failed Create, for Destroy
 * and for the destructor.
 */
#include "game/creatures/grubwell.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_stream.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/creatures/creature.h"
#include "game/creatures/zombie.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/level/load_clump.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/weapons/firing.h"
#include "game/play/weapons/weapon_def.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_ragdoll.h"
#include "platform/physics/rwp_world.h"

BW_DEFINE_TYPE(GRUBWELL, "GRUBWELL", nullptr, CharacterControl::StaticType());

namespace {

constexpr uint8_t ATOMIC_SHOWN = 5;
constexpr float RISE_RAISE = 0.1f;
constexpr float AIM_RAISE = 0.2f;
constexpr float PLACE_PROBE_UP = 0.2f;
constexpr float PLACE_PROBE_DOWN = 7.8f;
constexpr float STAND_LIFT = 10.0f;
constexpr float HIT_DAMPING = 1.0f;
constexpr float PUSH_SCALE = 3.0f;
constexpr float PUSH_LIFT = 0.25f;
constexpr float BITE_PUSH_SECONDS = 0.25f;
// Least dot product of the head's forward direction and the direction to the target for a shot;
// 0.5 is the cosine of 60 degrees.
constexpr float SHOOT_FACING_DOT = 0.5f;
constexpr int32_t RAGDOLL_BITE_BODY = 4;  // the fifth body also takes a feeding zombie's push
constexpr float CHICKEN_RANGE = 20.0f;
constexpr float MONSTER_RANGE = 60.0f;
constexpr float LOW_AIM = 0.25f;
constexpr float MONSTER_AIM = 1.0f;
constexpr float CAR_AIM = 0.2f;
constexpr float FOOT_AIM = 0.4f;
constexpr int32_t MEMBERS_PER_GROUP = 3;
constexpr int32_t NAME_COUNT = 4;

const CapsuleShape GRUBWELL_CAPSULE = {0.5f, 2.0f, 0.5f, 0.25f, 0.75f, 0.45f, 150.0f, 30.0f};
const CreatureSteerOptions GRUBWELL_STEER = {1, STAND_LIFT};

// Indexed by GrubwellAnim, so the order must follow that enum. The same walk file serves both walk
// roles, and the spellings must match the files on disk.
const char* const ANIM_FILES[GRUBWELL_ANIM_ROLES] = {"walk.anm", "Idle.anm", "Fire.anm", "Reload.anm",
                                                     "stow.anm", "walk.anm", "Hit.anm",  "GettUp.anm"};
// Slot frames of a leader, beside and a step behind it.
const RwV3d SLOT_OFFSETS[2] = {{-1.0f, 0.0f, -1.0f}, {1.0f, 0.0f, -1.0f}};

GAMEMODE* Mode() { return g_GameMode; }

// Without a game mode or a player the answer is 0, so the men carry on as if the player were
// alive.
int32_t PlayerDead() {
    const GAMEMODE* mode = Mode();
    return mode && mode->player && mode->player->dead ? 1 : 0;
}

// The taunt slot of a grubwell's voice set: fat 0, slim 1.
int32_t TauntSlot(uint32_t slim) { return slim ? FARM_TAUNT_SLIM : FARM_TAUNT_FAT; }

// Null when there is no game mode, so a caller that has not already tested for one must test the
// result.
VoiceSet* VoiceSetOf(uint32_t slim) {
    return Mode() ? &Mode()->voiceSets[slim ? VOICE_SET_GRUBWELL_SLIM : VOICE_SET_GRUBWELL_FAT] : nullptr;
}

// The matrix dropped onto the ground below it (the height of the nearest point met).

}  // namespace

GRUBWELL::GRUBWELL(SCENE* owner) : CharacterControl(owner) {
    moveForce = 10.0f;
    jumpForce = 20.0f;
    // Zero could be a real animation index, so each role starts at the missing marker, which
    // PlayAnimRole tests before playing.
    for (int32_t& index : anims)
        index = GRUBWELL_ANIM_MISSING;
    // Add takes the address of an OBJECT pointer, so the converted this pointer needs a local
    // variable to live in.
    OBJECT* self = this;
    g_Grubwells.Add(&self);
}

GRUBWELL::~GRUBWELL() {
    Log("Destroyed GRUBWELL Object %i", listIndex);
    UndoCreate();
    // No class list and no group keeps a freed grubwell.
    RemoveFromClassList(g_Grubwells, static_cast<OBJECT*>(this));
}

// Frees everything Create made, once: the body leaves its world, the group forgets this
// member or leader, the actor and its model go. Safe to call twice.
void GRUBWELL::UndoCreate() {
    CreatureWithdraw(this);
    // Clears what the other men hold of this one: their member entries and their borrowed slot
    // frames. It has to run while slotFrames is still filled, because the frames are recognised by
    // comparing pointers. After an early failure in Create the slot frames are null and the test
    // skips them.
    for (int i = 0; i < g_Grubwells.count; ++i) {
        OBJECT* other = g_Grubwells.data[i];
        if (!other || other == this) continue;
        auto* g = static_cast<GRUBWELL*>(other);
        for (int side = 0; side < 2; ++side) {
            if (g->members[side] == this) g->members[side] = nullptr;
            // The slot frames are children of this grubwell's frame and go with its model.
            if (slotFrames[side] && g->slotFrame == slotFrames[side]) g->slotFrame = nullptr;
        }
    }
    members[0] = members[1] = nullptr;
    slotFrames[0] = slotFrames[1] = nullptr;
    slotFrame = nullptr;
    prey = nullptr;
    // The weapon, the ragdoll and the clump effects are let go while the actor and its clump still
    // exist; CreatureDestroy comes after them.
    ReleaseCreatureWeapon(&weapon);
    tauntPlaying = nullptr;
    if (actor) {
        actor->SetRagdoll(0, 0, 0);
        actor->RemoveFromWorld();
        LevelLinkRemoveClumpEffects(actor->clump);
    }
    CreatureDestroy(this, &actor, &path);
    body = nullptr;
    target.clump = nullptr;
}

int32_t GRUBWELL::Destroy() {
    UndoCreate();
    return 1;
}

int32_t GRUBWELL::IsAlive() const { return dead ? 0 : 1; }

// Loads the placement for its matrix, then the actor, weapon, capsule and ragdoll, and ends with
// the man outside the worlds. Returning 0 before the actor is made leaves nothing to undo; the
// later failures go through UndoCreate first.
int32_t GRUBWELL::Create(const char* modelFolder, const char* placementFile, const char* name, const char* pathFile) {
    if (!placementFile) return 0;
    // The fields do not follow the parameter names: this->name takes the model folder, folder
    // takes the placement path in lower case, and label takes the name. snprintf cuts what is too
    // long, so label keeps at most 15 characters.
    std::snprintf(this->name, sizeof(this->name), "%s", modelFolder ? modelFolder : "");
    std::snprintf(folder, sizeof(folder), "%s", placementFile);
    for (char* c = folder; *c; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    std::snprintf(label, sizeof(label), "%s", name ? name : "");
    // The placement model is needed just for its position and facing. The matrix is copied into
    // home by value, so it outlives the clump, which leaves its world before it is destroyed.
    RwClump* placement = LoadClump(placementFile, 1, 0);
    if (!placement) return 0;
    RwMatrix home = {};
    SetMatrixHeading(&home, 0.0f);
    if (RwFrame* placed = RwClumpGetFrame(placement)) home = *RwFrameGetMatrix(placed);
    if (RwWorld* world = RwClumpGetWorld(placement)) RwWorldRemoveClump(world, placement);
    RwClumpDestroy(placement);
    // A path file may come with the placement; the placement decides where the man stands,
    // so a path that cannot be read is no failure.
    if (pathFile) path = ReadCreaturePath(pathFile, "GRUBWELL");

    Log("Creating GRUBWELL");
    RwImageSetPath(modelFolder);
    actor = new Actor(scene);
    // A failed load is only logged here; the test for a missing clump further down is what makes
    // Create fail.
    if (!actor->Load(modelFolder, "base.dff")) Log("Could not Create Actor %s", modelFolder);
    actor->weaponPickupKind = GRUBWELL_RIFLE_PICKUP;
    // The rifle: row 30 of the weapon table, fired from the model's muzzle tag.
    const CreatureWeaponAnimFile files[GRUBWELL_ANIM_ROLES] = {
        {ANIM_FILES[GRUBWELL_ANIM_BASE_WALK], &anims[GRUBWELL_ANIM_BASE_WALK]},
        {ANIM_FILES[GRUBWELL_ANIM_IDLE], &weapon.idle.index},
        {ANIM_FILES[GRUBWELL_ANIM_FIRE], &weapon.fire.index},
        {ANIM_FILES[GRUBWELL_ANIM_RELOAD], &weapon.reload.index},
        {ANIM_FILES[GRUBWELL_ANIM_STOW], &weapon.stow.index},
        {ANIM_FILES[GRUBWELL_ANIM_WALK], &anims[GRUBWELL_ANIM_WALK]},
        {ANIM_FILES[GRUBWELL_ANIM_HIT], &anims[GRUBWELL_ANIM_HIT]},
        {ANIM_FILES[GRUBWELL_ANIM_GETUP], &anims[GRUBWELL_ANIM_GETUP]}};
    const CreatureWeaponSetup setup = {
        GRUBWELL_WEAPON_ROW, CREATURE_SOUND_WEAPON3, CREATURE_SOUND_WEAPON3, "attack01", "rifle", files,
        GRUBWELL_ANIM_ROLES};
    // Cleared by assignment, which keeps the object in place, so the pointers into weapon already
    // stored in the files table stay valid.
    weapon = PlayerWeapon{};
    SetupCreatureWeapon(&weapon, actor, scene, &setup);
    // No draw animation is in the file list, so drawing borrows the stow animation.
    weapon.draw = weapon.stow;
    anims[GRUBWELL_ANIM_IDLE] = weapon.idle.index;
    anims[GRUBWELL_ANIM_FIRE] = weapon.fire.index;
    anims[GRUBWELL_ANIM_RELOAD] = weapon.reload.index;
    anims[GRUBWELL_ANIM_STOW] = weapon.stow.index;
    actor->AddToWorld();
    actor->SetActive(1);
    PlayAnimRole(GRUBWELL_ANIM_IDLE);
    actor->HoldFirstFrame();

    if (!actor->clump) {
        Log("No Clump");
        UndoCreate();
        return 0;
    }
    clump = actor->clump;
    frame = RwClumpGetFrame(clump);
    if (RwAtomic* first = GetFirstAtomic(clump)) RwAtomicSetFlags(first, ATOMIC_SHOWN);
    SetupCreatureTarget(this, &inWorld, GRUBWELL_HEALTH, OBJECT_KIND_HUMAN);
    target.headAtomic = actor->headAtomic;
    // The object's box is replaced only when the clump gave the grown box something to enclose;
    // otherwise bbox keeps its former value.
    RwBBox box = {};
    ResetBox(&box);
    if (GrowBoxOverClump(clump, &box)) bbox = box;
    ReadyCreature(this, &inWorld, 1);
    if (!CreateCreatureCapsule(this, &GRUBWELL_CAPSULE)) {
        UndoCreate();
        return 0;
    }

    Log("Positioning Object");
    PlaceCreatureOnGround(this, &home, PLACE_PROBE_UP, PLACE_PROBE_DOWN, 0.0f);
    // Respawn puts the man back at this matrix.
    startMatrix = home;
    state = GRUBWELL_STATE_START;
    targetDir = home.at;
    targetHeading = HeadingOfMatrix(&home, 0.0f);
    // Starting the timer at its full interval makes the first Update that gets that far choose a
    // target at once instead of half a second later.
    retargetTimer = GRUBWELL_RETARGET_SECONDS;
    targetDistance = GRUBWELL_NO_TARGET_DISTANCE;

    Log("Adding Ragdoll");
    // Die depends on the ragdoll, so a man without one is not kept.
    if (!actor->AddRagdoll("Ragdoll.rws", 0)) {
        Log("Could not add ragdoll %sRagdoll.rws", modelFolder);
        UndoCreate();
        return 0;
    }
    if (actor->headAtomic) RwAtomicSetFlags(actor->headAtomic, ATOMIC_SHOWN);
    // Every man gets slot frames, not just leaders, because Die can promote a member, and
    // JoinLeader then needs the new leader's frames. As children of his frame they turn and move
    // with him.
    for (int side = 0; side < 2; ++side) {
        slotFrames[side] = RwFrameCreate();
        RwMatrix* m = RwFrameGetMatrix(slotFrames[side]);
        RwMatrixSetIdentity(m);
        m->pos = SLOT_OFFSETS[side];
        RwFrameAddChild(frame, slotFrames[side]);
    }
    RwClumpForAllAtomics(clump, PrepareCreatureAtomicCB, nullptr);
    savedMatrix = *RwFrameGetMatrix(frame);
    AddToUpdateList(1);
    AddToThinkList(1);
    CollectEmitters(clump);
    // The head's untouched local matrix, kept as the base for the sweep and tracking turns made in
    // UpdateHead.
    if (actor->headFrame) headRest = *RwFrameGetMatrix(actor->headFrame);
    actor->SetTransform(&home);
    actor->AddToWorld();
    actor->ShowWeapon(1);
    // A new grubwell enters the world through the distance gate of its first update.
    LeaveWorld();
    Log("GRUBWELL Created");
    return 1;
}

// Because the list is emptied, members have to join after this call, as they do in Die and in the
// loader.
void GRUBWELL::SetLeader(uint32_t on) {
    leader = on;
    members[GRUBWELL_LEFT] = members[GRUBWELL_RIGHT] = nullptr;
}

// Refuses a null leader, the man himself and a side other than 0 or 1. The leader's member entry
// is filled before the slot frame is tested, so a man without a slot frame still belongs to the
// group but is not moved.
void GRUBWELL::JoinLeader(GRUBWELL* groupLeader, int32_t side) {
    if (!groupLeader || groupLeader == this || side < GRUBWELL_LEFT || side > GRUBWELL_RIGHT) return;
    groupLeader->members[side] = this;
    slotFrame = groupLeader->slotFrames[side];
    if (!slotFrame) return;
    // The slot's place from the leader's own matrix: its world matrix may not have been
    // brought up to date since the leader was placed.
    const RwMatrix* lead = groupLeader->frame ? RwFrameGetMatrix(groupLeader->frame) : RwFrameGetWorldMatrix(slotFrame);
    const RwV3d offset = RwFrameGetMatrix(slotFrame)->pos;
    RwMatrix m = *lead;
    // Turns the local offset into a world position along the leader's axes. With the leader at
    // (10, 0, 5), right (1, 0, 0) and at (0, 0, 1), the left offset (-1, 0, -1) gives (9, 0, 4).
    m.pos = {lead->pos.x + lead->right.x * offset.x + lead->up.x * offset.y + lead->at.x * offset.z,
             lead->pos.y + lead->right.y * offset.x + lead->up.y * offset.y + lead->at.y * offset.z,
             lead->pos.z + lead->right.z * offset.x + lead->up.z * offset.y + lead->at.z * offset.z};
    // The matrix was copied from the leader, so any tilt he has is taken out before the member is
    // placed with it.
    StandMatrixUpright(&m);
    PlaceCreatureOnGround(this, &m, PLACE_PROBE_UP, PLACE_PROBE_DOWN, 0.0f);
}

void GRUBWELL::LeaveWorld() { CreatureLeaveWorld(this, actor, 0, &inWorld); }

void GRUBWELL::EnterWorld() { CreatureEnterWorld(this, actor, !dead, 0, &inWorld); }

void GRUBWELL::GateByDistance(float cameraDistance) {
    // Written as a negated less-than so that a distance that is not a number counts as far away. A
    // running challenge keeps the man out at any distance.
    if (!(cameraDistance < GRUBWELL_GATE_DISTANCE) || CreatureChallengeRunning()) {
        if (inWorld) LeaveWorld();
        return;
    }
    // The body's own world is tested as well as the flag, so a body that is already in a world is
    // not entered a second time.
    if (!inWorld && !dead && !(body && body->world)) EnterWorld();
}

void GRUBWELL::PlayAnimRole(int32_t role) {
    if (actor && anims[role] != GRUBWELL_ANIM_MISSING) actor->PlayAnim(anims[role]);
}

// A clip held on its first frame counts as finished too. The aiming pose is the fire clip held
// there, and Update's shooting test asks for this.
int32_t GRUBWELL::Finished() const { return actor && (actor->heldLast || actor->heldFirst) ? 1 : 0; }

// Takes the capsule out of its world before the ragdoll takes over, then hands on the group and
// starts the rise timer. Both dead and held men are refused, so a death is counted once.
int32_t GRUBWELL::Die() {
    if (dead || hold) return 0;
    if (TargetPlayerHit(target)) ++g_Profile.citizensKilled;
    if (body && body->world) RwpWorldRemoveObject(body->world, body);
    if (actor) actor->SetRagdoll(1, 0, 1);
    if (leader) {
        // The first member still alive leads the group on, with the other beside it.
        GRUBWELL* heir = nullptr;
        GRUBWELL* other = nullptr;
        // Dead members stay in the list until it is cleared, so they are skipped here. If both are
        // alive, the left man leads and the right man becomes his left member; if one is alive, he
        // leads alone.
        for (GRUBWELL* member : members) {
            if (!member || member->dead) continue;
            if (!heir) {
                heir = member;
            } else {
                other = member;
            }
        }
        // SetLeader empties members, so heir and other must have been picked out before this call.
        SetLeader(0);
        if (heir) {
            heir->SetLeader(1);
            if (other) other->JoinLeader(heir, GRUBWELL_LEFT);
        }
    }
    hold = 0;
    dead = 1;
    riseTimer = GRUBWELL_RISE_SECONDS;
    return 1;
}

// Works once per death: Die sets the timer, and a timer at or below zero returns at once.
int32_t GRUBWELL::CountDownToRise(float dt) {
    if (riseTimer <= 0.0f) return 0;
    riseTimer -= dt;
    if (riseTimer >= 0.0f) return 0;
    RaiseDeadHuman(this, slim ? "ZombieGrubwellSlim" : "ZombieGrubwellFat", RISE_RAISE, male);
    // The man is gone for good, whether or not his zombie could be made.
    riseTimer = 0.0f;
    // A disabled man returns early from Update, so neither the distance gate nor the dead branch
    // runs for him again.
    enabled = 0;
    LeaveWorld();
    return 1;
}

// The player on foot is ruled out by kind, so it takes some other controlled object, such as a
// car, to kill by touching the man's box.
int32_t GRUBWELL::CheckRunOver(OBJECT* controlled) {
    if (!controlled || controlled->kind == OBJECT_KIND_PLAYER || controlled == this || dead) return 0;
    if (!ObjectBoxesOverlap(this, controlled)) return 0;
    return Die();
}

// Does nothing for a man already alerted, so a later hit or sighting does not restart the pose.
// From the starting state 0x9 the bits become 0x29.
void GRUBWELL::Alert() {
    if (state & GRUBWELL_STATE_ALERTED) return;
    state |= GRUBWELL_STATE_ALERTED | GRUBWELL_STATE_WATCH;
    if (actor && !actor->weaponShown) {
        drawRequest = 1;
        WeaponCycle();
        actor->ShowWeapon(1);
    } else if (actor && anims[GRUBWELL_ANIM_FIRE] != GRUBWELL_ANIM_MISSING) {
        PlayAnimRole(GRUBWELL_ANIM_FIRE);
        actor->PlayForward();
        actor->HoldFirstFrame();
    }
}

// Looks for the nearest monster first, then lets the controlled object compete with it. With a
// zombie at 30 units, a player at 25 is chosen and a player at 45 is not. When nothing is found
// the old prey stays.
void GRUBWELL::ChooseTarget() {
    // Each row gives a list, its search range and the aim height that goes with it; low targets
    // such as chickens get a smaller height than the upright monsters.
    CreatureTargetList lists[] = {{&g_Chickens, CHICKEN_RANGE, LOW_AIM, 0},
                                  {&g_Mutants, MONSTER_RANGE, MONSTER_AIM, 0},
                                  {&g_RoadMutants, MONSTER_RANGE, MONSTER_AIM, 0},
                                  {&g_Zombies, MONSTER_RANGE, MONSTER_AIM, 0},
                                  {&g_Cerebrus, MONSTER_RANGE, LOW_AIM, 0}};
    float best = GRUBWELL_NO_TARGET_DISTANCE;
    OBJECT* found = nullptr;
    // Each monster taken while calm alerts the man and brings out the rifle.
    const CreatureTargetTaken taken = [](void* owner) {
        auto* self = static_cast<GRUBWELL*>(owner);
        if (self->state & GRUBWELL_STATE_ALERTED) return;
        self->state |= GRUBWELL_STATE_ALERTED;
        self->drawRequest = 1;
        self->WeaponCycle();
    };
    FindNearestTarget(this, lists, static_cast<int32_t>(sizeof(lists) / sizeof(lists[0])), &best, &found, &aimHeight,
                      taken, this);
    OBJECT* controlled = LevelLinkControlledObject();
    // With no monster found, the controlled object is taken at whatever distance it stands; best
    // matters only when there is a rival.
    if (controlled && controlled->frame &&
        (!found || CreatureDistance(CreaturePosition(controlled), CreaturePosition(this)) < best)) {
        found = controlled;
        Alert();
        aimHeight = controlled->kind == OBJECT_KIND_CAR ? CAR_AIM : FOOT_AIM;
    }
    if (found) prey = found;
}

// Gathers pointers to this man's own fields so that the shared creature weapon code can read and
// change his cooldown, requests and reload state. The view is built anew for each use and must not
// outlive the man.
CreatureWeapon GRUBWELL::WeaponView() {
    CreatureWeapon view = {};
    view.record = &weapon;
    view.actor = actor;
    view.frame = frame;
    view.cooldown = &weaponCooldown;
    view.reloading = &reloading;
    view.drawRequest = &drawRequest;
    view.stowRequest = &stowRequest;
    view.headAt = &headAt;
    view.headToTarget = &headToTarget;
    view.target = &prey;
    view.aimHeight = &aimHeight;
    view.scatter = CREATURE_SCATTER_XZ;
    view.soundFollows = 0;
    view.flashOnBody = 0;
    return view;
}

void GRUBWELL::WeaponCycle() {
    const CreatureWeapon view = WeaponView();
    CreatureWeaponCycle(&view);
}

// Speaks for the man's voice set, whose counters and timers are shared by the men of that build. A
// timer must be below zero, so one that is exactly zero is not ready yet.
int32_t GRUBWELL::Taunt() {
    GAMEMODE* mode = Mode();
    if (!mode || CreatureSequenceRunning()) return 0;
    const int32_t own = TauntSlot(slim);
    if (!(mode->farmTauntTimers[own] < 0.0f)) return 0;
    VoiceSet* set = VoiceSetOf(slim);
    int16_t& countdown = set->tauntCountdown;
    uint8_t& hurt = set->hurtByOthers;
    // Counts each turn to speak, not seconds. After a defend cry sets it to 3, the next two turns
    // leave 2 and 1, and the third reaches 0 and may cry again if the set was hurt meanwhile.
    --countdown;
    SoundRecord* line = nullptr;
    if (hurt && countdown <= 0) {
        line = set->defend;
        hurt = 0;
        countdown = GRUBWELL_DEFEND_COUNTDOWN;
    } else if (set->greet1Count > 0) {
        // The lines are taken in turn; a set without lines says nothing.
        line = NextGreeting(*set, 1);
        // Steps round the lines: with three of them the index goes 0, 1, 2, 0. The count above
        // zero tested above also keeps the remainder from dividing by zero.
        set->nextGreet1 = static_cast<uint8_t>((set->nextGreet1 + 1) % set->greet1Count);
    }
    if (line && g_SoundSystem && frame) g_SoundSystem->PlayAttached(line, frame);
    if (line && actor) actor->StartTalking();
    tauntPlaying = line;
    // Both timers are set even when no line was found, so a silent set also waits. After a fat
    // man's turn the slim set waits 10 and the fat set 20, which makes the two builds tend to
    // alternate.
    mode->farmTauntTimers[own == FARM_TAUNT_FAT ? FARM_TAUNT_SLIM : FARM_TAUNT_FAT] = GRUBWELL_TAUNT_OTHER_SET;
    mode->farmTauntTimers[own] = GRUBWELL_TAUNT_SAME_SET;
    return line ? 1 : 0;
}

// Refreshes the values that turning, head tracking and shooting read later in Update. Directions
// for the head start at the head; the distance and heading for the body start at the man's own
// position. Without prey only the visibility is cleared and the older directions remain.
void GRUBWELL::UpdateSight() {
    const RwV3d here = CreaturePosition(this);
    RwV3d head = here;
    if (actor && actor->headFrame) {
        const RwMatrix* world = RwFrameGetWorldMatrix(actor->headFrame);
        headAt = world->at;
        head = world->pos;
    } else if (frame) {
        headAt = RwFrameGetMatrix(frame)->at;
    }
    if (!prey || !prey->frame) {
        targetVisible = 0;
        return;
    }
    const RwV3d there = CreaturePosition(prey);
    RwV3d toTarget = {there.x - head.x, there.y - head.y, there.z - head.z};
    const float headDistance = std::sqrt(toTarget.x * toTarget.x + toTarget.y * toTarget.y + toTarget.z * toTarget.z);
    // A target exactly at the head would divide by zero, so the direction becomes a zero vector,
    // which also fails the facing test for shooting.
    headToTarget = headDistance > 0.0f
                       ? RwV3d{toTarget.x / headDistance, toTarget.y / headDistance, toTarget.z / headDistance}
                       : RwV3d{0.0f, 0.0f, 0.0f};
    const RwV3d raised = {there.x - here.x, there.y + AIM_RAISE - here.y, there.z - here.z};
    targetDistance = std::sqrt(raised.x * raised.x + raised.y * raised.y + raised.z * raised.z);
    targetDir = targetDistance > 0.0f
                    ? RwV3d{raised.x / targetDistance, raised.y / targetDistance, raised.z / targetDistance}
                    : RwV3d{0.0f, 0.0f, 0.0f};
    targetHeading = HeadingOfDirection(&raised, targetHeading);
    // Seen when no wall of the collision world lies nearer than the target along the line.
    const RwV3d aim = {there.x, there.y + AIM_RAISE, there.z};
    // The seed is a squared distance, so the one percent margin is on squares. For a target 10
    // units away the seed is 100 and a wall blocks below 99, about 9.95 units. The margin keeps a
    // surface right at the target from hiding it. With no collision world the target counts as
    // seen.
    const float seed = CreatureDistance(head, aim) * CreatureDistance(head, aim);
    RwWorld* world = CreatureCollisionWorld(scene);
    targetVisible = !world || !(ProbeLine(world, &head, &aim, seed, nullptr) < seed * 0.99f) ? 1 : 0;
}

// A calm man's head sweeps to and fro, and an alerted one follows headToTarget, so UpdateSight has
// to run first.
void GRUBWELL::UpdateHead(float dt) {
    if (!actor || !actor->headFrame) return;
    const CreatureHead head = {actor->headFrame, &headRest, &headAngle, &headSweep};
    if (calm) {
        CreatureHeadSweep(&head, dt);
    } else {
        CreatureHeadTrack(&head, &headToTarget, dt, CREATURE_HEAD_CLAMP);
    }
}

// Clears the axis inputs before the early returns, so a disabled, dead or distant man does not
// keep turning on an old input. The steps after that depend on their order: gate, death, stagger,
// target, sight, alert, shoot, animate.
int32_t GRUBWELL::Update(float dt) {
    controls.turnAxis = 0.0f;
    controls.flags &= ~CF_TURN_AXIS;
    controls.moveAxis = 0.0f;
    if (!enabled) return 1;
    if (PlayerDead() || CreatureSequenceRunning()) {
        StopMove();
        return 1;
    }
    // Without a camera the man's own position stands in, which makes the distance 0 and so within
    // range.
    RwV3d cameraPosition = CreaturePosition(this);
    if (scene && scene->camera && RwCameraGetFrame(scene->camera)) {
        cameraPosition = RwFrameGetWorldMatrix(RwCameraGetFrame(scene->camera))->pos;
    }
    GateByDistance(CreatureDistance(cameraPosition, CreaturePosition(this)));

    if (target.destroyed && !dead && !hold) {
        // A zombie's bite, or the last shot, kills outright.
        Die();
        // PreUpdate reads this same flag on a dead man as a new bite, so the one that killed him
        // is cleared here.
        target.destroyed = 0;
        return 1;
    }
    // Tested before inWorld so that the rise goes on counting when the camera is too far away and
    // the body has left the worlds.
    if (dead) {
        CountDownToRise(dt);
        return 1;
    }
    if (!inWorld) return 1;
    if (frame) savedMatrix = *RwFrameGetMatrix(frame);

    // While the hit animation runs, only the actor is advanced: targeting, taunts, shooting and
    // the weapon cooldown all wait. A model without that animation counts as done at once, but an
    // active ragdoll still holds him here.
    if (staggered) {
        const bool hitDone = anims[GRUBWELL_ANIM_HIT] == GRUBWELL_ANIM_MISSING ||
                             (actor && actor->currentAnimIndex == anims[GRUBWELL_ANIM_HIT] && Finished());
        if (!hitDone || (actor && actor->RagdollEnabled())) {
            if (actor) actor->Update(dt);
            return 1;
        }
        // An alerted man takes up his aim again as well: the hit is over either way.
        staggered = 0;
        if (!(state & GRUBWELL_STATE_ALERTED)) {
            // Alert returns at once for a man already alerted, which is why the other branch takes
            // up the fire pose by itself.
            Alert();
        } else if (actor && anims[GRUBWELL_ANIM_FIRE] != GRUBWELL_ANIM_MISSING) {
            PlayAnimRole(GRUBWELL_ANIM_FIRE);
            actor->PlayForward();
            actor->HoldFirstFrame();
        }
        if (TargetPlayerHit(target)) hitByPlayer = 1;
    }

    weaponCooldown -= dt;
    retargetTimer += dt;
    // Dropping a target without health also makes the next test true, so a new one is sought in
    // this same step without waiting for the timer.
    if (prey && prey->target.health <= 0.0f) prey = nullptr;
    if (retargetTimer >= GRUBWELL_RETARGET_SECONDS || !prey) {
        ChooseTarget();
        retargetTimer = 0.0f;
    }
    UpdateSight();
    Taunt();

    // startHealth holds the health at the last point where damage was taken note of, not the
    // health at birth: 30 then and 22 now means a fresh wound.
    const bool hurt = target.health != target.startHealth;
    if (hurt && !(state & GRUBWELL_STATE_ALERTED)) {
        Alert();
        if (TargetPlayerHit(target)) {
            hitByPlayer = 1;
        } else {
            if (VoiceSet* set = VoiceSetOf(slim)) set->hurtByOthers = 1;
        }
    }
    OBJECT* controlled = LevelLinkControlledObject();
    const PLAYER* player = Mode() ? Mode()->player : nullptr;
    if (targetVisible && controlled && controlled == player && player->shotFired && hurt) {
        Alert();
        if (TargetPlayerHit(target)) hitByPlayer = 1;
    }
    // Read after the calls that may alert him, so a man alerted in this step already turns toward
    // his target in it.
    const bool alerted = (state & GRUBWELL_STATE_ALERTED) != 0;
    if (!alerted) {
        if (actor && anims[GRUBWELL_ANIM_IDLE] != GRUBWELL_ANIM_MISSING &&
            actor->currentAnimIndex != anims[GRUBWELL_ANIM_IDLE]) {
            PlayAnimRole(GRUBWELL_ANIM_IDLE);
            actor->SetLoop(1);
        }
    } else {
        TurnAxis(targetHeading);
    }
    calm = alerted ? 0 : 1;
    // A shot needs the controlled object alive, a clear line, a target inside the weapon's range,
    // the head turned close enough and no clip still running.
    if (alerted && controlled && CreatureAlive(controlled) && targetVisible && targetDistance < weapon.shootDistance &&
        RwV3dDotProduct(&headAt, &headToTarget) > SHOOT_FACING_DOT && Finished()) {
        WeaponCycle();
    }
    target.startHealth = target.health;
    if (hold || dead || !inWorld) return 1;
    if (CheckRunOver(controlled)) return 1;

    if (!alerted) {
        if (actor) actor->Update(dt);
    } else {
        const CreatureWeapon view = WeaponView();
        CreatureWeaponAnimate(&view, dt, anims[GRUBWELL_ANIM_WALK], anims[GRUBWELL_ANIM_HIT]);
    }
    if (emitters.count > 0) UpdateEmitters(dt);
    UpdateHead(dt);
    // The line is remembered so that the talking animation can end when the sound does.
    if (tauntPlaying && g_SoundSystem && !g_SoundSystem->IsPlaying(tauntPlaying)) {
        tauntPlaying = nullptr;
        if (actor) actor->StopTalking();
    }
    return 1;
}

// Takes in the damage by levelling startHealth, so the next step does not count the same hit
// again, then turns the hit vector into a push and starts the stagger that Update waits out.
void GRUBWELL::ReactToHit() {
    target.startHealth = target.health;
    if (TargetPlayerHit(target)) {
        hitByPlayer = 1;
        if (Mode()) Mode()->grubwellHitByPlayer = 1;
    }
    if (body) {
        if (body->world) RwpWorldSetObjectActive(body->world, body, 1);
        body->damping[0] = body->damping[1] = HIT_DAMPING;
    }
    const RwV3d j = target.hitVector;
    const float length = std::sqrt(j.x * j.x + j.y * j.y + j.z * j.z);
    // A quarter of the vector's length is added upward before scaling by 3. A hit of (3, 0, 4) has
    // length 5, so the lift is 1.25 and the push is (9, 3.75, 12).
    push = {PUSH_SCALE * j.x, PUSH_SCALE * (j.y + PUSH_LIFT * length), PUSH_SCALE * j.z};
    if (actor && anims[GRUBWELL_ANIM_HIT] != GRUBWELL_ANIM_MISSING) {
        PlayAnimRole(GRUBWELL_ANIM_HIT);
        actor->HoldLastFrame();
    }
    staggered = 1;
    pushTimer = GRUBWELL_PUSH_SECONDS;
    if (body && body->world) {
        const RwV3d centre = CreaturePosition(this);
        const RwpV3d f = {push.x, push.y, push.z};
        const RwpV3d p = {centre.x, centre.y, centre.z};
        RwpBodyAddForceAtPos(body, &f, &p);
    }
    // The vector has been turned into push by now; clearing it keeps this hit from adding to a
    // later one.
    target.hitOrigin = {};
    target.hitVector = {};
}

// Has one branch for the dead, whose ragdoll is shaken, and one for the living, whose capsule is
// steered or pushed. It does nothing while the player is dead.
int32_t GRUBWELL::PreUpdate(float dt) {
    if (PlayerDead()) return 1;
    // Kept for Reflect, which is given no step time of its own.
    stepTime = dt;
    if (!inWorld) return 1;
    // Waits for the previous shake to end, so bites in quick succession do not pile up. Clearing
    // target.destroyed at the end lets the next bite set it again.
    if (pushTimer <= 0.0f && dead && target.destroyed) {
        // Zombies feeding on the body shake it.
        const RwV3d j = target.hitVector;
        const float length = std::sqrt(j.x * j.x + j.y * j.y + j.z * j.z);
        push = {j.x, j.y + PUSH_LIFT * length, j.z};
        pushTimer = BITE_PUSH_SECONDS;
        if (actor && actor->RagdollEnabled()) {
            const RwV3d centre = CreaturePosition(this);
            actor->AddRagdollForce(&push, &centre);
            if (RwpBody* fifth = RwpObjectGetBody(actor->ragdoll, RAGDOLL_BITE_BODY)) {
                const RwpV3d f = {push.x, push.y, push.z};
                const RwpV3d p = {centre.x, centre.y, centre.z};
                // Damping follows the step length: a step of 0.02 gives 25. A step of zero would
                // divide by zero, so the old value is kept.
                fifth->damping[1] = dt > 0.0f ? 1.0f / (2.0f * dt) : fifth->damping[1];
                RwpBodyAddForceAtPos(fifth, &f, &p);
            }
        }
        target.destroyed = 0;
    }
    if (dead) {
        if (pushTimer > 0.0f) {
            pushTimer -= dt;
            const RwV3d centre = CreaturePosition(this);
            if (actor) actor->AddRagdollForce(&push, &centre);
            // The push fades by twice the step each time: with a step of 0.02 it keeps 96 percent,
            // where the living capsule's push keeps 98.
            const float decay = 1.0f - 2.0f * dt;
            push = {push.x * decay, push.y * decay, push.z * decay};
        }
        return 1;
    }
    if (hold) return 1;
    // A hit is a change of health that neither killed the man nor found him as a ragdoll; deaths
    // are left to Update.
    const int32_t hit =
        target.health != target.startHealth && !target.destroyed && !(actor && actor->RagdollEnabled()) ? 1 : 0;
    if (body && frame) {
        if (body->world && !body->active) RwpWorldSetObjectActive(body->world, body, 1);
        const int32_t inElevator = CreatureSenseGround(this);
        // Steering is left out on the step of a hit, so it does not work against the push that
        // ReactToHit is about to give.
        if (!hit) CreatureSteerBody(this, dt, inElevator, &GRUBWELL_STEER);
    }
    if (hit) ReactToHit();
    // ReactToHit sets the timer, so this block already runs in the step of the hit. The controls
    // are zeroed for as long as the push lasts, so the man cannot turn against it.
    if (pushTimer > 0.0f) {
        controls.flags = 0;
        controls.turnAxis = controls.turn = controls.moveAxis = controls.move = 0.0f;
        pushTimer -= dt;
        const RwV3d centre = CreaturePosition(this);
        if (body && body->world) {
            const RwpV3d f = {push.x, push.y, push.z};
            const RwpV3d p = {centre.x, centre.y, centre.z};
            RwpWorldSetObjectActive(body->world, body, 1);
            RwpWorldWakeObject(body->world, body);
            RwpBodyAddForceAtPos(body, &f, &p);
            const float decay = 1.0f - dt;
            push = {push.x * decay, push.y * decay, push.z * decay};
        } else {
            if (actor) actor->AddRagdollForce(&push, &centre);
            const float decay = 1.0f - 2.0f * dt;
            push = {push.x * decay, push.y * decay, push.z * decay};
        }
        StandCreatureBodyUpright(body);
    }
    return 1;
}

int32_t GRUBWELL::Reflect() {
    // Advances the actor by the step PreUpdate saved, and only when the shared reflect step
    // reports success and the actor is active.
    if (CreatureReflect(this, actor) && actor->active) actor->Update(stepTime);
    return 1;
}

int32_t GRUBWELL::Unreflect() {
    CreatureUnreflect(this, actor);
    return 1;
}

// Resets a living man to his starting place, health, ammunition and calm state; a dead one is left
// as he is. His place in the group is not touched.
void GRUBWELL::Respawn() {
    if (dead || !actor) return;
    target.clump = clump;
    target.startHealth = target.health = target.maxHealth;
    hold = 0;
    dead = 0;
    hitByPlayer = 0;
    prey = nullptr;
    target.hitState[0] = 0;
    target.destroyed = 0;
    target.hitOrigin = {};
    target.hitVector = {};
    staggered = 0;
    pushTimer = 0.0f;
    push = {};
    targetVisible = 0;
    targetDistance = GRUBWELL_NO_TARGET_DISTANCE;
    targetDir = {};
    headToTarget = {};
    retargetTimer = GRUBWELL_RETARGET_SECONDS;
    riseTimer = 0.0f;
    actor->SetRagdoll(0, 0, 0);
    CreatureBodyIntoWorld(this);
    PlaceCreature(this, &startMatrix);
    actor->AddToWorld();
    actor->SetActive(1);
    PlayAnimRole(GRUBWELL_ANIM_IDLE);
    actor->HoldFirstFrame();
    drawRequest = 0;
    weapon.Clips = GRUBWELL_CLIPS;
    weapon.CurrentClip = g_WeaponDefs[GRUBWELL_WEAPON_ROW].AmmoPerClip;
    state = GRUBWELL_STATE_START;
    // Set whatever the camera distance is; the gate in the next Update takes him out again if he
    // is too far away.
    inWorld = 1;
}

namespace {

// Carries the progress of a group from one placement file to the next, since the scan calls back
// once per file.
struct GrubwellScan {
    SCENE* scene;
    const char* folder;
    int32_t member;         // the next member of the group, 0 to 2
    int32_t nameCounter;    // Man0 to Man3, round
    GRUBWELL* groupLeader;  // this group's leader, or null when its creation failed
};

// Makes the rest of the current group at this placement, normally all three men. A failure ends
// the loop with member already advanced: if the first slim man fails here, the next file supplies
// just the second one, and the group after that starts with the file following it.
void GrubwellPlacementFound(const char* path, const char*, void* data) {
    auto* scan = static_cast<GrubwellScan*>(data);
    const char* models = g_Manager ? g_Manager->modelsFolder : "";
    char pathFile[2048];
    std::snprintf(pathFile, sizeof(pathFile), "%sGrubwells\\throughhouse.spl", scan->folder);
    while (scan->member < MEMBERS_PER_GROUP) {
        const int32_t member = scan->member++;
        const uint32_t slim = member == 0 ? 0 : 1;
        char modelFolder[1024];
        std::snprintf(modelFolder, sizeof(modelFolder), "%s\\%s\\", models, slim ? "GrubwellSlim" : "GrubwellFat");
        char name[16];
        std::snprintf(name, sizeof(name), "Man%i", static_cast<int>(scan->nameCounter));
        // The constructor already puts the man in g_Grubwells, so one whose Create fails has to be
        // discarded and not just forgotten.
        auto* grubwell = new GRUBWELL(scan->scene);
        grubwell->slim = slim;
        if (!grubwell->Create(modelFolder, path, name, pathFile)) {
            DiscardCreature(grubwell);
            if (member == 0) scan->groupLeader = nullptr;
            // The group's next member comes from the next placement.
            break;
        }
        grubwell->kind = OBJECT_KIND_HUMAN;
        if (member == 0) {
            grubwell->SetLeader(1);
            scan->groupLeader = grubwell;
        } else if (scan->groupLeader) {
            // Members join their own group's leader only; without one they stand alone.
            grubwell->JoinLeader(scan->groupLeader, member == 1 ? GRUBWELL_LEFT : GRUBWELL_RIGHT);
        }
        // Moves on only after a success. With four names and groups of three, the first group is
        // Man0, Man1, Man2 and the second is Man3, Man0, Man1, so names repeat and do not identify
        // a man.
        scan->nameCounter = (scan->nameCounter + 1) % NAME_COUNT;
    }
    if (scan->member >= MEMBERS_PER_GROUP) {
        scan->member = 0;
        scan->groupLeader = nullptr;
    }
}

}  // namespace

int CreateGrubwells(SCENE* scene, const char* folder, int32_t clearList) {
    // Taunt needs a timer below zero, so both builds hold their first line until these have been
    // counted down.
    if (g_GameMode) g_GameMode->farmTauntTimers[FARM_TAUNT_FAT] = g_GameMode->farmTauntTimers[FARM_TAUNT_SLIM] = 0.0f;
    if (clearList) g_Grubwells.Free();
    Log("Loading Men");
    GrubwellScan scan = {scene, folder ? folder : "", 0, 0, nullptr};
    ScanCreatureFolder(nullptr, folder, "Grubwells", "*.dff", GrubwellPlacementFound, &scan);
    return 1;
}
