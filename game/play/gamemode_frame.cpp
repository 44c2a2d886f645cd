// The game's frame: input, physics and scene, the camera and the people seated in
// vehicles, and the mission bookkeeping that no scripted sequence drives (extra lives,
// the challenge clock and its waves, the race, the save-point triggers, the ambience).
#include <cstdio>
#include <cstdlib>

#include "app/input/input_event.h"
#include "app/input/input_manager.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_v3d.h"
#include "engine/world/rw_clump.h"
#include "game/level/actor.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "game/level/props/door.h"
#include "game/level/props/elevator.h"
#include "game/effects/effect_index.h"
#include "game/level/props/flora.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/play_link.h"
#include "game/play/player/player.h"
#include "game/play/profile_flags.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/swampboat.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/projectile.h"

namespace {

// The vehicle as a car (the truck is one), or null for the boat and other kinds.
CAR* AsRaceCar(OBJECT* object) {
    // A null object also gives null, so callers need to test only the result.
    return object && (object->kind == OBJECT_KIND_CAR || object->kind == OBJECT_KIND_TRUCK) ? static_cast<CAR*>(object)
                                                                                            : nullptr;
}

// The frame time that replaces dt after a flush, so that a long load is not one huge step.
constexpr float FLUSH_FRAME_TIME = 0.001f;
constexpr float SECURITY_CAM_SEARCH_DISTANCE = 1000.0f;
// Challenge waves come every this many seconds; sewer waves stop at this many mutants.
constexpr float CHALLENGE_WAVE_SECONDS = 10.0f;
constexpr int32_t SEWER_MUTANT_LIMIT = 20;
// The level with the guarded lift.
constexpr int32_t LIFT_LEVEL = 3;
// Save points of the frame's triggers.
constexpr int32_t SP_TRUCK_PICKUP_LAST = 4;
constexpr int32_t SP_TRUCK_KEY = 20;
constexpr int32_t SP_PLANT_DOORS = 9;
constexpr int32_t SP_MANSION = 13;
constexpr float JEEP_B_REACH = 4.0f;
constexpr float START_POINT_REACH = 1.0f;
// Measured from whatever the player controls, on foot or seated, whereas the two reaches above
// apply only on foot.
constexpr float PLANT_DOOR_REACH = 400.0f;
constexpr float PLANT_MESSAGE_SECONDS = 10.0f;
constexpr float MISSION_FLAG_C_SECONDS = 120.0f;
// The jeep's chase (save point 10) ends parked while the truck is between these track points.
constexpr int32_t SP_JEEP_CHASE = 10;
// Both bounds are exclusive: a truck exactly at 1000 or 2000 does not park the jeep.
constexpr int32_t CHASE_PARK_TRACK_FROM = 1000;
constexpr int32_t CHASE_PARK_TRACK_TO = 2000;
// Ambience: seconds a loop plays before it is chosen again.
constexpr float AMBIENCE_SECONDS = 15.0f;
// Seconds between the places of the opponents the player beat.
constexpr float RACE_PLACE_SECONDS = 2.0f;
// Sheriff animations.
constexpr int32_t SHERIFF_LOOK = 0;
constexpr int32_t SHERIFF_LEFT = 1;
constexpr int32_t SHERIFF_TALK_A = 3;
constexpr int32_t SHERIFF_TALK_B = 4;
constexpr float SHERIFF_ANIM_RATE = 0.67f;
// Camera selections.
constexpr int32_t CAMERA_CRASH = 33;
constexpr int32_t CAMERA_UPRIGHT = 102;
constexpr float CRASH_AIR_TIME = 0.2f;
constexpr float CRASH_GROUND_HEIGHT = 1.5f;

// Null when the clump or its frame is absent. The result points into the frame itself, not to a
// copy, so it follows the frame.
RwMatrix* FrameMatrixOf(RwClump* clump) {
    RwFrame* frame = clump ? RwClumpGetFrame(clump) : nullptr;
    return frame ? RwFrameGetLTM(frame) : nullptr;
}

// An object without a clump or frame counts as standing at the world origin, and distances are
// then measured from there.
RwV3d FramePosition(const OBJECT* object) {
    RwFrame* frame = object && object->clump ? RwClumpGetFrame(object->clump) : nullptr;
    return frame ? RwFrameGetLTM(frame)->pos : RwV3d{0.0f, 0.0f, 0.0f};
}

float Distance(const RwV3d& a, const RwV3d& b) {
    RwV3d d = {a.x - b.x, a.y - b.y, a.z - b.z};
    return RwV3dLength(&d);
}

// Puts a seated actor on a vehicle's seat frame: the seat's world matrix turned by the
// angle about its own right vector, the position kept.
RwFrame* SeatActor(Actor* actor, VEHICLE* vehicle, float degrees) {
    // Returns the actor's frame so that callers can shift him from the seat, or null when nothing
    // was moved.
    RwFrame* frame = actor && actor->clump ? RwClumpGetFrame(actor->clump) : nullptr;
    // A vehicle without a driver frame seats the actor at its clump's root frame.
    RwFrame* seat = vehicle->driverRoot ? vehicle->driverRoot
                    : vehicle->clump    ? RwClumpGetFrame(vehicle->clump)
                                        : nullptr;
    if (!frame || !seat) return nullptr;
    // The seat's world matrix is written into the actor's local one, which puts him on the seat
    // only while his frame has no parent.
    RwMatrix* m = RwFrameGetMatrix(frame);
    *m = *RwFrameGetLTM(seat);
    // A post-combined rotation also turns the position about the world origin, so a vehicle far
    // from it would fling the actor away. The position is taken out, zeroed for the turn and put
    // back.
    const RwV3d pos = m->pos;
    // The axis is copied because the rotation rewrites the matrix it comes from.
    const RwV3d right = m->right;
    m->pos = {0.0f, 0.0f, 0.0f};
    RwMatrixRotate(m, &right, degrees, rwCOMBINEPOST);
    m->pos = pos;
    RwFrameMarkDirty(frame);
    return frame;
}

void MoveAlong(RwMatrix* m, const RwV3d& axis, float amount) {
    m->pos.x += axis.x * amount;
    m->pos.y += axis.y * amount;
    m->pos.z += axis.z * amount;
}

// The game camera's frame takes the view frame's world matrix (nothing without either).
void PutCameraOn(RwFrame* view) {
    RwFrame* camera = g_CameraManager && g_CameraManager->camera ? RwCameraGetFrame(g_CameraManager->camera) : nullptr;
    if (!view || !camera || camera == view) return;
    *RwFrameGetMatrix(camera) = *RwFrameGetLTM(view);
    // The elements were overwritten directly, so RenderWare's cached knowledge of the matrix has
    // to be refreshed before it is used.
    RwMatrixUpdate(RwFrameGetMatrix(camera));
    RwFrameMarkDirty(camera);
}

}  // namespace

