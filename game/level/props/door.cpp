/*
 * Runs hinged doors, which are turned by code, and animated doors, which play a clip through an
 * actor. Both kinds load their parts with LoadModel and end in FinishCreate, which measures the
 * door, makes its physics box and sets up the panel screens. The loaders then give keys, trigger
 * words and global pointers by name, which must come after loading because LoadModel clears the
 * lock. Each frame Update handles the lock, the box and the distance test, then passes control to
 * Swing or UpdateAnimated. All doors share one list and two screen textures.
 */
#include "game/level/props/door.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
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
#include "game/level/props/link_trigger.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/props/static_volume.h"
#include "game/level/scene.h"
#include "platform/physics/rwp_volume.h"
#include "platform/physics/rwp_world.h"

BW_DEFINE_TYPE(DOOR, "DOOR", nullptr, OBJECT::StaticType());

// Each door adds itself on construction and removes itself on destruction. The ByName functions
// walk this list, and the shared screens are freed when it becomes empty.
PointerArray<DOOR*> g_Doors(6);
DOOR* g_MansionDoor = nullptr;
DOOR* g_NukeDoor = nullptr;
DOOR* g_FarmHouseDoor = nullptr;
// Doors keep a pointer to such a word and read it every update: nonzero asks them to open, zero to
// close. One word can therefore drive several doors at once.
int32_t g_GateDoorTrigger = 0;
int32_t g_NukeDoorTrigger = 0;

namespace {

constexpr float DOOR_MASS = 10.0f;
constexpr float DOOR_BOX_THICKNESS = 1.0f;
constexpr float DOOR_RESTITUTION = 0.1f;
constexpr float DOOR_FRICTION = 0.2f;
constexpr uint8_t ATOMIC_COLLIDE_RENDER = rwATOMICFLAGCOLLIDE | rwATOMICFLAGRENDER;
constexpr uint8_t ATOMIC_RENDER_ONLY = rwATOMICFLAGRENDER;
// Keys and trigger words that the door loader gives doors by name.
constexpr const char* BARN_KEY_DOORS[] = {"barn1", "barn2", "right0", "gate1"};
constexpr int32_t BARN_KEY = 1;
constexpr const char* GATE_TRIGGER_DOORS[] = {"left3", "right3", "gate0left", "gate0right"};
constexpr const char* CELL_DOOR = "cellb";
constexpr const char* JAIL_CELL_DOOR = "cellmain";
constexpr const char* FARM_HOUSE_DOOR = "house0";
constexpr int32_t CELL_KEY = 4;
constexpr int32_t ALARM_DOOR_LEVEL = 5;
// Story doors: save points and mission texts they set when they open.
constexpr int32_t BARN_SAVE_POINT = 7;
constexpr int32_t BARN_MISSION_TEXT = 8;
constexpr int32_t CELL_SAVE_POINT = 12;
constexpr int32_t CELL_MISSION_TEXT = 15;
// Past the mansion the storm fades out over this many seconds of its timer and the
// hydrants' water turns back from red to clear.
constexpr int32_t MANSION_SAVE_POINT = 13;
constexpr float MANSION_STORM_FADE_SECONDS = 15.0f;
constexpr float MANSION_STORM_FADING = 1.0f;
constexpr RwRGBA MANSION_WATER_COLOUR = {220, 220, 230, 255};
// Animated doors: the big doors locked at the start of their levels, and the level-1
// doors that one trigger word opens.
constexpr int32_t BIG_DOOR_LEVEL_A = 6;
constexpr const char* BIG_DOOR_A = "bigdoor1";
constexpr int32_t BIG_DOOR_LEVEL_B = 7;
constexpr const char* BIG_DOOR_B = "bigdoor4";
constexpr int32_t NUKE_DOOR_LEVEL = 1;
// A respawned animated door runs its shut pose this long to settle.
constexpr float DOOR_RESPAWN_SETTLE_SECONDS = 5.0f;

// Shared by all doors with panels and read by the first door that needs them.
RwTexture* g_DoorScreenLocked = nullptr;
RwTexture* g_DoorScreenOpen = nullptr;

RwTexture* ReadDoorTexture(const char* name) {
    char path[1024];
    std::snprintf(path, sizeof(path), "%s\\Door\\%s", g_Manager ? g_Manager->texturesFolder : "", name);
    return RwTextureRead(path, nullptr);
}

// Destroys the shared screens once and forgets them.
void DestroyDoorScreens() {
    if (g_DoorScreenLocked) RwTextureDestroy(g_DoorScreenLocked);
    if (g_DoorScreenOpen) RwTextureDestroy(g_DoorScreenOpen);
    g_DoorScreenLocked = nullptr;
    g_DoorScreenOpen = nullptr;
}

struct ScreenSearch {
    RwMaterial* found;
};

// Keeps the first material whose texture name contains "conscreen". It returns the material even
// after a match, because a null return would end the walk; later materials are passed over by the
// found test.
RwMaterial* ScreenMaterialCB(RwMaterial* material, void* data) {
    auto* search = static_cast<ScreenSearch*>(data);
    RwTexture* texture = RwMaterialGetTexture(material);
    if (search->found || !texture) return material;
    char lowered[64];
    ItemNameFromFile(RwTextureGetName(texture), "", lowered, sizeof(lowered));
    if (std::strstr(lowered, "conscreen")) search->found = material;
    return material;
}

RwAtomic* ScreenAtomicCB(RwAtomic* atomic, void* data) {
    if (RwGeometry* geometry = RwAtomicGetGeometry(atomic)) RwGeometryForAllMaterials(geometry, ScreenMaterialCB, data);
    return atomic;
}

RwMaterial* FindScreenMaterial(RwClump* panel) {
    ScreenSearch search = {nullptr};
    if (panel) RwClumpForAllAtomics(panel, ScreenAtomicCB, &search);
    return search.found;
}

RwAtomic* SetAtomicFlagsCB(RwAtomic* atomic, void* data) {
    RwAtomicSetFlags(atomic, *static_cast<uint8_t*>(data));
    return atomic;
}

// Takes the pointer by reference so that it is null afterwards and a second call does nothing. The
// clump leaves its world before it is destroyed.
void DropClump(RwClump*& clump) {
    if (!clump) return;
    if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldRemoveClump(world, clump);
    RwClumpDestroy(clump);
    clump = nullptr;
}

RwClump* LoadPart(const char* format, const char* folderName, const char* doorName) {
    char path[2048];
    std::snprintf(path, sizeof(path), format, folderName, doorName);
    return LoadClump(path, 1, 0);
}

}  // namespace

