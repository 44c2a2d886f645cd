// The player's side of the weapons: which slot is in the hands, how a slot is selected or
// refused, how firing, reloading, throwing and switching run through the weapon model's
// animations, the idle animations, the animation speeds and the first-person placement.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "app/log.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_clump.h"
#include "game/effects/effect_index.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/level/props/security_cam_loop.h"
#include "game/play/gamemode.h"
#include "game/play/heading.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "game/play/weapons/firing.h"
#include "game/play/weapons/projectile.h"
#include "game/play/weapons/weapon_calls.h"
#include "game/play/weapons/weapon_model.h"

// While this is non-zero, WeaponUpdate copies the clip count, range and tracer flag from the table
// row into the held weapon on every update, so its spare clips are refilled as fast as they are
// used.
int32_t g_WeaponTableEdited = 0;

namespace {

constexpr int32_t WEAPON_RIFLE = 3;
// The best-weapon rule looks at the slots below this one.
constexpr int32_t BEST_WEAPON_LIMIT = 11;
constexpr float MESSAGE_SECONDS = 3.0f;
constexpr float RECORDER_PROMPT_SECONDS = 15.0f;
constexpr int32_t DIFFICULTY_USES_CLIPS = 2;
// Idle and breathing.
constexpr float IDLE_GRACE = 0.1f;
// Breath per second given back towards the resting level of 1. A level of 1.15 needs two seconds
// to settle.
constexpr float BREATH_FALL_PER_SECOND = 0.075f;
// The idle count is raised before it is compared with this, so counting from zero the first two
// idles lower the threshold by 5 and each later one by 8.5. After three idles it is 18.5 lower.
constexpr int32_t IDLE_SHORT_STEPS = 3;
constexpr float IDLE_SHORT_DROP = 5.0f;
constexpr float IDLE_LONG_DROP = 8.5f;
// Rifle recoil and its long eject.
constexpr float RECOIL_STEP = 0.05f;
// From the resting level of 1 it takes about ten shots of 0.05 each to get here. The level only
// scales the speed of the eject animations.
constexpr float RECOIL_MAX = 1.5f;
constexpr int32_t EJECT_LONG_AFTER = 6;
// After a long eject the count restarts at 0, 1 or 2 at random, so the next long eject comes after
// six, five or four short ones.
constexpr int32_t EJECT_RESTART_RANGE = 3;
// Blows and throws.
constexpr float SWING_HALF = 0.5f;
constexpr float POWER_BLOW = 3.0f;
constexpr float THROW_RELEASE = 0.8f;
constexpr float THROW_LIGHT = 0.3f;
constexpr float THROW_AHEAD = 0.5f;
constexpr float THROW_DROP = 1.0f;
constexpr float RETICLE_GROWTH = 0.1f;
constexpr float RETICLE_START = 0.01f;
constexpr float AIM_DISTANCE_GROWTH = 10.0f;
constexpr float AIM_DISTANCE_START = 2.0f;
constexpr float THROW_STRENGTH_GROWTH = 0.25f;
constexpr float THROW_STRENGTH_START = 2.5f;
constexpr int32_t BURST_RETICLE = 40;
constexpr RwRGBA RETICLE_COLOUR = {255, 0, 0, 255};
// Muzzle flame system, smoke and lighter flame definitions.
constexpr int32_t EFFECT_SYSTEM_MUZZLE = 8;
constexpr int32_t PARTICLE_DEF_MUZZLE_SMOKE = 5;
constexpr int32_t PARTICLE_DEF_LIGHTER_FLAME = 6;
constexpr float LIGHTER_FLAME_SCALE = 1.5f;
// The weapon model sits this far behind the player's position.
constexpr float WEAPON_MODEL_BACK = 0.75f;
// Passenger-seat pitch limits.
constexpr float SEAT_PITCH_FRONT = 10.0f;
constexpr float SEAT_PITCH_SIDE = 30.0f;
constexpr float SEAT_PITCH_LOW = -40.0f;
constexpr float SEAT_FRONT_LOW = 45.0f;
constexpr float SEAT_FRONT_HIGH = 315.0f;

const RwV3d X_AXIS = {1.0f, 0.0f, 0.0f};
const RwV3d Y_AXIS = {0.0f, 1.0f, 0.0f};

bool IsThrown(int32_t slot) { return slot == WEAPON_MOONSHINE || slot == WEAPON_DYNAMITE || slot == WEAPON_PORKCHOP; }
bool IsCrossbow(int32_t slot) { return slot == WEAPON_LIGHTER_CROSSBOW || slot == WEAPON_CROSSBOW; }
bool IsMelee(int32_t slot) { return slot == WEAPON_FISTS || slot == WEAPON_BAT; }
bool Unlimited() { return g_InfiniteSupplies != 0; }
// Below this difficulty, or with infinite supplies, a reload fills the clip without taking a spare
// one.
bool UsesSpareClips() { return !Unlimited() && g_Profile.difficulty >= DIFFICULTY_USES_CLIPS; }

// The refusal message of a slot that is not owned.
const char* NotAvailableText(int32_t slot) {
    switch (slot) {
    case 1: return "Baseball Bat not available";
    case 2: return "Pistol not available";
    case 3: return "Rifle not available";
    case 4: return "Pump Shotgun not available";
    case 5: return "Double Barrel not available";
    case 6: return "M16 not available";
    case 8: return "Spray Can not available";
    case 10: return "Dynamite not available";
    case 11: return "Pork Chop not available";
    case 31: return "Crossbow not available";
    default: return "";
    }
}

void ShowMessage(const char* line0, const char* line1, const char* line2) {
    LevelLinkSetHudMessage(0, line0);
    LevelLinkSetHudMessage(1, line1);
    LevelLinkSetHudMessage(2, line2);
    LevelLinkShowHudMessage(MESSAGE_SECONDS);
}

// The animation position as a fraction of its duration (0 without an animation).
float Fraction(const Actor* actor) {
    if (!actor) return 0.0f;
    const float duration = actor->GetAnimDuration();
    // A duration of zero gives 0 instead of a division by zero.
    return duration > 0.0f ? actor->GetAnimTime() / duration : 0.0f;
}

// Does nothing when the model or the animation is missing, leaving the current animation in place.
// Holding the last frame is what lets AtRest report the end of the animation later.
void PlayHeld(PlayerWeapon* weapon, const WeaponAnim& role) {
    if (!weapon->actor || !role.anim) return;
    weapon->actor->PlayAnim(role.index);
    weapon->actor->PlayForward();
    weapon->actor->HoldLastFrame();
}

void ShowActor(Actor* actor) {
    if (!actor) return;
    actor->AddToWorld();
    actor->Show(0);
    actor->SetActive(1);
}

void HideActor(Actor* actor) {
    if (!actor) return;
    actor->SetActive(0);
    actor->RemoveFromWorld();
    actor->Hide();
}

RwV3d WorldPosition(RwFrame* frame) { return RwFrameGetWorldMatrix(frame)->pos; }

// Lower-cased copy for name comparisons.
void LowerCopy(char* out, size_t size, const char* in) {
    // Copies at most size - 1 characters and then terminates the text, so names longer than the
    // buffer are compared by their first 63 characters. A null input gives an empty text.
    size_t i = 0;
    for (; in && in[i] && i + 1 < size; ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(in[i])));
    out[i] = '\0';
}