// Runs one frame and returns a mode result. Order matters: events are handled before physics,
// physics before the scene, and the camera is placed before the coronas and flora that depend on
// it. The early returns for leaving and for a level change skip all of that, the play clock
// included.
int GAMEMODE::Execute(float dt) {
    MANAGER* m = manager ? manager : g_Manager;
    InputManager* input = m ? m->inputManager : nullptr;
    // 1-3. Frame start.
    securityCamDistance = SECURITY_CAM_SEARCH_DISTANCE;
    // These are reset before the early returns, so a camera or texture picked in the last frame
    // does not carry over.
    securityCam = nullptr;
    g_CurrentCamTexture = nullptr;
    // Keeps the time passed in; the shortened time used after a flush is not stored here.
    lastDelta = dt;
    // The free camera looks by the cursor's offset, so the cursor goes back to the centre.
    if (scene && scene->cameraMode == SCENE::CAMERA_MODE_FREE && !gamePaused && input) input->CentreMouse();
    // 4. The weapon picked with the wheel is taken when its name runs out.
    if (weaponNameTime > 0.0f && weaponNameTime - dt <= 0.0f) LevelLinkPlayerSelectWeapon(weaponNameSlot, 0);
    // 5. Timers.
    UpdateTimers(dt);
    // 6. Leaving the game comes one frame after the request.
    if (leaveGame) return MODE_RESULT_LEAVE_GAME;
    // Set after the test above, so the current frame goes on and the next call returns the leave
    // result.
    if (quitRequested) leaveGame = 1;
    // 7. The level change.
    if (levelChangeReady) return ReloadLevel();
    // 8. After a flush the frame is short.
    if (flushInputRequest) {
        // Only the steps from here on see the short time; UpdateTimers has already run with the
        // full one.
        dt = FLUSH_FRAME_TIME;
        if (input) {
            input->CentreMouse();
            input->Flush();
        }
    }
    if (scene) {
        // 9. Deferred loaders.
        if (loadNukePlantRequest) LoadNukePlantObjects();
        if (spawnTownZombiesRequest) SpawnTownZombies();
        if (loadFarmRequest) LoadFarmObjects();
        // 10. Input.
        if (input) {
            input->Poll(dt);
            InputEvent event;
            // GetEvent returns 0 while it delivers an event, so the loop empties the queue within
            // the frame.
            while (input->GetEvent(&event) == 0)
                HandleEvent(event.deviceType, event.code, event.state, event.value1, event.value2);
        }
        // 11. The player back on its start after a flush.
        if (flushInputRequest && player) {
            // Done after the events, so that whatever they put into these controls is wiped before
            // physics reads them.
            player->pitch = player->lookYaw = 0.0f;
            player->controls.flags = 0;
            player->controls.turn = 0.0f;
            player->GoToStartPoint(player->startIndex);
        }
        // 12. Physics and the scene.
        if (!gamePaused) scene->StepPhysics(dt);
        if (!gamePaused) {
            OBJECT* object = Controlled();
            // While rendering is skipped the scene is still updated, but with no time passing;
            // physics, the fade and the projectiles keep the real frame time.
            scene->Update(object ? object->clump : nullptr, (skipRenderFrames || skipRenderSecond) ? 0.0f : dt);
            if (g_CameraManager) g_CameraManager->UpdateFade(dt);
            UpdateProjectiles(dt);
        }
        // 13-14. The camera and the seated people.
        PlaceCamera(dt);
        // 15. The light coronas, seen from the camera just placed.
        if (gCoronas) gCoronas->Update(dt);
        // The flora nearest the camera, and its two colliders with it.
        if (scene->flora && scene->foliageOn && g_CameraManager) scene->flora->Update(g_CameraManager->camera, 0);
        // 16. The level-3 lift.
        UpdateLift();
        // 17. Mission bookkeeping.
        if (!gamePaused) UpdateMissionChecks(dt);
        // 18. Sounds.
        if (g_SoundSystem) g_SoundSystem->Update(scene, dt);
        // 19. Save-point triggers; 20. the race.
        UpdateSavePointTriggers();
        if (trackObjective) UpdateRace(dt);
    }
    // 21. Ambience; 22. the sheriff.
    UpdateAmbience();
    UpdateSheriff(dt);
    // 23. The play clock.
    playClock.Add(dt);
    return MODE_RESULT_CONTINUE;
}

