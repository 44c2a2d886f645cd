/*
 * Runs the player: a physics capsule steered by a control record, a weapon in the hands, a light,
 * a separate body model for dying, and the exchange with the saved profile. Create builds
 * everything and Destroy takes it apart. The control setters only record input; PreUpdate turns it
 * into heading and forces on the capsule, and Update then runs weapons, view frames, damage and
 * death. Damage arrives as a lowered target.health, which ApplyDamage compares with
 * target.startHealth. Whether the capsule is in the kit world tells both updates if the player is
 * in play, hidden or seated in a vehicle.
 */
#include "game/play/player/player.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/actor.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "game/level/load_clump.h"
#include "game/level/props/elevator.h"
#include "game/level/props/shadow_manager.h"
#include "game/level/scene.h"
#include "game/level/target_record.h"
#include "game/level/vec3.h"
#include "game/level/volume_atomic.h"
#include "game/play/gamemode.h"
#include "game/play/heading.h"
#include "game/play/sequence_actors.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/vehicle.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"
#include "platform/win32/win32.h"

BW_DEFINE_TYPE(PLAYER, "PLAYER", nullptr, OBJECT::StaticType());

// The order is the index order that FootstepSoundIndex answers with, because Create loads entry i
// into footsteps[i] and Walk plays footsteps[step]. Carpet and wood name one file twice, so both
// feet have an entry but sound alike.
const char* const g_PlayerFootstepFiles[PLAYER_FOOTSTEP_COUNT] = {
    "footstepl.wav",   "footstepr.wav",   "metall.wav",     "metalr.wav",    "metalgratel.wav",
    "metalgrater.wav", "stepcretel.wav",  "stepcreter.wav", "stepmudl.wav",  "stepmudr.wav",
    "steppuddlel.wav", "steppuddler.wav", "steptilel.wav",  "steptiler.wav", "stepcarpetr.wav",
    "stepcarpetr.wav", "stepwoodr.wav",   "stepwoodr.wav",  "keyhit.smx",
};

namespace {

// The creation's fixed voice cycle and its starting position (past the end, so the first
// hurt shuffles).
constexpr uint8_t PAIN_VOICES[4] = {15, 20, 31, 13};
constexpr uint8_t PAIN_VOICE_START = 4;
// Player voices the damage rule queues.
constexpr int32_t VOICE_LOW_HEALTH = 18;
constexpr float VOICE_QUEUE_DELAY = 0.1f;
// Both fractions are of the target's maximum health and are compared with the health left after a
// hit.
constexpr float LOW_HEALTH_FRACTION = 0.2f;
constexpr float PAIN_VOICE_FRACTION = 0.5f;
constexpr float LOW_HEALTH_SECONDS = 60.0f;
constexpr float LOW_HEALTH_OFF = -1.0f;
// The game mode's vehicle slot of the jeep the player rides on as its gunner.
constexpr int32_t PASSENGER_VEHICLE_SLOT = 1;
// Damage scale: 1.25 less 0.01 per point of drunkenness, halved below difficulty 2.
constexpr float DAMAGE_BASE = 1.25f;
constexpr float DAMAGE_DRUNK_RELIEF = 0.01f;
constexpr int32_t DIFFICULTY_FULL_DAMAGE = 2;
constexpr float DAMAGE_EASY_FACTOR = 0.5f;
// Frames of the player.
constexpr RwV3d CAMERA_FRAME_FIRST = {0.0f, 0.7f, 0.1f};
// In the player's own space, so -4.0 along z puts the camera behind him and it turns with him.
constexpr RwV3d CAMERA_FRAME_THIRD = {-0.5f, 0.7f, -4.0f};
constexpr RwV3d AIM_FRAME_OFFSET = {0.0f, 0.4f, 1.0f};
// The light.
constexpr RwUInt8 PLAYER_LIGHT_TYPE = rwLIGHTSPOT;
constexpr float LIGHT_TILT = 2.0f;
constexpr RwV3d LIGHT_OFFSET = {-0.2f, 0.2f, 0.1f};
constexpr float LIGHT_CONE = 0.5243f;
constexpr float LIGHT_RADIUS = 50.0f;
constexpr float SHADOW_RADIUS = 5.0f;
// Start points.
constexpr int32_t ELEVATOR_START_LEVEL = 5;
constexpr float PROBE_RAISE = 0.5f;
constexpr float START_DROP_WITHOUT_GROUND = 8.5f;
constexpr int32_t KEY_CARD_LEVEL = 3;
// The death step's probe: from 0.2 above down 8.0.
constexpr float DEATH_PROBE_RAISE = 0.2f;
constexpr float DEATH_PROBE_LENGTH = 8.0f;
// The square of the probe length, 8.0 * 8.0 = 64, because the probe compares squared distances.
constexpr float DEATH_PROBE_DISTANCE2 = 64.0f;
// While dead and before the ragdoll lies, the body's animation jumps ahead this far.
constexpr float DEAD_ANIM_STEP = 2.0f;
// The sequence the death leads into.
constexpr int32_t SEQUENCE_DEATH = 0;
// Kit world membership.
constexpr int32_t KIT_GROUP_ALL = -1;
constexpr uint32_t KIT_ADD_FLAGS_CREATE = 0;
constexpr uint32_t KIT_ADD_FLAGS_SHOW = 7;
constexpr RwUInt8 PROXY_ATOMIC_FLAGS = 1;  // collision only
constexpr RwRGBA PROXY_COLOUR = {255, 0, 0, 128};
// Footsteps with no surface on the first levels: wood far from this point, else grating.
constexpr RwV3d WOOD_CENTRE = {-1300.0f, 4.0f, 1988.0f};
// The test squares this, so the limit compared with is 800 * 800 = 640000.
constexpr float WOOD_DISTANCE = 800.0f;
constexpr int32_t LEVEL_METAL_STEPS = 2;
// Ground material line and water answer.
constexpr float MATERIAL_LINE_LENGTH = 3.0f;
constexpr int32_t MATERIAL_NONE = -1;
constexpr int32_t MATERIAL_WATER = 7;
// Breath of the weapon animation while walking and running, and the exertion time.
constexpr float BREATH_WALK_RATE = 0.2f;
constexpr float BREATH_WALK_MAX = 1.5f;
constexpr float BREATH_RUN_RATE = 0.4f;
constexpr float BREATH_RUN_MAX = 2.0f;
constexpr float EXERTION_SECONDS = 5.0f;
// Weapon timers set at creation.
constexpr float IDLE_SECONDS = 10.0f;
constexpr float IDLE_THRESHOLD = -5.0f;
// Profile counts above this are garbage.
constexpr int32_t PROFILE_COUNT_LIMIT = 100000;
constexpr int32_t FISTS_SLOT = 0;
constexpr int32_t FISTS_ROUNDS = 100;
// The slot whose clip the creation logs, and whose save keeps the slot held before it.
constexpr int32_t CREATE_WEAPON_LOG_SLOT = 16;

const RwV3d X_AXIS = {1.0f, 0.0f, 0.0f};
const RwV3d Y_AXIS = {0.0f, 1.0f, 0.0f};
const RwV3d Z_AXIS = {0.0f, 0.0f, 1.0f};

// A zero vector is left as it is, which avoids a division by zero.
void Normalise(RwV3d* v) {
    const float length = std::sqrt(Vec3Dot(*v, *v));
    if (length > 0.0f) *v = {v->x / length, v->y / length, v->z / length};
}

// A pure rotation about y by the heading, at the position.
RwMatrix HeadingMatrix(float heading, const RwV3d& position) {
    // The position goes in after the rotation because rwCOMBINEREPLACE overwrites the whole
    // matrix. The angle is in degrees and agrees with HeadingOfMatrix: a heading of 90 gives an at
    // vector of (1, 0, 0), which reads back as 90.
    RwMatrix m;
    RwMatrixSetIdentity(&m);
    RwMatrixRotate(&m, &Y_AXIS, heading, rwCOMBINEREPLACE);
    m.pos = position;
    RwMatrixUpdate(&m);
    return m;
}

// The nearest ground triangle below a point.
struct GroundProbe {
    RwV3d origin;
    // Squared distance from origin to the best point so far. Its starting value is also the reach,
    // since a triangle at that distance or farther never replaces it.
    float distance2;
    RwV3d point;
    RwV3d normal;
    // Stays 0 until a triangle comes nearer than the starting distance; point and normal are zero
    // vectors until then.
    int32_t found;
};

// Called for each triangle the line crosses. It measures to the closest point of the triangle, not
// to where the line meets it, so on a slope the point found can lie to the side of the origin.
// Returning the intersection keeps the search going, which is needed because triangles do not come
// in order of distance.
RwIntersection* GroundProbeCB(RwIntersection* intersection, RwWorldSector*, RwCollTriangle* triangle, RwReal,
                              void* data) {
    auto* probe = static_cast<GroundProbe*>(data);
    RwV3d closest;
    const float d2 = ClosestPointOnTriangle(triangle->vertices[0], triangle->vertices[1], triangle->vertices[2],
                                            &triangle->normal, &probe->origin, &closest);
    if (d2 < probe->distance2) {
        probe->distance2 = d2;
        probe->point = closest;
        probe->normal = triangle->normal;
        probe->found = 1;
    }
    return intersection;
}

// Casts the probe from origin straight down length against the world.
GroundProbe CastGroundProbe(RwWorld* world, const RwV3d& origin, float length, float startDistance2) {
    GroundProbe probe = {origin, startDistance2, {}, {}, 0};
    // An absent world gives the same answer as a miss, so callers need to test only found.
    if (!world) return probe;
    RwIntersection line = {};
    line.type = rwINTERSECTLINE;
    line.t.line.start = origin;
    line.t.line.end = {origin.x, origin.y - length, origin.z};
    RwCollisionWorldForAllIntersections(world, &line, GroundProbeCB, &probe);
    return probe;
}

// Prefers the separate collision world and falls back to the drawn one. A null answer is accepted
// by CastGroundProbe.
RwWorld* CollisionWorldOf(const SCENE* scene) {
    if (!scene) return nullptr;
    return scene->collisionWorld ? scene->collisionWorld : scene->world;
}

// The nearest crossed world triangle's material.
struct MaterialHit {
    // Position along the line from 0 at the start to 1 at the end: on a line of 3.0, a fraction of
    // 0.5 is 1.5 below the start.
    float fraction;
    int32_t material;
};

RwIntersection* MaterialCB(RwIntersection* intersection, RwWorldSector* sector, RwCollTriangle* triangle,
                           RwReal distance, void* data) {
    auto* hit = static_cast<MaterialHit*>(data);
    // The nearest hit wins. The index is checked against the sector's polygon count before it is
    // used to read the polygon table.
    if (distance < hit->fraction && sector && sector->polygons && triangle->index >= 0 &&
        triangle->index < sector->numPolygons) {
        hit->fraction = distance;
        // A polygon's matIndex counts from its sector's window in the material list, so the base
        // makes it an index into the whole list: base 10 and matIndex 3 give 13.
        hit->material = sector->matListWindowBase + sector->polygons[triangle->index].matIndex;
    }
    return intersection;
}

struct WaterHit {
    int32_t water;
};

// One crossed triangle is enough, so the flag is simply set again for further ones.
RwIntersection* WaterTriangleCB(RwIntersection* intersection, RwCollTriangle*, RwReal, void* data) {
    *static_cast<int32_t*>(data) = 1;
    return intersection;
}

// Decides in two steps whether an atomic is water under the line. The line must first cross one of
// its triangles, and then the prop record of its clump must be of the water kind. An atomic that
// fails either step leaves the hit unchanged, so water found earlier is kept.
RwIntersection* WaterAtomicCB(RwIntersection* intersection, RwWorldSector*, RwAtomic* atomic, RwReal, void* data) {
    auto* hit = static_cast<WaterHit*>(data);
    if (!atomic->geometry) {
        Log("null atomic");
        return intersection;
    }
    int32_t crossed = 0;
    RwAtomicForAllIntersections(atomic, intersection, WaterTriangleCB, &crossed);
    if (!crossed) return intersection;
    Log("water atomic");
    const TargetRecord* target = FindPropTarget(atomic->clump);
    if (target && target->targetKind == TARGET_KIND_WATER) hit->water = 1;
    return intersection;
}

// The position is relative to the parent, so the child moves and turns with it. Null means the
// frame could not be created, which Create treats as a failure.
RwFrame* NewChildFrame(RwFrame* parent, const RwV3d& position) {
    RwFrame* child = RwFrameCreate();
    if (!child) return nullptr;
    RwFrameGetMatrix(child)->pos = position;
    RwMatrixUpdate(RwFrameGetMatrix(child));
    RwFrameAddChild(parent, child);
    return child;
}

// Turns a frame's orientation about one axis, replacing its rotation and keeping its
// position.
void SetFrameRotation(RwFrame* frame, const RwV3d& axis, float degrees) {
    if (!frame) return;
    RwMatrix* m = RwFrameGetMatrix(frame);
    // The replacing rotation also overwrites the position, so it is kept here and put back
    // afterwards.
    const RwV3d position = m->pos;
    RwMatrixRotate(m, &axis, degrees, rwCOMBINEREPLACE);
    m->pos = position;
    RwMatrixUpdate(m);
    // Without the dirty mark the frame and its children would keep world matrices made from the
    // old orientation.
    RwFrameMarkDirty(frame);
}

void SetFramePosition(RwFrame* frame, const RwV3d& position) {
    if (!frame) return;
    RwFrameGetMatrix(frame)->pos = position;
    RwMatrixUpdate(RwFrameGetMatrix(frame));
    RwFrameMarkDirty(frame);
}

// Null when the scene has no universe. The body then joins no kit world, and PreUpdate returns
// early for a player whose body is in none.
RwpWorld* KitWorldOf(const SCENE* scene) {
    return scene && scene->universe ? RwpUniverseGetWorld(scene->universe) : nullptr;
}

// A count from the profile: negative or huge counts are garbage and become 0.
bool SaneCount(int32_t* value) {
    // The limits themselves are allowed: 0 and 100000 pass, while -1 and 100001 become 0 and
    // answer false.
    if (*value >= 0 && *value <= PROFILE_COUNT_LIMIT) return true;
    *value = 0;
    return false;
}

}  // namespace

