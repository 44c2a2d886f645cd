/*
 * Loads a level into play, sets up the state it runs on and takes it all down again. OnActivate
 * builds in a fixed order: sounds, scene, weapon table, characters, player, vehicles, camera,
 * actors, HUD art, panels and the mission. A fatal failure goes through FailActivate, which runs
 * Deactivate at once. Ownership is split: the scene deletes the player and the vehicles, while
 * sounds, images, actors and panels are released by Deactivate itself. g_LevelIndex and the
 * profile's save point steer what gets built and where it stands.
 */
#include "game/play/gamemode.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "app/input/input_manager.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "app/ui/image_2d.h"
#include "app/ui/loading_bar.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_resources.h"
#include "engine/core/rw_v3d.h"
#include "engine/d3d9/d3d9_2d.h"
#include "engine/world/rw_clump.h"
#include "game/level/actor.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/level_index.h"
#include "game/level/object.h"
#include "game/level/props/blocker.h"
#include "game/level/props/pickups.h"
#include "game/level/props/point_object.h"
#include "game/level/scene.h"
#include "game/level/target_record.h"
#include "game/play/play_link.h"
#include "game/play/player/player.h"
#include "game/play/profile_flags.h"
#include "game/play/weapons/weapon_def.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/swampboat.h"
#include "game/play/vehicles/truck.h"
#include "platform/win32/win32.h"

GAMEMODE* g_GameMode = nullptr;
int32_t g_NextLevel = 0;
int32_t g_StartVehicle = 0;
DMData DM_Data;
// Rewritten several times during one load: it names the Spawns folder for the player, Cars for the
// vehicles and Boats for the swamp boat. A step that creates such an object has to set it first.
char g_SpawnFolder[1024] = {};
int32_t g_NukePlantLoaded = 0;
int32_t g_CompanionFlag = 0;
int32_t g_DebugPage = 0;

BW_DEFINE_TYPE(GAMEMODE, "GAMEMODE", nullptr, InteractionMode::StaticType());

namespace {

// The player voice that is not streamed.
constexpr int PLAYER_VOICE_PLAIN = 43;
// The 3D sound distances while a level plays.
constexpr float GAME_SOUND_MIN_DISTANCE = 15.0f;
constexpr float GAME_SOUND_MAX_DISTANCE = 35.0f;
// The detail level every level is played at.
constexpr int GAME_DETAIL_LEVEL = 2;
// Cursor flags: wrap at the edges and hide.
constexpr int GAME_CURSOR_FLAGS = 3;
// Save points that change the load.
constexpr int32_t SP_RETURN_TO_TOWN = 9;
constexpr int32_t SP_CATAPULT = 8;
constexpr int32_t SP_COMPANION = 19;
// The scene's camera definition of the player on foot.
constexpr int32_t CAMERA_DEF_PLAYER = 0;
// Difficulty below which the lighter guard set is used, and above which blockers appear.
constexpr int32_t DIFFICULTY_LIGHT_GUARDS = 3;
constexpr int32_t DIFFICULTY_BLOCKERS = 1;

// The position is the voice set's number, which LoadVoiceSets tests directly, so entries must not
// be moved. The null at 16 is a set without sounds, and 12, 18 and 19 share one folder.
const char* const kVoiceSetFolders[GAME_VOICE_SETS] = {
    "townfolkm", "townfolkf", "grubwells", "grubwellf", "dog",     "cerebrus", "chicken", "horse", "cow",    "gator",
    "dragonfly", "deer",      "zombie",    "zombiem",   "zombief", "deputy",   nullptr,   "goat",  "zombie", "zombie"};

const char* const kAmbienceFiles[4] = {"ambient\\park.smx", "ambient\\swamp.smx", "ambient\\woods.smx",
                                       "ambient\\mansion.smx"};

// Can still answer null when neither manager exists, which is why the callers test the result or
// fall back on defaults.
MANAGER* ModeManager(MANAGER* own) { return own ? own : g_Manager; }

// The sound system's loaders take writable names.
SoundRecord* LoadNamed(const char* name, int category) {
    // Without a sound system the handles simply stay null, and the load goes on silently.
    if (!g_SoundSystem) return nullptr;
    char buffer[260];
    std::snprintf(buffer, sizeof(buffer), "%s", name);
    return g_SoundSystem->LoadSound(buffer, category, nullptr);
}
SoundRecord* Load3D(const char* name, float scale) {
    if (!g_SoundSystem) return nullptr;
    char buffer[260];
    std::snprintf(buffer, sizeof(buffer), "%s", name);
    SoundRecord* record = g_SoundSystem->LoadPositionalSound(buffer);
    if (record) record->distanceScale = scale;
    return record;
}
// Takes the handle by reference and clears it, so a second release of the same handle does
// nothing.
void ReleaseSound(SoundRecord*& record) {
    if (record && g_SoundSystem) g_SoundSystem->DestroySound(record);
    record = nullptr;
}
// The array size is deduced, so an array that grows is still released in full.
template <size_t N>
void ReleaseAll(SoundRecord* (&records)[N]) {
    for (SoundRecord*& r : records)
        ReleaseSound(r);
}

void DestroyImage(Image2D*& image) {
    DestroyImage2D(image);
    image = nullptr;
}
void DestroyPath(Rw2dPath*& path) {
    if (path) Rw2dPathDestroy(path);
    path = nullptr;
}
void DeletePanel(InteractionMode*& panel) {
    delete panel;
    panel = nullptr;
}

}  // namespace

// Answers a random index below count, but about one call in ten answers count itself, one past the
// last entry, which the caller must be ready for. With a count of 3 the results are 0, 1 or 2, and
// now and then 3. A count of 0 is answered first, since the remainder by zero below would be
// undefined.
int PickRandomIndex(int count) {
    if (count == 0) return 0;
    if (std::rand() % 10 == 0) return count;
    int draw = 0;
    int draws = 0;
    // The limit is drawn anew at each test and is 9 at most, so the loop ends after no more than
    // nine draws. The last draw is the one that counts.
    do {
        draw = std::rand() % count;
        ++draws;
    } while (draws < std::rand() % 10);
    return draw;
}

// The index comes from PickRandomIndex and may be one past the loaded greetings. With the list
// full that equals VOICE_GREETINGS and is caught here; with a shorter list the slot is read as it
// is, so the result can be null there too. A which other than 1 means the second list.
SoundRecord* NextGreeting(const VoiceSet& set, int which) {
    const int index = which == 1 ? set.nextGreet1 : set.nextGreet2;
    if (index >= VOICE_GREETINGS) return nullptr;
    return which == 1 ? set.greet1[index] : set.greet2[index];
}