// Chooses between three cases: a running sequence, the player on foot, and a vehicle. A sequence
// takes precedence over the other two and returns before them, even when it ends in this very
// call.
void GAMEMODE::PlaceCamera(float dt) {
    OBJECT* object = Controlled();
    RwMatrix* target = FrameMatrixOf(cameraTarget ? cameraTarget : object ? object->clump : nullptr);
    if (currentSequence != -1) {
        // An open info panel holds the sequence where it is, while the camera below is still
        // updated.
        if (!PlayLinkPanelShown(mapPanel, PANEL_INFO)) UpdateSequence(dt);
        // UpdateSequence may have ended the sequence. The camera then stays put for this frame,
        // and the ordinary cases take over in the next.
        if (currentSequence != -1) {
            // Looked up again, as the sequence step may have changed who is controlled. The target
            // is recomputed below for the same reason.
            object = Controlled();
            if (scene->cameraMode == SCENE::CAMERA_MODE_EYE) {
                // The camera stays on the eye of the controlled player's weapon.
                if (object && object->kind == OBJECT_KIND_PLAYER)
                    PutCameraOn(static_cast<PLAYER*>(object)->ViewFrame());
            } else {
                target = FrameMatrixOf(cameraTarget ? cameraTarget : object ? object->clump : nullptr);
                if (target && g_CameraManager) g_CameraManager->Update(scene->world, target, nullptr, dt, 0.0f, 0, -1);
            }
            VEHICLE* jeep = vehicles[2];
            if (companionPresent && passengerActor && jeep && vehicleIndex == 2) {
                SeatCompanion();
                passengerActor->Update(dt);
            }
        }
        return;
    }
    if (!object) return;
    if (object->kind == OBJECT_KIND_PLAYER) {
        // On foot the game camera is the player's own view: his eye in the first person, the
        // point behind him in the third. Whatever the camera followed before (the vehicle
        // he left, a projectile) plays no part.
        PutCameraOn(static_cast<PLAYER*>(object)->ViewCameraFrame());
        return;
    }
    PlaceVehicleCamera(dt);
}

