// The CAR's tuning file "Car.dat", the physics car it configures, and the tuning setters
// of the garage screens.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/log.h"
#include "app/settings.h"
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

// Counts the terminator, so ValueChanged sees at most 15 characters of a stored value. BuildCarDef
// also sizes its "Gear %i" key with it.
constexpr int32_t DAT_VALUE_SIZE = 16;
constexpr int32_t DAT_TEXT_SIZE = 64;
constexpr int32_t CHASSIS_PARTS = 5;  // four wheel spheres and the chassis box
constexpr int32_t CHASSIS_CHILD = 4;
constexpr float WHEEL_RESTITUTION = 0.5f;
constexpr float WHEEL_FRICTION = 0.0f;
constexpr float CHASSIS_RESTITUTION = 0.05f;
constexpr float CHASSIS_FRICTION = 5.0f;
// Applied to the kit's wheel definitions alone. A wheel of radius 0.4 gets 0.44 there, while its
// collision sphere in BuildCollisionModel keeps 0.4.
constexpr float WHEEL_RADIUS_SCALE = 1.1f;
constexpr float KIT_REVERSE_RATIO = 3.0f;
constexpr float KIT_STEERING_RATE = 0.01f;
constexpr float TORQUE_MASS_SCALE = 0.1f;
constexpr float TORQUE_CURVE_SPEED1 = 1000.0f;
constexpr float GEAR_CHANGE_BRAKING = 2.0f;
constexpr float MAX_RPM_BRAKING = 20.0f;
constexpr int32_t DEFAULT_KIT_GEARS = 4;
// Needs one entry for each of the DEFAULT_KIT_GEARS, since BuildCarDef copies that many from here.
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

// The range a value of a vehicle can have; what lies outside it (or is no number) would
// hand the physics kit a body or a spring it cannot step.
using DatRange = ProfileRange;
// The lower bound above zero keeps a box from having a flat or inverted side. The mass, stiffness,
// damping and quality ranges exclude zero and negative values in the same way.
constexpr DatRange RANGE_HALF_SIZE = {0.01f, 20.0f};  // chassis half extents
constexpr DatRange RANGE_OFFSET = {-20.0f, 20.0f};    // centre of mass, suspension travel
constexpr DatRange RANGE_MASS = {0.001f, 10000.0f};
constexpr DatRange RANGE_STIFFNESS = {0.001f, 1.0e6f};
constexpr DatRange RANGE_DAMPING = {0.001f, 1.0e5f};
constexpr DatRange RANGE_QUALITY = {0.001f, 100.0f};
constexpr DatRange RANGE_FACTOR = {-100.0f, 100.0f};  // ratios, scales, drags, roll control
constexpr DatRange RANGE_FORCE = {-1.0e4f, 1.0e4f};   // torques, brake and down force
constexpr DatRange RANGE_RPM = {-1.0e5f, 1.0e5f};
constexpr DatRange RANGE_ANGLE = {-360.0f, 360.0f};

// A value within its range; anything else (garbled text, a number out of range) is
// refused with a logged error and the default stands.
float ReadBounded(const char* section, const char* key, const char* def, DatRange range, const char* path) {
    return ReadProfileDecimal("CAR", path, section, key, def, range);
}

// Unlike ReadBounded, a number out of range is not replaced by the default but pulled to the
// nearer bound. "Num Gears" of 0 with the range 1..6 gives 1. Text that is no number reads as 0
// and is then treated the same way.
int32_t ReadInt(const char* section, const char* key, int32_t def, int32_t low, int32_t high, const char* path) {
    int32_t value = static_cast<int32_t>(GetPrivateProfileIntA(section, key, def, path));
    if (value < low || value > high) {
        Log("Car.dat: [%s] %s of %i kept within %i..%i", section, key, value, low, high);
        value = value < low ? low : high;
    }
    return value;
}

// One saved key: its section, name, format, the default the reader takes and the value.
struct DatKey {
    const char* section;
    const char* key;
    // Also sets how fine a change has to be before SaveDats notices it, because ValueChanged
    // compares the formatted texts.
    const char* format;
    // Has to be the same default as LoadDats uses for the key. Otherwise a file without the key
    // would be compared with a value the car was not given.
    const char* def;
    float value;
};

// The value as the file would hold it.
void FormatValue(const DatKey& k, float value, char (&text)[DAT_TEXT_SIZE]) {
    std::snprintf(text, sizeof(text), k.format, static_cast<double>(value));
}

