/*
 * Runs the lifts: each loads its cabin, control panel, sounds and floor heights, then carries the
 * player between floors. CreateElevators builds them from the "Elevators" folder, and
 * CreateLiftFromFile attaches each lift's arrivedWord to the doors as their trigger. Update is a
 * small state machine on velocity: at zero it finds the player's floor and waits for a use request
 * or a call, otherwise it moves the lift until the target height is passed. The textures in
 * g_LiftTextures are shared and go when the last lift in g_Elevators is destroyed.
 */
#include "game/level/props/elevator.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/log.h"
#include "app/manager.h"
#include "app/sound/sound_record.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_bbox.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_texture.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/actor.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "game/level/load_clump.h"
#include "game/level/props/door.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/props/static_volume.h"
#include "game/level/scene.h"
#include "platform/physics/rwp_volume.h"
#include "platform/physics/rwp_world.h"

BW_DEFINE_TYPE(ELEVATOR, "ELEVATOR", nullptr, OBJECT::StaticType());

PointerArray<ELEVATOR*> g_Elevators(6);

namespace {

constexpr float ELEVATOR_MASS = 10.0f;
// Serves as the default for a missing floor tag, so a floor height of exactly -1 cannot be used:
// it would end the list.
constexpr float NO_FLOOR = -1.0f;
constexpr uint8_t ATOMIC_RENDER_ONLY = rwATOMICFLAGRENDER;

// The floor-number textures, plain and lit, and the "Open" and "Locked" screens that
// every lift shares; read by the first lift that needs them.
struct LiftTextures {
    RwTexture* floor[ELEVATOR_FLOOR_TEXTURES];
    RwTexture* floorOn[ELEVATOR_FLOOR_TEXTURES];
    RwTexture* open;
    RwTexture* locked;
    bool loaded;
};
LiftTextures g_LiftTextures = {};

RwTexture* ReadLiftTexture(const char* name) {
    char path[1024];
    std::snprintf(path, sizeof(path), "%s\\Elevator\\%s", g_Manager ? g_Manager->texturesFolder : "", name);
    return RwTextureRead(path, nullptr);
}

void LoadLiftTextures() {
    // The flag is set after one pass even if some textures could not be read, so a missing one
    // stays null and is not tried again for each lift.
    if (g_LiftTextures.loaded) return;
    char name[32];
    for (int i = 0; i < ELEVATOR_FLOOR_TEXTURES; ++i) {
        std::snprintf(name, sizeof(name), "Floor%i", i);
        g_LiftTextures.floor[i] = ReadLiftTexture(name);
        std::snprintf(name, sizeof(name), "Floor%iOn", i);
        g_LiftTextures.floorOn[i] = ReadLiftTexture(name);
    }
    g_LiftTextures.open = ReadLiftTexture("Open");
    g_LiftTextures.locked = ReadLiftTexture("Locked");
    g_LiftTextures.loaded = true;
}

// Destroys the shared textures once and forgets them.
void DestroyLiftTextures() {
    for (int i = 0; i < ELEVATOR_FLOOR_TEXTURES; ++i) {
        if (g_LiftTextures.floor[i]) RwTextureDestroy(g_LiftTextures.floor[i]);
        if (g_LiftTextures.floorOn[i]) RwTextureDestroy(g_LiftTextures.floorOn[i]);
    }
    if (g_LiftTextures.open) RwTextureDestroy(g_LiftTextures.open);
    if (g_LiftTextures.locked) RwTextureDestroy(g_LiftTextures.locked);
    // Clears the loaded flag along with the pointers, so the next lift reads the textures afresh.
    g_LiftTextures = {};
}

SoundRecord* LoadLiftSound(const char* name) {
    if (!g_SoundSystem) return nullptr;
    char file[64];
    std::snprintf(file, sizeof(file), "%s", name);
    return g_SoundSystem->LoadSound(file, SOUND_CATEGORY_FLAT, nullptr);
}

void PlayLiftSound(SoundRecord* sound) {
    if (g_SoundSystem && sound) g_SoundSystem->Play(sound, 0);
}

void StopLiftSound(SoundRecord* sound) {
    if (g_SoundSystem && sound) g_SoundSystem->Stop(sound);
}

// Takes the pointer by reference so that it ends up null even when there is no sound system, and a
// second call does nothing.
void DestroyLiftSound(SoundRecord*& sound) {
    if (g_SoundSystem && sound) g_SoundSystem->DestroySound(sound);
    sound = nullptr;
}

struct MaterialSearch {
    const char* textureName;
    RwMaterial* found;
};

// The first material whose texture name matches, ignoring case, wins. Returning the material keeps
// the enumeration going, so the check on found is what stops a later match from replacing it.
RwMaterial* MaterialByTextureCB(RwMaterial* material, void* data) {
    auto* search = static_cast<MaterialSearch*>(data);
    RwTexture* texture = RwMaterialGetTexture(material);
    if (!search->found && texture && strcasecmp(RwTextureGetName(texture), search->textureName) == 0)
        search->found = material;
    return material;
}

RwAtomic* AtomicMaterialCB(RwAtomic* atomic, void* data) {
    if (RwGeometry* geometry = RwAtomicGetGeometry(atomic))
        RwGeometryForAllMaterials(geometry, MaterialByTextureCB, data);
    return atomic;
}

// A given atomic limits the search to that atomic and the clump is then ignored. Null when nothing
// matches or both are null.
RwMaterial* FindMaterial(RwClump* clump, RwAtomic* atomic, const char* textureName) {
    MaterialSearch search = {textureName, nullptr};
    if (atomic)
        AtomicMaterialCB(atomic, &search);
    else if (clump)
        RwClumpForAllAtomics(clump, AtomicMaterialCB, &search);
    return search.found;
}

// Replaces all the flags, so the lift's atomics render but are left out of collision tests; the
// platform is solid through its physics box.
RwAtomic* RenderOnlyCB(RwAtomic* atomic, void*) {
    RwAtomicSetFlags(atomic, ATOMIC_RENDER_ONLY);
    return atomic;
}

}  // namespace