// Seats the people first, then picks the camera selection, then moves the camera. The caller
// guarantees that the controlled object exists and is not the player, which the cast to VEHICLE
// relies on.
void GAMEMODE::PlaceVehicleCamera(float dt) {
    OBJECT* object = Controlled();
    VEHICLE* vehicle = static_cast<VEHICLE*>(object);
    CAR* car = AsRaceCar(object);
    if (object->kind == OBJECT_KIND_SWAMPBOAT) {
        if (RwFrame* frame = SeatActor(boatDriverActor, vehicle, 90.0f)) {
            RwMatrix* m = RwFrameGetMatrix(frame);
            // This up vector has already been turned by SeatActor: after 90 degrees about right it
            // lies along the seat's at line, not its up. The lowering of the driver is the
            // separate 0.45 in world height.
            MoveAlong(m, m->up, -0.1f);
            m->pos.y -= 0.45f;
            RwFrameMarkDirty(frame);
            boatDriverActor->Update(dt);
        }
        RwMatrix* target = FrameMatrixOf(cameraTarget ? cameraTarget : object->clump);
        // The boat hands over its move control in the argument where the other vehicles hand over
        // their gear.
        if (target && g_CameraManager)
            g_CameraManager->Update(scene->world, target, nullptr, dt, 0.0f,
                                    static_cast<int32_t>(vehicle->controls.move), -1);
        return;
    }
    // The index is checked before it is used, since it may name no slot; the driver is then not
    // seated, but the camera still works from the controlled object.
    const bool validSlot = vehicleIndex >= 0 && vehicleIndex < GAME_VEHICLE_SLOTS;
    VEHICLE* seated = validSlot ? vehicles[vehicleIndex] : nullptr;
    if (seated) {
        if (RwFrame* frame = SeatActor(driverActor, seated, 90.0f)) {
            RwMatrix* m = RwFrameGetMatrix(frame);
            // The vehicle in slot 2 has its own driver offset and is the one that carries the
            // companion. Right is the axis of the turn, so it still matches the seat's; up and at
            // are the turned ones.
            if (vehicles[2] && vehicleIndex == 2) {
                MoveAlong(m, m->right, 0.05f);
                MoveAlong(m, m->up, 0.05f);
            } else {
                MoveAlong(m, m->at, 0.05f);
            }
            RwFrameMarkDirty(frame);
        }
        if (vehicles[2] && vehicleIndex == 2 && companionPresent && passengerActor) {
            SeatCompanion();
            passengerActor->Update(dt);
        }
    }
    // Until the projectile camera's time falls below zero its target is left alone. After that the
    // target is set back to the vehicle every frame.
    if (projectileCamTime < 0.0f) {
        cameraTarget = object->clump;
        cameraTargetAlt = nullptr;
    }
    if (driverActor) driverActor->Update(dt);
    // The crash camera.
    const float airTime = car ? car->airTime : 0.0f;
    // True only in the frame in which the air time passes 0.2 s. With dt 0.02, an air time of 0.21
    // passes (0.19 before), but 0.23 does not (0.21 before). Height is therefore judged once per
    // jump, and a low jump does not start the crash camera later. Without a car the air time is 0,
    // so car is not read.
    if (airTime > CRASH_AIR_TIME && airTime - dt <= CRASH_AIR_TIME && car->groundHeight > CRASH_GROUND_HEIGHT)
        crashCamera = 1;
    // Above the limit the flag keeps its value, which holds the crash camera until the car has
    // landed.
    if (airTime <= CRASH_AIR_TIME) {
        // A running projectile camera uses the crash selection too, even with the vehicle on the
        // ground.
        if (projectileCamTime > 0.0f) {
            crashCamera = 1;
        } else {
            RwMatrix* own = FrameMatrixOf(object->clump);
            if (own && own->at.y > 0.0f) scene->SelectCamera(CAMERA_UPRIGHT, 0);
            crashCamera = 0;
        }
    }
    if (crashCamera)
        scene->SelectCamera(CAMERA_CRASH, 0);
    else
        UpdateCameraMode(0);
    RwMatrix* target = FrameMatrixOf(cameraTarget ? cameraTarget : object->clump);
    if (target && g_CameraManager)
        g_CameraManager->Update(scene->world, target, nullptr, dt, 0.0f, vehicle->drivetrain.gear, -1);
}

