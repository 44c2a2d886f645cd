// PLAYER: the character the user steers on foot. One level object that the game mode
// creates once per level: an upright capsule on the physics kit that the control record
// pushes, turns and jumps, with its start points, footsteps, view frames and light, the
// per-frame drunkenness, damage, death and restart, and a third-person body model that is
// shown only after death.
#pragma once

#include <cstdint>

#include "game/level/object.h"
#include "game/play/control_flags.h"
#include "game/play/weapons/player_weapon.h"

class Actor;
struct PlayerProfile;
struct RwLight;
struct SecurityCamLoop;
struct SoundRecord;

// Weapon slots and start points a player holds.
constexpr int32_t PLAYER_WEAPON_SLOTS = 32;
constexpr int32_t PLAYER_START_POINTS = 32;
// Start matrices set to identity at construction.
constexpr int32_t PLAYER_INITIAL_START_POINTS = 8;

// The footstep and key sounds, in load order.
enum PlayerFootstep : int32_t {
    FOOTSTEP_GRASS_LEFT = 0,
    FOOTSTEP_GRASS_RIGHT,
    FOOTSTEP_METAL_LEFT,
    FOOTSTEP_METAL_RIGHT,
    FOOTSTEP_GRATE_LEFT,
    FOOTSTEP_GRATE_RIGHT,
    FOOTSTEP_CONCRETE_LEFT,
    FOOTSTEP_CONCRETE_RIGHT,
    FOOTSTEP_MUD_LEFT,
    FOOTSTEP_MUD_RIGHT,
    FOOTSTEP_PUDDLE_LEFT,
    FOOTSTEP_PUDDLE_RIGHT,
    FOOTSTEP_TILE_LEFT,
    FOOTSTEP_TILE_RIGHT,
    FOOTSTEP_CARPET_LEFT,
    FOOTSTEP_CARPET_RIGHT,
    FOOTSTEP_WOOD_LEFT,
    FOOTSTEP_WOOD_RIGHT,
    FOOTSTEP_KEY_HIT,
    PLAYER_FOOTSTEP_COUNT
};
// The sound files of the footstep table, in PlayerFootstep order.
extern const char* const g_PlayerFootstepFiles[PLAYER_FOOTSTEP_COUNT];

// Tuning of the movement model.
constexpr float PLAYER_HALF_EXTENT_X = 0.45f;
constexpr float PLAYER_HALF_EXTENT_Y = 0.9f;
constexpr float PLAYER_HALF_EXTENT_Z = 0.45f;
constexpr float PLAYER_CAPSULE_RADIUS = 0.45f;
constexpr float PLAYER_CAPSULE_HALF_LENGTH = 0.45f;
constexpr float PLAYER_MASS = 0.5f;
constexpr float PLAYER_RESTITUTION = 0.1f;
constexpr float PLAYER_FRICTION = 0.2f;
constexpr float PLAYER_PROBE_LENGTH = 10.0f;
constexpr float PLAYER_PROBE_START_DISTANCE2 = 100.0f;
constexpr float PLAYER_GROUND_SLACK = 0.2f;  // added to the squared box height
constexpr float PLAYER_TURN_RATE = 90.0f;    // degrees a second per unit of turn
constexpr float PLAYER_WALK_SPEED = 10.0f;
constexpr float PLAYER_RUN_FACTOR = 2.0f;
constexpr float PLAYER_MODIFIER_FACTOR = 0.5f;
constexpr float PLAYER_DRUNK_SPEED_PER_POINT = 0.008f;
constexpr float PLAYER_LADDER_LIFT = 20.0f;
constexpr float PLAYER_WALK_DAMPING[2] = {6.0f, 6.0f};
constexpr float PLAYER_REST_DAMPING[2] = {24.0f, 12.0f};
constexpr float PLAYER_STEP_RHYTHM = 0.2f;  // bobPhase per second per unit of speed limit
constexpr float PLAYER_BOB_LIMIT = 0.5f;
constexpr float PLAYER_WATER_SECONDS = 2.0f;
constexpr float PLAYER_MOVE_FORCE_INITIAL = 1000.0f;
constexpr float PLAYER_JUMP_FORCE_INITIAL = 20.0f;
constexpr float PLAYER_MOVE_FORCE = 500.0f;
constexpr float PLAYER_JUMP_FORCE = 15.0f;
constexpr float PLAYER_START_HEIGHT_OFFSET = 1.0f;
constexpr float PLAYER_MAX_HEALTH = 30.0f;
constexpr float PLAYER_RESTART_HEALTH = 5.0f;
constexpr int32_t PLAYER_TARGET_KIND = 3;
constexpr float PLAYER_RESPAWN_SECONDS = 3.0f;
constexpr float PLAYER_DRUNK_MAX = 100.0f;
constexpr float PLAYER_SOBERING_LEVEL = 25.0f;
constexpr float PLAYER_SOBERING_PER_SECOND = 1.0f / 3.0f;
constexpr float PLAYER_HUD_MESSAGE_SECONDS = 5.0f;