// Whether the file would read back another value than the one held.
bool ValueChanged(const DatKey& k, const char* path) {
    char stored[DAT_VALUE_SIZE];
    GetPrivateProfileStringA(k.section, k.key, k.def, stored, DAT_VALUE_SIZE, path);
    char was[DAT_TEXT_SIZE], now[DAT_TEXT_SIZE];
    // Both sides go through float and the same format, so spelling does not count: a stored
    // "5000.0" and a held 5000 both become "5000.00". With "%.2f" a step from 0.101 to 0.104 goes
    // unnoticed too, as both give "0.10".
    FormatValue(k, static_cast<float>(std::atof(stored)), was);
    FormatValue(k, k.value, now);
    return std::strcmp(was, now) != 0;
}

bool WriteValue(const DatKey& k, const char* path) {
    char text[DAT_TEXT_SIZE];
    FormatValue(k, k.value, text);
    return WritePrivateProfileStringA(k.section, k.key, text, path) != 0;
}

RwpV3d ToKit(const RwV3d& v) { return {v.x, v.y, v.z}; }

// The roll control the physics car is given for the value of the file.
float KitRollControl(float fileValue) {
    // A file value of 2 gives 4 at difficulty 1 and 2 at difficulty 2. The bonus comes before the
    // clamp, so -1 at difficulty 0 gives 1, while -3 gives 0.
    float roll = fileValue;
    if (g_Profile.difficulty < ROLL_BONUS_DIFFICULTY) roll += ROLL_BONUS;
    return roll < 0.0f ? 0.0f : roll;
}

// The value of the file for the physics car's roll control: what the file gave while the
// car holds what that gives (a negative value stays), else the car's value without the
// easy difficulties' bonus (the garage's "Stability" sets the physics car's value).
float FileRollControl(const RwpCar* car, float fileValue) {
    // The exact comparison works because SetupPhysics stores the result of this same function. At
    // difficulty 0 a file value of -3 puts 0 in the car, which matches, so -3 is kept. If the
    // garage then sets 5, the result is 3, and the next load turns that back into 5.
    if (!car || car->rollControl == KitRollControl(fileValue)) return fileValue;
    return g_Profile.difficulty < ROLL_BONUS_DIFFICULTY ? car->rollControl - ROLL_BONUS : car->rollControl;
}

}  // namespace

