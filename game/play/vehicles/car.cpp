/*
 * Builds, places, shows and tears down a car. Create picks a placement, then loads model, wheels
 * and dat values, sets up physics, and adds sounds, effects, doors and a target record;
 * LoadFromRecord rebuilds the model, wheels and effects from a saved record instead.
 * ResetToStartPoint and Recover move the car through PlaceAt, which keeps the frame and the
 * physics body together. Other systems hold pointers to the car's effects, target and frame, so
 * Destroy withdraws those before it frees the parts, and the destructor calls it when something is
 * still loaded.
 */
#include "game/play/vehicles/car.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/render_callbacks.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_stream.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_world_objects.h"
#include "game/effects/effect_index.h"
#include "game/level/actor.h"
#include "game/level/env_map_frame.h"
#include "game/level/level_index.h"
#include "game/level/load_clump.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/props/shadow_manager.h"
#include "game/level/scene.h"
#include "game/play/sequence_actors.h"
#include "game/play/gamemode.h"
#include "game/play/vehicles/vehicle_probe.h"
#include "game/play/weapons/weapon_model.h"
#include "platform/physics/rwp_car.h"
#include "platform/physics/rwp_world.h"
#include "platform/win32/win32.h"

BW_DEFINE_TYPE(CAR, "CAR", nullptr, VEHICLE::StaticType());

namespace {

constexpr float PROVISIONAL_HALF_HEIGHT = 1.5f;
constexpr float STEER_TARGET_DISTANCE = 125.0f;
constexpr int32_t START_FILE_COUNT = 28;
// Levels whose cars also start at their track's first point.
constexpr int32_t LAST_TRACK_START_LEVEL = 1;
constexpr float GROUND_PROBE_LIFT = 0.5f;
constexpr float GROUND_PROBE_LENGTH = 10.0f;
constexpr float TRACK_START_LIFT = 0.5f;
constexpr float RECOVER_LIFT = 0.5f;
constexpr int32_t TARGET_AHEAD = 10;
constexpr float TRACK_DIST_START = 1000.0f;
constexpr int32_t EASY_HEALTH_DIFFICULTY = 3;
constexpr int32_t SPLINE_CHUNK = 12;
// Per-wheel kit values a placement resets.
constexpr float PLACED_WHEEL_VALUE = 4.0f;
constexpr int32_t GLASS_ATOMIC_NUMBER = 4;
constexpr int32_t STEERING_WHEEL_SAVE_POINT = 11;

constexpr const char* GLASS_NAMES[] = {"WinL",    "WinR",     "WinF",     "WinB",     "WindowRB",
                                       "WindowB", "WindowLB", "WindowRF", "WindowLF", "WindowF"};
// Kept apart from the first table because the atomic taken by number is added between the two, and
// AddGlassAtomics keeps that order.
constexpr const char* GLASS_NAMES_AFTER[] = {"GlassL", "GlassR", "GlassF", "GlassB"};
// Sounds of every car, then those of the player's cars (the boost sound among them).
constexpr const char* PLAYER_SOUNDS[] = {"horn.wav",     "skiddir2.smx", "skidgra2.smx", "skidsand.smx", "sand.smx",
                                         "dirt2.smx",    "gravel2.smx",  "burnout.smx",  "nitro.smx",    "carcar.smx",
                                         "cawobig2.smx", "cawomed2.smx", "objbump.smx",  "skid.smx",     "bigboom.smx",
                                         "dooropen.wav", "doorclose.wav"};
// LoadSounds finds the boost sound by comparing this with the entries of PLAYER_SOUNDS, so the two
// spellings must stay equal or boostSound is never set there.
constexpr const char* BOOST_SOUND = "nitro.smx";

// The level's folder of vehicle start files and tracks.
const char* SpawnFolder(SCENE* scene, char* buffer, size_t size) {
    // The result points either to the global folder or into the caller's buffer, so the buffer
    // must live as long as the returned pointer is used.
    if (g_SpawnFolder[0]) return g_SpawnFolder;
    std::snprintf(buffer, size, "%sObjects\\Cars\\", scene ? scene->levelFolder : "");
    return buffer;
}

void AddGlassAtomics(RwClump* clump) {
    for (const char* name : GLASS_NAMES)
        if (RwAtomic* a = FindAtomicByName(clump, name)) AddSortedAtomic(a);
    if (RwAtomic* a = GetAtomicByIndex(clump, GLASS_ATOMIC_NUMBER)) AddSortedAtomic(a);
    for (const char* name : GLASS_NAMES_AFTER)
        if (RwAtomic* a = FindAtomicByName(clump, name)) AddSortedAtomic(a);
}

RwFrame* FrameOfAtomic(RwClump* clump, const char* name) {
    RwAtomic* atomic = FindAtomicByName(clump, name);
    return atomic ? RwAtomicGetFrame(atomic) : nullptr;
}

void PutIntoWorld(RwWorld* world, RwClump* clump) {
    // The world test makes repeated calls harmless: a clump that is already in a world is not
    // linked into one a second time.
    if (world && clump && !RwClumpGetWorld(clump)) RwWorldAddClump(world, clump);
}

void TakeOutOfWorld(RwClump* clump) {
    // The clump is removed from the world it is actually in, which need not be the scene's current
    // one.
    if (clump && RwClumpGetWorld(clump)) RwWorldRemoveClump(RwClumpGetWorld(clump), clump);
}

}  // namespace