float MatrixHeadingDegrees(const RwMatrix* matrix) { return HeadingAngle(matrix); }

DOOR::DOOR(SCENE* owner)
    : OBJECT(owner),
      isOpen(0),
      targetAngle(-DOOR_SWING),
      moving(0),
      angle(0.0f),
      direction(0.0f),
      actor(nullptr),
      trigger(nullptr),
      locked(0),
      keyIndex(DOOR_NO_KEY),
      panelA(nullptr),
      panelB(nullptr),
      openSound(nullptr),
      closeSound(nullptr),
      controlClump(nullptr),
      closeTimer(0.0f),
      screenMaterialA(nullptr),
      screenMaterialB(nullptr),
      screenShowsLocked(0),
      firstUpdate(1),
      savedLocked(0),
      savedOpen(0),
      doorVolume(nullptr) {
    mass = DOOR_MASS;
    // The door is listed before it has loaded anything, so a door whose loading fails must be
    // deleted to leave the list.
    DOOR* self = this;
    g_Doors.Add(&self);
}

DOOR::~DOOR() {
    if (g_SoundSystem) {
        if (openSound) g_SoundSystem->DestroySound(openSound);
        if (closeSound) g_SoundSystem->DestroySound(closeSound);
    }
    openSound = closeSound = nullptr;
    // The actor lets go of the clump, which the object destroys.
    delete actor;
    actor = nullptr;
    // The screen materials belong to the panel clumps, so the shared textures have to be taken off
    // them before the panels are destroyed below.
    if (screenMaterialA) RwMaterialSetTexture(screenMaterialA, nullptr);
    if (screenMaterialB) RwMaterialSetTexture(screenMaterialB, nullptr);
    DropClump(panelA);
    DropClump(panelB);
    DropClump(controlClump);
    if (doorVolume) {
        // bodyArg tells whether the box is in the universe at the moment. If it is, it must be
        // taken out before the volume is destroyed.
        if (bodyArg && scene && scene->universe) RwpUniverseRemoveVolume(scene->universe, doorVolume);
        RwpVolumeDestroy(doorVolume);
    }
    doorVolume = nullptr;
    bodyArg = 0;
    // The level's special doors die with it.
    if (g_MansionDoor == this) g_MansionDoor = nullptr;
    if (g_NukeDoor == this) g_NukeDoor = nullptr;
    if (g_FarmHouseDoor == this) g_FarmHouseDoor = nullptr;
    RemoveFromClassList(g_Doors, this);
    // Tested after this door has left the list, so the last door sees a count of zero and frees
    // the textures.
    if (g_Doors.count == 0) DestroyDoorScreens();
    Log("Destroyed DOOR Object %i", uniqueId);
}

