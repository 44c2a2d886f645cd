// The CAR's tuning file "Car.dat", the physics car it configures, and the tuning setters
// of the garage screens.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/log.h"
#include "app/player_profile.h"
#include "engine/core/rw_frame.h"
#include "game/level/scene.h"
#include "game/play/vehicles/car.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"
#include "platform/physics/rwp_world.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_profile.h"

namespace {

constexpr int32_t DAT_VALUE_SIZE = 16;
constexpr int32_t DAT_TEXT_SIZE = 64;
constexpr int32_t CHASSIS_PARTS = 5;  // four wheel spheres and the chassis box
constexpr int32_t CHASSIS_CHILD = 4;
constexpr float WHEEL_RESTITUTION = 0.5f;
constexpr float WHEEL_FRICTION = 0.0f;
constexpr float CHASSIS_RESTITUTION = 0.05f;
constexpr float CHASSIS_FRICTION = 5.0f;
constexpr float WHEEL_RADIUS_SCALE = 1.1f;
constexpr float KIT_REVERSE_RATIO = 3.0f;
constexpr float KIT_STEERING_RATE = 0.01f;
constexpr float TORQUE_MASS_SCALE = 0.1f;
constexpr float TORQUE_CURVE_SPEED1 = 1000.0f;
constexpr float GEAR_CHANGE_BRAKING = 2.0f;
constexpr float MAX_RPM_BRAKING = 20.0f;
constexpr int32_t DEFAULT_KIT_GEARS = 4;
constexpr float BUILT_IN_RATIOS[] = {3.0f, 1.5f, 1.0f, 0.75f};
// The easy difficulties get this much more roll control in the kit.
constexpr int32_t ROLL_BONUS_DIFFICULTY = 2;
constexpr float ROLL_BONUS = 2.0f;
constexpr float SETUP_WHEEL_VALUE = 2.0f;
constexpr uint32_t CAR_FLAG_BITS_CLEARED = 0x0C;
// The drivetrain's engine speeds that no data gives: idle and the automatic change-down.
constexpr float DRIVETRAIN_IDLE_RPM = 800.0f;
constexpr float DRIVETRAIN_SHIFT_DOWN_RPM = 2000.0f;
constexpr int32_t DEFAULT_NUM_GEARS = 4;
constexpr float DRIVETRAIN_FALLBACK_MAX_RPM = 5000.0f;

float ReadFloat(const char* section, const char* key, const char* def, const char* path) {
    char text[DAT_VALUE_SIZE];
    GetPrivateProfileStringA(section, key, def, text, DAT_VALUE_SIZE, path);
    const float value = static_cast<float>(std::atof(text));
    return std::isfinite(value) ? value : static_cast<float>(std::atof(def));
}

// A value that must be positive and finite: anything else takes the default, logged.
float ReadPositive(const char* section, const char* key, const char* def, const char* path) {
    const float value = ReadFloat(section, key, def, path);
    if (value > 0.0f) return value;
    Log("Car.dat: [%s] %s must be positive, using %s", section, key, def);
    return static_cast<float>(std::atof(def));
}

int32_t ReadInt(const char* section, const char* key, int32_t def, int32_t low, int32_t high, const char* path) {
    int32_t value = static_cast<int32_t>(GetPrivateProfileIntA(section, key, def, path));
    if (value < low || value > high) {
        Log("Car.dat: [%s] %s of %i kept within %i..%i", section, key, value, low, high);
        value = value < low ? low : high;
    }
    return value;
}

bool WriteValue(const char* section, const char* key, const char* format, float value, const char* path) {
    char text[DAT_TEXT_SIZE];
    std::snprintf(text, sizeof(text), format, static_cast<double>(value));
    return WritePrivateProfileStringA(section, key, text, path) != 0;
}

RwpV3d ToKit(const RwV3d& v) { return {v.x, v.y, v.z}; }

}  // namespace

