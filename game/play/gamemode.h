// GAMEMODE: the interaction mode that plays a level. A front-end mode creates it and
// pushes it on the mode stack; OnActivate loads the level (scene, characters, player,
// vehicles, actors, HUD art, child panels, keys) and starts the mission at the profile's
// save point; Execute is the game's frame; Deactivate tears the level down. The scene is
// InteractionMode::scene and is owned here; the player and the vehicles are scene objects
// that the scene deletes, the game mode only points at them.
#pragma once

#include <cstdint>

#include "app/game_link.h"
#include "app/input/keymapper.h"
#include "app/interaction_mode.h"
#include "app/time_value.h"
#include "engine/core/rw_math.h"
#include "game/effects/effect_link.h"  // gBloodAmount, which the load sets from the profile
#include "game/level/props/alarm.h"
#include "game/level/props/security_cam.h"  // g_CurrentCamTexture, cleared every frame
#include "game/play/sequence.h"

class Actor;
class OBJECT;
class PLAYER;
class SWAMPBOAT;
class VEHICLE;
struct RwFrame;
struct Image2D;
struct Rw2dPath;
struct RwClump;
struct RwRaster;
struct SoundRecord;

// Levels are the folders "Level0" to "Level8" of the levels folder.
constexpr int32_t GAME_LEVEL_COUNT = 9;
// Save points of the mission, 0 to 21.
constexpr int32_t SAVE_POINT_LAST = 21;
constexpr int32_t GAME_VEHICLE_SLOTS = 10;

// A bound action with its scaled values, as the Keymapper answers a device code.
using KeymapResult = MappedInput;
constexpr int32_t GAME_WEAPON_ICONS = 32;
constexpr int32_t GAME_SEQUENCE_COUNT = 17;
constexpr int32_t GAME_KEY_COUNT = 32;
constexpr int32_t GAME_VOICE_SETS = 20;
constexpr int32_t GUARD_CHAT_SOUNDS = 14;
constexpr int32_t GUARD_CALL_SOUNDS = 5;
constexpr int32_t PLAYER_VOICE_SOUNDS = 47;
constexpr int32_t PICKUP_SOUNDS = 3;
constexpr int32_t EVENT_SOUNDS = 3;
constexpr int32_t SHERIFF_VOICE_SOUNDS = 18;
constexpr int32_t AMBIENCE_SOUNDS = 5;  // park, swamp, woods, mansion and a spare slot
constexpr int32_t CREATURE_WEAPON_SOUNDS = 3;
constexpr int32_t RACE_SOUNDS = 3;
// Greetings per voice set; an index of this many or more selects none.
constexpr int32_t VOICE_GREETINGS = 10;
// Mutant kills per extra life.
constexpr int32_t KILLS_PER_LIFE = 50;

// Ambience slots.
enum AmbienceSlot : int32_t { AMBIENCE_PARK = 0, AMBIENCE_SWAMP = 1, AMBIENCE_WOODS = 2, AMBIENCE_MANSION = 3 };

// Ids under which the child panels report to ProcessCommand.
enum GamePanelId : int32_t {
    PANEL_PAUSE = 0,
    PANEL_INFO = 8,
    PANEL_CONFIRM = 9,
    PANEL_LOADGAME = 10,
    PANEL_OPTIONS = 11,
    PANEL_GARAGE = 12,
    // --- devpages ---
    // The developer menu, and the pages it opens (its answers 10..15 in this order); any
    // answer of a page hides every page.
    PANEL_DEV_MENU = 1,
    PANEL_DEV_CHARACTER = 13,
    PANEL_DEV_VEHICLE = 14,
    PANEL_DEV_LEVEL = 15,
    PANEL_DEV_AI = 16,
    PANEL_DEV_PARTICLE = 17,
    PANEL_DEV_WEAPON = 18,
};

