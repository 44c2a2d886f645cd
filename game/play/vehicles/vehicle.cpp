/*
 * Holds what vehicles share: loading the model and its wheels, measuring the body, and keeping
 * track position, checkpoints and lap times. LoadClump has to come before LoadWheels, which looks
 * for the wheels in the loaded clump and reads its setting from datPath. The driving controls are
 * empty defaults for derived vehicles to override. PrepareCheckpoints sets up the race state that
 * UpdateLapTime then advances frame by frame.
 */
#include "game/play/vehicles/vehicle.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/log.h"
#include "app/manager.h"
#include "engine/core/rw_bbox.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_v3d.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/load_clump.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/weapons/weapon_model.h"
#include "platform/win32/win32.h"

BW_DEFINE_TYPE(VEHICLE, "VEHICLE", nullptr, OBJECT::StaticType());

namespace {

// Geometry flags of a vehicle part: lit, material colours modulated.
constexpr uint32_t VEHICLE_GEOMETRY_FLAGS = 0x60;
// Room for 15 characters and the terminator; a longer value in the file is cut off.
constexpr int32_t DAT_VALUE_SIZE = 16;

// The wheel names tried in order, one column per wheel (the second right-front name is
// the models' own spelling).
constexpr const char* WHEEL_NAMES[][VEHICLE_WHEEL_COUNT] = {
    {"TireLF", "TireRF", "TireLB", "TireRB"},
    {"TireFL", "TreFR", "TireBL", "TireBR"},
    {"TyreLF", "TyreRF", "TyreLB", "TyreRB"},
    {"TireFL", "TireFR", "TireBL", "TireBR"},
};

// Returning the atomic keeps the clump loop going; a null would end it at this atomic.
RwAtomic* PrepareAtomicCB(RwAtomic* atomic, void*) {
    RwAtomicSetFlags(atomic, VEHICLE_ATOMIC_FLAGS);
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    if (geometry) {
        geometry->flags |= VEHICLE_GEOMETRY_FLAGS;
        if (RwSkinGeometryGetSkin(geometry)) Log("Found Atomic Skin");
    }
    return atomic;
}

// The atomic's bounding sphere in the clump frame's space, added to the box.
void GrowBoxByAtomic(RwBBox* box, RwAtomic* atomic, const RwMatrix* toVehicle) {
    if (!atomic) return;
    const RwSphere* sphere = RwAtomicGetWorldBoundingSphere(atomic);
    if (!sphere) return;
    RwV3d centre;
    // Only the centre is transformed. The radius is used as it is, which is right as long as the
    // vehicle's frame carries no scale.
    RwV3dTransformPoints(&centre, &sphere->center, 1, toVehicle);
    const float r = sphere->radius;
    // The two opposite corners of the cube around the sphere are enough to grow the box: a centre
    // of (0, 1, 0) with radius 2 adds (-2, -1, -2) and (2, 3, 2).
    const RwV3d lo = {centre.x - r, centre.y - r, centre.z - r};
    const RwV3d hi = {centre.x + r, centre.y + r, centre.z + r};
    RwBBoxAddPoint(box, &lo);
    RwBBoxAddPoint(box, &hi);
}

struct BoxGrow {
    RwBBox* box;
    const RwMatrix* toVehicle;
};

RwAtomic* GrowBoxCB(RwAtomic* atomic, void* data) {
    auto* grow = static_cast<BoxGrow*>(data);
    GrowBoxByAtomic(grow->box, atomic, grow->toVehicle);
    return atomic;
}

// Stores the box's current size. A box that grows later does not update the extents, so the moment
// of the call decides what they measure.
void SetExtents(OBJECT* object) {
    object->extents[0] = std::fabs(object->bbox.sup.x - object->bbox.inf.x);
    object->extents[1] = std::fabs(object->bbox.sup.y - object->bbox.inf.y);
    object->extents[2] = std::fabs(object->bbox.sup.z - object->bbox.inf.z);
}

}  // namespace

