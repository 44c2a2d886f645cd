// VEHICLE: the base of every drivable vehicle (CAR, TRUCK, SWAMPBOAT): the tuning file's
// path, the control record, the drivetrain, the four wheels found in the model by name,
// the tuning values, the start points, the track spline and the timing of a timed race.
// It loads the model with its bounding box and the wheels, evaluates track points, times
// laps and checkpoints, and answers the control setters with nothing (the subclasses
// fill them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/sound/sound_record.h"
#include "app/time_value.h"
#include "game/level/object.h"
#include "game/play/control_flags.h"
#include "game/play/vehicles/drivetrain.h"
#include "game/play/vehicles/vehicle_wheel.h"

struct RwpCar;

constexpr int32_t OBJECT_KIND_VEHICLE = 32;
// The kind whose lap timing never runs.
constexpr int32_t OBJECT_KIND_NO_LAPS = 16;

constexpr int32_t VEHICLE_START_POINTS = 32;
constexpr int32_t VEHICLE_DAT_PATH_SIZE = 2048;
constexpr int32_t VEHICLE_SOUND_NAME_SIZE = 32;
// Laps a race records checkpoint passes for.
constexpr int32_t RACE_MAX_LAPS = 7;
constexpr int32_t RACE_CHECKPOINTS = 2;
constexpr float RACE_CHECKPOINT_BONUS = 60.0f;
// A checkpoint counts while the track position lies strictly inside this window past it.
constexpr int32_t RACE_CHECKPOINT_WINDOW = 10;
constexpr float VEHICLE_STEER_LIMIT = 30.0f;
constexpr float HEIGHT_ADJUST_SCALE = 0.3f;

// The 17 words that the vehicle's sounds and coronas read and a replay frame copies. It
// begins as a SoundAttachment (pitch source, frame) and ends with its full-volume word.
struct VehicleEffects {
    float* pitchSource;
    RwFrame* frame;
    int32_t* visibleRef;
    uint32_t engineIdle;  // 1 while the engine runs below 1200 rpm
    uint32_t boosting;    // 1 while the drivetrain's boost runs
    uint32_t reserved5;
    uint32_t reserved6;
    uint32_t isWrecked;
    uint32_t reserved8;
    uint32_t reverseLight;
    uint32_t brakeLight;
    uint32_t headLight;
    uint32_t fogLight;
    uint32_t redLight;
    uint32_t blueLight;
    uint32_t reserved15;
    uint32_t raceTimed;  // 1 for the player's vehicle: an expired countdown stops it
};
static_assert(offsetof(VehicleEffects, pitchSource) == offsetof(SoundAttachment, pitchSource));
static_assert(offsetof(VehicleEffects, frame) == offsetof(SoundAttachment, frame));
static_assert(offsetof(VehicleEffects, raceTimed) == offsetof(SoundAttachment, fullVolume));
static_assert(sizeof(VehicleEffects) == sizeof(SoundAttachment));

struct RaceCheckpoint {
    int32_t threshold = 0;  // the track control point of the checkpoint
    uint32_t passed[RACE_MAX_LAPS] = {};
    float bonusTime = 0.0f;  // seconds added to the countdown when passed
};

struct RwSpline;

