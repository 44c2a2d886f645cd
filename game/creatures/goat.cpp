/*
 * Runs a companion goat from creation to removal. Create builds actor, target record and capsule
 * in turn and rolls everything back through UndoCreate on failure. PreUpdate hands the walking to
 * the shared walk step, while Update passes through a chain of early returns (disabled, out of the
 * world, waiting, being released, dead) before it picks a goal, attacks, voices and steers. The
 * flags waiting, following, charging, released and atArm carry the state between frames: Steer
 * sets charging and atArm, and Attack acts on them in a later Update. The loaders at the end place
 * her from files or behind the player, and g_Velmira names the last goat made.
 */
#include "game/creatures/goat.h"

#include <cmath>
#include <cstdio>

#include "app/log.h"
#include "app/manager.h"
#include "app/sound/sound_record.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_clump.h"
#include "game/creatures/creature.h"
#include "game/creatures/dna.h"
#include "game/level/actor.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/props/shadow_manager.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/weapons/explosion.h"
#include "game/play/weapons/weapon_def.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"

BW_DEFINE_TYPE(GOAT, "GOAT", nullptr, CharacterControl::StaticType());

namespace {

constexpr float VOICE_DISTANCE_SCALE = 1.0f;
constexpr float BELL_BASE = 5.0f;
constexpr float BELL_STEP = 0.05f;
constexpr float DROP_UP = 0.2f;
constexpr float DROP_DOWN = 8.0f;
// Equals DROP_DOWN less DROP_UP, 8.0 - 0.2, the far end of a drop that begins 0.2 above the
// placement. Change the three together.
constexpr float DROP_MISS = 7.8f;  // no ground met: she stands this far below the placement
constexpr float HALF_TURN = 180.0f;
constexpr float SHADOW_SCALE = 1.0f;
constexpr float PLAYER_GOAL_LIFT = 0.2f;
// Indexed by GoatAnim, so the order here and in the enum must change together. The spare slots
// repeat the idle and death files to keep the later indices in place.
const char* const ANIM_FILES[GOAT_ANIM_COUNT] = {"walk.anm",  "Idle0.anm", "Attack.anm",
                                                 "Idle0.anm", "Death.anm", "Death.anm"};
const char* const RAGDOLL_FILE = "ragdoll.rws";

float BellInterval() { return CreatureRandomInterval(BELL_BASE, BELL_STEP); }

SoundRecord* LoadOwnSound(const char* file) {
    // Without a sound system the goat is simply mute: the pointer stays null and creation goes on.
    // A file name longer than 63 characters would be cut by the buffer.
    if (!g_SoundSystem) return nullptr;
    char name[64];
    std::snprintf(name, sizeof(name), "%s", file);
    return g_SoundSystem->LoadPositionalSound(name);
}
void FreeOwnSound(SoundRecord** sound) {
    if (*sound && g_SoundSystem) g_SoundSystem->DestroySound(*sound);
    *sound = nullptr;
}

void PlayLooping(Actor* actor, int32_t index) {
    // Update and ReleaseWalk ask for the same animation frame after frame; without the index test
    // each call would start it again from the beginning. The loop flag is therefore set only when
    // the animation changes.
    if (!actor || actor->currentAnimIndex == index) return;
    actor->PlayAnim(index);
    actor->SetLoop(1);
}

RwFrame* ActorFrame(const Actor* actor) { return actor && actor->clump ? RwClumpGetFrame(actor->clump) : nullptr; }

}  // namespace

GOAT::GOAT(SCENE* owner) : CharacterControl(owner) { bleatTimer = CreatureVoiceInterval(); }

GOAT::~GOAT() {
    Log("Destroyed GOAT Object %i", uniqueId);
    UndoCreate();
    // Several placements can each make a goat and the last one takes g_Velmira, so an earlier goat
    // going away must leave the pointer to the later one alone.
    if (g_Velmira == this) g_Velmira = nullptr;
}

