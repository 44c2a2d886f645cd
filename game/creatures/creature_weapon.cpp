/*
 * Gives a creature a weapon record, runs its firing, reloading and drawing, turns its head and
 * finds its targets. SetupCreatureWeapon fills the record first, since the cycle reads its
 * animation indexes, clip counts and muzzle frame. CreatureWeaponCycle starts one action per call,
 * while CreatureWeaponAnimate advances the actor and calls the cycle itself when a weapon in the
 * reloading state is ready for its next action. Cooldown, reloading flag and requests are reached
 * through pointers in CreatureWeapon, so they belong to the caller and outlast the call. The head
 * directions given there decide whether a shot is aimed.
 */
#include "game/creatures/creature_weapon.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_v3d.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "game/creatures/creature.h"
#include "game/effects/particle_def.h"
#include "game/effects/particle_emitter.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/play/gamemode.h"
#include "game/play/weapons/firing.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/weapon_calls.h"
#include "game/play/weapons/weapon_def.h"
#include "platform/crt/crt.h"

namespace {

constexpr float SCATTER_SCALE = 0.04f;
constexpr int32_t SCATTER_DRAW = 50;
constexpr int32_t SCATTER_SHIFT = 100;
constexpr int32_t SCATTER_ODDS = 10;
constexpr float AIM_RANDOM_STEP = 0.01f;
constexpr float HEAD_SWEEP_DEGREES = 45.0f;
constexpr float HEAD_SWEEP_LIMIT = 45.0f;
constexpr float HEAD_TRACK_LIMIT = 60.0f;
constexpr float HEAD_TRACK_SPEED = 360.0f;
constexpr RwV3d WORLD_UP = {0.0f, 1.0f, 0.0f};
constexpr RwV3d HEAD_AXIS = {1.0f, 0.0f, 0.0f};

// Indexes outside the actor's list count as a missing animation, and the callers then fall back on
// the cooldown for their timing.
bool HasAnim(const Actor* actor, int32_t index) { return actor && index >= 0 && index < actor->anims.count; }

// The position in the frame's own matrix, relative to its parent. The muzzle, which hangs below
// the body, is read through the world matrix instead.
const RwV3d& FramePosition(RwFrame* frame) { return RwFrameGetMatrix(frame)->pos; }

// A matrix at from looking at to: right = up x at, up = at x right (a vertical line takes
// the world x as its right).
RwMatrix LookAt(const RwV3d* from, const RwV3d* to) {
    RwMatrix m = {};
    RwV3d at = {to->x - from->x, to->y - from->y, to->z - from->z};
    // Two equal points give no direction, so the world z is taken. The negated test also catches a
    // length that is not a number.
    if (!(RwV3dNormalize(&at, &at) > 0.0f)) at = {0.0f, 0.0f, 1.0f};
    RwV3d right;
    RwV3dCrossProduct(&right, &WORLD_UP, &at);
    if (!(RwV3dNormalize(&right, &right) > 0.0f)) right = {1.0f, 0.0f, 0.0f};
    RwV3d up;
    RwV3dCrossProduct(&up, &at, &right);
    RwV3dNormalize(&up, &up);
    m.right = right;
    m.up = up;
    m.at = at;
    m.pos = *from;
    // The axes were written directly, so the matrix flags have to be brought up to date before the
    // matrix is used.
    RwMatrixUpdate(&m);
    return m;
}

SoundRecord* CreatureSound(SoundRecord* const* sounds, int32_t slot) {
    if (!g_GameMode || slot < 0 || slot >= CREATURE_WEAPON_SOUNDS) return nullptr;
    return sounds[slot];
}

// The flash of effect system 8 and the smoke of the last live definition at the muzzle.
void MuzzleEffects(const CreatureWeapon* w, const WeaponDef* row) {
    RwFrame* muzzle = w->record->muzzleFrame;
    if (!muzzle) return;
    // A copy, because the position and axes are changed below and the frame must keep its own
    // matrix.
    RwMatrix flash = *RwFrameGetWorldMatrix(muzzle);
    // The flash then takes its axes from the body and only its position from the muzzle.
    if (w->flashOnBody && w->frame) {
        const RwV3d at = flash.pos;
        flash = *RwFrameGetWorldMatrix(w->frame);
        flash.pos = at;
    }
    WeaponSpawnEffect16(&flash, row->MuzFire, CREATURE_MUZZLE_EFFECT_SYSTEM);
    // The definition is one shared slot, so frame, scale and position are set anew before each
    // spawn.
    if (ParticleDef* smoke = ParticleDefAt(CREATURE_SMOKE_PARTICLE_DEF)) {
        smoke->frame = muzzle;
        smoke->scale = row->MuzSmoke;
        smoke->emitPosition = flash.pos;
        ParticleDefSpawn(CREATURE_SMOKE_PARTICLE_DEF);
    }
}

// The shot: at the aim point when the head looks at the target, else along the gun.
void Shoot(const CreatureWeapon* w) {
    PlayerWeapon* record = w->record;
    OBJECT* target = w->target ? *w->target : nullptr;
    // Every part of the aim is optional. If one is absent, or the head points too far from the
    // target, the shot goes out without an aim matrix.
    const bool aimed = target && target->frame && record->muzzleFrame && w->headAt && w->headToTarget &&
                       RwV3dDotProduct(w->headAt, w->headToTarget) > CREATURE_AIM_DOT;
    if (!aimed) {
        FireWeaponAt(record, nullptr);
        return;
    }
    const float height = w->aimHeight ? *w->aimHeight : 0.0f;
    RwV3d point = FramePosition(target->frame);
    point.y += height;
    // Only the object under the player's control can be missed on purpose; other targets get the
    // exact point. The draw is 0 to 9, so a threshold of 4 scatters on 5 to 9, about half the
    // shots, and a threshold of 9 or more scatters none.
    if (target == LevelLinkControlledObject() && crt_rand() % SCATTER_ODDS > w->scatter.threshold) {
        const auto miss = [height] {
            return static_cast<float>(crt_rand() % SCATTER_DRAW - SCATTER_SHIFT) * height * SCATTER_SCALE;
        };
        point.x += miss();
        if (w->scatter.scatterY) point.y += miss();
        point.z += miss();
    }
    const RwV3d muzzle = RwFrameGetWorldMatrix(record->muzzleFrame)->pos;
    const RwMatrix aim = LookAt(&muzzle, &point);
    FireWeaponAt(record, &aim);
}

void Fire(const CreatureWeapon* w, const WeaponDef* row) {
    PlayerWeapon* record = w->record;
    Actor* actor = w->actor;
    // With a fire animation the cooldown is left alone, because the end of the animation paces the
    // weapon. Without one the row's FireSpeed does it.
    if (HasAnim(actor, record->fire.index)) {
        actor->PlayForward();
        actor->PlayAnim(record->fire.index);
        actor->HoldLastFrame();
    } else {
        *w->cooldown = row->FireSpeed;
    }
    MuzzleEffects(w, row);
    Shoot(w);
    if (g_SoundSystem && record->shootSound && w->frame) {
        if (w->soundFollows)
            g_SoundSystem->PlayFollow(record->shootSound, w->frame);
        else
            g_SoundSystem->PlayAttached(record->shootSound, w->frame);
    }
    // A row with no shots per clip reloads after every shot.
    if (--record->CurrentClip <= 0) {
        *w->reloading = 1;
        // The clip is refilled as soon as it empties, and the reloading flag alone holds back the
        // next shot. With 6 rounds per clip, the sixth shot brings CurrentClip to 0, raises the
        // flag, sets CurrentClip to 6 again and takes one from Clips.
        record->CurrentClip = row->AmmoPerClip;
        --record->Clips;
    }
}

void Reload(const CreatureWeapon* w, const WeaponDef* row) {
    PlayerWeapon* record = w->record;
    // Without clips the reloading flag stays up, which keeps the cycle from reaching Fire.
    if (record->Clips <= 0) return;
    *w->reloading = 0;
    if (HasAnim(w->actor, record->reload.index)) {
        w->actor->PlayForward();
        w->actor->PlayAnim(record->reload.index);
        w->actor->HoldLastFrame();
    } else {
        *w->cooldown = row->ReloadSpeed;
    }
    if (g_SoundSystem && record->reloadSound) g_SoundSystem->Restart(record->reloadSound, 0);
}

// The head frame takes its rest matrix turned by the angle about the x axis.
void TurnHead(const CreatureHead* head) {
    // Each call starts again from the rest matrix, so the angle is absolute and rounding errors do
    // not build up in the frame.
    RwMatrix* m = RwFrameGetMatrix(head->frame);
    *m = *head->rest;
    RwMatrixRotate(m, &HEAD_AXIS, *head->angle, rwCOMBINEPOST);
    // A rotation combined after the matrix turns its position too, which would swing the head off
    // the neck.
    m->pos = head->rest->pos;
    RwMatrixUpdate(m);
    // Without this the frame's world matrix, and those of its children, would keep the old angle.
    RwFrameMarkDirty(head->frame);
}

}  // namespace