// Returns the first player in the object list, or null when there is none. Empty entries in the
// list are skipped.
PLAYER* FindPlayer() {
    for (int i = 0; i < g_ObjectList.count; ++i) {
        OBJECT* object = g_ObjectList.data[i];
        // Both the kind and the exact type must match before the cast to PLAYER.
        if (object && object->kind == OBJECT_KIND_PLAYER && object->GetType() == PLAYER::StaticType())
            return static_cast<PLAYER*>(object);
    }
    return nullptr;
}

// Picks the entry of footsteps for a surface. Where a surface has a sound for each foot, the right
// one follows the left, so side is added to the left index. Surfaces with no case of their own
// depend on the level: grating from LEVEL_METAL_STEPS on, concrete before it.
int32_t FootstepSoundIndex(int32_t surface, int32_t levelIndex, const RwV3d* position, int32_t rightFoot) {
    const int32_t side = rightFoot ? 1 : 0;
    const bool metalLevel = levelIndex >= LEVEL_METAL_STEPS;
    switch (surface) {
    case SURFACE_GRASS: return FOOTSTEP_GRASS_LEFT + side;
    case SURFACE_METAL: return FOOTSTEP_METAL_LEFT + side;
    case SURFACE_METAL_GRATING: return FOOTSTEP_GRATE_LEFT + side;
    // Mud and water give the right foot's sound for both feet.
    case SURFACE_MUD: return FOOTSTEP_MUD_RIGHT;
    case SURFACE_WATER: return FOOTSTEP_PUDDLE_RIGHT;
    case SURFACE_PAVEMENT:
    case SURFACE_TILES: return FOOTSTEP_CONCRETE_LEFT + side;
    case SURFACE_CARPET: return FOOTSTEP_CARPET_LEFT + side;
    case MATERIAL_NONE:
        if (metalLevel) return FOOTSTEP_GRATE_LEFT + side;
        // A null position skips the distance test and gives grating. Squared lengths are compared,
        // so no root is needed.
        if (position) {
            const RwV3d d = Vec3Sub(*position, WOOD_CENTRE);
            if (Vec3Dot(d, d) > WOOD_DISTANCE * WOOD_DISTANCE) return FOOTSTEP_WOOD_RIGHT;
        }
        return FOOTSTEP_GRATE_RIGHT;
    default: return metalLevel ? FOOTSTEP_GRATE_LEFT + side : FOOTSTEP_CONCRETE_LEFT + side;
    }
}

// Drops a line of 3.0 from the frame's world position and answers with the material of the nearest
// triangle crossed, or MATERIAL_NONE when nothing is hit. Water props live in the reflection
// world, so that is searched separately.
int32_t GroundMaterialUnder(SCENE* scene, RwFrame* frame) {
    if (!scene || !frame) return MATERIAL_NONE;
    const RwV3d start = RwFrameGetWorldMatrix(frame)->pos;
    RwIntersection line = {};
    line.type = rwINTERSECTLINE;
    line.t.line.start = start;
    line.t.line.end = {start.x, start.y - MATERIAL_LINE_LENGTH, start.z};
    // A starting fraction of 1.0 is the end of the line, so a hit before the end replaces it.
    MaterialHit hit = {1.0f, MATERIAL_NONE};
    if (scene->world) RwCollisionWorldForAllIntersections(scene->world, &line, MaterialCB, &hit);
    if (scene->reflectionWorld) {
        WaterHit water = {0};
        RwWorldForAllAtomicIntersections(scene->reflectionWorld, &line, WaterAtomicCB, &water);
        // Water wins over the ground material found before, whichever of the two lies higher.
        if (water.water) return MATERIAL_WATER;
    }
    return hit.material;
}