float MatrixHeading(const RwMatrix* matrix) { return HeadingAngle(matrix); }

CAR::CAR(SCENE* owner)
    : VEHICLE(owner),
      physicsCar(nullptr),
      centreOfMass{},
      carNumber(0),
      doors{},
      gunAttach(nullptr),
      creating(0),
      boostLeft(0.0f),
      place(-1),
      headLights{},
      isPlayerCar(0),
      airTime(0.0f),
      wreckTimer(0.0f),
      engineRunning(0),
      splashCount(0),
      groundHeight(0.0f),
      currentSurfaceSound(nullptr),
      leaveWhenStopped(0),
      followTrack(0),
      toTrackEnd(0),
      toTrackStart(0),
      towTimed(0),
      towReturn(0),
      toPoint400(0),
      jailRun(0),
      modeTimer(0.0f),
      jailTimer(0.0f),
      chaseDone(0),
      burning(0),
      damageWords{},
      lastHealth(0.0f),
      velocity{},
      rollControl(0.0f),
      quality(1.0f),
      datsLoaded(0),
      sounds{},
      soundNames{},
      soundCount(0) {
    kind = OBJECT_KIND_CAR;
    effects.headLight = 1;
    effects.fogLight = 1;
}

CAR::~CAR() {
    // The call is qualified because a destructor cannot reach an override in a derived class. The
    // test skips the work when no model, physics car or dat values are left.
    if (clump || physicsCar || datsLoaded) CAR::Destroy();
}

int32_t CAR::Error(const char* message) {
    LogError("ERROR::CAR:%s/0", message);
    // The 0 is the failure result of the callers, which lets them log and leave with a single
    // return statement.
    return 0;
}

void CAR::ProbeStartGround(RwMatrix* placement) {
    RwWorld* world = scene ? (scene->collisionWorld ? scene->collisionWorld : scene->world) : nullptr;
    const RwV3d start = {placement->pos.x, placement->pos.y + GROUND_PROBE_LIFT, placement->pos.z};
    const RwV3d end = {start.x, start.y - GROUND_PROBE_LENGTH, start.z};
    VehicleProbeHit hit;
    // The ray starts 0.5 above the placement and runs 10 down. From y = 3 it covers 3.5 to -6.5,
    // and with no ground in that span the placement drops to -6.5, the ray's end.
    placement->pos.y = VehicleProbe(world, &start, &end, &hit) ? hit.point.y : end.y;
}