struct FrameSearch {
    char name[64];
    RwFrame* found;
};

// Depth-first search in which the first match wins. RwFrameForAllChildren goes on as long as the
// callback returns a frame, so after a match the remaining calls leave through the first test.
RwFrame* FindFrameCB(RwFrame* frame, void* data) {
    auto* search = static_cast<FrameSearch*>(data);
    if (search->found) return frame;
    // A frame's name is its first user-data string.
    const char* frameName = nullptr;
    if (RwFrameGetNumUserDataArrays(frame) >= 1) {
        const RwUserDataArray* array = RwFrameGetUserDataArray(frame, 0);
        if (RwUserDataArrayGetFormat(array) == rwUSERDATASTRING) frameName = RwUserDataArrayGetString(array, 0);
    }
    char name[64];
    LowerCopy(name, sizeof(name), frameName);
    // The null test keeps a frame without a name from being compared as if it had an empty one.
    if (frameName && std::strcmp(name, search->name) == 0) {
        search->found = frame;
        return frame;
    }
    RwFrameForAllChildren(frame, FindFrameCB, data);
    return frame;
}

// The second vehicle is on one of its scripted track drives.
bool SecondVehicleOnScriptedDrive() {
    if (!g_GameMode) return false;
    OBJECT* second = g_GameMode->vehicles[1];
    // The kind is checked before the cast, because the track flags exist only in a CAR.
    if (!second || (second->kind != OBJECT_KIND_CAR && second->kind != OBJECT_KIND_TRUCK)) return false;
    const CAR* car = static_cast<const CAR*>(second);
    return car->toTrackEnd || car->toTrackStart;
}

}  // namespace

RwFrame* FindFrameByName(RwClump* clump, const char* name) {
    if (!clump || !name || !RwClumpGetFrame(clump)) return nullptr;
    FrameSearch search = {};
    LowerCopy(search.name, sizeof(search.name), name);
    FindFrameCB(RwClumpGetFrame(clump), &search);
    return search.found;
}

// The pointer belongs to the slot current at the time of the call. Callers fetch it again after
// steps that may change the slot, such as HandOver or UpdateDrink.
PlayerWeapon* PLAYER::Current() { return ValidWeaponSlot(currentSlot) ? &weapons[currentSlot] : nullptr; }

// A slot without a model or without a current animation counts as at rest, so nothing waits for an
// animation that will never end.
int32_t PLAYER::AtRest(const PlayerWeapon* weapon) const {
    const Actor* actor = weapon ? weapon->actor : nullptr;
    if (!actor || !actor->currentAnim) return 1;
    return actor->heldLast || actor->heldFirst || actor->animEnded ? 1 : 0;
}

// Stays true after the animation has stopped on a held frame, as long as no other one is started.
// "Has finished firing" is therefore written as Playing the fire role together with AtRest.
int32_t PLAYER::Playing(const PlayerWeapon* weapon, const WeaponAnim& role) const {
    return weapon && weapon->actor && role.anim && weapon->actor->currentAnim == role.anim ? 1 : 0;
}

// Drawing is the stow animation run backwards: it jumps to the end, plays in reverse and stops on
// the first frame. Playing the stow role can thus mean either direction, and code that waits for
// the putting away also looks at pendingSlot.
void PLAYER::PlayDraw(PlayerWeapon* weapon, const WeaponAnim& role) {
    if (!weapon->actor || !role.anim) return;
    Actor* actor = weapon->actor;
    actor->PlayAnim(role.index);
    actor->PlayForward();
    actor->SetAnimPosition(1.0f);
    actor->PlayReverse(0);
    actor->HoldFirstFrame();
}

void PLAYER::PlaceWeaponModel(PlayerWeapon* weapon) {
    if (!weapon || !weapon->actor || !frame) return;
    const RwMatrix* body = RwFrameGetWorldMatrix(frame);
    RwMatrix m;
    RwMatrixSetIdentity(&m);
    // Only the heading is taken from the body, so any roll or tilt of the player's frame does not
    // reach the weapon. Pitch is added below, and only in first person.
    RwMatrixRotate(&m, &Y_AXIS, HeadingOfMatrix(body), rwCOMBINEREPLACE);
    if (!thirdPerson) {
        float look = pitch;
        if (currentSlot == WEAPON_PASSENGER_GUN && g_GameMode && g_GameMode->rideFlag) {
            // Looking roughly forwards, within 45 degrees of zero yaw, the gun may rise only 10
            // degrees; to the sides and back it may rise 30. With a pitch of 25, a seat yaw of 350
            // gives 10 and a seat yaw of 90 keeps 25.
            const float most =
                seatYaw < SEAT_FRONT_LOW || seatYaw > SEAT_FRONT_HIGH ? SEAT_PITCH_FRONT : SEAT_PITCH_SIDE;
            if (look > most) look = most;
            if (look < SEAT_PITCH_LOW) look = SEAT_PITCH_LOW;
        }
        // A positive pitch looks up: the at vector turns towards the up vector, which is a
        // negative turn about the right (x) axis.
        RwMatrixRotate(&m, &X_AXIS, -look, rwCOMBINEPRE);
    }
    // The offset runs along the already pitched at vector, so the model swings around the player's
    // position as the view tilts. This has to come after both rotations.
    m.pos = {body->pos.x - m.at.x * WEAPON_MODEL_BACK, body->pos.y - m.at.y * WEAPON_MODEL_BACK,
             body->pos.z - m.at.z * WEAPON_MODEL_BACK};
    // The position was written straight into the matrix, so RenderWare has to be told that its
    // contents changed.
    RwMatrixUpdate(&m);
    weapon->actor->SetTransform(&m);
}

