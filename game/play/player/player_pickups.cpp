// The player's pickups (inventory, HUD message, voice and sound), the drink sequence and
// the recording gadget that times a security camera's sweep and uploads the loop.
#include <cmath>
#include <cstdlib>

#include "app/player_profile.h"
#include "game/level/actor.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "engine/world/rw_material.h"
#include "game/level/props/alarm.h"
#include "game/level/props/security_cam.h"
#include "game/level/props/security_cam_loop.h"
#include "game/play/gamemode.h"
#include "game/play/play_link.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "game/play/weapons/weapon_calls.h"
#include "game/play/weapons/weapon_def.h"

namespace {

// Pickup kinds.
enum PickupKind : int32_t {
    // Kinds without a case or a table row, such as 17 or 18, reach the default branch of OnPickup,
    // which plays the pickup sound and shows no message.
    PICKUP_KEY_CARD = 2,
    PICKUP_JERKY = 3,
    PICKUP_MOONSHINE = 4,
    PICKUP_SPRAY = 5,
    PICKUP_LIGHTER = 6,
    PICKUP_BAT = 7,
    PICKUP_DOUBLE = 8,
    PICKUP_SHOTGUN = 9,
    PICKUP_PISTOL = 10,
    PICKUP_RIFLE = 11,
    PICKUP_M16 = 12,
    PICKUP_BOW = 13,
    PICKUP_DYNAMITE = 14,
    PICKUP_PORK = 15,
    PICKUP_DEVICE = 16,
    PICKUP_GAME = 19,
};

// The weapon pickups: kind, slot, HUD line 0 and the first-time hint.
struct WeaponPickup {
    int32_t kind;
    // Index into PLAYER::weapons. Two rows may share a slot: the rifle and the "game" pickup both
    // give slot 3.
    int32_t slot;
    const char* found;
    // Shown only while the weapon is not yet owned; an empty text leaves the HUD line blank.
    const char* hint;
};
constexpr WeaponPickup WEAPON_PICKUPS[] = {
    {PICKUP_SPRAY, 8, "Found Spray Can", "Press '8' to equip"},
    {PICKUP_BAT, 1, "Found Baseball Bat", "Press '1' to toggle with punch"},
    {PICKUP_DOUBLE, 5, "Found Double Barrel", "Press '5' to equip"},
    {PICKUP_SHOTGUN, 4, "Found Pump Shotgun", "Press '4' to equip"},
    {PICKUP_PISTOL, 2, "Found Pistol", "Press '2' to equip"},
    {PICKUP_RIFLE, 3, "Found Rifle", "Press '3' to equip"},
    {PICKUP_M16, 6, "Found M16", "Press '6' to equip"},
    {PICKUP_BOW, 7, "Found Crossbow", "Press '7' to equip"},
    {PICKUP_DYNAMITE, 10, "Found Dynamite", "Press '0' to equip"},
    {PICKUP_DEVICE, 14, "Found a Gadget", ""},
    {PICKUP_GAME, 3, "Found Rifle", ""},
};

constexpr float MESSAGE_SECONDS = 3.0f;
constexpr float JERKY_HEALTH = 25.0f;
constexpr int32_t KEY_CARD_LEVEL = 3;
// The voices of a first weapon pickup, picked by rand() & 3.
constexpr int32_t PICKUP_VOICES[4] = {3, 7, 33, 7};
constexpr float VOICE_DELAY = 0.1f;
// Extra spare clips.
constexpr int32_t RIFLE_EXTRA_CLIPS = 2;
constexpr int32_t SPRAY_EXTRA_CLIPS = 5;
constexpr int32_t CHALLENGE_EXTRA_CLIPS = 5;
constexpr int32_t EASY_DIFFICULTY = 1;
constexpr int32_t WEAPON_RIFLE_SLOT = 3;
constexpr int32_t LAST_SELECTING_CHALLENGE = 2;
// The bottle challenge offered by the "game" pickup.
constexpr int32_t CONFIRM_BOTTLE_CHALLENGE = 0;
constexpr float BOTTLE_CHALLENGE_SECONDS = 30.0f;
constexpr int32_t BOTTLE_CHALLENGE_TARGET = 10;
constexpr int32_t BOTTLE_CHALLENGE_MULTIPLIER = 5;
// Drinking.
constexpr float DRINK_STRENGTH = 25.0f;
constexpr float DRUNK_MAX = 100.0f;
// The gadget's buttons (index into its button roles is one less).
constexpr int32_t BUTTON_START = 2;
constexpr int32_t BUTTON_STOP = 3;
constexpr int32_t BUTTON_UPLOAD = 4;
constexpr float BUTTON_HALF = 0.5f;
// A good loop runs between the two ends of the sweep, within 36 degrees of each.
constexpr float SWEEP_END = 90.0f;
constexpr float GOOD_LOOP_ANGLE = 54.0f;

SoundRecord* FirstPickupSound() { return g_GameMode ? g_GameMode->pickupSounds[0] : nullptr; }

void PlayPickupSound() { WeaponPlaySound(FirstPickupSound()); }

// A missing actor counts as time 0 and length 0, so PressRecorderButton leaves such a camera's
// loop unjudged instead of dividing by zero.
float AnimTime(const Actor* actor) { return actor ? actor->GetAnimTime() : 0.0f; }
float AnimDuration(const Actor* actor) { return actor ? actor->GetAnimDuration() : 0.0f; }

// True while the second vehicle runs towards either end of its track, during which Drink refuses.
// The kind test must come before the cast, since the slot holds a plain OBJECT.
bool SecondVehicleDriving() {
    if (!g_GameMode) return false;
    OBJECT* second = g_GameMode->vehicles[1];
    if (!second || (second->kind != OBJECT_KIND_CAR && second->kind != OBJECT_KIND_TRUCK)) return false;
    const CAR* car = static_cast<const CAR*>(second);
    return car->toTrackEnd || car->toTrackStart;
}

}  // namespace