// Leaves a player that owns nothing: pointers are null and weapon slots are -1. The models, the
// physics body and the profile values come in Create.
PLAYER::PLAYER(SCENE* owner)
    : OBJECT(owner),
      footsteps{},
      painVoices{},
      painVoiceIndex(PAIN_VOICE_START),
      seatYaw(0.0f),
      pendingSlot(-1),
      moonshineSlot(-1),
      idleDelay(0.0f),
      idleTimer(0.0f),
      idleThreshold(0.0f),
      breathLevel(1.0f),
      breathRest(1.0f),
      exertionTimer(0.0f),
      hasLighter(0),
      onGround(0),
      wasOnGround(0),
      controls(),
      startHeightOffset(PLAYER_START_HEIGHT_OFFSET),
      bobPhase(0.0f),
      bobDirection(1.0f),
      strafeModifier(0),
      running(0),
      bodyActor(nullptr),
      currentSlot(-1),
      previousSlot(-1),
      cameraFrame(nullptr),
      aimFrame(nullptr),
      useHeld(0),
      pitch(0.0f),
      lookYaw(0.0f),
      onLadder(0),
      thirdPerson(0),
      hasLight(0),
      lightInWorld(0),
      light(nullptr),
      lightFrame(nullptr),
      distanceWalked(0.0f),
      moveForce(PLAYER_MOVE_FORCE_INITIAL),
      jumpForce(PLAYER_JUMP_FORCE_INITIAL),
      startPoints{},
      startIndex(0),
      startCount(0),
      dying(0),
      respawnTimer(0.0f),
      invulnerable(0),
      wasOnElevator(0),
      onElevator(0),
      hasKeyCard(0),
      waterTimer(0.0f),
      lastSafeMatrix{},
      stepTime(0.0f),
      flag(0),
      dead(0),
      force{},
      proxy(nullptr) {
    // FindPlayer looks for this kind.
    kind = OBJECT_KIND_PLAYER;
    // A start point whose file is absent keeps the value set here, and LoadStartPoints copies
    // entry 0 into startMatrix whether or not it was loaded.
    for (int i = 0; i < PLAYER_INITIAL_START_POINTS; ++i)
        RwMatrixSetIdentity(&startPoints[i]);
    RwMatrixSetIdentity(&lastSafeMatrix);
}

PLAYER::~PLAYER() {
    // Destroy sets clump to null, so a player already destroyed is not taken apart again here.
    if (clump) PLAYER::Destroy();
}

// Answers 0 so that a failing method can log and return in one statement. Text beyond 1023
// characters is cut off.
int32_t PLAYER::Error(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    LogError("ERROR::PLAYER:%s/0", text);
    return 0;
}

RwFrame* PLAYER::ViewFrame() const {
    // The current weapon's eye frame is the view in the first person; without a weapon
    // model the camera frame stands in.
    if (ValidWeaponSlot(currentSlot) && weapons[currentSlot].actor && weapons[currentSlot].eyeFrame)
        return weapons[currentSlot].eyeFrame;
    return cameraFrame ? cameraFrame : frame;
}

// Hide and SeatAsPassenger take the body out of the kit world, so 0 here covers a hidden and a
// seated player as well as one without a body.
int32_t PLAYER::BodyInKitWorld() const { return body && body->world ? 1 : 0; }

// LoadBodyActor keeps the actor even when its model fails to load, so the clump must be tested
// too.
int32_t PLAYER::HasBodyModel() const { return bodyActor && bodyActor->clump ? 1 : 0; }

// Builds the player in an order the steps depend on: clump and frames, start position, physics,
// profile, weapons, body model, light, target record. Answers 1, or 0 on failure. Parts built
// before a failure stay in their members, and the destructor releases them once the clump exists.
int32_t PLAYER::Create(const char* levelPath, const char* objectName, int32_t createFlag, const RwMatrix* startMatrix) {
    collidable = 1;
    visible = 1;
    enabled = 1;
    flag = createFlag;
    previousSlot = -1;
    // A fresh copy, because ApplyDamage shuffles the member in place.
    std::memcpy(painVoices, PAIN_VOICES, sizeof(painVoices));
    painVoiceIndex = PAIN_VOICE_START;
    ControlClear(&controls);
    pitch = lookYaw = 0.0f;
    bobPhase = 0.0f;
    bobDirection = 1.0f;
    hasLight = 0;
    lightInWorld = 0;
    breathLevel = breathRest = 1.0f;
    exertionTimer = 0.0f;
    (void)objectName;

    if (!scene || !scene->world) return Error("Create: Invalid Scene->GetWorld() or camera");
    // Set before the models are loaded, so that their textures are looked for in this folder.
    if (g_Manager) {
        char imagePath[1100];
        std::snprintf(imagePath, sizeof(imagePath), "%s\\", g_Manager->texturesFolder);
        RwImageSetPath(imagePath);
    }
    startHeightOffset = PLAYER_START_HEIGHT_OFFSET;

    clump = RwClumpCreate();
    if (!clump) return 0;
    frame = RwFrameCreate();
    if (!frame) return 0;
    RwClumpSetFrame(clump, frame);
    cameraFrame = NewChildFrame(frame, CAMERA_FRAME_FIRST);
    aimFrame = NewChildFrame(frame, AIM_FRAME_OFFSET);
    if (!cameraFrame || !aimFrame) return 0;
    startCount = 0;

    // The parameter hides the member of the same name, hence this-> further down. Null means that
    // the level's own start points are used.
    if (!startMatrix) {
        LoadStartPoints(levelPath);
    } else {
        PlaceOnGround(startMatrix);
    }
    LogVector("Start pos ", &this->startMatrix.pos.x);
    LogVector("Start at ", &this->startMatrix.at.x);
    LogVector("Start right ", &this->startMatrix.right.x);
    LogVector("Start up ", &this->startMatrix.up.x);

    *RwFrameGetMatrix(frame) = this->startMatrix;
    RwMatrixUpdate(RwFrameGetMatrix(frame));
    // Gives the water rescue in PreUpdate a place to return to before the player has first stood
    // on the ground.
    lastSafeMatrix = this->startMatrix;
    waterTimer = 0.0f;
    RwFrameMarkDirty(frame);

    if (!CreatePhysics()) return Error("Could not create Karma");
    // The clump enters the world after CreatePhysics has added the collision atomic to it.
    RwWorldAddClump(scene->world, clump);

    // Stands in until the first PreUpdate stores a real step; the look and jump setters multiply
    // by it.
    stepTime = 1.0f;
    controls.flags = 0;
    currentSlot = -1;
    pendingSlot = -1;
    moonshineSlot = -1;

    // Runs before the health, lighter and weapon values are taken, so damaged numbers in the
    // profile are replaced first.
    TakeProfile();
    for (int32_t i = 0; i < PLAYER_WEAPON_SLOTS; ++i) {
        weapons[i].type = i;
        CreateWeapons(&weapons[i]);
        // Keeps the first slot whose name contains the word; moonshineSlot stays -1 when there is
        // none.
        if (std::strstr(weapons[i].name, "moonshine") && moonshineSlot < 0) moonshineSlot = i;
    }
    TakeProfileWeapons();
    Log("Player create weapon ..Weapons[i].CurrentClip =%i..Weapons[i].Clips=%i",
        weapons[CREATE_WEAPON_LOG_SLOT].CurrentClip, weapons[CREATE_WEAPON_LOG_SLOT].Clips);
    hasLighter = g_Profile.hasLighter ? 1 : 0;

    if (!LoadBodyActor()) return 0;

    ClearWeaponState();
    SelectWeapon(FISTS_SLOT, 0);
    idleDelay = idleTimer = IDLE_SECONDS;
    idleThreshold = IDLE_THRESHOLD;

    CreateLight();

    target.clump = clump;
    target.frame = nullptr;
    target.owner = this;
    target.targetKind = PLAYER_TARGET_KIND;
    target.maxHealth = PLAYER_MAX_HEALTH;
    // The order of these two lines matters. Health of 0 or less becomes full health, while a small
    // positive value is only raised to the restart minimum; swapped, a saved 0 would end at the
    // minimum.
    if (g_Profile.health <= 0.0f) g_Profile.health = PLAYER_MAX_HEALTH;
    if (g_Profile.health < PLAYER_RESTART_HEALTH) g_Profile.health = PLAYER_RESTART_HEALTH;
    // Equal values mean no damage is pending, so the first ApplyDamage returns at once.
    target.health = target.startHealth = g_Profile.health;
    TargetRecord* record = &target;
    // The search first keeps one record from entering the list twice.
    if (g_CreatureTargets.Find(&record, 0) < 0) g_CreatureTargets.Add(&record);

    for (int i = 0; i < PLAYER_FOOTSTEP_COUNT; ++i) {
        char file[64];
        std::snprintf(file, sizeof(file), "%s", g_PlayerFootstepFiles[i]);
        footsteps[i] = g_SoundSystem ? g_SoundSystem->LoadSound(file, SOUND_CATEGORY_MENU, nullptr) : nullptr;
    }

    // The shadow receives the address of lightInWorld rather than its value, so what ToggleLight
    // writes there later can be read through it.
    if (light && g_ShadowManager) g_ShadowManager->AddPlayerShadow(clump, lightFrame, &lightInWorld, SHADOW_RADIUS);
    if (g_LevelIndex >= KEY_CARD_LEVEL) hasKeyCard = 1;

    AddToThinkList(1);
    AddToUpdateList(1);
    AddToRenderList(1);
    return 1;
}