// Returns 1 when the request is accepted, which on the normal path does not mean that the weapon
// is in the hands yet. The immediate path swaps the models at once and skips the checks for
// drinking, the lighter and ownership.
int32_t PLAYER::SelectWeapon(int32_t slot, int32_t immediate) {
    // The profile and the wheel hand in slots unchecked.
    if (!ValidWeaponSlot(slot)) {
        Log("SelectWeapon: slot %i refused", slot);
        return 0;
    }
    // These two refusals come before the immediate path, so even a forced selection cannot get
    // past them.
    if (slot == WEAPON_PORKCHOP || SecondVehicleOnScriptedDrive()) return 0;
    PlayerWeapon* weapon = &weapons[slot];
    if (immediate) {
        if (!weapon->actor) return 0;
        for (PlayerWeapon& other : weapons)
            if (other.actor && other.loaded) HideActor(other.actor);
        currentSlot = slot;
        pendingSlot = -1;
        ShowActor(weapon->actor);
        if (weapon->breathe.anim) {
            weapon->actor->PlayAnim(weapon->breathe.index);
            weapon->actor->PlayForward();
            weapon->actor->SetLoop(1);
        }
        // A forced selection also makes the slot owned, so later normal selections of it pass the
        // ownership test.
        weapon->owned = 1;
        PlaceWeaponModel(weapon);
        // The passenger gun is never remembered here, so previousSlot keeps the last other weapon
        // that was selected.
        if (slot != WEAPON_PASSENGER_GUN) previousSlot = slot;
        return 1;
    }
    if (drinking) return 0;
    // The lighter message is meant only for a weapon the player has. One that is not owned falls
    // through to the "not available" message instead.
    if (!hasLighter && (slot == WEAPON_LIGHTER_CROSSBOW || slot == WEAPON_DYNAMITE) && weapon->owned) {
        ShowMessage("You need a lighter", "to use this weapon", "");
        return 0;
    }
    if (!weapon->owned) {
        ShowMessage(NotAvailableText(slot), "", "");
        return 0;
    }
    if (!weapon->actor) {
        // An owned slot whose model did not load has nothing to take into the hands.
        Log("SelectWeapon: slot %i has no model", slot);
        return 0;
    }
    if (slot != currentSlot) {
        // With nothing in the hands there is no old weapon to put away, so the new one becomes
        // current at once and only its draw is played.
        if (currentSlot < 0) {
            currentSlot = slot;
            weapon->owned = 1;
            ShowActor(weapon->actor);
            if (weapon->stow.anim) {
                weapon->actor->PlayAnim(weapon->stow.index);
                weapon->actor->PlayForward();
                weapon->actor->HoldFirstFrame();
            }
            pendingSlot = -1;
            drawPending = drinking ? 0 : 1;
            fireHeld = 0;
            WeaponAction(0);
        } else {
            // The slot is only noted here. WeaponAction starts the stow animation of the old
            // weapon, and WeaponUpdate calls HandOver once that has come to rest.
            pendingSlot = slot;
            switchPending = 1;
            // A reload still waiting for the old weapon would otherwise be carried out on the new
            // one after the switch.
            reloadPending = 0;
            fireHeld = 0;
            WeaponAction(0);
            if (slot == WEAPON_GADGET) {
                LevelLinkSetHudMessage(0, "Press Fire to begin Recording");
                LevelLinkSetHudMessage(1, "");
                LevelLinkSetHudMessage(2, "");
                LevelLinkShowHudMessage(MESSAGE_SECONDS);
                recorderPromptTime = RECORDER_PROMPT_SECONDS;
                recorderPrompt = 1;
            }
        }
    }
    if (slot != WEAPON_PASSENGER_GUN) previousSlot = slot;
    return 1;
}

// The highest qualifying slot wins, because each later match replaces the earlier one: if slots 2
// and 4 both have rounds, 4 is chosen. Fists remain when nothing qualifies.
void PLAYER::SelectBestWeapon() {
    int32_t best = WEAPON_FISTS;
    for (int32_t slot = 0; slot < BEST_WEAPON_LIMIT; ++slot) {
        if (slot == WEAPON_MOONSHINE) continue;
        const PlayerWeapon& w = weapons[slot];
        bool qualifies;
        if (Unlimited()) {
            // With infinite supplies neither ownership, rounds nor the lighter are looked at here;
            // having a model is enough.
            qualifies = w.actor != nullptr;
        } else {
            const bool needsLighter =
                slot == WEAPON_LIGHTER_CROSSBOW || slot == WEAPON_SPRAY || slot == WEAPON_DYNAMITE;
            qualifies = w.owned && (w.Clips > 0 || w.CurrentClip > 0) && (hasLighter || !needsLighter);
        }
        if (qualifies) best = slot;
    }
    // This is the normal path, so the change can still be refused, for example while drinking, and
    // otherwise currentSlot keeps its old value until the stow animation has finished.
    SelectWeapon(best, 0);
}

int32_t PLAYER::FirePressed(int32_t alternate) {
    PlayerWeapon* w = Current();
    if (drinking || !w) return 0;
    // The draw uses the same roles as the stow, so this ignores the trigger during both of them.
    if ((Playing(w, w->stow) || Playing(w, w->stow2)) && !AtRest(w)) return 0;
    FireComment();
    if (currentSlot == WEAPON_GADGET) gadgetAltFire = alternate ? 1 : 0;
    // Repeated calls while the button is down end here, so they neither restart the hold time nor
    // start a second shot.
    if (fireHeld) return 1;
    fireHeld = 1;
    // A thrown weapon does nothing on the press except start the hold clock. The throw itself
    // begins in FireReleased.
    if (IsThrown(currentSlot)) {
        fireHoldTime = 0.0f;
        w->thrown = 0;
        if (w->CurrentClip <= 0 && !Unlimited() && g_Profile.difficulty >= DIFFICULTY_USES_CLIPS) SelectBestWeapon();
        return 1;
    }
    // In any other state, such as during an eject, only fireHeld is left set. WeaponUpdate then
    // fires when the weapon is ready, and always as a normal shot, since it passes 0 for the
    // alternate fire.
    if (AtRest(w) || Playing(w, w->breathe) || Playing(w, w->idle) || Playing(w, w->idle2)) WeaponAction(alternate);
    return 1;
}

