/*
 * Places items in the level, shows them only near the camera and hands them to whoever touches
 * them. A pickup is built in one of three ways: from a placement file and a keyword, from a
 * matrix, or around an existing atomic. All three measure a box once; Update then moves the item
 * in and out of the world by camera distance and tests that box against the controlled object. The
 * enabled flag ends this: collecting or removing an item clears it, and Update does nothing until
 * Respawn or SpawnKey sets it again.
 */
#include "game/level/props/pickups.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/level_link.h"
#include "game/level/load_clump.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"

BW_DEFINE_TYPE(PICKUPS, "PICKUPS", nullptr, OBJECT::StaticType());

PointerArray<PICKUPS*> g_Pickups(6);

namespace {

constexpr float PICKUP_MASS = 10.0f;
constexpr RwRGBA RED = {255, 0, 0, 255};
constexpr RwRGBA GREEN = {0, 255, 0, 255};
constexpr RwRGBA YELLOW = {255, 255, 0, 255};
constexpr RwRGBA BLUE = {0, 0, 255, 255};
constexpr RwRGBA MAGENTA = {255, 0, 255, 255};
constexpr uint8_t ATOMIC_COLLIDE_RENDER = rwATOMICFLAGCOLLIDE | rwATOMICFLAGRENDER;
constexpr const char* KEYCARD_MODEL = "keycard";
constexpr const char* MAP_DIGITS[] = {"1", "2", "3", "4"};

// The first row whose keyword occurs anywhere in the name wins, so the row order matters.
// "gamerifle" contains both "game" and "rifle"; the "game" row stands first and gives kind 19,
// where the other order would give 11. The search is case-sensitive, so names must come in lower
// case.
constexpr PickupKeyword KEYWORDS[] = {
    {"shotgun", "PumpShotgun", 9, RED},   {"double", "DoubleShotgun", 8, RED},
    {"game", "Rifle", 19, RED},           {"rifle", "Rifle", 11, RED},
    {"dynamite", "Dynamite", 14, RED},    {"lighter", "Lighter", 6, RED},
    {"bat", "BaseballBat", 7, RED},       {"pistol", "Pistol", 10, RED},
    {"spray", "SprayCan", 5, RED},        {"m16", "M16", 12, RED},
    {"bow", "Crossbow", 13, RED},         {"pork", "PorkChopObject", 15, RED},
    {"device", "DigitalDevice", 16, RED}, {"key", "Key", 1, GREEN},
    {"clue", "HintScroll", 0, YELLOW},    {"map", "HintScroll", 0, YELLOW},
    {"jerky", "JerkyHealth", 3, BLUE},    {"moonshine", "Jug", 4, MAGENTA},
    {"winch", "Winch", 17, RED},          {"catapult", "Cowtipult", 18, RED},
};

RwAtomic* SetCollideRenderCB(RwAtomic* atomic, void*) {
    RwAtomicSetFlags(atomic, ATOMIC_COLLIDE_RENDER);
    return atomic;
}

RwV3d FramePosition(RwFrame* frame) { return RwFrameGetWorldMatrix(frame)->pos; }

}  // namespace

const PickupKeyword* FindPickupKeyword(const char* source) {
    if (!source) return nullptr;
    for (const PickupKeyword& row : KEYWORDS) {
        if (std::strstr(source, row.keyword)) return &row;
    }
    return nullptr;
}

// The key card is answered before the table is searched, and a kind found in neither place falls
// back to red. Where rows share a kind, as "clue" and "map" share 0, the first one decides; both
// are yellow.
RwRGBA PickupGlowColour(int32_t kind) {
    if (kind == PICKUP_KIND_KEYCARD) return GREEN;
    for (const PickupKeyword& row : KEYWORDS) {
        if (row.kind == kind) return row.glow;
    }
    return RED;
}

PICKUPS::PICKUPS(SCENE* owner)
    : OBJECT(owner), PickupKind(0), shared(0), wrappedAtomic(nullptr), reserved(0), mapNumber(0), model(nullptr) {
    clump = nullptr;
    frame = nullptr;
    collidable = 0;
    visible = 0;
    mass = PICKUP_MASS;
}

PICKUPS::~PICKUPS() {
    Log("DEAD PICKUP");
    RemoveFromClassList(g_Pickups, this);
    // The glow and any emitters follow the pickup's frames.
    if (clump) LevelLinkRemoveClumpEffects(clump);
    if (frame) LevelLinkRemoveEmittersOfFrame(frame);
    // Only a clone that this pickup made is destroyed. The clump held by model stays, since other
    // pickups may be cloned from it, and a wrapped atomic is merely let go.
    if (clump && !shared) {
        if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldRemoveClump(world, clump);
        RwClumpDestroy(clump);
    }
    clump = nullptr;
    frame = nullptr;
    wrappedAtomic = nullptr;
    collidable = 0;
    visible = 0;
    Log("Destroyed PICKUPS Object %i", listIndex);
}