int32_t SetupCreatureWeapon(PlayerWeapon* record, Actor* actor, SCENE* scene, const CreatureWeaponSetup* setup) {
    if (!record || !setup) return 0;
    const WeaponDef* row = WeaponDefAt(setup->row);
    // The stored type is clamped to the table: a row of -1 becomes 0, and WEAPON_COUNT becomes
    // WEAPON_COUNT - 1. The later calls look the row up again by this type.
    record->type = setup->row < 0 ? 0 : (setup->row >= WEAPON_COUNT ? WEAPON_COUNT - 1 : setup->row);
    std::snprintf(record->name, sizeof(record->name), "%s", row->Name);
    record->actor = actor;
    record->ownerClump = actor ? actor->clump : nullptr;
    record->scene = scene;
    record->active = record->owned = record->loaded = 1;
    record->Clips = CREATURE_WEAPON_CLIPS;
    record->CurrentClip = row->AmmoPerClip;
    record->shootDistance = row->ShootDistance;
    record->hasTracer = row->HasTracer;
    record->shootSound = g_GameMode ? CreatureSound(g_GameMode->creatureShoot, setup->shootSound) : nullptr;
    record->reloadSound = g_GameMode ? CreatureSound(g_GameMode->creatureReload, setup->reloadSound) : nullptr;

    record->muzzleFrame = nullptr;
    if (RwClump* clump = actor ? actor->clump : nullptr) {
        // The muzzle is searched in three steps: the tag, the fallback tag, then the first atomic
        // of the model. A clump without atomics leaves the frame null, and the effects and the aim
        // are then skipped.
        RwAtomic* muzzle = setup->muzzleTag ? FindAtomicByUserData(clump, setup->muzzleTag) : nullptr;
        if (!muzzle && setup->muzzleFallback) muzzle = FindAtomicByUserData(clump, setup->muzzleFallback);
        if (!muzzle) muzzle = GetFirstAtomic(clump);
        record->muzzleFrame = muzzle ? RwAtomicGetFrame(muzzle) : nullptr;
    }

    // Cleared before the files are loaded, because the index pointers in the set-up may lead into
    // this same record and would otherwise be wiped.
    for (WeaponAnim* anim : {&record->idle, &record->idle2, &record->fire, &record->fire2, &record->fire3,
                             &record->fire4, &record->reload, &record->reload2, &record->stow, &record->draw,
                             &record->stow2, &record->draw2, &record->breathe, &record->eject, &record->eject2}) {
        anim->anim = nullptr;
        anim->index = CREATURE_ANIM_MISSING;
    }
    for (WeaponAnim& button : record->button) {
        button.anim = nullptr;
        button.index = CREATURE_ANIM_MISSING;
    }
    for (int32_t i = 0; i < setup->animCount && setup->anims; ++i) {
        const CreatureWeaponAnimFile& file = setup->anims[i];
        if (file.index) *file.index = CREATURE_ANIM_MISSING;
        // A new animation goes to the end of the actor's list, so with 5 already there it gets
        // index 5. A file that fails to load leaves its index marked missing.
        if (actor && actor->AddAnim(file.file) && file.index) *file.index = actor->anims.count - 1;
    }
    // The pointers can be looked up only now that loading has settled the indexes.
    for (WeaponAnim* anim : {&record->idle, &record->fire, &record->reload, &record->stow})
        anim->anim = HasAnim(actor, anim->index) ? actor->anims.data[anim->index] : nullptr;
    return 1;
}