int32_t CAR::LoadDats() {
    const char* path = datPath;
    steerSpeed = ReadFloat("Wheel", "Steer Speed", "0.1", path);
    suspStiff = ReadPositive("Wheel", "SUSP_STIFF", "5000.0", path);
    suspDamp = ReadPositive("Wheel", "SUSP_DAMP", "100.0", path);
    wheelAngleMax = ReadFloat("Wheel", "Wheel Angle Max", "30.0", path);
    wheelMass = ReadPositive("Wheel", "Mass", "0.1", path);
    quality = ReadPositive("Wheel", "Quality", "1.0", path);
    acceleration = ReadFloat("Chassis", "Acceleration", "0.1", path);
    brakeStrength = ReadFloat("Chassis", "Brake Strength", "2.0", path);
    dragForce = ReadFloat("Chassis", "Drag Force", "0.0", path);
    aeroDrag = ReadFloat("Chassis", "Aero Drag", "0.01", path);
    mass = ReadPositive("Chassis", "Mass", "1.0", path);
    rollControl = ReadFloat("Chassis", "Roll Control", "2.0", path);
    torque[0] = ReadFloat("Chassis", "Torque 0", "1.0", path);
    torque[1] = ReadFloat("Chassis", "Torque 1", "6.0", path);
    torque[2] = ReadFloat("Chassis", "Torque 2", "3.0", path);
    gearChangeRpm = ReadFloat("Chassis", "Gear Change RPM", "3000.0", path);
    maxRpm = ReadFloat("Chassis", "Max RPM", "5000.0", path);

    drivetrain.automatic = std::strstr(name, "Boss") ? 0 : 1;
    drivetrain.finalDrive = ReadFloat("Chassis", "Final Drive", "2.25", path);
    drivetrain.numGears = ReadInt("Chassis", "Num Gears", DEFAULT_NUM_GEARS, 1, DRIVETRAIN_MAX_FORWARD_GEARS, path);
    drivetrain.idleRpm = DRIVETRAIN_IDLE_RPM;
    drivetrain.shiftDownRpm = DRIVETRAIN_SHIFT_DOWN_RPM;
    drivetrain.shiftUpCfg = gearChangeRpm;
    // The drivetrain divides by its maximum engine speed.
    drivetrain.maxRpmCfg = maxRpm > 0.0f ? maxRpm : DRIVETRAIN_FALLBACK_MAX_RPM;
    if (!(maxRpm > 0.0f)) Log("Car.dat: [Chassis] Max RPM must be positive, the gearbox uses 5000");
    drivetrain.Reset();
    static constexpr const char* RATIO_KEYS[DRIVETRAIN_RATIO_COUNT] = {"Gear Reverse", "Gear Neutral", "Gear First",
                                                                       "Gear Second",  "Gear Third",   "Gear Fourth",
                                                                       "Gear Fifth",   "Gear Sixth"};
    static constexpr const char* RATIO_DEFAULTS[DRIVETRAIN_RATIO_COUNT] = {"-2.29", "0.0", "4.29", "2.79",
                                                                           "1.83",  "1.5", "1.25", "1.25"};
    for (int32_t i = 0; i < DRIVETRAIN_RATIO_COUNT; ++i)
        drivetrain.ratios[i] = ReadFloat("Chassis", RATIO_KEYS[i], RATIO_DEFAULTS[i], path);
    datsLoaded = 1;
    return 1;
}

int32_t CAR::SaveDats() {
    if (!datsLoaded) return 0;
    Log("Saving Dats");
    const char* path = datPath;
    bool ok = true;
    // --- dev ---
    // All the keys replace Car.dat once.
    Win32ProfileBatch batch(path);
    // --- end dev ---
    ok &= WriteValue("Wheel", "Steer Speed", "%.2f", steerSpeed, path);
    ok &= WriteValue("Wheel", "SUSP_STIFF", "%.2f", suspStiff, path);
    ok &= WriteValue("Wheel", "SUSP_DAMP", "%.2f", suspDamp, path);
    ok &= WriteValue("Chassis", "Brake Strength", "%.2f", brakeStrength, path);
    ok &= WriteValue("Chassis", "Acceleration", "%.2f", acceleration, path);
    ok &= WriteValue("Wheel", "Wheel Angle Max", "%.2f", wheelAngleMax, path);
    ok &= WriteValue("Chassis", "Drag Force", "%.4f", dragForce, path);
    ok &= WriteValue("Chassis", "Aero Drag", "%.4f", aeroDrag, path);
    ok &= WriteValue("Chassis", "Roll Control", "%.2f", rollControl, path);
    ok &= WriteValue("Chassis", "Mass", "%.2f", mass, path);
    ok &= WriteValue("Wheel", "Mass", "%.2f", wheelMass, path);
    ok &= batch.Commit() != FALSE;  // --- dev ---
    if (!ok) LogError("ERROR::CAR:Could not save %s/0", path);
    return ok ? 1 : 0;
}

RwpCarDef* CAR::LiveDef(RwpCarDef* def) const { return def ? def : (physicsCar ? physicsCar->def : nullptr); }