// Reads the start points from the level's numbered model files. Each model serves only to carry a
// matrix and is destroyed once that is read. A missing file leaves a gap: later points keep their
// own number, and startCount counts the files that gave a point.
void PLAYER::LoadStartPoints(const char* levelPath) {
    for (int i = 0; i < PLAYER_START_POINTS; ++i) {
        char path[2048];
        std::snprintf(path, sizeof(path), "%sObjects\\Spawns\\Start%i.dff", levelPath ? levelPath : "", i);
        RwClump* placement = LoadClump(path, 1, 0);
        if (!placement) {
            // A level need not have every start point; one whose file is there but cannot
            // be read is damage.
            if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
                Error("LoadStartPoints: Could not read start point %s", path);
            continue;
        }
        RwFrame* placed = RwClumpGetFrame(placement);
        if (placed) {
            const RwMatrix* m = RwFrameGetMatrix(placed);
            // Only the heading and position are kept; tilt or scale in the placed model is
            // dropped, so the player starts upright.
            startPoints[i] = HeadingMatrix(HeadingOfMatrix(m), m->pos);
            // Only point 0 is replaced, and only when the level has an elevator with a frame;
            // otherwise the position from the file stands.
            if (i == 0 && g_LevelIndex == ELEVATOR_START_LEVEL && g_Elevators.count > 0 && g_Elevators.data[0]->frame) {
                // The level starts on its lift: the platform raised by half the body.
                startPoints[0] = *RwFrameGetWorldMatrix(g_Elevators.data[0]->frame);
                startPoints[0].pos.y += PLAYER_HALF_EXTENT_Y;
                RwMatrixUpdate(&startPoints[0]);
            }
            ++startCount;
        }
        RwClumpDestroy(placement);
    }
    startMatrix = startPoints[0];
    // At least one point is reported, so NextStartPoint keeps using entry 0.
    if (startCount == 0) startCount = 1;
}

// Keeps the given orientation and horizontal position and takes the height from the ground. From y
// = 10 the probe starts at 10.5; ground at 9 gives 9 plus startHeightOffset, and no ground gives
// 10 - 8.5 = 1.5.
void PLAYER::PlaceOnGround(const RwMatrix* given) {
    startMatrix = *given;
    const RwV3d origin = {given->pos.x, given->pos.y + PROBE_RAISE, given->pos.z};
    const GroundProbe probe =
        CastGroundProbe(CollisionWorldOf(scene), origin, PLAYER_PROBE_LENGTH, PLAYER_PROBE_START_DISTANCE2);
    startMatrix.pos.y = probe.found ? probe.point.y + startHeightOffset : given->pos.y - START_DROP_WITHOUT_GROUND;
    RwMatrixUpdate(&startMatrix);
}

void PLAYER::TakeProfile() {
    // The profile may come from a damaged or hand-edited file: values outside their range
    // take their defaults, with one line in the log.
    bool sane = true;
    // A NaN is neither above nor below the maximum, so it needs the isfinite test. Health that is
    // too low is not handled here; Create and ResetForRestart raise it.
    if (!std::isfinite(g_Profile.health) || g_Profile.health > PLAYER_MAX_HEALTH) {
        g_Profile.health = PLAYER_MAX_HEALTH;
        sane = false;
    }
    if (!std::isfinite(g_Profile.drunkenness)) {
        g_Profile.drunkenness = 0.0f;
        sane = false;
    } else if (g_Profile.drunkenness < 0.0f || g_Profile.drunkenness > PLAYER_DRUNK_MAX) {
        // A finite value goes to the nearer end of its range: -5 becomes 0, and one above the
        // maximum becomes the maximum.
        g_Profile.drunkenness = g_Profile.drunkenness < 0.0f ? 0.0f : PLAYER_DRUNK_MAX;
        sane = false;
    }
    // The call stands before && so that it runs even when sane is already false. The other way
    // round, the first bad value would leave later counts unchecked.
    sane = SaneCount(&g_Profile.moonshine) && sane;
    for (int i = 0; i < PLAYER_WEAPON_SLOTS; ++i) {
        sane = SaneCount(&g_Profile.slotValue2[i]) && sane;
        sane = SaneCount(&g_Profile.slotValue3[i]) && sane;
    }
    if (!sane) Log("Player profile values out of range set to defaults");
    // The fists are always held, with a full clip.
    g_Profile.slotValue1[FISTS_SLOT] = 1;
    g_Profile.slotValue2[FISTS_SLOT] = FISTS_ROUNDS;
    g_Profile.slotValue3[FISTS_SLOT] = FISTS_ROUNDS;
}

// Prepares the model that is shown when the player dies. Only a failed allocation answers 0; a
// missing model, animation or ragdoll is logged and play goes on, and Die and Update have paths
// for such a body.
int32_t PLAYER::LoadBodyActor() {
    char folder[1100];
    std::snprintf(folder, sizeof(folder), "%s\\Tobrin\\", g_Manager ? g_Manager->modelsFolder : "");
    bodyActor = new (std::nothrow) Actor(scene);
    if (!bodyActor) {
        Log("Could not allocate Actor %s", folder);
        return 0;
    }
    if (!bodyActor->Load(folder, "base.dff")) Error("Could not Create Actor %sbase.dff", folder);
    if (!bodyActor->AddAnim("death.anm")) Log("Could not Create anim %sDeath.anm", folder);
    if (!bodyActor->AddRagdoll("ragdoll.rws", 0)) Log("Could not Create ragdoll %sragdoll.rws", folder);
    // The body waits hidden, out of the world and inactive; Die takes the inactive state as the
    // sign that it still has to be set up.
    if (bodyActor->clump) {
        bodyActor->Hide();
        bodyActor->RemoveFromWorld();
    }
    bodyActor->SetActive(0);
    return 1;
}

// Failure is not an error for Create: light stays null, and ToggleLight then does nothing.
void PLAYER::CreateLight() {
    light = RwLightCreate(PLAYER_LIGHT_TYPE);
    if (!light) return;
    lightFrame = RwFrameCreate();
    if (!lightFrame) {
        RwLightDestroy(light);
        light = nullptr;
        return;
    }
    // As a child of the player's frame, the light follows him without being moved each step.
    RwFrameAddChild(frame, lightFrame);
    SetFrameRotation(lightFrame, X_AXIS, LIGHT_TILT);
    SetFramePosition(lightFrame, LIGHT_OFFSET);
    RwLightSetFrame(light, lightFrame);
    const RwRGBAReal white = {1.0f, 1.0f, 1.0f, 1.0f};
    RwLightSetColor(light, &white);
    RwLightSetConeAngle(light, LIGHT_CONE);
    RwLightSetRadius(light, LIGHT_RADIUS);
    hasLight = 1;
    // The light starts switched off; being in the world is what switches it on.
    lightInWorld = 0;
}

// Makes an upright capsule, a rigid body from it, and a collision atomic that carries the body and
// shares the player's frame. Answers 0 when a part cannot be made, and the body is freed on each
// of those ways out. Clump and frame must exist before the call.
int32_t PLAYER::CreatePhysics() {
    // The extents are full sizes, while bbox holds half sizes on either side of the centre. The
    // ground test in PreUpdate uses the full height.
    extents[0] = PLAYER_HALF_EXTENT_X * 2.0f;
    extents[1] = PLAYER_HALF_EXTENT_Y * 2.0f;
    extents[2] = PLAYER_HALF_EXTENT_Z * 2.0f;
    bbox.sup = {PLAYER_HALF_EXTENT_X, PLAYER_HALF_EXTENT_Y, PLAYER_HALF_EXTENT_Z};
    bbox.inf = {-PLAYER_HALF_EXTENT_X, -PLAYER_HALF_EXTENT_Y, -PLAYER_HALF_EXTENT_Z};
    mass = PLAYER_MASS;
    RwpCapsuleInit(&volume, PLAYER_CAPSULE_RADIUS, PLAYER_CAPSULE_HALF_LENGTH);
    RwpVolumeSetRestitution(&volume, PLAYER_RESTITUTION);
    RwpVolumeSetFriction(&volume, PLAYER_FRICTION);
    // The capsule lies along its local z: a quarter turn about x stands it upright.
    RwMatrix upright;
    RwMatrixSetIdentity(&upright);
    RwMatrixRotate(&upright, &X_AXIS, 90.0f, rwCOMBINEREPLACE);
    // Only the three axes are copied. The translation stays zero, which centres the capsule on the
    // player's frame.
    RwpMatrix transform = {};
    transform.right = {upright.right.x, upright.right.y, upright.right.z};
    transform.up = {upright.up.x, upright.up.y, upright.up.z};
    transform.at = {upright.at.x, upright.at.y, upright.at.z};
    RwpVolumeSetTransform(&volume, &transform);

    RwpBodyDef* def = RwpBodyDefCreate();
    if (!def) return 0;
    def->volume = volume;
    RwpBody* created = RwpBodyDefComputeMass(def, mass, 0) ? RwpBodyCreate(def) : nullptr;
    // The definition is needed only while the body is made, so it is released whether or not that
    // worked.
    RwpBodyDefRelease(def);
    if (!created) return 0;

    proxy = CreateVolumeAtomic(&volume, 1);
    if (!proxy) {
        RwpBodyDestroy(created);
        return 0;
    }
    SetAtomicMaterialColor(proxy, &PROXY_COLOUR);
    RwAtomicSetFrame(proxy, frame);
    // Until this call succeeds the body belongs to no atomic and has to be destroyed by hand.
    // Afterwards Destroy frees it through the atomic.
    if (!RwpAtomicSetBody(proxy, created)) {
        RwAtomicDestroy(proxy);
        proxy = nullptr;
        RwpBodyDestroy(created);
        return 0;
    }
    body = created;
    RwClumpAddAtomic(clump, proxy);
    RwAtomicSetFlags(proxy, PROXY_ATOMIC_FLAGS);
    // Without a kit world the method still succeeds; the body just takes no part in the
    // simulation.
    if (RwpWorld* kit = KitWorldOf(scene)) RwpWorldAddObject(kit, body, KIT_GROUP_ALL, KIT_ADD_FLAGS_CREATE);
    moveForce = PLAYER_MOVE_FORCE;
    jumpForce = PLAYER_JUMP_FORCE;
    if (body->world) RwpWorldEnableObject(body->world, body, 1);
    return 1;
}