int32_t CAR::LoadStartPoints() {
    char buffer[1100];
    const char* folder = SpawnFolder(scene, buffer, sizeof(buffer));
    for (int32_t i = 0; i < START_FILE_COUNT; ++i) {
        char path[1200];
        std::snprintf(path, sizeof(path), "%sStart%i.dff", folder, i);
        RwClump* start = ::LoadClump(path, 0, 0);
        // A missing number is skipped and the search goes on. startCount counts the files found
        // while the slot comes from the file number, so the files need to be numbered from 0
        // without gaps for the count to cover them.
        if (!start) continue;
        RwFrame* f = RwClumpGetFrame(start);
        if (!f) {
            // A placement without a frame places nothing: say so and drop it.
            Log("Start file %s has no frame", path);
            RwClumpDestroy(start);
            return 0;
        }
        RwMatrix* point = &startPoints[i];
        const RwV3d up = {0.0f, 1.0f, 0.0f};
        // Just the heading is taken from the file, so a tilted start model still gives an upright
        // car. Replacing the whole matrix also wipes its position, which is why that is copied
        // afterwards.
        RwMatrixRotate(point, &up, MatrixHeading(RwFrameGetMatrix(f)), rwCOMBINEREPLACE);
        point->pos = RwFrameGetMatrix(f)->pos;
        ProbeStartGround(point);
        point->pos.y += PROVISIONAL_HALF_HEIGHT;
        startCount += 1;
        // The clump served as a carrier for one matrix; it never enters the world and is freed as
        // soon as the matrix is copied.
        RwClumpDestroy(start);
    }
    return 1;
}