// Mission titles of ShowMissionText (negative ids are the fixed titles).
enum MissionTextId : int32_t {
    MISSION_TITLE_EXTRA_LIFE = -1,
    MISSION_TITLE_BETTER_LUCK = -2,
    MISSION_TITLE_THREE = -3,
    MISSION_TITLE_TWO = -4,
    MISSION_TITLE_ONE = -5,
    MISSION_TITLE_GO = -6,
};

// Challenge kinds.
enum ChallengeKind : int32_t {
    CHALLENGE_BOTTLES = 0,
    CHALLENGE_SEWER = 1,
    CHALLENGE_CHURCH = 2,
    CHALLENGE_COURT = 3,
};

// The voices of one creature voice kind.
struct VoiceSet {
    SoundRecord* greet1[VOICE_GREETINGS];
    SoundRecord* greet2[VOICE_GREETINGS];
    SoundRecord* idle1;
    SoundRecord* idle2;
    SoundRecord* attack;
    SoundRecord* attack2;
    SoundRecord* defend;
    SoundRecord* defend2;
    SoundRecord* spare;
    SoundRecord* death;
    uint8_t greet1Count;
    uint8_t greet2Count;
    uint8_t nextGreet1;  // 0 to the count; VOICE_GREETINGS or more selects no greeting
    uint8_t nextGreet2;
    // The farm family's taunts of this set: lines left before the "defend" call may come
    // (reset to 3) and the set's hurt-by-someone-else word.
    int16_t tauntCountdown;
    uint8_t hurtByOthers;
};

// The voice sets the people use (indices into GAMEMODE::voiceSets).
constexpr int32_t VOICE_SET_TOWNFOLK_MALE = 0;
constexpr int32_t VOICE_SET_TOWNFOLK_FEMALE = 1;
constexpr int32_t VOICE_SET_GRUBWELL_SLIM = 2;
constexpr int32_t VOICE_SET_GRUBWELL_FAT = 3;
// GAMEMODE::farmTauntTimers indices.
constexpr int32_t FARM_TAUNT_FAT = 0;
constexpr int32_t FARM_TAUNT_SLIM = 1;

// One entry of the key table.
struct KeyEntry {
    char name[32];
    int32_t found;
};
struct KeyTable {
    KeyEntry entries[GAME_KEY_COUNT];
};

// The player state handed to the next level.
struct LevelCarry {
    int32_t first = 9;
    int32_t second = 0;
    int32_t third = 0;
    int32_t fourth = 0;
    float carryHealth = 100.0f;
    int32_t carryInvulnerable = 0;
    int32_t carryWeaponSlot = 0;
};

// The HUD's three message lines and three mission-title lines, each of this size.
constexpr int32_t HUD_MESSAGE_LINES = 3;
constexpr int32_t HUD_LINE_SIZE = 64;