// Frees everything Create made, once: every pointer is cleared as it goes, so Destroy and
// then the destructor free nothing twice.
void GOAT::UndoCreate() {
    CreatureWithdraw(this);
    FreeOwnSound(&bellSound);
    FreeOwnSound(&trotSound);
    // These three belong to the game mode's voice set, so they are only forgotten here, while the
    // bell and trot sounds above were loaded for this goat and are destroyed.
    attackSound = defendSound = idleSound = nullptr;
    ReleaseCreatureActor(this, &actor, nullptr, 0);
    prey = nullptr;
    inWorld = 0;
}

int32_t GOAT::Destroy() {
    UndoCreate();
    return 1;
}

int32_t GOAT::Create(const char* modelFolder, const char* pathFile, int32_t, int32_t, const RwMatrix* placement) {
    std::snprintf(name, sizeof(name), "%s", modelFolder ? modelFolder : "");
    if (!pathFile && !placement) return 0;
    // The matrix is required even when a path file is given. Both refusals come before anything is
    // built, so they need no UndoCreate; the failures further down do.
    if (!placement || !modelFolder) return 0;

    Log("Creating GOAT");
    actor = CreateCreatureActor(scene, modelFolder, ANIM_FILES, "Actor");
    TakeCreatureVoices(GOAT_VOICE_SET, VOICE_DISTANCE_SCALE, &idleSound, &attackSound, &defendSound);
    bellSound = LoadOwnSound("cowbell.wav");
    trotSound = LoadOwnSound("trotloop.wav");
    bleatTimer = CreatureVoiceInterval();

    actor->PlayAnim(GOAT_ANIM_WALK);
    actor->SetLoop(1);
    actor->Show(1);
    if (!TakeCreatureModel(this, actor)) {
        UndoCreate();
        return 0;
    }
    SetupCreatureTarget(this, &inWorld, GOAT_HEALTH, GOAT_TARGET_KIND);
    SizeCreatureTarget(this);
    ReadyCreature(this, &inWorld, 0);
    if (!CreatePhysics()) {
        UndoCreate();
        return 0;
    }

    // She faces away from the placement model, standing on the ground below it.
    RwMatrix start = {};
    // The half turn makes a placement heading of 30 degrees into 210. If no ground is met, a
    // placement at height 10 puts her at 10 - 7.8 = 2.2.
    SetMatrixHeading(&start, HeadingOfMatrix(placement) + HALF_TURN);
    start.pos = placement->pos;
    if (!DropOntoGround(scene, &start, DROP_UP, DROP_DOWN, 0.0f)) start.pos.y = placement->pos.y - DROP_MISS;
    RwMatrixUpdate(&start);
    PlaceCreature(this, &start);
    // Kept after the drop and the turn, so a respawn in the pen level can reuse it without
    // searching for the ground again.
    startMatrix = start;

    ResetState();
    // Added out of the kit world: an actor whose ragdoll lies in the world shows no
    // animation; the ragdoll comes in when she goes limp.
    if (!actor->AddRagdoll(RAGDOLL_FILE, 0)) Log("Could not add ragdoll %s%s", modelFolder, RAGDOLL_FILE);
    ListCreature(this, &inWorld, SHADOW_SCALE);
    RwClumpForAllAtomics(clump, PrepareCreatureAtomicCB, nullptr);
    following = charging = released = atArm = 0;
    waiting = 1;
    Log("GOAT Created");
    return 1;
}

int32_t GOAT::CreatePhysics() {
    // WALK_GOAT shapes the capsule here and also drives the walk step in PreUpdate, so a change to
    // it affects both.
    if (!CreateWalkerCapsule(this, &WALK_GOAT)) return 0;
    if (body && body->world) RwpWorldEnableObject(body->world, body, 1);
    return 1;
}

// Leaves following, dead, deadTimer and attackCooldown as they are. Create and Respawn set
// following themselves, and a dead goat stays dead through a reset.
void GOAT::ResetState() {
    releaseTimer = GOAT_RELEASE_SECONDS;
    waiting = 1;
    prey = nullptr;
    stunTimer = 0.0f;
    targetHeading = 0.0f;
    engaged = charging = released = atArm = 0;
}