int32_t CAR::Create(const char*, const char* folderPath, int32_t number, int32_t player, float trackFraction,
                    const RwMatrix* start) {
    const char* dataFolder = folderPath ? folderPath : "";
    isPlayerCar = player;
    ControlClear(&controls);
    steerAngle = throttle = brake = 0.0f;
    handbrake = 0;
    Log("Creating Car %i Object %i", number, listIndex);
    // The name holds the data folder, not a title: Show searches it for "JeepB", and
    // LoadFromRecord builds its model path from the same field.
    std::snprintf(name, sizeof(name), "%s", dataFolder);
    std::snprintf(folder, sizeof(folder), "%s", dataFolder);
    collidable = visible = stateWord = 1;
    carNumber = number;
    if (!scene || !scene->world) return Error("Create: Invalid Scene->GetWorld() or camera");
    std::snprintf(datPath, sizeof(datPath), "%s\\Car.dat", dataFolder);
    halfHeight = PROVISIONAL_HALF_HEIGHT;
    startCount = 0;

    RwMatrix placement;
    RwMatrixSetIdentity(&placement);
    // A fraction of -1 means none was asked for. LoadTrack has to run before the index is computed
    // because it sets trackPointCount: with 40 points, 0.25 gives point 10. If no track loads, the
    // choice falls through to the cases below.
    if (trackFraction != -1.0f && LoadTrack(0, 0, -1)) {
        GetTrackPoint(static_cast<int32_t>(static_cast<float>(trackPointCount) * trackFraction), &placement);
        ProbeStartGround(&placement);
    } else if (start) {
        placement = *start;
        ProbeStartGround(&placement);
    } else if (kind != OBJECT_KIND_TRACK_START) {
        if (!LoadStartPoints()) return 0;
        // A car number outside the table uses start 0 instead of reading past the array.
        const int32_t index = (carNumber >= 0 && carNumber < VEHICLE_START_POINTS) ? carNumber : 0;
        placement = startPoints[index];
        if (g_LevelIndex <= LAST_TRACK_START_LEVEL && LoadTrack(0, 0, -1)) {
            trackPos = 0;
            // The track's first point is appended as one more start point for later resets; the
            // placement chosen above does not change. A full table drops it.
            if (startCount < VEHICLE_START_POINTS) GetTrackPoint(0, &startPoints[startCount++]);
        }
        LogVector("Start pos ", &placement.pos.x);
        LogVector("Start at ", &placement.at.x);
        LogVector("Start right ", &placement.right.x);
        LogVector("Start up ", &placement.up.x);
    } else {
        if (LoadTrack(0, 0, -1)) {
            trackPos = 0;
            GetTrackPoint(0, &placement);
        }
        placement.pos.y += TRACK_START_LIFT;
        // startCount stays 0 here, but ResetToStartPoint treats 0 as 1, so every reset of such a
        // car lands on this entry.
        startPoints[0] = placement;
    }

    // The provisional half height goes onto z, as the placements were made for it.
    placement.pos.z += halfHeight;
    targetDistance = STEER_TARGET_DISTANCE;
    char modelPath[1200];
    std::snprintf(modelPath, sizeof(modelPath), "%s\\Car.dff", dataFolder);
    Log("Loading Model %s", modelPath);
    startMatrix = placement;
    if (!LoadClump(modelPath)) return Error("Could not load models");

    placement.pos.y += halfHeight;
    // Position, axis copies, frame, startMatrix and lastSafe all take the same lifted matrix.
    // Setting lastSafe here means Recover has a valid place to return to even before the car has
    // moved.
    position = placement.pos;
    atCopy = placement.at;
    upCopy = placement.up;
    rightCopy = placement.right;
    *RwFrameGetMatrix(frame) = placement;
    startMatrix = placement;
    lastSafe = placement;
    FrameMatrixChanged(frame);

    if (!LoadWheels(1)) return Error("Could not load wheels");
    LogVector("Car pos ", &position.x);
    AddGlassAtomics(clump);

    if (!LoadDats()) return Error("Could not load Dat");
    if (!SetupPhysics()) return Error("Could not create Karma");

    altClumpShown = altClumpEnabled = 0;
    effects.raceTimed = player ? 1 : 0;
    // The address is kept, not the value, so the pitch follows the speed as it changes. It points
    // into the physics car, so the effect entries must be removed before that is destroyed, as
    // Destroy does.
    effects.pitchSource = physicsCar ? &physicsCar->engineSpeed : &drivetrain.rpm;
    effects.frame = frame;
    RwFrame* root = FrameOfAtomic(clump, "DriverRoot");
    driverRoot = root;
    LoadSounds(player);
    if (g_DetailLevel > 0) {
        AddVehicleCoronas(clump, &effects);
        if (g_DetailLevel == 2 && player) AddVehicleShadow(clump, &visible, 1.0f);
    }

    trackIndex = carNumber;
    creating = 1;
    targetPoint = targetWord = 0;
    trackPos = 0;
    trackDist = TRACK_DIST_START;
    if (trackSpline) {
        FindNearestTrackPoint();
        // The steering target lies 10 points ahead and wraps at the end of the track: position 95
        // of 100 gives 105 and then 5. Exactly 100 is left as 100.
        targetPoint = trackPos + TARGET_AHEAD;
        if (targetPoint > trackPointCount) targetPoint -= trackPointCount;
    }
    stepTime = 1.0f;
    raceClock.Set(0.0);
    controls.flags = 0;
    drivetrain.rpm = drivetrain.revs = 0.0f;
    Log("Created Car %i Object %i using track %i", carNumber, listIndex, trackIndex);
    Show();
    if (player) CreateDoors(dataFolder);
    creating = 0;

    AddToThinkList(1);
    AddToUpdateList(1);
    AddToRenderList(1);
    target.clump = clump;
    target.frame = nullptr;
    target.owner = nullptr;
    // All three health values start equal, with difficulties below 3 getting the separate easy
    // amount. ResetToStartPoint later refills the other two from maxHealth.
    target.health = target.startHealth = target.maxHealth =
        g_Profile.difficulty < EASY_HEALTH_DIFFICULTY ? CAR_HEALTH_EASY : CAR_HEALTH;
    lastHealth = target.health;
    TargetRecord* record = &target;
    // The list stores the address of a member of this car. Looking first avoids a double entry,
    // and Destroy has to take the address out again before the car goes.
    if (g_VehicleTargets.Find(&record, 0) < 0) g_VehicleTargets.Add(&record);
    // A model without this atomic leaves the pointer null, and the sequence helpers take that as a
    // car with no gunner's place.
    gunAttach = FrameOfAtomic(clump, "gunattatch");
    return 1;
}