ELEVATOR::ELEVATOR(SCENE* owner)
    : OBJECT(owner),
      actor(nullptr),
      velocity(0.0f),
      currentFloor(0),
      floorCount(0),
      floorHeights(),
      baseHeight(0.0f),
      floorAtomic(nullptr),
      floorFrame(nullptr),
      startSound(nullptr),
      stopSound(nullptr),
      loopSound(nullptr),
      playerAtLift(0),
      playerFloor(0),
      called(0),
      disabled(0),
      controlClump(nullptr),
      controlAtomic(nullptr),
      arrivedWord(0),
      hintShown(0),
      screenMaterial(nullptr),
      appMaterial(nullptr),
      finished(0),
      platformVolume(nullptr) {
    mass = ELEVATOR_MASS;
    // The lift joins g_Elevators before anything is loaded, so one that fails in CreateFromFile
    // must still be deleted to leave the list.
    ELEVATOR* self = this;
    g_Elevators.Add(&self);
}

ELEVATOR::~ELEVATOR() {
    DestroyLiftSound(startSound);
    DestroyLiftSound(stopSound);
    DestroyLiftSound(loopSound);
    // The actor lets go of the clump, which the object destroys.
    delete actor;
    actor = nullptr;
    if (controlClump) {
        if (RwWorld* world = RwClumpGetWorld(controlClump)) RwWorldRemoveClump(world, controlClump);
        RwClumpDestroy(controlClump);
        controlClump = nullptr;
    }
    if (platformVolume) RwpVolumeDestroy(platformVolume);
    platformVolume = nullptr;
    // The screens may show shared textures: they are let go before the textures go.
    if (screenMaterial) RwMaterialSetTexture(screenMaterial, nullptr);
    if (appMaterial) RwMaterialSetTexture(appMaterial, nullptr);
    RemoveFromClassList(g_Elevators, this);
    // The count is tested after this lift has left the list, so 0 means that no other lift needs
    // the textures.
    if (g_Elevators.count == 0) DestroyLiftTextures();
    Log("Destroyed ELEVATOR Object %i", listIndex);
}