// Fills the fields and the drivetrain but leaves the physics car alone. SetupPhysics and
// BuildCarDef build from these fields, so they have to be loaded before the physics car is made.
int32_t CAR::LoadDats() {
    const char* path = datPath;
    steerSpeed = ReadBounded("Wheel", "Steer Speed", "0.1", RANGE_FACTOR, path);
    suspStiff = ReadBounded("Wheel", "SUSP_STIFF", "5000.0", RANGE_STIFFNESS, path);
    suspDamp = ReadBounded("Wheel", "SUSP_DAMP", "100.0", RANGE_DAMPING, path);
    wheelAngleMax = ReadBounded("Wheel", "Wheel Angle Max", "30.0", RANGE_ANGLE, path);
    wheelMass = ReadBounded("Wheel", "Mass", "0.1", RANGE_MASS, path);
    quality = ReadBounded("Wheel", "Quality", "1.0", RANGE_QUALITY, path);
    acceleration = ReadBounded("Chassis", "Acceleration", "0.1", RANGE_FACTOR, path);
    brakeStrength = ReadBounded("Chassis", "Brake Strength", "2.0", RANGE_FORCE, path);
    dragForce = ReadBounded("Chassis", "Drag Force", "0.0", RANGE_FORCE, path);
    aeroDrag = ReadBounded("Chassis", "Aero Drag", "0.01", RANGE_FACTOR, path);
    mass = ReadBounded("Chassis", "Mass", "1.0", RANGE_MASS, path);
    rollControl = ReadBounded("Chassis", "Roll Control", "2.0", RANGE_FACTOR, path);
    torque[0] = ReadBounded("Chassis", "Torque 0", "1.0", RANGE_FORCE, path);
    torque[1] = ReadBounded("Chassis", "Torque 1", "6.0", RANGE_FORCE, path);
    torque[2] = ReadBounded("Chassis", "Torque 2", "3.0", RANGE_FORCE, path);
    // This and the maximum below become the last two points of the torque curve in
    // SetAcceleration. The curve's engine speeds must rise, so this has to lie above 1000 and
    // below "Max RPM".
    gearChangeRpm = ReadBounded("Chassis", "Gear Change RPM", "3000.0", RANGE_RPM, path);
    maxRpm = ReadBounded("Chassis", "Max RPM", "5000.0", RANGE_RPM, path);

    // A case-sensitive search anywhere in the name. A vehicle with "Boss" in it gets a drivetrain
    // that does not count as automatic.
    drivetrain.automatic = std::strstr(name, "Boss") ? 0 : 1;
    // BuildCarDef reads this key again for the kit's own gears, with a default of 3.0 there
    // instead of 2.25.
    drivetrain.finalDrive = ReadBounded("Chassis", "Final Drive", "2.25", RANGE_FACTOR, path);
    // Counts the gears of the drivetrain. The kit's gear count is a separate key, "Gears", read in
    // BuildCarDef.
    drivetrain.numGears = ReadInt("Chassis", "Num Gears", DEFAULT_NUM_GEARS, 1, DRIVETRAIN_MAX_FORWARD_GEARS, path);
    drivetrain.idleRpm = DRIVETRAIN_IDLE_RPM;
    drivetrain.shiftDownRpm = DRIVETRAIN_SHIFT_DOWN_RPM;
    drivetrain.shiftUpCfg = gearChangeRpm;
    // The drivetrain divides by its maximum engine speed.
    drivetrain.maxRpmCfg = maxRpm > 0.0f ? maxRpm : DRIVETRAIN_FALLBACK_MAX_RPM;
    // Written as a negated comparison so that a value that is no number is caught as well. The
    // fallback goes to the drivetrain alone; maxRpm keeps what was read, and the torque curve uses
    // that.
    if (!(maxRpm > 0.0f)) Log("Car.dat: [Chassis] Max RPM must be positive, the gearbox uses 5000");
    drivetrain.Reset();
    // The position in this list is the index into drivetrain.ratios: reverse at 0, neutral at 1,
    // first gear at 2. The defaults below follow the same order, and the negative ratio marks
    // reverse.
    static constexpr const char* RATIO_KEYS[DRIVETRAIN_RATIO_COUNT] = {"Gear Reverse", "Gear Neutral", "Gear First",
                                                                       "Gear Second",  "Gear Third",   "Gear Fourth",
                                                                       "Gear Fifth",   "Gear Sixth"};
    static constexpr const char* RATIO_DEFAULTS[DRIVETRAIN_RATIO_COUNT] = {"-2.29", "0.0", "4.29", "2.79",
                                                                           "1.83",  "1.5", "1.25", "1.25"};
    // Reads all the ratios whatever "Num Gears" says, so the entries above the top gear are filled
    // as well.
    for (int32_t i = 0; i < DRIVETRAIN_RATIO_COUNT; ++i)
        drivetrain.ratios[i] = ReadBounded("Chassis", RATIO_KEYS[i], RATIO_DEFAULTS[i], RANGE_FACTOR, path);
    datsLoaded = 1;
    return 1;
}

// Returns 1 when the file already holds the values or all of them were written, and 0 when nothing
// was loaded or a write failed.
int32_t CAR::SaveDats() {
    if (!datsLoaded) return 0;
    Log("Saving Dats");
    const char* path = datPath;
    const float roll = FileRollControl(physicsCar, rollControl);
    // Holds the values that are written back. Others that LoadDats reads, such as the torques,
    // engine speeds and gear ratios, are not in the table and so are not saved from here.
    const DatKey keys[] = {
        {"Wheel", "Steer Speed", "%.2f", "0.1", steerSpeed},
        {"Wheel", "SUSP_STIFF", "%.2f", "5000.0", suspStiff},
        {"Wheel", "SUSP_DAMP", "%.2f", "100.0", suspDamp},
        {"Chassis", "Brake Strength", "%.2f", "2.0", brakeStrength},
        {"Chassis", "Acceleration", "%.2f", "0.1", acceleration},
        {"Wheel", "Wheel Angle Max", "%.2f", "30.0", wheelAngleMax},
        {"Chassis", "Drag Force", "%.4f", "0.0", dragForce},
        {"Chassis", "Aero Drag", "%.4f", "0.01", aeroDrag},
        {"Chassis", "Roll Control", "%.2f", "2.0", roll},
        {"Chassis", "Mass", "%.2f", "1.0", mass},
        {"Wheel", "Mass", "%.2f", "0.1", wheelMass},
    };
    // A file that would read back the same values is left as it is (a read-only data tree
    // stays quiet); otherwise every key is written.
    bool changed = false;
    for (const DatKey& k : keys)
        changed = changed || ValueChanged(k, path);
    if (!changed) return 1;
    bool ok = true;
    // --- dev ---
    // All the keys replace Car.dat once.
    Win32ProfileBatch batch(path);
    // --- end dev ---
    for (const DatKey& k : keys)
        ok &= WriteValue(k, path);
    // Reached even when a key failed, since the loop does not stop early. One failed write or a
    // failed commit is enough to make the result 0.
    ok &= batch.Commit() != FALSE;  // --- dev ---
    if (!ok) LogError("ERROR::CAR:Could not save %s/0", path);
    return ok ? 1 : 0;
}