void CAR::LoadSounds(int32_t player) {
    GetPrivateProfileStringA("Sound", "EngineSoundName", "manowar", engineSoundName, VEHICLE_SOUND_NAME_SIZE, datPath);
    // The engine sound name is already read at this point, so it is filled even when the game runs
    // without sound.
    if (!g_SoundSystem) return;
    auto* attach = reinterpret_cast<SoundAttachment*>(&effects);
    engineSound = g_SoundSystem->LoadEngineSound(engineSoundName, attach);
    auto add = [&](const char* file) -> SoundRecord* {
        // A full table refuses further sounds, so the two arrays cannot be overrun.
        if (soundCount >= static_cast<int32_t>(sizeof(sounds) / sizeof(sounds[0]))) return nullptr;
        char soundName[96];
        std::snprintf(soundName, sizeof(soundName), "%s", file);
        SoundRecord* record = g_SoundSystem->LoadSound(soundName, SOUND_CATEGORY_CAR, attach);
        soundNames[soundCount] = file;
        // A sound that failed to load still takes a slot with a null record, which keeps names and
        // records at matching indices. Users must test the record.
        sounds[soundCount++] = record;
        return record;
    };
    add("drift.wav");
    if (!player) return;
    char crank[96];
    std::snprintf(crank, sizeof(crank), "%s\\crank.wav", engineSoundName);
    add(crank);
    // The table keeps the pointer it was given, and `crank` is a local buffer that ends with this
    // function. The literal replaces it, and also lets CarSoundNamed find the sound without
    // knowing the engine's folder.
    soundNames[soundCount - 1] = "crank.wav";
    if (g_DetailLevel > 0) RwClumpForAllAtomics(clump, SetAtomicEnvMapFrame, nullptr);
    for (const char* file : PLAYER_SOUNDS) {
        SoundRecord* record = add(file);
        if (std::strcmp(file, BOOST_SOUND) == 0) boostSound = record;
    }
}

void CAR::CreateDoors(const char* dataFolder) {
    char actorFolder[1100];
    std::snprintf(actorFolder, sizeof(actorFolder), "%s\\", dataFolder);
    for (int32_t d = 0; d < CAR_DOOR_COUNT; ++d) {
        auto* door = new Actor(scene);
        // The door actor is set up on the car's own clump, not on a model of its own.
        if (!door->LoadFromClump(actorFolder, clump)) {
            delete door;
            doors[d] = nullptr;
            Log("DOORANIM =%s", actorFolder);
            continue;
        }
        char anim[32];
        std::snprintf(anim, sizeof(anim), "door%i.anm", d);
        // A door without its animation is dropped, so doors[d] is null for it and the array can
        // have holes. Door 0 needs "door0.anm", door 1 "door1.anm".
        if (!door->AddAnim(anim)) {
            delete door;
            doors[d] = nullptr;
            continue;
        }
        doors[d] = door;
    }
}

int32_t CAR::Load(const void* record, int32_t reuse) {
    // On reuse the record is not looked at and the car keeps its present state.
    if (reuse) return 1;
    return LoadFromRecord(record, 0, 0);
}