// With three floors, 5 becomes 2 and -1 becomes 0. With no floors the result is still 0, so
// callers check floorCount before they use it as an index.
int32_t ELEVATOR::ClampFloor(int32_t floor) const {
    if (floor >= floorCount) floor = floorCount - 1;
    return floor < 0 ? 0 : floor;
}

float ELEVATOR::GetFloorHeight() const { return floorCount > 0 ? floorHeights[ClampFloor(currentFloor)] : 0.0f; }

float ELEVATOR::Height() const { return frame ? RwFrameGetMatrix(frame)->pos.y : 0.0f; }

// To be called after every write to the lift's matrix. The physics box does not follow the frame
// by itself, and the frame is updated first so that the platform's world matrix is current when it
// is copied.
void ELEVATOR::Moved() {
    if (!frame) return;
    FrameMatrixChanged(frame);
    if (platformVolume && floorFrame) {
        const RwpMatrix placed = ToPhysicsMatrix(*RwFrameGetWorldMatrix(floorFrame));
        RwpVolumeSetTransform(platformVolume, &placed);
    }
}

// Puts the lift on a floor at once, without a trip, and stops it. A floor out of range is clamped.
void ELEVATOR::SetFloor(int32_t floor) {
    currentFloor = ClampFloor(floor);
    if (frame) RwFrameGetMatrix(frame)->pos.y = baseHeight + GetFloorHeight();
    Moved();
    velocity = 0.0f;
}

// Lifts the lock that CreateFromFile sets on the hinted level. The index is a position in
// g_Elevators; one out of range is ignored.
void ELEVATOR::EnableByIndex(int32_t index) {
    if (index < 0 || index >= g_Elevators.count) return;
    g_Elevators.data[index]->disabled = 0;
}