// Expects a fraction from 0 to 1. The angle is a triangle wave: 0 at 0, -72 at 0.2, -90 at 0.25, 0
// at 0.5, +72 at 0.8 and 0 again at 1. Both halves give 0 at the middle, so there is no jump.
float SweepAngle(float f) {
    if (f > 0.5f) return SWEEP_END * (1.0f - 4.0f * std::fabs(0.75f - f));
    return -SWEEP_END * (1.0f - 4.0f * std::fabs(0.25f - f));
}

// The direction does not matter: -72 to 72 and 72 to -72 are both good. A loop from -72 to -80
// stays at one end and is bad, as is one that stops short at 40.
int32_t JudgeLoop(float a, float b) {
    const bool good =
        (b >= GOOD_LOOP_ANGLE && a <= -GOOD_LOOP_ANGLE) || (a >= GOOD_LOOP_ANGLE && b <= -GOOD_LOOP_ANGLE);
    return good ? CAMERA_LOOP_GOOD : CAMERA_LOOP_BAD;
}

// Adds the ammunition of one pickup to the slot's record, then decides whether to take the weapon
// into the hands. The slot must be a valid index, as it is not checked here. A repeat pickup adds
// to the spare clips, while the clip in the weapon is set to full, not added to.
void PLAYER::GiveWeapon(int32_t slot, int32_t kind) {
    PlayerWeapon* w = &weapons[slot];
    const WeaponDef* row = WeaponDefAt(slot);
    if (w->owned) {
        if (kind == PICKUP_DYNAMITE) {
            // Dynamite stacks in the clip itself and takes no spare clips from the table row.
            w->CurrentClip += row->AmmoPerClip;
        } else {
            w->CurrentClip = row->AmmoPerClip;
            w->Clips += row->NumClips;
        }
    } else {
        w->owned = 1;
        w->CurrentClip = row->AmmoPerClip;
        if (kind != PICKUP_DYNAMITE) w->Clips += row->NumClips;
        GAMEMODE* mode = g_GameMode;
        // Only a first pickup speaks, and only when voiceTimer is below zero and voiceReady is
        // set. Voice 7 stands twice in the table, so it comes up about half the time.
        if (mode && mode->voiceTimer < 0.0f && mode->voiceReady) {
            mode->voiceTimer = VOICE_DELAY;
            mode->voiceIndex = PICKUP_VOICES[std::rand() & 3];
        }
    }
    // A slot counts as loaded only with its model (a gadget without security cameras has
    // none and cannot be taken into the hands).
    w->loaded = w->actor ? 1 : 0;
    // Must run before the extra clips below: a rifle left at 0 spare clips gets 1 here and then 2
    // more, 3 in all. After them the count would no longer be 0 and the easy bonus would be lost.
    if (g_Profile.difficulty == EASY_DIFFICULTY && w->Clips == 0) w->Clips = 1;
    // The extra clips are given on repeat pickups too, not just on the first.
    if (slot == WEAPON_RIFLE_SLOT) w->Clips += RIFLE_EXTRA_CLIPS;
    if (slot == WEAPON_SPRAY) w->Clips += SPRAY_EXTRA_CLIPS;
    const GAMEMODE* mode = g_GameMode;
    const bool challenge = mode && mode->challengeActive;
    if (challenge && (slot == WEAPON_PUMP_SHOTGUN || slot == WEAPON_DOUBLE_BARREL)) w->Clips += CHALLENGE_EXTRA_CLIPS;
    // A pickup replaces the weapon in the hands only when its slot number is higher: with slot 4
    // held, the M16 in slot 6 is selected and the pistol in slot 2 is not. The challenge kinds in
    // the range select their weapon whatever is held. The record is complete by now, so
    // SelectWeapon sees the new ammunition and loaded flag.
    if (slot > currentSlot ||
        (challenge && mode->challengeKind >= CHALLENGE_BOTTLES && mode->challengeKind <= LAST_SELECTING_CHALLENGE))
        SelectWeapon(slot, 0);
    if (w->reloadSound) {
        WeaponPlaySound(w->reloadSound);
    } else {
        PlayPickupSound();
    }
}