int32_t CAR::BuildCarDef(RwpCarDef* def) {
    float forward[rwpCARMAXGEARS] = {};
    for (int32_t i = 0; i < DEFAULT_KIT_GEARS; ++i)
        forward[i] = BUILT_IN_RATIOS[i];
    const int32_t gears = ReadInt("Chassis", "Gears", DEFAULT_KIT_GEARS, 0, rwpCARMAXGEARS, datPath);
    for (int32_t i = 0; i < gears; ++i) {
        char key[DAT_VALUE_SIZE];
        std::snprintf(key, sizeof(key), "Gear %i", i);
        const float ratio = ReadFloat("Chassis", key, "0.0f", datPath);
        if (ratio != 0.0f) forward[i] = ratio;
    }
    const float reverse[] = {KIT_REVERSE_RATIO};
    RwpCarDefSetGears(def, forward, gears, reverse, 1, ReadFloat("Chassis", "Final Drive", "3.0f", datPath));
    SetAcceleration(acceleration, def);
    for (int32_t i = 0; i < rwpCARWHEELS; ++i) {
        RwpCarWheelDef& w = def->wheels[i];
        const bool front = i < 2;
        w.radius = (wheels[i] ? wheels[i]->radius : WHEEL_DEFAULT_RADIUS) * WHEEL_RADIUS_SCALE;
        if (wheels[i]) w.restPos = ToKit(wheels[i]->restPos);
        w.upperTravel = ReadFloat("Wheel", front ? "SUSP_FR_TOP" : "SUSP_BK_TOP", "0.1f", datPath);
        w.lowerTravel = ReadFloat("Wheel", front ? "SUSP_FR_BOTTOM" : "SUSP_BK_BOTTOM", "-0.3f", datPath);
    }
    def->axleWidth = axleWidth;
    def->axleOffset = axleOffset;
    SetSuspStiff(suspStiff, def);
    SetSuspDamp(suspDamp, def);
    const RwpV3d f{0, 0, 1}, u{0, 1, 0}, s{1, 0, 0};
    RwpCarDefSetAxes(def, &f, &u, &s);
    SetSteerSpeed(steerSpeed, def);
    SetAeroDrag(aeroDrag, def);
    SetDragForce(dragForce, def);
    return 1;
}

void CAR::BuildCollisionModel(RwpAggregate* aggregate) {
    for (int32_t i = 0; i < rwpCARWHEELS; ++i) {
        RwpVolume* child = RwpAggregateGetChild(aggregate, i);
        if (!child) continue;
        RwpSphereInit(child, wheels[i] ? wheels[i]->radius : WHEEL_DEFAULT_RADIUS);
        RwpVolumeSetRestitution(child, WHEEL_RESTITUTION);
        RwpVolumeSetFriction(child, WHEEL_FRICTION);
        RwpMatrix placed;
        RwpMatrixSetIdentity(&placed);
        if (wheels[i]) placed.pos = ToKit(wheels[i]->restPos);
        RwpVolumeSetTransform(child, &placed);
    }
    if (RwpVolume* chassis = RwpAggregateGetChild(aggregate, CHASSIS_CHILD)) {
        const RwpV3d half = {ReadPositive("Chassis", "DimsX", "0.5", datPath),
                             ReadPositive("Chassis", "DimsY", "0.5", datPath),
                             ReadPositive("Chassis", "DimsZ", "2.1", datPath)};
        RwpBoxInit(chassis, &half);
        RwpVolumeSetRestitution(chassis, CHASSIS_RESTITUTION);
        RwpVolumeSetFriction(chassis, CHASSIS_FRICTION);
        RwpMatrix placed;
        RwpMatrixSetIdentity(&placed);
        RwpVolumeSetTransform(chassis, &placed);
    }
    RwpAggregateUpdate(aggregate);
}