GAMEMODE::GAMEMODE(MANAGER* manager, int id, int flags) : InteractionMode(manager, id, flags) {
    // Every field starts zeroed; ResetState then gives the play state its defaults.
    quitRequested = leaveGame = showFps = showPhysics = showPositions = showCollision = 0;
    lastDelta = 0.0f;
    liftReleased = 0;
    pausePanel = devMenu = characterMenu = vehicleMenu = aiMenu = levelMenu = particleMenu = weaponMenu = nullptr;
    optionsPanel = loadGamePanel = garagePanel = mapPanel = confirmPanel = nullptr;
    infoHint = 0;
    std::memset(weaponIcons, 0, sizeof(weaponIcons));
    std::memset(extraImages, 0, sizeof(extraImages));
    bodyImage = bodyFrameImage = bottleImage = bottleFrameImage = nullptr;
    compassImage = compassFrameImage = damageImage = damageFrameImage = nullptr;
    compassPointer = carDot = nullptr;
    cameraReady = sequenceSkippable = loadingFlag = 0;
    weaponNameTime = 0.0f;
    weaponNameSlot = 0;
    lastWheel = 0;
    carry = LevelCarry{};
    std::memset(&keys, 0, sizeof(keys));
    missionFlagA = 0;
    // -1 means that no detail level is being held. OnActivate saves one only in this state, and
    // Deactivate gives one back only outside it.
    savedDetailLevel = -1;
    std::snprintf(name, sizeof(name), "%s", "GAMEMODE");
    GAMEMODE::ResetState();
}

// The explicit releases are all in Deactivate, so that has to run before the object is deleted.
GAMEMODE::~GAMEMODE() = default;

OBJECT* GAMEMODE::Controlled() const { return static_cast<OBJECT*>(controlled); }

void GAMEMODE::ResetHudTexts() {
    MANAGER* m = ModeManager(manager);
    std::memset(hudMessage, 0, sizeof(hudMessage));
    std::memset(missionText, 0, sizeof(missionText));
    // Half the screen width: 512 on a screen 1024 wide, and 400 when there is no manager.
    hudMessageX = missionTextX = static_cast<float>(m ? m->screenWidth : 800) / 2.0f;
    hudMessageY = (m ? m->screenScaleY : 1.0f) * 40.0f;
    missionTextY = 300.0f;
    hudMessageFade = hudMessageAlpha = hudMessageTime = 0.0f;
    missionTextFade = missionTextAlpha = missionTextTime = 0.0f;
    hudMessageVisible = missionTextVisible = 0;
}

// Puts the play state back to its defaults by overwriting it. Sound handles, the player, the
// vehicles and the actors are set to null without being released, so calling this while a level is
// loaded would lose track of them; Deactivate has to come first.
void GAMEMODE::ResetState() {
    savePointReached = 0;
    catapultAimX = catapultAimY = 0.0f;
    securityCamDistance = 0.0f;
    g_NukePlantLoaded = 0;
    ClearTargets();
    playClock.Set(0.0);
    flushInputRequest = 1;
    quitRequested = leaveGame = gamePaused = 0;
    g_DebugPage = 0;
    challengeTarget = 10;
    challengeMultiplier = 5;
    lastDelta = 1.0f;
    missionFlagG = 1;
    tauntTimer = 0.0f;
    tauntEnabled = tauntId = 0;
    farmTauntTimers[FARM_TAUNT_FAT] = farmTauntTimers[FARM_TAUNT_SLIM] = 0.0f;
    grubwellHitByPlayer = townsfolkAttacked = deputyShot = goatPassenger = 0;
    lastGreeter = nullptr;
    greetingCooldown = deputyGreetTimer = 0.0f;
    controlled = nullptr;
    player = nullptr;
    for (VEHICLE*& v : vehicles)
        v = nullptr;
    std::memset(vehicleCreated, 0, sizeof(vehicleCreated));
    vehicleCount = vehicleIndex = 0;
    swampBoat = nullptr;
    cameraTarget = cameraTargetAlt = nullptr;
    // Sound handles.
    glassSound = counterSound = lifeSound = bonusSound = explosionSound = dripSound = nullptr;
    rangedHardSound = rangedSoftSound = meleeHardSound = meleeSoftSound = nullptr;
    waterExplosionSound = waterShotSound = liftLoopSound = nullptr;
    winchCollected = 0;
    std::memset(guardChat, 0, sizeof(guardChat));
    std::memset(guardCalls, 0, sizeof(guardCalls));
    std::memset(creatureShoot, 0, sizeof(creatureShoot));
    std::memset(creatureReload, 0, sizeof(creatureReload));
    std::memset(voices, 0, sizeof(voices));
    std::memset(pickupSounds, 0, sizeof(pickupSounds));
    std::memset(eventSounds, 0, sizeof(eventSounds));
    std::memset(sheriffVoices, 0, sizeof(sheriffVoices));
    std::memset(ambience, 0, sizeof(ambience));
    std::memset(raceSounds, 0, sizeof(raceSounds));
    ambienceSound = nullptr;
    ambienceTimer = 0.0f;
    thunderSound = rainSound = nullptr;
    std::memset(voiceSets, 0, sizeof(voiceSets));
    guardChatTurn = 0;
    ResetHudTexts();
    companionPresent = 1;
    // The challenge block, the actors, the deferred loaders, the race and the level change.
    challengeActive = challengeKind = challengeWaves = challengeCount = 0;
    challengeResultShown = challengeTally = challengeWon = 0;
    challengeTime = challengeResultTime = challengeWaveTimer = 0.0f;
    jeepActor = driverActor = playerActor = spareActor = sheriffActor = passengerActor = boatDriverActor = nullptr;
    sheriffOnJeep = 0;
    loadNukePlantRequest = loadFarmRequest = spawnTownZombiesRequest = 0;
    farmLoaded = townZombiesSpawned = 0;
    trackObjective = raceNextPlace = 0;
    raceClock.Set(0.0);
    levelChangeReady = levelChangePending = levelChangeBar = 0;
    crashCamera = 0;
    projectileCamTime = 0.0f;
    skipRenderFrames = 1;
    skipRenderSecond = 0;
    countdownRunning = 0;
    countdown.Set(0.0);
    // The remaining play state.
    knockdownCount = 0;
    controlBlocked = 0;
    securityCam = nullptr;
    townVoicesLoaded = 0;
    dockIndex = 0;
    currentSequence = -1;
    currentStep = 0;
    sequenceTime = 0.0f;
    sequenceWait = sequenceFlag = 0;
    infoHintPending = 0;
    missionTimer = 0.0f;
    missionFlagC = missionFlagD = missionFlagE = missionFlagF = 0;
    std::memset(missionCounters, 0, sizeof(missionCounters));
    voiceQueue = 0;
    voiceTimer = 0.0f;
    nextLifeAt = 0;
    thunderCountdown = 0.0f;
    stormFlag = 0;
}

void GAMEMODE::Unused19(int32_t) {}

// ---------------------------------------------------------------------------------------
// Level load.