// The tuning setters choose their target here. While a car is being built they get the new
// definition, and later, with null, the one the physics car holds. A null result means there is
// nothing to tune.
RwpCarDef* CAR::LiveDef(RwpCarDef* def) const { return def ? def : (physicsCar ? physicsCar->def : nullptr); }

// Fills a fresh definition from the loaded fields, the wheel records and further keys of the file.
// The setters are called with def passed in, so they write to it and not to a physics car that may
// still exist.
int32_t CAR::BuildCarDef(RwpCarDef* def) {
    float forward[rwpCARMAXGEARS] = {};
    for (int32_t i = 0; i < DEFAULT_KIT_GEARS; ++i)
        forward[i] = BUILT_IN_RATIOS[i];
    // May be 0 or go up to the kit's limit. Beyond the four built-in ratios the array holds 0, so
    // a fifth gear needs its own "Gear 4" key.
    const int32_t gears = ReadInt("Chassis", "Gears", DEFAULT_KIT_GEARS, 0, rwpCARMAXGEARS, datPath);
    for (int32_t i = 0; i < gears; ++i) {
        char key[DAT_VALUE_SIZE];
        std::snprintf(key, sizeof(key), "Gear %i", i);
        const float ratio = ReadBounded("Chassis", key, "0.0f", RANGE_FACTOR, datPath);
        // Zero stands for a missing key, so the built-in ratio stays. The keys count from 0: "Gear
        // 0" replaces the 3.0 of the lowest forward gear.
        if (ratio != 0.0f) forward[i] = ratio;
    }
    const float reverse[] = {KIT_REVERSE_RATIO};
    RwpCarDefSetGears(def, forward, gears, reverse, 1,
                      ReadBounded("Chassis", "Final Drive", "3.0f", RANGE_FACTOR, datPath));
    SetAcceleration(acceleration, def);
    for (int32_t i = 0; i < rwpCARWHEELS; ++i) {
        RwpCarWheelDef& w = def->wheels[i];
        // Wheels 0 and 1 are the front pair, which selects the FR or the BK suspension keys. The
        // wheel records have to be in the same order.
        const bool front = i < 2;
        w.radius = (wheels[i] ? wheels[i]->radius : WHEEL_DEFAULT_RADIUS) * WHEEL_RADIUS_SCALE;
        if (wheels[i]) w.restPos = ToKit(wheels[i]->restPos);
        w.upperTravel = ReadBounded("Wheel", front ? "SUSP_FR_TOP" : "SUSP_BK_TOP", "0.1f", RANGE_OFFSET, datPath);
        w.lowerTravel =
            ReadBounded("Wheel", front ? "SUSP_FR_BOTTOM" : "SUSP_BK_BOTTOM", "-0.3f", RANGE_OFFSET, datPath);
    }
    def->axleWidth = axleWidth;
    def->axleOffset = axleOffset;
    SetSuspStiff(suspStiff, def);
    SetSuspDamp(suspDamp, def);
    // Forward is +z, up is +y and the side is +x. The chassis box relies on the same axes: its
    // default half size is longest along z, at 2.1.
    const RwpV3d f{0, 0, 1}, u{0, 1, 0}, s{1, 0, 0};
    RwpCarDefSetAxes(def, &f, &u, &s);
    // Also sets steerAngle and targetWord to zero, so rebuilding the physics car straightens the
    // steering.
    SetSteerSpeed(steerSpeed, def);
    SetAeroDrag(aeroDrag, def);
    SetDragForce(dragForce, def);
    return 1;
}