// An index outside the table means point 0. Both health values are set together, so the move is
// not taken for damage or healing.
int32_t PLAYER::GoToStartPoint(int32_t index) {
    if (index < 0 || index >= PLAYER_START_POINTS) index = 0;
    startIndex = index;
    SetTransform(&startPoints[index]);
    target.health = target.startHealth = g_Profile.health;
    return 1;
}

// Moves first and advances afterwards, wrapping at startCount: with three points, repeated calls
// visit 0, 1, 2 and then 0 again.
void PLAYER::NextStartPoint() {
    if (startIndex < 0 || startIndex >= PLAYER_START_POINTS) startIndex = 0;
    SetTransform(&startPoints[startIndex]);
    ++startIndex;
    if (startIndex >= startCount) startIndex = 0;
}

void PLAYER::SetTransform(const RwMatrix* matrix) { OBJECT::SetTransform(matrix); }

// Takes the clump, the weapon in the hands and the physics body out of their worlds without
// destroying them, so Show can bring them back. With the body gone, PreUpdate does nothing and
// Update skips the weapon and view steps.
void PLAYER::Hide() {
    if (clump) {
        if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldRemoveClump(world, clump);
    }
    if (ValidWeaponSlot(currentSlot) && weapons[currentSlot].actor) {
        Actor* actor = weapons[currentSlot].actor;
        actor->Hide();
        actor->RemoveFromWorld();
        actor->SetActive(0);
    }
    visible = 0;
    if (body && body->world) RwpWorldRemoveObject(body->world, body);
    // Leaving the player's view leaves the passenger seat: the rides end by hiding him.
    if (g_GameMode) g_GameMode->rideFlag = 0;
}

// The clump and the body are added only if they are in no world yet, so a second call does not add
// them twice.
void PLAYER::Show() {
    if (clump && !RwClumpGetWorld(clump) && scene && scene->world) RwWorldAddClump(scene->world, clump);
    if (ValidWeaponSlot(currentSlot) && weapons[currentSlot].actor) {
        Actor* actor = weapons[currentSlot].actor;
        actor->Show(0);
        actor->AddToWorld();
        actor->SetActive(1);
    }
    visible = 1;
    // Seated as a passenger the body stays out of the kit world: it would push the vehicle.
    if (body && !body->world && !(g_GameMode && g_GameMode->rideFlag)) {
        if (RwpWorld* kit = KitWorldOf(scene)) RwpWorldAddObject(kit, body, KIT_GROUP_ALL, KIT_ADD_FLAGS_SHOW);
    }
}

void PLAYER::ToggleView() {
    // Die calls this before it sets dead, and ResetForRestart clears dead before calling it.
    // Changing either order would leave the view as it was.
    if (dead) return;
    thirdPerson = thirdPerson ? 0 : 1;
    // Back in the first person the weapon in the hands stands in its first pose.
    Actor* actor = !thirdPerson && ValidWeaponSlot(currentSlot) ? weapons[currentSlot].actor : nullptr;
    if (actor && actor->currentAnim) {
        actor->PlayAnim(0);
        actor->PlayForward();
        actor->HoldFirstFrame();
    }
    SetFramePosition(cameraFrame, thirdPerson ? CAMERA_FRAME_THIRD : CAMERA_FRAME_FIRST);
}

RwFrame* PLAYER::ViewCameraFrame() const { return thirdPerson ? cameraFrame : ViewFrame(); }

// Turns the move and strafe controls into one force for this step, and handles head bob, footsteps
// and breathing. PreUpdate must have zeroed force and checked that the body exists.
void PLAYER::Walk(float dt) {
    RwMatrix* m = RwFrameGetMatrix(frame);
    // Drunkenness scales the push and the speed limit by the same factor.
    const float drunk = 1.0f + g_Profile.drunkenness * PLAYER_DRUNK_SPEED_PER_POINT;
    float push = dt * moveForce * drunk;
    float limit = PLAYER_WALK_SPEED * drunk;
    // The run and strafe modifiers multiply, so both can apply at once, again to push and limit
    // alike.
    if (running) {
        push *= PLAYER_RUN_FACTOR;
        limit *= PLAYER_RUN_FACTOR;
    }
    if (strafeModifier) {
        push *= PLAYER_MODIFIER_FACTOR;
        limit *= PLAYER_MODIFIER_FACTOR;
    }
    const RwV3d v = {body->linearVelocity.x, body->linearVelocity.y, body->linearVelocity.z};
    // The key and the axis value are separate inputs; when both are set, each adds its own push.
    for (const float value : {controls.move, controls.moveAxis}) {
        if (value == 0.0f) continue;
        if (onLadder) {
            // On a ladder the view leads, pitch included, and the lift helps upward.
            const RwV3d at = RwFrameGetWorldMatrix(ViewFrame())->at;
            force.x += at.x * push * value;
            force.y += at.y * push * value + PLAYER_LADDER_LIFT;
            force.z += at.z * push * value;
        } else if (std::fabs(Vec3Dot(m->at, v)) / limit < 1.0f) {
            force.x += m->at.x * push * value;
            force.y += m->at.y * push * value;
            force.z += m->at.z * push * value;
        }
    }
    if (controls.strafe != 0.0f && std::fabs(Vec3Dot(m->right, v)) / limit < 1.0f) {
        force.x += m->right.x * push * controls.strafe;
        force.y += m->right.y * push * controls.strafe;
        force.z += m->right.z * push * controls.strafe;
    }

    // With no input the bob returns to the middle and rest damping applies. The body is also
    // switched off in the kit world, except on an elevator, where PreUpdate has just switched it
    // on.
    if (controls.move == 0.0f && controls.moveAxis == 0.0f && controls.strafe == 0.0f) {
        bobPhase = 0.0f;
        body->damping[0] = PLAYER_REST_DAMPING[0];
        body->damping[1] = PLAYER_REST_DAMPING[1];
        if (!onElevator && body->world) RwpWorldEnableObject(body->world, body, 0);
        return;
    }
    const int32_t surface = scene->GetSurfaceType(GroundMaterialUnder(scene, ViewFrame()));
    if (body->world) RwpWorldEnableObject(body->world, body, 1);
    // The phase swings back and forth between the two bob limits. Each end reverses the direction
    // and sounds one step, the right foot at the upper end and the left at the lower. The speed
    // limit drives it, so running brings the steps closer together.
    bobPhase += limit * PLAYER_STEP_RHYTHM * bobDirection * dt;
    int32_t step = -1;
    if (bobPhase >= PLAYER_BOB_LIMIT) {
        bobPhase = PLAYER_BOB_LIMIT;
        bobDirection = -1.0f;
        step = FootstepSoundIndex(surface, g_LevelIndex, &m->pos, 1);
    } else if (bobPhase <= -PLAYER_BOB_LIMIT) {
        bobPhase = -PLAYER_BOB_LIMIT;
        bobDirection = 1.0f;
        step = FootstepSoundIndex(surface, g_LevelIndex, &m->pos, 0);
    }
    if (step >= 0 && g_SoundSystem) g_SoundSystem->Play(footsteps[step], 0);
    body->damping[0] = PLAYER_WALK_DAMPING[0];
    body->damping[1] = PLAYER_WALK_DAMPING[1];
    RwpVolumeSetFriction(&volume, PLAYER_FRICTION);
    const float rate = running ? BREATH_RUN_RATE : BREATH_WALK_RATE;
    const float most = running ? BREATH_RUN_MAX : BREATH_WALK_MAX;
    breathLevel += rate * dt;
    // The cap depends on the pace, so dropping from a run to a walk cuts a level above 1.5 to 1.5
    // at once.
    if (breathLevel > most) breathLevel = most;
    exertionTimer = EXERTION_SECONDS;
    const RwpV3d push3 = {force.x, force.y, force.z};
    const RwpV3d centre = {m->pos.x, m->pos.y, m->pos.z};
    // The force acts at the player's position, the centre of the capsule, so it does not turn him.
    RwpBodyAddForceAtPos(body, &push3, &centre);
}