// Drops the record's references. The emitters go first, since they are found by the muzzle frame
// that the next line forgets; a second call finds no frame and removes nothing.
void ReleaseCreatureWeapon(PlayerWeapon* record) {
    if (!record) return;
    if (record->muzzleFrame) RemoveEmittersOfFrame(record->muzzleFrame);
    record->muzzleFrame = nullptr;
    record->shootSound = record->reloadSound = nullptr;
    record->actor = nullptr;
    record->ownerClump = nullptr;
}

// Starts one action: a requested stow or draw comes before reloading, and reloading before a shot.
// All the pointers tested here are required except stowRequest, whose absence means that no stow
// is ever asked for.
void CreatureWeaponCycle(const CreatureWeapon* w) {
    if (!w || !w->record || !w->cooldown || !w->reloading || !w->drawRequest) return;
    PlayerWeapon* record = w->record;
    const WeaponDef* row = WeaponDefAt(record->type);
    Actor* actor = w->actor;
    // The cooldown blocks only a weapon without a fire animation; with one, the caller's timing by
    // the animation counts.
    if (*w->cooldown > 0.0f && !HasAnim(actor, record->fire.index)) return;
    const int32_t stow = w->stowRequest ? *w->stowRequest : 0;
    if (!*w->drawRequest && !stow) {
        if (*w->reloading)
            Reload(w, row);
        else
            Fire(w, row);
        return;
    }
    const bool hasStow = HasAnim(actor, record->stow.index);
    // Stow wins when both requests are set.
    if (stow && hasStow) {
        actor->PlayForward();
        actor->PlayAnim(record->stow.index);
        actor->HoldLastFrame();
        actor->ShowWeapon(0);
    } else if (!stow && hasStow) {
        // A draw is the stow animation run backwards: it starts at position 1.0 and holds on the
        // first frame. The position is set after PlayAnim so that starting the animation does not
        // undo it.
        actor->PlayForward();
        actor->PlayAnim(record->stow.index);
        actor->PlayReverse(1);
        actor->HoldFirstFrame();
        actor->SetAnimPosition(1.0f);
        actor->ShowWeapon(1);
    } else {
        *w->cooldown = row->ReloadSpeed;
        // A draw shows the weapon even when the model has no stow animation to play.
        if (!stow && actor) actor->ShowWeapon(1);
    }
    *w->drawRequest = 0;
    // Both requests are cleared together, so a draw set along with a stow is dropped, not kept for
    // later.
    if (w->stowRequest) *w->stowRequest = 0;
}

