// The hand-over of control between the player on foot, the drivable cars and the swamp
// boat: getting in (with the key table that gates the vehicles), finding a free spot to
// step out of a car, blocking the controls around dialogues and sequences, the camera of
// each controlled kind, and the level events that trigger zones and key pickups raise.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/plugins/rw_collision.h"
#include "game/effects/hydrant_spray_effect.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/props/door.h"
#include "game/level/props/trigger.h"
#include "game/level/scene.h"
#include "game/play/control_flags.h"
#include "game/play/gamemode.h"
#include "game/play/play_link.h"
#include "game/play/player/player.h"
#include "game/play/profile_flags.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/swampboat.h"
#include "game/play/vehicles/truck.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"

namespace {

// The scene's camera definitions by the kind of the object under control.
constexpr int32_t CAMERA_DEF_PLAYER = 0;
constexpr int32_t CAMERA_DEF_CAR = 23;
constexpr int32_t CAMERA_DEF_TRUCK = 29;
constexpr int32_t CAMERA_DEF_CATAPULT = 30;
constexpr int32_t CAMERA_DEF_BOAT = 39;

// Getting in: vehicles within this many units, standing at most this fast.
constexpr int32_t ENTER_REACH = 4;
// The speed is compared without its sign, so a car rolling backwards faster than this cannot be
// entered either.
constexpr float ENTER_MAX_SPEED = 1.0f;
constexpr float BOAT_REACH = 4.0f;
// Stepping out: the side spots lie this far to the right and left, the front and back ones
// this far ahead and behind; a triangle nearer than the spot blocks it.
constexpr float EXIT_SIDE = 2.0f;
constexpr float EXIT_END = 4.0f;
// Leaving the boat at a dock: the player stands this far right of and above the boat.
constexpr float DOCK_STEP_RIGHT = 2.5f;
constexpr float DOCK_STEP_UP = 0.5f;

constexpr int32_t KNOCKDOWNS_TO_EJECT = 4;
constexpr float MESSAGE_SECONDS = 5.0f;
constexpr float BRIDGE_MESSAGE_SECONDS = 10.0f;

// Sequences the hand-over starts.
constexpr int32_t SEQUENCE_GET_IN = 1;
constexpr int32_t SEQUENCE_GET_OUT = 2;
constexpr int32_t SEQUENCE_BOARD = 3;
constexpr int32_t SEQUENCE_DOCK = 4;
constexpr int32_t SEQUENCE_JEEPB = 5;
constexpr int32_t SEQUENCE_TOWN_HALL = 10;

// Story save points.
constexpr int32_t SP_TRUCK_KEY = 2;
constexpr int32_t SP_FIRST_DRIVE = 3;
constexpr int32_t SP_BRIDGE_OUT = 4;
constexpr int32_t SP_JEEPB_READY = 5;  // at or below: the JeepB starts its sequence
constexpr int32_t SP_JAIL = 10;
// The last save point at which the town's jail event still fires; the event then stores SP_JAIL,
// one higher, so a second hit is refused.
constexpr int32_t SP_JAIL_LAST = 9;
constexpr int32_t SP_MANSION = 13;
constexpr int32_t SP_BOAT = 15;

// Mission titles.
constexpr int32_t TITLE_TRUCK_RIDE = 3;
constexpr int32_t TITLE_FIRST_DRIVE = 4;
constexpr int32_t TITLE_BOAT = 16;
constexpr int32_t TITLE_RESCUE = 100;

// Levels.
constexpr int32_t LEVEL_TOWN = 0;
constexpr int32_t LEVEL_FARM = 1;
constexpr int32_t LEVEL_RESCUE = 7;
constexpr int32_t RESCUE_LIVES = 10;

// Vehicle slots and key entries.
constexpr int32_t SLOT_TRUCK = 0;
constexpr int32_t SLOT_JEEPB = 1;
constexpr int32_t KEY_TRUCK = 0;
constexpr int32_t KEY_JEEPB = 3;
constexpr int32_t KEY_BOAT = 5;
// A vehicle with this key index opens without a key. It is tested before the index is used on the
// key table, where -1 would fall outside the entries.
constexpr int32_t NO_KEY = -1;
// The position in this list is the key's number, so the order must match KEY_TRUCK (0),
// MANSION_DOOR_KEY (2), KEY_JEEPB (3) and KEY_BOAT (5). The names are lower case because FoundKey
// lower-cases what it looks up.
const char* const KEY_NAMES[] = {"truckkey", "doorbarn0", "mansionkey", "jeepbkey", "jailkey", "swampboatkey0"};

// Voices of the events.
constexpr int32_t VOICE_FIRST_DRIVE = 24;
constexpr int32_t VOICE_BRIDGE = 8;
constexpr int32_t SHERIFF_VOICE_JAIL = 2;

// Challenge offers.
constexpr float CHALLENGE_SECONDS = 60.0f;
constexpr float RACE_SECONDS = 600.0f;
// This kind and the next carry on the numbering of ChallengeKind, which ends at 3.
constexpr int32_t CHALLENGE_RACE = 5;
constexpr int32_t CHALLENGE_GHOSTS = 4;
constexpr float JAIL_RUN_SECONDS = 8.5f;

// The mansion's storm.
constexpr float MANSION_STORM_SECONDS = 30.0f;
constexpr RwRGBA MANSION_FIRST_COLOUR = {0, 0, 0, 255};
constexpr RwRGBA MANSION_SECOND_COLOUR = {0, 0, 32, 255};
constexpr int32_t MANSION_DOOR_KEY = 2;

// Trigger zones raise their number plus this.
constexpr int32_t EVENT_BASE = 100;

// The runtime type check makes the cast valid. It also takes null, so callers can pass an empty
// vehicle slot and test only the result.
CAR* CarIn(VEHICLE* vehicle) {
    return vehicle && vehicle->GetType()->IsKindOf(CAR::StaticType()) ? static_cast<CAR*>(vehicle) : nullptr;
}

// A vehicle without a physics car stands still.
float VehicleSpeed(VEHICLE* vehicle) {
    CAR* car = CarIn(vehicle);
    return car && car->physicsCar ? std::fabs(RwpCarGetSpeed(car->physicsCar)) : 0.0f;
}

// Answers false and leaves the output untouched for a missing object or one without a frame, so
// the position may be read only after a true result.
bool FramePosition(const ObjectLink* object, RwV3d* out) {
    if (!object || !object->frame) return false;
    *out = RwFrameGetLTM(object->frame)->pos;
    return true;
}

float Distance(const RwV3d& a, const RwV3d& b) {
    const RwV3d d = {a.x - b.x, a.y - b.y, a.z - b.z};
    return std::sqrt(RwV3dDotProduct(&d, &d));
}

RwV3d Offset(const RwV3d& at, const RwV3d& axis, float by) {
    return {at.x + axis.x * by, at.y + axis.y * by, at.z + axis.z * by};
}

// The nearest triangle crossed by a line, as a squared distance from the line's start,
// among those below the bound.
struct ExitProbe {
    // The search point and the smallest squared distance so far, which starts at the bound. Only a
    // triangle closer than the bound can lower it, and SpotIsFree reads that drop as "blocked".
    RwV3d start;
    float nearest;
};

// The world calls this for the triangles that the line crosses. The distance is measured to the
// closest point of the whole triangle, not to the crossing itself, so a wall met at a slant counts
// as nearer than where the line cuts it.
RwIntersection* NearestCrossing(RwIntersection* intersection, RwWorldSector*, RwCollTriangle* triangle, RwReal,
                                void* data) {
    auto* probe = static_cast<ExitProbe*>(data);
    RwV3d onTriangle;
    const float d2 = ClosestPointOnTriangle(triangle->vertices[0], triangle->vertices[1], triangle->vertices[2],
                                            &triangle->normal, &probe->start, &onTriangle);
    if (d2 < probe->nearest) probe->nearest = d2;
    // Returning the intersection keeps the walk going; a null would end it at the first triangle,
    // which need not be the nearest.
    return intersection;
}

// True when nothing of the world lies within the bound (a squared distance) of the start
// along the line to the spot.
bool SpotIsFree(RwWorld* world, const RwV3d& start, const RwV3d& spot, float bound) {
    // Without a world there is nothing to hit, so the first spot tried is taken.
    if (!world) return true;
    RwIntersection line{};
    line.type = rwINTERSECTLINE;
    line.t.line = {start, spot};
    ExitProbe probe{start, bound};
    RwCollisionWorldForAllIntersections(world, &line, NearestCrossing, &probe);
    // The value still equals the bound when no triangle came closer. For a side spot the bound is
    // 2 * 2 = 4: a wall 1.5 away lowers it to 2.25 and blocks the spot.
    return !(probe.nearest < bound);
}

// Moves an object's frame, and its physics body with it, onto the matrix at rest.
void TeleportObject(OBJECT* object, const RwMatrix* matrix) {
    if (!object || !object->frame || !matrix) return;
    *RwFrameGetMatrix(object->frame) = *matrix;
    RwMatrixUpdate(RwFrameGetMatrix(object->frame));
    RwFrameMarkDirty(object->frame);
    // The velocities are cleared because the body would otherwise carry its old motion on from the
    // new place, and its bounds are updated because they still describe the old one.
    if (RwpBody* body = object->body) {
        body->linearVelocity = {0.0f, 0.0f, 0.0f};
        body->angularVelocity = {0.0f, 0.0f, 0.0f};
        RwpBodyUpdateBounds(body);
    }
}

void ClearVehicleControls(VEHICLE* vehicle) {
    vehicle->controls.flags = 0;
    vehicle->controls.move = 0.0f;
    vehicle->controls.turn = 0.0f;
}

// Blocking and releasing control both clear what the player and every vehicle were asked
// to do; they differ only in whether the vehicles hold their handbrake or let go.
void ClearAllControls(PLAYER* player, VEHICLE* const* vehicles, int32_t count, bool holdVehicles) {
    // The pitch and look angle are cleared with the movement, since a stored input keeps its value
    // until something writes it again.
    if (player) {
        ControlFlags& c = player->controls;
        c.flags = 0;
        c.move = c.turn = c.moveAxis = c.turnAxis = 0.0f;
        player->pitch = player->lookYaw = 0.0f;
    }
    for (int32_t i = 0; i < count; ++i) {
        VEHICLE* vehicle = vehicles[i];
        if (!vehicle) continue;
        ClearVehicleControls(vehicle);
        if (holdVehicles) {
            vehicle->Handbrake(1.0f);
        } else {
            vehicle->ReleaseBrake();
        }
    }
}

void PlayOnce(SoundRecord* sound) {
    if (sound && g_SoundSystem) g_SoundSystem->Play(sound, 0);
}

}  // namespace

