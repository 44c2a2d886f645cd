/*
 * Builds and runs a boat whose rigid body, a box sized from the model, is pushed at two points
 * behind the hull and yawed directly by the rudder angle. The control setters record flags and
 * values; PreUpdate turns them into rudder, throttle, force and damping. Update reads where the
 * hull ended up, probes water and ground, rights a stuck hull and throws spray. Both share onWater
 * and wheelsOnGround: what ProbeBelow finds picks the thrust and damping of the next physics step.
 * It also keeps lastSafe, the place a recovery returns to.
 */
#include "game/play/vehicles/swampboat.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "app/log.h"
#include "app/manager.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/effects/effect_index.h"
#include "game/effects/wheel_effects.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/env_map_frame.h"
#include "game/level/level_index.h"
#include "game/level/load_clump.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/props/shadow_manager.h"
#include "game/level/scene.h"
#include "game/level/volume_atomic.h"
#include "game/play/gamemode.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/vehicle_probe.h"
#include "game/play/weapons/weapon_model.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"
#include "platform/win32/win32.h"

BW_DEFINE_TYPE(SWAMPBOAT, "SWAMPBOAT", nullptr, VEHICLE::StaticType());

namespace {

// Create needs a half height for the placement before the model is loaded, so this fixed value
// stands in for one taken from the bounds.
constexpr float PROVISIONAL_HALF_HEIGHT = 1.0f;
constexpr float START_PROBE_LIFT = 0.5f;
constexpr float PROBE_LENGTH = 10.0f;
const char* const DEFAULT_ENGINE_SOUND = "manowar";

// The kit body: a box of the model's bounds.
constexpr float BOAT_MASS = 0.5f;
constexpr float BOAT_RESTITUTION = 0.2f;
constexpr float BOAT_FRICTION = 0.5f;
// Lower than the box's centre and one unit ahead of it, which puts the thrust points 2.5 units
// behind the centre of mass.
constexpr RwpV3d BOAT_CENTRE_OF_MASS = {0.0f, -0.2f, 1.0f};
constexpr RwRGBA VOLUME_COLOUR = {255, 0, 0, 128};
constexpr int32_t KIT_GROUP_ALL = -1;
// The two points where the thrust acts, behind the hull's centre.
constexpr RwV3d THRUST_LEFT_AT = {-0.5f, 0.0f, -1.5f};
// The two points mirror each other in x, so equal pushes cancel their turning effect and the hull
// runs straight. Turning is left to YawHull.
constexpr RwV3d THRUST_RIGHT_AT = {0.5f, 0.0f, -1.5f};

// Throttle: a press starts at 0.1 and rises by 0.05 a second; released it falls by 0.1 a
// second.
constexpr float THROTTLE_START = 0.1f;
// From the starting 0.1 it takes (1 - 0.1) / 0.05 = 18 seconds to reach full throttle, and 10
// seconds to fall from full to zero.
constexpr float THROTTLE_RISE = 0.05f;
constexpr float THROTTLE_FALL = 0.1f;
constexpr float THROTTLE_MAX = 1.0f;
constexpr float VOICE_DELAY = 0.1f;
constexpr int32_t VOICE_FIRST_THROTTLE = 16;

// Thrust factor and damping (linear, angular) on water, aground and in the air.
struct HullState {
    // The thrust factor is applied at each of the two points: full throttle on water pushes with
    // 10 twice, 20 together. The damping values are copied into the body on each physics step.
    float thrust, linearDamping, angularDamping;
};
constexpr HullState HULL_ON_WATER = {10.0f, 1.0f, 6.0f};
constexpr HullState HULL_AGROUND = {50.0f, 12.0f, 6.0f};
constexpr HullState HULL_IN_AIR = {5.0f, 0.0f, 1.0f};

// Frame update.
constexpr float WRECK_SECONDS = 3.0f;
constexpr float ENGINE_LEVEL_RUNNING = 100.0f;
constexpr float ENGINE_PITCH_SCALE = 6.0f;
constexpr float FAN_RATE = 600.0f;
constexpr float FULL_TURN = 360.0f;
constexpr float STUCK_SECONDS = 3.0f;
constexpr float STUCK_LIFT = 1.0f;
constexpr int32_t BOAT_SNAP_CAMERA = 0;
// The wake: spray only when the boat moves more than this in one frame.
constexpr float WAKE_MIN_STEP = 0.5f;
constexpr float WAKE_LIFT = 0.2f;
constexpr float WAKE_BOW_SIDE = 1.5f;
constexpr float WAKE_BOW_SPREAD = 0.075f;
constexpr float WAKE_STERN_BACK = 3.0f;
constexpr float WAKE_STERN_SIDE = 0.2f;

// The control bit that the frame update clears with the analog ones.
constexpr uint32_t CF_BIT6 = 0x040;

constexpr RwV3d Y_AXIS = {0.0f, 1.0f, 0.0f};
constexpr RwV3d Z_AXIS = {0.0f, 0.0f, 1.0f};

RwV3d Add(const RwV3d& a, const RwV3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
RwV3d Scale(const RwV3d& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

// The identity comes first so that the words beside the four vectors, which are not copied, hold
// defined values.
RwMatrix ToMatrix(const RwpMatrix& k) {
    RwMatrix m;
    RwMatrixSetIdentity(&m);
    m.right = {k.right.x, k.right.y, k.right.z};
    m.up = {k.up.x, k.up.y, k.up.z};
    m.at = {k.at.x, k.at.y, k.at.z};
    m.pos = {k.pos.x, k.pos.y, k.pos.z};
    return m;
}

// Copies the four vectors and leaves the rest of the kit matrix as it was.
void ToKit(const RwMatrix& m, RwpMatrix* k) {
    k->right = {m.right.x, m.right.y, m.right.z};
    k->up = {m.up.x, m.up.y, m.up.z};
    k->at = {m.at.x, m.at.y, m.at.z};
    k->pos = {m.pos.x, m.pos.y, m.pos.z};
}

// Replaces the rotation of an atomic's frame by degrees about the axis, keeping its position.
void TurnPart(RwAtomic* part, const RwV3d* axis, float degrees) {
    // A model may lack the part; the call then does nothing. The angle is absolute, so rounding
    // errors do not build up from frame to frame.
    RwFrame* f = part ? RwAtomicGetFrame(part) : nullptr;
    if (!f) return;
    RwMatrix* m = RwFrameGetMatrix(f);
    const RwV3d keep = m->pos;
    // Replacing overwrites the position as well, which is why it is saved before and put back
    // after.
    RwMatrixRotate(m, axis, degrees, rwCOMBINEREPLACE);
    m->pos = keep;
    FrameMatrixChanged(f);
}

// The new frame moves with its parent. The caller keeps the pointer and must destroy it, as
// Destroy does for the thrust points; null means none could be created.
RwFrame* ChildFrameAt(RwFrame* parent, const RwV3d& at) {
    RwFrame* f = RwFrameCreate();
    if (!f) return nullptr;
    RwMatrixSetIdentity(RwFrameGetMatrix(f));
    RwFrameGetMatrix(f)->pos = at;
    RwFrameAddChild(parent, f);
    RwFrameMarkDirty(f);
    return f;
}

// The nearest point below a placement: start raised a little, down by the probe length.
float GroundBelow(RwWorld* world, const RwV3d& at) {
    // For a placement at y 4 the probe runs from 4.5 down to -5.5. A miss returns the lower end,
    // 9.5 below the placement.
    const RwV3d start = {at.x, at.y + START_PROBE_LIFT, at.z};
    const RwV3d end = {start.x, start.y - PROBE_LENGTH, start.z};
    VehicleProbeHit hit;
    return VehicleProbe(world, &start, &end, &hit) ? hit.point.y : end.y;
}

SoundRecord* LoadCarSound(const char* file, SoundAttachment* attach) {
    if (!g_SoundSystem) return nullptr;
    char name[96];
    std::snprintf(name, sizeof(name), "%s", file);
    return g_SoundSystem->LoadSound(name, SOUND_CATEGORY_CAR, attach);
}

}  // namespace

SWAMPBOAT::SWAMPBOAT(SCENE* scene) : VEHICLE(scene) {
    kind = OBJECT_KIND_SWAMPBOAT;
    // The effect block holds the address of the boat's own flag, so it sees each Show and Hide
    // without being told.
    effects.visibleRef = &visible;
    effects.headLight = 1;
    effects.fogLight = 1;
}

SWAMPBOAT::~SWAMPBOAT() {
    if (clump) SWAMPBOAT::Destroy();
}

// Returns 0 so that Create can log and fail in one statement. Longer messages are cut to fit the
// buffer.
int32_t SWAMPBOAT::Error(const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    LogError("ERROR::SWAMPBOAT:%s/0", message);
    return 0;
}

// The order matters: the placement is found first, the model is then loaded, and the body is built
// from the loaded model. Returns 1 on success and 0 as soon as one of these steps fails.
int32_t SWAMPBOAT::Create(const char*, const char* folderPath, int32_t number, int32_t player, float trackFraction,
                          const RwMatrix* start) {
    const char* dataFolder = folderPath ? folderPath : "";
    throttleVoicePending = 1;
    playerBoat = player;
    Log("Creating SWAMPBOAT %i Object %i", number, listIndex);
    std::snprintf(name, sizeof(name), "%s", dataFolder);
    std::snprintf(folder, sizeof(folder), "%s", dataFolder);
    collidable = visible = stateWord = 1;
    boatNumber = number;
    ControlClear(&controls);
    throttle = 0.0f;
    if (!scene || !scene->world) return Error("Create: Invalid Scene->GetWorld() or camera");
    std::snprintf(datPath, sizeof(datPath), "%s\\Car.dat", dataFolder);
    halfHeight = PROVISIONAL_HALF_HEIGHT;
    startCount = 0;

    RwMatrix placement;
    if (!PlaceAtStart(trackFraction, start, &placement)) return 0;
    // The provisional half height goes onto z, as the placements were made for it.
    placement.pos.z += halfHeight;
    char modelPath[1200];
    std::snprintf(modelPath, sizeof(modelPath), "%s\\SWAMPBOAT.dff", dataFolder);
    Log("Loading Model %s", modelPath);
    startMatrix = placement;
    if (!LoadClump(modelPath)) return Error("Could not load models");

    // startMatrix is already stored, so it stays one half height below the placement given to the
    // frame.
    placement.pos.y += halfHeight;
    position = prevPosition = placement.pos;
    atCopy = placement.at;
    upCopy = placement.up;
    rightCopy = placement.right;
    *RwFrameGetMatrix(frame) = placement;
    // Gives RecoverWhenStuck a place to return to before the boat has floated for the first time.
    lastSafe = placement;
    FrameMatrixChanged(frame);
    LogVector("SWAMPBOAT pos ", &position.x);

    // A part that the model lacks stays null, and TurnPart skips it.
    rudderLeft = FindAtomicByName(clump, "RudderLeft");
    rudderRight = FindAtomicByName(clump, "RudderRight");
    fan = FindAtomicByName(clump, "Fan");
    if (!CreatePhysics()) return Error("Could not create Karma");

    altClumpShown = altClumpEnabled = 0;
    effects.raceTimed = player ? 1 : 0;
    // The block points at enginePitch itself, so what Update writes there reaches the sounds.
    // Pointer and frame are set before LoadSounds hands the block over as their attachment.
    effects.pitchSource = &enginePitch;
    effects.frame = frame;
    LoadSounds();

    engineLevel = 0.0f;
    stepTime = 1.0f;
    controls.flags = 0;
    drivetrain.rpm = drivetrain.revs = 0.0f;
    Log("Created SWAMPBOAT %i Object %i using track %i", boatNumber, listIndex, trackIndex);
    Show();

    engineRunning = 0;
    fanAngle = 0.0f;
    RwAtomic* seat = FindAtomicByName(clump, "DriverRoot");
    driverRoot = seat ? RwAtomicGetFrame(seat) : nullptr;
    // Starting both as afloat keeps the first update from taking the spawn for a landing, which
    // would play the splash.
    onWaterPrev = onWater = 1.0f;
    waterLevel = 0.0f;
    // Below the starting water level, so that until a probe hits, the comparison in ProbeBelow
    // does not cancel floating.
    groundLevel = -1.0f;

    AddToThinkList(1);
    AddToUpdateList(1);
    AddToRenderList(1);
    target.clump = clump;
    target.frame = nullptr;
    target.owner = nullptr;
    target.health = target.startHealth = target.maxHealth = CAR_HEALTH;
    TargetRecord* record = &target;
    // The list holds pointers, so the address is looked up first; creating the boat again does not
    // enter it twice.
    if (g_VehicleTargets.Find(&record, 0) < 0) g_VehicleTargets.Add(&record);
    return 1;
}

// The boat's placement: the start matrix given, the level's "Start0.dff", or a point of its
// track, each set down on the ground below it. 0 for a start file without a frame.
int32_t SWAMPBOAT::PlaceAtStart(float trackFraction, const RwMatrix* start, RwMatrix* placement) {
    RwWorld* ground = scene->collisionWorld ? scene->collisionWorld : scene->world;
    RwMatrixSetIdentity(placement);
    // A fraction of -1 means no track placement. Together with a start matrix that matrix is used;
    // without one the start file decides.
    if (trackFraction == -1.0f && start) {
        *placement = *start;
        placement->pos.y = GroundBelow(ground, placement->pos);
        return 1;
    }
    // With 200 track points a fraction of 0.25 picks point 50. Without a track the placement stays
    // at the origin and is just set on the ground.
    if (trackFraction != -1.0f) {
        if (trackSpline)
            GetTrackPoint(static_cast<int32_t>(static_cast<float>(trackPointCount) * trackFraction), placement);
        placement->pos.y = GroundBelow(ground, placement->pos);
        return 1;
    }
    char path[1200];
    std::snprintf(path, sizeof(path), "%sStart0.dff", g_SpawnFolder);
    // The leading :: picks the free function, since the class has a LoadClump of its own. If the
    // file does not load, the identity placement is kept and the call still returns 1.
    if (RwClump* startClump = ::LoadClump(path, 0, 0)) {
        RwFrame* f = RwClumpGetFrame(startClump);
        if (!f) {
            // A placement without a frame places nothing: say so and drop it.
            Log("Start file %s has no frame", path);
            RwClumpDestroy(startClump);
            return 0;
        }
        RwMatrix* point = &startPoints[0];
        RwMatrixSetIdentity(point);
        // Just the heading is taken over, so a tilt or scale in the start file does not reach the
        // boat.
        RwMatrixRotate(point, &Y_AXIS, MatrixHeading(RwFrameGetMatrix(f)), rwCOMBINEREPLACE);
        point->pos = RwFrameGetMatrix(f)->pos;
        // The stored point includes the half height because NextStartPoint uses it as it is,
        // without the lift that Create adds.
        point->pos.y = GroundBelow(ground, point->pos) + halfHeight;
        startCount += 1;
        RwClumpDestroy(startClump);
        *placement = startPoints[0];
    }
    LogVector("Start pos ", &placement->pos.x);
    LogVector("Start at ", &placement->at.x);
    LogVector("Start right ", &placement->right.x);
    LogVector("Start up ", &placement->up.x);
    return 1;
}

void SWAMPBOAT::LoadSounds() {
    // Read even without a sound system, so the name is filled in either way. A missing entry gives
    // the default.
    GetPrivateProfileStringA("Sound", "EngineSoundName", DEFAULT_ENGINE_SOUND, engineSoundName, VEHICLE_SOUND_NAME_SIZE,
                             datPath);
    if (g_SoundSystem) {
        // The sound code sees the effect block through another type, so the block's leading
        // members must keep the layout that SoundAttachment expects.
        auto* attach = reinterpret_cast<SoundAttachment*>(&effects);
        engineSound = g_SoundSystem->LoadEngineSound(engineSoundName, attach);
        driftSound = LoadCarSound("drift.wav", attach);
        // Other boats keep null for these three, which is why each use of them tests the pointer.
        if (playerBoat) {
            char crank[96];
            std::snprintf(crank, sizeof(crank), "%s\\crank.wav", engineSoundName);
            crankSound = LoadCarSound(crank, attach);
            hornSound = LoadCarSound("horn.wav", attach);
            waterSound = LoadCarSound("water.wav", attach);
        }
    }
    if (!playerBoat) return;
    if (g_DetailLevel > 0) RwClumpForAllAtomics(clump, SetAtomicEnvMapFrame, nullptr);
    if (g_DetailLevel == 2) AddVehicleShadow(clump, &visible, 1.0f);
}

int32_t SWAMPBOAT::CreatePhysics() {
    // Without a model there is nothing to build and this counts as success; PhysicsStep then
    // returns early because body is null.
    if (!clump || !frame) return 1;
    ResetBox(&bbox);
    // Measured before the proxy atomic joins the clump, so the box covers the model alone. Bounds
    // from -1.2 to 1.2 give an extent of 2.4 and a half size of 1.2; an empty model gives zeros.
    const bool grown = GrowBoxOverClump(clump, &bbox) != 0;
    extents[0] = grown ? std::fabs(bbox.sup.x - bbox.inf.x) : 0.0f;
    extents[1] = grown ? std::fabs(bbox.sup.y - bbox.inf.y) : 0.0f;
    extents[2] = grown ? std::fabs(bbox.sup.z - bbox.inf.z) : 0.0f;

    mass = BOAT_MASS;
    const RwpV3d half = {extents[0] * 0.5f, extents[1] * 0.5f, extents[2] * 0.5f};
    RwpBoxInit(&volume, &half);
    RwpVolumeSetRestitution(&volume, BOAT_RESTITUTION);
    RwpVolumeSetFriction(&volume, BOAT_FRICTION);
    RwpMatrix identity = {};
    RwpMatrixSetIdentity(&identity);
    RwpVolumeSetTransform(&volume, &identity);
    RwpBodyDef* def = RwpBodyDefCreate();
    if (!def) return 0;
    def->volume = volume;
    RwpBody* created = nullptr;
    if (RwpBodyDefComputeMass(def, mass, 0)) {
        // Set after the mass computation and before the body is created, so that this fixed centre
        // is the one the new body starts with.
        def->centreOfMass = BOAT_CENTRE_OF_MASS;
        created = RwpBodyCreate(def);
    }
    // The definition is just a template and is released whether or not a body came out of it.
    RwpBodyDefRelease(def);
    if (!created) return 0;

    // The volume's display atomic carries the body on the boat's frame; it is neither
    // drawn nor collided with.
    RwAtomic* proxy = CreateVolumeAtomic(&volume, 1);
    if (!proxy) {
        RwpBodyDestroy(created);
        return 0;
    }
    SetAtomicMaterialColor(proxy, &VOLUME_COLOUR);
    RwAtomicSetFrame(proxy, frame);
    // Until the clump takes the proxy, both objects belong to this method, so each failure path
    // destroys what exists by then. The member body is set once the attachment has worked.
    if (!RwpAtomicSetBody(proxy, created)) {
        RwAtomicDestroy(proxy);
        RwpBodyDestroy(created);
        return 0;
    }
    body = created;
    RwClumpAddAtomic(clump, proxy);
    // Zero flags keep the proxy undrawn. Show would set the flags of all atomics, so
    // ShowBoatPartCB leaves out the one that carries a body.
    RwAtomicSetFlags(proxy, 0);
    if (scene && scene->universe) RwpWorldAddObject(RwpUniverseGetWorld(scene->universe), body, KIT_GROUP_ALL, 0);

    thrustLeft = ChildFrameAt(frame, THRUST_LEFT_AT);
    thrustRight = ChildFrameAt(frame, THRUST_RIGHT_AT);
    return 1;
}

// The step length is kept because Brake, which gets no dt, builds up by it.
int32_t SWAMPBOAT::PreUpdate(float dt) {
    stepTime = dt;
    return PhysicsStep(dt);
}

int32_t SWAMPBOAT::PhysicsStep(float dt) {
    if (!body || !body->world) return 1;
    RwpWorld* world = body->world;
    // A boat at rest may have been put to sleep by the kit; it is activated and woken so that the
    // yaw and the forces take effect.
    if (!body->active) RwpWorldSetObjectActive(world, body, 1);
    RwpWorldWakeObject(world, body);

    SteerRudder(dt);
    // The rudders turn against the hull: a positive angle yaws the hull one way and swings the
    // blades the other. SteerRudder runs first so that both use this step's angle.
    TurnPart(rudderLeft, &Y_AXIS, -steerAngle);
    TurnPart(rudderRight, &Y_AXIS, -steerAngle);
    YawHull(dt);

    if (!(controls.flags & CF_MOVE)) {
        throttle = std::fmax(throttle - dt * THROTTLE_FALL, 0.0f);
    } else {
        // Plays once after Create, on a throttle press that finds the game mode ready and no other
        // voice pending.
        if (throttleVoicePending && g_GameMode && g_GameMode->voiceTimer < 0.0f && g_GameMode->voiceReady) {
            throttleVoicePending = 0;
            g_GameMode->voiceTimer = VOICE_DELAY;
            g_GameMode->voiceIndex = VOICE_FIRST_THROTTLE;
        }
        throttle += dt * THROTTLE_RISE;
        // The first step of a press lifts the throttle straight to 0.1. With dt 0.02 the next one
        // gives 0.101.
        if (throttle < THROTTLE_START) throttle = THROTTLE_START;
        if (throttle > THROTTLE_MAX) throttle = THROTTLE_MAX;
    }

    RwpWorldWakeObject(world, body);
    RwpWorldEnableObject(world, body, 1);
    // Water takes precedence over ground. Both values come from the last ProbeBelow, or from
    // Create before the first update.
    const HullState& state = onWater != 0.0f ? HULL_ON_WATER : (wheelsOnGround ? HULL_AGROUND : HULL_IN_AIR);
    for (RwFrame* point : {thrustLeft, thrustRight}) {
        if (!point) continue;
        const RwMatrix* m = RwFrameGetLTM(point);
        // move carries the direction: throttle 0.5 in reverse on water gives 0.5 * -1 * 10 = -5 at
        // each point, along the world direction of that point's frame.
        const float push = throttle * controls.move * state.thrust;
        const RwpV3d force = {m->at.x * push, m->at.y * push, m->at.z * push};
        const RwpV3d at = {m->pos.x, m->pos.y, m->pos.z};
        RwpBodyAddForceAtPos(body, &force, &at);
    }
    body->damping[0] = state.linearDamping;
    body->damping[1] = state.angularDamping;
    // Analog values act for one step.
    controls.turnAxis = 0.0f;
    controls.moveAxis = 0.0f;
    return 1;
}

// A held key moves the angle at a rate, an analog axis sets it outright, and with neither it runs
// back to the centre. The key wins if both are set.
void SWAMPBOAT::SteerRudder(float dt) {
    if (controls.flags & CF_TURN) {
        // Steering back across the centre is faster.
        const bool back = (steerAngle > 0.0f && controls.turn < 0.0f) || (steerAngle < 0.0f && controls.turn > 0.0f);
        steerRate = back ? BOAT_RUDDER_BACK_RATE : BOAT_RUDDER_RATE;
        steerAngle += dt * controls.turn * steerRate;
    } else if (controls.flags & CF_TURN_AXIS) {
        steerAngle = controls.turnAxis;
    } else {
        steerRate = BOAT_RUDDER_RETURN_RATE;
        const float step = dt * steerRate;
        // The last step lands on zero and does not swing past it: with a step of 0.5, an angle of
        // 0.3 becomes 0 and -5 becomes -4.5.
        steerAngle = std::fabs(steerAngle) <= step ? 0.0f : steerAngle - std::copysign(step, steerAngle);
    }
    // This must precede the clamp: fmax and fmin drop a NaN in favour of the limit, which would
    // leave the rudder hard over.
    if (!std::isfinite(steerAngle)) steerAngle = 0.0f;
    steerAngle = std::fmin(std::fmax(steerAngle, -BOAT_RUDDER_LIMIT), BOAT_RUDDER_LIMIT);
}

// The rudder turns the hull directly about its own up axis, by up to 30 degrees a second.
void SWAMPBOAT::YawHull(float dt) {
    RwpMatrix* k = RwpObjectSetBodyMatrix(body, 0);
    if (!k) return;
    RwMatrix m = ToMatrix(*k);
    const RwV3d keep = m.pos;
    m.pos = {0.0f, 0.0f, 0.0f};
    // Combining in front applies the turn in the hull's own space. An angle of 30 with dt 0.02
    // turns it by 0.6 degrees, and the position is put back unchanged.
    RwMatrixRotate(&m, &Y_AXIS, dt * steerAngle, rwCOMBINEPRE);
    m.pos = keep;
    ToKit(m, k);
    // The frame can share its matrix with the body. It was then changed behind the frame's back
    // and has to be marked.
    if (frame && RwFrameGetMatrix(frame) == reinterpret_cast<RwMatrix*>(k)) FrameMatrixChanged(frame);
    RwpObjectGetBodyMatrix(body, 0);
}

int32_t SWAMPBOAT::Update(float dt) {
    if (!frame) return 1;
    // A wreck burns for three seconds, then comes back on its next start with full health.
    if (target.health <= 0.0f && !burning) {
        // The game mode's explosion is the wreck's sound, as for a car.
        if (g_GameMode && g_SoundSystem && g_GameMode->explosionSound)
            g_SoundSystem->PlayAttached(g_GameMode->explosionSound, frame);
        SpawnEffect11(clump, 0, EFFECT_BURNING, 0);
        drivetrain.wrecked = drivetrain.stopped = 1;
        wreckTimer = WRECK_SECONDS;
        // Keeps the block above from running again while the health stays at zero.
        burning = 1;
        target.hitState[0] = 0;
    }
    if (burning) {
        wreckTimer -= dt;
        if (wreckTimer <= 0.0f) {
            burning = 0;
            drivetrain.stopped = drivetrain.wrecked = 0;
            target.health = target.maxHealth;
            StopBurning(clump);
            NextStartPoint(-1, 1, 0);
        }
    }

    if (engineRunning) {
        // Uses the level of the previous update, so the first running frame has pitch 0 and later
        // ones 100 * 6 = 600.
        enginePitch = engineLevel * ENGINE_PITCH_SCALE;
        if (g_SoundSystem && engineSound) g_SoundSystem->UpdateAttached(engineSound);
        engineLevel = ENGINE_LEVEL_RUNNING;
        fanAngle += dt * FAN_RATE;
        // A loop, as a long frame can add more than one full turn.
        while (fanAngle >= FULL_TURN)
            fanAngle -= FULL_TURN;
        TurnPart(fan, &Z_AXIS, -fanAngle);
    } else {
        engineLevel = 0.0f;
        if (g_SoundSystem && engineSound) g_SoundSystem->Stop(engineSound);
    }

    prevPosition = position;
    position = RwFrameGetLTM(frame)->pos;
    upCopy = RwFrameGetLTM(frame)->up;
    // The old states must be saved before ProbeBelow overwrites them; the splash further down
    // depends on the change from 0 to 1.
    onWaterPrev = onWater;
    wheelsOnGroundPrev = wheelsOnGround;
    // Analog input has to be set again for every frame, while the key bits stay until their
    // release.
    controls.flags &= ~(CF_MOVE_AXIS | CF_TURN_AXIS | CF_BIT6 | CF_BRAKE_AXIS);
    ProbeBelow();
    RecoverWhenStuck(dt);
    handbrake = 0;

    if (onWater == 0.0f) {
        if (g_SoundSystem && waterSound) g_SoundSystem->Stop(waterSound);
        return 1;
    }
    // The frame the hull comes down onto the water splashes (the game mode's water
    // explosion).
    if (onWaterPrev == 0.0f && g_GameMode && g_SoundSystem && g_GameMode->waterExplosionSound)
        g_SoundSystem->PlayAt(g_GameMode->waterExplosionSound, &position);
    ThrowWake();
    return 1;
}

// The water and the ground straight below the hull decide whether it floats or lies
// aground; ground above the water surface cancels floating, water at or above the ground
// cancels lying aground.
void SWAMPBOAT::ProbeBelow() {
    const RwV3d p = RwFrameGetLTM(frame)->pos;
    const RwV3d end = {p.x, p.y - PROBE_LENGTH, p.z};
    VehicleProbeHit hit;
    if (scene && VehicleProbe(scene->waterWorld, &p, &end, &hit)) {
        waterLevel = hit.point.y;
        // Being over water is not enough: a hull too high above it counts as airborne. On a miss
        // waterLevel keeps its last value.
        if (p.y - waterLevel < BOAT_FLOAT_HEIGHT) {
            onWater = 1.0f;
            lastSafe = *RwFrameGetMatrix(frame);
        } else {
            onWater = 0.0f;
        }
    } else {
        onWater = 0.0f;
    }
    if (scene && VehicleProbe(scene->world, &p, &end, &hit)) {
        groundLevel = hit.point.y;
        wheelsOnGround = p.y - groundLevel < BOAT_AGROUND_HEIGHT ? 1 : 0;
    } else {
        wheelsOnGround = 0;
    }
    // With water at 0 and ground at 0.5 the boat is aground; with ground at -1 it floats and the
    // ground contact is dropped. The second test relies on onWater as the first one left it.
    if (wheelsOnGround && waterLevel < groundLevel) onWater = 0.0f;
    if (onWater != 0.0f && groundLevel <= waterLevel) wheelsOnGround = 0;
}

// A hull tilted past 45 degrees or lying aground for three seconds is put back upright on
// the last spot where it floated, lifted clear of it.
void SWAMPBOAT::RecoverWhenStuck(float dt) {
    const RwV3d up = RwFrameGetLTM(frame)->up;
    // An up vector of (0.8, 0.6, 0) counts as tilted, and so does an overturned hull, whose up.y
    // is negative.
    const bool stuck = std::fabs(up.x) > up.y || std::fabs(up.z) > up.y || wheelsOnGround;
    if (!stuck) {
        // One good frame restarts the count, so the three seconds must be unbroken.
        upsideDownTime = 0.0f;
        return;
    }
    upsideDownTime += dt;
    if (upsideDownTime <= STUCK_SECONDS) return;
    upsideDownTime = 0.0f;
    // Moves the boat to lastSafe first; the matrix read next is therefore the new place, which is
    // then raised by one unit.
    ResetToStart(-1);
    RwMatrix lifted = *RwFrameGetMatrix(frame);
    lifted.pos.y += STUCK_LIFT;
    SetTransform(&lifted);
    // Just the boat under control moves the view. The snap camera is selected for a single update
    // at the new place, then the previous selection returns.
    if (scene && g_GameMode && g_GameMode->Controlled() == this) {
        const int32_t current = scene->currentCamera;
        RwV3d velocity = {};
        if (body) velocity = {body->linearVelocity.x, body->linearVelocity.y, body->linearVelocity.z};
        scene->SelectCamera(BOAT_SNAP_CAMERA, 0);
        scene->UpdateCamera(RwFrameGetMatrix(frame), &velocity, 1.0f, 1, 0);
        scene->SelectCamera(current, 0);
    }
}

// The water sound and four bursts of spray at the bow and the stern while the boat moves.
void SWAMPBOAT::ThrowWake() {
    const RwV3d v = {position.x - prevPosition.x, position.y - prevPosition.y, position.z - prevPosition.z};
    // The distance covered since the last update, not a speed: at 50 updates a second the limit of
    // 0.5 means 25 units a second.
    const float m = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (m <= WAKE_MIN_STEP) {
        if (g_SoundSystem && waterSound) g_SoundSystem->Stop(waterSound);
        return;
    }
    if (g_SoundSystem && waterSound) g_SoundSystem->UpdateAttached(waterSound);
    const RwMatrix* w = RwFrameGetLTM(frame);
    // The early return above guarantees that m is not zero here.
    const RwV3d n = Scale(v, 1.0f / m);
    // The spray starts just above the water surface, whatever the height of the hull.
    const RwV3d water = {position.x, waterLevel + WAKE_LIFT, position.z};
    const RwV3d bow = Add(water, w->at);
    const RwV3d stern = Add(water, Scale(w->at, -WAKE_STERN_BACK));
    struct Burst {
        RwV3d point, velocity;
    };
    // The bow pair sits 1.5 to each side and drifts outwards: with m at 2 the sideways part is
    // 0.075 * 2 = 0.15. The stern pair follows the boat's own motion.
    const Burst bursts[] = {
        {Add(bow, Scale(w->right, WAKE_BOW_SIDE)), Scale(Add(n, Scale(w->right, WAKE_BOW_SPREAD)), m)},
        {Add(bow, Scale(w->right, -WAKE_BOW_SIDE)), Scale(Add(n, Scale(w->right, -WAKE_BOW_SPREAD)), m)},
        {Add(stern, Scale(w->right, WAKE_STERN_SIDE)), Scale(n, m)},
        {Add(stern, Scale(w->right, -WAKE_STERN_SIDE)), Scale(n, m)},
    };
    for (const Burst& b : bursts)
        SpawnEffect7(&b.velocity, &b.point, EFFECT_WATER_SPRAY, 0, 0, 0);
}

// Ignores its argument and returns to the last spot where the boat floated, not to a start point.
// Just the heading is kept, which sets a tilted hull upright.
void SWAMPBOAT::ResetToStart(int32_t) {
    ControlClear(&controls);
    RwMatrix m;
    RwMatrixSetIdentity(&m);
    RwMatrixRotate(&m, &Y_AXIS, MatrixHeading(&lastSafe), rwCOMBINEREPLACE);
    m.pos = lastSafe.pos;
    SetTransform(&m);
    engineLevel = 0.0f;
    throttle = 0.0f;
    steerAngle = 0.0f;
}

// Ignores its arguments and takes the start points in turn: with three of them 0, 1, 2, then 0
// again. The index is checked before use and wrapped after it.
int32_t SWAMPBOAT::NextStartPoint(int32_t, int32_t, int32_t) {
    ControlClear(&controls);
    target.health = target.startHealth = target.maxHealth;
    if (nextStart < 0 || nextStart >= VEHICLE_START_POINTS) nextStart = 0;
    SetTransform(&startPoints[nextStart]);
    nextStart += 1;
    if (nextStart >= startCount) nextStart = 0;
    return 1;
}

void SWAMPBOAT::DestroySounds() {
    // Each pointer is cleared after its sound is destroyed, so a second call finds nothing left to
    // free.
    for (SoundRecord** sound : {&waterSound, &hornSound, &crankSound, &engineSound, &driftSound, &boostSound}) {
        if (*sound && g_SoundSystem) g_SoundSystem->DestroySound(*sound);
        *sound = nullptr;
    }
    if (frame && g_SoundSystem) g_SoundSystem->ReleaseEmitter(frame);
}

int32_t SWAMPBOAT::Destroy() {
    Hide();
    Log("Destroying SWAMPBOAT %i Object %i", boatNumber, listIndex);
    DestroySounds();
    // The thrust frames hang below the boat's frame, so they go while that frame still exists.
    for (RwFrame** point : {&thrustLeft, &thrustRight}) {
        if (*point) RwFrameDestroy(*point);
        *point = nullptr;
    }
    // The body leaves the kit's world with the boat.
    if (body && body->world) RwpWorldRemoveObject(body->world, body);
    if (clump) VEHICLE::Destroy();
    body = nullptr;
    // These pointed into the clump's parts and would dangle once it is gone.
    fan = rudderLeft = rudderRight = nullptr;
    driverRoot = nullptr;
    drivetrain = Drivetrain(this, 1);
    Log("Destroyed SWAMPBOAT %i Object %i", boatNumber, listIndex);
    return 1;
}

// The clump is removed from whichever world holds it, so hiding twice does no harm. The flag is
// cleared even without a clump.
void SWAMPBOAT::Hide() {
    if (clump)
        if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldRemoveClump(world, clump);
    visible = 0;
}

namespace {
// Every part of the boat is drawn and collides, except the kit body's display atomic.
RwAtomic* ShowBoatPartCB(RwAtomic* atomic, void*) {
    if (!RwpAtomicGetBody(atomic)) RwAtomicSetFlags(atomic, VEHICLE_ATOMIC_FLAGS);
    return atomic;
}
}  // namespace

void SWAMPBOAT::Show() {
    if (!clump) return;
    RwClumpForAllAtomics(clump, ShowBoatPartCB, nullptr);
    // The clump is added when it is in no world yet, so repeated calls do not enter it twice.
    if (scene && scene->world && !RwClumpGetWorld(clump)) RwWorldAddClump(scene->world, clump);
    visible = 1;
}

// Control setters.
void SWAMPBOAT::Throttle(float) { ControlPress(&controls, CF_MOVE, &controls.move, 1.0f); }
// Letting go of the throttle lets go of the brake too; ReleaseReverse comes through here as well.
void SWAMPBOAT::ReleaseThrottle() {
    ReleaseBrake();
    ControlRelease(&controls, CF_MOVE, &controls.move);
}
// The sign is dropped, so the axis holds an amount without a direction.
void SWAMPBOAT::ThrottleAxis(float value) {
    ControlPress(&controls, CF_MOVE_AXIS, &controls.moveAxis, std::fabs(value));
}
// Shares the flag and the value with Throttle, which is why both have the same release.
void SWAMPBOAT::Reverse(float) { ControlPress(&controls, CF_MOVE, &controls.move, -1.0f); }
void SWAMPBOAT::ReleaseReverse() { ReleaseThrottle(); }
void SWAMPBOAT::Brake(float) {
    // Builds up with each call: at 0.02 a step, 50 calls reach the full value of 1.
    ControlPress(&controls, CF_BRAKE, &controls.strafe, std::fmin(controls.strafe + stepTime, 1.0f));
}
void SWAMPBOAT::ReleaseBrake() {
    ControlRelease(&controls, CF_BRAKE, &controls.strafe);
    controls.auxAxis = 0.0f;
}
// Applies the full brake value at once. The handbrake flag lasts until the next Update clears it.
void SWAMPBOAT::Handbrake(float) {
    ControlPress(&controls, CF_BRAKE, &controls.strafe, 1.0f);
    handbrake = 1;
}
void SWAMPBOAT::ReleaseHandbrake() { ReleaseBrake(); }
void SWAMPBOAT::BrakeAxis(float value) { ControlPress(&controls, CF_BRAKE_AXIS, &controls.auxAxis, value); }
void SWAMPBOAT::Steer(float value) { ControlPress(&controls, CF_TURN, &controls.turn, value); }
void SWAMPBOAT::ReleaseSteer() { ControlRelease(&controls, CF_TURN, &controls.turn); }
void SWAMPBOAT::SteerAxis(float value) { ControlTurnAxis(&controls, value); }
void SWAMPBOAT::Boost() { drivetrain.RequestBoost(); }
// Manual shifts are ignored while the gearbox is automatic.
void SWAMPBOAT::ShiftDown() {
    if (!drivetrain.automatic) drivetrain.ShiftDown();
}
void SWAMPBOAT::ShiftUp() {
    if (!drivetrain.automatic) drivetrain.ShiftUp();
}