int32_t CAR::LoadFromRecord(const void* data, int32_t reuse, int32_t keepTrack) {
    if (!data) return 0;
    const auto* record = static_cast<const SavedObjectRecord*>(data);
    collidable = visible = stateWord = 1;
    ControlClear(&controls);
    steerAngle = throttle = brake = 0.0f;
    uniqueId = record->id;
    kind = record->kind;
    // The precision limits the read to the size of the record's field, so a name that fills it
    // without a terminator does not run into the next one.
    std::snprintf(name, sizeof(name), "%.*s", static_cast<int>(sizeof(record->name)), record->name);
    Log("Loading Object %i type %i %s", record->id, record->kind, name);
    if (g_Manager) {
        char imagePath[300];
        std::snprintf(imagePath, sizeof(imagePath), "%s\\", g_Manager->texturesFolder);
        // Textures are looked up while the model is read, so the path must be set before the clump
        // is loaded.
        RwImageSetPath(imagePath);
    }
    char modelPath[1200];
    std::snprintf(modelPath, sizeof(modelPath), "%s\\Car.dff", name);
    if (!reuse) {
        std::snprintf(datPath, sizeof(datPath), "%s\\Car.dat", name);
        RwClump* model = ::LoadClump(modelPath, keepTrack, 0);
        // The new model is loaded and checked before the old one is destroyed, so a failed load
        // leaves the old clump in place. The id, kind and name have been overwritten by then.
        if (!model || !RwClumpGetFrame(model)) {
            if (model) RwClumpDestroy(model);
            return 0;
        }
        if (clump) {
            // The effect entries go first, since they were made for the clump that is about to be
            // freed.
            RemoveEffectEntries();
            VEHICLE::Destroy();
        }
        clump = model;
        if (scene && scene->world) RwWorldAddClump(scene->world, clump);
        frame = RwClumpGetFrame(clump);
        RwClumpForAllAtomics(
            clump,
            [](RwAtomic* atomic, void*) -> RwAtomic* {
                RwAtomicSetFlags(atomic, VEHICLE_ATOMIC_FLAGS);
                return atomic;
            },
            nullptr);
        Log("Loaded Clump %s", modelPath);
        Log("Added Car to World");
        if (keepTrack) trackSpline = nullptr;
    }
    if (!frame) return 0;
    // Keeps the matrix from before the record is applied: the model's own after a fresh load, the
    // previous placement on reuse.
    savedMatrix = *RwFrameGetMatrix(frame);
    RwMatrix* m = RwFrameGetMatrix(frame);
    m->pos = record->pos;
    m->at = record->at;
    m->up = record->up;
    m->right = record->right;
    FrameMatrixChanged(frame);
    CopyFrameVectors();

    if (!reuse) {
        drivetrain = Drivetrain(this, 1);
        static constexpr const char* WHEEL_KEYS[] = {"WheelLF", "WheelRF", "WheelLB", "WheelRB"};
        static constexpr int32_t WHEEL_NUMBERS[] = {5, 2, 4, 3};
        static constexpr const char* WHEEL_FIRST_NAMES[] = {"TireLF", "TireRF", "TireLB", "TireRB"};
        for (int32_t i = 0; i < VEHICLE_WHEEL_COUNT; ++i) {
            delete wheels[i];
            wheels[i] = new VehicleWheel(this);
            Log("Allocated Wheel %i", i);
            Log("Looking for wheel atomic %s %i", WHEEL_FIRST_NAMES[i], i);
            Log("Validating wheel");
            RwAtomic* atomic = FindAtomicByName(clump, WHEEL_FIRST_NAMES[i]);
            if (!atomic) {
                Log("Could not find WheelAtomic via name");
                const int32_t number =
                    static_cast<int32_t>(GetPrivateProfileIntA("Wheel", WHEEL_KEYS[i], WHEEL_NUMBERS[i], datPath));
                // The tyre's name is tried first; after that an atomic number from the dat file,
                // with a default from the table. Without "TireLF" and without a WheelLF key, the
                // left front wheel is atomic 5.
                atomic = GetAtomicByIndex(clump, number);
            }
            if (!atomic || !RwAtomicGetFrame(atomic)) return 0;
            Log("Found Wheel %i Atomic", i);
            VehicleWheel* wheel = wheels[i];
            wheel->index = i;
            wheel->scene = scene;
            wheel->atomic = atomic;
            wheel->frame = RwAtomicGetFrame(atomic);
            wheel->restPos = RwFrameGetMatrix(wheel->frame)->pos;
            // The wheel size comes from the model's bounding sphere, so a larger tyre mesh gives a
            // larger radius without a dat entry.
            wheel->radius = atomic->boundingSphere.radius;
            LogVector("Wheel Rest pos ", &wheel->restPos.x);
            Log("Loaded Wheel %s", WHEEL_FIRST_NAMES[i]);
            wheel->parentFrame = RwFrameGetParent(wheel->frame);
            wheel->surface = 0;
        }
        RegisterSkidWheels(false);
    }
    effects.pitchSource = &drivetrain.rpm;
    effects.frame = frame;
    if (g_DetailLevel > 0) AddVehicleCoronas(clump, &effects);
    effects.raceTimed = (carNumber == 0 && kind == OBJECT_KIND_CAR) ? 1 : 0;
    Log("**********  Player car=%i,Detail=%i", effects.raceTimed, g_DetailLevel);
    // Detail 2 gives the full shadow to car number 0 of the plain car kind and a box shadow to the
    // rest. Detail 1 gives a box to all of them, and detail 0 adds none.
    if (g_DetailLevel == 2 && effects.raceTimed)
        AddVehicleShadow(clump, &visible, 1.0f);
    else if (g_DetailLevel == 1 || g_DetailLevel == 2)
        AddBoxShadow(clump, &bbox, &visible, 1.0f);
    damageWords[0] = damageWords[1] = 0;
    return 1;
}