// Sets the flag and clears the inputs once. The vehicles are left on their handbrake, so
// ReleaseControl has to follow before they can roll freely.
void GAMEMODE::BlockControl() {
    Log("CONTROL BLOCKED");
    controlBlocked = 1;
    ClearAllControls(player, vehicles, GAME_VEHICLE_SLOTS, true);
}

void GAMEMODE::ReleaseControl() {
    Log("CONTROL RELEASED");
    controlBlocked = 0;
    ClearAllControls(player, vehicles, GAME_VEHICLE_SLOTS, false);
}

void GAMEMODE::UpdateCameraMode(int32_t reset) {
    OBJECT* object = Controlled();
    if (!scene || !object) return;
    // The reset goes through the player's definition and updates the view once from the object's
    // present matrix. It does not decide the final camera: the choice by kind below still follows
    // and replaces the selection.
    if (reset) {
        scene->SelectCamera(CAMERA_DEF_PLAYER, 0);
        if (object->frame) scene->UpdateCamera(RwFrameGetLTM(object->frame), nullptr, 1.0f, 1, 0);
    }
    if (object->kind == OBJECT_KIND_TRUCK) {
        // The profile's catapult flag drives both the truck's model and its camera, so the two
        // agree: 30 with the catapult, 29 without it.
        const int32_t fitted = ProfileCatapultFlag() ? 1 : 0;
        static_cast<TRUCK*>(object)->ShowCatapult(fitted);
        scene->SelectCamera(fitted ? CAMERA_DEF_CATAPULT : CAMERA_DEF_TRUCK, 0);
        // The catapult view takes the alternates of the cameras that have one.
        if (g_CameraManager) g_CameraManager->altCamera = fitted;
    } else if (object->kind == OBJECT_KIND_SWAMPBOAT) {
        scene->SelectCamera(CAMERA_DEF_BOAT, 0);
    } else {
        scene->SelectCamera(CAMERA_DEF_CAR, 0);
    }
}