// An animation played forward ends held on its last frame and a reversed one on its first, so
// either flag means the end.
int32_t CreatureAnimFinished(const Actor* actor) { return actor && (actor->heldLast || actor->heldFirst) ? 1 : 0; }

// Scales the step by the current animation. With a dt of 0.02 and both speeds at 2, a reload
// advances by 0.08, since its speed is applied twice, and a shot by 0.04.
float CreatureWeaponAnimDt(const CreatureWeapon* w, float dt) {
    if (!w || !w->record || !w->actor) return dt;
    const WeaponDef* row = WeaponDefAt(w->record->type);
    const int32_t current = w->actor->currentAnimIndex;
    if (HasAnim(w->actor, w->record->reload.index) && current == w->record->reload.index)
        return dt * row->AnimReloadSpeed * row->AnimReloadSpeed;
    if (HasAnim(w->actor, w->record->fire.index) && current == w->record->fire.index) return dt * row->AnimFireSpeed;
    return dt;
}

void CreatureWeaponAnimate(const CreatureWeapon* w, float dt, int32_t notWhile, int32_t notWhile2) {
    if (!w || !w->record || !w->actor) return;
    Actor* actor = w->actor;
    const int32_t current = actor->currentAnimIndex;
    // Only a weapon in the reloading state goes on by itself here, so this path can draw, stow or
    // reload but does not fire. The two indexes name animations that must not be interrupted.
    if (w->reloading && *w->reloading && current != notWhile && current != notWhile2) {
        const bool hasFire = HasAnim(actor, w->record->fire.index);
        // The cooldown has to be below zero; exactly 0 still waits.
        bool ready = w->cooldown && *w->cooldown < 0.0f && !hasFire;
        if (current != w->record->idle.index && CreatureAnimFinished(actor)) {
            if (current == w->record->stow.index) actor->ShowWeapon(1);
            ready = true;
        }
        if (ready) CreatureWeaponCycle(w);
    }
    // Updated last, so an animation the cycle has just started already advances at its own speed.
    actor->Update(CreatureWeaponAnimDt(w, dt));
}