int32_t CAR::LoadTrack(int32_t, int32_t, int32_t index) {
    if (index == -1) index = carNumber;
    // The old track goes before the new one is looked for, so a failed load leaves the car with no
    // track and a point count of 0.
    DestroyTrack();
    char buffer[1100];
    const char* folder = SpawnFolder(scene, buffer, sizeof(buffer));
    char path[1200];
    if (kind == OBJECT_KIND_NO_LAPS)
        std::snprintf(path, sizeof(path), "%sSpline0.spl", folder);
    else
        std::snprintf(path, sizeof(path), "%sSpline%i.spl", folder, index);
    RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, path);
    if (!stream) {
        // A car without a track of its own shares the first one: car 7 with no "Spline7.spl"
        // follows "Spline0.spl".
        std::snprintf(path, sizeof(path), "%sSpline0.spl", folder);
        stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, path);
    }
    if (!stream) {
        Log("Could not open stream %s", path);
        return 0;
    }
    // The search leaves the stream at the chunk's data, where RwSplineStreamRead has to begin.
    // Each way out from here on closes the stream once.
    if (!RwStreamFindChunk(stream, SPLINE_CHUNK, nullptr, nullptr)) {
        RwStreamClose(stream, nullptr);
        Log("Could not find chunk %s", path);
        return 0;
    }
    RwSpline* spline = RwSplineStreamRead(stream);
    RwStreamClose(stream, nullptr);
    // A spline without control points is rejected here, so a non-null trackSpline from this
    // function has at least one point to index.
    if (!spline || RwSplineGetNumControlPoints(spline) <= 0) {
        if (spline) RwSplineDestroy(spline);
        Log("Could not find track %s", path);
        return 0;
    }
    trackSpline = spline;
    Log("Found Track %s", path);
    trackPointCount = RwSplineGetNumControlPoints(spline);
    PrepareCheckpoints();
    return 1;
}

void CAR::DestroyTrack() {
    if (trackSpline) RwSplineDestroy(trackSpline);
    trackSpline = nullptr;
    trackPointCount = 0;
    Log("Destroyed Track");
}

void CAR::PlaceAt(const RwMatrix* matrix) {
    if (!frame || !matrix) return;
    RwMatrix* m = RwFrameGetMatrix(frame);
    RwMatrixSetIdentity(m);
    *m = *matrix;
    FrameMatrixChanged(frame);
    if (physicsCar) {
        RwpWorld* world = physicsCar->body->world;
        if (world) {
            RwpWorldRemoveObject(world, physicsCar);
            RwpWorldAddObject(world, physicsCar, -1, 0);
        }
        // Speed and spin are cleared so that the car does not carry its old motion into the new
        // place.
        physicsCar->body->linearVelocity = {0.0f, 0.0f, 0.0f};
        physicsCar->body->angularVelocity = {0.0f, 0.0f, 0.0f};
        RwpObjectGetBodyMatrix(physicsCar, 0);
        physicsCar->throttle = 0.0f;
        RwpCarSetBrakes(physicsCar, 0.0f);
        RwpCarSetGear(physicsCar, 0);
        for (RwpCarWheel& wheel : physicsCar->wheels)
            wheel.values[0] = wheel.values[1] = PLACED_WHEEL_VALUE;
    }
    // The driver's inputs are cleared outside the physics test, so a car without a physics body is
    // reset as well.
    steerAngle = throttle = brake = 0.0f;
}

int32_t CAR::ResetToStartPoint(int32_t index) {
    // Out-of-range indices (the race's "previous start" of start 0 among them) wrap into
    // the start points that exist.
    const int32_t count = startCount > 0 ? startCount : 1;
    // The remainder keeps its sign in C++, so -1 with 4 starts stays -1 and the next line makes it
    // 3; 6 becomes 2.
    index %= count;
    if (index < 0) index += count;
    nextStart = index;
    controls.flags = 0;
    PlaceAt(&startPoints[index]);
    // The following start is prepared for the next reset: after start 3 of 4 it goes back to 0.
    nextStart += 1;
    if (nextStart >= startCount) nextStart = 0;
    target.health = target.startHealth = target.maxHealth;
    lastHealth = target.health;
    effects.isWrecked = 0;
    wreckTimer = 0.0f;
    burning = 0;
    target.hitState[0] = 0;
    drivetrain.wrecked = 0;
    drivetrain.stopped = 0;
    return 1;
}