void GAMEMODE::UpdateLift() {
    // liftReleased is a latch: once it is set, the guards are no longer asked about and the lift
    // is not enabled again.
    if (g_LevelIndex != LIFT_LEVEL || gamePaused || liftReleased || !player) return;
    if (!LevelLinkPlayerLiftFlag()) return;
    // With the alarm raised all the guards must be down; without it, those at the elevator are
    // enough.
    const int32_t beaten = g_AlarmRaised ? PlayLinkGuardsAllDown() : PlayLinkElevatorGuardsDown();
    if (!beaten) return;
    liftReleased = 1;
    // The first lift lets go.
    ELEVATOR::EnableByIndex(0);
}

void GAMEMODE::UpdateMissionChecks(float dt) {
    // One extra life a frame.
    if (nextLifeAt < g_Profile.mutantsKilled) {
        // The threshold moves one step per frame, so kills that pass two thresholds at once pay
        // the second life in the next frame.
        nextLifeAt += KILLS_PER_LIFE;
        ShowMissionText(MISSION_TITLE_EXTRA_LIFE);
        ++g_Profile.lives;
    }
    UpdateTimer(dt);
    if (challengeActive) UpdateChallenge(dt);
    // The timer runs only between the two flags: D starts it, and C, set after 120 seconds, stops
    // it.
    if (missionFlagD && !missionFlagC) {
        missionTimer += dt;
        if (missionTimer >= MISSION_FLAG_C_SECONDS) missionFlagC = 1;
    }
    // --- cars2 ---
    // The chasing jeep parks once the truck is well along its track.
    VEHICLE* jeep = vehicles[1];
    // The kind is tested before the cast, and a truck in this slot does not qualify. Parking is
    // requested each frame until chaseDone is set.
    if (g_Profile.savePoint == SP_JEEP_CHASE && jeep && jeep->kind == OBJECT_KIND_CAR && vehicles[0] &&
        vehicles[0]->trackPos > CHASE_PARK_TRACK_FROM && vehicles[0]->trackPos < CHASE_PARK_TRACK_TO &&
        !static_cast<CAR*>(jeep)->chaseDone)
        static_cast<CAR*>(jeep)->ParkAtStartThree();
}

