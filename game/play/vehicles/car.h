// CAR: the drivable car (the jeeps, and the base of the TRUCK): creation in a level with
// its start placement, model, wheels, tuning file "Car.dat" and physics car; the tuning
// setters of the garage screens; the display-only car of a replay; the drive step that
// turns the control record into physics car inputs; damage, recovery and the replay frame.
#pragma once

#include <cstdint>

#include "app/sound/sound_record.h"
#include "app/time_value.h"
#include "game/play/vehicles/vehicle.h"

class Actor;
struct RwLight;
struct RwRaster;
struct RwRGBA;
struct RwpCar;
struct RwpCarDef;
struct RwpAggregate;

// Replay frame body of a car, after the 8-byte header {object id, kind}.
constexpr int32_t CAR_REPLAY_BODY_SIZE = 564;
constexpr int32_t CAR_DOOR_COUNT = 2;
constexpr int32_t CAR_LIGHT_COUNT = 2;
// The kind that starts at its track's first point.
constexpr int32_t OBJECT_KIND_TRACK_START = 76;
// Health of a car's target record: easier below difficulty 3.
constexpr float CAR_HEALTH_EASY = 150.0f;
constexpr float CAR_HEALTH = 100.0f;

class CAR : public VEHICLE {
public:
    RwpCar* physicsCar;
    float centreOfMass[3];
    int32_t carNumber;
    Actor* doors[CAR_DOOR_COUNT];
    RwFrame* gunAttach;
    uint32_t creating;
    TimeValue raceClock;
    float boostLeft;
    int32_t place;
    RwLight* headLights[CAR_LIGHT_COUNT];
    // Drive state of this Part.
    int32_t isPlayerCar;
    float airTime;
    float wreckTimer;
    uint32_t engineRunning;
    int32_t splashCount;
    float groundHeight;
    SoundRecord* currentSurfaceSound;
    uint32_t leaveWhenStopped;
    uint32_t followTrack;
    // The scripted drives the missions switch on, in the order the frame update runs them.
    uint32_t toTrackEnd;    // the first ride: along the track to its end
    uint32_t toTrackStart;  // the second ride: back along the track to its start
    uint32_t towTimed;      // back along the track for modeTimer seconds, then take the tow
    uint32_t towReturn;     // reverse along the track towing, then drop the towed truck
    uint32_t toPoint400;    // drive along the track to its point 400, then park at start 4
    uint32_t jailRun;
    float modeTimer;
    float jailTimer;
    uint32_t chaseDone;
    uint32_t burning;
    uint32_t damageWords[2];
    float lastHealth;
    RwV3d velocity;  // the replayed velocity  // the target record's health in the last frame
    // Tuning read from "Car.dat" and kept for saving: the roll control as read or set (not
    // the kit's value, which carries the easy difficulties' bonus).
    float rollControl;
    float quality;
    float torque[3];  // "Torque 0".."Torque 2" before scaling
    float gearChangeRpm;
    float maxRpm;
    uint32_t datsLoaded;  // 1 once LoadDats ran: only then does SaveDats write
    RwpAggregate* collision;
    SoundRecord* sounds[24];
    const char* soundNames[24];  // the file each of sounds was loaded from
    int32_t soundCount;

    explicit CAR(SCENE* scene);
    ~CAR() override;

    BW_DECLARE_TYPE();

    int32_t Load(const void* record, int32_t reuse) override;  // slot 9
    int32_t Destroy() override;                                // slot 10
    int32_t PreUpdate(float dt) override;                      // slot 11
    int32_t Update(float dt) override;                         // slot 12
    int32_t Animate(float dt) override;                        // slot 17
    int32_t HasMoved(float threshold) override;                // slot 20

    // Control setters (slots 29-45).
    void Throttle(float value) override;
    void ReleaseThrottle() override;
    void ThrottleAxis(float value) override;
    void Reverse(float value) override;
    void ReleaseReverse() override;
    void ReverseAxis(float value) override;
    void Brake(float ignored) override;
    void ReleaseBrake() override;
    void Handbrake(float ignored) override;
    void ReleaseHandbrake() override;
    void BrakeAxis(float value) override;
    void Steer(float value) override;
    void ReleaseSteer() override;
    void SteerAxis(float value) override;
    // The moonshine boost (one of the profile's bottles): five seconds on the torque curve
    // of acceleration + 1 (the stored acceleration is kept); a second one restarts the time.
    void Boost() override;
    void ShiftDown() override;
    void ShiftUp() override;
    void Hide() override;  // slot 46
    void Show() override;  // slot 47

    using VEHICLE::Create;
    int32_t Create(const char* ignored, const char* folder, int32_t carNumber, int32_t player, float trackFraction,
                   const RwMatrix* startMatrix) override;                                  // slot 48
    virtual int32_t SetupPhysics();                                                        // slot 49
    virtual int32_t LoadFromRecord(const void* record, int32_t reuse, int32_t keepTrack);  // slot 50
    virtual int32_t ResetToStartPoint(int32_t index);                                      // slot 51
    virtual int32_t ApplyControls(float dt);                                               // slot 54
    virtual int32_t Recover();                                                             // slot 55
    virtual void FindNearestTrackPoint();                                                  // slot 56
    virtual void DestroyTrack();                                                           // slot 57
    virtual void SteerToTarget(float dt);                                                  // slot 58
    virtual void SteerTowards(const RwMatrix* matrix, float dt);                           // slot 59
    virtual void ReverseTowards(const RwMatrix* matrix, float dt);                         // slot 60
    virtual void SteerAlong(const RwMatrix* matrix, float ignored, int32_t fast);          // slot 61