void GOAT::LeaveWorld() {
    // Her frame is not moved, which is why she can reappear on the same spot. Clearing inWorld is
    // what stops Update from going further until EnterWorld.
    if (body && body->world) RwpWorldRemoveObject(body->world, body);
    if (actor) {
        actor->RemoveFromWorld();
        actor->SetActive(0);
    }
    inWorld = 0;
}

void GOAT::EnterWorld() { CreatureEnterWorld(this, actor, 1, 0, &inWorld); }

int32_t GOAT::PreUpdate(float dt) {
    // The shared step works on a copy of her state. Only stunTimer is copied back, so a change the
    // step made to any other field of the copy would be lost.
    WalkState state;
    state.stunTimer = stunTimer;
    state.dead = static_cast<int32_t>(dead);
    state.deadTimer = deadTimer;
    state.released = released;
    state.inWorld = static_cast<int32_t>(inWorld);
    state.defendSound = defendSound;
    CreatureWalkStep(this, actor, &WALK_GOAT, &state, dt);
    stunTimer = state.stunTimer;
    return 1;
}

void GOAT::ReleaseWalk(float dt) {
    releaseTimer -= dt;
    // The capsule stays out of the physics world for the whole walk, because she is moved by
    // writing her frame directly: 2.0 a second for 6.0 seconds, about 12 units along her facing.
    if (body && body->world) RwpWorldRemoveObject(body->world, body);
    if (frame) {
        RwMatrix* m = RwFrameGetMatrix(frame);
        const float step = GOAT_RELEASE_SPEED * dt;
        m->pos = {m->pos.x + m->at.x * step, m->pos.y + m->at.y * step, m->pos.z + m->at.z * step};
        FrameMatrixChanged(frame);
    }
    PlayLooping(actor, GOAT_ANIM_WALK);
    if (actor) actor->Update(dt);
    if (releaseTimer > 0.0f) return;
    // If the player came near during the walk, Update has already cleared waiting, and she follows
    // from here. Otherwise she idles and goes on waiting where the walk ended.
    if (!waiting) {
        following = 1;
    } else {
        PlayLooping(actor, GOAT_ANIM_IDLE);
    }
    released = 0;
    // The capsule comes back where the walk left her.
    if (frame) SetCreatureBodyMatrix(body, RwFrameGetMatrix(frame));
    CreatureBodyIntoWorld(this);
}

void GOAT::Die() {
    // Called before hitVector is cleared, so the direction of the hit is still there while she is
    // being shot down.
    CreatureShotDown(this, actor);
    target.hitVector = {};
    dead = 1;
    deadTimer = GOAT_DEAD_SECONDS;
}