VEHICLE::VEHICLE(SCENE* owner)
    : OBJECT(owner),
      datPath{},
      effects{},
      engineSoundName{},
      heightAdjust(0.0f),
      halfHeight(0.0f),
      handbrake(0),
      stepTime(0.0f),
      wheelsOnGround(0),
      wheelsOnGroundPrev(0),
      steerAngle(0.0f),
      steerRate(VEHICLE_STEER_LIMIT),
      throttle(0.0f),
      brake(0.0f),
      upsideDownTime(0.0f),
      wheelAngleMax(VEHICLE_STEER_LIMIT),
      steerLimit(VEHICLE_STEER_LIMIT),
      axleWidth(0.0f),
      axleOffset(0.0f),
      nextStart(0),
      startCount(0),
      altClumpEnabled(0),
      altClumpShown(0),
      altClump(nullptr),
      drivetrain(this, 1),
      wheels{},
      mainBody(nullptr),
      wheelMass(0.0f),
      brakeStrength(0.0f),
      dragForce(0.0f),
      aeroDrag(0.0f),
      suspStiff(0.0f),
      suspDamp(0.0f),
      acceleration(0.0f),
      steerSpeed(0.0f),
      trackIndex(0),
      trackSpline(nullptr),
      trackPointCount(0),
      trackPos(0),
      prevTrackPos(0),
      trackDist(0.0f),
      trackPosF(0.0f),
      targetPoint(0),
      targetWord(0),
      targetDistance(0.0f),
      position{},
      atCopy{},
      upCopy{},
      rightCopy{},
      driverRoot(nullptr),
      engineSound(nullptr),
      boostSound(nullptr),
      lapIndex(0),
      finishPlace(0) {
    // Derived constructors run after this one and may replace the kind, as TRUCK does.
    kind = OBJECT_KIND_VEHICLE;
    target.targetKind = OBJECT_KIND_VEHICLE;
    RwMatrixSetIdentity(&lastSafe);
    RwMatrixSetIdentity(&trackMatrix);
    RwMatrixSetIdentity(&targetMatrix);
    for (RwMatrix& m : startPoints)
        RwMatrixSetIdentity(&m);
    // Points into this very object, so a vehicle must not be copied or moved in memory as plain
    // data.
    effects.visibleRef = &visible;
}

// The qualified call runs this class's teardown, since the derived parts are already gone by now.
// The wheels are freed here and not in Destroy, so they outlive a change of model.
VEHICLE::~VEHICLE() {
    if (clump) VEHICLE::Destroy();
    for (VehicleWheel*& wheel : wheels) {
        delete wheel;
        wheel = nullptr;
    }
}

// Takes over a model that is already loaded, without adding it to the world or measuring it. The
// fields are set even for a null model; only the result, 0 without a frame, tells the caller.
int32_t VEHICLE::CreateFromClump(RwClump* model, int32_t collide, int32_t show) {
    clump = model;
    frame = model ? RwClumpGetFrame(model) : nullptr;
    collidable = collide;
    visible = show;
    stateWord = 1;
    return frame != nullptr;
}

int32_t VEHICLE::Init(int32_t collide, int32_t show) {
    clump = nullptr;
    frame = nullptr;
    collidable = collide;
    visible = show;
    stateWord = 0;
    return 1;
}

// Only forgets the clump and frame without destroying them, so something else must own or have
// freed the model.
int32_t VEHICLE::Reset() {
    clump = nullptr;
    frame = nullptr;
    collidable = visible = 0;
    stateWord = 0;
    return 1;
}

int32_t VEHICLE::Destroy() {
    // The object's teardown also takes the clump's shadows, decals and emitters away.
    OBJECT::Destroy();
    collidable = visible = 0;
    return 1;
}