// Prepares the body for the physics step: finds what the player stands on, applies turning, keeps
// him upright and adds walking and jumping forces. It answers 1 even when there is nothing to do.
// The step time is stored before the early return, since the look setters need it in any state.
int32_t PLAYER::PreUpdate(float dt) {
    stepTime = dt;
    if (dying || dead || !BodyInKitWorld() || !frame) return 1;
    RwpWorld* kit = body->world;
    // A body that is inactive or asleep is brought back first, so that the controls take effect.
    if (!body->active) RwpWorldSetObjectActive(kit, body, 1);
    if (body->asleep) RwpWorldWakeObject(kit, body);
    RwMatrix* m = RwFrameGetMatrix(frame);
    // A copy from before the changes; it becomes the safe position when the player is found
    // standing on something.
    const RwMatrix start = *m;
    wasOnElevator = onElevator;
    onElevator = 0;
    force = {0.0f, 0.0f, 0.0f};
    wasOnGround = onGround;

    // Squared, to match the probe. The full height is used, measured from the body's centre: for a
    // height of 2, ground counts within a little over 2, as the limit is 2 * 2 = 4 plus the slack.
    const float threshold = extents[1] * extents[1] + PLAYER_GROUND_SLACK;
    const GroundProbe ground =
        CastGroundProbe(CollisionWorldOf(scene), m->pos, PLAYER_PROBE_LENGTH, PLAYER_PROBE_START_DISTANCE2);
    onGround = ground.found && ground.distance2 <= threshold ? 1 : 0;
    if (scene->waterWorld) {
        const GroundProbe water =
            CastGroundProbe(scene->waterWorld, m->pos, PLAYER_PROBE_LENGTH, PLAYER_PROBE_START_DISTANCE2);
        // Water counts only when it lies above the ground found below it, so a pool under a floor
        // is ignored.
        if (water.found && water.distance2 <= threshold && (!ground.found || water.point.y > ground.point.y)) {
            onGround = 0;
            waterTimer += dt;
            // After too long in water the player is put back where he last stood.
            if (waterTimer > PLAYER_WATER_SECONDS) SetTransform(&lastSafeMatrix);
        }
    }
    // An elevator platform is tested only when the probe found no footing, by asking whether the
    // point at the feet is inside one. It counts as ground, and onElevator keeps Walk from
    // switching the body off. In the air, away from water and elevators, the timer and the safe
    // position stay as they are.
    if (!onGround) {
        const RwV3d feet = {m->pos.x, m->pos.y - PLAYER_HALF_EXTENT_Y, m->pos.z};
        if (IsInsideAnyElevator(&feet)) {
            onGround = 1;
            onElevator = 1;
            RwpWorldEnableObject(kit, body, 1);
            lastSafeMatrix = start;
            waterTimer = 0.0f;
        }
    } else {
        waterTimer = 0.0f;
        lastSafeMatrix = start;
    }

    // Collisions never spin the capsule.
    body->angularVelocity = {0.0f, 0.0f, 0.0f};

    for (const float rate : {controls.turn, controls.turnAxis}) {
        if (rate == 0.0f) continue;
        // The heading is read back from the matrix for each input, so key and axis turns add up.
        // Only the axes are copied from the result, which leaves the position alone.
        const float heading = HeadingOfMatrix(m) + dt * rate * PLAYER_TURN_RATE;
        const RwMatrix turned = HeadingMatrix(heading, start.pos);
        m->right = turned.right;
        m->up = turned.up;
        m->at = turned.at;
    }
    // Always upright.
    m->at.y = 0.0f;
    // Removing the vertical part shortens the vector, so it is brought back to unit length.
    Normalise(&m->at);
    m->right.y = 0.0f;
    m->up = Y_AXIS;
    RwMatrixUpdate(m);
    RwFrameMarkDirty(frame);
    // The matrix was changed directly, so the body's bounds have to follow before the physics step
    // uses them.
    RwpBodyUpdateBounds(body);

    if (!onGround && !onLadder) {
        // No damping in the air, so that a fall or jump is not slowed.
        body->damping[0] = body->damping[1] = 0.0f;
    } else {
        Walk(dt);
        if (onGround && controls.jumpRequest) {
            // Walk switches the body off when the player stands still, so it must be switched on
            // again or a standing jump would not lift him.
            RwpWorldEnableObject(kit, body, 1);
            // Clearing the request makes one press give one jump. A request is not used up while
            // the player is off the ground, ladders included.
            controls.jumpRequest = 0;
            const RwpV3d lift = {0.0f, jumpForce * controls.jumpCharge, 0.0f};
            const RwpV3d centre = {m->pos.x, m->pos.y, m->pos.z};
            RwpBodyAddForceAtPos(body, &lift, &centre);
            controls.jumpCharge = 0.0f;
        }
    }
    const RwV3d moved = Vec3Sub(m->pos, start.pos);
    distanceWalked += std::sqrt(Vec3Dot(moved, moved));
    // Axis values last for one step and must be set again for the next; the key values stay until
    // they are changed.
    controls.turnAxis = 0.0f;
    controls.moveAxis = 0.0f;
    return 1;
}

// Lowers the profile's drunkenness over time and shows a message when it reaches zero or drops
// through the sobering level.
void PLAYER::UpdateDrunkenness(float dt) {
    float& drunkenness = g_Profile.drunkenness;
    if (!(drunkenness > 0.0f) || soberingPaused) return;
    const float before = drunkenness;
    drunkenness -= dt * PLAYER_SOBERING_PER_SECOND;
    if (drunkenness <= 0.0f) {
        drunkenness = 0.0f;
        // The early return above keeps this from repeating, since the value is 0 on the next call.
        LevelLinkSetHudMessage(0, "Sober!");
    } else if (before > PLAYER_SOBERING_LEVEL && drunkenness < PLAYER_SOBERING_LEVEL) {
        LevelLinkSetHudMessage(0, "Sobering Up!");
    } else {
        // Without a message to show, the display is left alone.
        return;
    }
    // The other two message entries are blanked so that earlier text does not stay beside the new
    // one.
    LevelLinkSetHudMessage(1, "");
    LevelLinkSetHudMessage(2, "");
    LevelLinkShowHudMessage(PLAYER_HUD_MESSAGE_SECONDS);
}

void PLAYER::UpdateViewFrames() {
    // The first-person eye frame belongs to the current weapon; the light follows the
    // pitch and the third-person camera the look yaw.
    if (!thirdPerson && ValidWeaponSlot(currentSlot) && weapons[currentSlot].actor && weapons[currentSlot].eyeFrame) {
        RwFrame* eye = weapons[currentSlot].eyeFrame;
        RwMatrix* m = RwFrameGetMatrix(eye);
        const RwV3d position = m->pos;
        const float bob = idleTimer < 0.0f ? 0.0f : bobPhase;
        // The yaw replaces the old rotation, and both bob tilts are then put in front of it, so
        // they act about the eye's own axes. The tilt about x uses the size of the bob and the
        // roll about z its sign: a bob of -2 tilts by 2 and rolls by -2.
        RwMatrixRotate(m, &Y_AXIS, lookYaw, rwCOMBINEREPLACE);
        RwMatrixRotate(m, &X_AXIS, std::fabs(bob), rwCOMBINEPRE);
        RwMatrixRotate(m, &Z_AXIS, bob, rwCOMBINEPRE);
        m->pos = position;
        RwMatrixUpdate(m);
        RwFrameMarkDirty(eye);
    }
    // The light follows the view (a positive pitch looks up) and points a little below it.
    SetFrameRotation(lightFrame, X_AXIS, LIGHT_TILT - pitch);
    if (thirdPerson) SetFrameRotation(cameraFrame, Z_AXIS, lookYaw);
    if (frame) RwFrameMarkDirty(frame);
}