// Order matters here: the raise comes before the matrices and baseHeight are saved, and the
// physics box is sized before bbox is enlarged. The platform is required, while the control clump,
// sounds, actor and screens may be missing.
int32_t ELEVATOR::CreateFromFile(const char* folderName, const char* liftName) {
    if (!folderName || !liftName) return 0;
    Log("Creating Elevator %s %s", folderName, liftName);
    char path[2048];
    std::snprintf(path, sizeof(path), "%s%s.dff", folderName, liftName);
    clump = LoadClump(path, 1, 0);
    if (!clump || !RwClumpGetFrame(clump)) return 0;
    std::snprintf(path, sizeof(path), "%s\\Controls\\%s.dff", folderName, liftName);
    controlClump = LoadClump(path, 1, 0);
    std::snprintf(name, sizeof(name), "%s", liftName);
    frame = RwClumpGetFrame(clump);
    collidable = 0;
    visible = 1;
    enabled = 1;
    // Done before baseHeight is taken, so every floor height counts from the raised position.
    if (g_LevelIndex != LIFT_LEVEL_UNRAISED && g_LevelIndex != LIFT_LEVEL_ONE_TRIP) {
        RwFrameGetMatrix(frame)->pos.y += ELEVATOR_RAISE;
        FrameMatrixChanged(frame);
    }
    savedMatrix = *RwFrameGetMatrix(frame);
    startMatrix = savedMatrix;

    floorAtomic = FindAtomicByUserData(clump, "Floor");
    if (!floorAtomic) {
        Log("Using atomic 2 for floor");
        floorAtomic = GetAtomicByIndex(clump, 2);
    }
    floorFrame = floorAtomic ? RwAtomicGetFrame(floorAtomic) : nullptr;
    // A lift without its platform fails before it joins any list.
    if (!floorFrame) return 0;
    // Only the platform is measured, not the whole cabin.
    ResetBox(&bbox);
    BoxGrowth growth = {&bbox, 0};
    GrowBBoxByAtomicCB(floorAtomic, &growth);
    if (!growth.first) return 0;
    // The physics box is given by half sizes: a platform from -1.5 to 1.5 in x gives 1.5.
    const RwpV3d half = {std::fabs(bbox.sup.x - bbox.inf.x) * 0.5f, std::fabs(bbox.sup.y - bbox.inf.y) * 0.5f,
                         std::fabs(bbox.sup.z - bbox.inf.z) * 0.5f};
    platformVolume = RwpBoxCreate(&half);
    if (platformVolume) {
        RwpVolumeSetRestitution(platformVolume, ELEVATOR_RESTITUTION);
        RwpVolumeSetFriction(platformVolume, ELEVATOR_FRICTION);
        if (scene && scene->universe) RwpUniverseAddVolume(scene->universe, platformVolume, 0);
        const RwpMatrix placed = ToPhysicsMatrix(*RwFrameGetWorldMatrix(floorFrame));
        RwpVolumeSetTransform(platformVolume, &placed);
    }
    AddToUpdateList(1);
    // Enlarged only after the physics box was sized: the solid platform keeps its true size, while
    // the box that IsInsideAnyElevator tests reaches up around the riders.
    bbox.sup.y += ELEVATOR_BOX_TOP;
    if (g_LevelIndex == LIFT_LEVEL_HINTED) disabled = 1;
    if (g_LevelIndex != LIFT_LEVEL_HINTED && g_LevelIndex != LIFT_LEVEL_TALL_BOX) {
        bbox.inf.y -= ELEVATOR_BOX_GROW;
        bbox.sup.y += ELEVATOR_BOX_GROW;
        LogVector("Inf ", &bbox.inf.x);
        LogVector("Sup ", &bbox.sup.x);
        // Afterwards inf lies above sup on x and z: -2 to 2 becomes 2 to -2. Code that uses bbox
        // directly has to sort the corners first, as IsInsideAnyElevator does through
        // TransformBoxCorners.
        std::swap(bbox.sup.x, bbox.inf.x);
        std::swap(bbox.sup.z, bbox.inf.z);
    }
    baseHeight = RwFrameGetMatrix(frame)->pos.y;
    floorCount = 0;
    // The floors must be numbered without a gap: tags floor0, floor1 and floor3 give two floors,
    // because the missing floor2 ends the loop.
    for (int i = 0; i < ELEVATOR_MAX_FLOORS; ++i) {
        char key[16];
        std::snprintf(key, sizeof(key), "floor%i", i);
        const float height = GetUserDataValue(clump, key, NO_FLOOR);
        Log("Ele %s = %.2f", key, height);
        if (height == NO_FLOOR) break;
        floorHeights[floorCount++] = height;
    }
    startSound = LoadLiftSound("lift_start.wav");
    stopSound = LoadLiftSound("lift_stop.wav");
    loopSound = LoadLiftSound("liftloop.smx");
    actor = StartClumpActor(scene, clump, folderName, liftName, 1, 0);
    // The clump is added to the world here only when there is no actor.
    if (!actor && scene && scene->world) RwWorldAddClump(scene->world, clump);
    Log("Elevator Created");
    RwClumpForAllAtomics(clump, RenderOnlyCB, nullptr);
    LoadLiftTextures();
    if (controlClump) {
        if (scene && scene->world) RwWorldAddClump(scene->world, controlClump);
        screenMaterial = FindMaterial(controlClump, nullptr, "conscreen");
    }
    controlAtomic = FindAtomicByUserData(clump, "elevatorcontrol");
    if (controlAtomic) appMaterial = FindMaterial(nullptr, controlAtomic, "conapp");
    hintShown = 0;
    return 1;
}