int32_t GOAT::Update(float dt) {
    controls.turnAxis = 0.0f;
    controls.moveAxis = 0.0f;
    bleatTimer -= dt;
    bellTimer -= dt;
    if (!enabled) return 1;

    // Away while the player drives, back where she was when he walks.
    OBJECT* controlled = LevelLinkControlledObject();
    if (CreaturePlayerOnFoot(controlled)) {
        // The dead test means that a dead goat, once taken out because the player drove off, is
        // not brought back when he walks again.
        if (!inWorld && !dead && !(body && body->world)) EnterWorld();
    } else if (controlled && inWorld) {
        LeaveWorld();
    }
    if (!inWorld) return 1;

    const RwV3d here = CreaturePosition(this);
    if (waiting) {
        // Ends the waiting for good until the next ResetState. During a release walk only waiting
        // is cleared, and ReleaseWalk turns that into following once it finishes.
        if (controlled && CreatureDistance(here, CreaturePosition(controlled)) < GOAT_WAIT_REACH) {
            if (!released) following = 1;
            waiting = 0;
        } else if (!released) {
            PlayLooping(actor, GOAT_ANIM_IDLE);
            // This return skips the animation update at the end of the method, so the idle has to
            // be advanced here. Hits, goals and voices are not looked at while she waits.
            if (actor) actor->Update(dt);
            return 1;
        }
    }
    // A dead goat lies where she fell: the pen's opening does not walk her out.
    if (released && dead) released = 0;
    if (released) {
        ReleaseWalk(dt);
        return 1;
    }

    if (target.destroyed) Die();
    // Die has just set this timer, so a goat killed this frame stops here and savedMatrix keeps
    // her last living position.
    if (deadTimer > 0.0f) return 1;
    if (frame) savedMatrix = *RwFrameGetMatrix(frame);
    if (target.destroyed || dead) return 1;

    if (target.health < target.startHealth) {
        CreaturePlayFollow(defendSound, frame);
        CreatureStopSound(attackSound);
        CreatureStopSound(idleSound);
    }

    // The goal: the enemy she charges, the player she follows, or the placed charge.
    PLAYER* player = g_GameMode ? g_GameMode->player : nullptr;
    // A charge keeps the enemy FindTarget chose until it falls; then she follows again.
    if (prey && prey != player && (!charging || !CreatureAlive(prey))) {
        prey = nullptr;
        // atArm keeps the charge alive without an enemy, so that Attack can still trip the arms.
        if (!atArm) charging = 0;
    }
    if (!prey) prey = player;
    // The order decides: a charged enemy comes before the player she follows, and the landed
    // charge counts only when she does neither. The last case, the player's position raised by
    // 0.2, is the fallback.
    if (charging && prey && prey != player && prey != controlled) {
        goal = CreaturePosition(prey);
    } else if (following && controlled) {
        goal = CreaturePosition(controlled);
    } else if (g_LandedPorkChop && RwClumpGetFrame(g_LandedPorkChop)) {
        goal = RwFrameGetLTM(RwClumpGetFrame(g_LandedPorkChop))->pos;
    } else {
        goal = CreaturePosition(player);
        goal.y += PLAYER_GOAL_LIFT;
    }
    const RwV3d toGoal = {goal.x - here.x, goal.y - here.y, goal.z - here.z};
    targetHeading = HeadingOfDirection(&toGoal, targetHeading);

    // Runs before Steer, so an arm or enemy that Steer finds in this frame is attacked in the next
    // one at the earliest.
    Attack(here, dt);

    bleatTimer -= dt;
    if (bleatTimer < 0.0f) {
        CreaturePlayAttached(idleSound, ActorFrame(actor));
        CreatureStopSound(attackSound);
        CreatureStopSound(defendSound);
        bleatTimer = CreatureVoiceInterval();
    }

    Steer(here);

    bellTimer -= dt;
    if (bellTimer < 0.0f) {
        CreaturePlayAttached(bellSound, ActorFrame(actor));
        bellTimer = BellInterval();
    }
    if (actor && actor->currentAnim) actor->Update(dt);
    return 1;
}