// Takes the drop of health since the last accepted value as the raw hit, rescales it and writes
// the result back, then sets off the voice and the flash. Health that has risen is left alone.
void PLAYER::ApplyDamage() {
    float& health = target.health;
    float& previous = target.startHealth;
    if (!(health < previous)) return;
    // With drunkenness 25, a drop from 100 to 80 costs 20 * (1.25 - 0.25) = 20, leaving 80. Below
    // difficulty 2 it is halved to 10, leaving 90.
    float damage = (previous - health) * (DAMAGE_BASE - g_Profile.drunkenness * DAMAGE_DRUNK_RELIEF);
    if (g_Profile.difficulty < DIFFICULTY_FULL_DAMAGE) damage *= DAMAGE_EASY_FACTOR;
    health = previous - damage;
    const float maximum = target.maxHealth > 0.0f ? target.maxHealth : PLAYER_MAX_HEALTH;
    const float before = previous > 0.0f ? previous / maximum : 0.0f;
    const float after = health > 0.0f ? health / maximum : 0.0f;
    // True only for the hit that takes health through the mark, such as from 25 to 18 of 100;
    // further hits below it do not count again.
    const bool crossedLow = before > LOW_HEALTH_FRACTION && after <= LOW_HEALTH_FRACTION;
    GAMEMODE* mode = g_GameMode;
    if (mode && crossedLow) mode->lowHealthTimer = LOW_HEALTH_SECONDS;
    // A new voice is queued only when none is waiting. The low-health line goes before a pain
    // voice, and a hit that leaves more than a fifth but no more than half of the health queues
    // neither.
    if (mode && mode->voiceTimer < 0.0f && mode->voiceReady) {
        if (crossedLow) {
            mode->voiceIndex = VOICE_LOW_HEALTH;
            mode->voiceTimer = VOICE_QUEUE_DELAY;
        } else if (after > PAIN_VOICE_FRACTION) {
            ++painVoiceIndex;
            if (painVoiceIndex > 3) {
                // The four voices are used in turn and swapped about at random when the cycle
                // ends, so each is heard once per round. Masking with 3 keeps the partner within 0
                // to 3.
                for (int k = 0; k < 4; ++k) {
                    const int other = std::rand() & 3;
                    const uint8_t swap = painVoices[k];
                    painVoices[k] = painVoices[other];
                    painVoices[other] = swap;
                }
                painVoiceIndex = 0;
            }
            mode->voiceIndex = painVoices[painVoiceIndex];
            mode->voiceTimer = VOICE_QUEUE_DELAY;
        }
    }
    if (mode && after > LOW_HEALTH_FRACTION) mode->lowHealthTimer = LOW_HEALTH_OFF;
    if (g_CameraManager) g_CameraManager->StartFade(FADE_DAMAGE_FLASH, after, 0);
    // An invulnerable player gets his health back only here, so the voice and the flash still
    // happen. For others the new value becomes the base for the next hit.
    if (invulnerable) {
        health = previous;
    } else {
        previous = health;
    }
}

void PLAYER::SeatAsPassenger() {
    // The flag also keeps Show from putting the body back and sends Update down the seat path.
    if (g_GameMode) g_GameMode->rideFlag = 1;
    // The capsule would push the vehicle it overlaps: it stays out while seated.
    if (body && body->world) RwpWorldRemoveObject(body->world, body);
}

// Places the player on the vehicle's passenger seat and applies his own turning. Answers 0 when
// there is no vehicle or seat point, and Update then leaves the gun alone too.
int32_t PLAYER::FollowPassengerSeat(float dt) {
    VEHICLE* vehicle = g_GameMode ? g_GameMode->vehicles[PASSENGER_VEHICLE_SLOT] : nullptr;
    RwV3d seat;
    if (!frame || !vehicle || !vehicle->frame || !PassengerSeatPoint(vehicle, &seat)) return 0;
    SeatAsPassenger();
    // The key wins over the axis here; they are not added as they are in PreUpdate.
    const float rate = controls.turn != 0.0f ? controls.turn : controls.turnAxis;
    seatYaw += dt * rate * PLAYER_TURN_RATE;
    // The yaw is brought into 0 up to below 360: 370 becomes 10 and -20 becomes 340.
    while (seatYaw >= 360.0f)
        seatYaw -= 360.0f;
    while (seatYaw < 0.0f)
        seatYaw += 360.0f;
    // seatYaw is relative to the vehicle, so the player turns along with it and keeps his own
    // angle on top.
    const RwMatrix seated = HeadingMatrix(HeadingOfMatrix(RwFrameGetLTM(vehicle->frame)) + seatYaw, seat);
    SetTransform(&seated);
    return 1;
}

namespace {

// The sheriff's lines on the scripted track drives of the JeepB (the second vehicle).
constexpr int32_t SECOND_VEHICLE_SLOT = 1;
constexpr int32_t SHERIFF_KILL_LINE = 0;
constexpr int32_t SHERIFF_FIRST_LINE = 1;
constexpr int32_t SHERIFF_LONG_RIDE_LINE = 10;
constexpr int32_t SHERIFF_SECOND_LINE = 15;
constexpr int32_t SHERIFF_LATE_LINE = 16;
constexpr float COMMENT_FIRST_TIME = 30.0f;
constexpr float COMMENT_LATE_TIME = 60.0f;
// The ride's counter that keeps the mutant kill count at its start.
constexpr int32_t RIDE_KILLS_COUNTER = 3;

bool Passes(float before, float now, float mark) { return before < mark && now >= mark; }

// The second vehicle as a car, or null.
CAR* SecondCar(GAMEMODE* gm) { return AsCar(gm->vehicles[SECOND_VEHICLE_SLOT]); }

}  // namespace

// Picks a sheriff's line by the time of the ride and the direction of the scripted drive. The
// clock runs on even with no car or during the cooldown, so a mark passed in that time brings no
// line later.
void PLAYER::ChaseCommentary(float dt) {
    GAMEMODE* gm = g_GameMode;
    if (!gm) return;
    const float before = gm->chaseClock;
    gm->chaseClock += dt;
    gm->commentCooldown -= dt;
    const CAR* car = SecondCar(gm);
    if (!car || gm->commentCooldown > 0.0f) return;
    const float now = gm->chaseClock;
    if (car->toTrackStart) {
        if (Passes(before, now, COMMENT_LATE_TIME)) {
            gm->SheriffComment(SHERIFF_LONG_RIDE_LINE);
        } else if (!gm->killComment && g_Profile.mutantsKilled > gm->missionCounters[RIDE_KILLS_COUNTER]) {
            gm->killComment = 1;
            gm->SheriffComment(SHERIFF_KILL_LINE);
        }
    } else if (car->toTrackEnd) {
        if (Passes(before, now, COMMENT_FIRST_TIME) && gm->commentCooldown < 0.0f) {
            // Reaching the first mark gives one line the first time and another the second; later
            // drives say nothing at this mark.
            if (!gm->firstDriveComment) {
                gm->firstDriveComment = 1;
                gm->SheriffComment(SHERIFF_FIRST_LINE);
            } else if (!gm->secondDriveComment) {
                gm->secondDriveComment = 1;
                gm->SheriffComment(SHERIFF_SECOND_LINE);
            }
        } else if (Passes(before, now, COMMENT_LATE_TIME)) {
            gm->SheriffComment(SHERIFF_LATE_LINE);
        }
    }
}

// Shares firstDriveComment with ChaseCommentary, so the first line is said once by whichever gets
// there first. After it has been said here, the timed mark moves on to the second line.
void PLAYER::FireComment() {
    GAMEMODE* gm = g_GameMode;
    if (!gm || gm->commentCooldown > 0.0f || gm->firstDriveComment) return;
    const CAR* car = SecondCar(gm);
    if (!car || !car->toTrackEnd) return;
    gm->firstDriveComment = 1;
    gm->SheriffComment(SHERIFF_FIRST_LINE);
}

int32_t PLAYER::Update(float dt) {
    UpdateDrunkenness(dt);
    ChaseCommentary(dt);
    // On the passenger seat (the ride flag set) only the seat and the gun run; a hidden
    // player (body in no kit world) runs neither.
    const int32_t riding = g_GameMode && g_GameMode->rideFlag;
    if (BodyInKitWorld() && !riding) {
        WeaponUpdate(dt);
        UpdateViewFrames();
        UpdateWeaponFrames(dt);
    } else if (riding && currentSlot == WEAPON_PASSENGER_GUN && FollowPassengerSeat(dt)) {
        // The gun runs after the seat has been followed, so it works from this step's position.
        WeaponUpdate(dt);
    }
    UpdateGadgetScreen();

    // Damage is rescaled before the test for death, so a raw hit that would kill may still be
    // survived.
    ApplyDamage();
    if (target.health <= 0.0f && !dead && !invulnerable) dying = 1;
    // dying stays set over several steps while the fall plays, and Die clears it when the body
    // lies.
    if (dying) {
        if (g_CameraManager) g_CameraManager->ResetFade();
        Die();
    }
    if (dead) {
        // The death animation runs ahead until the ragdoll lies; a body without a ragdoll
        // (or no body at all) lies at once, so the restart always comes.
        if (HasBodyModel() && bodyActor->ragdoll && !bodyActor->RagdollEnabled()) {
            bodyActor->Update(DEAD_ANIM_STEP);
        } else if (HasBodyModel() && !bodyActor->ragdoll && dying) {
            bodyActor->Update(DEAD_ANIM_STEP);
        } else {
            const float before = respawnTimer;
            // The timer keeps running below zero; comparing the values before and after is what
            // limits the start to one step, such as from 0.01 to -0.01.
            respawnTimer -= dt;
            // The sequence starts once, on the frame the time runs out.
            if (before > 0.0f && respawnTimer <= 0.0f) {
                // The camera looks at the fallen body, or at the player's own clump when there is
                // no body model.
                if (g_GameMode) g_GameMode->cameraTarget = HasBodyModel() ? bodyActor->clump : clump;
                LevelLinkStartSequence(SEQUENCE_DEATH);
            }
        }
    }
    controls.turnAxis = 0.0f;
    controls.moveAxis = 0.0f;
    return 1;
}