// A substring test, so one word can match several doors: "gate0" fits both "gate0left" and
// "gate0right". A null word matches nothing.
int32_t DOOR::NameMatches(const char* match) const {
    if (!match) return 0;
    char lowered[260];
    ItemNameFromFile(match, "", lowered, sizeof(lowered));
    return std::strstr(name, lowered) ? 1 : 0;
}

// Stores the address and not the value, so the word must live as long as the door does.
int32_t DOOR::AssignTrigger(const char* match, int32_t* word) {
    if (!NameMatches(match)) return 0;
    Log("Assign Door Trigger %s", match);
    trigger = word;
    return 1;
}

// Giving a key also locks the door. Update unlocks it as soon as that key has been found.
void DOOR::SetKey(const char* match, int32_t key) {
    if (!NameMatches(match)) return;
    keyIndex = key;
    locked = 1;
}

// Writes the state directly: no sound is played and OnOpened does not run, so the story does not
// move on.
void DOOR::SetClosed(const char* match, int32_t closed) {
    if (!NameMatches(match)) return;
    if (closed) {
        isOpen = 0;
        angle = 0.0f;
        targetAngle = -DOOR_SWING;
    } else {
        isOpen = 1;
        angle = DOOR_SWING;
        targetAngle = DOOR_SWING;
        direction = -1.0f;
        moving = 1;
    }
}

int32_t DOOR::AssignTriggerByName(const char* match, int32_t* word) {
    for (int i = 0; i < g_Doors.count; ++i)
        g_Doors.data[i]->AssignTrigger(match, word);
    return 1;
}

int32_t DOOR::SetKeyByName(const char* match, int32_t key) {
    for (int i = 0; i < g_Doors.count; ++i)
        g_Doors.data[i]->SetKey(match, key);
    return 1;
}

int32_t DOOR::SetClosedByName(const char* match, int32_t closed) {
    for (int i = 0; i < g_Doors.count; ++i)
        g_Doors.data[i]->SetClosed(match, closed);
    return 1;
}

void DOOR::ShowScreens(int32_t showLocked) {
    RwTexture* texture = showLocked ? g_DoorScreenLocked : g_DoorScreenOpen;
    if (texture) {
        if (screenMaterialA) RwMaterialSetTexture(screenMaterialA, texture);
        if (screenMaterialB) RwMaterialSetTexture(screenMaterialB, texture);
    }
    // Set even when there is no texture or panel. Update compares this flag with the lock, so
    // otherwise a door without screens would call this again every frame.
    screenShowsLocked = showLocked;
}

// Both flag sets keep the render bit, so the door stays visible while its atomics stop or start
// colliding.
void DOOR::SetCollision(int32_t on) {
    uint8_t flags = on ? ATOMIC_COLLIDE_RENDER : ATOMIC_RENDER_ONLY;
    if (clump) RwClumpForAllAtomics(clump, SetAtomicFlagsCB, &flags);
}

void DOOR::PlaySound(SoundRecord* sound) {
    if (g_SoundSystem && sound && frame) g_SoundSystem->PlayAttached(sound, frame);
}