// From here to Create are defaults for derived classes. The controls do nothing, and Create
// returns 0, so a plain VEHICLE cannot be created through it.
int32_t VEHICLE::CheckVehicleHit(float) { return 1; }
int32_t VEHICLE::Animate(float) { return 1; }
int32_t VEHICLE::Render(void*) { return 1; }
void VEHICLE::ResetPosition() {}
int32_t VEHICLE::InitPlacement(int32_t, int32_t, int32_t collide, int32_t show) { return VEHICLE::Init(collide, show); }
int32_t VEHICLE::Slot27() { return 1; }
int32_t VEHICLE::NextStartPoint(int32_t, int32_t, int32_t) { return 0; }

void VEHICLE::Throttle(float) {}
void VEHICLE::ReleaseThrottle() {}
void VEHICLE::ThrottleAxis(float) {}
void VEHICLE::Reverse(float) {}
void VEHICLE::ReleaseReverse() {}
void VEHICLE::ReverseAxis(float) {}
void VEHICLE::Brake(float) {}
void VEHICLE::ReleaseBrake() {}
void VEHICLE::Handbrake(float) {}
void VEHICLE::ReleaseHandbrake() {}
void VEHICLE::BrakeAxis(float) {}
void VEHICLE::Steer(float) {}
void VEHICLE::ReleaseSteer() {}
void VEHICLE::SteerAxis(float) {}
void VEHICLE::Boost() {}
void VEHICLE::ShiftDown() {}
void VEHICLE::ShiftUp() {}
void VEHICLE::Hide() {}
void VEHICLE::Show() {}
int32_t VEHICLE::Create(const char*, const char*, int32_t, int32_t, float, const RwMatrix*) { return 0; }

// Loads and checks the new model before the old one is destroyed, so a missing file or a model
// without a frame returns 0 and leaves the current clump in place. The drivetrain is reset in
// either case.
int32_t VEHICLE::LoadClump(const char* path) {
    drivetrain = Drivetrain(this, 1);
    // The image path is set before the load so that the model's textures are looked for in the
    // textures folder. It is a global setting and stays in force afterwards.
    if (g_Manager) {
        char imagePath[300];
        std::snprintf(imagePath, sizeof(imagePath), "%s\\", g_Manager->texturesFolder);
        RwImageSetPath(imagePath);
    }
    Log("Loading Clump %s", path ? path : "");
    RwClump* model = path ? ::LoadClump(path, 0, 0) : nullptr;
    if (!model) return 0;
    if (!RwClumpGetFrame(model)) {
        Log("No Model Frame");
        RwClumpDestroy(model);
        return 0;
    }
    if (clump) VEHICLE::Destroy();
    clump = model;
    // A vehicle with its model takes part in the registry loops (its physics step and frame
    // update), as every object that loads its model does.
    enabled = 1;
    Log("Loaded Clump %s", path);
    RwClumpForAllAtomics(clump, PrepareAtomicCB, nullptr);
    if (scene && scene->world) RwWorldAddClump(scene->world, clump);
    Log("Added Car to World");
    frame = RwClumpGetFrame(clump);
    RwMatrix* m = RwFrameGetMatrix(frame);
    // Only the position is replaced; the model's own rotation stays. The frame has to be marked as
    // changed before its world matrix is inverted below.
    m->pos = startMatrix.pos;
    FrameMatrixChanged(frame);

    // An inside-out box: the first point added sets both corners, whatever its coordinates. If
    // nothing is added, inf stays above sup, which the fallback branch uses to detect an empty
    // model.
    bbox.inf = {FLT_MAX, FLT_MAX, FLT_MAX};
    bbox.sup = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    RwMatrix toVehicle;
    RwMatrixInvert(&toVehicle, RwFrameGetLTM(frame));
    mainBody = FindAtomicByName(clump, "MainBody");
    if (!mainBody) mainBody = FindAtomicByName(clump, "Main");
    RwGeometry* body = mainBody ? RwAtomicGetGeometry(mainBody) : nullptr;
    if (mainBody && body && body->numVertices > 0 && body->morphTarget && body->morphTarget[0].verts) {
        // The body's vertices in the vehicle's own space give its dimensions.
        RwMatrix bodyToVehicle;
        // Body to world comes first, then world to vehicle, so the start position cancels out of
        // the measurements.
        RwMatrixMultiply(&bodyToVehicle, RwFrameGetLTM(RwAtomicGetFrame(mainBody)), &toVehicle);
        for (int32_t i = 0; i < body->numVertices; ++i) {
            RwV3d v;
            RwV3dTransformPoints(&v, &body->morphTarget[0].verts[i], 1, &bodyToVehicle);
            RwBBoxAddPoint(&bbox, &v);
        }
        // Taken before the spheres are added, so the extents measure the body's vertices alone.
        // With vertices from y -0.5 to 0.7 extents[1] is 1.2, yet a body sphere of radius 2 around
        // y 0.1 makes the box 4 high and halfHeight 2.
        SetExtents(this);
        GrowBoxByAtomic(&bbox, mainBody, &toVehicle);
        for (const char* wheelName : WHEEL_NAMES[0])
            GrowBoxByAtomic(&bbox, FindAtomicByName(clump, wheelName), &toVehicle);
        LogVector("V BBOX INF", &bbox.inf.x);
        LogVector("V BBOX SUP", &bbox.sup.x);
    } else {
        // Without usable body vertices the spheres of all atomics make up the box, so here the
        // extents include the wheels and are larger than a vertex measurement would give.
        BoxGrow grow = {&bbox, &toVehicle};
        RwClumpForAllAtomics(clump, GrowBoxCB, &grow);
        if (bbox.inf.x > bbox.sup.x) bbox.inf = bbox.sup = RwV3d{0.0f, 0.0f, 0.0f};
        SetExtents(this);
        mainBody = GetAtomicByIndex(clump, 0);
    }
    halfHeight = std::fabs(bbox.sup.y - bbox.inf.y) * 0.5f;
    LogVector("Vehicle Dims ", extents);
    return 1;
}