// CreateAt leaves clump null and keeps an atomic instead, so the atomic is asked first; LeaveWorld
// and EnterWorld choose in the same order.
int32_t PICKUPS::InWorld() const {
    if (wrappedAtomic) return RwAtomicGetWorld(wrappedAtomic) ? 1 : 0;
    return clump && RwClumpGetWorld(clump) ? 1 : 0;
}

void PICKUPS::LeaveWorld() {
    if (wrappedAtomic) {
        if (RwWorld* world = RwAtomicGetWorld(wrappedAtomic)) RwWorldRemoveAtomic(world, wrappedAtomic);
    } else if (clump) {
        if (RwWorld* world = RwClumpGetWorld(clump)) RwWorldRemoveClump(world, clump);
    }
}

void PICKUPS::EnterWorld() {
    // Respawn and SpawnKey call this without looking whether the item is already in the world; the
    // InWorld test keeps it from being added twice.
    if (!scene || !scene->world || InWorld()) return;
    if (wrappedAtomic)
        RwWorldAddAtomic(scene->world, wrappedAtomic);
    else if (clump)
        RwWorldAddClump(scene->world, clump);
}

// An empty box is left as it is, so that callers can still tell by BoxHasPoints that the model had
// no vertices. With addPosition, a box from x -1 to 1 on a frame at x 50 becomes 49 to 51, and the
// margin then widens it on each side. The frame must therefore be in place before the call.
void PICKUPS::BoxAroundModel(RwClump* source, int32_t addPosition) {
    ResetBox(&bbox);
    GrowBoxOverClump(source, &bbox);
    if (addPosition && frame && BoxHasPoints(&bbox)) {
        const RwV3d p = FramePosition(frame);
        bbox.sup = {bbox.sup.x + p.x, bbox.sup.y + p.y, bbox.sup.z + p.z};
        bbox.inf = {bbox.inf.x + p.x, bbox.inf.y + p.y, bbox.inf.z + p.z};
    }
    if (!BoxHasPoints(&bbox)) return;
    bbox.sup = {bbox.sup.x + PICKUP_BOX_MARGIN, bbox.sup.y + PICKUP_BOX_MARGIN, bbox.sup.z + PICKUP_BOX_MARGIN};
    bbox.inf = {bbox.inf.x - PICKUP_BOX_MARGIN, bbox.inf.y - PICKUP_BOX_MARGIN, bbox.inf.z - PICKUP_BOX_MARGIN};
}

int32_t PICKUPS::CreateFromModel(const char* path, const char* keywordSource, const char* itemName) {
    shared = 0;
    const PickupKeyword* row = FindPickupKeyword(keywordSource);
    if (!row || !path) return 0;
    PickupKind = row->kind;
    // Without an item name the keyword source serves as one. It ends up in folder, the text that
    // Collect and the by-name methods look at.
    const char* item = itemName ? itemName : keywordSource;
    mapNumber = 0;
    // The digits are tried from 1 to 4 and the first one found anywhere in the item decides:
    // "map3" gives 3, "map21" gives 1. A map with none of them keeps 0.
    if (std::strcmp(row->keyword, "map") == 0) {
        for (int i = 0; i < 4; ++i) {
            if (std::strstr(item, MAP_DIGITS[i])) {
                mapNumber = i + 1;
                break;
            }
        }
    }
    model = AddRootModel(row->model);
    char modelPath[1536];
    std::snprintf(modelPath, sizeof(modelPath), "%s\\Objects\\%s.dff", g_Manager ? g_Manager->modelsFolder : "",
                  row->model);
    Log("Point Use Model %s", modelPath);
    std::snprintf(name, sizeof(name), "%s", path);
    std::snprintf(folder, sizeof(folder), "%s", item);
    if (!model || !model->clump) return 0;
    // The placement file only says where the item stands; what is shown is a clone of the model
    // that the keyword chose.
    RwClump* placement = LoadClump(path, 1, 0);
    if (!placement) {
        Log("No pClump");
        return 0;
    }
    // When creation fails after this point, the clone is left to the destructor, which destroys it
    // because shared is 0.
    clump = RwClumpClone(model->clump);
    RwFrame* placementFrame = RwClumpGetFrame(placement);
    if (!clump || !RwClumpGetFrame(clump) || !placementFrame) {
        if (clump && !placementFrame) Log("No Model Frame");
        RwClumpDestroy(placement);
        return 0;
    }
    TakePlacementStart(placement, placementFrame, &startMatrix, 1);

    PlaceObjectInWorld(this, &startMatrix);
    RwClumpForAllAtomics(clump, SetCollideRenderCB, nullptr);
    ScanAtomicUserData(name);
    savedMatrix = *RwFrameGetMatrix(frame);
    BoxAroundModel(clump, 1);
    if (!BoxHasPoints(&bbox)) {
        // A model without vertices would leave a box that overlaps everything.
        Log("ERROR: Pickup model %s has no vertices", modelPath);
        return 0;
    }
    LogVector("Inf ", &bbox.inf.x);
    LogVector("Sup ", &bbox.sup.x);
    AddToUpdateList(1);
    Log("Created PICKUPS %s", path);
    return 1;
}

