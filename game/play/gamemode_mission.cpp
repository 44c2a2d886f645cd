// Mission start, restart, level change and the results of the child panels: the save
// point becomes the state of the loaded level, a restart puts the loaded level back to it,
// a level change saves the profile and reloads over three frames, and the panels' answers
// pause, resume, restart or start the challenges and the race.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "app/input/input_manager.h"
#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "app/win_main.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_clump.h"
#include "game/effects/hydrant_spray_effect.h"
#include "game/level/actor.h"
#include "game/level/level_index.h"
#include "game/level/object.h"
#include "game/level/props/link_trigger.h"
#include "game/level/props/pickups.h"
#include "game/level/props/trigger.h"
#include "game/level/scene.h"
#include "game/play/control_flags.h"
#include "game/play/gamemode.h"
#include "game/play/gamemode_input.h"
#include "game/play/play_link.h"
#include "game/play/sequence_actors.h"
#include "game/play/sequence_step.h"
#include "game/play/player/player.h"
#include "game/play/profile_flags.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/swampboat.h"
#include "game/play/vehicles/truck.h"
#include "game/play/weapons/weapon_def.h"

namespace {

// Vehicle slots of the level.
constexpr int32_t SLOT_TRUCK = 0;
constexpr int32_t SLOT_JEEPB = 1;
constexpr int32_t SLOT_JEEP = 2;
constexpr int32_t SLOT_RACER_A = 3;
constexpr int32_t SLOT_RACER_B = 4;

// Answers of the panels.
constexpr int32_t ANSWER_ACCEPT = 4;  // confirm: yes; load game: a game was loaded; info: skip
constexpr int32_t PAUSE_QUIT = 5;
constexpr int32_t PAUSE_RESTART = 10;
constexpr int32_t PAUSE_WARP = 11;
constexpr int32_t PAUSE_MAPS = 12;
constexpr int32_t PAUSE_OPTIONS = 13;
constexpr int32_t PAUSE_LOAD = 14;
constexpr int32_t DEV_PAGE_FIRST = 10;  // characters, vehicles, levels, AI, particles, weapons
// A developer page with the child id it answers under.
struct DevPageSlot {
    InteractionMode* page;
    int32_t id;
};

// Save points with their own set-up.
constexpr int32_t SP_TOWN_RETURN = 9;
constexpr int32_t SP_TOWN_CHASE = 10;
constexpr int32_t SP_JAIL = 11;
constexpr int32_t SP_STORM = 13;
constexpr int32_t SP_BOAT = 15;
constexpr int32_t SP_COMPANION = 19;
constexpr int32_t SP_JEEP = 20;
constexpr int32_t SP_FARM_RIDE = 5;
constexpr int32_t SP_WINCH_RIDE = 8;

// Save points and start indices that a level change sets.
constexpr int32_t SP_LEVEL3 = 16;
constexpr int32_t SP_LEVEL5 = 17;
constexpr int32_t SP_LEVEL6 = 18;
constexpr int32_t SP_LEVEL7 = 19;
constexpr int32_t TOWN_START_INDEX = 9;

// Pause "warp": the carry handed to level 3.
constexpr int32_t WARP_LEVEL = 3;
constexpr float WARP_HEALTH = 12.0f;
constexpr int32_t WARP_CARRY_FIRST = 9;

// Animations of the seated actors.
constexpr int32_t ANIM_SEATED = 1;
constexpr int32_t ANIM_BOAT_SEATED = 0;

// Cameras and the gunner's placement.
constexpr int32_t CAMERA_DEF_PLAYER = 0;
constexpr int32_t CAMERA_DEF_BOAT = 39;
constexpr int32_t WEAPON_SLOT_RIDE = 16;
constexpr int32_t CHALLENGE_RIDE_TALLY = 10;
constexpr float GUNNER_BACK_OFFSET = 0.75f;

// Challenges.
constexpr int32_t CHALLENGE_MANSION = 4;
constexpr int32_t CHALLENGE_RACE = 5;
constexpr int32_t RACER_A_START = 7;
constexpr int32_t RACER_B_START = 8;
constexpr double RACE_COUNTDOWN = -4.0;
constexpr int RACE_SOUND_CATEGORY = 5;
const char* const kRaceSounds[RACE_SOUNDS] = {"count.wav", "finishwin.wav", "finishlose.wav"};

// The storm at save point 13 of the town.
constexpr float STORM_SECONDS = 30.0f;

// Mouse smoothing after a panel closes.
constexpr int32_t MOUSE_SMOOTHING_DIVISOR = 2;

MANAGER* ManagerOf(MANAGER* own) { return own ? own : g_Manager; }

// The vehicle in a slot as a CAR (trucks are cars), or null.
CAR* CarIn(VEHICLE* const* vehicles, int32_t slot) {
    if (slot < 0 || slot >= GAME_VEHICLE_SLOTS) return nullptr;
    VEHICLE* v = vehicles[slot];
    if (!v || (v->kind != OBJECT_KIND_CAR && v->kind != OBJECT_KIND_TRUCK)) return nullptr;
    return static_cast<CAR*>(v);
}

void StopSoundsKeepRadio() {
    if (g_SoundSystem) g_SoundSystem->StopAll();
}
void ResumeRadio() {
    if (g_SoundSystem) g_SoundSystem->ResumeRadio();
}

// Puts an actor on a seat frame: the frame's world matrix turned about its own right
// vector, the position kept; the actor is shown without collision playing its seated
// animation on its last frame.
void PlaceOnSeat(Actor* actor, RwFrame* seat, int32_t anim, int32_t loop) {
    if (!actor || !actor->clump) return;
    SeatPlacement(actor, seat, 0.0f, 0.0f);
    actor->SetActive(1);
    actor->AddToWorld();
    actor->Show(0);
    actor->PlayAnim(anim);
    actor->HoldLastFrame();
    if (loop) actor->SetLoop(1);
}

// The second trigger of the level, the last one when there are fewer, null when none.
TRIGGER* SecondTrigger() {
    if (g_Triggers.count <= 0) return nullptr;
    return g_Triggers.data[g_Triggers.count >= 2 ? 1 : g_Triggers.count - 1];
}

// The player stops every movement the controls started.
void StopPlayer(PLAYER* player) {
    if (!player) return;
    player->StopMove();
    player->StopTurn();
}

}  // namespace