// Swings the head between -45 and 45 degrees at 45 degrees a second, with sweep holding the
// direction as a sign. The frame is turned before the angle changes, so it shows the angle of the
// previous step.
void CreatureHeadSweep(const CreatureHead* head, float dt) {
    if (!head || !head->frame || !head->rest || !head->angle || !head->sweep) return;
    TurnHead(head);
    float& angle = *head->angle;
    angle += dt * *head->sweep * HEAD_SWEEP_DEGREES;
    // Clamped before turning back, so a long step cannot leave the angle outside: 44 degrees with
    // a dt of 0.1 reaches 48.5, becomes 45, and the next such step gives 40.5.
    if (angle > HEAD_SWEEP_LIMIT) {
        angle = HEAD_SWEEP_LIMIT;
        *head->sweep = -1.0f;
    } else if (angle < -HEAD_SWEEP_LIMIT) {
        angle = -HEAD_SWEEP_LIMIT;
        *head->sweep = 1.0f;
    }
}

void CreatureHeadTrack(const CreatureHead* head, const RwV3d* direction, float dt, int32_t outsideRule) {
    if (!head || !head->frame || !head->rest || !head->angle) return;
    const float current = HeadingOfMatrix(RwFrameGetWorldMatrix(head->frame));
    // The difference of two headings can pass half a circle: from 350 to 10 it is -340, which the
    // lines below turn into 20.
    float wanted = HeadingOfDirection(direction, current) - current;
    // The shorter way round: a target just past north is a small turn, not a whole one.
    if (wanted > 180.0f) wanted -= 360.0f;
    if (wanted < -180.0f) wanted += 360.0f;
    // Beyond 60 degrees either way the head returns to the centre or stops at the nearer limit, as
    // outsideRule says.
    if (wanted > HEAD_TRACK_LIMIT || wanted < -HEAD_TRACK_LIMIT) {
        if (outsideRule == CREATURE_HEAD_CENTRE)
            wanted = 0.0f;
        else
            wanted = wanted > 0.0f ? HEAD_TRACK_LIMIT : -HEAD_TRACK_LIMIT;
    }
    float& angle = *head->angle;
    const float step = dt * HEAD_TRACK_SPEED;
    // A value that is not finite would survive every later addition, so the angle starts again
    // from 0.
    if (!std::isfinite(angle)) angle = 0.0f;
    // The angle moves by at most 360 degrees a second, 7.2 for a dt of 0.02, and lands on the
    // wanted value without passing it.
    if (wanted > angle)
        angle = angle + step < wanted ? angle + step : wanted;
    else
        angle = angle - step > wanted ? angle - step : wanted;
    TurnHead(head);
}

// The caller sets best to the greatest distance it accepts, and all lists compete for that one
// value. The result counts how often the choice was replaced, not the targets in range: distances
// of 8, 5 and 6 within range and a best of 100 take 8, then 5, and return 2. On 0, target and best
// are unchanged.
int32_t FindNearestTarget(const OBJECT* self, const CreatureTargetList* lists, int32_t count, float* best,
                          OBJECT** target, float* aimHeight, CreatureTargetTaken taken, void* owner) {
    if (!self || !self->frame || !lists || !best || !target) return 0;
    const RwV3d from = FramePosition(self->frame);
    int32_t takenCount = 0;
    for (int32_t l = 0; l < count; ++l) {
        const CreatureTargetList& row = lists[l];
        if (!row.list) continue;
        for (int32_t i = 0; i < row.list->count; ++i) {
            OBJECT* candidate = row.list->data[i];
            if (!candidate || candidate == self || !candidate->frame || !CreatureAlive(candidate)) continue;
            const RwV3d& at = FramePosition(candidate->frame);
            const RwV3d d = {at.x - from.x, at.y - from.y, at.z - from.z};
            const float distance = std::sqrt(RwV3dDotProduct(&d, &d));
            // Both comparisons are strict, so at equal distance the earlier candidate stays.
            // Written as negations, they also reject a distance that is not a number.
            if (!(distance < row.range) || !(distance < *best)) continue;
            *target = candidate;
            *best = distance;
            if (aimHeight) {
                *aimHeight = row.aimHeight;
                // An aimRandom of 50 adds between 0.00 and 0.49 to the height, drawn anew for each
                // candidate taken.
                if (row.aimRandom > 0) *aimHeight += static_cast<float>(crt_rand() % row.aimRandom) * AIM_RANDOM_STEP;
            }
            ++takenCount;
            // Called at every replacement, so the owner may be told several times in one search.
            if (taken) taken(owner);
        }
    }
    return takenCount;
}