// One action both enters and leaves, depending on what is controlled. On foot it looks for a
// vehicle, in the boat it works only while dockIndex is not 0, and in a car it looks for a free
// spot.
void GAMEMODE::UseVehicle() {
    OBJECT* object = Controlled();
    if (!object) return;
    if (object->kind == OBJECT_KIND_PLAYER) {
        UseVehicleOnFoot();
    } else if (object->kind == OBJECT_KIND_SWAMPBOAT) {
        if (dockIndex != 0) SwitchControl(0);
    } else if (CarIn(static_cast<VEHICLE*>(object))) {
        LeaveCar(object);
    }
}

// Looks through the vehicle slots in order for the nearest slow vehicle that the player may open,
// and tries the swamp boat only when none was found. SwitchControl then does the hand-over itself.
void GAMEMODE::UseVehicleOnFoot() {
    RwV3d at;
    if (!player || !FramePosition(player, &at)) return;
    int32_t best = ENTER_REACH;
    int32_t candidate = -1;
    for (int32_t i = 0; i < GAME_VEHICLE_SLOTS; ++i) {
        VEHICLE* vehicle = vehicles[i];
        RwV3d where;
        if (!vehicle || !FramePosition(vehicle, &where)) continue;
        if (VehicleSpeed(vehicle) > ENTER_MAX_SPEED) continue;
        const float d = Distance(at, where);
        if (!(d < static_cast<float>(best))) continue;
        // This stands before the key test, so up to save point 5 the JeepB starts its sequence
        // without a key. It also ends the search at once, whatever vehicle an earlier slot
        // offered. Past save point 5 the JeepB is treated like the other vehicles.
        if (g_NextLevel == LEVEL_FARM && i == SLOT_JEEPB && g_Profile.savePoint <= SP_JEEPB_READY &&
            currentSequence < 0) {
            StartSequence(SEQUENCE_JEEPB);
            return;
        }
        const CAR* car = CarIn(vehicle);
        const int32_t key = car ? car->keyIndex : NO_KEY;
        // The range is checked before the table is read, so an index outside 0 to 31 other than
        // NO_KEY counts as a locked vehicle.
        if (key == NO_KEY || (key >= 0 && key < GAME_KEY_COUNT && keys.entries[key].found)) {
            candidate = i;
            // A later slot must beat the shortened value: after a car at 3.7 the limit is 3, so
            // the next one has to be closer than 3.
            best = static_cast<int32_t>(d);  // the best distance is kept as a whole number
        } else {
            // The search goes on after the message, so a later slot or the boat can still be
            // entered on the same press.
            SetHudMessage(0, "You do not have the keys");
            SetHudMessage(1, "");
            SetHudMessage(2, "");
            ShowHudMessage(MESSAGE_SECONDS);
        }
    }
    if (candidate >= 0) {
        // Happens on the first drive only: the save point is raised to 3 and stored here, so the
        // test fails the next time the player gets in.
        if (g_Profile.savePoint < SP_FIRST_DRIVE) {
            // The voice is only queued, and only when the timer has run out and the scheduler is
            // ready, so a voice already waiting is not replaced.
            if (voiceTimer < 0.0f && voiceReady) {
                voiceTimer = 0.1f;
                voiceIndex = VOICE_FIRST_DRIVE;
            }
            ShowMissionText(TITLE_FIRST_DRIVE);
            g_Profile.savePoint = SP_FIRST_DRIVE;
            SaveProfile();
            missionFlagD = 1;
            missionTimer = 0.0f;
        }
        // Must come before SwitchControl, which takes the vehicle from vehicleIndex and uses its
        // argument only for checks.
        vehicleIndex = candidate;
        SwitchControl(candidate);
        player->Hide();
        return;
    }
    RwV3d boatAt;
    if (swampBoat && FramePosition(swampBoat, &boatAt) && Distance(at, boatAt) < BOAT_REACH) {
        // A negative index stands for the swamp boat, which has no slot among the vehicles.
        SwitchControl(-1);
        player->Hide();
    }
}