// Only the door model itself is required; a missing panel or control part stays null and the door
// works without it. The lock and the motion state are reset here, so anything a caller sets on
// them must come afterwards. The control clump joins the world at once, the two panels only in
// FinishCreate.
int32_t DOOR::LoadModel(const char* folderName, const char* doorName, int32_t withControls) {
    if (!folderName || !doorName) return 0;
    firstUpdate = 1;
    isOpen = moving = locked = 0;
    angle = direction = 0.0f;
    char path[2048];
    std::snprintf(path, sizeof(path), "%s%s.dff", folderName, doorName);
    clump = LoadClump(path, 1, 0);
    if (!clump || !RwClumpGetFrame(clump)) return 0;
    if (withControls) {
        panelA = LoadPart("%s\\Controls\\%sA.dff", folderName, doorName);
        panelB = LoadPart("%s\\Controls\\%sB.dff", folderName, doorName);
        controlClump = LoadPart("%s\\Controls\\Control%s.dff", folderName, doorName);
        if (controlClump && scene && scene->world) RwWorldAddClump(scene->world, controlClump);
    }
    ItemNameFromFile(doorName, "", name, sizeof(name));
    return 1;
}

int32_t DOOR::FinishCreate() {
    frame = RwClumpGetFrame(clump);
    collidable = 1;
    visible = 1;
    enabled = 1;
    SetCollision(collidable);
    savedMatrix = *RwFrameGetMatrix(frame);
    // The shut pose. Swing computes every later pose from it, so the callers must have placed the
    // clump before they come here.
    startMatrix = savedMatrix;
    ResetBox(&bbox);
    if (!GrowBoxOverClump(clump, &bbox)) return 0;
    extents[0] = std::fabs(bbox.sup.x - bbox.inf.x);
    extents[1] = std::fabs(bbox.sup.y - bbox.inf.y);
    extents[2] = std::fabs(bbox.sup.z - bbox.inf.z);
    // The box is centred on the hinge and reaches the door's width on both sides.
    RwpV3d half = {DOOR_BOX_THICKNESS * 0.5f, extents[1] * 0.5f, extents[2]};
    // The wider horizontal side is taken as the door's width. A door 0.2 by 2 by 1.5 gets half
    // sizes (0.5, 1, 1.5): the thickness is fixed at 1, the height is halved, and the width is
    // used whole because the hinge is the centre.
    if (extents[2] <= extents[0]) half = {extents[0], extents[1] * 0.5f, DOOR_BOX_THICKNESS * 0.5f};
    doorVolume = RwpBoxCreate(&half);
    if (doorVolume) {
        RwpVolumeSetRestitution(doorVolume, DOOR_RESTITUTION);
        RwpVolumeSetFriction(doorVolume, DOOR_FRICTION);
        const RwpMatrix placed = ToPhysicsMatrix(*RwFrameGetWorldMatrix(frame));
        RwpVolumeSetTransform(doorVolume, &placed);
    }
    // The box exists but is not in the universe yet; UpdatePhysicsBox adds it when it is needed.
    bodyArg = 0;
    // With a control part, bbox describes that part from here on. This has to follow the measuring
    // above, which needs the door's own box.
    if (controlClump) {
        ResetBox(&bbox);
        GrowBoxOverClump(controlClump, &bbox);
    }
    if (g_LevelIndex >= DOOR_PANEL_LEVEL) {
        if (!g_DoorScreenLocked) g_DoorScreenLocked = ReadDoorTexture("Locked");
        if (!g_DoorScreenOpen) g_DoorScreenOpen = ReadDoorTexture("Open");
        // A panel that already has a world is left alone, so it is not added twice.
        for (RwClump* panel : {panelA, panelB}) {
            if (panel && scene && scene->world && !RwClumpGetWorld(panel)) RwWorldAddClump(scene->world, panel);
        }
        screenMaterialA = FindScreenMaterial(panelA);
        screenMaterialB = FindScreenMaterial(panelB);
        ShowScreens(locked);
    }
    AddToUpdateList(1);
    // ShowScreens sets this too, but it is not called on levels below DOOR_PANEL_LEVEL.
    screenShowsLocked = locked;
    return 1;
}

int32_t DOOR::CreateFromFile(const char* folderName, const char* doorName) {
    // Hinged doors look for control parts only from the panel level on; animated doors always do.
    if (!LoadModel(folderName, doorName, g_LevelIndex >= DOOR_PANEL_LEVEL)) return 0;
    if (std::strstr(name, "air") && g_SoundSystem) {
        char open[] = "trailoropen.wav", close[] = "trailorclose.wav";
        openSound = g_SoundSystem->LoadPositionalSound(open);
        closeSound = g_SoundSystem->LoadPositionalSound(close);
    }
    PlaceObjectInWorld(this, nullptr);
    if (!FinishCreate()) return 0;
    Log("Created DOOR %s", name);
    return 1;
}