void GOAT::Attack(const RwV3d& here, float dt) {
    // Counts down even with nothing to attack, so after a quiet second the first butt lands as
    // soon as the prey is in reach.
    attackCooldown -= dt;
    const float preyDistance = prey ? CreatureDistance(here, CreaturePosition(prey)) : 0.0f;
    // Once engaged she stays so for as long as she charges, even if the prey gets beyond 20.0; the
    // range matters only for starting.
    const bool holds = atArm || (charging && (engaged || (prey && preyDistance < GOAT_ENGAGE_RANGE)));
    if (!holds) {
        engaged = 0;
        return;
    }
    engaged = 1;
    if (atArm && attackCooldown <= 0.0f) {
        CreaturePlayAttached(attackSound, ActorFrame(actor));
        CreatureStopSound(idleSound);
        CreatureStopSound(defendSound);
        if (g_DNA) {
            // Being near one arm is enough to empty the health of all of them. The flags are then
            // cleared, so this happens once per charge set off.
            for (TargetRecord& arm : static_cast<DNA*>(g_DNA)->armTargets)
                arm.health = 0.0f;
        }
        atArm = charging = engaged = 0;
        return;
    }
    // The reach of 2.1 is slightly more than the 2.0 at which Steer stops her, so she can butt
    // from where she halts.
    if (!prey || preyDistance >= GOAT_BUTT_REACH || attackCooldown > 0.0f) return;
    // The butt: her facing times the push, from where she stands.
    const RwV3d at = frame ? RwFrameGetMatrix(frame)->at : RwV3d{0.0f, 0.0f, 1.0f};
    prey->target.destroyed = 1;
    prey->target.hitOrigin = here;
    // Facing straight along z, at (0, 0, 1), gives a push of (0, 0, 20).
    prey->target.hitVector = {at.x * GOAT_BUTT_PUSH, at.y * GOAT_BUTT_PUSH, at.z * GOAT_BUTT_PUSH};
    prey->target.health -= GOAT_BUTT_DAMAGE;
    attackCooldown = GOAT_ATTACK_COOLDOWN;
    if (prey->target.health > 0.0f) {
        CreaturePlayAttached(attackSound, ActorFrame(actor));
        CreatureStopSound(idleSound);
        CreatureStopSound(defendSound);
    } else {
        // The charge ends with the kill; she does not look for a second enemy, and the next Update
        // turns her goal back to the player if she is following.
        engaged = charging = 0;
        prey = LevelLinkControlledObject();
    }
}

void GOAT::Steer(const RwV3d& here) {
    float heading = 0.0f;
    if (!charging && !following) {
        StopMove();
        CreatureStopSound(trotSound);
    } else {
        if (CreatureDistance(here, goal) > GOAT_GOAL_REACH) {
            Move(1.0f);
            CreaturePlayAttached(trotSound, ActorFrame(actor));
        } else {
            StopMove();
            CreatureStopSound(trotSound);
            if (g_LandedPorkChop) {
                if (g_DNA) {
                    const DNA* boss = static_cast<const DNA*>(g_DNA);
                    for (int32_t i = 0; i < LAB_BOSS_ARMS; ++i)
                        if (CreatureDistance(here, boss->armPos[i]) < GOAT_ARM_REACH) atArm = 1;
                }
                // Must come before FindTarget, which drops any prey it finds when charging is not
                // set. Clearing prey as well keeps an old target from surviving the search.
                charging = 1;
                prey = nullptr;
                FindTarget();
                AreaExplosion();
            }
        }
        heading = targetHeading;
    }
    TurnAxis(heading);
}

void GOAT::FindTarget() {
    const RwV3d here = CreaturePosition(this);
    // Starts above the engage range to mark that nothing was found. Enemies at 12 and then 8 leave
    // 8 as the best; a lone one at 20.5 is passed over, best stays 1000 and the controlled object
    // becomes the prey. Of two at equal distance the first listed wins.
    float best = 1000.0f;
    for (const ObjectArray* list : {&g_Chickens, &g_Zombies, &g_Mutants, &g_RoadMutants}) {
        for (int32_t i = 0; i < list->count; ++i) {
            OBJECT* member = list->data[i];
            if (!member || !CreatureAlive(member)) continue;
            const float d = CreatureDistance(here, CreaturePosition(member));
            if (d < best && d < GOAT_ENGAGE_RANGE) {
                best = d;
                prey = member;
            }
        }
    }
    if (best > GOAT_ENGAGE_RANGE || !prey || !charging) {
        prey = LevelLinkControlledObject();
        if (!atArm) charging = 0;
    }
}

void GOAT::PlaceAt(const RwMatrix* matrix) {
    // A dead goat is shown again at the matrix, but her capsule stays out so that it does not
    // block anything.
    if (!dead) CreatureBodyIntoWorld(this);
    if (actor) {
        actor->AddToWorld();
        actor->SetActive(1);
    }
    inWorld = 1;
    PlaceCreature(this, matrix);
}