void PLAYER::OnPickup(int32_t kind) {
    LevelLinkSetHudMessage(1, "");
    LevelLinkSetHudMessage(2, "");
    bool message = true;
    switch (kind) {
    case PICKUP_KEY_CARD:
        // On levels with a lower index the card is not given; only the sound plays.
        if (g_LevelIndex >= KEY_CARD_LEVEL) {
            hasKeyCard = 1;
            LevelLinkSetHudMessage(0, "Found Key Card");
        } else {
            message = false;
        }
        PlayPickupSound();
        break;
    case PICKUP_JERKY:
        // Capped at the maximum: with a maximum of 30, 20 health becomes 30, not 45.
        target.health += JERKY_HEALTH;
        if (target.health > target.maxHealth) target.health = target.maxHealth;
        PlayPickupSound();
        message = false;
        break;
    case PICKUP_MOONSHINE:
        ++g_Profile.moonshine;
        // The profile holds the count that Drink tests; the jug's clip is set from it.
        weapons[WEAPON_MOONSHINE].CurrentClip = g_Profile.moonshine;
        LevelLinkSetHudMessage(0, "Found Moonshine");
        LevelLinkSetHudMessage(1, "Press 'M' to Drink");
        PlayPickupSound();
        break;
    case PICKUP_LIGHTER:
        hasLighter = 1;
        LevelLinkSetHudMessage(0, "Found Lighter");
        PlayPickupSound();
        break;
    case PICKUP_PORK:
        LevelLinkSetHudMessage(0, "Found Pork Chop");
        LevelLinkSetHudMessage(1, weapons[WEAPON_PORKCHOP].owned ? "" : "Press '-' to equip");
        LevelLinkSetHudMessage(2, "Once you rescue Velmira");
        break;
    default: {
        const WeaponPickup* pickup = nullptr;
        for (const WeaponPickup& p : WEAPON_PICKUPS)
            if (p.kind == kind) pickup = &p;
        if (!pickup) {
            PlayPickupSound();
            return;
        }
        if (kind == PICKUP_GAME && g_GameMode) {
            // The bottle challenge is offered before the rifle is given.
            GAMEMODE* mode = g_GameMode;
            PlayLinkShowPanel(mode->confirmPanel, PANEL_CONFIRM, 1, scene, CONFIRM_BOTTLE_CHALLENGE);
            mode->BlockControl();
            mode->gamePaused = 1;
            // Prepares the challenge the panel offers: a target of 10 in 30 seconds.
            // challengeActive is not set here, so GiveWeapon below treats the rifle as an ordinary
            // pickup unless a challenge is already running.
            mode->challengeCount = 0;
            mode->challengeKind = CHALLENGE_BOTTLES;
            mode->challengeTime = BOTTLE_CHALLENGE_SECONDS;
            mode->challengeTarget = BOTTLE_CHALLENGE_TARGET;
            mode->challengeMultiplier = BOTTLE_CHALLENGE_MULTIPLIER;
        }
        // Read before GiveWeapon, which sets the flag; read afterwards, the hint would never show.
        const bool owned = weapons[pickup->slot].owned != 0;
        LevelLinkSetHudMessage(0, pickup->found);
        if (kind == PICKUP_BAT) {
            LevelLinkSetHudMessage(2, owned ? "" : pickup->hint);
        } else {
            LevelLinkSetHudMessage(1, owned ? "" : pickup->hint);
        }
        GiveWeapon(pickup->slot, kind);
        break;
    }
    }
    if (message) LevelLinkShowHudMessage(MESSAGE_SECONDS);
}