int32_t PLAYER::FireReleased() {
    PlayerWeapon* w = Current();
    if (!fireHeld || !w) return 0;
    const int32_t slot = currentSlot;
    if (slot == WEAPON_SPRAY || slot == WEAPON_FLAME || slot == WEAPON_FLAME2 || slot == WEAPON_BOSS) {
        w->flameTimer = -1.0f;
        WeaponStopSound(w->shootSound);
    }
    if (slot == WEAPON_GADGET) {
        PressUploadButton();
        // The alternate fire uploads: the record or stop button would replace the upload
        // button at once, and a judged loop could never be uploaded.
        if (!gadgetAltFire) ShowGadgetPrompt();
        return 1;
    }
    if (IsThrown(slot)) {
        // A pending reload has to go first, because WeaponAction looks at reloads before shots and
        // would reload instead of throwing.
        reloadPending = 0;
        AimThrow(1);
        WeaponAction(0);
    }
    w->flameTimer = -1.0f;
    fireHeld = 0;
    // Letting go in the first half of a swing cuts it short. At a fraction of 0.3 the fists strike
    // with a flameTimer of 0.6, and the animation jumps to 0.7, the mirrored point on the way
    // back. Being past the half, it cannot set off the full blow in WeaponUpdate as well. The bat
    // only swings back.
    if (IsMelee(slot) && w->actor && (Playing(w, w->fire) || Playing(w, w->fire2)) && !AtRest(w)) {
        const float fraction = Fraction(w->actor);
        if (fraction < SWING_HALF) {
            if (slot == WEAPON_FISTS) {
                w->flameTimer = 2.0f * fraction;
                FireWeapon(w);
            }
            w->actor->SetAnimPosition(1.0f - fraction);
        }
    }
    return 1;
}

void PLAYER::UseClip(PlayerWeapon* w) {
    if (UsesSpareClips()) --w->Clips;
}

// Carries out one request per call, in a fixed order: switch, draw, reload, drink, shot. Callers
// set the flag for what they want and then call this; with no flag set it is a shot.
void PLAYER::WeaponAction(int32_t alternate) {
    PlayerWeapon* w = Current();
    if (!w) return;
    const int32_t slot = currentSlot;
    const WeaponDef* row = WeaponDefAt(slot);
    // The gadget takes only its switch and draw from here. Its fire button is handled in
    // FireReleased and its recording in RecordLoop.
    if (slot == WEAPON_GADGET && !drawPending && !switchPending) return;
    // Reset for each action, so that the triple strength of a power blow does not carry over to
    // the next swing.
    w->damageScale = 1.0f;
    if (!drawPending && !switchPending) {
        if (IsThrown(slot) && w->Clips > 0) reloadPending = 0;
        // An empty clip turns a shot into a reload request. The spray instead refills on the spot
        // and goes on to fire in the same call.
        if (w->CurrentClip <= 0 && !IsMelee(slot) && !drinking) {
            if (slot == WEAPON_SPRAY) {
                if (w->Clips > 0 || Unlimited()) {
                    w->CurrentClip = row->AmmoPerClip;
                    UseClip(w);
                } else {
                    fireHeld = 0;
                    SelectBestWeapon();
                    return;
                }
            } else {
                reloadPending = 1;
            }
        }
    }
    // Without a fire animation weaponTimer alone sets the rate of fire. With one, callers wait for
    // the animation to rest. Leaving here keeps the pending flags set.
    if (weaponTimer > 0.0f && !w->fire.anim) return;

    if (switchPending) {
        const WeaponAnim& role = drinking && w->stow2.anim ? w->stow2 : w->stow;
        PlayHeld(w, role);
        idleTimer = idleDelay;
    } else if (drawPending) {
        if (!w->stow.anim) {
            weaponTimer = row->ReloadSpeed;
        } else {
            PlayDraw(w, drinking && w->stow2.anim ? w->stow2 : w->stow);
        }
    } else if (reloadPending) {
        reloadPending = 0;
        // Nothing left in the clip or in reserve: the slot is lost and another is chosen. The
        // return matters because SelectBestWeapon may already have called this method again and
        // started the stow animation, which a reload would replace.
        if (w->Clips <= 0 && w->CurrentClip <= 0) {
            w->owned = 0;
            switchPending = drawPending = 0;
            SelectBestWeapon();
            return;
        }
        // Once every bolt has been shot the crossbow needs the long reload, which starts again at
        // bolt 0. WeaponUpdate makes the bolts visible again during that animation. Between bolts
        // the ordinary reload below is used.
        if (IsCrossbow(slot) && w->nextBolt >= WEAPON_BOLT_COUNT) {
            if (w->Clips > 0 || Unlimited()) {
                if (!w->reload2.anim) {
                    weaponTimer = row->ReloadSpeed;
                } else {
                    PlayHeld(w, w->reload2);
                }
                w->nextBolt = 0;
                w->CurrentClip = row->AmmoPerClip;
                UseClip(w);
            }
        } else {
            if (w->reload.anim) {
                PlayHeld(w, w->reload);
            } else {
                weaponTimer = row->ReloadSpeed;
            }
            WeaponStopSound(w->reloadSound);
            WeaponPlaySound(w->reloadSound);
            // The clip is set to its full size, not added to: three rounds left of eight become
            // eight, not eleven.
            w->CurrentClip = row->AmmoPerClip;
            UseClip(w);
        }
    } else if (drinking) {
        // The drink: the jug's second fire animation with its second sound; no round used.
        PlayHeld(w, w->fire2);
        idleTimer = idleDelay;
        WeaponPlaySound(w->shootSound1);
    } else {
        if (!w->fire.anim) {
            weaponTimer = row->FireSpeed;
        } else {
            // The clip still holds the round about to be fired, since AfterShot counts it off
            // later. A count of 1 therefore means the second barrel.
            if (slot == WEAPON_DOUBLE_BARREL && w->CurrentClip == 1 && w->fire2.anim) {
                PlayHeld(w, w->fire2);
            } else if (slot == WEAPON_SPRAY && Playing(w, w->fire) && !AtRest(w)) {
                // The spray keeps spraying.
            } else if (IsMelee(slot) && alternate && w->fire2.anim) {
                PlayHeld(w, w->fire2);
                w->damageScale = POWER_BLOW;
            } else {
                PlayHeld(w, w->fire);
            }
        }
        idleTimer = idleDelay;
        if (IsCrossbow(slot) && w->nextBolt >= 0 && w->nextBolt < WEAPON_BOLT_COUNT) {
            const int32_t bolt = w->nextBolt;
            // Each bolt is moved to where the last bolt's free frame stands, so all of them leave
            // from the same place. Writing a world matrix into a frame's own matrix is right only
            // while that frame has no parent.
            RwFrame* free = w->boltFreeFrames[bolt];
            RwFrame* groove = w->boltFreeFrames[WEAPON_BOLT_COUNT - 1];
            if (free && groove) {
                *RwFrameGetMatrix(free) = *RwFrameGetWorldMatrix(groove);
                RwMatrixUpdate(RwFrameGetMatrix(free));
                RwFrameMarkDirty(free);
                // SpawnProjectile is given only the weapon, so the bolt's frame and atomic are set
                // in it beforehand.
                w->muzzleFrame = free;
                w->heldAtomic = w->boltAtomics[bolt];
            }
            SpawnProjectile(w, nullptr);
            // From now on UpdateWeaponFrames hides this bolt's atomic and no longer moves its free
            // frame along with the model.
            w->boltFired[bolt] = 1;
            ++w->nextBolt;
            if (w->nextBolt >= WEAPON_BOLT_COUNT) reloadPending = 1;
        } else if (slot == WEAPON_MOONSHINE || slot == WEAPON_DYNAMITE || slot == WEAPON_SPRAY) {
            RwClump* model = w->actor ? w->actor->clump : nullptr;
            // Looked up again for each use; a model without such a frame gives null, which
            // ThrowWeapon tests for before it shows the flame.
            lighterFrame = FindFrameByName(model, "lighter");
            fuseFrame = FindFrameByName(model, slot == WEAPON_DYNAMITE ? "dynamite" : "jug");
        } else if (slot == WEAPON_BOSS) {
            SpawnProjectile(w, nullptr);
        }
        if ((IsThrown(slot) || slot == WEAPON_SPRAY) && w->CurrentClip <= 0 && w->Clips <= 0 && !Unlimited()) {
            reloadPending = 0;
            w->owned = 0;
            switchPending = drawPending = 0;
            SelectBestWeapon();
            return;
        }
        AfterShot(w);
    }
    // The request has been started, so both flags are cleared. Left set, they would make the next
    // call repeat the switch or draw instead of firing.
    switchPending = 0;
    drawPending = 0;
}