int32_t DOOR::CreateAnimated(const char* folderName, const char* doorName) {
    if (!folderName || !doorName) return 0;
    Log("Creating Animated Door %s %s", folderName, doorName);
    if (!LoadModel(folderName, doorName, 1)) return 0;
    if (g_SoundSystem) {
        char lift[] = "liftdooropen.wav", tech[] = "techdooropen.wav";
        // Opening and closing use the same recording, chosen by whether the name contains "elev".
        char* sound = std::strstr(name, "elev") ? lift : tech;
        openSound = g_SoundSystem->LoadPositionalSound(sound);
        closeSound = g_SoundSystem->LoadPositionalSound(sound);
    }
    // With its animation the actor places the clump; without one the clump joins the
    // world as it is.
    actor = StartClumpActor(scene, clump, folderName, doorName, 0, 1);
    if (!actor && scene && scene->world) RwWorldAddClump(scene->world, clump);
    if (!FinishCreate()) return 0;
    if ((g_LevelIndex == BIG_DOOR_LEVEL_A && std::strstr(name, BIG_DOOR_A)) ||
        (g_LevelIndex == BIG_DOOR_LEVEL_B && std::strstr(name, BIG_DOOR_B))) {
        locked = 1;
        screenShowsLocked = 1;
    }
    Log("  *************   door  %s", name);
    return 1;
}

int32_t DOOR::Load(const void* record, int32_t reuse) {
    const int32_t loaded = OBJECT::Load(record, reuse);
    if (clump) RwClumpForAllAtomics(clump, HideAtomicCB, nullptr);
    return loaded;
}

// Keeps the box in the universe only while the door is shut and the controlled object is in range.
// bodyArg follows each successful add and each removal, so neither is done twice, and a failed add
// is tried again on the next update. The transform is set once at creation, which suits a box that
// is present only for a shut door.
void DOOR::UpdatePhysicsBox() {
    RwpUniverse* universe = scene ? scene->universe : nullptr;
    if (!doorVolume || !universe) return;
    OBJECT* controlled = LevelLinkControlledObject();
    const bool wanted = controlled && controlled->frame && !isOpen &&
                        IsWithinDistance(&RwFrameGetMatrix(controlled->frame)->pos, DOOR_BOX_RANGE);
    if (wanted && !bodyArg) {
        if (RwpUniverseAddVolume(universe, doorVolume, 0)) bodyArg = 1;
    } else if (!wanted && bodyArg) {
        RwpUniverseRemoveVolume(universe, doorVolume);
        bodyArg = 0;
    }
}

// Story effects of a hinged door, run once by Swing at the moment of opening; animated doors do
// not come through here. The barn door only raises the save point, so 5 becomes 7 while 9 stays 9.
// The cell door sets its save point whatever the old value was.
void DOOR::OnOpened() {
    if (std::strstr(name, "barnright0")) {
        // The second ride's scene opens the barn too, at the save point after the barn's:
        // the story only moves on here, never back.
        if (g_Profile.savePoint < BARN_SAVE_POINT) {
            g_Profile.savePoint = BARN_SAVE_POINT;
            SaveProfile();
            LevelLinkShowMissionText(BARN_MISSION_TEXT);
        }
    } else if (std::strstr(name, CELL_DOOR)) {
        LevelLinkShowMissionText(CELL_MISSION_TEXT);
        g_Profile.savePoint = CELL_SAVE_POINT;
        SaveProfile();
        LevelLinkCellDoorOpened();
    }
    if (this == g_MansionDoor) {
        // The mansion is done: the story goes back to the save point it left for it. The
        // door opened before the mansion's event (the story elsewhere) keeps the story's
        // save point: the stored one is then only the record's default.
        g_Profile.mansionVisited = 1;
        if (g_Profile.savePoint == MANSION_SAVE_POINT) g_Profile.savePoint = g_Profile.returnSavePoint;
        SaveProfile();
        // A nonzero fadingOut means a fade is already under way, and opening the door again must
        // not restart its timer.
        if (scene && scene->weatherOn && scene->fadingOut == 0.0f) {
            scene->weather.timer = MANSION_STORM_FADE_SECONDS;
            scene->fadingOut = MANSION_STORM_FADING;
            LevelLinkHydrantColourTransition(&MANSION_WATER_COLOUR, MANSION_STORM_FADE_SECONDS);
        }
    }
}