// GameModeLink gives the application core skipRenderFrames, skipRenderSecond,
// controlled and gamePaused.
class GAMEMODE : public InteractionMode, public GameModeLink {
public:
    // Level state and control hand-over.
    int32_t quitRequested;
    int32_t leaveGame;
    int32_t showFps;
    int32_t showPhysics;
    int32_t showPositions;
    int32_t showCollision;
    float lastDelta;
    int32_t liftReleased;
    TimeValue playClock;
    TimeValue raceClock;
    InteractionMode* pausePanel;
    int32_t infoHint;
    InteractionMode* devMenu;
    InteractionMode* characterMenu;
    InteractionMode* vehicleMenu;
    InteractionMode* aiMenu;
    InteractionMode* levelMenu;
    InteractionMode* particleMenu;
    InteractionMode* weaponMenu;
    InteractionMode* optionsPanel;
    InteractionMode* loadGamePanel;
    InteractionMode* garagePanel;
    // `controlled` is GameModeLink's (see Controlled()).
    VEHICLE* vehicles[GAME_VEHICLE_SLOTS];
    SWAMPBOAT* swampBoat;
    int32_t vehicleCount;
    PLAYER* player;
    int32_t cameraReady;
    int32_t companionPresent;
    int32_t sequenceSkippable;
    int32_t loadingFlag;
    Image2D* weaponIcons[GAME_WEAPON_ICONS];
    Image2D* extraImages[2];
    Image2D* bodyImage;
    Image2D* bodyFrameImage;
    Image2D* bottleImage;
    Image2D* bottleFrameImage;
    Image2D* compassImage;
    Image2D* compassFrameImage;
    Image2D* damageImage;
    Image2D* damageFrameImage;
    Rw2dPath* compassPointer;
    int32_t knockdownCount;
    float weaponNameTime;
    int8_t weaponNameSlot;
    int32_t lastWheel;
    int32_t levelChangeReady;
    int32_t levelChangePending;
    int32_t levelChangeBar;
    int32_t crashCamera;
    LevelCarry carry;
    Rw2dPath* carDot;
    int32_t controlBlocked;
    InteractionMode* mapPanel;
    InteractionMode* confirmPanel;
    int32_t vehicleIndex;
    int32_t flushInputRequest;
    OBJECT* securityCam;
    // `gamePaused` is GameModeLink's.
    KeyTable keys;
    // The challenge block.
    int32_t challengeActive;
    int32_t challengeKind;
    int32_t challengeWaves;
    float challengeTime;
    int32_t challengeCount;
    int32_t challengeTarget;
    int32_t challengeMultiplier;
    int32_t challengeResultShown;
    int32_t challengeTally;
    float challengeResultTime;
    float challengeWaveTimer;
    int32_t challengeWon;
    int32_t missionFlagA;
    // `skipRenderFrames`, `skipRenderSecond` are GameModeLink's.
    int32_t townVoicesLoaded;
    int32_t farmLoaded;
    int32_t townZombiesSpawned;
    int32_t dockIndex;
    Sequence sequences[GAME_SEQUENCE_COUNT];
    int32_t currentSequence;
    int32_t currentStep;
    float sequenceTime;
    int32_t sequenceWait;
    int32_t sequenceFlag;
    RwClump* cameraTarget;
    RwClump* cameraTargetAlt;
    // Sounds of LoadSounds.
    SoundRecord* glassSound;
    SoundRecord* counterSound;
    SoundRecord* lifeSound;
    SoundRecord* bonusSound;
    SoundRecord* explosionSound;
    SoundRecord* dripSound;
    SoundRecord* rangedHardSound;
    SoundRecord* rangedSoftSound;
    SoundRecord* meleeHardSound;
    SoundRecord* meleeSoftSound;
    SoundRecord* waterExplosionSound;
    SoundRecord* waterShotSound;
    SoundRecord* liftLoopSound;
    int32_t winchCollected;
    SoundRecord* guardChat[GUARD_CHAT_SOUNDS];
    SoundRecord* guardCalls[GUARD_CALL_SOUNDS];
    SoundRecord* creatureShoot[CREATURE_WEAPON_SOUNDS];
    SoundRecord* creatureReload[CREATURE_WEAPON_SOUNDS];
    SoundRecord* voices[PLAYER_VOICE_SOUNDS];
    SoundRecord* pickupSounds[PICKUP_SOUNDS];
    SoundRecord* eventSounds[EVENT_SOUNDS];
    SoundRecord* sheriffVoices[SHERIFF_VOICE_SOUNDS];
    SoundRecord* ambience[AMBIENCE_SOUNDS];
    SoundRecord* raceSounds[RACE_SOUNDS];
    SoundRecord* ambienceSound;  // the ambience now playing, not owned
    float ambienceTimer;
    VoiceSet voiceSets[GAME_VOICE_SETS];
    int32_t guardChatTurn;
    float catapultAimX;
    float catapultAimY;
    float securityCamDistance;
    int32_t countdownRunning;
    TimeValue countdown;
    int32_t infoHintPending;
    float missionTimer;
    int32_t missionFlagC;
    int32_t missionFlagD;
    int32_t missionFlagE;
    int32_t missionFlagF;
    int32_t missionFlagG;
    int32_t missionCounters[5];
    int32_t voiceQueue;
    float voiceTimer;
    // Actors (the player's actor code fills them).
    Actor* jeepActor;
    Actor* driverActor;
    Actor* playerActor;
    Actor* spareActor;
    Actor* sheriffActor;
    Actor* passengerActor;
    Actor* boatDriverActor;
    int32_t nextLifeAt;
    float projectileCamTime;
    int32_t sheriffOnJeep;
    int32_t trackObjective;
    int32_t raceNextPlace;
    SoundRecord* thunderSound;
    SoundRecord* rainSound;
    float thunderCountdown;
    int32_t stormFlag;
    int32_t loadNukePlantRequest;
    int32_t loadFarmRequest;
    int32_t spawnTownZombiesRequest;
    // What the characters read and write. The taunt request (timer, enabled word, id) and
    // the farm family's two taunt timers (FARM_TAUNT_FAT, FARM_TAUNT_SLIM) count down every
    // frame, as does the shared greeting cooldown of the townspeople.
    float tauntTimer;
    int32_t tauntEnabled;
    int32_t tauntId;
    float farmTauntTimers[2];
    int32_t grubwellHitByPlayer;
    // The town: a townsperson hurt by the player, the frame of the townsperson who greeted
    // last (not owned) and the greeting cooldown. (The town's zombie outbreak is
    // missionFlagC, its shooting contest any running challenge.)
    int32_t townsfolkAttacked;
    RwFrame* lastGreeter;
    float greetingCooldown;
    // The deputies: one was shot (cleared at each start and restart); their greeting timer.
    int32_t deputyShot;
    float deputyGreetTimer;
    // The goat rides along as passenger once the laboratory boss has freed it.
    int32_t goatPassenger;