int32_t PICKUPS::CreateKeyCard(const RwMatrix* matrix, int32_t pickupKind) {
    shared = 0;
    PickupKind = pickupKind;
    if (pickupKind == PICKUP_KIND_KEYCARD) {
        model = AddRootModel(KEYCARD_MODEL);
        std::snprintf(name, sizeof(name), "%s", KEYCARD_MODEL);
        std::snprintf(folder, sizeof(folder), "%s", KEYCARD_MODEL);
    }
    if (!matrix || !model || !model->clump) return 0;
    clump = RwClumpClone(model->clump);
    if (!clump || !RwClumpGetFrame(clump)) return 0;
    PlaceObjectInWorld(this, matrix);
    startMatrix = *matrix;
    savedMatrix = *RwFrameGetMatrix(frame);
    BoxAroundModel(clump, 1);
    if (!BoxHasPoints(&bbox)) return 0;
    AddToUpdateList(1);
    return 1;
}

int32_t PICKUPS::CreateAt(RwAtomic* atomic, int32_t pickupKind) {
    if (!atomic || !RwAtomicGetFrame(atomic)) return 0;
    // The atomic is used as it stands and not cloned: the pickup works with the atomic's own
    // frame, and shared marks that there is no clump of its own to destroy.
    wrappedAtomic = atomic;
    clump = nullptr;
    PickupKind = pickupKind;
    shared = 1;
    frame = RwAtomicGetFrame(atomic);
    startMatrix = *RwFrameGetMatrix(frame);
    savedMatrix = startMatrix;
    collidable = 1;
    visible = 1;
    enabled = 1;
    ResetBox(&bbox);
    BoxGrowth growth = {&bbox, 0};
    GrowBBoxByAtomicCB(atomic, &growth);
    if (growth.first) {
        bbox.sup = {bbox.sup.x + PICKUP_BOX_MARGIN, bbox.sup.y + PICKUP_BOX_MARGIN, bbox.sup.z + PICKUP_BOX_MARGIN};
        bbox.inf = {bbox.inf.x - PICKUP_BOX_MARGIN, bbox.inf.y - PICKUP_BOX_MARGIN, bbox.inf.z - PICKUP_BOX_MARGIN};
    }
    LogVector("Inf ", &bbox.inf.x);
    LogVector("Sup ", &bbox.sup.x);
    AddToUpdateList(1);
    LevelLinkAddCorona(frame, &enabled, &RED, 0, nullptr);
    return 1;
}

// The player code is told first, then the kind's own effects follow. The last two steps hold for
// each kind: the item leaves the world and is disabled, which keeps the next Update from
// collecting it again.
void PICKUPS::Collect(OBJECT* controlled) {
    (void)controlled;
    LevelLinkPlayerOnPickup(PickupKind);
    switch (PickupKind) {
    case PICKUP_KIND_KEY:
        LevelLinkFoundKey(folder, 1);
        // For a key, folder holds the name of its file, so a key from "mansion.dff" raises this
        // event as well.
        if (std::strstr(folder, "mansion")) LevelLinkOnHitEvent(MANSION_KEY_EVENT);
        break;
    case PICKUP_KIND_WINCH:
        LevelLinkStartSequence(WINCH_SEQUENCE);
        LevelLinkSetWinchFound();
        g_Profile.winchFound = 1;
        break;
    case PICKUP_KIND_LIGHTER: LevelLinkPlayerSetHasLighter(); break;
    case PICKUP_KIND_MOONSHINE:
        // Voice, text and save belong to this one save point. Raising it by 1 means that a second
        // jug no longer matches and is just taken.
        if (g_Profile.savePoint == MOONSHINE_SAVE_POINT) {
            LevelLinkPlayPlayerVoice(0);
            LevelLinkShowMissionText(MOONSHINE_MISSION_TEXT);
            g_Profile.savePoint = MOONSHINE_SAVE_POINT + 1;
            SaveProfile();
        }
        break;
    case PICKUP_KIND_CLUE:
        LevelLinkSetHudMessage(0, "Found a Map");
        LevelLinkSetHudMessage(1, "Press 'TAB' to view Maps");
        LevelLinkSetHudMessage(2, "");
        LevelLinkShowHudMessage(PICKUP_MESSAGE_SECONDS);
        // One map, whatever its number, marks all the entries of mapFound.
        for (int32_t& found : g_Profile.mapFound)
            found = 1;
        break;
    case PICKUP_KIND_GAME_RIFLE: LevelLinkPlayerSelectWeapon(GAME_RIFLE_SLOT, 0); break;
    default: break;
    }
    LeaveWorld();
    enabled = 0;
}