// Children 0 to 3 are the wheel spheres and child 4 is the chassis box, which is why the aggregate
// is created with CHASSIS_PARTS children. The update comes last, when the shapes and places are
// set.
void CAR::BuildCollisionModel(RwpAggregate* aggregate) {
    for (int32_t i = 0; i < rwpCARWHEELS; ++i) {
        RwpVolume* child = RwpAggregateGetChild(aggregate, i);
        if (!child) continue;
        // A missing wheel still gets a sphere. It has the default radius and, with the identity
        // placement below, sits at the car's origin.
        RwpSphereInit(child, wheels[i] ? wheels[i]->radius : WHEEL_DEFAULT_RADIUS);
        RwpVolumeSetRestitution(child, WHEEL_RESTITUTION);
        RwpVolumeSetFriction(child, WHEEL_FRICTION);
        RwpMatrix placed;
        RwpMatrixSetIdentity(&placed);
        if (wheels[i]) placed.pos = ToKit(wheels[i]->restPos);
        RwpVolumeSetTransform(child, &placed);
    }
    if (RwpVolume* chassis = RwpAggregateGetChild(aggregate, CHASSIS_CHILD)) {
        const RwpV3d half = {ReadBounded("Chassis", "DimsX", "0.5", RANGE_HALF_SIZE, datPath),
                             ReadBounded("Chassis", "DimsY", "0.5", RANGE_HALF_SIZE, datPath),
                             ReadBounded("Chassis", "DimsZ", "2.1", RANGE_HALF_SIZE, datPath)};
        RwpBoxInit(chassis, &half);
        RwpVolumeSetRestitution(chassis, CHASSIS_RESTITUTION);
        RwpVolumeSetFriction(chassis, CHASSIS_FRICTION);
        // The box is centred on the car's origin. The centre of mass is set apart from it in
        // SetupPhysics, so moving one does not move the other.
        RwpMatrix placed;
        RwpMatrixSetIdentity(&placed);
        RwpVolumeSetTransform(chassis, &placed);
    }
    RwpAggregateUpdate(aggregate);
}

// Builds the definition, then its collision model and mass, and then replaces the physics car. A
// failure before the old car is destroyed leaves that car in place; if the creation itself fails,
// physicsCar ends up null.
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
    // Gives up this method's own reference. The definition is used further below, so its volume
    // has to keep the aggregate alive by itself.
    RwpAggregateRelease(aggregate);
    RwpBodyDefComputeMass(&def->body, mass, 0);
    centreOfMass[0] = ReadBounded("Chassis", "CoMX", "0.0", RANGE_OFFSET, datPath);
    centreOfMass[1] = ReadBounded("Chassis", "CoMY", "-1.3", RANGE_OFFSET, datPath);
    centreOfMass[2] = ReadBounded("Chassis", "CoMZ", "0.25", RANGE_OFFSET, datPath);
    // Set after the mass computation, so the file's point stands over whatever that step left
    // here. The default of -1.3 in y lies below the default box, whose underside is at -0.5, and a
    // low centre makes the car harder to roll over.
    def->body.centreOfMass = {centreOfMass[0], centreOfMass[1], centreOfMass[2]};
    def->quality = quality;
    if (physicsCar) RwpCarDestroy(physicsCar);
    physicsCar = RwpCarCreate(def);
    RwpCarDefRelease(def);
    if (!physicsCar) return 0;
    RwpMatrix* wheelFrames[rwpCARWHEELS] = {};
    // The kit is handed pointers into the frames, not copies, so the frames have to outlive the
    // physics car or be replaced in it. The cast needs RwMatrix and RwpMatrix to have the same
    // layout. A wheel without a frame is passed as null.
    for (int32_t i = 0; i < rwpCARWHEELS; ++i)
        if (wheels[i] && wheels[i]->frame)
            wheelFrames[i] = reinterpret_cast<RwpMatrix*>(RwFrameGetMatrix(wheels[i]->frame));
    RwpCarSetFrames(physicsCar, frame ? reinterpret_cast<RwpMatrix*>(RwFrameGetMatrix(frame)) : nullptr, wheelFrames);
    physicsCar->flagA = 1;
    physicsCar->flagB = 0;
    physicsCar->flags &= ~CAR_FLAG_BITS_CLEARED;
    // Without a scene or universe the car is still set up and 1 is returned, but it is in no
    // physics world.
    if (scene && scene->universe) RwpWorldAddObject(RwpUniverseGetWorld(scene->universe), physicsCar, -1, 0);
    if (frame) {
        // Copied first, because the frame's own matrix is now shared with the physics car and
        // could change while PlaceAt is still reading its argument.
        const RwMatrix placement = *RwFrameGetMatrix(frame);
        PlaceAt(&placement);
    }
    // Belongs to the car and not to its definition, so it has to be set again after each creation.
    // FileRollControl later compares against this value.
    physicsCar->rollControl = KitRollControl(rollControl);
    for (RwpCarWheel& wheel : physicsCar->wheels)
        wheel.values[0] = wheel.values[1] = SETUP_WHEEL_VALUE;
    // Needed on every rebuild, since the skid marks read words of the physics car's wheels and the
    // previous car has been destroyed above.
    RegisterSkidWheels(true);
    return 1;
}