    GAMEMODE(MANAGER* manager, int id, int flags);
    ~GAMEMODE() override;

    BW_DECLARE_TYPE();

    int OnActivate() override;
    int Deactivate() override;
    int ProcessCommand(int childId, int childResult) override;
    int Execute(float dt) override;
    int Render(float dt) override;
    int PreRender(float dt) override;
    virtual int RenderHud(float dt);                 // slot 18
    virtual void Unused19(int32_t);                  // slot 19
    virtual int RestartFromSavePoint();              // slot 20
    virtual void ResetState();                       // slot 21
    virtual int GoToLevel(float dt, int32_t level);  // slot 22
    virtual int ReloadLevel();                       // slot 23

    // The controlled object as an OBJECT (null when none).
    OBJECT* Controlled() const;

    // Level load parts.
    int LoadSounds();
    int ReleaseSounds();
    void LoadNukePlantObjects();
    void LoadFarmObjects();
    void SpawnTownZombies();
    int PlayGuardChat(const RwV3d* position, int32_t play, int32_t random, RwFrame* frame);
    static float HeadingDegrees(const RwMatrix* matrix);

    // The frame's parts.
    void UpdateChallenge(float dt);
    int SeatCompanion();

    // Mission start, control hand-over, keys and events.
    int StartGame(int32_t savePoint);
    // The player's invulnerability, infinite supplies and lighter follow the profile's
    // game-completed flag.
    void FollowProfileInvulnerability();
    void ReleaseControl();
    void UpdateCameraMode(int32_t reset);
    void UseVehicle();
    void InitKeys();
    void FoundKey(const char* name, int32_t show);
    int32_t OnHitEvent(int32_t id);
    // HUD: mission titles, messages and timers.
    void ShowMissionText(int32_t id);
    void SetHudMessage(int32_t line, const char* text);
    void ShowHudMessage(float seconds);
    int UpdateTimers(float dt);
    void UpdateTimer(float dt);
    // The player's and vehicles' actors.
    int LoadActors();
    // Sequences: 1, or 0 for a number outside 0..16 or a sequence the level did not build;
    // one frame of the running sequence (0 while the game is paused); frees the steps.
    int StartSequence(int32_t index);
    int UpdateSequence(float dt);
    int DestroySequences();

private:
    // Reports the load's error, tears down what was built and answers 0.
    int FailActivate(const char* message);
    // Advances the scene's loading bar.
    void Advance(int percent);
    // OnActivate's steps; 0 after the error was reported.
    int CreateLevelCharacters(const char* levelPath, char* objectPath, int32_t savePoint);
    int CreatePlayer(const char* levelPath, const char* objectPath);
    int CreateVehicles(const char* levelPath, int32_t savePoint);
    int CreateVehicle(int32_t slot, VEHICLE* vehicle, const char* model, int32_t start, const char* error);
    void PrepareCamera();
    void LoadHudArt();
    void CreatePanels();
    void PrepareMission(int32_t savePoint);
    void LoadVoiceSets(int32_t level);
    // Execute's steps.
    void PlaceCamera(float dt);
    void PlaceVehicleCamera(float dt);
    void UpdateLift();
    void UpdateMissionChecks(float dt);
    void UpdateSavePointTriggers();
    void UpdateRace(float dt);
    void UpdateAmbience();
    void UpdateSheriff(float dt);

public:
    // The detail level that the load forced to 2, restored at tear-down (-1: none).
    int32_t savedDetailLevel;
    // Vehicles whose Create finished: only those save their tuning at tear-down.
    int32_t vehicleCreated[GAME_VEHICLE_SLOTS];