int32_t PICKUPS::Update(float) {
    if (!enabled || !frame) return 1;
    const RwV3d position = FramePosition(frame);
    RwFrame* cameraFrame = scene && scene->camera ? RwCameraGetFrame(scene->camera) : nullptr;
    if (cameraFrame) {
        const RwV3d eye = FramePosition(cameraFrame);
        // Camera distance decides whether the item is in the world. A frozen one is not brought
        // in, but it is still taken out when the camera moves away.
        if (::IsWithinDistance(&position, &eye, PICKUP_NEAR_CAMERA)) {
            if (!InWorld() && !frozen) {
                EnterWorld();
                visible = 1;
            }
        } else if (InWorld()) {
            LeaveWorld();
            visible = 0;
        }
        // When fewer definitions are loaded than the glow's index needs, the last one is used:
        // with a single definition that is index 0.
        const int32_t defs = LevelLinkParticleDefCount();
        if (defs > 0 && ::IsWithinDistance(&position, &eye, PICKUP_GLOW_RANGE)) {
            const RwRGBA colour = PickupGlowColour(PickupKind);
            LevelLinkSpawnParticleDef(defs > PICKUP_GLOW_DEF ? PICKUP_GLOW_DEF : defs - 1, &position, PICKUP_GLOW_SCALE,
                                      &colour);
        }
    }
    OBJECT* controlled = LevelLinkControlledObject();
    // Leaving the world by distance cleared visible above, so an item taken out that way cannot be
    // collected even when something touches its box.
    if (!visible || !controlled) return 1;
    const int32_t onFoot = controlled->kind == OBJECT_KIND_PLAYER;
    // The player on foot takes everything but the catapult, a vehicle only the catapult.
    if (onFoot == (PickupKind == PICKUP_KIND_CATAPULT)) return 1;
    RwBBox box;
    if (!ObjectWorldBox(controlled, &box) || !BoxesOverlap(&box, &bbox)) return 1;
    if (onFoot) {
        Collect(controlled);
        return 1;
    }
    g_Profile.catapultFound = 1;
    LevelLinkShowCatapult(controlled, 1);
    LeaveWorld();
    enabled = 0;
    return 1;
}

// Only a pickup with a clump of its own comes back; one around an atomic is switched off instead.
void PICKUPS::Respawn() {
    if (wrappedAtomic) {
        visible = 0;
        enabled = 0;
        return;
    }
    EnterWorld();
    visible = 1;
    enabled = 1;
}

// The name alone decides; the item need not be near or visible. CollectByName stops at the first
// pickup that answers 1, so of two with the same name only the first is taken.
int32_t PICKUPS::CollectIfNamed(const char* itemName, int32_t show) {
    // Item names are the files' lower-cased names; the callers may spell them capitalised.
    if (!itemName || strcasecmp(folder, itemName) != 0) return 0;
    LevelLinkFoundKey(folder, show);
    LeaveWorld();
    enabled = 0;
    return 1;
}

void PICKUPS::CollectByName(const char* itemName) {
    for (int i = 0; i < g_Pickups.count; ++i) {
        PICKUPS* pickup = g_Pickups.data[i];
        if (pickup && pickup->CollectIfNamed(itemName, 0)) return;
    }
}