// Shows the highest floor that lies below the lift, so the number changes during a trip: with
// floors at 0, 4 and 8 over the base, a lift at 5 shows 1. If none lies below, currentFloor is
// shown. The lit texture is used while the lift moves.
void ELEVATOR::ShowFloor() {
    if (!screenMaterial) return;
    int32_t shown = currentFloor;
    for (int32_t i = floorCount - 1; i >= 0; --i) {
        if (baseHeight + floorHeights[i] < Height()) {
            shown = i;
            break;
        }
    }
    if (g_LevelIndex == LIFT_LEVEL_ONE_TRIP) shown += 3;
    // Only the numbers 0 to 6 have textures.
    if (shown < 0) shown = 0;
    if (shown >= ELEVATOR_FLOOR_TEXTURES) shown = ELEVATOR_FLOOR_TEXTURES - 1;
    RwTexture* texture = velocity != 0.0f ? g_LiftTextures.floorOn[shown] : g_LiftTextures.floor[shown];
    if (texture) RwMaterialSetTexture(screenMaterial, texture);
}

// A moving lift returns from its own branch, so the code after it runs only for a lift at rest.
// The screen is refreshed before the early returns and so also for a finished lift.
int32_t ELEVATOR::Update(float dt) {
    if (!frame) return 1;
    ShowFloor();
    OBJECT* controlled = LevelLinkControlledObject();
    if (finished || !controlled || !controlled->frame || floorCount == 0) return 1;
    const RwV3d& standing = RwFrameGetMatrix(controlled->frame)->pos;
    if (velocity == 0.0f) {
        playerFloor = 0;
        for (int32_t i = 0; i < floorCount; ++i) {
            // The first floor whose height plus margin exceeds the player's distance from the base
            // wins, which relies on heights that rise with the index. With floors at 0 and 4 and a
            // margin of 1, a player 0.5 up is on floor 0 and one 3 up is on floor 1. If none fits,
            // floor 0 stands.
            if (std::fabs(standing.y - baseHeight) < floorHeights[i] + ELEVATOR_FLOOR_MARGIN) {
                playerFloor = i;
                break;
            }
        }
        // arrivedWord triggers the doors. playerAtLift makes it a single event: the word is set
        // once when lift and player share a floor, and again only after they were apart or a trip
        // was made.
        if (playerFloor != currentFloor) {
            arrivedWord = 0;
            playerAtLift = 0;
        } else if (!playerAtLift) {
            arrivedWord = 1;
            playerAtLift = 1;
        }
    } else {
        playerAtLift = 0;
        if (g_SoundSystem && loopSound && !g_SoundSystem->IsPlaying(loopSound)) PlayLiftSound(loopSound);
        // Only the sign of velocity steers the movement; the rate is ELEVATOR_SPEED.
        const float direction = velocity > 0.0f ? 1.0f : -1.0f;
        RwMatrix* m = RwFrameGetMatrix(frame);
        m->pos.y += direction * dt * ELEVATOR_SPEED;
        // A trip never leaves the lift's floors.
        const int32_t target = ClampFloor(called ? playerFloor : currentFloor + static_cast<int32_t>(velocity));
        const float targetHeight = baseHeight + floorHeights[target];
        // The lift stops once it has passed the target and is set back on it: with a target of 8,
        // a step from 7.95 to 8.05 ends at exactly 8.
        if ((direction < 0.0f && m->pos.y < targetHeight) || (direction > 0.0f && m->pos.y > targetHeight)) {
            m->pos.y = targetHeight;
            // Read before called is cleared below. Only a ride up that the player started finishes
            // a one-trip lift, which then stays put until Respawn.
            const bool tripUp = !called && direction > 0.0f;
            velocity = 0.0f;
            currentFloor = target;
            PlayLiftSound(stopSound);
            StopLiftSound(loopSound);
            called = 0;
            if (tripUp && g_LevelIndex == LIFT_LEVEL_ONE_TRIP) finished = 1;
        }
        Moved();
        if (actor) actor->Update(dt);
        return 1;
    }
    if (!IsWithinHorizontalDistance(&standing, ELEVATOR_USE_RANGE)) return 1;
    // Respawn does not reset hintShown, so the hint appears once for each created lift.
    if (g_LevelIndex == LIFT_LEVEL_HINTED && !hintShown) {
        hintShown = 1;
        LevelLinkSetHudMessage(0, "Press Acion Key inside");
        LevelLinkSetHudMessage(1, "To activate Elevator");
        LevelLinkSetHudMessage(2, "");
        LevelLinkShowHudMessage(ELEVATOR_HINT_SECONDS);
    }
    // On the lift's own floor the player must ask for a trip; on another floor, being within range
    // is enough to call the lift, even a disabled one.
    const int32_t d = playerFloor - currentFloor;
    if (d == 0) {
        if (LevelLinkPlayerUseRequest() && !disabled) {
            // Cleared so that one press starts no more than one trip. A disabled lift leaves the
            // request alone.
            LevelLinkClearPlayerUseRequest();
            if (currentFloor == 0) {
                // On the hinted level the ride up also needs the player's lift flag; without it
                // the press is used up and nothing moves.
                if (g_LevelIndex != LIFT_LEVEL_HINTED || LevelLinkPlayerLiftFlag()) {
                    velocity = ELEVATOR_TRIP;
                    if (appMaterial && g_LiftTextures.open) RwMaterialSetTexture(appMaterial, g_LiftTextures.open);
                }
            } else {
                velocity = -ELEVATOR_TRIP;
            }
        }
    } else {
        // Here velocity gives only the direction; called makes the moving branch take the player's
        // floor as its target.
        called = 1;
        velocity = d > 0 ? 1.0f : -1.0f;
    }
    // The lift was at rest on reaching this point, so a velocity other than zero means that a trip
    // or call has just begun.
    if (velocity != 0.0f) PlayLiftSound(startSound);
    return 1;
}