int32_t CAR::Recover() {
    controls.flags = 0;
    // The lift is added to a copy. lastSafe itself stays put, so recovering several times in a row
    // does not raise the car half a unit each time.
    RwMatrix safe = lastSafe;
    safe.pos.y += RECOVER_LIFT;
    PlaceAt(&safe);
    return 1;
}

void CAR::Hide() {
    if (altClumpEnabled && altClump) {
        if (altClumpShown == 0)
            TakeOutOfWorld(altClump);
        else
            PutIntoWorld(scene ? scene->world : nullptr, altClump);
    }
    TakeOutOfWorld(clump);
    visible = 0;
}

void CAR::Show() {
    RwWorld* world = scene ? scene->world : nullptr;
    if (altClumpEnabled && altClump) {
        // One of the two clumps is in the world at a time. `visible` describes the main clump, so
        // it is 0 while the alternative one is shown.
        if (altClumpShown == 1) {
            PutIntoWorld(world, altClump);
            TakeOutOfWorld(clump);
            visible = 0;
        } else {
            PutIntoWorld(world, clump);
            visible = 1;
            TakeOutOfWorld(altClump);
        }
        return;
    }
    if (!clump) return;
    // This sets the flags of the whole clump, so it must come before the steering wheel is hidden;
    // run afterwards, it could make the wheel visible again.
    RwClumpForAllAtomics(clump, SetAtomicFlagsByName, nullptr);
    if (std::strstr(name, "JeepB") && g_Profile.savePoint < STEERING_WHEEL_SAVE_POINT)
        if (RwAtomic* wheel = FindAtomicByName(clump, "steeringwheel")) RwAtomicSetFlags(wheel, 0);
    PutIntoWorld(world, clump);
    visible = 1;
}

int32_t CAR::HasMoved(float) { return 1; }

int32_t CAR::Destroy() {
    Hide();
    Log("Destroying Car %i Object %i", carNumber, listIndex);
    // Nothing of the effects or the target lists may keep pointing into the car.
    RemoveEffectEntries();
    // The target record is part of this object, so a list entry left behind would point into freed
    // memory.
    RemoveTargetEverywhere(&target);
    if (datsLoaded) SaveDats();
    // Clearing the flag stops a second Destroy, such as the one from the destructor, from saving
    // the values again.
    datsLoaded = 0;
    if (g_SoundSystem) {
        for (int32_t i = 0; i < soundCount; ++i)
            if (sounds[i]) g_SoundSystem->DestroySound(sounds[i]);
        if (engineSound) g_SoundSystem->DestroySound(engineSound);
        // The emitter is identified by the frame, so it is released while the clump that holds the
        // frame still exists.
        if (frame) g_SoundSystem->ReleaseEmitter(frame);
    }
    soundCount = 0;
    engineSound = boostSound = currentSurfaceSound = nullptr;
    DestroyTrack();
    if (altClump) {
        TakeOutOfWorld(altClump);
        RwClumpDestroy(altClump);
        altClump = nullptr;
    }
    if (physicsCar) {
        RwpCarDestroy(physicsCar);
        physicsCar = nullptr;
    }
    // The loop takes each pointer by reference so that the null is stored in the array, which
    // makes a repeated Destroy delete nothing twice. The lights and wheels below work the same
    // way.
    for (Actor*& door : doors) {
        delete door;
        door = nullptr;
    }
    for (RwLight*& light : headLights) {
        if (light) {
            // A light must leave its world before it is destroyed, or the world's list would keep
            // a dangling link.
            if (RwLightGetWorld(light)) RwWorldRemoveLight(RwLightGetWorld(light), light);
            RwLightDestroy(light);
        }
        light = nullptr;
    }
    for (VehicleWheel*& wheel : wheels) {
        delete wheel;
        wheel = nullptr;
    }
    if (clump) VEHICLE::Destroy();
    // A fresh drivetrain bound to this car replaces the old one, so no state from the destroyed
    // car carries over if the object is created again.
    drivetrain = Drivetrain(this, 1);
    Log("Destroyed Car %i Object %i", carNumber, listIndex);
    return 1;
}