void DOOR::Swing(float dt, OBJECT* controlled, int32_t near) {
    if (moving) {
        // The speed is the target angle per second, so a full swing takes one second whatever its
        // size. With a target of -80 and dt = 0.05 each step is -4, and 20 steps open the door.
        // The sign travels with the step, which is why the end test below has a case for each
        // side.
        const float step = dt * targetAngle;
        if (direction > 0.0f) {
            angle += step;
            if ((targetAngle > 0.0f && angle >= targetAngle) || (targetAngle < 0.0f && angle <= targetAngle)) {
                angle = targetAngle;
                moving = 0;
            }
        } else {
            angle -= step;
            // Shut once the angle reaches or passes 0 on the way back from the target.
            if (angle * targetAngle <= 0.0f) {
                angle = 0.0f;
                moving = 0;
            }
        }
        const RwV3d yAxis = {0.0f, 1.0f, 0.0f};
        RwMatrix* m = RwFrameGetMatrix(frame);
        // Turned from the start heading by the whole angle each time, so rounding does not build
        // up. Replacing the matrix loses its position, and the next line restores it.
        RwMatrixRotate(m, &yAxis, MatrixHeadingDegrees(&startMatrix) + angle, rwCOMBINEREPLACE);
        m->pos = startMatrix.pos;
        FrameMatrixChanged(frame);
    }
    // While its word is zero, a door with a trigger stops here and does not react to anyone near
    // it. A running closeTimer holds an open door until the time is up.
    if (trigger && *trigger == 0) {
        if (isOpen && closeTimer <= 0.0f) {
            PlaySound(closeSound);
            moving = 1;
            SetCollision(1);
            targetAngle = -targetAngle;
            direction = -1.0f;
            isOpen = 0;
        }
        return;
    }
    const int32_t triggered = trigger && *trigger != 0;
    // An open door without a trigger is never closed by this method; it returns here on every
    // later update.
    if (!(near || triggered) || isOpen) return;
    // A door with a control part also needs the use button, however near the player is.
    if (controlClump && !LevelLinkPlayerUseRequest()) return;
    const RwMatrix* m = RwFrameGetMatrix(frame);
    const RwV3d& player = RwFrameGetMatrix(controlled->frame)->pos;
    RwV3d away = {m->pos.x - player.x, m->pos.y - player.y, m->pos.z - player.z};
    const float length = std::sqrt(away.x * away.x + away.y * away.y + away.z * away.z);
    if (length > 0.0f) away = {away.x / length, away.y / length, away.z / length};
    // The side of approach picks the swing. With right = (1, 0, 0), the door at x = 10 and the
    // player at x = 8, the dot product is 1 and the door takes DOOR_SWING; from x = 12 it is -1
    // and the door goes the other way. A player exactly on the hinge gives 0 and the negative
    // swing.
    targetAngle = m->right.x * away.x + m->right.y * away.y + m->right.z * away.z > 0.0f ? DOOR_SWING : -DOOR_SWING;
    SetCollision(0);
    moving = 1;
    direction = 1.0f;
    isOpen = 1;
    PlaySound(openSound);
    if (controlClump) {
        // The press is used up, so it does not count again on the next update.
        LevelLinkClearPlayerUseRequest();
        closeTimer = DOOR_CONTROL_OPEN_SECONDS;
    }
    OnOpened();
}