void GAMEMODE::UpdateSavePointTriggers() {
    const int32_t sp = g_Profile.savePoint;
    const int32_t level = g_LevelIndex;
    OBJECT* object = Controlled();
    const bool onFoot = object && object->kind == OBJECT_KIND_PLAYER;
    // Coming within 4 units of the vehicle in slot 1 is enough to use it; no key press is tested
    // here.
    if (!gamePaused && sp <= SP_TRUCK_PICKUP_LAST && level < 2 && onFoot && vehicles[1] &&
        Distance(FramePosition(vehicles[1]), FramePosition(player)) < JEEP_B_REACH)
        UseVehicle();
    if (!gamePaused && sp == SP_TRUCK_KEY && level == 1 && currentSequence == -1 && onFoot && PlayLinkZannaExists() &&
        Distance(FramePosition(player), player->startMatrix.pos) < START_POINT_REACH) {
        // The player is snapped exactly onto the start matrix, and his look and controls are
        // cleared, so that keys still held do not walk him off as the key is handed over.
        player->SetTransform(&player->startMatrix);
        player->pitch = player->lookYaw = 0.0f;
        player->controls.flags = 0;
        player->controls.move = player->controls.strafe = player->controls.turn = 0.0f;
        PlayLinkZannaGiveTruckKey(1);
    }
    if (sp == SP_PLANT_DOORS && level == 1 && !ProfileTruckMovedB() && object && g_NukeDoor && g_NukeDoor->clump &&
        Distance(FramePosition(object), FramePosition(g_NukeDoor)) < PLANT_DOOR_REACH) {
        // The flag is also the trigger's guard. It is set before the save, so the profile records
        // it and the message is not repeated while it stands.
        ProfileTruckMovedB() = 1;
        SaveProfile();
        SetHudMessage(0, "The Plant doors are sealed");
        SetHudMessage(1, "Use the Catapult to blow them open");
        SetHudMessage(2, "");
        ShowHudMessage(PLANT_MESSAGE_SECONDS);
        // The deferred loaders ran earlier in this frame, so the objects load at the start of the
        // next one.
        loadNukePlantRequest = 1;
    }
}

// The race clock starts below zero: the countdown is its negative part and the start is its
// crossing of zero. Places count from 0 and are handed out through raceNextPlace; a finishPlace of
// -1 means still racing.
void GAMEMODE::UpdateRace(float dt) {
    const double before = raceClock.Get();
    raceClock.Add(dt);
    const double now = raceClock.Get();
    VEHICLE* opponents[2] = {vehicles[3], vehicles[4]};
    OBJECT* object = Controlled();
    // Null on foot. The countdown and the opponents still run, but the race cannot then be
    // finished by the player.
    VEHICLE* own = object && object->kind != OBJECT_KIND_PLAYER ? static_cast<VEHICLE*>(object) : nullptr;
    // Each mark fires in the one frame that crosses it: from -3.01 with dt 0.02 the clock reaches
    // -2.99 and shows the three. The chain handles one mark per call, so it counts on frames
    // shorter than a second.
    if (before < -3.0 && now >= -3.0) {
        ShowMissionText(MISSION_TITLE_THREE);
    } else if (before < -2.0 && now >= -2.0) {
        ShowMissionText(MISSION_TITLE_TWO);
    } else if (before < -1.0 && now >= -1.0) {
        ShowMissionText(MISSION_TITLE_ONE);
    } else if (before < 0.0 && now >= 0.0) {
        ShowMissionText(MISSION_TITLE_GO);
        if (own) own->drivetrain.stopped = 0;
        for (VEHICLE* v : opponents)
            if (v) v->drivetrain.stopped = 0;
        ReleaseControl();
    }
    for (VEHICLE* v : opponents) {
        // The order of the tests matters: a finished opponent fails the second one, so its lap
        // time is no longer advanced.
        if (v && v->finishPlace == -1 && v->UpdateLapTime(dt) && v->lapIndex >= 1) {
            v->drivetrain.stopped = 1;
            v->finishPlace = raceNextPlace++;
        }
    }
    // The opponents were handled first, so one that crosses the line in the same frame as the
    // player gets the better place.
    if (!own || own->UpdateLapTime(dt) != 1 || own->lapIndex < 1) return;
    own->drivetrain.stopped = 0;
    // The place is taken without moving the counter, because the test for a win below still needs
    // it; the counter moves on after that.
    own->finishPlace = raceNextPlace;
    if (CAR* ownCar = AsRaceCar(own)) ownCar->followTrack = 0;
    // Execute calls this method only while trackObjective is set, so this is its last call for the
    // race.
    trackObjective = 0;
    challengeActive = 0;
    if (raceNextPlace == 0) {
        ShowMissionText(MISSION_TITLE_EXTRA_LIFE);
        ++g_Profile.lives;
        SaveProfile();
    } else {
        ShowMissionText(MISSION_TITLE_BETTER_LUCK);
    }
    ++raceNextPlace;
    const CAR* ownCar = AsRaceCar(own);
    // The player's time comes from the car's own race clock, not from the mode's clock with the
    // countdown in it.
    const double ownTime = ownCar ? ownCar->raceClock.Get() : 0.0;
    for (VEHICLE* v : opponents) {
        if (!v || v->finishPlace != -1) continue;
        v->finishPlace = raceNextPlace;
        if (CAR* car = AsRaceCar(v)) {
            // Opponents still on the track get made-up times behind the player's. If he wins, they
            // take places 1 and 2 with his time plus 2 and 4 seconds. If one had already finished,
            // he is at place 1 and the other gets place 2, plus 4 seconds.
            car->raceClock.Set(ownTime + RACE_PLACE_SECONDS * static_cast<double>(raceNextPlace));
            car->bestLap = car->raceClock;
            car->followTrack = 0;
        }
        ++raceNextPlace;
    }
}