// Unlike CollectIfNamed, this compares the name with its case, goes on after a match and reports
// nothing as found, so each clump pickup of that name disappears silently.
void PICKUPS::RemoveByName(const char* itemName) {
    if (!itemName) return;
    for (int i = 0; i < g_Pickups.count; ++i) {
        PICKUPS* pickup = g_Pickups.data[i];
        if (!pickup || pickup->wrappedAtomic || std::strcmp(pickup->folder, itemName) != 0) continue;
        pickup->LeaveWorld();
        pickup->visible = 0;
        pickup->enabled = 0;
    }
}

// Reverses RemoveByName and also brings back an item that was already collected, as only the name
// is tested. If the camera is out of range, the next Update takes the model out of the world
// again.
void PICKUPS::SpawnKey(const char* itemName) {
    if (!itemName) return;
    for (int i = 0; i < g_Pickups.count; ++i) {
        PICKUPS* pickup = g_Pickups.data[i];
        if (!pickup || pickup->wrappedAtomic || std::strcmp(pickup->folder, itemName) != 0) continue;
        pickup->EnterWorld();
        pickup->visible = 1;
        pickup->enabled = 1;
    }
}

namespace {

// One pickup folder: its search and path patterns, the keyword source (null: the file
// name cut at the first digit or dot) and whether the item name is the file's name.
struct PickupFolder {
    const char* pattern;
    const char* pathFormat;
    const char* keywordSource;
    bool itemFromFile;
};

// A null keyword source takes the kind from the file name: "pistol2.dff" is cut to "pistol", which
// gives kind 10 and also serves as the item name. In the "Keys" folder the keyword is fixed, so
// "mansion.dff" gets the kind of "key", 1, and the item name "mansion".
constexpr PickupFolder FOLDERS[] = {
    {"%sGuns\\*.dff", "%sGuns\\%s", nullptr, false},   {"%sKeys\\*.dff", "%sKeys\\%s", "key", true},
    {"%sMaps\\*.dff", "%sMaps\\%s", "map", true},      {"%sMoonshine\\*.dff", "%sMoonShine\\%s", "moonshine", false},
    {"%sJerky\\*.dff", "%sJerky\\%s", "jerky", false}, {"%sWinch\\*.dff", "%sWinch\\%s", "winch", false},
};
constexpr PickupFolder CATAPULT_FOLDER = {"%sCowtipult\\*.dff", "%sCowtipult\\%s", "catapult", false};

struct PickupScan {
    SCENE* scene;
    const char* objectFolder;
    const PickupFolder* folder;
};

void CreatePickupFromFile(const char* fileName, void* data) {
    const auto* scan = static_cast<const PickupScan*>(data);
    char path[2048];
    std::snprintf(path, sizeof(path), scan->folder->pathFormat, scan->objectFolder, fileName);
    char source[260], item[260];
    const char* keywordSource = scan->folder->keywordSource;
    if (!keywordSource) {
        ItemNameFromFile(fileName, "0123456789.", source, sizeof(source));
        keywordSource = source;
    }
    const char* itemName = nullptr;
    if (scan->folder->itemFromFile) {
        ItemNameFromFile(fileName, ".", item, sizeof(item));
        itemName = item;
    }
    auto* pickup = new PICKUPS(scan->scene);
    if (!pickup->CreateFromModel(path, keywordSource, itemName)) {
        delete pickup;
        return;
    }
    pickup->kind = OBJECT_KIND_PICKUPS;
    // A pickup joins the list only once it is complete; one that failed was deleted above, so the
    // scan leaves no half-built entry for the by-name methods to find.
    g_Pickups.Add(&pickup);
}

}  // namespace

int CreatePickups(SCENE* scene, const char* objectFolder) {
    if (!objectFolder) objectFolder = "";
    g_Pickups.Free();
    Log("Loading Trick Ring Objects");
    char pattern[2048];
    for (const PickupFolder& folder : FOLDERS) {
        std::snprintf(pattern, sizeof(pattern), folder.pattern, objectFolder);
        PickupScan scan = {scene, objectFolder, &folder};
        if (ForEachPlacementFile(pattern, CreatePickupFromFile, &scan) == 0) {
            Log("CreatePickups:Could not find any Models at %s", pattern);
            return 1;
        }
    }
    // The catapult is placed only while it has not been found and the save point is still below
    // the limit. The number of files is not looked at here, so a level without that folder just
    // has no catapult.
    if (g_Profile.catapultFound == 0 && g_Profile.savePoint < CATAPULT_LAST_SAVE_POINT) {
        std::snprintf(pattern, sizeof(pattern), CATAPULT_FOLDER.pattern, objectFolder);
        PickupScan scan = {scene, objectFolder, &CATAPULT_FOLDER};
        ForEachPlacementFile(pattern, CreatePickupFromFile, &scan);
    }
    return 1;
}