// Replaces all four wheels and derives the axle sizes from their rest positions. It stops with 0
// at the first wheel that fails; the wheels made so far stay in the array and are freed by the
// next call or the destructor.
int32_t VEHICLE::LoadWheels(int32_t flag) {
    for (int32_t i = 0; i < VEHICLE_WHEEL_COUNT; ++i) {
        delete wheels[i];
        wheels[i] = new VehicleWheel(this);
        Log("Allocated Wheel %i", i);
        RwAtomic* atomic = nullptr;
        // Each wheel searches the rows on its own, so one model may mix spellings. If no name
        // matches, Create receives a null atomic.
        for (const auto& names : WHEEL_NAMES) {
            atomic = FindAtomicByName(clump, names[i]);
            if (atomic) break;
        }
        char text[DAT_VALUE_SIZE];
        GetPrivateProfileStringA("Wheel", "Height Adjust", "0.0", text, DAT_VALUE_SIZE, datPath);
        float adjust = static_cast<float>(std::atof(text));
        // atof also accepts texts such as "nan" and "inf"; these become 0 so that they cannot
        // spread into the wheel positions. Plain text that is no number already reads as 0.
        if (!std::isfinite(adjust)) adjust = 0.0f;
        // The vehicle keeps the scaled value, while the wheel receives the unscaled one.
        heightAdjust = adjust * HEIGHT_ADJUST_SCALE;
        if (!wheels[i]->Create(atomic, i, flag, adjust)) return 0;
    }
    // Both values use the front pair, wheels 0 and 1. At x -0.8 and 0.8 with z 1.4 for both, the
    // width is 1.6 and the offset 1.4.
    axleWidth = std::fabs(wheels[1]->restPos.x - wheels[0]->restPos.x);
    axleOffset = std::fabs(wheels[0]->restPos.z + wheels[1]->restPos.z) * 0.5f;
    return 1;
}