// A sound is chosen at the end of one call and started at the top of the next. When ambienceTimer
// runs below zero it is stopped and chosen again, which lets the ambience follow a change of
// vehicle or save point.
void GAMEMODE::UpdateAmbience() {
    OBJECT* object = Controlled();
    if (!g_SoundSystem) return;
    if (ambienceSound && !g_SoundSystem->IsPlaying(ambienceSound) && townVoicesLoaded && object) {
        RwV3d d;
        d.x = static_cast<float>(std::rand() % 100 - 50);
        // Height is drawn from 5 to 14, so the vector cannot be zero when it is normalised, and
        // the sound comes from above the controlled object.
        d.y = static_cast<float>(std::rand() % 10 + 5);
        d.z = static_cast<float>(std::rand() % 100 - 50);
        RwV3dNormalize(&d, &d);
        RwV3d at = FramePosition(object);
        // Each axis draws its own factor from 20 to 69, so the final offset does not keep the
        // exact direction of d.
        at.x += static_cast<float>(std::rand() % 50 + 20) * d.x;
        at.y += static_cast<float>(std::rand() % 50 + 20) * d.y;
        at.z += static_cast<float>(std::rand() % 50 + 20) * d.z;
        g_SoundSystem->PlayAt(ambienceSound, &at);
        ambienceTimer = AMBIENCE_SECONDS;
    }
    // Unloaded town voices stop the sound at once, whatever the timer says, and the pointer is
    // dropped so that it is not started again.
    if ((ambienceTimer < 0.0f || !townVoicesLoaded) && ambienceSound) {
        g_SoundSystem->Stop(ambienceSound);
        ambienceSound = nullptr;
    }
    if (!ambienceSound && townVoicesLoaded) {
        const int32_t kind = object ? object->kind : 0;
        if (kind == OBJECT_KIND_SWAMPBOAT)
            ambienceSound = ambience[AMBIENCE_SWAMP];
        else if (kind == OBJECT_KIND_TRUCK)
            ambienceSound = ambience[AMBIENCE_WOODS];
        else if (g_Profile.savePoint == SP_MANSION)
            ambienceSound = ambience[AMBIENCE_MANSION];
        else
            ambienceSound = ambience[AMBIENCE_PARK];
    }
}

void GAMEMODE::UpdateSheriff(float dt) {
    Actor* actor = sheriffActor;
    if (!actor || !actor->clump) return;
    // A held first or last frame means that the animation has run out, so the next one is picked
    // only then.
    if (actor->heldLast || actor->heldFirst) {
        if (actor->currentAnimIndex == SHERIFF_TALK_A) {
            actor->PlayAnim(SHERIFF_TALK_B);
            actor->HoldLastFrame();
        } else if (actor->currentAnimIndex == SHERIFF_TALK_B) {
            actor->PlayAnim(SHERIFF_TALK_A);
            actor->HoldLastFrame();
        } else if (actor->currentAnimIndex == SHERIFF_LOOK) {
            const float duration = actor->GetAnimDuration();
            // The position tells which end is held. With a duration of 4, a hold at 4 gives 1.0
            // and the look is played backwards; the later hold at 0 gives 0.0 and the look to the
            // left starts, looped. The duration test also keeps the division from a zero.
            if (duration > 0.0f && actor->GetAnimTime() / duration <= 0.5f) {
                actor->PlayAnim(SHERIFF_LEFT);
                actor->SetLoop(1);
            } else {
                actor->PlayReverse(1);
                actor->HoldFirstFrame();
            }
        }
    }
    // When paused he is still updated, but with zero time, so his pose stands still.
    actor->Update(gamePaused ? 0.0f : SHERIFF_ANIM_RATE * dt);
}