    // --- input ---
    // The device slots: each maps the event through the Keymapper and acts on the action.
    int OnMouse(uint8_t code, uint8_t state, float x, float y) override;
    int OnKey(uint8_t code, uint8_t state) override;
    int OnJoystick(uint8_t code, uint8_t state, float value, float value2) override;
    // The actions that mean the same whatever is controlled, then the handler of the
    // controlled object's kind. 0 for a null record, 1 when consumed here.
    virtual int32_t OnAction(KeymapResult* record, uint8_t state, float value, float value2);  // slot 14
    // The handlers of the controlled object: 1 handled, 0 refused or not listed.
    virtual int32_t OnCarAction(KeymapResult* record, float value, float value2, uint8_t state);     // slot 15
    virtual int32_t OnBoatAction(KeymapResult* record, float value, float value2, uint8_t state);    // slot 16
    virtual int32_t OnPlayerAction(KeymapResult* record, float value, float value2, uint8_t state);  // slot 17
    // The mouse-wheel weapon picker for a new accumulated wheel value.
    void PickWeaponByWheel(int32_t wheel);
    // The hidden key sequence: one key event.
    void TrackKeySequence(uint8_t code, uint8_t state);
    // Hand-over operations the actions call (first forms in gamemode_input_calls.cpp).
    int32_t SwitchControl(int32_t index);
    int32_t CycleVehicle();

    float sequenceSkipGuard = 0.0f;
    int32_t keyFeedbackDepth = 0;  // 1 while an action is fed back through OnKey

    // --- player ---
    // What the player's damage and death write: the low-health timer, the voice scheduler's
    // ready flag and next voice, the chase clock and the ride flag.
    float lowHealthTimer = -1.0f;
    int32_t voiceReady = 1;
    int32_t voiceIndex = -1;
    float chaseClock = 0.0f;
    int32_t rideFlag = 0;

    // --- weapons ---
    float killInterval = 0.0f;  // seconds since the last counted kill

    // --- creatures ---
    int32_t jailCellWord = 0;  // the word the door "cellmain" follows
    // 1 once the player has passed the first save point in this run (eggs hatch only then).
    int32_t savePointReached = 0;

    // --- mission ---
    // Puts the player into the vehicle in the slot as its driver; hidePlayer 0 leaves the
    // player's body shown, loop 1 keeps the driver's seated animation looping.
    void SeatPlayer(int32_t slot, int32_t hidePlayer = 1, int32_t loop = 0);
    // The player rides on the JeepB as its gunner (save points 5 and 8 of level 1).
    void RideAsGunner(int32_t savePoint);
    // Starts the accepted challenge of challengeKind; 0 when a race car could not be made.
    int StartChallenge();
    int StartRace();
    // The truck's start point for the level (0 or 1) and save point.
    static int32_t TruckStartPoint(int32_t level, int32_t savePoint);