// Effects come first and the round is counted off last, because the choice of muzzle depends on
// the count before the shot.
void PLAYER::AfterShot(PlayerWeapon* w) {
    const int32_t slot = currentSlot;
    const WeaponDef* row = WeaponDefAt(slot);
    if (slot == WEAPON_RIFLE) {
        recoilLevel += RECOIL_STEP;
        if (recoilLevel > RECOIL_MAX) recoilLevel = RECOIL_MAX;
    }
    if (w->muzzleFrame && slot != WEAPON_SPRAY && slot != WEAPON_FLAME && slot != WEAPON_BOSS && !IsMelee(slot)) {
        // With one round left and a second muzzle present, the flash appears at the second barrel.
        RwFrame* muzzle = w->CurrentClip == 1 && w->muzzleFrame2 ? w->muzzleFrame2 : w->muzzleFrame;
        SpawnEffect17(muzzle, EFFECT_SYSTEM_MUZZLE, row->MuzFire);
        const RwV3d at = WorldPosition(muzzle);
        WeaponSpawnParticle(PARTICLE_DEF_MUZZLE_SMOKE, &at, row->MuzSmoke);
    }
    // What remains after these exclusions hits through FireWeapon at once. The excluded weapons
    // strike, throw or spawn projectiles elsewhere.
    const bool hitscan =
        !IsCrossbow(slot) && !IsMelee(slot) && !IsThrown(slot) && slot != WEAPON_BOSS && slot != WEAPON_SPRAY;
    if (hitscan) {
        FireWeapon(w);
        shotFired = 1;
    }
    if (slot == WEAPON_BAT && w->damageScale > 1.0f) {
        WeaponPlaySound(w->shootSound1);
    } else if (slot != WEAPON_SPRAY) {
        WeaponPlaySound(w->shootSound);
    }
    // The number of jugs is kept in the profile and drops only when the jug leaves the hand in
    // ThrowWeapon. Here the clip just mirrors it, so a throw is not counted twice.
    if (slot == WEAPON_MOONSHINE) {
        w->CurrentClip = g_Profile.moonshine;
        return;
    }
    if (!Unlimited()) --w->CurrentClip;
    if (w->CurrentClip > 0 || IsMelee(slot)) return;
    if (slot == WEAPON_SPRAY) {
        if (w->Clips > 0 || Unlimited()) {
            w->CurrentClip = row->AmmoPerClip;
            UseClip(w);
        } else {
            SelectBestWeapon();
        }
        return;
    }
    // The reload is only requested here. For weapons that are not thrown, WeaponUpdate runs it
    // when the shot, and for the rifle the eject too, has come to rest.
    reloadPending = 1;
}