class VEHICLE : public OBJECT {
public:
    char datPath[VEHICLE_DAT_PATH_SIZE];  // "<folder>\Car.dat"
    VehicleEffects effects;
    char engineSoundName[VEHICLE_SOUND_NAME_SIZE];
    float heightAdjust;  // "Height Adjust" x 0.3
    float halfHeight;
    ControlFlags controls;
    uint32_t handbrake;  // 1 while the handbrake was last asked for
    float stepTime;      // seconds of the last physics step
    // Drive state.
    int32_t wheelsOnGround;
    int32_t wheelsOnGroundPrev;
    float steerAngle;  // degrees handed to the physics car
    float steerRate;
    float throttle;  // 0..1
    float brake;     // 0..1
    float upsideDownTime;
    RwMatrix lastSafe;  // the last placement with all four wheels down
    float wheelAngleMax;
    float steerLimit;
    float axleWidth;
    float axleOffset;
    RwMatrix startPoints[VEHICLE_START_POINTS];
    int32_t nextStart;
    int32_t startCount;
    uint32_t altClumpEnabled;
    uint32_t altClumpShown;
    RwClump* altClump;
    Drivetrain drivetrain;
    VehicleWheel* wheels[VEHICLE_WHEEL_COUNT];
    RwAtomic* mainBody;
    float wheelMass;
    float brakeStrength;
    float dragForce;
    float aeroDrag;
    float suspStiff;
    float suspDamp;
    float acceleration;
    float steerSpeed;
    int32_t trackIndex;
    RwSpline* trackSpline;
    int32_t trackPointCount;
    int32_t trackPos;
    int32_t prevTrackPos;
    RwMatrix trackMatrix;
    float trackDist;
    float trackPosF;
    int32_t targetPoint;
    int32_t targetWord;  // companion word of targetPoint
    RwMatrix targetMatrix;
    float targetDistance;  // the steering target's distance word
    RwV3d position;
    RwV3d atCopy, upCopy, rightCopy;
    RwFrame* driverRoot;
    SoundRecord* engineSound;
    SoundRecord* boostSound;
    RaceCheckpoint checkpoints[RACE_CHECKPOINTS];
    TimeValue countdown;
    TimeValue lapTime;
    TimeValue bestLap;
    TimeValue totalTime;
    int32_t lapIndex;
    int32_t finishPlace;

    explicit VEHICLE(SCENE* scene);
    ~VEHICLE() override;

    BW_DECLARE_TYPE();

    int32_t CreateFromClump(RwClump* model, int32_t collide, int32_t show) override;     // slot 4
    int32_t Init(int32_t collide, int32_t show) override;                                // slot 5
    int32_t Reset() override;                                                            // slot 7
    int32_t Destroy() override;                                                          // slot 10
    int32_t CheckVehicleHit(float dt) override;                                          // slot 15
    int32_t Animate(float dt) override;                                                  // slot 17
    int32_t Render(void* arg) override;                                                  // slot 18
    void ResetPosition() override;                                                       // slot 22
    virtual int32_t LoadClump(const char* path);                                         // slot 24
    virtual int32_t LoadWheels(int32_t flag);                                            // slot 25
    virtual int32_t InitPlacement(int32_t a, int32_t b, int32_t collide, int32_t show);  // slot 26
    virtual int32_t Slot27();
    virtual int32_t NextStartPoint(int32_t a, int32_t b, int32_t c);  // slot 28

    // Control setters (slots 29-45); the base answers with nothing.
    virtual void Throttle(float value);
    virtual void ReleaseThrottle();
    virtual void ThrottleAxis(float value);
    virtual void Reverse(float value);
    virtual void ReleaseReverse();
    virtual void ReverseAxis(float value);
    virtual void Brake(float ignored);
    virtual void ReleaseBrake();
    virtual void Handbrake(float ignored);
    virtual void ReleaseHandbrake();
    virtual void BrakeAxis(float value);
    virtual void Steer(float value);
    virtual void ReleaseSteer();
    virtual void SteerAxis(float value);
    virtual void Boost();
    virtual void ShiftDown();
    virtual void ShiftUp();
    virtual void Hide();  // slot 46
    virtual void Show();  // slot 47

    using OBJECT::Create;
    // Creation in a level (slot 48): (ignored, data folder, start point, player car,
    // fraction of the track to start at or -1, start placement or null). 1, or 0 after
    // logging an error.
    virtual int32_t Create(const char* ignored, const char* folder, int32_t carNumber, int32_t player,
                           float trackFraction, const RwMatrix* startMatrix);

    // The track at control point i: the spline's linear evaluation at i / count for the
    // axes, the control point itself for the position. Needs a track.
    void GetTrackPoint(int32_t i, RwMatrix* out);
    // Lap and checkpoint timing of one frame: 1 when a lap was just finished, -1 when the
    // race countdown ran out (the drivetrain is stopped), else 0.
    virtual int32_t UpdateLapTime(float dt);
    // Readies the two checkpoints of a freshly loaded track and the countdown.
    void PrepareCheckpoints();
    // Copies the frame's position and axes into position and the three copies.
    void CopyFrameVectors();

    // --- hud ---
    // Set by the courthouse mission title: the jeep is to be moved to its mission place.
    int32_t relocateRequest = 0;
};

// Atomic flags of a vehicle part that is drawn and collides.
constexpr uint8_t VEHICLE_ATOMIC_FLAGS = 0x05;