void GAMEMODE::UpdateChallenge(float dt) {
    challengeTime -= dt;
    if (challengeTime < 0.0f) {
        challengeActive = 0;
        ReleaseControl();
        gamePaused = 0;
        // The count must exceed the target: with a target of 10, 10 loses and 11 wins.
        challengeWon = challengeTarget < challengeCount ? 1 : 0;
        // The bottles may have emptied the weapon in hand: the best one left takes its place.
        if (challengeKind == CHALLENGE_BOTTLES && player && player->currentSlot >= 0 &&
            player->currentSlot < WEAPON_COUNT) {
            const PlayerWeapon& held = player->weapons[player->currentSlot];
            // The weapon is changed only when both the loaded clip and the spare ones are empty.
            if (held.Clips <= 0 && held.CurrentClip <= 0) player->SelectBestWeapon();
        }
        challengeResultShown = 1;
        challengeResultTime = 5.0f;
        challengeTally = 0;
    }
    challengeWaveTimer += dt;
    if (challengeWaveTimer < CHALLENGE_WAVE_SECONDS) return;
    // The timer restarts even if no wave is created below, so a refused wave waits for another
    // full interval.
    challengeWaveTimer = 0.0f;
    MANAGER* m = manager ? manager : g_Manager;
    const char* levels = m ? m->levelsFolder : "";
    char folder[1024];
    if (challengeKind == CHALLENGE_SEWER) {
        // The limit is tested before the wave is made: at 19 mutants a whole wave still comes, and
        // the count may end above 20.
        if (PlayLinkSewerMutantCount() < SEWER_MUTANT_LIMIT) {
            std::snprintf(folder, sizeof(folder), "%s\\Level1\\Objects\\", levels);
            PlayLinkLoad(g_PlayLink.createSewerMutants, scene, folder, 0);
        }
    } else if (challengeKind == CHALLENGE_CHURCH || challengeKind == CHALLENGE_COURT) {
        // Each further wave needs two more on the count: after one wave it must be at least 2,
        // after two waves 4.
        if (challengeCount >= 2 * challengeWaves) {
            std::snprintf(folder, sizeof(folder), "%s\\Level0\\Objects\\Town\\%s", levels,
                          challengeKind == CHALLENGE_CHURCH ? "Church" : "Court");
            PlayLinkCreateZombies(scene, folder, 0, 1);
            ++challengeWaves;
        }
    }
}

// Returns 1 whether or not the companion was seated, so the result does not show success.
int GAMEMODE::SeatCompanion() {
    const bool validSlot = vehicleIndex >= 0 && vehicleIndex < GAME_VEHICLE_SLOTS;
    VEHICLE* vehicle = validSlot ? vehicles[vehicleIndex] : nullptr;
    // Turned the opposite way from the driver, who gets plus 90 degrees.
    RwFrame* frame = vehicle ? SeatActor(passengerActor, vehicle, -90.0f) : nullptr;
    if (!frame) return 1;
    RwMatrix* m = RwFrameGetMatrix(frame);
    // The axes are taken at full length, before the scaling, so the offsets are in unscaled units.
    // Up and at are already turned with the actor.
    const RwV3d right = m->right;
    const RwV3d up = m->up;
    const RwV3d at = m->at;
    MoveAlong(m, right, -0.6f);
    MoveAlong(m, up, -0.7f);
    MoveAlong(m, at, 0.1f);
    RwFrameMarkDirty(frame);
    const RwV3d pos = m->pos;
    const RwV3d scale = {0.75f, 0.75f, 0.75f};
    // A post-combined scale would also shrink the position, moving an x of 100 to 75, so it is
    // zeroed meanwhile. The size does not shrink from frame to frame, because SeatActor starts
    // again from the seat's matrix on each call.
    m->pos = {0.0f, 0.0f, 0.0f};
    RwMatrixScale(m, &scale, rwCOMBINEPOST);
    m->pos = pos;
    RwFrameMarkDirty(frame);
    return 1;
}