// Stores the factor even when there is no definition to change, unlike the steering, suspension
// and drag setters. BuildCarDef then applies it to the next physics car.
void CAR::SetAcceleration(float factor, RwpCarDef* def) {
    acceleration = factor;
    RwpCarDef* d = LiveDef(def);
    if (!d) return;
    const float m = mass * TORQUE_MASS_SCALE;
    // With the defaults, mass 1 and factor 0.1, m is 0.1 and the torques are 0.01 at 0, 0.06 at
    // 1000, 0.03 at 3000 and 0 at 5000. The last number of each point, the braking, grows with the
    // mass but not with the factor: 0.2 at 3000 and 2 at 5000.
    const RwpTorquePoint curve[] = {{0.0f, torque[0] * m * factor, 0.0f},
                                    {TORQUE_CURVE_SPEED1, torque[1] * m * factor, 0.0f},
                                    {gearChangeRpm, torque[2] * m * factor, GEAR_CHANGE_BRAKING * m},
                                    {maxRpm, 0.0f, MAX_RPM_BRAKING * m}};
    // A "Gear Change RPM" of 900, for instance, would put the third point below the second at
    // 1000. The new factor stays stored although the curve is refused.
    if (!RwpCarDefSetTorqueCurve(d, curve, static_cast<int32_t>(sizeof(curve) / sizeof(curve[0]))))
        Log("Car.dat: torque curve of %s refused (engine speeds must rise), kept the previous one", datPath);
    // Runs after a refused curve as well, so the kit's change speed can move while the torque
    // curve stays.
    d->gearChangeSpeed = gearChangeRpm < 0.0f ? 0.0f : gearChangeRpm;
}

// The value goes to the car's own steering fields, not to the kit, whose rate is a constant
// adjusted for the time scale. The current steering is reset as well.
void CAR::SetSteerSpeed(float value, RwpCarDef* def) {
    RwpCarDef* d = LiveDef(def);
    if (!d) return;
    steerAngle = 0.0f;
    targetWord = 0;
    steerSpeed = value;
    steerRate = value;
    // A time scale of 2 halves the kit's rate to 0.005. Without a scene, or with a scale of zero
    // or less, 1 is used, which also avoids a division by zero.
    const float scale = scene && scene->physicsTimeScale > 0.0f ? scene->physicsTimeScale : 1.0f;
    d->steeringRate = KIT_STEERING_RATE / scale;
}

void CAR::SetBrakeStrength(float value, int32_t force) {
    // With force the value is kept even before a physics car exists. It is held in the field
    // alone; no definition is changed.
    if (force || physicsCar) brakeStrength = value;
}

// The spring is the value times the mass, 5000 at mass 2 giving 10000, so a heavier car sinks no
// deeper on the same setting. A change of mass therefore needs this setter and SetSuspDamp run
// again.
void CAR::SetSuspStiff(float value, RwpCarDef* def) {
    RwpCarDef* d = LiveDef(def);
    if (!d) return;
    suspStiff = value;
    for (RwpCarWheelDef& w : d->wheels)
        w.spring = mass * value;
}

// Scaled by the mass like the spring, which keeps the balance between the two the same for light
// and heavy cars.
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
    // The kit gets the size without the sign, so -0.01 acts as 0.01, while aeroDrag keeps the sign
    // for saving.
    d->airDrag = std::fabs(value);
}

void CAR::SetDragForce(float value, RwpCarDef* def) {
    RwpCarDef* d = LiveDef(def);
    if (!d) return;
    dragForce = value;
    // The value named a drag force goes to the kit's down force, with its sign and without scaling
    // by the mass.
    d->downForce = value;
}