// Tries the right, left, front and back spots in that order and takes the first with a clear line
// from the car's centre. When all four are blocked nothing changes and the player stays in the
// car.
void GAMEMODE::LeaveCar(OBJECT* car) {
    if (!car->frame || !player) return;
    // A copy, so the four spots and the player's final pose come from the same car position.
    const RwMatrix m = *RwFrameGetLTM(car->frame);
    // The separate collision world is preferred, and the drawn world serves when the scene has
    // none.
    RwWorld* world = scene ? (scene->collisionWorld ? scene->collisionWorld : scene->world) : nullptr;
    const struct {
        RwV3d spot;
        float bound;
    } spots[] = {
        {Offset(m.pos, m.right, EXIT_SIDE), EXIT_SIDE * EXIT_SIDE},
        {Offset(m.pos, m.right, -EXIT_SIDE), EXIT_SIDE * EXIT_SIDE},
        {Offset(m.pos, m.at, EXIT_END), EXIT_END * EXIT_END},
        {Offset(m.pos, m.at, -EXIT_END), EXIT_END * EXIT_END},
    };
    for (const auto& s : spots) {
        if (!SpotIsFree(world, m.pos, s.spot, s.bound)) continue;
        // Only the position is replaced, so the player stands facing the way the car does.
        RwMatrix standing = m;
        standing.pos = s.spot;
        player->Show();
        player->SetTransform(&standing);
        SwitchControl(0);
        return;
    }
}