    // --- hud ---
    // The message lines: centre x, y of the first line, fade direction (+1 in, -1 out,
    // 0 steady), opacity 0..1, shown flag and seconds before the fade-out (-1: until replaced).
    float hudMessageX = 400.0f;
    float hudMessageY = 40.0f;
    float hudMessageFade = 0.0f;
    float hudMessageAlpha = 0.0f;
    int32_t hudMessageVisible = 0;
    float hudMessageTime = 0.0f;
    char hudMessage[HUD_MESSAGE_LINES][HUD_LINE_SIZE] = {};
    // The mission title, the same way; y is 300 unscaled.
    float missionTextX = 400.0f;
    float missionTextY = 300.0f;
    float missionTextFade = 0.0f;
    float missionTextAlpha = 0.0f;
    int32_t missionTextVisible = 0;
    float missionTextTime = 0.0f;
    char missionText[HUD_MESSAGE_LINES][HUD_LINE_SIZE] = {};
    int32_t missionTextId = 0;   // the id of the title shown last
    float titleIdleTime = 0.0f;  // seconds since the last mission title
    float killTauntCooldown = 0.0f;
    // Windows into the four gauge images, made by OnActivate.
    RwRaster* bodyView = nullptr;
    RwRaster* bottleView = nullptr;
    RwRaster* compassView = nullptr;
    RwRaster* damageView = nullptr;
    // Empties the message lines and the mission title and puts them at their places.
    void ResetHudTexts();
    int StartTimer(float seconds);
    int StopTimer();
    void DrawTimer(float dt);
    void DrawHudMessages(float dt);
    void DrawMissionText(float dt);
    int KillTaunt();
    void CameraEditor(float dt);
    // The point the objective pointer aims at; 0 when there is none.
    int ObjectiveTarget(RwV3d* target) const;

    // --- handover ---
    // Dialogues and sequences take the controls away from every steerable object.
    void BlockControl();
    // Knockdowns taken in a car; the fourth throws the player out.
    void AddKnockdown(int32_t n);

private:
    // UseVehicle's two halves: getting in on foot, stepping out of a car at a free spot.
    void UseVehicleOnFoot();
    void LeaveCar(OBJECT* car);
    // Shows the confirmation panel's offer and holds the game for the answer.
    void OfferChallenge(int32_t offer, int32_t kind);

public:
    // --- talk ---
    // Set when the drinking companion's truck-key talk has ended.
    int32_t truckKeyTalk = 0;
    // --- cars2 ---
    // 1 while a car drives one of the scripted track drives; a wreck during one clears it.
    int32_t driveFlag = 0;
    // The clump of the wreck whose fire ended the drive (not owned).
    RwClump* blownUpClump = nullptr;
    // Sounds of the scripted drives' ends, played when loaded (not owned): the first ride's
    // end with few and with more than ten kills, the tow dropped, the jail run over.
    SoundRecord* rideEndSounds[2] = {};
    SoundRecord* towSound = nullptr;
    SoundRecord* jailSound = nullptr;
    // --- seq ---
    // Fills the step lists of the sequences the level plays (LoadActors calls it).
    void BuildSequences(int32_t level);
    int32_t barnDoorTrigger = 0;  // the barn door "doorbarnright0" opens while it is non-zero
    int32_t jailFlag = 0;
    // A ride's counters start at 0 and remember the kill count at its start.
    void ClearRideCounters();
    // The sheriff sits in the JeepB's seat playing the animation held at its first (0) or
    // last (1) frame; nothing without the seat frame or the sheriff.
    void SeatSheriff(int32_t anim, int32_t holdLast);

private:
    // The start work of each sequence; 1 when it has placed its camera itself or ended
    // already, 0 when the first step's camera is to be selected.
    int32_t StartVehicleSequence(int32_t n);  // 0 to 4 and 16
    int32_t StartStorySequence(int32_t n);    // 5 to 15
    // The continuous work of the running sequence, the entry work of a new step and the
    // end work (vehicle sequences and story sequences).
    void StorySequenceFrame(int32_t n, float dt);
    void VehicleSequenceEntry(int32_t n, int32_t step);
    void StorySequenceEntry(int32_t n, int32_t step);
    void VehicleSequenceEnd(int32_t n);
    void StorySequenceEnd(int32_t n);
    // Selects the camera of a step of the running sequence (none for a step without one).
    void SelectStepCamera(int32_t step);
    void SelectCamera(int32_t camera);
    // The step of the running sequence, or null.
    SequenceStep* CurrentSequenceStep(int32_t step) const;
    // The vehicle hand-over sequences' shared parts.
    void SeatWithoutAnimation();
    void StepOutBeside(VEHICLE* vehicle);
    void SwapTruckDoors();
    void ShowBoardingDriver(int32_t reverse);
    // The rides' shared parts.
    void RideResult();
    void StandAtGunnerSeat();
    void PutJeepActorOnGun(float along, float height, int32_t anim, int32_t step);
    void SelectSavedWeapon();
    void TurnPlayer(float degrees);
    void FaceJeep(RwMatrix* matrix);
    void EaseViewWidth(float stepTime, float stepLength);
    void HideControlled();
    void ShowControlled();
    void FinishGameForever();

public:
    // --- labboss ---
    // Ends the running sequence's current step now: the next frame enters the step after
    // it, which keeps its own length. Nothing while no sequence runs.
    void EndSequenceStep();