// Leaves out untouched when there is no track, so the caller should fill it beforehand.
void VEHICLE::GetTrackPoint(int32_t i, RwMatrix* out) {
    if (!trackSpline || trackPointCount <= 0) return;
    // The index becomes a fraction of the whole spline: point 50 of 200 is evaluated at 0.25. The
    // orientation comes from there, while the position is then replaced by the control point
    // itself where one exists.
    const float t = static_cast<float>(i) / static_cast<float>(trackPointCount);
    RwSplineEvaluateMatrix(trackSpline, rwSPLINEPATHSMOOTH, t, nullptr, out);
    RwV3d point;
    if (RwSplineGetControlPoint(trackSpline, i, &point)) out->pos = point;
}

// Puts the first checkpoint halfway round and the second at the start line: with 200 points the
// thresholds are 100 and 0. The fresh records also clear all passes, and the countdown starts with
// one bonus.
void VEHICLE::PrepareCheckpoints() {
    checkpoints[0] = RaceCheckpoint{};
    checkpoints[1] = RaceCheckpoint{};
    checkpoints[0].threshold = static_cast<int32_t>(static_cast<float>(trackPointCount) * 0.5f);
    checkpoints[1].threshold = 0;
    checkpoints[0].bonusTime = checkpoints[1].bonusTime = RACE_CHECKPOINT_BONUS;
    countdown.Set(checkpoints[1].bonusTime);
}

// Returns 1 when a lap is completed, -1 when the countdown has run out and 0 otherwise. The
// countdown is only added to and tested here.
int32_t VEHICLE::UpdateLapTime(float dt) {
    if (kind == OBJECT_KIND_NO_LAPS) return 0;
    if (!drivetrain.stopped) {
        totalTime.Add(dt);
        lapTime.Add(dt);
    }
    // Passes are kept for seven laps; a race past them only counts down.
    if (lapIndex >= 0 && lapIndex < RACE_MAX_LAPS) {
        // Only the first checkpoint not yet passed in this lap is tested before the loop breaks
        // off. The halfway point must therefore come before the finish, and one call passes at
        // most one checkpoint.
        for (int32_t k = 0; k < RACE_CHECKPOINTS; ++k) {
            RaceCheckpoint& checkpoint = checkpoints[k];
            if (checkpoint.passed[lapIndex]) continue;
            // Both bounds are exclusive, so for the finish with threshold 0 a trackPos of 0 does
            // not count but 1 does, given a window larger than 1.
            if (trackPos > checkpoint.threshold && trackPos < checkpoint.threshold + RACE_CHECKPOINT_WINDOW) {
                checkpoint.passed[lapIndex] = 1;
                countdown.Add(checkpoint.bonusTime);
                if (k == 1) {
                    // The best time has to be compared before lapTime is cleared for the new lap.
                    if (bestLap.Get() > lapTime.Get()) bestLap = lapTime;
                    lapTime.Set(0.0);
                    lapIndex += 1;
                    return 1;
                }
            }
            break;
        }
    }
    if (countdown.Get() <= 0.0 && effects.raceTimed && !drivetrain.stopped) {
        countdown.Set(0.0);
        // Stopping the drivetrain also halts both clocks above and keeps this branch from running
        // again on the next call.
        drivetrain.stopped = 1;
        return -1;
    }
    return 0;
}

// Copies from the frame's own matrix, not its world matrix. Without a frame the previous copies
// stay as they are.
void VEHICLE::CopyFrameVectors() {
    if (!frame) return;
    const RwMatrix* m = RwFrameGetMatrix(frame);
    position = m->pos;
    atCopy = m->at;
    upCopy = m->up;
    rightCopy = m->right;
}