// The index matters only on foot: negative for the boat, otherwise a vehicle slot. In the boat or
// a car any value means "get out", which is why those callers pass 0. Answers 0 when there is
// nothing to switch to or from.
int32_t GAMEMODE::SwitchControl(int32_t index) {
    OBJECT* object = Controlled();
    if (!object) return 0;
    if (object->kind == OBJECT_KIND_PLAYER) {
        if (index < 0) {
            if (!swampBoat) return 0;
            if (g_SoundSystem) g_SoundSystem->ResumeRadio();
            // Control and camera target change before the boarding sequence starts, so from here
            // on Controlled() answers the boat.
            controlled = swampBoat;
            cameraTargetAlt = nullptr;
            cameraTarget = swampBoat->clump;
            g_Profile.savePoint = SP_BOAT;
            SaveProfile();
            ShowMissionText(TITLE_BOAT);
            StartSequence(SEQUENCE_BOARD);
            return 1;
        }
        if (index >= GAME_VEHICLE_SLOTS || !vehicles[index]) return 0;
        // Callers set vehicleIndex first; the index only has to name an existing vehicle.
        if (vehicleIndex < 0 || vehicleIndex >= GAME_VEHICLE_SLOTS || !vehicles[vehicleIndex]) return 0;
        if (g_SoundSystem) g_SoundSystem->ResumeRadio();
        if (g_NextLevel == LEVEL_RESCUE) {
            g_Profile.lives += RESCUE_LIVES;
            SaveProfile();
            ShowMissionText(TITLE_RESCUE);
        }
        VEHICLE* vehicle = vehicles[vehicleIndex];
        controlled = vehicle;
        // The alternate target is dropped so that it cannot go on pointing at what the camera
        // followed before.
        cameraTargetAlt = nullptr;
        cameraTarget = vehicle->clump;
        StartSequence(SEQUENCE_GET_IN);
        vehicle->drivetrain.stopped = 0;
        if (vehicle->kind == OBJECT_KIND_TRUCK)
            static_cast<TRUCK*>(vehicle)->ShowCatapult(ProfileCatapultFlag() ? 1 : 0);
        return 1;
    }
    if (object->kind == OBJECT_KIND_SWAMPBOAT) {
        // The dock zone the boat is in; without one the boat is left where it is.
        const int32_t count = g_Triggers.count;
        TRIGGER* dock = nullptr;
        if (count > 0) {
            // Clamped into the trigger list: with 5 zones an index of 7 reads entry 4, and a
            // negative one reads entry 0.
            const int32_t i = dockIndex < 0 ? 0 : (dockIndex >= count ? count - 1 : dockIndex);
            dock = g_Triggers.data[i];
        }
        if (dock && player) {
            TeleportObject(object, &dock->ParkMatrix);
            // Read after the move, so the player is placed from the dock and not from where the
            // boat floated. With an upright, unturned boat at (10, 0, 5) the player stands at
            // (12.5, 0.5, 5).
            RwMatrix standing = *RwFrameGetLTM(object->frame);
            standing.pos = Offset(Offset(standing.pos, standing.right, DOCK_STEP_RIGHT), standing.up, DOCK_STEP_UP);
            player->SetTransform(&standing);
        }
        StartSequence(SEQUENCE_DOCK);
        return 1;
    }
    // Unlike getting in, leaving does not change `controlled` here; the vehicle is still the
    // controlled object when the sequence is started.
    StartSequence(SEQUENCE_GET_OUT);
    return 1;
}