// All refusals come before the first change of state, so a return of 0 leaves the count, the
// drunkenness and the weapon flags as they were. After that the drink is committed, and
// UpdateDrink carries it through its phases.
int32_t PLAYER::Drink() {
    if (moonshineSlot < 0 || moonshineSlot >= PLAYER_WEAPON_SLOTS) return 0;
    if (g_Profile.moonshine <= 0 || !(g_Profile.drunkenness < DRUNK_MAX)) return 0;
    if (SecondVehicleDriving() || drinking) return 0;
    if (ValidWeaponSlot(currentSlot)) {
        const PlayerWeapon& w = weapons[currentSlot];
        const Actor* actor = w.actor;
        const bool resting = !actor || !actor->currentAnim || actor->heldLast || actor->heldFirst || actor->animEnded;
        // A stow animation still running means the weapon is already on its way out of the hands,
        // so the drink is refused; one that has ended or is held is no obstacle.
        const bool stowing = actor && ((w.stow.anim && actor->currentAnim == w.stow.anim) ||
                                       (w.stow2.anim && actor->currentAnim == w.stow2.anim));
        if (stowing && !resting) return 0;
    }
    // The whole effect comes at the start of the drink. From 80 it goes to 100, not 105, and at
    // 100 the next drink is refused until the level has dropped.
    g_Profile.drunkenness += DRINK_STRENGTH;
    if (g_Profile.drunkenness > DRUNK_MAX) g_Profile.drunkenness = DRUNK_MAX;
    drinking = 1;
    slotBeforeDrink = static_cast<int8_t>(currentSlot);
    pendingSlot = moonshineSlot;
    const bool jugInHands = currentSlot == moonshineSlot;
    // A weapon other than the jug must be stowed first. The other pending steps are dropped so
    // that WeaponAction does not pick up an older draw, reload or shot.
    switchPending = jugInHands ? 0 : 1;
    drawPending = 0;
    reloadPending = 0;
    fireHeld = 0;
    // With the jug in the hands the drink plays at once.
    drinkPhase = jugInHands ? 2 : 0;
    WeaponAction(0);
    // Taken off after WeaponAction, so that call still sees the jug being drunk in the count.
    if (!g_InfiniteSupplies && g_Profile.moonshine > 0) --g_Profile.moonshine;
    return 1;
}