void PLAYER::AimThrow(int32_t release) {
    PlayerWeapon* w = Current();
    if (!w || !frame) return;
    // Without rounds there is no reticle, unless supplies are infinite.
    if (w->CurrentClip <= 0 && !Unlimited()) return;
    if (!release) {
        w->flameTimer = fireHoldTime * RETICLE_GROWTH + RETICLE_START;
        const RwMatrix* m = RwFrameGetWorldMatrix(frame);
        // The longer the button is held, the farther the aim point moves: after 1.5 seconds it is
        // 17 units ahead, with a reticle value of 0.16. On release the point is left as it was,
        // and ThrowWeapon starts from it.
        const float ahead = fireHoldTime * AIM_DISTANCE_GROWTH + AIM_DISTANCE_START;
        w->aimPoint = {m->pos.x + m->at.x * ahead, m->pos.y + m->at.y * ahead, m->pos.z + m->at.z * ahead};
    } else {
        w->flameTimer = fireHoldTime * THROW_STRENGTH_GROWTH + THROW_STRENGTH_START;
    }
    RwV3d up = Y_AXIS;
    RwV3d point = w->aimPoint;
    WeaponSpawnBurst(&up, &point, &RETICLE_COLOUR, 1.0f, BURST_RETICLE, 0, &w->flameTimer);
}

// Showing the bolts also clears their fired marks, as UpdateWeaponFrames would otherwise hide them
// again. Hiding leaves the marks alone.
void PLAYER::ShowBolts(int32_t show) {
    PlayerWeapon* w = Current();
    if (!w) return;
    for (int32_t i = 0; i < WEAPON_BOLT_COUNT; ++i) {
        if (!w->boltAtomics[i]) continue;
        RwAtomicSetFlags(w->boltAtomics[i], show ? ATOMIC_FLAGS_SHOWN : ATOMIC_FLAGS_HIDDEN);
        if (show) w->boltFired[i] = 0;
    }
}

void PLAYER::HandOver(int32_t crossbowBolts) {
    PlayerWeapon* old = Current();
    // Must run before currentSlot changes, while the old weapon can still be reached. The places
    // of its bolts are kept for the plain crossbow to take over.
    if (old && crossbowBolts && IsCrossbow(currentSlot)) {
        for (int32_t i = 0; i < WEAPON_BOLT_COUNT; ++i)
            if (old->boltFreeFrames[i]) savedBoltMatrices[i] = *RwFrameGetWorldMatrix(old->boltFreeFrames[i]);
    }
    if (old) HideActor(old->actor);
    currentSlot = pendingSlot;
    PlayerWeapon* w = Current();
    pendingSlot = -1;
    fireHeld = 0;
    idleTimer = idleDelay;
    if (!w) return;
    ShowActor(w->actor);
    if (crossbowBolts && IsCrossbow(currentSlot)) {
        for (int32_t i = 0; i < WEAPON_BOLT_COUNT; ++i) {
            // The new crossbow appears with its own fired bolts missing, since showing the model
            // says nothing about which bolts are spent.
            if (w->boltAtomics[i] && w->boltFired[i]) RwAtomicSetFlags(w->boltAtomics[i], ATOMIC_FLAGS_HIDDEN);
            if (currentSlot == WEAPON_CROSSBOW && w->boltFired[i] && w->boltFreeFrames[i]) {
                *RwFrameGetMatrix(w->boltFreeFrames[i]) = savedBoltMatrices[i];
                RwMatrixUpdate(RwFrameGetMatrix(w->boltFreeFrames[i]));
                RwFrameMarkDirty(w->boltFreeFrames[i]);
            }
        }
    }
    // The new weapon is drawn from its stowed pose, so the animation continues where the old
    // weapon's stow ended.
    PlayDraw(w, drinking && w->stow2.anim ? w->stow2 : w->stow);
}