// Which footstep sound a step on the surface type plays (surface types of
// SCENE::GetSurfaceType, -1 for none), by level and position.
int32_t FootstepSoundIndex(int32_t surface, int32_t levelIndex, const RwV3d* position, int32_t rightFoot);
// The world material index under the frame (a line 3.0 down against the main world), 7
// when water of the reflection world lies there, -1 when nothing was crossed.
int32_t GroundMaterialUnder(SCENE* scene, RwFrame* frame);

// The developer weapon page edited the weapon table: the weapon in the hands takes its row again.
extern int32_t g_WeaponTableEdited;
// The sweep angle in degrees of a fraction of a security camera's sweep animation: 0 in
// the middle, -90 at a quarter, +90 at three quarters.
float SweepAngle(float fraction);
// A loop from angle a to angle b is good when it runs from within 36 degrees of one end of
// the sweep to within 36 degrees of the other: 1 good, -1 bad.
int32_t JudgeLoop(float a, float b);
// The frame of the clump's hierarchy whose name (its first user-data string) matches,
// compared lower-cased; null when none does.
RwFrame* FindFrameByName(RwClump* clump, const char* name);
// A weapon slot a selection may name.
inline bool ValidWeaponSlot(int32_t slot) { return slot >= 0 && slot < 32; }

// The level's player: the first object of the player's kind in the object list, or null.
class PLAYER;
PLAYER* FindPlayer();

class PLAYER : public OBJECT {
public:
    SoundRecord* footsteps[PLAYER_FOOTSTEP_COUNT];
    uint8_t painVoices[4];   // player voice ids used when hurt
    uint8_t painVoiceIndex;  // position in painVoices; starts past the end
    float seatYaw;           // heading on the passenger seat, 0..360
    // Weapon, drinking and recorder state that creation and restart set up.
    int32_t pendingSlot;
    int32_t moonshineSlot;
    float idleDelay;
    float idleTimer;
    float idleThreshold;
    float breathLevel;  // rises while walking: the weapon's breathing animation
    float breathRest;
    float exertionTimer;
    uint32_t hasLighter;
    uint32_t onGround;
    uint32_t wasOnGround;
    ControlFlags controls;
    float startHeightOffset;
    float bobPhase;      // walking cycle, -0.5..0.5
    float bobDirection;  // +1 or -1
    uint32_t strafeModifier;
    uint32_t running;
    Actor* bodyActor;  // the third-person body, shown only when dead
    // (the weapon records of the 32 slots: the weapons' own header adds them)
    int32_t currentSlot;
    int32_t previousSlot;
    RwFrame* cameraFrame;  // the camera point in the third person
    RwFrame* aimFrame;
    uint32_t useHeld;
    float pitch;    // looking up and down, -60..60 degrees
    float lookYaw;  // looking left and right of the body, -60..60 degrees
    uint32_t onLadder;
    uint32_t thirdPerson;
    uint32_t hasLight;
    int32_t lightInWorld;
    RwLight* light;
    RwFrame* lightFrame;
    float distanceWalked;
    float moveForce;
    float jumpForce;
    RwMatrix startPoints[PLAYER_START_POINTS];
    int32_t startIndex;
    int32_t startCount;
    uint32_t dying;
    float respawnTimer;
    uint32_t invulnerable;
    uint32_t wasOnElevator;
    uint32_t onElevator;
    uint32_t hasKeyCard;
    float waterTimer;
    RwMatrix lastSafeMatrix;
    // Object state the player keeps beside the OBJECT fields.
    float stepTime;   // seconds of the last physics step
    int32_t flag;     // the creation flag, stored
    uint32_t dead;    // the death sequence has put the body down
    RwV3d force;      // the push gathered over one physics step
    RwAtomic* proxy;  // the capsule's invisible atomic that carries the body

    explicit PLAYER(SCENE* scene);
    ~PLAYER() override;

    BW_DECLARE_TYPE();