    // The physics car's speed (0 without one).
    float KitSpeed() const;
    // Dust coloured by the ground's dual-pass texture at the point; 1.
    virtual int32_t EmitGroundDust(const RwV3d* point, const RwMatrix* matrix, int32_t material);  // slot 52
    // Water thrown up when the frame is over a water surface: 1 when it splashed, else 0.
    virtual int32_t SplashAt(RwFrame* wheelFrame, const RwMatrix* matrix, int32_t ignored);  // slot 53
    // Dust, grass, stones and smoke behind one wheel in this frame, by the ground under it
    // and the car's speed (the frame update's wheel step).
    void SpawnWheelEffects(int32_t index, VehicleWheel* wheel, float speed);
    // The mission parks the chasing jeep at its start point 3 and takes its escort away (once).
    void ParkAtStartThree();
    int32_t Play(HANDLE file, int32_t ignored, int32_t interpolate, float t) override;  // slot 16
    int32_t Record(HANDLE file, int32_t frameNumber) override;                          // slot 21
    int32_t LoadDats();
    virtual int32_t SaveDats();
    int32_t BuildCarDef(RwpCarDef* def);
    void BuildCollisionModel(RwpAggregate* aggregate);
    // Tuning setters: a null definition means the live physics car's (nothing without one).
    void SetAcceleration(float factor, RwpCarDef* def);
    void SetSteerSpeed(float value, RwpCarDef* def);
    void SetBrakeStrength(float value, int32_t force);
    void SetSuspStiff(float value, RwpCarDef* def);
    void SetSuspDamp(float value, RwpCarDef* def);
    void SetAeroDrag(float value, RwpCarDef* def);
    void SetDragForce(float value, RwpCarDef* def);
    int32_t LoadTrack(int32_t ignored1, int32_t ignored2, int32_t index);
    void PlaceAt(const RwMatrix* matrix);
    // Logs "ERROR::CAR:" with the message as an error line; returns 0.
    int32_t Error(const char* message);

private:
    int32_t LoadStartPoints();
    void ProbeStartGround(RwMatrix* placement);
    void LoadSounds(int32_t player);
    void CreateDoors(const char* folder);
    void ApplySteering(float dt, float speedFactor);
    void ApplyThrottleAndBrake(float dt);
    void TakeDamage();
    void UpdateWheels(float dt);
    void UpdateRecovery(float dt);
    void UpdateSounds();
    void RunDriveModes(float dt);
    // The scripted drives, one operation each; each returns nothing and clears its own flag.
    void DriveToTrackEnd(float dt);
    void DriveToTrackStart(float dt);
    void DriveTowTimed(float dt);
    void DriveTowReturn(float dt);
    void DriveToPoint400(float dt);
    void DriveChasePlayer(float dt);
    void DriveJailRun(float dt);
    // targetPoint = trackPos + by, wrapped into the track below 0 and, with wrapUp, at or
    // above the point count.
    void AdvanceTarget(int32_t by, bool wrapUp);
    // Releases the throttle and pulls the handbrake: how a scripted drive stops.
    void StopDriving();
    // The wreck: burning, the wreck sound, and the report when the fire has burnt 3 s.
    void UpdateWreck(float dt);
    // The replay's wheel effects, from the recorded wheel words.
    void AnimateWheelEffects();
    // Registers the four wheels with the skid marks (the kit's skid words, or the wheel
    // records' own for a display-only car), forgetting any earlier registration.
    void RegisterSkidWheels(bool kitWords);
    // Takes every effect entry that points into this car (skid wheels, coronas, their
    // lights and emitters, the burning, the wheel systems' spawn frame) out of the effects:
    // the car, its clump or its physics car is going away.
    void RemoveEffectEntries();
    SoundRecord* SoundNamed(const char* file) const;
    RwpCarDef* LiveDef(RwpCarDef* def) const;
    void SteerAt(const RwMatrix* matrix, float direction);

public:
    // --- mission ---
    // The JeepB chases the player (the town's save point 10).
    uint32_t chasePlayer = 0;

    // --- handover ---
    // The entry of the game mode's key table that unlocks the car; -1 needs no key.
    int32_t keyIndex = -1;
};

// Whether a wheel on grass of the ground alpha throws dust (1) or grass (0), random being
// the draw of rand(): above 192 always grass, at 64 or less always dust.
int32_t GrassGivesDust(int32_t alpha, int32_t random);
// The heading of the matrix's at vector about y in degrees, 0 to below 360.
float MatrixHeading(const RwMatrix* matrix);
// The average colour of two random pixels of a locked raster: 1 for the 32-bit formats,
// R5G6B5 and DXT1 (the pixel's 4 x 4 block), else 0 with the colour untouched.
int32_t SampleTextureColour(RwRaster* raster, RwRGBA* colour);