int32_t GAMEMODE::TruckStartPoint(int32_t level, int32_t sp) {
    if (level == 0) return sp < 10 ? 5 : sp == 10 ? 0 : (sp == 13 || sp == 14) ? 4 : 3;
    return sp < 4 ? 0 : sp == 4 ? (ProfileTruckMovedA() ? 5 : 1) : (ProfileTruckMovedB() ? 6 : 2);
}

// ---------------------------------------------------------------------------------------
// Seating.

void GAMEMODE::SeatPlayer(int32_t slot, int32_t hidePlayer, int32_t loop) {
    if (slot < 0 || slot >= GAME_VEHICLE_SLOTS || !vehicles[slot]) return;
    VEHICLE* vehicle = vehicles[slot];
    if (g_SoundSystem && vehicle->engineSound) g_SoundSystem->Play(vehicle->engineSound, 0);
    if (CAR* car = CarIn(vehicles, slot)) car->engineRunning = 1;
    controlled = vehicle;
    cameraTarget = vehicle->clump;
    cameraTargetAlt = nullptr;
    vehicle->drivetrain.stopped = 0;
    if (hidePlayer && player) player->Hide();
    UpdateCameraMode(1);
    PlaceOnSeat(driverActor, VehicleSeatFrame(vehicle), ANIM_SEATED, loop);
}

void GAMEMODE::RideAsGunner(int32_t sp) {
    CAR* jeepB = CarIn(vehicles, SLOT_JEEPB);
    if (!jeepB || !player) return;
    if (StandAtJeepGun(player, jeepB)) {
        // The body model is turned to the player's heading and set behind it.
        const RwMatrix* standing = RwFrameGetMatrix(player->frame);
        RwMatrix body;
        const RwV3d up = {0.0f, 1.0f, 0.0f};
        RwMatrixRotate(&body, &up, HeadingDegrees(standing), rwCOMBINEREPLACE);
        body.pos = {standing->pos.x - GUNNER_BACK_OFFSET * body.at.x, standing->pos.y - GUNNER_BACK_OFFSET * body.at.y,
                    standing->pos.z - GUNNER_BACK_OFFSET * body.at.z};
        if (player->bodyActor) player->bodyActor->SetTransform(&body);
    }
    player->drawPending = 0;
    SetJeepRide(jeepB, sp == SP_WINCH_RIDE ? JEEP_RIDE_SECOND : JEEP_RIDE_FIRST, 1.0f);
    challengeKind = CHALLENGE_RIDE_TALLY;
    challengeCount = 0;
    jeepB->drivetrain.stopped = 0;
    jeepB->engineRunning = 1;
    if (sp == SP_FARM_RIDE) {
        ClearRideCounters();
    }
    missionFlagA = 1;
    player->Show();
    g_RideAlong = 1;
    if (sp == SP_FARM_RIDE) ResumeRadio();
    if (passengerActor) {
        passengerActor->PlayAnim(ANIM_SEATED);
        passengerActor->SetLoop(1);
        passengerActor->Show(0);
    }
}