// Called on each step while the player is dying. The first call swaps him for the body model and
// starts the death animation; later calls wait for its end, then hand over to the ragdoll and
// start the respawn time.
void PLAYER::Die() {
    if (!HasBodyModel()) {
        // Without a body model there is nothing to fall: the player is dead at once.
        if (!dead) {
            Hide();
            if (!thirdPerson) ToggleView();
            respawnTimer = PLAYER_RESPAWN_SECONDS;
        }
        dying = 0;
        dead = 1;
        return;
    }
    if (!bodyActor->active) {
        // ResetForRestart ends with the ragdoll switched on, so a later death has to switch it off
        // before the animation plays.
        if (bodyActor->RagdollEnabled()) bodyActor->SetRagdoll(0, 0, 0);
        Hide();
        bodyActor->AddToWorld();
        bodyActor->Show(1);
        bodyActor->SetActive(1);
        bodyActor->PlayAnim(0);
        bodyActor->HoldLastFrame();
        RwMatrix place = *RwFrameGetMatrix(frame);
        // Starting a little above lets ground level with the position be found: from y = 5 the
        // line runs from 5.2 down to -2.8. Without ground the body keeps the player's height.
        const RwV3d origin = {place.pos.x, place.pos.y + DEATH_PROBE_RAISE, place.pos.z};
        const GroundProbe ground =
            CastGroundProbe(CollisionWorldOf(scene), origin, DEATH_PROBE_LENGTH, DEATH_PROBE_DISTANCE2);
        if (ground.found) place.pos.y = ground.point.y;
        bodyActor->SetTransform(&place);
        bodyActor->AddRagdollToWorld();
        // This must come before dead is set, as ToggleView refuses to act afterwards.
        if (!thirdPerson) ToggleView();
    }
    if ((bodyActor->animEnded || bodyActor->heldLast) && !bodyActor->RagdollEnabled()) {
        bodyActor->SetRagdoll(1, 0, 0);
        dying = 0;
        // The time starts once the animation is over, not at the moment of the fatal hit.
        respawnTimer = PLAYER_RESPAWN_SECONDS;
    }
    dead = 1;
}

// Brings the player back after death or for a fresh start from the profile, without loading
// anything again. The body model is put away, the controls, view and weapon state are cleared, and
// health and weapons come from the profile.
void PLAYER::ResetForRestart() {
    // Noted before the flags are cleared, because the branch for a player without an active body
    // model needs it.
    const bool wasDown = dead || dying;
    dead = 0;
    dying = 0;
    if (HasBodyModel() && bodyActor->active) {
        Show();
        bodyActor->RemoveFromWorld();
        bodyActor->Hide();
        bodyActor->SetActive(0);
        if (thirdPerson) ToggleView();
        bodyActor->SetRagdoll(1, 0, 0);
    } else if (wasDown) {
        Show();
        if (thirdPerson) ToggleView();
    }
    // Written with a negation so that a NaN, which fails the comparison, is replaced as well.
    if (!(g_Profile.health >= PLAYER_RESTART_HEALTH)) g_Profile.health = PLAYER_RESTART_HEALTH;
    target.health = target.startHealth = g_Profile.health;
    hasLighter = g_Profile.hasLighter ? 1 : 0;
    bobDirection = 1.0f;
    breathLevel = breathRest = 1.0f;
    onLadder = 0;
    useHeld = 0;
    ControlClear(&controls);
    running = 0;
    strafeModifier = 0;
    // Set outright because a living player may also have been in the third person, and the
    // branches above switch the view back only after a death.
    thirdPerson = 0;
    SetFramePosition(cameraFrame, CAMERA_FRAME_FIRST);
    bobPhase = 0.0f;
    pitch = lookYaw = 0.0f;
    ClearWeaponState();
    TakeProfile();
    // The profile's weapons come first, since the slot selected next is taken from the same
    // profile.
    TakeProfileWeapons();
    // A slot outside the table or without a model leaves the fists in the hands.
    if (!SelectWeapon(g_Profile.weaponSlot, 1)) SelectWeapon(FISTS_SLOT, 1);
}

// Writes health, lighter, slot and weapon counts into the given profile. In each slot, slotValue1
// is ownership, slotValue2 the current clip and slotValue3 the clips, with the last two checked by
// TakeProfile on the way back.
void PLAYER::CopyToProfile(PlayerProfile* profile) const {
    if (!profile) return;
    profile->health = target.health;
    profile->hasLighter = hasLighter ? 1 : 0;
    // A save taken while slot 16 is recorded keeps the slot held before it.
    const int32_t slot = profile->weaponSlot == CREATE_WEAPON_LOG_SLOT ? previousSlot : currentSlot;
    if (slot >= 0 && slot < PLAYER_WEAPON_SLOTS) profile->weaponSlot = slot;
    for (int32_t i = 0; i < PLAYER_WEAPON_SLOTS; ++i) {
        profile->slotValue1[i] = weapons[i].owned ? 1 : 0;
        profile->slotValue2[i] = weapons[i].CurrentClip;
        profile->slotValue3[i] = weapons[i].Clips;
    }
}

// Switches the light by adding it to the world or removing it, and lightInWorld records which. A
// player without a light or a world is left unchanged.
void PLAYER::ToggleLight() {
    if (!hasLight || !light || !scene || !scene->world) return;
    if (lightInWorld) {
        RwWorldRemoveLight(scene->world, light);
        lightInWorld = 0;
    } else {
        RwWorldAddLight(scene->world, light);
        lightInWorld = 1;
    }
}

int32_t PLAYER::Destroy() {
    // Done first, while the frame the emitter is tied to still exists.
    if (frame && g_SoundSystem) g_SoundSystem->ReleaseEmitter(frame);
    DestroyWeaponModels();
    for (SoundRecord*& sound : footsteps) {
        if (sound && g_SoundSystem) g_SoundSystem->DestroySound(sound);
        sound = nullptr;
    }
    if (clump) {
        if (light) {
            if (lightInWorld && scene && scene->world) RwWorldRemoveLight(scene->world, light);
            // The light lets go of its frame before either is destroyed, so neither keeps a
            // pointer to the other.
            RwLightSetFrame(light, nullptr);
            RwLightDestroy(light);
            light = nullptr;
        }
        if (lightFrame) {
            RwFrameRemoveChild(lightFrame);
            RwFrameDestroy(lightFrame);
            lightFrame = nullptr;
        }
        lightInWorld = 0;
        hasLight = 0;
        delete bodyActor;
        bodyActor = nullptr;
        // The child frames are taken out of the hierarchy and freed one by one before the clump
        // goes.
        for (RwFrame** child : {&cameraFrame, &aimFrame}) {
            if (*child) {
                RwFrameRemoveChild(*child);
                RwFrameDestroy(*child);
                *child = nullptr;
            }
        }
        if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldRemoveClump(world, clump);
        if (proxy) {
            // The body goes with its atomic.
            RwClumpRemoveAtomic(clump, proxy);
            RwAtomicDestroy(proxy);
            proxy = nullptr;
            body = nullptr;
        }
        RwClumpDestroy(clump);
        clump = nullptr;
        // The frame was the clump's root and went with it, so the pointer is only cleared.
        frame = nullptr;
    }
    Log("Player Destroyed");
    return 1;
}

// Control setters: the shared scheme of the control record.
void PLAYER::Move(float value) { ControlPress(&controls, CF_MOVE, &controls.move, value); }
void PLAYER::StopMove() { ControlRelease(&controls, CF_MOVE, &controls.move); }
void PLAYER::MoveAxis(float value) { ControlPress(&controls, CF_MOVE_AXIS, &controls.moveAxis, value); }
// The value is passed on unchanged, so the caller gives the sign for moving backwards.
void PLAYER::MoveBack(float value) { Move(value); }
void PLAYER::StopMoveBack() { StopMove(); }
void PLAYER::MoveAxisAbs(float value) {
    // The sign is dropped, so both ends of the axis move the same way: -0.4 is recorded as 0.4.
    ControlPress(&controls, CF_MOVE_AXIS, &controls.moveAxis, value < 0.0f ? -value : value);
}
void PLAYER::Turn(float value) { ControlPress(&controls, CF_TURN, &controls.turn, value); }
void PLAYER::StopTurn() { ControlRelease(&controls, CF_TURN, &controls.turn); }
void PLAYER::Strafe(float value) { ControlPress(&controls, CF_STRAFE, &controls.strafe, value); }
void PLAYER::StopStrafe() { ControlRelease(&controls, CF_STRAFE, &controls.strafe); }
// The change is scaled by the last stored step time, so the view turns at the same speed at any
// frame rate.
void PLAYER::LookPitch(float direction) { pitch = ControlLook(pitch, direction * stepTime * LOOK_RATE); }
void PLAYER::EmptyControl() {}
void PLAYER::LookYaw(float direction) { lookYaw = ControlLook(lookYaw, direction * stepTime * LOOK_RATE); }
void PLAYER::ResetLookYaw() { lookYaw = 0.0f; }
void PLAYER::TurnAxis(float value) { ControlTurnAxis(&controls, value); }
// LOOK_RATE is not applied here, so the value itself sets the speed of the turn.
void PLAYER::PitchAxis(float value) { pitch = ControlLook(pitch, value * stepTime); }
void PLAYER::ChargeJump() { ControlChargeJump(&controls, stepTime); }
// Passes on whether the player stands on something; the lift itself is applied by the next
// PreUpdate that finds the request.
void PLAYER::Jump() { ControlJump(&controls, static_cast<int32_t>(onGround), PLAYER_JUMP_MIN_CHARGE); }