// Advances timers, switches, shots and the animation for one frame. The order matters: the model
// is placed before a shot, and the two fractions taken around the animation step drive the blows
// here and the throws in UpdateWeaponFrames, which relies on this having run first.
void PLAYER::WeaponUpdate(float dt) {
    PlayerWeapon* w = Current();
    shotFired = 0;
    if (g_SecurityCamLoop) recordCamera = g_SecurityCamLoop;
    if (g_WeaponTableEdited && w) {
        const WeaponDef* row = WeaponDefAt(currentSlot);
        w->Clips = row->NumClips;
        w->shootDistance = row->ShootDistance;
        w->hasTracer = row->HasTracer;
    }
    // The timers are not stopped at zero but run on below it, so code tests them by sign or
    // against a threshold.
    idleTimer -= dt;
    weaponTimer -= dt;
    exertionTimer -= dt;
    recorderPromptTime -= dt;
    if (breathLevel > 1.0f) {
        breathLevel -= BREATH_FALL_PER_SECOND * dt;
        if (breathLevel < 1.0f) breathLevel = 1.0f;
    }
    // Runs whether or not the button is down; FirePressed sets it to zero for thrown weapons,
    // which makes it the length of the hold.
    if (!fireHoldPaused) fireHoldTime += dt;
    fractionBefore = fractionAfter = 0.0f;
    if (!w) return;

    if (drinking) {
        UpdateDrink();
        w = Current();
        if (!w) return;
    } else if (pendingSlot >= 0 && AtRest(w) && (Playing(w, w->stow) || Playing(w, w->stow2) || !w->stow.anim)) {
        // The old weapon has been put away, or has no stow animation to wait for, so the new one
        // can take its place.
        HandOver(1);
        w = Current();
        if (!w) return;
    }

    // Starting the eject before the firing test below puts the rifle out of rest, so a held
    // trigger or pending reload has to wait for the eject to finish.
    if (currentSlot == WEAPON_RIFLE && Playing(w, w->fire) && AtRest(w)) {
        if (w->eject2.anim && w->ejectCount >= EJECT_LONG_AFTER) {
            PlayHeld(w, w->eject2);
            w->ejectCount = std::rand() % EJECT_RESTART_RANGE;
        } else if (w->eject.anim) {
            PlayHeld(w, w->eject);
            ++w->ejectCount;
        }
    }

    const bool spraying = currentSlot == WEAPON_SPRAY && Playing(w, w->fire);
    // Actions set idleTimer back to idleDelay, so this asks for at least a tenth of a second
    // without one, with no button held and no switch under way.
    if (!spraying && idleTimer < idleDelay - IDLE_GRACE && AtRest(w) && !fireHeld && !drinking && pendingSlot < 0) {
        if (currentSlot == WEAPON_SPRAY) WeaponStopSound(w->shootSound);
        // Above the threshold the weapon just breathes. Once the timer has fallen below it an idle
        // animation plays, and the threshold is lowered so that breathing returns until the next
        // one is due.
        if (idleTimer >= idleThreshold) {
            PlayHeld(w, w->breathe);
        } else if (w->idle.anim) {
            PlayHeld(w, w->idle);
            ++idleCount;
            idleThreshold -= idleCount < IDLE_SHORT_STEPS ? IDLE_SHORT_DROP : IDLE_LONG_DROP;
        }
    }

    // Done before any shot, because AfterShot reads the muzzle frame's world position for its
    // smoke.
    PlaceWeaponModel(w);

    if ((fireHeld || reloadPending) && !drinking) {
        const bool timerDone = weaponTimer < 0.0f && !w->fire.anim;
        // Thrown weapons are left out, as a held button means aiming for them. For the others a
        // held button fires again each time the weapon comes to rest.
        const bool ready = !Playing(w, w->idle) && (AtRest(w) || Playing(w, w->breathe)) && !IsThrown(currentSlot);
        if (timerDone || ready) {
            WeaponAction(0);
            w = Current();
            if (!w) return;
        }
    }

    // The animation runs at its row's speed.
    float scale = 1.0f;
    const WeaponDef* current = WeaponDefAt(currentSlot);
    const bool firing = Playing(w, w->fire) || Playing(w, w->fire2) || Playing(w, w->fire3) || Playing(w, w->fire4);
    const bool reloading = Playing(w, w->reload) || Playing(w, w->reload2);
    const bool ejecting = Playing(w, w->eject) || Playing(w, w->eject2);
    if (reloading) {
        // The table's speeds are squared: 1.5 plays 2.25 times as fast, and 0.5 at a quarter of
        // the speed.
        scale = current->AnimReloadSpeed * current->AnimReloadSpeed;
    } else if (firing) {
        scale = current->AnimFireSpeed * current->AnimFireSpeed;
    } else if (Playing(w, w->idle) || Playing(w, w->idle2)) {
        scale = current->AnimIdleSpeed * current->AnimIdleSpeed;
    } else if (Playing(w, w->breathe)) {
        // Fast breathing lasts only while exertionTimer runs; after that the level drops straight
        // to normal.
        if (exertionTimer < 0.0f) breathLevel = 1.0f;
        scale = current->BreatheSpeed * current->BreatheSpeed * breathLevel;
    } else if (ejecting) {
        scale = current->EjectSpeed * current->EjectSpeed * recoilLevel;
    }
    // Taken before and after the step so that an event can be tied to crossing a point. Going from
    // 0.48 to 0.53 crosses the half exactly once, whatever the frame rate.
    fractionBefore = Fraction(w->actor);
    if (w->actor) w->actor->Update(dt * scale);
    fractionAfter = Fraction(w->actor);
    if ((firing || reloading || ejecting) && !AtRest(w)) idleTimer = idleDelay;

    // Blows.
    if (currentSlot == WEAPON_FISTS && firing && fractionBefore < SWING_HALF && fractionAfter >= SWING_HALF) {
        // A punch carried through to the half counts as a full 1, where one released early in
        // FireReleased gets twice its fraction.
        w->flameTimer = 1.0f;
        FireWeapon(w);
    } else if (currentSlot == WEAPON_BAT && firing && fireHeld && fractionAfter < SWING_HALF && w->actor) {
        // The bat is tested on each update of the first half, not at one moment. A hit at 0.2
        // gives a flameTimer of 0.4 and throws the bat back to 0.8; that position and the cleared
        // fireHeld keep the same swing from hitting twice.
        if (MeleeStrike(w)) {
            w->flameTimer = 2.0f * fractionAfter;
            w->actor->SetAnimPosition(1.0f - fractionAfter);
            fireHeld = 0;
        }
    }

    // Out of ammunition.
    if ((Playing(w, w->fire) || Playing(w, w->breathe)) && AtRest(w) && !drinking && pendingSlot < 0) {
        // The jugs are counted in the profile, so the clip alone does not tell whether the
        // moonshine has run out.
        const bool dryJug = currentSlot == WEAPON_MOONSHINE && g_Profile.moonshine <= 0 && !Unlimited();
        if (dryJug || (w->CurrentClip <= 0 && w->Clips <= 0 && !Unlimited())) {
            fireHeld = 0;
            SelectBestWeapon();
            w = Current();
            if (!w) return;
        }
    }

    // The crossbow's long reload puts the bolts back half way.
    if (IsCrossbow(currentSlot) && Playing(w, w->reload2)) {
        // This runs on every update past the half, not just once. The spent bolts are removed from
        // the world before the ones on the weapon are shown again.
        if (fractionAfter > SWING_HALF) {
            RemoveProjectilesOfType(currentSlot, 1);
            ShowBolts(1);
        }
        if (AtRest(w)) {
            // The long reload is followed by the ordinary one, with its sound.
            PlayHeld(w, w->reload);
            idleTimer = idleDelay;
            WeaponStopSound(w->reloadSound);
            WeaponPlaySound(w->reloadSound);
        }
    }

    if (currentSlot == WEAPON_GADGET) RecordLoop(fractionBefore);
}

void PLAYER::UpdateWeaponFrames(float) {
    PlayerWeapon* w = Current();
    if (!w) return;
    const int32_t slot = currentSlot;
    if (IsCrossbow(slot)) {
        for (int32_t i = 0; i < WEAPON_BOLT_COUNT; ++i) {
            // A fired bolt stays hidden and its free frame is left where it was. An unfired one
            // has its free frame set to the bolt's place in the model on each call, since nothing
            // else here carries it along.
            if (w->boltFired[i]) {
                if (w->boltAtomics[i]) RwAtomicSetFlags(w->boltAtomics[i], ATOMIC_FLAGS_HIDDEN);
            } else if (w->boltFreeFrames[i] && w->boltFrames[i]) {
                *RwFrameGetMatrix(w->boltFreeFrames[i]) = *RwFrameGetWorldMatrix(w->boltFrames[i]);
                RwMatrixUpdate(RwFrameGetMatrix(w->boltFreeFrames[i]));
                RwFrameMarkDirty(w->boltFreeFrames[i]);
            }
        }
    }
    if (slot == WEAPON_GADGET && w->needleFrame && w->needleFreeFrame) {
        *RwFrameGetMatrix(w->needleFreeFrame) = *RwFrameGetWorldMatrix(w->needleFrame);
        RwMatrixUpdate(RwFrameGetMatrix(w->needleFreeFrame));
        RwFrameMarkDirty(w->needleFreeFrame);
    }
    if ((IsThrown(slot) || slot == WEAPON_SPRAY) && Playing(w, w->fire)) {
        ThrowWeapon(w, fractionBefore, fractionAfter);
        w = Current();
        if (!w) return;
    }
    // While the button is held before a throw, the aim point and reticle are renewed on each call.
    // Once the fire animation runs, the aim is fixed.
    if (fireHeld && IsThrown(currentSlot) && !Playing(w, w->fire)) AimThrow(0);
}