void GAMEMODE::AddKnockdown(int32_t n) {
    const int32_t before = knockdownCount;
    knockdownCount += n;
    OBJECT* object = Controlled();
    // Fires only on the call that crosses the limit: from 3 with 2 more the count becomes 5 and
    // the player is thrown out, while a further knockdown starts from 5 and does nothing. The kind
    // must be the plain car, so a truck does not eject.
    if (before < KNOCKDOWNS_TO_EJECT && knockdownCount >= KNOCKDOWNS_TO_EJECT && object &&
        object->kind == OBJECT_KIND_CAR)
        UseVehicle();
}

int32_t GAMEMODE::CycleVehicle() {
    OBJECT* object = Controlled();
    if (!object || object->kind == OBJECT_KIND_SWAMPBOAT || vehicleCount == 1) return 0;
    // The count is checked here because the step below divides by it.
    if (vehicleIndex < 0 || vehicleIndex >= GAME_VEHICLE_SLOTS || !vehicles[vehicleIndex] || vehicleCount <= 0)
        return 0;
    if (CAR* car = CarIn(vehicles[vehicleIndex])) car->engineRunning = 0;
    // Wraps to the first slot: with 3 vehicles, slot 2 is followed by 0. This relies on the
    // vehicles filling the slots from 0 without gaps.
    vehicleIndex = (vehicleIndex + 1) % vehicleCount;
    VEHICLE* next = vehicles[vehicleIndex];
    if (!next) return 0;
    if (CAR* car = CarIn(next)) car->engineRunning = 1;
    controlled = next;
    next->drivetrain.stopped = 0;
    cameraTargetAlt = nullptr;
    cameraTarget = next->clump;
    UpdateCameraMode(0);
    return 1;
}