// ---------------------------------------------------------------------------------------
// The mission start.

void GAMEMODE::FollowProfileInvulnerability() {
    const int32_t on = ProfileGameCompleted() ? 1 : 0;
    g_InfiniteSupplies = on;
    if (!player) return;
    player->invulnerable = on;
    if (on) player->hasLighter = 1;
}

int GAMEMODE::StartGame(int32_t sp) {
    MANAGER* m = ManagerOf(manager);
    const int32_t level = g_LevelIndex;
    // 1. The start point and the timers of the voices and titles.
    DM_Data.StartIndex = sp;
    g_Profile.savePoint = sp;
    sequenceTime = 0.0f;
    killInterval = 0.0f;
    titleIdleTime = 0.0f;
    voiceQueue = 0;
    voiceTimer = 0.0f;
    voiceReady = 1;
    voiceIndex = -1;
    // 2. On foot with the player camera's view window.
    controlled = player;
    if (player) player->Show();
    ReleaseControl();
    if (scene && scene->camera && m && m->screenWidth > 0)
        SetCameraViewWindow(scene->camera, 0.5f,
                            static_cast<float>(m->screenHeight) / static_cast<float>(m->screenWidth));
    StopSoundsKeepRadio();
    // 3. A game played to its end before starts invulnerable with infinite supplies.
    if (ProfileGameCompleted()) FollowProfileInvulnerability();
    // 4. The start is logged; from level 2 up the saved weapon is in the hands.
    Log("DM_Data.StartIndex=%i", sp);
    if (level >= 2 && player) player->SelectWeapon(g_Profile.weaponSlot, 1);

    // 5. The level's and save point's set-up; a save point outside the mission takes none.
    CAR* truck = CarIn(vehicles, SLOT_TRUCK);
    CAR* jeepB = CarIn(vehicles, SLOT_JEEPB);
    CAR* jeep = CarIn(vehicles, SLOT_JEEP);
    const bool known = sp >= 0 && sp <= SAVE_POINT_LAST;
    if (!known) Error("StartGame: save point %i is outside the mission", sp);
    switch (known ? level : -1) {
    case 5:
        // The player's level-5 behaviour is the player code's (it reads the level).
        break;
    case 6: {
        OBJECT* object = Controlled();
        cameraTarget = object ? object->clump : nullptr;
        StartSequence(13);
        break;
    }
    case 7:
        if (vehicles[0]) vehicles[0]->Show();
        vehicleIndex = 0;
        ReleaseControl();
        break;
    case 0:
        EnableLinkTrigger(3, 1);
        EnableLinkTrigger(0, 1);
        if (sp == SP_JAIL) {
            char folder[1024];
            std::snprintf(folder, sizeof(folder), "%s\\Level%i\\Objects\\Jail\\", m ? m->levelsFolder : "",
                          g_NextLevel);
            PlayLinkLoad(g_PlayLink.createDeputies, scene, folder, 0);
            missionFlagG = 0;
        } else if (sp == SP_TOWN_RETURN || sp == SP_TOWN_CHASE) {
            if (jeepB) {
                PlaceOnSeat(sheriffActor, VehicleSeatFrame(jeepB), ANIM_SEATED, 0);
                jeepB->Show();
                if (sp == SP_TOWN_CHASE) jeepB->chasePlayer = 1;
            }
            vehicleIndex = 0;
            if (truck) {
                SeatPlayer(SLOT_TRUCK, sp == SP_TOWN_CHASE ? 1 : 0);
                ProfileCatapultFlag() = 1;
            }
        } else if (sp == SP_BOAT && swampBoat) {
            if (g_SoundSystem && swampBoat->engineSound) g_SoundSystem->Play(swampBoat->engineSound, 0);
            controlled = swampBoat;
            cameraTarget = swampBoat->clump;
            RwFrame* boatFrame = swampBoat->clump ? RwClumpGetFrame(swampBoat->clump) : nullptr;
            if (scene) {
                scene->SelectCamera(CAMERA_DEF_PLAYER, 0);
                if (boatFrame) scene->UpdateCamera(RwFrameGetLTM(boatFrame), nullptr, 1.0f, 1, 0);
            }
            if (player) player->Hide();
            if (scene) scene->SelectCamera(CAMERA_DEF_BOAT, 0);
            PlaceOnSeat(boatDriverActor, boatFrame, ANIM_BOAT_SEATED, 0);
        } else if (sp >= SP_JEEP && jeep) {
            jeep->Show();
            vehicleIndex = SLOT_JEEP;
            SeatPlayer(SLOT_JEEP);
            EnableLinkTrigger(1, 1);
        }
        break;
    case 1:
        EnableLinkTrigger(1, 1);
        if (sp == 0) {
            // Without the trailer visit (or Zanna) nothing more is set up here.
            if (ProfileTrailerVisit() && PlayLinkZannaExists()) {
                g_Profile.moonshine = 2;
                PlayLinkZannaGiveTruckKey(0);
            }
            break;
        }
        if (sp <= 3) {
            if (PlayLinkZannaExists()) PlayLinkResetTalkingCharacter(TALKING_ZANNA);
            PlayLinkResetTalkingCharacter(TALKING_BOONDER);
        }
        if (sp >= 2) PICKUPS::CollectByName("truckkey");
        if (sp == 3 && truck) {
            vehicleIndex = 0;
            SeatPlayer(SLOT_TRUCK, 1, 1);
        } else if (sp == 4 && ProfileTruckMovedA()) {
            vehicleIndex = 0;
            SeatPlayer(SLOT_TRUCK, 1, 1);
            // The list may be empty: then no trigger is hidden.
            if (TRIGGER* trigger = SecondTrigger()) trigger->SetEnabled(0);
        } else if (sp == SP_FARM_RIDE) {
            vehicleIndex = SLOT_JEEPB;
            if (jeepB) jeepB->Show();
            LoadFarmObjects();
            g_Profile.savePoint = SP_FARM_RIDE;
            ReleaseControl();
            controlled = player;
            if (player) player->SelectWeapon(WEAPON_SLOT_RIDE, 1);
            RideAsGunner(sp);
        } else if (sp == 6) {
            if (player) {
                player->Show();
                player->SelectWeapon(g_Profile.weaponSlot, 1);
            }
            ReleaseControl();
        } else if (sp == 7) {
            if (jeepB) jeepB->Show();
        } else if (sp == SP_WINCH_RIDE) {
            winchCollected = 1;
            g_Profile.winchFound = 1;
            vehicleIndex = SLOT_JEEPB;
            controlled = player;
            if (player) {
                player->currentSlot = WEAPON_SLOT_RIDE;
                rideFlag = 1;
                if (Actor* body = player->bodyActor) {
                    body->AddToWorld();
                    body->Show(0);
                    body->SetActive(1);
                    body->PlayAnim(ANIM_SEATED);
                    body->SetLoop(1);
                }
            }
            RideAsGunner(sp);
        } else if (sp == 9 && truck) {
            vehicleIndex = 0;
            SeatPlayer(SLOT_TRUCK, 1, 1);
            UpdateCameraMode(1);
        } else if (sp == SP_JEEP && jeep) {
            jeep->Show();
            vehicleIndex = SLOT_JEEP;
            SeatPlayer(SLOT_JEEP);
        }
        break;
    default: break;
    }

    // 6. The JeepB is always shown; the radio plays in a vehicle.
    if (jeepB) jeepB->Show();
    OBJECT* object = Controlled();
    if (object && object->kind != OBJECT_KIND_PLAYER) ResumeRadio();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Restart from the save point.

int GAMEMODE::RestartFromSavePoint() {
    const int32_t sp = g_Profile.savePoint;
    const int32_t level = g_LevelIndex;
    // 1. Without lives the game ends at the next frame.
    trackObjective = 0;
    deputyShot = 0;
    if (sp > 0) savePointReached = 1;
    if (g_Profile.lives < 0) {
        quitRequested = 1;
        return 1;
    }
    // 2. The laboratory boss goes back to its save-point state; the town's voices stay loaded.
    if (level == 6 && PlayLinkLabBoss()) {
        if (g_SoundSystem) g_SoundSystem->StopAllAndRadio();
        PlayLinkRespawnLabBoss();
    }
    if (level == 0 || level == 1) townVoicesLoaded = 1;
    // 3. The seated actors get off.
    if (driverActor) driverActor->Hide();
    if (boatDriverActor) boatDriverActor->Hide();
    // 4. Invulnerability follows the profile's.
    FollowProfileInvulnerability();
    // 5. Extra life, titles and sequences.
    const int32_t kills = g_Profile.mutantsKilled;
    nextLifeAt = kills < 0 ? 0 : (kills / KILLS_PER_LIFE + 1) * KILLS_PER_LIFE;
    titleIdleTime = 0.0f;
    sequenceSkippable = 0;
    currentSequence = -1;
    StopSoundsKeepRadio();
    // 6. The characters in conversation start over.
    if (sp == 0) {
        if (!ProfileTrailerVisit() && PlayLinkZannaExists()) PlayLinkResetTalkingCharacter(TALKING_ZANNA);
    } else {
        PlayLinkResetTalkingCharacter(TALKING_BOONDER);
    }
    // 7. The frame's requests and flags.
    quitRequested = leaveGame = gamePaused = 0;
    missionFlagE = missionFlagF = 0;
    playClock.Set(0.0);
    missionFlagG = 1;
    flushInputRequest = 0;
    weaponNameTime = 0.0f;
    weaponNameSlot = 0;
    lastWheel = 0;
    levelChangeReady = levelChangePending = levelChangeBar = 0;
    trackObjective = 0;
    companionPresent = sp >= SP_COMPANION ? 1 : 0;
    // 9. Messages, the saved drink state and the challenge.
    ResetHudTexts();
    g_Profile.drunkenness = g_Profile.savedDrunkenness;
    g_Profile.moonshine = g_Profile.savedMoonshine;
    catapultAimX = catapultAimY = 0.0f;
    countdownRunning = 0;
    infoHint = 0;
    winchCollected = 0;
    challengeActive = challengeKind = challengeWaves = challengeCount = 0;
    challengeResultShown = challengeTally = challengeWon = 0;
    challengeTime = challengeResultTime = challengeWaveTimer = 0.0f;
    countdown.Set(0.0);
    missionFlagC = missionFlagD = 0;
    skipRenderFrames = 1;
    skipRenderSecond = 0;
    // 10. Every object back to its first state.
    OBJECT::RespawnAll();
    // 11. The camera.
    OBJECT* object = Controlled();
    if (object && object->kind == OBJECT_KIND_PLAYER) {
        if (scene) {
            scene->SelectCamera(CAMERA_DEF_PLAYER, 0);
            if (scene->camera) SetCameraViewWindow(scene->camera, 0.5f, 1.0f);
        }
    } else {
        UpdateCameraMode(1);
    }
    // 12. Vehicles and the player back to the save point's start points.
    DM_Data.StartIndex = sp;
    CAR* truck = CarIn(vehicles, SLOT_TRUCK);
    CAR* jeepB = CarIn(vehicles, SLOT_JEEPB);
    int32_t playerStart = 0;
    if (level == 1) {
        if (truck) truck->ResetToStartPoint(TruckStartPoint(1, sp));
        if (jeepB) jeepB->ResetToStartPoint(sp > 5 ? 4 : 3);
        if (sp == 3) missionFlagC = missionFlagD = 0;
        if (sp > 3) missionFlagC = 1;
        if (sp > 0) missionFlagE = 1;
        if (sp == SP_JEEP) {
            if (passengerActor) passengerActor->Show(0);
            if (CAR* jeep = CarIn(vehicles, SLOT_JEEP)) jeep->ResetToStartPoint(8);
        }
        playerStart = sp;
    } else if (level == 0) {
        if (truck) truck->ResetToStartPoint(sp < SP_TOWN_CHASE ? 5 : sp == SP_TOWN_CHASE ? 0 : sp == SP_STORM ? 4 : 3);
        if (jeepB) jeepB->ResetToStartPoint(sp > SP_TOWN_CHASE ? 2 : 1);
        if (sp == SP_STORM && scene) {
            WeatherRecord storm = {};
            storm.clearColourAtStart = {0, 0, 0, 255};
            storm.stormClearColour = {0, 0, 32, 255};
            storm.duration = STORM_SECONDS;
            scene->SetWeather(&storm, 1);
            scene->SetStormLevel(0.0f);
            // The hydrants run red as the storm sets in, from their clear colour.
            const RwRGBA clearWater = {220, 220, 230, 255};
            const RwRGBA redWater = {192, 0, 0, 0};
            StartHydrantColourTransition(&clearWater, &redWater, STORM_SECONDS);
        }
        playerStart = sp;
    } else if (truck) {
        truck->ResetToStartPoint(0);
    }
    if (player) {
        player->startIndex = playerStart;
        player->GoToStartPoint(playerStart);
        // 13. The player stands up with at least the restart health.
        player->ResetForRestart();
    }
    // 14. Control goes back to the player or the vehicle.
    object = Controlled();
    if (!object || object->kind == OBJECT_KIND_PLAYER) {
        cameraTarget = player ? player->clump : nullptr;
        controlled = player;
        if (vehicleIndex >= 0 && vehicleIndex < GAME_VEHICLE_SLOTS && vehicles[vehicleIndex]) {
            vehicles[vehicleIndex]->ReleaseThrottle();
            vehicles[vehicleIndex]->drivetrain.stopped = 1;
            if (scene) {
                scene->SelectCamera(CAMERA_DEF_PLAYER, 0);
                if (scene->camera) SetCameraViewWindow(scene->camera, 0.5f, 1.0f);
            }
        }
    } else {
        if (truck) {
            truck->ReleaseThrottle();
            truck->drivetrain.stopped = 0;
        }
        UpdateCameraMode(1);
    }
    // 15. The keys of the save point.
    if (g_Profile.winchFound) {
        PICKUPS::CollectByName("Winch");
        winchCollected = 1;
    }
    if (sp > 1) FoundKey("truckkey", 0);
    if (sp > 6) FoundKey("doorbarn0", 0);
    if (sp == 0) PICKUPS::RemoveByName("truckkey");
    if (sp > 6) FoundKey("barnkey", 0);
    // 16. The mission starts again.
    ReleaseControl();
    StartGame(sp);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Level change.

int GAMEMODE::GoToLevel(float, int32_t level) {
    if (level == g_NextLevel) return 1;
    if (level < 0 || level >= GAME_LEVEL_COUNT) {
        Error("%s", "GoToLevel: no such level");
        return 1;
    }
    if (player) {
        carry.carryHealth = player->target.health;
        carry.carryInvulnerable = player->invulnerable ? 1 : 0;
        carry.carryWeaponSlot = player->currentSlot;
    }
    levelChangePending = 1;
    const int32_t oldLevel = g_NextLevel;
    int32_t save = 1;
    switch (level) {
    case 0:
        save = g_Profile.savePoint < SP_TOWN_CHASE ? 1 : 0;
        if (save) g_Profile.savePoint = SP_TOWN_RETURN;
        ProfileReturnedToTown() = 1;
        DM_Data.StartIndex = TOWN_START_INDEX;
        break;
    case 1:
        save = 0;
        DM_Data.StartIndex = TOWN_START_INDEX;
        break;
    case 3:
        g_Profile.savePoint = SP_LEVEL3;
        DM_Data.StartIndex = 0;
        break;
    case 5:
        g_Profile.savePoint = SP_LEVEL5;
        DM_Data.StartIndex = oldLevel;
        break;
    case 6:
        g_Profile.savePoint = SP_LEVEL6;
        DM_Data.StartIndex = oldLevel;
        break;
    case 7:
        g_Profile.savePoint = SP_LEVEL7;
        DM_Data.StartIndex = oldLevel;
        break;
    default: DM_Data.StartIndex = oldLevel; break;
    }
    g_NextLevel = level;
    if (save) SaveProfile();
    return 1;
}

int GAMEMODE::ReloadLevel() {
    levelChangeReady = levelChangePending = levelChangeBar = 0;
    // A level that cannot be built ends the game (the mode stack pops it and the menu comes
    // back); the run's exit code tells of the failure, as for a failed game start.
    if (!Deactivate()) {
        g_RunFailed = 1;
        return MODE_RESULT_POP;
    }
    GAMEMODE::ResetState();
    ResetState();
    if (OnActivate()) return MODE_RESULT_COMMAND;
    g_RunFailed = 1;
    return MODE_RESULT_POP;
}

// ---------------------------------------------------------------------------------------
// Child panels.

int GAMEMODE::ProcessCommand(int childId, int code) {
    // Whatever the panel, the game resumes with nothing held down.
    gamePaused = 0;
    MANAGER* m = ManagerOf(manager);
    if (m && m->inputManager) {
        m->inputManager->SetMouseSmoothing(MOUSE_SMOOTHING_DIVISOR);
        m->inputManager->SetJoystickRepeat(0);
    }
    StopPlayer(player);
    if (CAR* truck = CarIn(vehicles, SLOT_TRUCK)) {
        truck->ReleaseThrottle();
        truck->ReleaseSteer();
    }
    Log("Command Processed");
    // --- devpages --- the developer pages in the order of the menu's answers
    const DevPageSlot devPages[] = {{characterMenu, PANEL_DEV_CHARACTER}, {vehicleMenu, PANEL_DEV_VEHICLE},
                                    {levelMenu, PANEL_DEV_LEVEL},         {aiMenu, PANEL_DEV_AI},
                                    {particleMenu, PANEL_DEV_PARTICLE},   {weaponMenu, PANEL_DEV_WEAPON}};
    switch (childId) {
    case PANEL_CONFIRM:
        PlayLinkShowPanel(confirmPanel, PANEL_CONFIRM, 0, scene, 0);
        ReleaseControl();
        if (code == ANSWER_ACCEPT) return StartChallenge();
        break;
    case PANEL_DEV_MENU: {
        // --- devpages ---
        // Any answer closes the menu (Esc as well); 10..15 open the page chosen.
        PlayLinkShowPanel(devMenu, PANEL_DEV_MENU, 0, scene, 0);
        const int page = code - DEV_PAGE_FIRST;
        if (page >= 0 && page < static_cast<int>(sizeof(devPages) / sizeof(devPages[0])))
            PlayLinkShowPanel(devPages[page].page, devPages[page].id, 1, scene, 0);
        break;
    }
    case PANEL_GARAGE:
        PlayLinkShowPanel(garagePanel, PANEL_GARAGE, 0, scene, 0);
        if (CAR* car = CarIn(vehicles, vehicleIndex)) car->ResetToStartPoint(9);
        break;
    case PANEL_OPTIONS: PlayLinkShowPanel(optionsPanel, PANEL_OPTIONS, 0, scene, 0); break;
    case PANEL_LOADGAME:
        PlayLinkShowPanel(loadGamePanel, PANEL_LOADGAME, 0, scene, 0);
        if (code == ANSWER_ACCEPT) RestartFromSavePoint();
        break;
    case PANEL_PAUSE:
        switch (code) {
        case PAUSE_QUIT: quitRequested = 1; break;
        case PAUSE_RESTART: RestartFromSavePoint(); break;
        case PAUSE_WARP:
            GoToLevel(1.0f, WARP_LEVEL);
            carry = LevelCarry{};
            carry.first = WARP_CARRY_FIRST;
            carry.carryHealth = WARP_HEALTH;
            break;
        case PAUSE_MAPS:
            PlayLinkShowPanel(mapPanel, PANEL_INFO, 1, scene, 0);
            gamePaused = 1;
            break;
        case PAUSE_OPTIONS:
            PlayLinkShowPanel(optionsPanel, PANEL_OPTIONS, 1, scene, 0);
            gamePaused = 1;
            break;
        case PAUSE_LOAD:
            PlayLinkShowPanel(loadGamePanel, PANEL_LOADGAME, 1, scene, 0);
            gamePaused = 1;
            break;
        default: break;
        }
        PlayLinkShowPanel(pausePanel, PANEL_PAUSE, 0, scene, 0);
        break;
    case PANEL_INFO:
        PlayLinkShowPanel(mapPanel, PANEL_INFO, 0, scene, 0);
        if (code != ANSWER_ACCEPT) break;
        if (currentSequence >= 0 && currentSequence < GAME_SEQUENCE_COUNT && sequenceSkippable) {
            sequenceSkippable = 0;
            const Sequence& sequence = sequences[currentSequence];
            if (currentStep >= 0 && currentStep < sequence.steps.count) {
                if (const auto* step = static_cast<const SequenceStep*>(sequence.steps.data[currentStep]))
                    sequenceTime = step->start + step->length;
            }
        }
        if (g_LevelIndex == 3 && infoHint && infoHintPending) {
            SetHudMessage(0, "Press I to Retrieve Info");
            SetHudMessage(1, "Press F2 to Warp to Next Save Point");
            SetHudMessage(2, "");
            ShowHudMessage(5.0f);
            infoHintPending = 0;
        } else if (g_LevelIndex == 6) {
            SetHudMessage(0, "Use Control Panels in Main Room");
            SetHudMessage(1, "To Access Lab Doors");
            SetHudMessage(2, "");
            ShowHudMessage(5.0f);
        }
        break;
    default:
        // --- devpages ---
        // A page's answer closes every page and the menu, each hidden under its own id.
        for (const DevPageSlot& slot : devPages)
            PlayLinkShowPanel(slot.page, slot.id, 0, scene, 0);
        PlayLinkShowPanel(devMenu, PANEL_DEV_MENU, 0, scene, 0);
        break;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// Challenges and the race.

int GAMEMODE::StartChallenge() {
    MANAGER* m = ManagerOf(manager);
    const char* levels = m ? m->levelsFolder : "";
    if (player) {
        player->StopMove();
        player->StopStrafe();
        player->running = 0;
        player->strafeModifier = 0;
        player->controls.flags = 0;
        player->controls.turn = 0.0f;
    }
    challengeActive = 1;
    char folder[1024];
    switch (challengeKind) {
    case CHALLENGE_SEWER:
        if (player) {
            player->SelectWeapon(WEAPON_SLOT_RIDE, 0);
            player->weapons[WEAPON_SLOT_RIDE].Clips = g_WeaponDefs[WEAPON_SLOT_RIDE].NumClips - 1;
            player->weapons[WEAPON_SLOT_RIDE].CurrentClip = g_WeaponDefs[WEAPON_SLOT_RIDE].AmmoPerClip;
            // The list may be empty: the player then stays where he is.
            if (TRIGGER* trigger = SecondTrigger(); trigger && trigger->clump)
                player->SetTransform(RwFrameGetLTM(RwClumpGetFrame(trigger->clump)));
        }
        std::snprintf(folder, sizeof(folder), "%s\\Level1\\Objects\\", levels);
        PlayLinkLoad(g_PlayLink.createSewerMutants, scene, folder, 1);
        break;
    case CHALLENGE_CHURCH:
    case CHALLENGE_COURT:
        std::snprintf(folder, sizeof(folder), "%s\\Level0\\Objects\\Town\\%s", levels,
                      challengeKind == CHALLENGE_CHURCH ? "Church" : "Court");
        PlayLinkCreateZombies(scene, folder, 0, 1);
        townZombiesSpawned = 1;
        break;
    case CHALLENGE_MANSION:
        std::snprintf(folder, sizeof(folder), "%s\\Level0\\Objects\\Mansion\\", levels);
        PlayLinkLoad(g_PlayLink.createConfederates, scene, folder, 0);
        townZombiesSpawned = 1;
        break;
    case CHALLENGE_RACE: return StartRace();
    default: break;
    }
    return 1;
}

int GAMEMODE::StartRace() {
    MANAGER* m = ManagerOf(manager);
    char levelPath[300];
    std::snprintf(levelPath, sizeof(levelPath), "%s\\Level0\\", m ? m->levelsFolder : "");
    std::snprintf(g_SpawnFolder, sizeof(g_SpawnFolder), "%sObjects\\Cars\\", levelPath);
    // The opponents are made once per level; a second race reuses them.
    if (!vehicles[SLOT_RACER_A] && !vehicles[SLOT_RACER_B]) {
        const struct {
            int32_t slot;
            const char* model;
            int32_t start;
        } racers[] = {{SLOT_RACER_A, "chevy", RACER_A_START}, {SLOT_RACER_B, "Lincon", RACER_B_START}};
        for (const auto& racer : racers) {
            CAR* car = new (std::nothrow) CAR(scene);
            if (!car) {
                challengeActive = 0;
                Error("%s", "OnActivate: Could not allocate player semi");
                return 0;
            }
            vehicles[racer.slot] = car;
            char folder[1024];
            std::snprintf(folder, sizeof(folder), "%s\\Vehicles\\%s", m ? m->modelsFolder : "", racer.model);
            if (!car->Create(levelPath, folder, racer.start, 1, -1.0f, nullptr)) {
                challengeActive = 0;
                Error("%s", "OnActivate: Could not create car 1");
                return 0;
            }
            vehicleCreated[racer.slot] = 1;
        }
        vehicleCount += 2;
    }
    for (int32_t slot : {SLOT_RACER_A, SLOT_RACER_B}) {
        CAR* car = CarIn(vehicles, slot);
        if (!car) continue;
        car->engineRunning = 1;
        car->ResetToStartPoint(car->nextStart - 1);
        car->drivetrain.stopped = 1;
        car->followTrack = 1;
    }
    vehicleIndex = 0;
    if (CAR* truck = CarIn(vehicles, SLOT_TRUCK)) {
        SeatPlayer(SLOT_TRUCK, 0, 0);
        truck->ResetToStartPoint(truck->nextStart - 1);
        truck->drivetrain.stopped = 1;
        UpdateCameraMode(1);
        ProfileCatapultFlag() = 1;
    }
    // The controls stay blocked through the countdown.
    BlockControl();
    raceClock.Set(RACE_COUNTDOWN);
    for (int i = 0; i < RACE_SOUNDS; ++i) {
        if (raceSounds[i] || !g_SoundSystem) continue;
        char name[64];
        std::snprintf(name, sizeof(name), "%s", kRaceSounds[i]);
        raceSounds[i] = g_SoundSystem->LoadSound(name, RACE_SOUND_CATEGORY, nullptr);
    }
    if (g_SoundSystem && raceSounds[0]) g_SoundSystem->Play(raceSounds[0], 0);
    trackObjective = 1;
    return 1;
}