int GAMEMODE::OnActivate() {
    MANAGER* m = ModeManager(manager);
    InputManager* input = m ? m->inputManager : nullptr;
    // 1. Input and sound settings of play.
    Log("Starting Game Load");
    if (input) {
        input->CentreMouse();
        input->Flush();
        input->SetJoystickRepeat(0);
    }
    flags |= FLAG_ACTIVE;
    if (m) m->SetCursorFlags(GAME_CURSOR_FLAGS);
    if (input) input->CentreMouse();
    RwResourcesEmptyArena();
    if (g_SoundSystem) g_SoundSystem->SetDistances(GAME_SOUND_MIN_DISTANCE, GAME_SOUND_MAX_DISTANCE);

    // 2. Play state; the detail level is forced for play and given back at tear-down.
    quitRequested = 0;
    // A new level starts outside the jeep chase (its set-up may start the ride again).
    g_RideAlong = 0;
    townVoicesLoaded = 1;
    leaveGame = 0;
    companionPresent = 0;
    // Saved only when nothing is held yet. A second activation without a tear-down would otherwise
    // save the forced play level as if it were the chosen setting.
    if (savedDetailLevel < 0) savedDetailLevel = g_DetailLevel;
    g_DetailLevel = GAME_DETAIL_LEVEL;
    flushInputRequest = 1;
    controlBlocked = 0;
    titleIdleTime = 0.0f;
    gamePaused = 0;
    infoHint = 0;
    infoHintPending = 0;
    Log("Setting Display");
    if (g_StartVehicle != 2) g_ReflectionsEnabled = 1;

    // 3. The level: the save point picks it together with g_NextLevel.
    Log("Loading Level");
    int32_t sp = g_Profile.savePoint;
    if (sp < 0 || sp > SAVE_POINT_LAST) {
        // The corrected value goes back into the profile as well, because StartGame at the end of
        // the load reads it from there and not from sp.
        const int32_t clamped = sp < 0 ? 0 : SAVE_POINT_LAST;
        Log("GAMEMODE: save point %i out of range, using %i", sp, clamped);
        g_Profile.savePoint = sp = clamped;
    }
    savePointReached = sp > 0 ? 1 : 0;
    g_LevelIndex = g_NextLevel;
    // This redirection to level 0 must come before LoadSounds and before the level path is built,
    // as both depend on g_LevelIndex.
    if (sp == SP_RETURN_TO_TOWN && ProfileReturnedToTown()) g_LevelIndex = g_NextLevel = 0;
    // The sound set follows the level being loaded.
    LoadSounds();
    const int32_t blood = ProfileBlood();
    // Setting 1 gives half the blood, 2 gives the full amount, and other values give none.
    gBloodAmount = blood == 1 ? 0.5f : blood == 2 ? 1.0f : 0.0f;

    // 4. The world.
    const int32_t level = g_LevelIndex;
    char levelPath[960];  // leaves room for the folders below it
    std::snprintf(levelPath, sizeof(levelPath), "%s\\Level%i\\", m ? m->levelsFolder : "", level);
    std::snprintf(g_SpawnFolder, sizeof(g_SpawnFolder), "%sObjects\\Spawns\\", levelPath);
    // A missing level folder is refused before a scene is built: a scene torn down after a
    // failed build takes every texture dictionary with it, the 2D layer's fonts included.
    const DWORD levelAttributes = GetFileAttributesA(levelPath);
    // The attribute test also refuses a plain file that happens to bear the folder's name.
    if (levelAttributes == INVALID_FILE_ATTRIBUTES || !(levelAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return FailActivate("OnActivate: Could not load world");
    // The scene is stored in the member before Create runs, so when Create fails, the tear-down
    // still finds the half-built scene and deletes it.
    scene = new (std::nothrow) SCENE();
    if (!scene || !scene->Create(levelPath, 1, 1, 1, 1, 0, 1, 0))
        return FailActivate("OnActivate: Could not load world");

    // 5. Characters and props of the level. The weapon table is read first: the characters
    // copy their weapon's row when they are made.
    LoadWeapons();
    char objectPath[1024];
    std::snprintf(objectPath, sizeof(objectPath), "%sObjects\\", levelPath);
    CreateLevelCharacters(levelPath, objectPath, sp);

    // 6. Sky (the weapons were read before the characters).
    scene->CreateSkybox("skybox0");
    Advance(4);

    // 7. The player; 8. the vehicles.
    Log("Creating Cars");
    // CreatePlayer and CreateVehicles report their own failures through FailActivate. By the time
    // they answer 0 everything is already torn down, and nothing of the level may be touched here.
    if (!CreatePlayer(levelPath, objectPath)) return 0;
    Advance(2);
    std::snprintf(g_SpawnFolder, sizeof(g_SpawnFolder), "%sObjects\\Cars\\", levelPath);
    if (sp >= SP_CATAPULT) ProfileCatapultFlag() = 1;
    if (!CreateVehicles(levelPath, sp)) return 0;

    // 9. The rescued companion.
    if (sp >= SP_COMPANION) {
        // companionPresent was set to 0 early in the load, so a save point below 19 leaves the
        // companion out and the passenger actor is not shown further down.
        PlayLinkLoad(g_PlayLink.createVelmira, scene, objectPath, 0);
        companionPresent = 1;
        g_CompanionFlag = 1;
    }
    Advance(5);

    // 10. Camera and the hand-over: every level starts on foot.
    Log("Prepping Camera");
    PrepareCamera();
    Advance(2);
    if (g_CameraManager) g_CameraManager->ResetFade();

    // 11. Actors.
    Log("Loading Graphics");
    playClock.Set(-1.0);
    if (level == 6) PlayLinkLoad(g_PlayLink.createDNA, scene, m ? m->modelsFolder : "", 0);
    // Level 2 gets no actors and, at the end of the load, no StartGame. passengerActor stays null
    // there, hence the test before it is used.
    if (level != 2) LoadActors();
    currentSequence = -1;
    if (companionPresent && passengerActor) {
        passengerActor->SetActive(1);
        passengerActor->AddToWorld();
        passengerActor->Show(0);
        passengerActor->PlayAnim(0);
        passengerActor->HoldLastFrame();
    }
    sequenceTime = 0.0f;
    if (level == 1) SeatSheriff(0, 0);

    // 12. HUD art; 13. the child panels.
    LoadHudArt();
    Log("Load Menus");
    carDot = Rw2dPathCreate();
    if (!carDot) return FailActivate("Could not create Car Dot");
    // The 8 by 8 oval runs from -4 to 4 on both axes, so the dot is centred on the point where the
    // path is placed.
    Rw2dPathOval(carDot, -4.0f, -4.0f, 8.0f, 8.0f);
    compassPointer = Rw2dPathCreate();
    if (!compassPointer) return FailActivate("Could not create Compass Pointer");
    Advance(5);
    CreatePanels();
    Advance(10);
    if (m) {
        char imagePath[1024];
        // The image path is one setting shared by all image loads, so it is set again once the
        // panels have been made.
        std::snprintf(imagePath, sizeof(imagePath), "%s\\", m->texturesFolder);
        RwImageSetPath(imagePath);
    }

    // 14. Keys and the next extra life.
    InitKeys();
    const int32_t kills = g_Profile.mutantsKilled;
    // Finds the next multiple strictly above the kill count. With K for KILLS_PER_LIFE, K - 1
    // kills give K, while exactly K kills give 2K, so a threshold already reached does not count
    // again after a load.
    nextLifeAt = kills < 0 ? 0 : (kills / KILLS_PER_LIFE + 1) * KILLS_PER_LIFE;

    // 15. The mission's items.
    PrepareMission(sp);

    // 16. The mission start.
    if (level != 2) StartGame(g_Profile.savePoint);
    // Comes after StartGame, and gamePaused is cleared last, so level 3 begins with control
    // released and unpaused whatever the two calls before have set.
    if (level == 3) {
        ReleaseControl();
        gamePaused = 0;
    }
    Log("Starting Game");
    return 1;
}

// Always answers 0, so callers can return its result directly. The scene, player and vehicles are
// gone once it returns. The message is passed as an argument to "%s", so a percent sign in it is
// not read as a format.
int GAMEMODE::FailActivate(const char* message) {
    Error("%s", message);
    // The mode stack refuses the push and never pops this mode: tear down here.
    Deactivate();
    return 0;
}

// Does nothing while there is no scene or no loading bar, so the load steps can call it without a
// check.
void GAMEMODE::Advance(int percent) {
    if (scene && scene->loadingBar) scene->loadingBar->Advance(percent);
}

// Chooses the characters by level and, in levels 0 and 1, by save point. The result is always 1: a
// loader that brings nothing does not stop the load.
int GAMEMODE::CreateLevelCharacters(const char* levelPath, char* objectPath, int32_t sp) {
    // Must match the size of the caller's buffer, as the pointer no longer carries it.
    const size_t pathSize = 1024;
    switch (g_LevelIndex) {
    case 2: PlayLinkLoad(g_PlayLink.createANIMTESTERs, scene, objectPath, 0); break;
    case 3:
    case 5:
    case 7:
    case 8: PlayLinkLoad(g_PlayLink.createGuards, scene, objectPath, 0); break;
    case 6:
        PlayLinkLoad(g_PlayLink.createGoat, scene, objectPath, 0);
        PlayLinkLoad(g_PlayLink.createGuards, scene, objectPath, 0);
        break;
    case 1: {
        char trailer[1024];  // the level path (at most 959) and its trailer folder
        std::snprintf(trailer, sizeof(trailer), "%sObjects\\Trailer\\", levelPath);
        // Save points 4 to 19 skip this whole block. Save point 2 brings the deputies, Boonder,
        // the townsfolk and the dogs; save point 21 brings the deputies, the townsfolk, the dogs
        // and Zanna, but not Boonder.
        if (sp < 4 || sp >= 20) {
            PlayLinkLoad(g_PlayLink.createDeputies, scene, trailer, 0);
            if (sp < 4) PlayLinkLoad(g_PlayLink.createBoonder, scene, trailer, 0);
            if (sp < 1 && ProfileTrailerVisit()) PlayLinkLoad(g_PlayLink.createZanna, scene, trailer, 0);
            PlayLinkLoad(g_PlayLink.createTownsfolk, scene, trailer, 0);
            PlayLinkLoad(g_PlayLink.createDogs, scene, trailer, 0);
            if (sp >= 20) PlayLinkLoad(g_PlayLink.createZanna, scene, trailer, 0);
        }
        if (sp == 3) {
            missionTimer = 0.0f;
            missionFlagC = missionFlagD = 0;
        }
        if (sp > 3) missionFlagC = 1;
        if (sp > 0) missionFlagE = 1;
        if (sp < 3) PlayLinkLoad(g_PlayLink.createCerebrus, scene, trailer, 0);
        // The later places add up: save point 7 loads the farm alone, save point 9 or above the
        // farm and the plant.
        if (sp >= 6) LoadFarmObjects();
        if (sp >= 9) LoadNukePlantObjects();
        break;
    }
    case 0:
        PlayLinkLoad(g_PlayLink.createDeputies, scene, objectPath, 0);
        PlayLinkLoad(g_PlayLink.createOrvane, scene, objectPath, 0);
        PlayLinkLoad(g_PlayLink.createBoonderIdle, scene, objectPath, 0);
        PlayLinkLoad(g_PlayLink.createVoodoo, scene, objectPath, 0);
        // Overwrites the caller's buffer, so at save points 13 and 14 OnActivate goes on to create
        // the player, and would load later objects, from the Mansion folder too.
        if (sp == 13 || sp == 14) std::snprintf(objectPath, pathSize, "%sObjects\\Mansion\\", levelPath);
        if (sp == 9) LoadNukePlantObjects();
        if (sp >= 12) SpawnTownZombies();
        break;
    default: break;
    }
    return 1;
}

int GAMEMODE::CreatePlayer(const char* levelPath, const char* objectPath) {
    std::snprintf(g_SpawnFolder, sizeof(g_SpawnFolder), "%sObjects\\Spawns\\", levelPath);
    // Stored in the members before Create is tried; if Create fails, the tear-down deletes the
    // scene, which takes the player with it, and then clears both pointers.
    player = new (std::nothrow) PLAYER(scene);
    if (!player) return FailActivate("OnActivate: Could not allocate player semi");
    controlled = player;
    if (!player->Create(levelPath, objectPath, 0, 0)) return FailActivate("OnActivate: Could not create player 0");
    return 1;
}

// Creates one vehicle on its start point. A slot below 0, as used for the swamp boat, keeps the
// vehicle out of the slot table. Each call leaves its vehicle in control, so the caller has to
// settle control after the last one.
int GAMEMODE::CreateVehicle(int32_t slot, VEHICLE* vehicle, const char* model, int32_t start, const char* error) {
    MANAGER* m = ModeManager(manager);
    char folder[1024];
    std::snprintf(folder, sizeof(folder), "%s\\Vehicles\\%s", m ? m->modelsFolder : "", model);
    if (slot >= 0) vehicles[slot] = vehicle;
    if (!vehicle->Create(nullptr, folder, start, 1, -1.0f, nullptr)) return FailActivate(error);
    // Set only after Create succeeded. Deactivate saves the data of marked vehicles only, so one
    // that failed halfway is not written out.
    if (slot >= 0) vehicleCreated[slot] = 1;
    controlled = vehicle;
    vehicle->drivetrain.stopped = 0;
    return 1;
}

int GAMEMODE::CreateVehicles(const char* levelPath, int32_t sp) {
    const int32_t level = g_LevelIndex;
    // A level without vehicles is no failure, so the load carries on with the player in control.
    if (level != 0 && level != 1 && level != 7) return 1;
    if (level == 0 || level == 1) {
        // The player stands on the start point the menus chose.
        player->startIndex = DM_Data.StartIndex;
        player->GoToStartPoint(DM_Data.StartIndex);
    }
    const char* kAllocSemi = "OnActivate: Could not allocate player semi";
    const char* kAllocTruck = "OnActivate: Could not allocate player truck";
    const char* kCar0 = "OnActivate: Could not create car 0";
    const char* kCar1 = "OnActivate: Could not create car 1";
    const char* kCar2 = "OnActivate: Could not create car 2";
    if (level == 7) {
        CAR* jeep = new (std::nothrow) CAR(scene);
        if (!jeep) return FailActivate(kAllocSemi);
        if (!CreateVehicle(0, jeep, "Jeep", 0, kCar0)) return 0;
        vehicleCount = 1;
        vehicleIndex = 0;
        controlled = vehicles[0];
        return 1;
    }
    // The truck.
    const int32_t truckStart = TruckStartPoint(level, sp);
    TRUCK* truck = new (std::nothrow) TRUCK(scene);
    if (!truck) return FailActivate(kAllocTruck);
    if (!CreateVehicle(0, truck, "truck", truckStart, kCar0)) return 0;
    // The jeep "JeepB".
    CAR* jeepB = new (std::nothrow) CAR(scene);
    if (!jeepB) return FailActivate(kAllocSemi);
    // Examples: in level 0 save point 10 gives start 1 and save point 11 gives start 2; in level 1
    // save point 5 gives start 3 and save point 6 gives start 4.
    const int32_t jeepBStart = level == 0 ? (sp > 10 ? 2 : 1) : (sp >= 6 ? 4 : 3);
    if (!CreateVehicle(1, jeepB, "JeepB", jeepBStart, kCar1)) return 0;
    // The jeep "Jeep".
    if (level == 0 || sp >= 20) {
        CAR* jeep = new (std::nothrow) CAR(scene);
        if (!jeep) return FailActivate(kAllocSemi);
        // In level 1 save point 20 gives start 8, and from 21 on it is start 0.
        const int32_t jeepStart = level == 0 ? 6 : (sp >= 21 ? 0 : 8);
        if (!CreateVehicle(2, jeep, "Jeep", jeepStart, kCar1)) return 0;
    }
    // The swamp boat of the town.
    if (level == 0) {
        std::snprintf(g_SpawnFolder, sizeof(g_SpawnFolder), "%sObjects\\Boats\\", levelPath);
        SWAMPBOAT* boat = new (std::nothrow) SWAMPBOAT(scene);
        if (!boat) return FailActivate(kAllocSemi);
        swampBoat = boat;
        if (!CreateVehicle(-1, boat, "Swampboat", 2, kCar2)) return 0;
    }
    // Must agree with the slots filled above: the third one is used in level 0 and from save point
    // 20. The boat is not counted.
    vehicleCount = level == 0 ? 3 : (sp >= 20 ? 3 : 2);
    // The start vehicle the menus chose; a number outside the slots names no vehicle.
    vehicleIndex = g_StartVehicle;
    const bool inSlots = g_StartVehicle >= 0 && g_StartVehicle < GAME_VEHICLE_SLOTS;
    // A slot inside the range can still be empty: choosing 2 in level 1 before save point 20 finds
    // no jeep there, and the player keeps control.
    VEHICLE* start = inSlots ? vehicles[g_StartVehicle] : nullptr;
    controlled = start ? static_cast<OBJECT*>(start) : static_cast<OBJECT*>(player);
    return 1;
}

// Sets the camera up in three passes. The first selects the view for whatever is in control. The
// second hands control from the player to the chosen vehicle, when there is one. The third takes
// it back, parks the vehicle and selects the player's camera. Whichever object came in with
// control, the player holds it at the end.
void GAMEMODE::PrepareCamera() {
    cameraReady = 1;
    loadingFlag = 0;
    OBJECT* object = Controlled();
    cameraTarget = object ? object->clump : nullptr;
    cameraTargetAlt = nullptr;
    auto selectPlayerCamera = [&] {
        scene->SelectCamera(CAMERA_DEF_PLAYER, 0);
        if (scene->camera) SetCameraViewWindow(scene->camera, 0.5f, 1.0f);
    };
    if (object && object->kind == OBJECT_KIND_PLAYER)
        selectPlayerCamera();
    else
        UpdateCameraMode(1);
    // CreateVehicles copies the menus' number into vehicleIndex unchecked, so it is tested here
    // before it is used as an index.
    const bool slotOk = vehicleIndex >= 0 && vehicleIndex < GAME_VEHICLE_SLOTS;
    VEHICLE* slotVehicle = slotOk ? vehicles[vehicleIndex] : nullptr;
    object = Controlled();
    if (object && object->kind == OBJECT_KIND_PLAYER && slotVehicle) {
        cameraTarget = player ? player->clump : nullptr;
        controlled = slotVehicle;
        slotVehicle->drivetrain.stopped = 0;
        UpdateCameraMode(1);
    }
    // Read again because the pass above may just have put the vehicle in control.
    object = Controlled();
    if (object && object->kind != OBJECT_KIND_PLAYER) {
        VEHICLE* vehicle = static_cast<VEHICLE*>(object);
        cameraTarget = vehicle->clump;
        controlled = player;
        vehicle->ReleaseThrottle();
        // Undoes the stopped = 0 from the vehicle's creation or from the pass above, so the
        // vehicle is marked as stopped while the player is on foot.
        vehicle->drivetrain.stopped = 1;
        selectPlayerCamera();
    }
}

void GAMEMODE::LoadHudArt() {
    MANAGER* m = ModeManager(manager);
    if (!m) return;
    char imagePath[1024];
    std::snprintf(imagePath, sizeof(imagePath), "%s\\Interface\\", m->texturesFolder);
    RwImageSetPath(imagePath);
    bodyImage = CreateImage2D("Body");
    bodyFrameImage = CreateImage2D("BodyFrame");
    bottleImage = CreateImage2D("Bottle");
    bottleFrameImage = CreateImage2D("BottleFrame");
    compassImage = CreateImage2D("Compass");
    compassFrameImage = CreateImage2D("CompassFrame");
    damageImage = CreateImage2D("Damage");
    damageFrameImage = CreateImage2D("DamageFrame");
    for (int i = 0; i < GAME_WEAPON_ICONS; ++i) {
        char iconName[32];
        std::snprintf(iconName, sizeof(iconName), "Weapon%i", i);
        weaponIcons[i] = CreateImage2D(iconName);
        // Loads a separate copy instead of sharing slot 0's pointer, since Deactivate destroys
        // each slot on its own. If "Weapon0" cannot be loaded either, the slot stays null.
        if (!weaponIcons[i]) weaponIcons[i] = CreateImage2D("Weapon0");
    }
    // The gauges draw windows of their images through these views, never a new raster.
    for (RwRaster** view : {&bodyView, &bottleView, &compassView, &damageView})
        if (!*view) *view = RwRasterCreate(0, 0, 32, rwRASTERTYPENORMAL | rwRASTERDONTALLOCATE);
    // Puts the path back from the Interface folder to the textures folder for the image loads that
    // follow.
    std::snprintf(imagePath, sizeof(imagePath), "%s\\", m->texturesFolder);
    RwImageSetPath(imagePath);
}

void GAMEMODE::CreatePanels() {
    MANAGER* m = ModeManager(manager);
    struct PanelSlot {
        int32_t id;
        InteractionMode** field;
    };
    // Ties each panel id to the member that keeps it. A new panel needs an entry here and one in
    // Deactivate's list, or it would not be deleted with the level.
    const PanelSlot slots[] = {{PANEL_PAUSE, &pausePanel},
                               {PANEL_INFO, &mapPanel},
                               {PANEL_CONFIRM, &confirmPanel},
                               {PANEL_LOADGAME, &loadGamePanel},
                               {PANEL_OPTIONS, &optionsPanel},
                               {PANEL_GARAGE, &garagePanel},
                               // --- devpages --- the developer menu and its pages
                               {PANEL_DEV_MENU, &devMenu},
                               {PANEL_DEV_CHARACTER, &characterMenu},
                               {PANEL_DEV_VEHICLE, &vehicleMenu},
                               {PANEL_DEV_LEVEL, &levelMenu},
                               {PANEL_DEV_AI, &aiMenu},
                               {PANEL_DEV_PARTICLE, &particleMenu},
                               {PANEL_DEV_WEAPON, &weaponMenu}};
    for (const PanelSlot& slot : slots) {
        *slot.field = PlayLinkCreatePanel(m, slot.id);
        // A panel that could not be made leaves its member null and is not added, and the load
        // goes on without it. The panels that exist are held twice, here and in their members;
        // Deactivate deletes them through the members.
        if (*slot.field) children.Add(*slot.field);
    }
}

void GAMEMODE::PrepareMission(int32_t sp) {
    Log("Prep Mission");
    if (g_Profile.winchFound) {
        PICKUPS::CollectByName("Winch");
        winchCollected = 1;
    }
    // The truck key has three cases: from save point 2 it is already found, at 0 it is taken out
    // of the level, and at 1 it is left alone.
    if (sp >= 2) FoundKey("truckkey", 0);
    if (sp == 0) PICKUPS::RemoveByName("truckkey");
    if (sp >= 7) FoundKey("barnkey", 0);
    knockdownCount = 0;
    Advance(1);
    // The bar starts from zero again for its next use, and stopping all sounds keeps anything
    // started during the load from running on into play.
    if (scene && scene->loadingBar) scene->loadingBar->percent = 0;
    if (g_SoundSystem) g_SoundSystem->StopAll();
}

// ---------------------------------------------------------------------------------------
// Sounds.

int GAMEMODE::LoadSounds() {
    // The handles below are simply written over, so the sounds of an earlier level must have gone
    // through ReleaseSounds before this runs.
    const int32_t level = g_LevelIndex;
    ambienceSound = nullptr;
    ambienceTimer = 0.0f;
    guardChatTurn = 0;
    char name[260];
    glassSound = LoadNamed("glass.smx", SOUND_CATEGORY_MENU);
    counterSound = LoadNamed("counter.wav", SOUND_CATEGORY_MENU);
    lifeSound = LoadNamed("life.wav", SOUND_CATEGORY_MENU);
    bonusSound = LoadNamed("bonus.wav", SOUND_CATEGORY_MENU);
    explosionSound = Load3D("explos.smx", 2.0f);
    dripSound = Load3D("drip.smx", 1.0f);
    rangedHardSound = Load3D("ranghard.smx", 1.0f);
    rangedSoftSound = Load3D("rangsoft.smx", 1.0f);
    meleeHardSound = Load3D("melehard.smx", 1.0f);
    meleeSoftSound = Load3D("melesoft.smx", 1.0f);
    waterExplosionSound = Load3D("wtexplos.wav", 1.0f);
    waterShotSound = Load3D("wtshot.wav", 1.0f);
    liftLoopSound = Load3D("liftloop.smx", 1.0f);
    thunderSound = LoadNamed("thunder.smx", SOUND_CATEGORY_FLAT);
    rainSound = LoadNamed("rainloop.wav", SOUND_CATEGORY_FLAT);
    for (int i = 0; i < GUARD_CHAT_SOUNDS; ++i) {
        std::snprintf(name, sizeof(name), "guards\\chat%i.wav", i);
        guardChat[i] = Load3D(name, 1.0f);
    }
    const char* const calls[GUARD_CALL_SOUNDS] = {"guards\\alert.smx", "guards\\confused.smx", "guards\\defend.smx",
                                                  "guards\\offense.smx", "guards\\sighted.smx"};
    for (int i = 0; i < GUARD_CALL_SOUNDS; ++i)
        guardCalls[i] = Load3D(calls[i], 1.0f);
    // The weapon numbers in the file names differ from the array positions: 2, 3 and 6 land in
    // slots 0, 1 and 2.
    const int creatureWeapons[CREATURE_WEAPON_SOUNDS] = {2, 3, 6};
    for (int i = 0; i < CREATURE_WEAPON_SOUNDS; ++i) {
        std::snprintf(name, sizeof(name), "weapons\\weapon%i\\shoot.wav", creatureWeapons[i]);
        creatureShoot[i] = Load3D(name, 2.0f);
        std::snprintf(name, sizeof(name), "weapons\\weapon%i\\reload.wav", creatureWeapons[i]);
        creatureReload[i] = Load3D(name, 2.0f);
    }
    for (int i = 0; i < PLAYER_VOICE_SOUNDS; ++i) {
        std::snprintf(name, sizeof(name), "tobrin\\voice%i.wav", i);
        // A voice file that is missing leaves a null handle and a log line, and the load
        // continues.
        voices[i] = LoadNamed(name, i == PLAYER_VOICE_PLAIN ? SOUND_CATEGORY_FLAT : SOUND_CATEGORY_STREAMED);
        if (!voices[i]) Log("Couldn't load TobrinVoice %i", i);
    }
    for (int i = 0; i < PICKUP_SOUNDS; ++i) {
        std::snprintf(name, sizeof(name), "pickup%i.wav", i);
        pickupSounds[i] = LoadNamed(name, SOUND_CATEGORY_MENU);
    }
    if (level == 0 || level == 1) {
        for (int i = 0; i < EVENT_SOUNDS; ++i) {
            std::snprintf(name, sizeof(name), "events\\event%i.wav", i);
            eventSounds[i] = LoadNamed(name, SOUND_CATEGORY_STREAMED);
            if (!eventSounds[i]) Log("Couldn't load EventVoice %i", i);
        }
        for (int i = 0; i < SHERIFF_VOICE_SOUNDS; ++i) {
            std::snprintf(name, sizeof(name), "orvane\\voice%i.wav", i);
            sheriffVoices[i] = LoadNamed(name, SOUND_CATEGORY_FLAT);
            if (!sheriffVoices[i]) Log("Couldn't load OrvineVoice %i", i);
        }
        for (int i = 0; i < 4; ++i)
            ambience[i] = Load3D(kAmbienceFiles[i], 3.0f);
        townVoicesLoaded = 1;
    } else {
        // Replaces the 1 that OnActivate stored before this call: outside levels 0 and 1 the event
        // voices, sheriff voices and ambience stay null.
        townVoicesLoaded = 0;
    }
    LoadVoiceSets(level);
    return 1;
}

// Fills the voice sets in up to three stages: the death voice for each set that has a folder,
// greetings for a few sets, and the six other calls. In levels 3 to 7 most sets stop after the
// death voice.
void GAMEMODE::LoadVoiceSets(int32_t level) {
    char name[260];
    const bool fewSets = level >= 3 && level <= 7;
    for (int s = 0; s < GAME_VOICE_SETS; ++s) {
        const char* folder = kVoiceSetFolders[s];
        if (!folder) continue;
        VoiceSet& set = voiceSets[s];
        // Every set's death voice; the deputies' is their "officer down" call.
        std::snprintf(name, sizeof(name), s == 15 ? "%s\\officerdown.wav" : "%s\\death.smx", folder);
        set.death = Load3D(name, 1.0f);
        // Sets 0, 1, 12, 13, 14 and 17 are loaded in full everywhere. In level 5, for example, set
        // 4 gets its death voice and nothing more.
        const bool keeps = s == 0 || s == 1 || s == 12 || s == 13 || s == 14 || s == 17;
        if (fewSets && !keeps) continue;
        if (s <= 3 || s == 15) {
            for (int i = 0; i < VOICE_GREETINGS; ++i) {
                std::snprintf(name, sizeof(name), "%s\\greet1-%i.wav", folder, i);
                set.greet1[i] = Load3D(name, 1.0f);
                // Counts the sounds that loaded, not the last position: with a gap in the files,
                // the count is lower than the highest filled index plus one.
                if (set.greet1[i]) ++set.greet1Count;
                std::snprintf(name, sizeof(name), "%s\\greet2-%i.wav", folder, i);
                set.greet2[i] = Load3D(name, 1.0f);
                if (set.greet2[i]) ++set.greet2Count;
            }
        }
        // A set without greetings has a count of 0 and gets index 0, whose slot is null, so
        // NextGreeting answers null for it.
        set.nextGreet1 = static_cast<uint8_t>(PickRandomIndex(set.greet1Count));
        set.nextGreet2 = static_cast<uint8_t>(PickRandomIndex(set.greet2Count));
        // The targets and the file names run in parallel, so a change in one list needs the same
        // change in the other.
        SoundRecord** const calls[6] = {&set.idle1, &set.idle2, &set.attack, &set.attack2, &set.defend, &set.defend2};
        const char* const files[6] = {"idle1.smx",   "idle2.smx",  "attack.smx",
                                      "attack2.smx", "defend.smx", "defend2.smx"};
        for (int i = 0; i < 6; ++i) {
            std::snprintf(name, sizeof(name), "%s\\%s", folder, files[i]);
            *calls[i] = Load3D(name, 1.0f);
        }
    }
}

int GAMEMODE::ReleaseSounds() {
    // Holds the addresses of the handles, so that ReleaseSound can clear the members themselves. A
    // single sound added to LoadSounds has to be added here as well, or it would stay loaded after
    // the level.
    SoundRecord** const singles[] = {
        &glassSound,          &counterSound,    &lifeSound,       &bonusSound,     &explosionSound,
        &dripSound,           &rangedHardSound, &rangedSoftSound, &meleeHardSound, &meleeSoftSound,
        &waterExplosionSound, &waterShotSound,  &liftLoopSound,   &thunderSound,   &rainSound};
    for (SoundRecord** s : singles)
        ReleaseSound(*s);
    ReleaseAll(guardChat);
    ReleaseAll(guardCalls);
    ReleaseAll(creatureShoot);
    ReleaseAll(creatureReload);
    ReleaseAll(voices);
    ReleaseAll(pickupSounds);
    ReleaseAll(eventSounds);
    ReleaseAll(sheriffVoices);
    ReleaseAll(ambience);
    ReleaseAll(raceSounds);
    // Only cleared: LoadSounds does not load anything into it, so there is no sound of its own to
    // destroy.
    ambienceSound = nullptr;
    for (VoiceSet& set : voiceSets) {
        ReleaseAll(set.greet1);
        ReleaseAll(set.greet2);
        for (SoundRecord** s :
             {&set.idle1, &set.idle2, &set.attack, &set.attack2, &set.defend, &set.defend2, &set.spare, &set.death})
            ReleaseSound(*s);
        // LoadVoiceSets counts upwards from what it finds, so the counts must be back at zero
        // before the next load.
        set.greet1Count = set.greet2Count = set.nextGreet1 = set.nextGreet2 = 0;
    }
    if (g_SoundSystem) g_SoundSystem->FreePlayEmitters();
    return 1;
}

// Plays a line of guard chat attached to the given frame, or stops the current one when play is 0.
// The position argument is not used. Random mode draws a line; otherwise the lines are played in
// turn, with guardChatTurn remembering the place between calls.
int GAMEMODE::PlayGuardChat(const RwV3d*, int32_t play, int32_t random, RwFrame* frame) {
    // A line played in turn does not cut off the one before it; only a stop request or a random
    // pick does.
    if ((!play || random) && g_SoundSystem && guardChat[guardChatTurn]) g_SoundSystem->Stop(guardChat[guardChatTurn]);
    if (!play) return 1;
    if (random) {
        guardChatTurn = std::rand() % GUARD_CHAT_SOUNDS;
    } else {
        ++guardChatTurn;
        // Wraps at the end of the list and also at the first missing sound. As the counter moves
        // before playing, the first line in turn after a load is number 1, and number 0 follows
        // the wrap.
        if (guardChatTurn >= GUARD_CHAT_SOUNDS || !guardChat[guardChatTurn]) guardChatTurn = 0;
    }
    if (guardChat[guardChatTurn] && g_SoundSystem) g_SoundSystem->PlayAttached(guardChat[guardChatTurn], frame);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Per-level loaders: each runs at most once per level load.

void GAMEMODE::LoadNukePlantObjects() {
    // The request is dropped before the loaded check, so asking again for a plant that is already
    // there does not leave the request standing.
    loadNukePlantRequest = 0;
    if (g_NukePlantLoaded) return;
    g_NukePlantLoaded = 1;
    MANAGER* m = ModeManager(manager);
    char folder[1024];
    std::snprintf(folder, sizeof(folder), "%s\\Level%i\\Objects\\NukePlant\\", m ? m->levelsFolder : "", g_LevelIndex);
    // Difficulty 1 gives the lighter guards and no blockers, 2 the lighter guards with blockers,
    // and 3 the full guards with blockers.
    PlayLinkLoad(g_PlayLink.createGuards, scene, folder, g_Profile.difficulty < DIFFICULTY_LIGHT_GUARDS ? 1 : 0);
    CreatePointObjects(scene, folder);
    if (g_Profile.difficulty > DIFFICULTY_BLOCKERS) {
        std::snprintf(folder, sizeof(folder), "%s\\Level%i\\Objects\\NukePlant\\Blockers\\", m ? m->levelsFolder : "",
                      g_LevelIndex);
        CreateBlockers(scene, folder);
    }
}

void GAMEMODE::LoadFarmObjects() {
    loadFarmRequest = 0;
    // As with the plant, the mark is set before the loading starts, so a second request in the
    // same level adds no second set of characters.
    if (farmLoaded) return;
    farmLoaded = 1;
    MANAGER* m = ModeManager(manager);
    char folder[1024];
    std::snprintf(folder, sizeof(folder), "%s\\Level%i\\Objects\\Farm\\", m ? m->levelsFolder : "", g_LevelIndex);
    PlayLinkLoad(g_PlayLink.createGrubwells, scene, folder, 0);
    PlayLinkLoad(g_PlayLink.createChickens, scene, folder, 0);
    PlayLinkCreateZombies(scene, folder, 0, 0);
    PlayLinkLoad(g_PlayLink.createMutants, scene, folder, 0);
}

void GAMEMODE::SpawnTownZombies() {
    spawnTownZombiesRequest = 0;
    if (townZombiesSpawned) return;
    townZombiesSpawned = 1;
    Log("SPAWNING TOWN ZOMBIES");
    MANAGER* m = ModeManager(manager);
    char folder[1024];
    // The folder is fixed to level 0, unlike the farm and the plant, which are looked up under the
    // current level.
    std::snprintf(folder, sizeof(folder), "%s\\Level0\\Objects\\Town\\", m ? m->levelsFolder : "");
    PlayLinkCreateZombies(scene, folder, 1, 0);
    missionFlagC = 1;
}

// ---------------------------------------------------------------------------------------
// Tear-down: takes whatever a load built, also a failed one, and may run twice.

int GAMEMODE::Deactivate() {
    // Playback stops first, since the sound records are destroyed a few steps further down.
    if (g_SoundSystem) g_SoundSystem->StopAllAndRadio();
    for (int i = 0; i < GAME_VEHICLE_SLOTS; ++i) {
        VEHICLE* v = vehicles[i];
        // Saving has to come before the scene is deleted, as the vehicles go with it. The kind
        // test keeps other vehicles away from the cast to CAR.
        if (v && vehicleCreated[i] && (v->kind == OBJECT_KIND_CAR || v->kind == OBJECT_KIND_TRUCK))
            static_cast<CAR*>(v)->SaveDats();
    }
    DestroyPath(carDot);
    DestroySequences();
    ReleaseSounds();
    Log("Graphics Destroyed");
    for (Image2D** image : {&bodyImage, &bodyFrameImage, &bottleImage, &bottleFrameImage, &compassImage,
                            &compassFrameImage, &damageImage, &damageFrameImage, &extraImages[0], &extraImages[1]})
        DestroyImage(*image);
    DestroyPath(compassPointer);
    for (RwRaster** view : {&bodyView, &bottleView, &compassView, &damageView}) {
        // These rasters were created without pixels of their own, so destroying them does not free
        // any image.
        if (*view) RwRasterDestroy(*view);
        *view = nullptr;
    }
    // A missing icon shares "Weapon0"'s image only by name: each slot holds its own image.
    for (Image2D*& icon : weaponIcons)
        DestroyImage(icon);
    for (InteractionMode** panel :
         {&confirmPanel, &mapPanel, &devMenu, &characterMenu, &vehicleMenu, &aiMenu, &levelMenu, &particleMenu,
          &weaponMenu, &pausePanel, &optionsPanel, &loadGamePanel, &garagePanel})
        DeletePanel(*panel);
    Log("Destroyed Status Clumps");
    // The actors are the game mode's own: they go with the level, before its world. One
    // seated on a vehicle's frame leaves it first, as the vehicle's frames go with the scene.
    for (Actor** actor :
         {&jeepActor, &driverActor, &playerActor, &spareActor, &sheriffActor, &passengerActor, &boatDriverActor}) {
        if (!*actor) continue;
        if (RwFrame* seat = (*actor)->clump ? RwClumpGetFrame((*actor)->clump) : nullptr;
            seat && RwFrameGetParent(seat))
            RwFrameRemoveChild(seat);
        delete *actor;
        *actor = nullptr;
    }
    // Deleting null does nothing, so this also holds when the load failed before a scene was made
    // and when the tear-down runs again.
    delete scene;
    scene = nullptr;
    // The scene deleted the player, the vehicles and the actors' objects with it.
    controlled = nullptr;
    // These pointers now refer to deleted objects. Clearing them lets a second tear-down skip the
    // vehicle loop and keeps Controlled from handing out a dead object.
    player = nullptr;
    for (VEHICLE*& v : vehicles)
        v = nullptr;
    std::memset(vehicleCreated, 0, sizeof(vehicleCreated));
    swampBoat = nullptr;
    cameraTarget = cameraTargetAlt = nullptr;
    children.Clear();
    // Given back once: a repeated tear-down finds -1 and leaves alone a detail level that was set
    // in between.
    if (savedDetailLevel >= 0) {
        g_DetailLevel = savedDetailLevel;
        savedDetailLevel = -1;
    }
    Log("GameMode Destroyed");
    return 1;
}

// Gives the direction of the matrix's at vector on the ground plane, in degrees from 0 up to but
// not including 360. Along +z it is 0, along +x 90, along -z 180 and along -x 270. The vertical
// part is removed and the rest brought back to length 1 before the angle is taken.
float GAMEMODE::HeadingDegrees(const RwMatrix* matrix) {
    const RwV3d up = {0.0f, 1.0f, 0.0f};
    RwV3d at = matrix->at;
    float d = RwV3dDotProduct(&at, &up);
    d = d < -1.0f ? -1.0f : d > 1.0f ? 1.0f : d;
    at.x -= up.x * d;
    at.y -= up.y * d;
    at.z -= up.z * d;
    const float length = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
    // A vector pointing straight up or down leaves nothing on the ground plane. Skipping the
    // division avoids dividing by zero, and the zero vector then comes out as 90 degrees.
    if (length > 0.0f) {
        at.x /= length;
        at.y /= length;
        at.z /= length;
    }
    const RwV3d z = {0.0f, 0.0f, 1.0f};
    const RwV3d x = {1.0f, 0.0f, 0.0f};
    float c = RwV3dDotProduct(&at, &z);
    // Rounding can push the product slightly past 1, for which acos would return NaN.
    c = c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
    float heading = std::acos(c) * 180.0f / 3.14159265358979f;
    // acos covers only 0 to 180, so the side comes from x: for an at of (-1, 0, 0) the angle is
    // 90, turned to -90 here and to 270 by the loop below.
    if (RwV3dDotProduct(&at, &x) < 0.0f) heading = -heading;
    while (heading < 0.0f)
        heading += 360.0f;
    while (heading >= 360.0f)
        heading -= 360.0f;
    return heading;
}