int32_t DOOR::Update(float dt) {
    if (!frame) return 1;
    // The loaders set locks after the door is created, so the starting state is final only at the
    // first update. Respawn goes back to this copy.
    if (firstUpdate) {
        firstUpdate = 0;
        savedLocked = locked;
        savedOpen = isOpen;
    }
    if (locked) {
        if (!screenShowsLocked) ShowScreens(1);
        // A negative keyIndex means no key opens the door, and the lock must then be cleared from
        // elsewhere. When the key is found, the same update goes on and may already open the door.
        if (keyIndex >= 0 && LevelLinkKeyFound(keyIndex)) locked = 0;
    }
    // Comes before the test for enabled and locked, so a locked door still gets its box and blocks
    // the way.
    UpdatePhysicsBox();
    if (!enabled || locked) return 1;
    if (screenShowsLocked) ShowScreens(0);
    OBJECT* controlled = LevelLinkControlledObject();
    if (!LevelLinkPlayer() || !controlled || !controlled->frame) return 1;
    if (closeTimer > 0.0f) closeTimer -= dt;
    const RwV3d& at = RwFrameGetMatrix(controlled->frame)->pos;
    int32_t near;
    if (controlClump && RwClumpGetFrame(controlClump)) {
        const RwV3d& control = RwFrameGetWorldMatrix(RwClumpGetFrame(controlClump))->pos;
        // Takes the control's height, so only the horizontal distance counts: a player 3 units
        // below the panel is as near as one level with it.
        const RwV3d level = {at.x, control.y, at.z};
        near = ::IsWithinDistance(&control, &level, DOOR_CONTROL_NEAR);
    } else {
        near = IsWithinHorizontalDistance(&at, controlled->kind == OBJECT_KIND_PLAYER ? DOOR_NEAR : DOOR_NEAR_VEHICLE);
    }
    if (actor) {
        UpdateAnimated(dt, near);
    } else {
        Swing(dt, controlled, near);
    }
    return 1;
}

// Unlike Swing, this does not call OnOpened, so an animated door changes no save point. The timer
// starts only for doors with a control part.
void DOOR::OpenAnimated() {
    PlaySound(openSound);
    direction = 1.0f;
    moving = 1;
    isOpen = 1;
    LevelLinkClearPlayerUseRequest();
    SetCollision(0);
    actor->PlayForward();
    actor->HoldLastFrame();
    if (controlClump) closeTimer = DOOR_CONTROL_OPEN_SECONDS;
    ShowScreens(0);
}

// The collision comes back in the same call, since there is no closing movement to wait for.
void DOOR::CloseAnimated() {
    // Back to the first frame: the door is shut at once.
    actor->HoldFirstFrame();
    moving = 1;
    direction = -1.0f;
    isOpen = 0;
    SetCollision(1);
    PlaySound(closeSound);
    closeTimer = 0.0f;
    ShowScreens(1);
}

void DOOR::UpdateAnimated(float dt, int32_t near) {
    if (moving) {
        actor->Update(dt);
        // A press made while the door is still moving is dropped, so it cannot act once the clip
        // has ended.
        LevelLinkClearPlayerUseRequest();
        if (ActorAnimationStopped(actor)) moving = 0;
    }
    if (isOpen) {
        const int32_t released = trigger && *trigger == 0;
        // A released trigger closes the door even with time left on the timer. Otherwise the timer
        // must fall below zero: with 0.01 left and dt = 0.03 it reaches -0.02 and the door closes.
        // A door without controls keeps it at 0, so only its trigger can close it.
        if (released || closeTimer < 0.0f) CloseAnimated();
        return;
    }
    // With a trigger the distance plays no part. The use request on the next line can only hold a
    // door back, not open one.
    int32_t opens = trigger ? *trigger != 0 : near;
    if (controlClump && !LevelLinkPlayerUseRequest()) opens = 0;
    if (opens) OpenAnimated();
}

// Goes back to the state copied at the first update. An animated door is put straight into its
// shut pose and unlocked, except for the two big doors, which are locked again. A hinged door only
// gets new numbers here; moving = 1 makes the next Swing write them to the frame.
void DOOR::Respawn() {
    locked = savedLocked;
    screenShowsLocked = savedLocked;
    moving = 1;
    if (actor) {
        locked = 0;
        actor->PlayAnim(0);
        actor->HoldFirstFrame();
        actor->Show(1);
        actor->AddToWorld();
        actor->SetActive(1);
        actor->Update(DOOR_RESPAWN_SETTLE_SECONDS);
        SetCollision(1);
        angle = direction = 0.0f;
        isOpen = 0;
        closeTimer = 0.0f;
        moving = 0;
        if ((g_LevelIndex == BIG_DOOR_LEVEL_A && std::strstr(name, BIG_DOOR_A)) ||
            (g_LevelIndex == BIG_DOOR_LEVEL_B && std::strstr(name, BIG_DOOR_B)))
            locked = 1;
    } else if (!savedOpen) {
        angle = 0.0f;
        // Direction 0 takes the closing branch of Swing. With a target of -80 and dt = 0.05 the
        // angle goes from 0 to 4, the product is -320, and so the angle snaps to 0 and the frame
        // returns to its start pose.
        direction = 0.0f;
        isOpen = 0;
        targetAngle = -DOOR_SWING;
    } else {
        direction = -1.0f;
        angle = DOOR_SWING;
        targetAngle = DOOR_SWING;
        isOpen = 1;
    }
}