// Rebuilds the key table from the profile and ties the level's locked vehicles to their keys. The
// vehicles must exist already, as a missing one is skipped and gets no key index.
void GAMEMODE::InitKeys() {
    // Also empties the names, so the entries past the six known keys stay blank and FoundKey
    // passes over them.
    std::memset(&keys, 0, sizeof(keys));
    for (int32_t i = 0; i < GAME_KEY_COUNT; ++i)
        keys.entries[i].found = g_Profile.keysFound[i];
    for (size_t i = 0; i < sizeof(KEY_NAMES) / sizeof(KEY_NAMES[0]); ++i)
        std::snprintf(keys.entries[i].name, sizeof(keys.entries[i].name), "%s", KEY_NAMES[i]);
    if (g_NextLevel == LEVEL_FARM) {
        if (CAR* truck = CarIn(vehicles[SLOT_TRUCK])) truck->keyIndex = KEY_TRUCK;
    } else if (g_NextLevel == LEVEL_TOWN) {
        if (CAR* jeep = CarIn(vehicles[SLOT_JEEPB])) jeep->keyIndex = KEY_JEEPB;
        if (swampBoat) swampBoat->keyIndex = KEY_BOAT;
    }
}

void GAMEMODE::FoundKey(const char* keyName, int32_t show) {
    if (!keyName) return;
    // Callers pass literals: the lower-cased name is a copy.
    char lower[sizeof(KeyEntry::name)];
    // Compares without regard to case: "TruckKey" becomes "truckkey" and matches entry 0. A name
    // longer than 31 characters is cut, as the table's own names are.
    std::snprintf(lower, sizeof(lower), "%s", keyName);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int32_t i = 0; i < GAME_KEY_COUNT; ++i) {
        KeyEntry& entry = keys.entries[i];
        // Blank entries are skipped first, otherwise an empty name would match the first unused
        // entry.
        if (entry.name[0] == '\0' || std::strcmp(entry.name, lower) != 0) continue;
        // With show at 0 the key is marked found silently, and the truck key then leaves the save
        // point alone too.
        if (show) {
            if (i == KEY_TRUCK) {
                ShowMissionText(TITLE_TRUCK_RIDE);
                SetHudMessage(0, "Found the Truck Key");
                g_Profile.savePoint = SP_TRUCK_KEY;
                SaveProfile();
            } else {
                SetHudMessage(0, "Found Key");
            }
            SetHudMessage(1, "");
            SetHudMessage(2, "");
            ShowHudMessage(MESSAGE_SECONDS);
        }
        entry.found = 1;
        return;
    }
}

// Shows the offer, blocks control, pauses the game and sets starting values. Callers fill in the
// target and multiplier, or a longer time, after this returns, because the time set here would
// overwrite theirs.
void GAMEMODE::OfferChallenge(int32_t offer, int32_t kind) {
    PlayLinkShowPanel(confirmPanel, PANEL_CONFIRM, 1, scene, offer);
    BlockControl();
    challengeKind = kind;
    gamePaused = 1;
    challengeTime = CHALLENGE_SECONDS;
    challengeCount = 0;
    challengeWaves = 0;
}

