// The guard's behaviour: what it aims at, whether it sees it, its hurt reaction, the role
// steps, the fire decision, the weapon cycle and the head.
#include <cmath>
#include <cstring>

#include "app/game_link.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_v3d.h"
#include "engine/world/rw_atomic.h"
#include "game/creatures/creature.h"
#include "game/creatures/guard.h"
#include "game/level/actor.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "game/level/props/alarm.h"
#include "game/level/props/elevator.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/weapons/weapon_def.h"
#include "platform/crt/crt.h"

namespace {

constexpr int32_t SEQUENCE_LAB_BOSS = 14;  // the guards stand still while it runs
constexpr int32_t SEQUENCE_DEPUTY_TALK = 10;
constexpr int32_t PLANT_LEVEL = 3;
constexpr int32_t LAST_LEVEL_WITHOUT_RISE = 2;
constexpr float CLOSE_DISTANCE = 1.5f;       // nearer than this the guard notices the player
constexpr float CHAT_CLOSE_DISTANCE = 1.0f;  // ... a chatting guard
// Compared with the dot product of two directions of length one: 0.6 is about 53 degrees to either
// side, 0.4 about 66, 0.9 about 26 and 0.5 exactly 60.
constexpr float VIEW_DOT = 0.6f;             // the target inside the attacker's view cone
constexpr float WATCH_DOT = 0.4f;            // ... the control room's and the chat's
constexpr float SPOT_DOT = 0.9f;             // ... a lift guard's
constexpr float FIRE_DOT = 0.5f;             // the head faces the target enough to shoot
constexpr float POST_REACHED = 0.2f;
constexpr float POST_AHEAD_DOT = 0.25f;
constexpr float WALK_OUT = 11.0f;        // the first leg out of the lift, along the lift's at
constexpr float SECOND_LEG_SIDE = 5.0f;  // the second leg, along the right
constexpr float SECOND_LEG_AHEAD = 0.2f;
constexpr float FIRST_LEG_SECONDS = 6.0f;
constexpr float SECOND_LEG_SECONDS = 4.0f;
constexpr float RIFLE_WAIT = -3.5f;
constexpr float FIRST_WAIT = 0.0f;
// The lift timer starts at this value and walking needs it above zero, so these guards set out two
// seconds after the lift starts moving.
constexpr float OTHERS_WAIT = -2.0f;
constexpr float DEPUTY_SEARCH = 100.0f;
constexpr float DEPUTY_RANGE = 20.0f;
constexpr float AIM_LOW = 0.25f;  // chickens and the three-headed dog
constexpr float AIM_MONSTER = 1.0f;
constexpr float GREET_DISTANCE = 3.0f;
constexpr float GREET_SECONDS = 8.0f;
constexpr float TAUNT_SECONDS = 5.0f;
constexpr int32_t TAUNT_FIRST = 41;
constexpr int32_t TAUNT_SPAN = 6;
constexpr int32_t SCATTER_ODDS = 10;
constexpr int32_t SCATTER_THRESHOLD = 2;
constexpr int32_t SCATTER_DRAW = 50;
constexpr int32_t SCATTER_SHIFT = 100;
constexpr float SCATTER_SCALE = 0.04f;

GAMEMODE* Mode() { return g_GameMode; }

int32_t Paused() { return Mode() && Mode()->gamePaused ? 1 : 0; }

int32_t SequenceIs(int32_t sequence) { return Mode() && Mode()->currentSequence == sequence ? 1 : 0; }

// The kind test is what makes the cast valid. In a car the controlled object is no player, so the
// result is null.
const PLAYER* PlayerOf(const OBJECT* controlled) {
    return controlled && controlled->kind == OBJECT_KIND_PLAYER ? static_cast<const PLAYER*>(controlled) : nullptr;
}

// Gives 0 while the player drives, so the steps that react to a shot don't notice one fired from a
// car.
int32_t PlayerFiring(const OBJECT* controlled) {
    const PLAYER* player = PlayerOf(controlled);
    return player && player->shotFired ? 1 : 0;
}

int32_t Playing(SoundRecord* sound) { return g_SoundSystem && sound && g_SoundSystem->IsPlaying(sound) ? 1 : 0; }

VoiceSet* DeputyVoices() { return Mode() ? &Mode()->voiceSets[GUARD_DEPUTY_VOICE_SET] : nullptr; }

float Dot(const RwV3d& a, const RwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

RwV3d Moved(const RwV3d& p, const RwV3d& along, float by) {
    return {p.x + along.x * by, p.y + along.y * by, p.z + along.z * by};
}

// Prefers the head's own frame and falls back to the frame of the head atomic. Null is a normal
// result that callers test for.
RwFrame* HeadFrame(const Actor* actor) {
    if (!actor) return nullptr;
    if (actor->headFrame) return actor->headFrame;
    return actor->headAtomic ? RwAtomicGetFrame(actor->headAtomic) : nullptr;
}

// The file-name part of a path.
const char* FileNamePart(const char* path) {
    // Only backslashes separate folders here. A path without one is returned whole, and null
    // becomes an empty string.
    const char* slash = path ? std::strrchr(path, '\\') : nullptr;
    return slash ? slash + 1 : (path ? path : "");
}

}  // namespace

// ---- Small steps --------------------------------------------------------------------------

CreatureWeapon GUARD::WeaponView() {
    // The view mostly holds addresses of this guard's fields, so what the shared weapon code
    // writes to the cooldown, reload or draw request lands in the guard itself. It is rebuilt for
    // each use and must not outlive the guard.
    CreatureWeapon view = {};
    view.record = &weapon;
    view.actor = actor;
    view.frame = frame;
    view.cooldown = &weaponTimer;
    view.reloading = &reloadPending;
    view.drawRequest = &drawRequest;
    view.stowRequest = nullptr;
    view.headAt = &headForward;
    view.headToTarget = &headToTarget;
    view.target = &prey;
    view.aimHeight = &aimHeight;
    view.scatter = CREATURE_SCATTER_XYZ;
    view.soundFollows = 1;
    view.flashOnBody = 1;
    return view;
}

// One entry for drawing and firing: a caller that wants the weapon out sets drawRequest first,
// while TryFire calls it as it is.
void GUARD::WeaponStep() {
    const CreatureWeapon view = WeaponView();
    CreatureWeaponCycle(&view);
}

void GUARD::PlayLooping(int32_t index) {
    // Leaving early when the animation is already current keeps a call in every frame from
    // restarting it at its first frame.
    if (!actor || index == CREATURE_ANIM_MISSING || actor->currentAnimIndex == index) return;
    actor->PlayAnim(index);
    actor->SetLoop(1);
}

void GUARD::LoopIdle() { PlayLooping(weapon.idle.index); }

// Hostile at once: the weapon comes out.
void GUARD::Alert() {
    // The draw request must be set before WeaponStep, which passes its address to the weapon
    // cycle.
    role |= GUARD_ROLE_ALERTED;
    drawRequest = 1;
    WeaponStep();
}

// A voice line: only when it exists, no scripted sequence runs and it is not playing
// already; attached to the frame or played at the guard's position.
int32_t GUARD::Say(SoundRecord* sound, int32_t attached) {
    // Returns 1 only when the sound was really started. A null sound is accepted, so callers may
    // pass an empty voice slot.
    if (!sound || !g_SoundSystem || CreatureSequenceRunning() || g_SoundSystem->IsPlaying(sound) || !frame) return 0;
    if (attached) {
        g_SoundSystem->PlayAttached(sound, frame);
    } else {
        RwV3d at = CreaturePosition(this);
        g_SoundSystem->PlayAt(sound, &at);
    }
    // Starts the mouth only; the end of Update stops it when the watched sounds are silent, except
    // for chat guards, which ChatStep handles.
    if (actor) actor->StartTalking();
    return 1;
}

void GUARD::StopChat() {
    // The talking test limits the call to the game mode to a guard that is actually speaking, so
    // this can be called in every frame.
    if (!actor || !actor->talking) return;
    actor->StopTalking();
    if (Mode()) Mode()->PlayGuardChat(nullptr, 0, 0, nullptr);
}

// Refreshes the two directions behind the view tests: where the head points and where the target
// lies from it. Without a head frame the body's facing and position stand in.
void GUARD::ComputeHead() {
    RwFrame* head = HeadFrame(actor);
    RwV3d from = CreaturePosition(this);
    if (head) {
        const RwMatrix* world = RwFrameGetWorldMatrix(head);
        headForward = world->at;
        from = world->pos;
    } else if (frame) {
        headForward = RwFrameGetMatrix(frame)->at;
    }
    if (!prey || !prey->frame) return;
    const RwV3d there = CreaturePosition(prey);
    RwV3d to = {there.x - from.x, there.y - from.y, there.z - from.z};
    // RwV3dNormalize returns the length before scaling. At zero length, as with no target above,
    // the last direction is kept.
    if (RwV3dNormalize(&to, &to) > 0.0f) headToTarget = to;
}

// The aim point and what follows from it: direction, distance and heading.
void GUARD::AimAtTarget() {
    if (!prey || !prey->frame || !frame) {
        // 1000 lies beyond both sight ranges, 20 and 50, so the role steps treat a missing target
        // as out of range. Direction and heading keep their last values.
        targetDistance = GUARD_NO_TARGET_DISTANCE;
        return;
    }
    RwV3d aim = CreaturePosition(prey);
    // Only a deputy's aim point is raised by aimHeight here; a guard measures to the target's
    // position itself.
    if (isDeputy) {
        aim.y += aimHeight;
        // The remainders 3 to 9 pass, so seven draws in ten change the aim. The second draw gives
        // -100 to -51; on foot, with aimHeight 0.4, that lowers the aim by 1.6 down to 0.816.
        if (prey == LevelLinkControlledObject() && crt_rand() % SCATTER_ODDS > SCATTER_THRESHOLD) {
            aim.y += static_cast<float>(crt_rand() % SCATTER_DRAW - SCATTER_SHIFT) * aimHeight * SCATTER_SCALE;
        }
    }
    const RwV3d here = CreaturePosition(this);
    RwV3d d = {aim.x - here.x, aim.y - here.y, aim.z - here.z};
    targetDistance = std::sqrt(Dot(d, d));
    // Skipped at distance zero, which would divide by zero; the old direction stays.
    if (targetDistance > 0.0f) targetDir = {d.x / targetDistance, d.y / targetDistance, d.z / targetDistance};
    targetHeading = HeadingOfDirection(&targetDir, targetHeading);
}

// Tests for obstacles only; whether the head faces the target is checked by the callers. The line
// starts one unit ahead of the guard's position.
int32_t GUARD::CanSeeTarget() const {
    if (!prey || !prey->frame || !frame) return 0;
    const RwMatrix* own = RwFrameGetMatrix(frame);
    const RwV3d start = Moved(own->pos, own->at, 1.0f);
    const RwV3d end = CreaturePosition(prey);
    const float length = CreatureDistance(start, end);
    // The probe works against the squared length: for a target 10 units away the seed is 100, and
    // a smaller result means something was hit on the way. Without a collision world the target
    // counts as visible.
    const float seed = length * length;
    RwWorld* world = CreatureCollisionWorld(scene);
    if (!world) return 1;
    return ProbeLine(world, &start, &end, seed, nullptr) >= seed ? 1 : 0;
}

// Walks straight on to the post while it lies ahead, else stands; with turn it turns
// toward the post as it goes.
void GUARD::WalkToPost(int32_t turn) {
    if (!frame) return;
    const RwMatrix* own = RwFrameGetMatrix(frame);
    RwV3d to = {post.pos.x - own->pos.x, post.pos.y - own->pos.y, post.pos.z - own->pos.z};
    const float length = std::sqrt(Dot(to, to));
    if (turn && length > POST_REACHED) TurnAxis(HeadingOfDirection(&to, targetHeading));
    // The vector isn't normalised, so the product is the distance ahead: without turning the guard
    // walks while the post is more than 0.25 units in front. With turning, only the 0.2 reach ends
    // the walk.
    if (length > POST_REACHED && (turn || Dot(to, own->at) > POST_AHEAD_DOT)) {
        const int32_t walk = anims[GUARD_ANIM_WALK];
        if (actor && walk != CREATURE_ANIM_MISSING && actor->currentAnimIndex != walk) {
            actor->PlayAnim(walk);
            actor->PlayReverse(1);
            actor->SetLoop(1);
        }
        Move(1.0f);
    } else {
        LoopIdle();
        StopMove();
    }
}

// ---- Role steps ---------------------------------------------------------------------------

void GUARD::InformantStep(float) { LoopIdle(); }

// Range alone wakes a sentry, without a sight test, but TryFire still asks for sight before a
// shot. Leaving the range clears the alerted bit, so coming back draws the weapon again.
void GUARD::SentryStep(float) {
    if (!(targetDistance < sightRange)) {
        role &= ~GUARD_ROLE_ALERTED;
        StopTurn();
    } else {
        // The weapon comes out the first time the target comes in range.
        if (!(role & GUARD_ROLE_ALERTED)) Alert();
        TurnAxis(targetHeading);
    }
    if (frame) RwFrameMarkDirty(frame);
}

void GUARD::AttackStep(float dt) {
    if (role & GUARD_ROLE_CONTROL) {
        // Code that gives a control-room guard the attacker bit must also set alarmTimer, as
        // ControlRoomStep and ReactToHurt do, or the alarm goes off in the next frame. The
        // countdown ignores sight and range, but it stops with the guard's death, since Update
        // then no longer gets here.
        if (alarmTimer <= 0.0f) g_AlarmRaised = 1;
        alarmTimer -= dt;
    }
    // An alarm guard neither turns nor looks until the alarm. A hit still alerts it through
    // ReactToHurt, and Update then lets it fire.
    if ((role & GUARD_ROLE_ALARM) && !g_AlarmRaised) return;
    if (!(targetDistance < sightRange)) {
        role &= ~GUARD_ROLE_ALERTED;
        StopTurn();
    } else {
        OBJECT* controlled = LevelLinkControlledObject();
        // Three things alert the guard within range: a shot on the plant level, the player seen
        // while firing or inside the view cone, or plain closeness. Once set, the role bit lasts
        // until the target is out of range.
        bool alerted = (role & GUARD_ROLE_ALERTED) != 0;
        // On the plant the first shot is heard, seen or not.
        if (g_LevelIndex == PLANT_LEVEL && PlayerFiring(controlled)) alerted = true;
        if (canSee && (PlayerFiring(controlled) || Dot(headForward, headToTarget) > VIEW_DOT)) alerted = true;
        if (alerted || targetDistance < CLOSE_DISTANCE) {
            if (!(role & GUARD_ROLE_ALERTED)) Alert();
            TurnAxis(targetHeading);
        }
    }
    // Decides in Update whether the head sweeps or follows the target.
    calm = (role & GUARD_ROLE_ALERTED) ? 0 : 1;
    if (frame) RwFrameMarkDirty(frame);
}

// Peace needs three things: the deputy isn't alerted, wasn't shot by the player itself, and no
// deputy was shot at all. A jailed deputy is exempt from the last.
void GUARD::DeputyAttackStep(float) {
    GAMEMODE* mode = Mode();
    const bool deputyShot = mode && mode->deputyShot;
    if (!(targetDistance < sightRange)) {
        role &= ~GUARD_ROLE_ALERTED;
        StopTurn();
    } else if (!(role & GUARD_ROLE_ALERTED) && !shotByPlayer && (!deputyShot || inJail)) {
        // At peace: the idle pose, the weapon away, a greeting for the player close by.
        if (actor && weapon.idle.index != CREATURE_ANIM_MISSING && actor->currentAnimIndex != weapon.idle.index) {
            actor->PlayAnim(weapon.idle.index);
            actor->SetLoop(1);
            actor->ShowWeapon(0);
        }
        OBJECT* controlled = LevelLinkControlledObject();
        if (mode && controlled && controlled->frame) {
            const RwV3d there = CreaturePosition(controlled);
            // The greeting timer belongs to the game mode, so one deputy's greeting also holds
            // back the others.
            if (IsWithinHorizontalDistance(&there, GREET_DISTANCE) && mode->deputyGreetTimer <= 0.0f) {
                const VoiceSet* set = DeputyVoices();
                if (set && set->idle1 && g_SoundSystem && frame) g_SoundSystem->PlayAttached(set->idle1, frame);
                if (actor) actor->StartTalking();
                mode->deputyGreetTimer = GREET_SECONDS;
                if (mode->tauntTimer < 0.0f && mode->tauntEnabled) {
                    mode->tauntTimer = TAUNT_SECONDS;
                    mode->tauntId = DrawQuipApart(TAUNT_FIRST, TAUNT_SPAN, mode->tauntId);
                }
            }
        }
    } else {
        // Does the work of Alert but shows the weapon first, because the peaceful branch hides it.
        if (!(role & GUARD_ROLE_ALERTED)) {
            role |= GUARD_ROLE_ALERTED;
            drawRequest = 1;
            if (actor) actor->ShowWeapon(1);
            WeaponStep();
        }
        TurnAxis(targetHeading);
    }
    calm = (role & GUARD_ROLE_ALERTED) ? 0 : 1;
    if (frame) RwFrameMarkDirty(frame);
}

// Picks the nearest monster first, then weighs the player against it. Each list has its own range
// and aim height, and the helper receives the addresses of best, prey and aimHeight to fill in.
void GUARD::ChooseDeputyTarget() {
    const CreatureTargetList lists[] = {{&g_Chickens, DEPUTY_RANGE, AIM_LOW, 0},
                                        {&g_Zombies, DEPUTY_RANGE, AIM_MONSTER, 0},
                                        {&g_Mutants, DEPUTY_RANGE, AIM_MONSTER, 0},
                                        {&g_RoadMutants, DEPUTY_RANGE, AIM_MONSTER, 0},
                                        {&g_Cerebrus, DEPUTY_RANGE, AIM_LOW, 0}};
    float best = DEPUTY_SEARCH;
    // A monster taken while at peace brings the weapon out (or up, when it shows).
    const CreatureTargetTaken taken = [](void* owner) {
        auto* self = static_cast<GUARD*>(owner);
        if (self->role & GUARD_ROLE_ALERTED) return;
        self->role |= GUARD_ROLE_ALERTED;
        if (!self->actor) return;
        // A hidden weapon is drawn; one already shown is raised by holding the first frame of the
        // fire animation.
        if (!self->actor->weaponShown) {
            self->drawRequest = 1;
            self->WeaponStep();
            self->actor->ShowWeapon(1);
        } else if (self->weapon.fire.index != CREATURE_ANIM_MISSING) {
            self->actor->PlayForward();
            self->actor->PlayAnim(self->weapon.fire.index);
            self->actor->HoldFirstFrame();
        }
    };
    FindNearestTarget(this, lists, static_cast<int32_t>(sizeof(lists) / sizeof(lists[0])), &best, &prey, &aimHeight,
                      taken, this);
    OBJECT* controlled = LevelLinkControlledObject();
    if (!controlled || !controlled->frame) return;
    const bool hostile = shotByPlayer || (Mode() && Mode()->deputyShot && !inJail);
    const bool nearer = CreatureDistance(CreaturePosition(controlled), CreaturePosition(this)) < best;
    // The player becomes the target when hostile and nearer than the best monster, or when there
    // is no target at all. The second case gives a peaceful deputy someone to measure the distance
    // to.
    if (!((hostile && nearer) || !prey)) return;
    prey = controlled;
    if (hostile && !(role & GUARD_ROLE_ALERTED)) {
        taken(this);
    } else if (!hostile && (role & GUARD_ROLE_ALERTED)) {
        // Stands down after a fight: once the monster is dead Update clears prey, the choice falls
        // on the player, and a deputy with no quarrel puts the weapon away.
        role &= ~GUARD_ROLE_ALERTED;
        if (actor) actor->ShowWeapon(0);
        LoopIdle();
    }
    aimHeight = controlled->kind == OBJECT_KIND_CAR ? GUARD_AIM_IN_CAR : GUARD_AIM_ON_FOOT;
}

// Runs until the guard gains the attacker bit, since Update tests that bit first. AttackStep then
// takes over and counts down the alarm timer set here.
void GUARD::ControlRoomStep(float) {
    OBJECT* controlled = LevelLinkControlledObject();
    const bool within = targetDistance < sightRange;
    const auto spotted = [this]() {
        drawRequest = 1;
        role |= GUARD_ROLE_ATTACKER | GUARD_ROLE_ALERTED;
        WeaponStep();
        alarmTimer = GUARD_ALARM_SEEN;
        Say(voice[GUARD_VOICE_ALERT], 1);
    };
    // A shot within range is enough, even unseen.
    if (within && PlayerFiring(controlled)) {
        spotted();
    } else if (within) {
        // A player close by starts the 12 second countdown without drawing the weapon. If the
        // sight test below also succeeds in this frame, spotted shortens it to 9.
        if (!(role & GUARD_ROLE_ALERTED) && targetDistance < CLOSE_DISTANCE) {
            role |= GUARD_ROLE_ATTACKER;
            alarmTimer = GUARD_ALARM_CLOSE;
            Say(voice[GUARD_VOICE_ALERT], 1);
        }
        if (canSee) {
            if (Dot(headForward, headToTarget) > WATCH_DOT) spotted();
            if (g_LevelIndex == PLANT_LEVEL) WalkToPost(0);
        }
    }
}

void GUARD::ElevatorStep(float dt) {
    OBJECT* controlled = LevelLinkControlledObject();
    const bool within = targetDistance < sightRange;
    // Replaces the role instead of adding to it, which drops the lift and walking bits; from the
    // next frame Update runs AttackStep.
    const auto attack = [this](uint32_t newRole) {
        role = newRole;
        StopMove();
        drawRequest = 1;
        WeaponStep();
    };
    if (within && canSee && PlayerFiring(controlled)) {
        if (role & GUARD_ROLE_WALK_OUT) StopMove();
        attack(GUARD_ROLE_ATTACKER | GUARD_ROLE_ALERTED);
        return;
    }
    if (!elevator) return;
    // The second leg is for the guards whose placement file is numbered with a 1.
    const bool secondLeg = std::strchr(FileNamePart(folder), '1') != nullptr;
    const bool rifle = weapon.type == GUARD_RIFLE_ROW;
    // Fires when the lift moves and neither walking bit is set, so the goal isn't moved again in
    // every frame. The post becomes a point 11 units along the guard's own facing.
    if (elevator->velocity != 0.0f && !(role & (GUARD_ROLE_WALK_OUT | GUARD_ROLE_SECOND_LEG))) {
        elevatorTimer = rifle ? RIFLE_WAIT : (secondLeg ? FIRST_WAIT : OTHERS_WAIT);
        RwMatrix body = frame ? *RwFrameGetMatrix(frame) : startMatrix;
        post = body;
        post.pos = Moved(body.pos, body.at, WALK_OUT);
        // The pistols walk out; the rifles hold the lift.
        role |= rifle ? GUARD_ROLE_ATTACKER : GUARD_ROLE_WALK_OUT;
    }
    const bool spots = canSee && Dot(headForward, headToTarget) > SPOT_DOT;
    if ((role & GUARD_ROLE_WALK_OUT) && !(role & GUARD_ROLE_SECOND_LEG)) {
        // The time limit ends the leg, whether or not the post was reached. A guard starting at -2
        // attacks about 8 seconds after the lift moved; one with a second leg starts at 0, turns
        // off after 6 and attacks after 4 more.
        if (elevatorTimer > FIRST_LEG_SECONDS) {
            if (secondLeg) {
                RwMatrix body = frame ? *RwFrameGetMatrix(frame) : startMatrix;
                post = body;
                post.pos = Moved(Moved(body.pos, body.right, SECOND_LEG_SIDE), body.at, SECOND_LEG_AHEAD);
                elevatorTimer = 0.0f;
                role |= GUARD_ROLE_SECOND_LEG;
            } else {
                attack(GUARD_ROLE_ATTACKER);
                return;
            }
        } else if (elevatorTimer > 0.0f && within) {
            WalkToPost(0);
            if (spots) {
                attack(GUARD_ROLE_ATTACKER | GUARD_ROLE_ALERTED);
                return;
            }
        }
    } else if (role & GUARD_ROLE_SECOND_LEG) {
        if (elevatorTimer > SECOND_LEG_SECONDS) {
            attack(GUARD_ROLE_ATTACKER);
            return;
        }
        if (elevatorTimer > 0.0f && within) {
            // The second post lies 5 units to the side, so the guard has to turn toward it as it
            // walks.
            WalkToPost(1);
            if (spots) {
                attack(GUARD_ROLE_ATTACKER | GUARD_ROLE_ALERTED);
                return;
            }
        }
    }
    if (role & (GUARD_ROLE_WALK_OUT | GUARD_ROLE_SECOND_LEG)) elevatorTimer += dt;
}

void GUARD::ChatStep(float dt) {
    OBJECT* controlled = LevelLinkControlledObject();
    const bool firing = PlayerFiring(controlled) != 0;
    // Disturbed: an attacker now, its weapon coming out.
    const auto disturbed = [this]() {
        // The chat bit stays, but Update tests the attacker bit first, so AttackStep takes over
        // from the next frame.
        role |= GUARD_ROLE_ATTACKER;
        if (!(role & GUARD_ROLE_ALERTED)) Alert();
        StopChat();
    };
    if (g_AlarmRaised) {
        disturbed();
        return;
    }
    if (targetDistance < sightRange) {
        if (canSee && Dot(headForward, headToTarget) > WATCH_DOT && firing) {
            // Assigned, not added: this loses the chat bit, and with it the guard's exemption in
            // AllDown.
            role = GUARD_ROLE_ATTACKER | GUARD_ROLE_ALERTED;
            drawRequest = 1;
            WeaponStep();
            StopChat();
        } else if (!CreatureSequenceRunning()) {
            // Time counts only within range and outside scripted sequences. A timer starting at 10
            // reaches its first line after 10 seconds, falls to 0, moves the mouth for 3 and
            // speaks again after 20.
            chatTimer += dt;
            if (chatTimer > GUARD_CHAT_SECONDS) {
                chatTimer = 0.0f;
                if (actor) actor->StartTalking();
                if (Mode()) Mode()->PlayGuardChat(nullptr, 1, 0, frame);
            } else if (chatTimer > GUARD_CHAT_TALK_SECONDS && actor) {
                actor->StopTalking();
            }
        }
        if (!(role & GUARD_ROLE_ALERTED) && targetDistance < CHAT_CLOSE_DISTANCE) disturbed();
    } else {
        StopChat();
    }
    // A shot is heard through walls at up to half the sight range, 10 units; from there to 20 the
    // target must also be visible.
    if (firing && (targetDistance < sightRange * 0.5f || (targetDistance < sightRange && canSee))) disturbed();
}

void GUARD::TryFire(float) {
    OBJECT* controlled = LevelLinkControlledObject();
    // Nobody to shoot at, or the player is down.
    if (!controlled) return;
    // Looks at the controlled player, not at prey, so a deputy also holds fire on monsters while
    // the player is dead.
    if (const PLAYER* player = PlayerOf(controlled); player && player->dead) return;
    if (!canSee || !(targetDistance < weapon.shootDistance)) return;
    // Waiting for the current animation to finish keeps a shot from cutting off a draw, a reload
    // or the previous shot.
    if (Dot(headForward, headToTarget) > FIRE_DOT && CreatureAnimFinished(actor)) WeaponStep();
}

// Passes the addresses of headAngle and headSweep so that both carry over between frames.
// TrackHead uses the same fields, so a switch between sweeping and tracking goes on from the
// current angle.
void GUARD::ScanHead(float dt) {
    RwFrame* head = HeadFrame(actor);
    if (!head) return;
    const CreatureHead view = {head, &headRest, &headAngle, &headSweep};
    CreatureHeadSweep(&view, dt);
    if (frame) RwFrameMarkDirty(frame);
}

void GUARD::TrackHead(float dt) {
    RwFrame* head = HeadFrame(actor);
    if (!head) return;
    const CreatureHead view = {head, &headRest, &headAngle, &headSweep};
    CreatureHeadTrack(&view, &headToTarget, dt, CREATURE_HEAD_CLAMP);
}

// ---- The hurt reaction --------------------------------------------------------------------

void GUARD::ReactToHurt() {
    // Update calls this before it picks a role step, so a role changed here takes effect in the
    // same frame.
    const bool byPlayer = TargetPlayerHit(target) != 0;
    VoiceSet* deputies = DeputyVoices();
    SoundRecord* defend2 = deputies ? deputies->defend2 : nullptr;
    if (!(role & GUARD_ROLE_ALERTED)) {
        // A sentry keeps its own step and range. For the others, even the informant with role 0,
        // the attacker bit leads to an attack step.
        if (!(role & GUARD_ROLE_SENTRY)) role |= GUARD_ROLE_ATTACKER;
        Alert();
        // A hit by the player turns the deputies hostile only if the victim wasn't alerted yet:
        // shotByPlayer marks this one, deputyShot the rest. One already fighting just answers with
        // its voice.
        if (isDeputy && byPlayer) {
            shotByPlayer = 1;
            if (Mode()) Mode()->deputyShot = 1;
        }
        if ((role & GUARD_ROLE_CONTROL) && !knockedDown && !dead) {
            // Set along with the attacker bit, as AttackStep would otherwise find the timer at
            // zero and raise the alarm at once.
            alarmTimer = GUARD_ALARM_SEEN;
            Say(voice[GUARD_VOICE_ALERT], 1);
        } else {
            Say(isDeputy && byPlayer ? defend2 : voice[GUARD_VOICE_DEFEND], 0);
        }
    } else if (isDeputy && byPlayer) {
        Say(defend2, 0);
    } else {
        Say(voice[GUARD_VOICE_DEFEND], 1);
    }
}

// ---- The frame ----------------------------------------------------------------------------

int32_t GUARD::Update(float dt) {
    if (SequenceIs(SEQUENCE_LAB_BOSS)) return 1;
    // Cleared before the role steps, so last frame's movement doesn't carry over once a step stops
    // asking for it.
    controls.moveAxis = 0.0f;
    controls.turnAxis = 0.0f;
    controls.flags &= ~CF_TURN_AXIS;
    if (!enabled) return 1;

    // Without a camera the guard measures to itself, gets distance 0 and stays in the worlds.
    RwV3d cameraPosition = CreaturePosition(this);
    if (scene && scene->camera && RwCameraGetFrame(scene->camera)) {
        cameraPosition = RwFrameGetWorldMatrix(RwCameraGetFrame(scene->camera))->pos;
    }
    // Comes before the pause test, so guards join and leave the worlds by distance even while the
    // game is paused.
    GateByDistance(CreatureDistance(cameraPosition, CreaturePosition(this)));
    if (Paused()) return 1;

    if (target.destroyed && !dead) {
        // Die must come first, because it switches on the ragdoll that the force then pushes. The
        // hit is cleared only after it was used.
        Die();
        if (actor) actor->AddRagdollForce(&target.hitVector, &target.hitOrigin);
        target.destroyed = 0;
        target.hitOrigin = {};
        target.hitVector = {};
        return 1;
    }
    // Runs before the inWorld test, so a corpse that left the worlds still counts down. Below zero
    // it rises on levels above 2, or on any level if it is a deputy.
    if (deathTimer > 0.0f) {
        deathTimer -= dt;
        if (deathTimer >= 0.0f) {
            if (actor) actor->Update(dt);
        } else if (g_LevelIndex > LAST_LEVEL_WITHOUT_RISE || isDeputy) {
            Rise();
        } else {
            deathTimer = 0.0f;  // stays down
        }
        return 1;
    }
    // A dead guard does nothing more.
    if (dead) return 1;
    if (frame) savedMatrix = *RwFrameGetMatrix(frame);
    if (!inWorld) return 1;
    if (isDeputy && Mode() && Mode()->missionFlagC) {
        // The town is overrun: every deputy falls.
        Die();
        return 1;
    }

    idleTimer -= dt;
    weaponTimer -= dt;
    retargetTimer += dt;
    OBJECT* controlled = LevelLinkControlledObject();
    if (!isDeputy) {
        // A guard always aims at what the player controls; only deputies choose among targets.
        prey = controlled;
        if (controlled) aimHeight = controlled->kind == OBJECT_KIND_CAR ? GUARD_AIM_IN_CAR : GUARD_AIM_ON_FOOT;
    } else {
        if (prey && prey->target.health <= 0.0f) prey = nullptr;
        // Searches twice a second, or at once when the target is gone. ComputeHead follows so that
        // the view tests in this frame already use the new target.
        if (retargetTimer >= GUARD_RETARGET_SECONDS || !prey) {
            ChooseDeputyTarget();
            retargetTimer = 0.0f;
            ComputeHead();
        }
    }
    // Distance, heading and sight must be fresh before the hurt reaction and the role steps, which
    // all build on them.
    AimAtTarget();
    canSee = static_cast<uint32_t>(CanSeeTarget());
    if (target.startHealth != target.health) ReactToHurt();

    // The order of the tests is the rule behind the role changes: sentry comes before attacker,
    // and attacker before lift, control room and chat. Adding the attacker bit therefore moves
    // those last three to an attack step without clearing their own bit.
    if (role == GUARD_ROLE_INFORMANT) {
        InformantStep(dt);
    } else if (role & GUARD_ROLE_SENTRY) {
        SentryStep(dt);
    } else if (role & GUARD_ROLE_ATTACKER) {
        if (isDeputy) {
            DeputyAttackStep(dt);
        } else {
            AttackStep(dt);
        }
    } else if (role & GUARD_ROLE_ELEVATOR) {
        ElevatorStep(dt);
    } else if (role & GUARD_ROLE_CONTROL) {
        ControlRoomStep(dt);
    } else if (role & GUARD_ROLE_CHAT) {
        ChatStep(dt);
    }
    if (role & GUARD_ROLE_ALERTED) TryFire(dt);
    // Marks this frame's damage as handled. A drop from 12 to 9 leads to one reaction, not one in
    // every later frame.
    target.startHealth = target.health;

    if (!inWorld || knockedDown || dead) return 1;
    // Applies when the player controls something other than the figure on foot, such as a car; the
    // guard itself is excluded.
    if (controlled && controlled->kind != OBJECT_KIND_PLAYER && controlled != this &&
        ObjectBoxesOverlap(this, controlled)) {
        // Run over, whatever the speed.
        Die();
        return 1;
    }
    if (!controlled) return 1;
    if (idleTimer < 0.0f && actor && CreatureAnimFinished(actor) && weapon.idle.index != CREATURE_ANIM_MISSING) {
        actor->PlayAnim(weapon.idle.index);
        actor->HoldLastFrame();
    }
    if (actor && !CreatureAnimFinished(actor) &&
        ((weapon.reload.index != CREATURE_ANIM_MISSING && actor->currentAnimIndex == weapon.reload.index) ||
         (weapon.fire.index != CREATURE_ANIM_MISSING && actor->currentAnimIndex == weapon.fire.index))) {
        // Restarted while a shot or reload plays, so the idle pose returns about 10 seconds after
        // the last of them.
        idleTimer = idleDelay;
    }
    const CreatureWeapon view = WeaponView();
    CreatureWeaponAnimate(&view, dt, anims[GUARD_ANIM_WALK], anims[GUARD_ANIM_RUN]);
    if (emitters.count > 0) UpdateEmitters(dt);
    // calm is written only by the two attack steps and starts at 0. A sentry, or a lift,
    // control-room or chat guard not yet attacking, therefore gets neither the sweep nor the
    // tracking.
    if (calm) {
        ScanHead(dt);
    } else if (targetDistance < sightRange && (role & GUARD_ROLE_ATTACKER)) {
        TrackHead(dt);
    }
    // Comes after the head was moved, so the next frame's view tests use the pose set here.
    ComputeHead();

    // Ends the mouth movement once none of the guard's voices plays any more. A deputy also keeps
    // talking during its scripted talk, and its greeting is checked separately because it has no
    // slot in voice.
    if (!(role & GUARD_ROLE_CHAT) && actor && actor->talking) {
        bool speaking = false;
        if (isDeputy) {
            const VoiceSet* set = DeputyVoices();
            speaking = (set && Playing(set->idle1)) || Playing(voice[GUARD_VOICE_OFFENSE]) ||
                       Playing(voice[GUARD_VOICE_DEFEND]) || SequenceIs(SEQUENCE_DEPUTY_TALK);
        } else {
            for (SoundRecord* v : voice)
                speaking = speaking || Playing(v);
        }
        if (!speaking) actor->StopTalking();
    }
    return 1;
}