    int32_t Destroy() override;            // slot 10
    int32_t PreUpdate(float dt) override;  // slot 11
    int32_t Update(float dt) override;     // slot 12

    using OBJECT::Create;
    // Creation from the level folder; startMatrix (or null) replaces the level's start
    // points. 1, or 0 after logging an error.
    virtual int32_t Create(const char* levelPath, const char* name, int32_t flag,
                           const RwMatrix* startMatrix);  // slot 24
    virtual int32_t CreatePhysics();                      // slot 25
    virtual int32_t GoToStartPoint(int32_t index);        // slot 26
    // Control setters (slots 27-45).
    virtual void Move(float value);
    virtual void StopMove();
    virtual void MoveAxis(float value);
    virtual void MoveBack(float value);
    virtual void StopMoveBack();
    virtual void MoveAxisAbs(float value);
    virtual void Turn(float value);
    virtual void StopTurn();
    virtual void Strafe(float value);
    virtual void StopStrafe();
    virtual void LookPitch(float direction);
    virtual void EmptyControl();
    virtual void LookYaw(float direction);
    virtual void ResetLookYaw();
    virtual void TurnAxis(float value);
    virtual void PitchAxis(float value);
    virtual void ChargeJump();
    virtual void Jump();
    virtual void ToggleLight();
    virtual void NextStartPoint();  // slot 46
    virtual void Hide();            // slot 47
    virtual void Show();            // slot 48
    // Seats the player as the second vehicle's passenger: the game mode's ride flag is set
    // and the body leaves the kit world until the player is hidden (the ride's end).
    void SeatAsPassenger();

    // Moves the player (frame and body) to the matrix.
    void SetTransform(const RwMatrix* matrix);
    // The death step, every frame while dying.
    void Die();
    // Alive again for a restart from a save point, with the profile's inventory.
    void ResetForRestart();
    // Flips between the first and the third person (not while dead).
    void ToggleView();
    // The frame the game camera takes on foot: cameraFrame in the third person, the current
    // weapon's eye frame in the first (cameraFrame, at the eye, while no weapon model is in
    // the hands); null before creation.
    RwFrame* ViewCameraFrame() const;
    // The first-person view frame: the current weapon's eye frame (cameraFrame while no
    // weapon model is in the hands, the PLAYER frame before creation).
    RwFrame* ViewFrame() const;
    // Copies the live inventory, health, lighter flag and current slot into the profile.
    void CopyToProfile(PlayerProfile* profile) const;
    // Logs "ERROR::PLAYER:<message>/0" as an error line; returns 0.
    int32_t Error(const char* format, ...);

    // --- input ---
    uint32_t drinking = 0;  // the drink sequence runs
    // Takes a slot into the hands: at once (creation, restart) or by stowing the weapon in
    // the hands first. 1 when taken or under way, 0 when refused (with a HUD message).
    virtual int32_t SelectWeapon(int32_t slot, int32_t immediate);
    // The fire (0) or alternate fire (1) action was pressed; released.
    virtual int32_t FirePressed(int32_t alternate);
    // The sheriff's comments on the JeepB's scripted drives: the chase clock's lines every
    // frame, and the first drive's first line when the player fires.
    void ChaseCommentary(float dt);
    void FireComment();
    virtual int32_t FireReleased();
    // Starts the drink sequence: 1, or 0 when refused (nothing changed).
    virtual int32_t Drink();

    // --- weapons ---
    PlayerWeapon weapons[WEAPON_COUNT] = {};
    // Builds the weapon instance of weapon->type from its model folder. 1, or 0 when the
    // model, its eye or its muzzle is missing (the weapon is then not loaded).
    int32_t CreateWeapons(PlayerWeapon* weapon);
    // One player shot with the weapon: ray tests, hit effects, damage and sounds. 1.
    int32_t FireWeapon(PlayerWeapon* weapon);