namespace {

void CreateDoorFromFile(SCENE* scene, const char* objectFolder, const char* fileName) {
    char folderName[2048], doorName[260];
    std::snprintf(folderName, sizeof(folderName), "%sDoors\\", objectFolder);
    ItemNameFromFile(fileName, ".", doorName, sizeof(doorName));
    auto* door = new DOOR(scene);
    if (!door->CreateFromFile(folderName, doorName)) {
        delete door;
        Log("Failed to create Door %s", doorName);
        return;
    }
    // If several doors match, the last one loaded is the one the global keeps.
    if (std::strstr(door->name, "mansion")) {
        g_MansionDoor = door;
        door->locked = 0;
    }
    if (std::strstr(door->name, FARM_HOUSE_DOOR)) g_FarmHouseDoor = door;
    door->kind = OBJECT_KIND_DOOR;
    // Each call tests the name itself, so running through the whole list changes only a door that
    // matches.
    for (const char* match : BARN_KEY_DOORS)
        door->SetKey(match, BARN_KEY);
    for (const char* match : GATE_TRIGGER_DOORS)
        door->AssignTrigger(match, &g_GateDoorTrigger);
    // The word belongs to the level and may be absent; the door then gets no trigger from here.
    if (int32_t* jailCell = LevelLinkJailCellWord()) door->AssignTrigger(JAIL_CELL_DOOR, jailCell);
    door->SetKey(CELL_DOOR, CELL_KEY);
    // Locked without a key, so finding a key does not open it.
    if (g_LevelIndex == ALARM_DOOR_LEVEL && std::strstr(door->name, "alarm")) door->locked = 1;
}

void CreateAnimDoorFromFile(SCENE* scene, const char* objectFolder, const char* fileName) {
    char folderName[2048], doorName[260];
    std::snprintf(folderName, sizeof(folderName), "%sAnimDoors\\", objectFolder);
    ItemNameFromFile(fileName, ".", doorName, sizeof(doorName));
    auto* door = new DOOR(scene);
    if (!door->CreateAnimated(folderName, doorName)) {
        delete door;
        return;
    }
    door->kind = OBJECT_KIND_DOOR;
    // Elsewhere the lock set by CreateAnimated must stay, so the function leaves before the line
    // that clears it.
    if (g_LevelIndex != NUKE_DOOR_LEVEL) return;
    if (std::strstr(door->name, "nuke")) {
        door->trigger = &g_NukeDoorTrigger;
        g_NukeDoor = door;
    }
    // The same word as the nuke door's, so these doors open and close together with it.
    if (std::strstr(door->name, "big")) door->trigger = &g_NukeDoorTrigger;
    door->locked = 0;
}

}  // namespace

int CreateDoorObjects(SCENE* scene, const char* objectFolder) {
    if (!objectFolder) objectFolder = "";
    Log("Loading Door Objects");
    // The list and the special pointers are emptied before loading, because the new doors register
    // themselves while they are built. The animated doors are loaded last and join the same list.
    g_Doors.Free();
    DestroyDoorScreens();
    g_MansionDoor = nullptr;
    g_NukeDoor = nullptr;
    g_FarmHouseDoor = nullptr;
    ScanAndCreate(objectFolder, "Doors\\", "CreateDoorObjects:Could not find any Models at %s",
                  [&](const char* fileName) { CreateDoorFromFile(scene, objectFolder, fileName); });
    CreateAnimDoors(scene, objectFolder);
    return 1;
}

int CreateAnimDoors(SCENE* scene, const char* objectFolder) {
    if (!objectFolder) objectFolder = "";
    Log("Loading AnimDoor Objects");
    ScanAndCreate(objectFolder, "AnimDoors\\", "CreateAnimDoors:Could not find any Models at %s",
                  [&](const char* fileName) { CreateAnimDoorFromFile(scene, objectFolder, fileName); });
    return 1;
}