// Clears disabled too, so after a respawn a lift of the hinted level no longer waits for
// EnableByIndex.
void ELEVATOR::Respawn() {
    playerAtLift = 0;
    called = 0;
    disabled = 0;
    arrivedWord = 0;
    finished = 0;
    velocity = 0.0f;
    SetFloor(ELEVATOR_START_FLOOR);
}

// Uses the platform's current world matrix, so the tested box travels with the lift. A null point
// is inside none.
int32_t IsInsideAnyElevator(const RwV3d* point) {
    if (!point) return 0;
    for (int i = 0; i < g_Elevators.count; ++i) {
        ELEVATOR* lift = g_Elevators.data[i];
        if (!lift || !lift->floorFrame) continue;
        // The corners are sorted again after the turn, so every orientation holds points.
        const RwBBox box = TransformBoxCorners(&lift->bbox, RwFrameGetWorldMatrix(lift->floorFrame));
        if (RwBBoxContainsPoint(&box, point)) return 1;
    }
    return 0;
}

namespace {

// The floor is set only after CreateFromFile succeeds, since it needs baseHeight and the floor
// heights.
void CreateLiftFromFile(SCENE* scene, const char* objectFolder, const char* fileName) {
    char folderName[2048], liftName[260];
    std::snprintf(folderName, sizeof(folderName), "%sElevators\\", objectFolder);
    ItemNameFromFile(fileName, ".", liftName, sizeof(liftName));
    auto* lift = new ELEVATOR(scene);
    if (!lift->CreateFromFile(folderName, liftName)) {
        // The destructor takes it out of every list.
        delete lift;
        return;
    }
    lift->kind = OBJECT_KIND_ELEVATOR;
    lift->SetFloor(ELEVATOR_START_FLOOR);
    // The doors get the address of a word inside the lift, so the lift has to exist for as long as
    // a door reads it.
    DOOR::AssignTriggerByName("elevator", &lift->arrivedWord);
}

}  // namespace

// The list and the shared textures are reset before the scan, so the first new lift reads the
// textures again. Returns 1 even when no lift was made.
int CreateElevators(SCENE* scene, const char* objectFolder) {
    if (!objectFolder) objectFolder = "";
    Log("Loading Elevator Objects");
    g_Elevators.Free();
    DestroyLiftTextures();
    ScanAndCreate(objectFolder, "Elevators\\", "CreateElevators:Could not find any Models at %s",
                  [&](const char* fileName) { CreateLiftFromFile(scene, objectFolder, fileName); });
    return 1;
}