    // --- weapon handling ---
    uint32_t fireHeld = 0;       // fire was pressed and the action is not finished
    uint32_t reloadPending = 0;  // the weapon must reload before it fires again
    uint32_t drawPending = 0;    // the selected weapon must be drawn into empty hands
    uint32_t switchPending = 0;  // the weapon in the hands must be stowed for a switch
    float weaponTimer = 0.0f;    // seconds until a weapon without the matching animation may act
    int32_t idleCount = 0;       // fidgets played
    float recoilLevel = 1.0f;    // rifle recoil: speeds up its eject animation
    float fireHoldTime = 0.0f;   // seconds fire has been held (throw strength)
    uint32_t fireHoldPaused = 0;
    uint32_t shotFired = 0;  // a hitscan shot was fired this frame
    RwFrame* lighterFrame = nullptr;
    RwFrame* fuseFrame = nullptr;
    RwMatrix savedBoltMatrices[WEAPON_BOLT_COUNT] = {};
    // Drinking and the recording gadget.
    int8_t slotBeforeDrink = -1;  // slot held when the drink began; -1 after a drink begun with the jug
    uint32_t recorderPrompt = 0;
    float recorderPromptTime = -1.0f;
    uint32_t loopTiming = 0;  // a camera loop is being timed
    float loopStartTime = 0.0f;
    float loopEndTime = 0.0f;
    // The security camera last drawn nearest to the player: the game mode's own pointer is
    // cleared before the player updates, so the recorder keeps the last one here.
    SecurityCamLoop* recordCamera = nullptr;
    // The gadget is switched on: in the hands while a security camera feeds this frame.
    // The cameras outside the laboratory draw their pictures only while it is set.
    int32_t gadgetOn = 0;
    // The last press in the gadget's hands was the alternate fire (the upload).
    uint32_t gadgetAltFire = 0;

    // The highest usable slot below 11 is selected (not at once).
    void SelectBestWeapon();
    // The next step of the weapon in the hands: draw, stow, reload or fire.
    void WeaponAction(int32_t alternate);
    // The per-frame weapon animation, switching, idling and automatic actions.
    void WeaponUpdate(float dt);
    // Aim reticle and throw strength of the thrown weapons (release 1: the throw).
    void AimThrow(int32_t release);
    // Shows the current crossbow's eight bolts (clearing their fired flags) or hides them.
    void ShowBolts(int32_t show);
    // What touching a pickup of the kind gives.
    void OnPickup(int32_t kind);
    // The gadget's upload button, then its prompt and record or stop button.
    void PressUploadButton();
    void ShowGadgetPrompt();
    // The gadget's buttons take effect when their animation passes half way. 1.
    int32_t RecordLoop(float previousFraction);
    // What one gadget button does to the recorder's camera (2 start, 3 stop, 4 upload).
    void PressRecorderButton(int32_t button);
    // Switches the gadget on or off for this frame and puts the current camera's picture
    // on its screen while it is on (its own picture otherwise).
    void UpdateGadgetScreen();
    // The per-frame placement of crossbow bolts, the gadget's needle and thrown weapons
    // (after the view frames).
    void UpdateWeaponFrames(float dt);
    // The weapons' part of a restart: timers and pending steps cleared.
    void ClearWeaponState();
    // Frees each slot's sounds, bolt and view frames and model (the tear-down's share).
    void DestroyWeaponModels();
    // Copies each slot's owned flag, clip and spare clips from the profile into the records.
    void TakeProfileWeapons();

private:
    float fractionBefore = 0.0f;  // the weapon animation's fraction before and after this frame's advance
    float fractionAfter = 0.0f;
    int32_t drinkPhase = 0;  // 0 stowing the weapon in the hands, 1 drawing the jug, 2 drinking
    PlayerWeapon* Current();
    int32_t AtRest(const PlayerWeapon* weapon) const;
    int32_t Playing(const PlayerWeapon* weapon, const WeaponAnim& role) const;
    void PlaceWeaponModel(PlayerWeapon* weapon);
    void HandOver(int32_t crossbowBolts);
    void UpdateDrink();
    void PlayDraw(PlayerWeapon* weapon, const WeaponAnim& role);
    void UseClip(PlayerWeapon* weapon);
    void AfterShot(PlayerWeapon* weapon);
    void ThrowWeapon(PlayerWeapon* weapon, float before, float after);
    void GiveWeapon(int32_t slot, int32_t kind);
    void LoadStartPoints(const char* levelPath);
    void PlaceOnGround(const RwMatrix* startMatrix);
    int32_t LoadBodyActor();
    void CreateLight();
    void TakeProfile();
    void ApplyDamage();
    void UpdateDrunkenness(float dt);
    void UpdateViewFrames();
    // The passenger seat: the body out of the kit world, the frame on the second vehicle's
    // seat turned by `seatYaw`. 0 when there is no vehicle or seat to follow.
    int32_t FollowPassengerSeat(float dt);
    void Walk(float dt);
    int32_t BodyInKitWorld() const;
    int32_t HasBodyModel() const;

public:
    // --- talk ---
    // While set the drunkenness does not wear off (a talking character's scene).
    uint32_t soberingPaused = 0;
};