    // --- voices ---
    // The sheriff's comments on the scripted track drives: the pause after a comment, the two
    // lines of the first drive said, and the comment on a kill of the second drive made.
    float commentCooldown = 0.0f;
    int32_t firstDriveComment = 0;
    int32_t secondDriveComment = 0;
    int32_t killComment = 0;
    // Plays the sheriff's voice line, sets the pause after it and turns the sheriff to look.
    void SheriffComment(int32_t line);
    // The sheriff's ids played so far this game, newest last (a developer's and a test's
    // record; the oldest are dropped past its size).
    static constexpr int32_t kCommentLogSize = 16;
    int32_t commentLog[kCommentLogSize] = {};
    int32_t commentLogCount = 0;
};

// The current game mode, or null.
extern GAMEMODE* g_GameMode;

// Where the next game starts; the menus set these before they create the game mode.
extern int32_t g_NextLevel;     // the level to load
extern int32_t g_StartVehicle;  // the vehicle to start in (0 from the start menu)
struct DMData {
    int32_t StartIndex = 0;  // the start point within the level
};
extern DMData DM_Data;

// The folder from which the next PLAYER, CAR or SWAMPBOAT reads its start placements.
extern char g_SpawnFolder[1024];
// Set by the nuke plant loader, cleared by ResetState.
extern int32_t g_NukePlantLoaded;
// The rescued companion follows the player.
extern int32_t g_CompanionFlag;
// The developer page shown (0 none).
extern int32_t g_DebugPage;
enum DebugPage : int32_t {
    DEBUG_PAGE_NONE = 0,
    DEBUG_PAGE_EMPTY = 1,
    DEBUG_PAGE_CAMERA_EDITOR = 2,
};
// 1 while the player rides as the jeep's gunner.
extern int32_t g_RideAlong;
// Frames drawn in the last whole second.
extern int32_t g_FrameRate;
// The alarm of the guarded level rings: g_AlarmRaised, defined with the alarms.

// The next greeting of a voice set (which 1 or 2), or null: an index past the set's
// greetings (PickRandomIndex may give the count itself) selects none.
SoundRecord* NextGreeting(const VoiceSet& set, int which);

// 0 for a count of 0; else one time in ten the count itself, otherwise a random index
// below the count drawn a random number of times.
int PickRandomIndex(int count);