int32_t CAR::SetupPhysics() {
    RwpCarDef* def = RwpCarDefCreate();
    if (!def) return 0;
    BuildCarDef(def);
    RwpAggregate* aggregate = RwpAggregateCreate(CHASSIS_PARTS);
    if (!aggregate) {
        RwpCarDefRelease(def);
        return 0;
    }
    RwpVolumeInitAggregate(&def->body.volume, aggregate);
    BuildCollisionModel(aggregate);
    RwpAggregateRelease(aggregate);
    RwpBodyDefComputeMass(&def->body, mass, 0);
    centreOfMass[0] = ReadFloat("Chassis", "CoMX", "0.0", datPath);
    centreOfMass[1] = ReadFloat("Chassis", "CoMY", "-1.3", datPath);
    centreOfMass[2] = ReadFloat("Chassis", "CoMZ", "0.25", datPath);
    def->body.centreOfMass = {centreOfMass[0], centreOfMass[1], centreOfMass[2]};
    def->quality = quality;
    if (physicsCar) RwpCarDestroy(physicsCar);
    physicsCar = RwpCarCreate(def);
    RwpCarDefRelease(def);
    if (!physicsCar) return 0;
    RwpMatrix* wheelFrames[rwpCARWHEELS] = {};
    for (int32_t i = 0; i < rwpCARWHEELS; ++i)
        if (wheels[i] && wheels[i]->frame)
            wheelFrames[i] = reinterpret_cast<RwpMatrix*>(RwFrameGetMatrix(wheels[i]->frame));
    RwpCarSetFrames(physicsCar, frame ? reinterpret_cast<RwpMatrix*>(RwFrameGetMatrix(frame)) : nullptr, wheelFrames);
    physicsCar->flagA = 1;
    physicsCar->flagB = 0;
    physicsCar->flags &= ~CAR_FLAG_BITS_CLEARED;
    if (scene && scene->universe) RwpWorldAddObject(RwpUniverseGetWorld(scene->universe), physicsCar, -1, 0);
    if (frame) {
        const RwMatrix placement = *RwFrameGetMatrix(frame);
        PlaceAt(&placement);
    }
    float roll = rollControl;
    if (g_Profile.difficulty < ROLL_BONUS_DIFFICULTY) roll += ROLL_BONUS;
    physicsCar->rollControl = roll < 0.0f ? 0.0f : roll;
    for (RwpCarWheel& wheel : physicsCar->wheels)
        wheel.values[0] = wheel.values[1] = SETUP_WHEEL_VALUE;
    RegisterSkidWheels(true);
    return 1;
}

void CAR::SetAcceleration(float factor, RwpCarDef* def) {
    acceleration = factor;
    RwpCarDef* d = LiveDef(def);
    if (!d) return;
    const float m = mass * TORQUE_MASS_SCALE;
    const RwpTorquePoint curve[] = {{0.0f, torque[0] * m * factor, 0.0f},
                                    {TORQUE_CURVE_SPEED1, torque[1] * m * factor, 0.0f},
                                    {gearChangeRpm, torque[2] * m * factor, GEAR_CHANGE_BRAKING * m},
                                    {maxRpm, 0.0f, MAX_RPM_BRAKING * m}};
    if (!RwpCarDefSetTorqueCurve(d, curve, static_cast<int32_t>(sizeof(curve) / sizeof(curve[0]))))
        Log("Car.dat: torque curve of %s refused (engine speeds must rise), kept the previous one", datPath);
    d->gearChangeSpeed = gearChangeRpm < 0.0f ? 0.0f : gearChangeRpm;
}

void CAR::SetSteerSpeed(float value, RwpCarDef* def) {
    RwpCarDef* d = LiveDef(def);
    if (!d) return;
    steerAngle = 0.0f;
    targetWord = 0;
    steerSpeed = value;
    steerRate = value;
    const float scale = scene && scene->physicsTimeScale > 0.0f ? scene->physicsTimeScale : 1.0f;
    d->steeringRate = KIT_STEERING_RATE / scale;
}

void CAR::SetBrakeStrength(float value, int32_t force) {
    if (force || physicsCar) brakeStrength = value;
}

void CAR::SetSuspStiff(float value, RwpCarDef* def) {
    RwpCarDef* d = LiveDef(def);
    if (!d) return;
    suspStiff = value;
    for (RwpCarWheelDef& w : d->wheels)
        w.spring = mass * value;
}

void CAR::SetSuspDamp(float value, RwpCarDef* def) {
    RwpCarDef* d = LiveDef(def);
    if (!d) return;
    suspDamp = value;
    for (RwpCarWheelDef& w : d->wheels)
        w.damper = mass * value;
}

void CAR::SetAeroDrag(float value, RwpCarDef* def) {
    RwpCarDef* d = LiveDef(def);
    if (!d) return;
    aeroDrag = value;
    d->airDrag = std::fabs(value);
}

void CAR::SetDragForce(float value, RwpCarDef* def) {
    RwpCarDef* d = LiveDef(def);
    if (!d) return;
    dragForce = value;
    d->downForce = value;
}