// Moves the drink on by at most one phase a call, and only once the weapon in the hands is at
// rest. Started with another weapon it goes through 0, 1 and 2; started with the jug it begins at
// 2. With no current weapon there is nothing to wait for.
void PLAYER::UpdateDrink() {
    PlayerWeapon* w = Current();
    if (w && !AtRest(w)) return;
    if (drinkPhase == 0) {
        // The weapon in the hands has stowed (with either stow animation): the jug is drawn
        // with the drinking movement.
        if (pendingSlot < 0) pendingSlot = moonshineSlot;
        HandOver(0);
        drinkPhase = 1;
    } else if (drinkPhase == 1) {
        // The jug is up: the drink itself.
        pendingSlot = slotBeforeDrink;
        drinkPhase = 2;
        WeaponAction(0);
    } else {
        // The drink is marked as over before SelectWeapon is called, so the change back to the
        // earlier weapon runs as an ordinary switch.
        drinking = 0;
        drinkPhase = 0;
        useHeld = 1;
        if (slotBeforeDrink == moonshineSlot || slotBeforeDrink < 0) {
            // The jug stays in the hands.
            pendingSlot = -1;
            slotBeforeDrink = -1;
            currentSlot = moonshineSlot;
        } else {
            pendingSlot = -1;
            SelectWeapon(slotBeforeDrink, 0);
        }
    }
}

// Only starts the button's animation. The upload itself happens in RecordLoop, when that animation
// passes half way.
void PLAYER::PressUploadButton() {
    PlayerWeapon* w = Current();
    if (!w || !w->actor || !w->button[BUTTON_UPLOAD - 1].anim) return;
    w->actor->PlayAnim(w->button[BUTTON_UPLOAD - 1].index);
    w->actor->PlayForward();
    w->actor->HoldLastFrame();
}

// Picks the button by the recorder's state: stop while a loop is being timed, otherwise start.
// Each text tells what the next press will do, not the current one. The state itself changes
// later, in RecordLoop.
void PLAYER::ShowGadgetPrompt() {
    PlayerWeapon* w = Current();
    if (!w || !w->actor) return;
    const WeaponAnim& stop = w->button[BUTTON_STOP - 1];
    const WeaponAnim& start = w->button[BUTTON_START - 1];
    const WeaponAnim* play = nullptr;
    if (stop.anim && loopTiming) {
        // Set without showing: they show only while a message is still up.
        LevelLinkSetHudMessage(0, "Press Fire once more to record again");
        LevelLinkSetHudMessage(1, "or press AltFire to Upload your loop");
        LevelLinkSetHudMessage(2, "");
        play = &stop;
    } else if (start.anim) {
        LevelLinkSetHudMessage(0, "Press Fire again to stop recording");
        LevelLinkSetHudMessage(1, "");
        LevelLinkSetHudMessage(2, "");
        LevelLinkShowHudMessage(MESSAGE_SECONDS);
        play = &start;
    }
    if (!play) return;
    w->actor->PlayAnim(play->index);
    w->actor->PlayForward();
    w->actor->HoldLastFrame();
}

// Takes the animation's fraction from before this frame's advance and acts only when the half-way
// mark lies between it and the present one. A step from 0.48 to 0.53 presses the button; the next,
// from 0.53 to 0.58, does not, so one playing gives one press.
int32_t PLAYER::RecordLoop(float previousFraction) {
    PlayerWeapon* w = Current();
    if (!w || !w->actor || !w->actor->currentAnim) return 1;
    int32_t button = 0;
    for (int32_t i = 0; i < WEAPON_BUTTON_COUNT; ++i)
        if (w->button[i].anim && w->actor->currentAnim == w->button[i].anim) button = i + 1;
    if (button == 0) return 1;
    const float duration = w->actor->GetAnimDuration();
    // An animation without length stays at fraction 0 and never presses its button.
    const float fraction = duration > 0.0f ? w->actor->GetAnimTime() / duration : 0.0f;
    if (previousFraction < BUTTON_HALF && fraction >= BUTTON_HALF) PressRecorderButton(button);
    return 1;
}