void GOAT::Respawn() {
    if (g_LevelIndex == GOAT_PEN_LEVEL) {
        PlaceAt(&startMatrix);
        ResetState();
        following = 0;
        if (actor) {
            // Calls PlayAnim directly rather than PlayLooping, so the walk starts afresh even if
            // it was already the current animation.
            actor->PlayAnim(GOAT_ANIM_WALK);
            actor->SetLoop(1);
        }
    } else {
        OBJECT* controlled = LevelLinkControlledObject();
        RwMatrix behind = frame ? *RwFrameGetMatrix(frame) : startMatrix;
        if (controlled && controlled->frame) {
            behind = *RwFrameGetLTM(controlled->frame);
            // Height is kept, so a tilted facing does not lift or sink her. With the player at
            // (10, y, 10) facing (0, 0, 1), she lands at (10, y, 7). Without a controlled object
            // she comes back where her own frame stands.
            behind.pos = {behind.pos.x - behind.at.x * GOAT_RESPAWN_BEHIND, behind.pos.y,
                          behind.pos.z - behind.at.z * GOAT_RESPAWN_BEHIND};
            RwMatrixUpdate(&behind);
        }
        PlaceAt(&behind);
        ResetState();
        following = 1;
        PlayLooping(actor, GOAT_ANIM_IDLE);
    }
    // Brings the saved matrix in line with the new place, since Update refreshes it only after the
    // waiting and release returns.
    if (frame) savedMatrix = *RwFrameGetMatrix(frame);
}

int32_t GOAT::Reflect() { return CreatureWalkerReflect(this, actor, stepTime); }

int32_t GOAT::Unreflect() { return CreatureWalkerUnreflect(this, actor, stepTime, 1); }

int32_t GOAT::CheckVehicleHit(float) {
    // Being touched by a car sets the ragdoll but changes neither her health nor the dead flag
    // here.
    if (CreatureTouchedByCar(actor)) actor->SetRagdoll(1, 1, 1);
    return 1;
}

GOAT* Velmira() { return static_cast<GOAT*>(g_Velmira); }

void ReleaseVelmira() {
    // Only raises the flag; the walk itself is done by ReleaseWalk from her next Update on.
    if (GOAT* goat = Velmira()) goat->released = 1;
}

namespace {

// Constructs and creates her at the placement; the failed one is discarded.
GOAT* MakeGoat(SCENE* scene, const RwMatrix* placement) {
    char modelFolder[1024];
    CreatureModelFolder("Velmira", modelFolder, sizeof(modelFolder));
    auto* goat = new GOAT(scene);
    if (!FileCreature(goat, goat->Create(modelFolder, nullptr, 0, 0, placement), OBJECT_KIND_HUMAN, nullptr))
        return nullptr;
    g_Velmira = goat;
    return goat;
}

void GoatFound(const char* path, const char*, void* data) {
    RwMatrix placement = {};
    float extents[3] = {};
    // A placement that cannot be read is passed over and makes no goat. The extents are filled by
    // the reader but not used.
    if (!ReadPlacement(path, &placement, extents)) return;
    MakeGoat(static_cast<SCENE*>(data), &placement);
}

}  // namespace

int CreateGoat(SCENE* scene, const char* folder, int32_t) {
    Log("Loading Goat");
    // GoatFound returns nothing, so the result follows the scan's count and does not tell whether
    // each goat could be made.
    return ScanCreatureFolder("CreateGoat", folder, "Goat", "*.dff", GoatFound, scene) > 0 ? 1 : 0;
}

int CreateVelmira(SCENE* scene, const char*, int32_t) {
    Log("Loading Goat");
    // FindPlayer is asked only when there is no game mode; a game mode without a player makes the
    // loader return 0.
    const PLAYER* player = g_GameMode ? g_GameMode->player : FindPlayer();
    if (!player || !player->frame) return 0;
    // She comes in behind the player.
    RwMatrix placement = *RwFrameGetMatrix(player->frame);
    placement.pos = {placement.pos.x - placement.at.x * GOAT_RESPAWN_BEHIND, placement.pos.y,
                     placement.pos.z - placement.at.z * GOAT_RESPAWN_BEHIND};
    return MakeGoat(scene, &placement) ? 1 : 0;
}