void PLAYER::ThrowWeapon(PlayerWeapon* w, float before, float after) {
    const int32_t slot = currentSlot;
    if (slot == WEAPON_SPRAY) {
        if (w->CurrentClip <= 0 && w->Clips <= 0 && !Unlimited()) {
            SelectBestWeapon();
            return;
        }
        // The spray works from 0.8 of the animation onwards and also while it rests on the last
        // frame, giving one projectile each time FireSpeed seconds have passed.
        if ((after > THROW_RELEASE || AtRest(w)) && weaponTimer <= 0.0f) {
            SpawnProjectile(w, nullptr);
            weaponTimer = WeaponDefAt(slot)->FireSpeed;
            WeaponStopSound(w->shootSound);
            WeaponPlaySound(w->shootSound);
        }
        return;
    }
    if (before < THROW_LIGHT && after >= THROW_LIGHT && slot != WEAPON_PORKCHOP && lighterFrame) {
        const RwV3d at = WorldPosition(lighterFrame);
        WeaponSpawnParticle(PARTICLE_DEF_LIGHTER_FLAME, &at, LIGHTER_FLAME_SCALE);
    }
    // The crossing test lets the throw leave the hand once per animation, even though this method
    // is called on every frame of it.
    if (before < THROW_RELEASE && after >= THROW_RELEASE && frame) {
        w->muzzleFrame = lightFrame ? lightFrame : frame;
        const RwMatrix* m = RwFrameGetWorldMatrix(frame);
        // The target is moved half a unit forwards and one down. Facing along z, a point of (2, 5,
        // 10) becomes (2, 4, 10.5).
        w->aimPoint.x += m->at.x * THROW_AHEAD;
        w->aimPoint.y += m->at.y * THROW_AHEAD - THROW_DROP;
        w->aimPoint.z += m->at.z * THROW_AHEAD;
        if (slot == WEAPON_MOONSHINE) {
            if (!Unlimited()) {
                if (g_Profile.moonshine <= 0) {
                    Log("Houston.. we have a problem");
                } else {
                    --g_Profile.moonshine;
                }
            }
            w->CurrentClip = g_Profile.moonshine;
        }
        SpawnProjectile(w, nullptr);
        // Stays set until the next press of the fire button on a thrown weapon clears it.
        w->thrown = 1;
        reloadPending = 1;
    }
}

// Clears what is in progress but leaves the current slot, the models, the ammunition and the idle
// timers as they are. A recoilLevel of 1 means normal eject speed, whereas 0 would stop that
// animation.
void PLAYER::ClearWeaponState() {
    pendingSlot = -1;
    fireHeld = reloadPending = drawPending = switchPending = 0;
    weaponTimer = 0.0f;
    fireHoldTime = 0.0f;
    fireHoldPaused = 0;
    shotFired = 0;
    recoilLevel = 1.0f;
    drinking = 0;
    drinkPhase = 0;
    slotBeforeDrink = -1;
    recorderPrompt = 1;
    recorderPromptTime = -1.0f;
    loopTiming = 0;
    gadgetOn = 0;
    gadgetAltFire = 0;
}

void PLAYER::TakeProfileWeapons() {
    for (int32_t i = 0; i < PLAYER_WEAPON_SLOTS; ++i) {
        // The profile's three values per slot are, in order, ownership, rounds in the clip and
        // spare clips. A slot may be owned here and still have no model, in which case
        // SelectWeapon refuses it.
        weapons[i].owned = g_Profile.slotValue1[i] ? 1 : 0;
        weapons[i].CurrentClip = g_Profile.slotValue2[i];
        weapons[i].Clips = g_Profile.slotValue3[i];
        // A slot counts as loaded only while it has its model.
        weapons[i].loaded = weapons[i].actor ? 1 : 0;
    }
}

void PLAYER::DestroyWeaponModels() {
    for (PlayerWeapon& w : weapons) {
        for (SoundRecord** sound : {&w.shootSound, &w.shootSound1, &w.reloadSound, &w.shellSound}) {
            // Sounds are released before the test for a model, so slots whose model did not load
            // give theirs back too.
            if (*sound && g_SoundSystem) g_SoundSystem->DestroySound(*sound);
            *sound = nullptr;
        }
        if (!w.actor) continue;
        // The bolts go back onto their frames in the model, so that the model takes them.
        for (int32_t i = 0; i < WEAPON_BOLT_COUNT; ++i)
            if (w.boltAtomics[i] && w.boltFrames[i]) RwAtomicSetFrame(w.boltAtomics[i], w.boltFrames[i]);
        // This frame is unhooked and destroyed before the model, so that deleting the actor cannot
        // reach it a second time.
        if (w.eyeFrame) {
            RwFrameRemoveChild(w.eyeFrame);
            RwFrameDestroy(w.eyeFrame);
            w.eyeFrame = nullptr;
        }
        delete w.actor;
        w.actor = nullptr;
        // The free frames are destroyed separately, and only after the bolts' atomics have been
        // moved back to the model's own frames above.
        for (RwFrame*& free : w.boltFreeFrames) {
            if (free) RwFrameDestroy(free);
            free = nullptr;
        }
        if (w.needleFreeFrame) RwFrameDestroy(w.needleFreeFrame);
        w.needleFreeFrame = nullptr;
        w.loaded = 0;
    }
}