// Level events are numbered from 100, and the same number means different things on the farm and
// in the town; other levels ignore them. The answer is 1 for the events that open a panel and
// pause the game, and 0 otherwise, even when the event did something.
int32_t GAMEMODE::OnHitEvent(int32_t event) {
    Log("Hit Event %i", event);
    const int32_t sp = g_Profile.savePoint;
    if (g_NextLevel == LEVEL_FARM) {
        switch (event) {
        case EVENT_BASE + 0:
            if (sp > SP_JEEPB_READY) return 0;
            BlockControl();
            SetHudMessage(0, "Looks Like the Bridge is Out");
            SetHudMessage(1, "Sherriff Orvane is on the other side");
            SetHudMessage(2, "Maybe he can help out");
            ShowHudMessage(BRIDGE_MESSAGE_SECONDS);
            PlayOnce(voices[VOICE_BRIDGE]);
            // Both the save point and the truck's moved flag are set before the one save, so the
            // stored profile holds them together.
            g_Profile.savePoint = SP_BRIDGE_OUT;
            ProfileTruckMovedA() = 1;
            SaveProfile();
            // The truck is not left at once, as it may still be moving when the zone is hit; the
            // flag asks for it once the truck has stopped.
            if (CAR* truck = CarIn(vehicles[SLOT_TRUCK])) truck->leaveWhenStopped = 1;
            return 0;
        case EVENT_BASE + 1:
            OfferChallenge(1, CHALLENGE_SEWER);
            challengeTarget = 10;
            challengeMultiplier = 5;
            return 1;
        default: return 0;
        }
    }
    if (g_NextLevel != LEVEL_TOWN) return 0;
    switch (event) {
    case EVENT_BASE + 0:
        if (sp > SP_JAIL_LAST) return 0;
        BlockControl();
        PlayOnce(sheriffVoices[SHERIFF_VOICE_JAIL]);
        g_Profile.savePoint = SP_JAIL;
        SaveProfile();
        if (CAR* truck = CarIn(vehicles[SLOT_TRUCK])) {
            truck->jailRun = 1;
            truck->jailTimer = JAIL_RUN_SECONDS;
        }
        return 0;
    case EVENT_BASE + 1:
        // Runs up to save point 10 and again at 13, the mansion's; at 11, 12 and from 14 on the
        // zone does nothing.
        if (sp <= SP_JAIL || sp == SP_MANSION) StartSequence(SEQUENCE_TOWN_HALL);
        return 0;
    case EVENT_BASE + 2:
        OfferChallenge(2, CHALLENGE_CHURCH);
        challengeMultiplier = 3;
        challengeTarget = 20;
        return 1;
    case EVENT_BASE + 3:
        OfferChallenge(3, CHALLENGE_COURT);
        challengeMultiplier = 3;
        challengeTarget = 20;
        return 1;
    case EVENT_BASE + 4: {
        if (scene) {
            WeatherRecord storm{};
            storm.clearColourAtStart = MANSION_FIRST_COLOUR;
            storm.stormClearColour = MANSION_SECOND_COLOUR;
            storm.duration = MANSION_STORM_SECONDS;
            // The weather is set before the storm level, which starts from 0. The water below
            // turns red over the same 30 seconds, so sky and water change together.
            scene->SetWeather(&storm, 1);
            scene->SetStormLevel(0.0f);
        }
        const RwRGBA redWater = {192, 0, 0, 0};
        StartHydrantColourTransition(nullptr, &redWater, MANSION_STORM_SECONDS);
        // The number is the table position of "mansionkey", so the door asks for the key that
        // FoundKey marks under that name.
        DOOR::SetKeyByName("mansion", MANSION_DOOR_KEY);
        if (g_MansionDoor) g_MansionDoor->Respawn();
        // The mansion door gives this save point back once it has been opened.
        g_Profile.returnSavePoint = g_Profile.savePoint;
        // Overwritten only after the old value was copied to returnSavePoint; the other order
        // would lose it.
        g_Profile.savePoint = SP_MANSION;
        SaveProfile();
        return 0;
    }
    case EVENT_BASE + 5:
        // The garage pauses the game but, unlike a challenge offer, does not block control or
        // touch the challenge values.
        gamePaused = 1;
        PlayLinkShowPanel(garagePanel, PANEL_GARAGE, 1, scene, 1);
        return 1;
    case EVENT_BASE + 6:
        OfferChallenge(5, CHALLENGE_RACE);
        // Replaces the 60 seconds that the offer has just set, so it has to stay after that call.
        challengeTime = RACE_SECONDS;
        return 1;
    case EVENT_BASE + 7:
        OfferChallenge(4, CHALLENGE_GHOSTS);
        challengeMultiplier = 2;
        challengeTarget = 20;
        return 1;
    default: return 0;
    }
}