// Works on recordCamera in the order start, stop, upload. The timing belongs to the player, while
// the verdict and the uploaded flag belong to the camera. Once a loop is uploaded, that camera
// accepts no further start, stop or upload.
void PLAYER::PressRecorderButton(int32_t button) {
    SecurityCamLoop* camera = recordCamera;
    SoundRecord* click = footsteps[FOOTSTEP_KEY_HIT];
    if (button == BUTTON_START) {
        if (camera && !loopTiming && !camera->loopUploaded) {
            // The old verdict is dropped, so a loop still being timed cannot be uploaded on the
            // strength of an earlier one.
            camera->loopState = CAMERA_LOOP_NONE;
            loopStartTime = AnimTime(camera->sweepActor);
            loopTiming = 1;
        }
        WeaponPlaySound(click);
    } else if (button == BUTTON_STOP) {
        if (!camera || camera->loopUploaded) return;
        if (loopTiming) {
            // Start and end are positions in the sweep, not elapsed time. In a 10 second sweep, 2
            // to 8 gives -72 and 72 degrees, a good loop; 2 to 3 gives -72 twice, a bad one. The
            // end may be smaller than the start, since only the angles are compared.
            const float duration = AnimDuration(camera->sweepActor);
            loopEndTime = AnimTime(camera->sweepActor);
            // A sweep without length cannot be judged.
            if (duration > 0.0f)
                camera->loopState = static_cast<int8_t>(
                    JudgeLoop(SweepAngle(loopStartTime / duration), SweepAngle(loopEndTime / duration)));
            // Timing ends even when the loop could not be judged; the state then stays
            // CAMERA_LOOP_NONE and an upload has no effect beyond the click.
            loopTiming = 0;
        }
        WeaponPlaySound(click);
    } else if (button == BUTTON_UPLOAD) {
        // Needs a finished verdict. A bad loop can be uploaded too, but it uses up the camera's
        // one upload and raises the alarm.
        if (camera && camera->loopState != CAMERA_LOOP_NONE && !camera->loopUploaded) {
            camera->loopUploaded = 1;
            if (camera->loopState == CAMERA_LOOP_BAD) {
                LevelLinkSetHudMessage(0, "Bad loop uploaded");
                LevelLinkSetHudMessage(1, "");
                LevelLinkSetHudMessage(2, "");
                g_AlarmRaised = 1;
            } else {
                LevelLinkSetHudMessage(0, "Loop uploaded successfully");
                LevelLinkSetHudMessage(1, "Camera alarm trigger disabled");
                LevelLinkSetHudMessage(2, "");
                g_AlarmDisabled = 1;
            }
            LevelLinkShowHudMessage(MESSAGE_SECONDS);
        }
        WeaponPlaySound(click);
    }
}

void PLAYER::UpdateGadgetScreen() {
    const PlayerWeapon& gadget = weapons[WEAPON_GADGET];
    // Set before the early return below, so the flag is also correct, as 0, while there is no
    // screen material.
    gadgetOn = currentSlot == WEAPON_GADGET && gadget.loaded && g_GadgetScreenMaterial && g_CurrentCamTexture ? 1 : 0;
    if (!g_GadgetScreenMaterial) return;
    RwTexture* shown = gadgetOn ? g_CurrentCamTexture : g_GadgetScreenTexture;
    // The material is touched only when the picture changes; with no texture to show it keeps the
    // one it has.
    if (shown && g_GadgetScreenMaterial->texture != shown) RwMaterialSetTexture(g_GadgetScreenMaterial, shown);
}
