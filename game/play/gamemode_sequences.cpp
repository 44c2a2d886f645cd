// The scripted sequences: the step lists built at level load, starting a sequence, one
// frame of the running one with its step advance, and the sequences that carry the player
// into and out of the vehicles, the death sequence and the closing sequence. The story
// sequences (the rides, the jail, the laboratory) are in gamemode_story.cpp.
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_v3d.h"
#include "engine/world/rw_clump.h"
#include "game/level/actor.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/level_index.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/lab_boss.h"
#include "game/play/play_link.h"
#include "game/play/player/player.h"
#include "game/play/profile_flags.h"
#include "game/play/sequence_actors.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/swampboat.h"
#include "game/play/vehicles/truck.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/weapon_def.h"

namespace {

// The sequences by number.
enum SequenceNumber : int32_t {
    // These values index both sequences[] and SEQUENCE_DEFS, so a renumbered entry must move in
    // that table too.
    SEQ_DEATH = 0,
    SEQ_GET_IN = 1,
    SEQ_GET_OUT = 2,
    SEQ_BOARD = 3,
    SEQ_DOCK = 4,
    // The range 5 to 15, both ends included, goes to the StorySequence handlers. Numbers outside
    // it (0 to 4 and 16) go to the VehicleSequence handlers, so death and closing are handled
    // there as well.
    SEQ_FIRST_STORY = 5,
    SEQ_LAST_STORY = 15,
    // 14 lies inside the story range, so this sequence still takes the story path.
    SEQ_LAB_BOSS = 14,
    SEQ_CLOSING = 16,
};

// Which actor a sequence's steps animate when they are built.
enum class StepActor : int32_t { NONE, PLAYER_DOUBLE, DRIVER, BOAT_DRIVER, LAB_BOSS };

// Levels a sequence is built on.
enum LevelSet : uint32_t {
    // Bit n stands for level n. 0x1FF sets bits 0 to 8, while the story set below picks levels 0,
    // 1, 2 and 7.
    ON_ALL_LEVELS = 0x1FF,
    ON_STORY_LEVELS = 1u << 0 | 1u << 1 | 1u << 2 | 1u << 7,
    ON_LABORATORY = 1u << 6,
};

// One timed step. The length is in the same unit as the dt given to UpdateSequence, and a camera
// of SEQUENCE_NO_CAMERA leaves the current view in place.
struct StepDef {
    int32_t camera;
    float length;
};

// A build recipe: BuildSequences turns it into live steps, giving every step the same actor. Start
// and entry handlers may later replace the actor of a single step.
struct SequenceDef {
    const StepDef* steps;
    int32_t count;
    StepActor actor;
    uint32_t levels;
};

constexpr StepDef S_DEATH[] = {{38, 5.0f}};
// Step index 2 has a meaning here and in S_GET_OUT: VehicleSequenceEntry swaps the truck doors
// when it is reached. Inserting a step before it would move the swap.
constexpr StepDef S_GET_IN[] = {{5, 1.0f}, {5, 3.5f}, {5, 1.0f}, {5, 1.0f}};
constexpr StepDef S_GET_OUT[] = {{5, 1.0f}, {5, 3.0f}, {5, 1.0f}, {5, 1.0f}};
// Shared by boarding and docking, so a change in timing affects both.
constexpr StepDef S_BOAT[] = {{5, 3.5f}, {5, 1.0f}};
constexpr StepDef S_RIDE_START[] = {{1, 1.0f}, {1, 3.0f}, {42, 5.0f}, {23, 1.0f}};
constexpr StepDef S_RIDE_END[] = {{42, 5.0f}, {1, 2.0f}, {1, 2.0f}, {41, 1.0f}};
constexpr StepDef S_WINCH[] = {{1, 1.5f}, {42, 3.0f}};
constexpr StepDef S_SECOND_RIDE_END[] = {{42, 5.0f}, {1, 3.0f}, {1, 7.0f}, {1, 6.0f}, {1, 6.0f}, {1, 1.0f}};
// Used by three sequences, numbers 9, 11 and 12; a change here reaches all of them.
constexpr StepDef S_DOUBLE[] = {{41, 1.0f}, {41, 1.0f}, {41, 1.0f}};
constexpr StepDef S_JAIL[] = {{1, 5.0f}, {1, 4.0f}, {1, 1.0f}};
constexpr StepDef S_LAB_ENTRY[] = {{47, 2.0f}, {47, 2.0f}, {47, 2.0f}};
// The last two steps carry no camera, so selecting them keeps the view that was active before.
constexpr StepDef S_LAB_BOSS[] = {{44, 4.0f},
                                  {45, 1.0f},
                                  {46, 10.0f},
                                  {46, 1.0f},
                                  {46, 20.0f},
                                  {45, 1.0f},
                                  {46, 10.0f},
                                  {46, 1.0f},
                                  {46, 20.0f},
                                  {45, 1.0f},
                                  {46, 10.0f},
                                  {46, 1.0f},
                                  {50, 50.0f},
                                  {SEQUENCE_NO_CAMERA, 12.0f},
                                  {SEQUENCE_NO_CAMERA, 2.0f}};
constexpr StepDef S_LAB_EXPLODES[] = {{53, 1.0f}, {54, 11.1f}, {54, 0.1f}};
constexpr StepDef S_CLOSING[] = {{55, 4.0f}, {5, 0.25f}};

// N is deduced from the array, so the stored count cannot drift from the list when steps are added
// or removed.
template <int N>
constexpr SequenceDef Def(const StepDef (&steps)[N], StepActor actor, uint32_t levels) {
    return {steps, N, actor, levels};
}

// The position in this table is the sequence number; the order must follow SequenceNumber.
constexpr SequenceDef SEQUENCE_DEFS[GAME_SEQUENCE_COUNT] = {
    Def(S_DEATH, StepActor::PLAYER_DOUBLE, ON_ALL_LEVELS),
    Def(S_GET_IN, StepActor::DRIVER, ON_STORY_LEVELS),
    Def(S_GET_OUT, StepActor::DRIVER, ON_STORY_LEVELS),
    Def(S_BOAT, StepActor::BOAT_DRIVER, ON_STORY_LEVELS),
    Def(S_BOAT, StepActor::BOAT_DRIVER, ON_STORY_LEVELS),
    Def(S_RIDE_START, StepActor::PLAYER_DOUBLE, ON_STORY_LEVELS),
    Def(S_RIDE_END, StepActor::PLAYER_DOUBLE, ON_STORY_LEVELS),
    Def(S_WINCH, StepActor::PLAYER_DOUBLE, ON_STORY_LEVELS),
    Def(S_SECOND_RIDE_END, StepActor::PLAYER_DOUBLE, ON_STORY_LEVELS),
    Def(S_DOUBLE, StepActor::PLAYER_DOUBLE, ON_STORY_LEVELS),
    Def(S_JAIL, StepActor::PLAYER_DOUBLE, ON_STORY_LEVELS),
    Def(S_DOUBLE, StepActor::PLAYER_DOUBLE, ON_STORY_LEVELS),
    Def(S_DOUBLE, StepActor::PLAYER_DOUBLE, ON_STORY_LEVELS),
    Def(S_LAB_ENTRY, StepActor::PLAYER_DOUBLE, ON_LABORATORY),
    Def(S_LAB_BOSS, StepActor::LAB_BOSS, ON_LABORATORY),
    Def(S_LAB_EXPLODES, StepActor::NONE, ON_LABORATORY),
    Def(S_CLOSING, StepActor::DRIVER, ON_STORY_LEVELS),
};

// A step's actor advances at a third of the frame time.
constexpr float SEQUENCE_ACTOR_RATE = 0.33f;
// The fire action may skip a sequence only this long after it started.
constexpr float SEQUENCE_SKIP_GUARD = 5.0f;

// Cameras the vehicle sequences select.
constexpr int32_t CAMERA_BOAT = 39;
// The same camera number as in the get-in, get-out and boat step lists, selected directly by the
// boat handlers.
constexpr int32_t CAMERA_HANDOVER = 5;

// The vehicle slots and levels the hand-over sequences look at.
constexpr int32_t SLOT_TRUCK = 0;
constexpr int32_t SLOT_JEEPB = 1;
constexpr int32_t SLOT_JEEP = 2;
// The animated truck entry runs only up to this level. On later levels the truck is entered like
// the other vehicles, without the door steps.
constexpr int32_t LAST_TRUCK_LEVEL = 2;
constexpr int32_t LEVEL_SWAMP_EXIT = 7;
constexpr int32_t LEVEL_TOWN = 1;
constexpr int32_t SP_SWAMP_EXIT = 20;

// The actors' animations.
constexpr int32_t ANIM_DEATH = 0;
constexpr int32_t ANIM_DRIVE = 1;
constexpr int32_t ANIM_TRUCK_IN = 2;
constexpr int32_t ANIM_TRUCK_OUT = 3;
// Animation numbers belong to the actor that plays them, so 0 is the death animation on the
// player's double, driving on the boat driver, sitting on the passenger and the swing on a door.
constexpr int32_t ANIM_BOAT_DRIVE = 0;
constexpr int32_t ANIM_BOAT_MOUNT_LEFT = 1;
constexpr int32_t ANIM_BOAT_MOUNT_RIGHT = 2;
constexpr int32_t ANIM_SIT = 0;
constexpr int32_t ANIM_DOOR = 0;

// Where the boat driver sits and where the player stands after a ride.
constexpr float BOAT_SEAT_BACK = -0.1f;
// Applied when boarding only; the docking sequence seats the driver with a zero offset here.
constexpr float BOAT_SEAT_DOWN = -0.45f;
constexpr float STEP_OUT_SIDE = 2.0f;
constexpr float STEP_OUT_MODEL = -0.75f;
constexpr float DOCK_MODEL = 0.75f;
constexpr float VIEW_WIDTH = 0.5f;
constexpr float HANDBRAKE_FULL = 1.0f;
constexpr int32_t TITLE_GAME_OVER = 666;
constexpr int32_t PAUSE_NORMAL = 0;
constexpr int32_t PAUSE_DIED = 1;

// The closing sequence's rewards.
constexpr int32_t WEAPON_SLOT_PISTOL = 10;
constexpr int32_t PISTOL_CLIPS_BONUS = 10;
constexpr int32_t CLIPS_BONUS = 100;
constexpr int32_t MOONSHINE_BONUS = 100;

// World position, taken from the frame's LTM. A null object or one without a frame yields the
// origin, so callers get a usable vector but cannot tell the two cases apart.
RwV3d ObjectPosition(const OBJECT* object) {
    return object && object->frame ? RwFrameGetLTM(object->frame)->pos : RwV3d{0.0f, 0.0f, 0.0f};
}

// The door actor (0 A, 1 B) of a car, or null.
Actor* DoorOf(CAR* car, int32_t which) { return car ? car->doors[which] : nullptr; }

// A door actor shows the car's normal parts and opens or shuts once.
void SwingDoor(Actor* door) {
    // The door is put in the world and made visible before its animation starts. HoldLastFrame
    // comes last so that the single swing ends in its final pose.
    if (!door) return;
    door->AddToWorld();
    door->Show(0);
    if (door->clump) RwClumpForAllAtomics(door->clump, SetAtomicFlagsByName, nullptr);
    door->SetActive(1);
    door->PlayAnim(ANIM_DOOR);
    door->HoldLastFrame();
}

void PlaceAtObject(Actor* actor, OBJECT* object) {
    if (actor && object && object->frame) actor->SetTransform(RwFrameGetLTM(object->frame));
}

// The truck's catapult goes away when the player does not own it.
void HideUnownedCatapult(OBJECT* vehicle) {
    // The kind test is what makes the static_cast valid, so it has to come before it.
    if (vehicle && vehicle->kind == OBJECT_KIND_TRUCK && !ProfileCatapultFlag())
        static_cast<TRUCK*>(vehicle)->ShowCatapult(0);
}

// The side the player boards the boat from: 1 for the right-hand mount.
int32_t BoardsFromRight(const PLAYER* player, const VEHICLE* boat) {
    // The result depends on the sign of the dot product between the boat's right axis and the
    // direction to the player. With the boat at the origin, right = (1, 0, 0) and the player at x
    // = -3, the direction is (-1, 0, 0), the dot is -1 and the result is 1. At x = 3 it is 0. A
    // player exactly in line with the boat (dot 0) counts as 1.
    const RwV3d p = ObjectPosition(player);
    const RwV3d b = ObjectPosition(boat);
    const RwV3d to = {p.x - b.x, p.y - b.y, p.z - b.z};
    RwV3d d = {0.0f, 0.0f, 0.0f};
    RwV3dNormalize(&d, &to);
    const RwV3d right = boat && boat->frame ? RwFrameGetLTM(boat->frame)->right : RwV3d{1.0f, 0.0f, 0.0f};
    return RwV3dDotProduct(&right, &d) <= 0.0f ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The step lists.

void GAMEMODE::BuildSequences(int32_t level) {
    // A level outside the valid range gives an empty mask, which avoids an invalid shift. Every
    // sequence is then cleared and none is built.
    const uint32_t bit = level >= 0 && level < GAME_LEVEL_COUNT ? 1u << level : 0u;
    // The steps receive the actor pointers as they are now, so the actors must exist before this
    // runs. A step built with a null actor still takes its time but animates nothing.
    LabBoss* boss = PlayLinkLabBoss();
    for (int32_t n = 0; n < GAME_SEQUENCE_COUNT; ++n) {
        Sequence& sequence = sequences[n];
        sequence.Clear();
        const SequenceDef& def = SEQUENCE_DEFS[n];
        // A sequence skipped here stays empty after the Clear above, and StartSequence refuses it
        // for having no steps.
        if (!(def.levels & bit)) continue;
        Actor* actor = nullptr;
        switch (def.actor) {
        case StepActor::PLAYER_DOUBLE: actor = playerActor; break;
        case StepActor::DRIVER: actor = driverActor; break;
        case StepActor::BOAT_DRIVER: actor = boatDriverActor; break;
        case StepActor::LAB_BOSS: actor = boss ? boss->actor : nullptr; break;
        case StepActor::NONE: break;
        }
        for (int32_t i = 0; i < def.count; ++i) {
            if (!sequence.AddStep(def.steps[i].camera, def.steps[i].length, actor)) {
                Log("Could not add step %i of sequence %i", i, n);
                // A half-built list would play with its end missing, so one failed step discards
                // the whole sequence and StartSequence will reject it.
                sequence.Clear();
                break;
            }
        }
    }
}

int GAMEMODE::DestroySequences() {
    // The steps hold actor pointers, so clearing them keeps the lists from referring to actors
    // after a level is torn down. With the index at -1, CurrentSequenceStep returns null and
    // UpdateSequence has nothing to run.
    for (Sequence& sequence : sequences)
        sequence.Clear();
    currentSequence = -1;
    return 1;
}

// ---------------------------------------------------------------------------------------
// Start and frame.

SequenceStep* GAMEMODE::CurrentSequenceStep(int32_t step) const {
    // Yields null when no sequence is running, so callers must test the result before they touch
    // the step.
    if (currentSequence < 0 || currentSequence >= GAME_SEQUENCE_COUNT) return nullptr;
    return sequences[currentSequence].StepAt(step);
}

void GAMEMODE::SelectCamera(int32_t camera) {
    if (scene && camera != SEQUENCE_NO_CAMERA) scene->SelectCamera(camera, 0);
}

void GAMEMODE::SelectStepCamera(int32_t step) {
    if (const SequenceStep* s = CurrentSequenceStep(step)) SelectCamera(s->camera);
}

// Returns 0 only when the sequence cannot start, which also drops one already running. A result of
// 1 does not mean it is still running: the start handler may finish it at once, as getting into a
// vehicle without door steps does.
int GAMEMODE::StartSequence(int32_t n) {
    if (n < 0 || n >= GAME_SEQUENCE_COUNT) {
        currentSequence = -1;
        return 0;
    }
    // A sequence the level did not build has no steps (and no cameras) to play.
    if (sequences[n].stepCount <= 0) {
        Log("StartSequence: sequence %i has no steps on this level", n);
        currentSequence = -1;
        return 0;
    }
    sequenceSkipGuard = SEQUENCE_SKIP_GUARD;
    sequenceSkippable = 0;
    // The index and step have to be set before the start handler below, because
    // CurrentSequenceStep and SelectStepCamera read them.
    currentSequence = n;
    currentStep = 0;
    cameraTargetAlt = nullptr;
    sequenceTime = 0.0f;
    townVoicesLoaded = 0;
    // Control is blocked before the start handler, since handlers that finish at once call
    // ReleaseControl themselves. Blocking afterwards would leave the player without control.
    BlockControl();
    if (g_CameraManager) g_CameraManager->ResetFade();
    const int32_t placed =
        n >= SEQ_FIRST_STORY && n <= SEQ_LAST_STORY ? StartStorySequence(n) : StartVehicleSequence(n);
    // A zero result means the handler left the camera to this call. A handler that picked its own
    // camera, or already ended the sequence, returns 1.
    if (!placed) SelectStepCamera(0);
    return 1;
}

// Returns 0 only while the game is paused, in which case neither the clock nor the actors advance;
// otherwise it returns 1.
int GAMEMODE::UpdateSequence(float dt) {
    if (gamePaused) return 0;
    // The number is kept locally because the handlers called below can end or replace the running
    // sequence. The later comparisons with currentSequence detect that.
    const int32_t n = currentSequence;
    if (n < 0 || n >= GAME_SEQUENCE_COUNT) {
        currentSequence = -1;
        return 1;
    }
    if (g_SoundSystem) g_SoundSystem->ResumeAll();
    // This clock runs over the whole sequence and is not reset between steps, so step ends are
    // compared as start plus length. A step with start 4.5 and length 1.0 ends on the first frame
    // where the clock is above 5.5.
    sequenceTime += dt;
    const Sequence& sequence = sequences[n];
    if (SequenceStep* step = sequence.StepAt(currentStep); step && step->actor)
        step->actor->Update(dt * SEQUENCE_ACTOR_RATE);
    if (n >= SEQ_FIRST_STORY && n <= SEQ_LAST_STORY) StorySequenceFrame(n, dt);
    // If the frame handler ended or switched the sequence, the step and clock now belong to
    // something else, so the step must not be advanced here.
    if (currentSequence != n) return 1;
    // At most one step a frame, and only once the step's end has strictly passed.
    if (const SequenceStep* step = sequence.StepAt(currentStep); step && sequenceTime > step->start + step->length) {
        // After one long frame the steps catch up over the following frames, so no entry handler
        // is skipped. Step 0 never gets an entry call; its setup is done by StartSequence.
        ++currentStep;
        if (currentStep < sequence.stepCount) {
            if (n >= SEQ_FIRST_STORY && n <= SEQ_LAST_STORY)
                StorySequenceEntry(n, currentStep);
            else
                VehicleSequenceEntry(n, currentStep);
        }
    }
    // An entry handler can also end or replace the sequence, hence the second comparison before
    // the end handling.
    if (currentSequence != n || currentStep < sequence.stepCount) return 1;
    townVoicesLoaded = 1;
    if (n >= SEQ_FIRST_STORY && n <= SEQ_LAST_STORY)
        StorySequenceEnd(n);
    else
        VehicleSequenceEnd(n);
    // This follows the end handler, which can therefore still use the current step. It also means
    // that a sequence started from within an end handler would be cancelled by the reset below.
    ReleaseControl();
    currentSequence = -1;
    return 1;
}

// ---------------------------------------------------------------------------------------
// The vehicle hand-over, death and closing sequences.

void GAMEMODE::SeatWithoutAnimation() {
    // The slot index is checked before use, and an index outside the slots is treated as having no
    // vehicle.
    VEHICLE* vehicle = vehicleIndex >= 0 && vehicleIndex < GAME_VEHICLE_SLOTS ? vehicles[vehicleIndex] : nullptr;
    if (player) player->Hide();
    if (driverActor && vehicle) {
        SeatPlacement(driverActor, VehicleSeatFrame(vehicle), 0.0f, 0.0f);
        cameraTarget = vehicle->clump;
        controlled = vehicle;
        PlayActor(driverActor, ANIM_DRIVE, ActorPlay::LOOP);
    }
    if (vehicle) {
        vehicle->drivetrain.stopped = 0;
        vehicle->ReleaseBrake();
        UpdateCameraMode(1);
        CAR* car = AsCar(vehicle);
        if (car) car->engineRunning = 1;
        PlaySequenceSound(CarSoundNamed(car, "crank.wav"));
    }
    // The sequence ends here, inside StartSequence. The index is cleared so that UpdateSequence
    // does not play the get-in steps on top of the finished seating.
    currentSequence = -1;
    ReleaseControl();
    // The companion is seated only when the player has just entered the jeep slot.
    if (companionPresent && passengerActor && vehicles[SLOT_JEEP] && vehicleIndex == SLOT_JEEP) {
        PlayActor(passengerActor, ANIM_SIT, ActorPlay::HOLD_LAST);
        SeatCompanion();
    }
}

void GAMEMODE::StepOutBeside(VEHICLE* vehicle) {
    if (player && vehicle && vehicle->frame && player->frame) {
        const RwMatrix* v = RwFrameGetLTM(vehicle->frame);
        // Starts from the player's own matrix so that the orientation is kept, and only the
        // position is replaced. For a vehicle at (10, 0, 5) with right axis (1, 0, 0) the player
        // ends up at (12, 0, 5).
        RwMatrix standing = *RwFrameGetMatrix(player->frame);
        standing.pos = {v->pos.x + STEP_OUT_SIDE * v->right.x, v->pos.y + STEP_OUT_SIDE * v->right.y,
                        v->pos.z + STEP_OUT_SIDE * v->right.z};
        player->SetTransform(&standing);
    }
    ModelPlacement(player, STEP_OUT_MODEL);
    if (player) player->Show();
    if (vehicle) {
        vehicle->ReleaseThrottle();
        vehicle->drivetrain.stopped = 1;
    }
    if (scene) SetCameraViewWindow(scene->camera, VIEW_WIDTH, 1.0f);
    // The camera follows the player again (it follows its target before the controlled
    // object's own frame).
    cameraTarget = player ? player->clump : nullptr;
    // From here Controlled() no longer leads to the vehicle, so a caller that needs it that way
    // must ask before calling this method.
    controlled = player;
}

void GAMEMODE::SwapTruckDoors() {
    // Works on the controlled object, not on the vehicle slot. If that is not a car with a B door,
    // no door is swapped.
    CAR* car = AsCar(Controlled());
    PlaySequenceSound(CarSoundNamed(car, "doorclose.wav"));
    Actor* doorA = DoorOf(car, 0);
    Actor* doorB = DoorOf(car, 1);
    if (doorB) {
        // Step 2 was built with the driver as its actor. Without this change UpdateSequence would
        // go on advancing the driver and the B door would not move during this step.
        if (SequenceStep* step = CurrentSequenceStep(2)) step->actor = doorB;
        RwFrame* from = ActorFrame(doorA);
        // Door B takes over door A's placement before A is hidden, so the swap happens on the
        // spot.
        if (from) doorB->SetTransform(RwFrameGetLTM(from));
        if (doorA) doorA->Hide();
        cameraTarget = doorB->clump;
        cameraTargetAlt = nullptr;
        SwingDoor(doorB);
        HideUnownedCatapult(car);
    }
    SelectStepCamera(0);
}

void GAMEMODE::ShowBoardingDriver(int32_t reverse) {
    Actor* actor = boatDriverActor;
    if (!actor) return;
    // The side comes from where the player stands relative to the boat, so the player's position
    // must still be the boarding or docking one when this is called.
    const int32_t anim = BoardsFromRight(player, swampBoat) ? ANIM_BOAT_MOUNT_RIGHT : ANIM_BOAT_MOUNT_LEFT;
    if (!reverse) {
        PlayActor(actor, anim, ActorPlay::HOLD_LAST);
        return;
    }
    // Dismounting reuses the mount animation backwards: it starts at position 1.0, the end, and
    // holds the first frame once it gets there.
    actor->PlayAnim(anim);
    actor->PlayReverse(1);
    actor->HoldFirstFrame();
    actor->SetAnimPosition(1.0f);
}

// Returns 1 when the camera has been dealt with or the sequence is already over, and 0 when
// StartSequence should select the camera of step 0.
int32_t GAMEMODE::StartVehicleSequence(int32_t n) {
    VEHICLE* vehicle = vehicleIndex >= 0 && vehicleIndex < GAME_VEHICLE_SLOTS ? vehicles[vehicleIndex] : nullptr;
    CAR* car = AsCar(vehicle);
    SequenceStep* first = CurrentSequenceStep(0);
    switch (n) {
    case SEQ_DEATH: {
        SelectStepCamera(0);
        if (player) player->Hide();
        if (vehicles[SLOT_JEEPB] && (missionFlagA || g_RideAlong) && sheriffActor) sheriffActor->Hide();
        // The game-over text appears only when no lives are left; otherwise the death animation
        // plays without it.
        if (g_Profile.lives <= 0) ShowMissionText(TITLE_GAME_OVER);
        if (playerActor && player) {
            BesidePlacement(playerActor, player->frame, 0.0f);
            PlayActor(playerActor, ANIM_DEATH, ActorPlay::HOLD_LAST);
        }
        return 1;
    }
    case SEQ_GET_IN:
        // Only the truck slot on levels 0 to 2 gets the door and climbing steps. The other cases
        // either leave the level or seat the player at once.
        if (vehicleIndex != SLOT_TRUCK || g_LevelIndex > LAST_TRUCK_LEVEL) {
            if (g_LevelIndex == LEVEL_SWAMP_EXIT) {
                // Leaving the swamp: the town level takes over from here.
                g_Profile.savePoint = SP_SWAMP_EXIT;
                // The save point is set before saving so that the stored profile already points to
                // the swamp exit when the town level is loaded.
                SaveProfile();
                GoToLevel(0.0f, LEVEL_TOWN);
                currentSequence = -1;
                return 1;
            }
            SeatWithoutAnimation();
            return 1;
        }
        if (player) player->Hide();
        // DoorOf returns null for a null car, so a door found here also proves that car can be
        // dereferenced in this block.
        if (Actor* doorA = DoorOf(car, 0)) {
            // Only step 0 is given to the door. Step 1 keeps the driver from the table, so the
            // door opens first and the climb advances afterwards.
            if (first) first->actor = doorA;
            PlaceAtObject(doorA, car);
            cameraTarget = doorA->clump;
            PlaySequenceSound(CarSoundNamed(car, "dooropen.wav"));
            car->engineRunning = 0;
            car->drivetrain.stopped = 0;
            car->ReleaseBrake();
            SwingDoor(doorA);
        }
        if (driverActor && vehicle) {
            SeatPlacement(driverActor, VehicleSeatFrame(vehicle), 0.0f, 0.0f);
            // Replaces the door as camera target whenever there is a driver to show.
            cameraTarget = vehicle->clump;
            PlayActor(driverActor, ANIM_TRUCK_IN, ActorPlay::HOLD_LAST);
            HideUnownedCatapult(vehicle);
            if (player) player->Hide();
            if (VEHICLE* driven = AsVehicle(Controlled())) {
                driven->Handbrake(HANDBRAKE_FULL);
                driven->drivetrain.stopped = 1;
            }
        }
        return 0;
    case SEQ_GET_OUT:
        if (g_SoundSystem) g_SoundSystem->PauseRadio();
        // Every vehicle except the truck is left at once: the figures are hidden, the player is
        // placed beside it and control returns without playing any steps.
        if (vehicleIndex != SLOT_TRUCK) {
            if (driverActor) driverActor->Hide();
            if (companionPresent && passengerActor) passengerActor->Hide();
            StepOutBeside(vehicle);
            ReleaseControl();
            currentSequence = -1;
            return 1;
        }
        if (Actor* doorB = DoorOf(car, 1)) {
            if (first) first->actor = doorB;
            PlaceAtObject(doorB, car);
            PlaySequenceSound(CarSoundNamed(car, "doorclose.wav"));
            car->engineRunning = 0;
            car->drivetrain.stopped = 0;
            car->ReleaseBrake();
            SwingDoor(doorB);
            HideUnownedCatapult(car);
        }
        if (driverActor && vehicle) {
            SeatPlacement(driverActor, VehicleSeatFrame(vehicle), 0.0f, 0.0f);
            cameraTarget = vehicle->clump;
            // With a driver present, step 0 advances the climb out instead of the door assigned
            // above.
            if (first) first->actor = driverActor;
            PlayActor(driverActor, ANIM_TRUCK_OUT, ActorPlay::HOLD_LAST);
        }
        if (player) player->Hide();
        if (VEHICLE* driven = AsVehicle(Controlled())) {
            if (CAR* drivenCar = AsCar(driven)) drivenCar->engineRunning = 0;
            driven->Handbrake(HANDBRAKE_FULL);
            driven->drivetrain.stopped = 1;
        }
        return 0;
    case SEQ_BOARD:
        if (boatDriverActor && swampBoat) {
            if (first) first->actor = boatDriverActor;
            SeatPlacement(boatDriverActor, VehicleSeatFrame(swampBoat), BOAT_SEAT_BACK, BOAT_SEAT_DOWN);
            cameraTarget = boatDriverActor->clump;
            ShowBoardingDriver(0);
        }
        if (player) player->Hide();
        if (swampBoat) controlled = swampBoat;
        SelectCamera(CAMERA_HANDOVER);
        return 1;
    case SEQ_DOCK:
        if (boatDriverActor && swampBoat) {
            SeatPlacement(boatDriverActor, VehicleSeatFrame(swampBoat), BOAT_SEAT_BACK, 0.0f);
            ShowBoardingDriver(1);
        }
        if (OBJECT* object = Controlled()) cameraTarget = object->clump;
        if (g_SoundSystem) g_SoundSystem->StopMusic();
        if (swampBoat) {
            // Brake, stop flag and released throttle together hold the boat still while the driver
            // climbs off.
            swampBoat->Handbrake(HANDBRAKE_FULL);
            swampBoat->drivetrain.stopped = 1;
            swampBoat->ReleaseThrottle();
        }
        SelectCamera(CAMERA_HANDOVER);
        return 1;
    case SEQ_CLOSING: SelectStepCamera(0); return 1;
    default: return 0;
    }
}

void GAMEMODE::VehicleSequenceEntry(int32_t n, int32_t step) {
    // The only step with an entry action is index 2, the door swap. Getting out also requires door
    // A, because door B takes its placement from it.
    if (step != 2) return;
    if (n == SEQ_GET_IN) SwapTruckDoors();
    if (n == SEQ_GET_OUT && DoorOf(AsCar(Controlled()), 0)) SwapTruckDoors();
}

void GAMEMODE::VehicleSequenceEnd(int32_t n) {
    VEHICLE* vehicle = vehicleIndex >= 0 && vehicleIndex < GAME_VEHICLE_SLOTS ? vehicles[vehicleIndex] : nullptr;
    switch (n) {
    case SEQ_DEATH:
        // Pausing makes later UpdateSequence calls return early. The current call still goes on to
        // release control and clear the sequence.
        gamePaused = 1;
        if (g_SoundSystem) g_SoundSystem->StopAll();
        // The ragdoll is switched off only if it is actually in the world.
        if (player && player->bodyActor && player->bodyActor->RagdollInWorld()) player->bodyActor->SetRagdoll(0, 0, 0);
        if (pausePanel) PlayLinkShowPanel(pausePanel, PANEL_PAUSE, 1, scene, PAUSE_DIED);
        break;
    case SEQ_GET_IN: {
        // Counterpart of the PauseRadio call made when getting out.
        if (g_SoundSystem) g_SoundSystem->ResumeRadio();
        if (driverActor) {
            driverActor->PlayAnim(ANIM_DRIVE);
            driverActor->SetLoop(1);
        }
        if (!vehicle) break;
        controlled = vehicle;
        CAR* car = AsCar(vehicle);
        if (DoorOf(car, 0)) car->Show();
        vehicle->drivetrain.stopped = 0;
        vehicle->ReleaseBrake();
        cameraTarget = vehicle->clump;
        UpdateCameraMode(1);
        if (car) car->engineRunning = 1;
        PlaySequenceSound(CarSoundNamed(car, "crank.wav"));
        if (g_LevelIndex == LEVEL_SWAMP_EXIT) {
            g_Profile.savePoint = SP_SWAMP_EXIT;
            SaveProfile();
            GoToLevel(0.0f, LEVEL_TOWN);
        }
        break;
    }
    case SEQ_GET_OUT: {
        const Sequence& sequence = sequences[n];
        if (const SequenceStep* last = sequence.StepAt(sequence.stepCount - 1); last && last->actor)
            last->actor->Hide();
        if (driverActor) driverActor->Hide();
        // Read before StepOutBeside, which makes the player the controlled object.
        CAR* car = AsCar(Controlled());
        if (DoorOf(car, 0)) car->Show();
        if (companionPresent && passengerActor) passengerActor->Hide();
        StepOutBeside(vehicle);
        HideUnownedCatapult(vehicle);
        break;
    }
    case SEQ_BOARD:
        if (boatDriverActor) {
            // The boarding animation was played once and held, so the driver is switched to the
            // looping drive animation for the ride.
            boatDriverActor->PlayAnim(ANIM_BOAT_DRIVE);
            boatDriverActor->SetLoop(1);
        }
        if (!swampBoat) break;
        controlled = swampBoat;
        swampBoat->drivetrain.stopped = 0;
        SelectCamera(CAMERA_BOAT);
        cameraTarget = swampBoat->clump;
        PlaySequenceSound(swampBoat->engineSound);
        break;
    case SEQ_DOCK:
        if (boatDriverActor) boatDriverActor->Hide();
        ModelPlacement(player, DOCK_MODEL);
        if (player) player->Show();
        if (swampBoat) {
            swampBoat->ReleaseThrottle();
            swampBoat->drivetrain.stopped = 1;
        }
        if (scene) SetCameraViewWindow(scene->camera, VIEW_WIDTH, 1.0f);
        controlled = player;
        cameraTarget = player ? player->clump : nullptr;
        break;
    case SEQ_CLOSING: FinishGameForever(); break;
    default: break;
    }
}

void GAMEMODE::FinishGameForever() {
    if (player) {
        // Clears view angles and stored inputs so that nothing held during the sequence carries on
        // moving the player.
        player->pitch = 0.0f;
        player->lookYaw = 0.0f;
        player->controls.flags = 0;
        player->controls.turn = 0.0f;
        player->controls.move = 0.0f;
        player->controls.strafe = 0.0f;
    }
    currentSequence = -1;
    // A new game for the same player: the name stays, so the player's own profile file
    // receives the completed flag.
    char name[sizeof(g_Profile.name)];
    // The name must be copied out before ResetProfile. The completed flag, the moonshine bonus and
    // the save all come after it, or the reset would wipe them.
    std::memcpy(name, g_Profile.name, sizeof(name));
    ResetProfile(&g_Profile);
    std::memcpy(g_Profile.name, name, sizeof(name));
    ProfileGameCompleted() = 1;
    g_InfiniteSupplies = 1;
    PlaySequenceSound(counterSound);
    if (player) {
        player->invulnerable = 1;
        // The ammunition bonus is given only when the player is on foot, and only for weapons
        // already owned.
        if (Controlled() == player) {
            for (int32_t slot = 0; slot < WEAPON_COUNT; ++slot) {
                PlayerWeapon& weapon = player->weapons[slot];
                if (!weapon.owned) continue;
                weapon.active = 1;
                const int32_t perClip = g_WeaponDefs[slot].AmmoPerClip;
                if (slot == WEAPON_SLOT_PISTOL) {
                    // The pistol's bonus goes straight into the loaded clip: with 8 rounds per
                    // clip and 3 left, it becomes 3 + 10 * 8 = 83. Other weapons get 100 spare
                    // clips and a loaded clip set to exactly one full clip.
                    weapon.CurrentClip += PISTOL_CLIPS_BONUS * perClip;
                } else {
                    weapon.Clips += CLIPS_BONUS;
                    weapon.CurrentClip = perClip;
                }
            }
        }
    }
    g_Profile.moonshine += MOONSHINE_BONUS;
    SaveProfile();
    // The game stays paused behind the panel, which opens in its normal mode and not in the one
    // used after a death.
    gamePaused = 1;
    if (pausePanel) PlayLinkShowPanel(pausePanel, PANEL_PAUSE, 1, scene, PAUSE_NORMAL);
}
