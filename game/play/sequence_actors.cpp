/*
 * Small helpers that pose, show and look up the things a scripted sequence handles. The placement
 * helpers write straight into a frame's matrix and then mark the frame dirty, so that RenderWare
 * recomputes the world matrices below it. The vehicle helpers first narrow an object by its kind,
 * then fall back from a special frame to the vehicle's own one. StandAtJeepGun builds on
 * PassengerSeatPoint, so the gunner's place is worked out in one spot. Nothing is owned or kept
 * here between calls.
 */
#include "game/play/sequence_actors.h"

#include <cmath>
#include <cstring>

#include "app/log.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_v3d.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/plugins/rw_user_data.h"
#include "game/level/actor.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "game/play/weapons/weapon_model.h"

namespace {

constexpr float SEAT_TURN_DEGREES = 90.0f;
// Below this length a direction is taken as none.
constexpr float FACE_MIN_LENGTH = 1e-6f;

RwV3d Moved(const RwV3d& p, const RwV3d& along, float amount) {
    return {p.x + along.x * amount, p.y + along.y * amount, p.z + along.z * amount};
}

// A part named so is one of the vehicle's variants.
bool VariantPartName(const char* name) {
    // strpbrk matches a single character out of the set, so "door3" is a variant through its 3
    // alone; the other two must appear as whole substrings.
    return std::strpbrk(name, "1234") || std::strstr(name, "u_") || std::strstr(name, "turbo");
}

}  // namespace

RwFrame* ActorFrame(const Actor* actor) { return actor && actor->clump ? RwClumpGetFrame(actor->clump) : nullptr; }

void SeatPlacement(Actor* actor, RwFrame* seat, float along, float height) {
    RwFrame* frame = ActorFrame(actor);
    if (!frame || !seat) return;
    RwMatrix* m = RwFrameGetMatrix(frame);
    *m = *RwFrameGetLTM(seat);
    // Position and right vector are copied first because the rotation works on the same matrix: it
    // would swing the position around the world origin and must not read an axis it is changing.
    const RwV3d position = m->pos;
    const RwV3d right = m->right;
    RwMatrixRotate(m, &right, SEAT_TURN_DEGREES, rwCOMBINEPOST);
    // The at vector is read after the turn, so `along` follows the turned direction and not the
    // seat's original one.
    m->pos = Moved(position, m->at, along);
    m->pos.y += height;
    RwFrameMarkDirty(frame);
}

void BesidePlacement(Actor* actor, RwFrame* object, float along) {
    RwFrame* frame = ActorFrame(actor);
    if (!frame || !object) return;
    RwMatrix* m = RwFrameGetMatrix(frame);
    *m = *RwFrameGetMatrix(object);
    m->pos = Moved(m->pos, m->at, along);
    RwFrameMarkDirty(frame);
}

void FaceTowards(RwMatrix* matrix, const RwV3d* target) {
    if (!matrix || !target) return;
    RwV3d to = {target->x - matrix->pos.x, target->y - matrix->pos.y, target->z - matrix->pos.z};
    RwV3d at;
    // RwV3dNormalize returns the length before scaling. Leaving here, before the matrix is
    // written, keeps its old axes intact when the target sits at the position.
    if (RwV3dNormalize(&at, &to) < FACE_MIN_LENGTH) return;
    const RwV3d worldUp = {0.0f, 1.0f, 0.0f};
    RwV3d rightRaw, right, up;
    RwV3dCrossProduct(&rightRaw, &worldUp, &at);
    // A direction straight up or down is parallel to the world up, so the cross product has no
    // length and no right vector can be derived.
    if (RwV3dNormalize(&right, &rightRaw) < FACE_MIN_LENGTH) return;
    // The order of the factors sets the handedness: at (0,0,1) gives right (1,0,0) from up x at,
    // and then at x right gives (0,1,0).
    RwV3dCrossProduct(&up, &at, &right);
    matrix->right = right;
    matrix->up = up;
    matrix->at = at;
    RwMatrixUpdate(matrix);
}

void PlayActor(Actor* actor, int32_t anim, ActorPlay play) {
    if (!actor) return;
    actor->SetActive(1);
    actor->AddToWorld();
    actor->Show(0);
    actor->PlayAnim(anim);
    if (play == ActorPlay::LOOP) {
        actor->SetLoop(1);
    } else {
        // Looping is switched off explicitly, as the same actor may have been set to loop by an
        // earlier call.
        actor->SetLoop(0);
        if (play == ActorPlay::HOLD_LAST)
            actor->HoldLastFrame();
        else
            actor->HoldFirstFrame();
    }
}

RwAtomic* SetAtomicFlagsByName(RwAtomic* atomic, void*) {
    RwFrame* frame = atomic ? RwAtomicGetFrame(atomic) : nullptr;
    if (!frame) {
        Log("No Frame");
        // Returning the atomic lets RwClumpForAllAtomics go on; a null result would end the walk
        // and leave the later atomics with their old flags.
        return atomic;
    }
    RwUserDataArray* array = RwFrameGetNumUserDataArrays(frame) > 0 ? RwFrameGetUserDataArray(frame, 0) : nullptr;
    if (!array) {
        Log("No User Data Array");
        RwAtomicSetFlags(atomic, ACTOR_ATOMIC_RENDER_COLLIDE);
        return atomic;
    }
    if (RwUserDataArrayGetFormat(array) != rwUSERDATASTRING) {
        Log("No String Data");
        RwAtomicSetFlags(atomic, ACTOR_ATOMIC_RENDER_COLLIDE);
        return atomic;
    }
    const char* name = array->numElements > 0 ? RwUserDataArrayGetString(array, 0) : nullptr;
    RwAtomicSetFlags(atomic, name && VariantPartName(name) ? ACTOR_ATOMIC_HIDDEN : ACTOR_ATOMIC_RENDER_COLLIDE);
    return atomic;
}

void HideAtomicByName(RwClump* clump, const char* name) {
    if (RwAtomic* atomic = clump ? FindAtomicByName(clump, name) : nullptr)
        RwAtomicSetFlags(atomic, ACTOR_ATOMIC_HIDDEN);
}

CAR* AsCar(OBJECT* object) {
    if (!object || (object->kind != OBJECT_KIND_CAR && object->kind != OBJECT_KIND_TRUCK)) return nullptr;
    // The cast is unchecked, so the kind test above is what guarantees the type; an object given
    // one of these kinds must really be a CAR.
    return static_cast<CAR*>(object);
}

VEHICLE* AsVehicle(OBJECT* object) {
    if (!object) return nullptr;
    switch (object->kind) {
    case OBJECT_KIND_CAR:
    case OBJECT_KIND_TRUCK:
    case OBJECT_KIND_SWAMPBOAT:
    case OBJECT_KIND_VEHICLE: return static_cast<VEHICLE*>(object);
    default: return nullptr;
    }
}

RwFrame* VehicleSeatFrame(VEHICLE* vehicle) {
    if (!vehicle) return nullptr;
    if (vehicle->driverRoot) return vehicle->driverRoot;
    return vehicle->clump ? RwClumpGetFrame(vehicle->clump) : nullptr;
}

SoundRecord* CarSoundNamed(const CAR* car, const char* file) {
    if (!car || !file) return nullptr;
    for (int32_t i = 0; i < car->soundCount; ++i) {
        // The comparison is exact and case-sensitive, against the names CAR::LoadSounds stored.
        // The first match decides, and its record can be null if the sound did not load.
        if (car->soundNames[i] && std::strcmp(car->soundNames[i], file) == 0) return car->sounds[i];
    }
    return nullptr;
}

void PlaySequenceSound(SoundRecord* record) {
    if (g_SoundSystem && record) g_SoundSystem->Play(record, 0);
}

void ModelPlacement(PLAYER* player, float along) {
    if (!player || !player->frame || !ValidWeaponSlot(player->currentSlot)) return;
    Actor* model = player->weapons[player->currentSlot].actor;
    if (!model) return;
    RwMatrix m;
    RwMatrixSetIdentity(&m);
    m.pos = RwFrameGetLTM(player->frame)->pos;
    m.pos.z += along;
    model->SetTransform(&m);
}

namespace {
constexpr float GUNNER_SIDE = 0.5f;  // the gunner stands this far left of the gun mount
constexpr float SEAT_DROP = 0.5f;    // a passenger stands this far below the seat frame
}  // namespace

int32_t PassengerSeatPoint(VEHICLE* vehicle, RwV3d* point) {
    if (!vehicle || !point) return 0;
    const CAR* car = AsCar(vehicle);
    // The mount wins over the seat frame, so a car that has both puts its passenger at the gun.
    if (car && car->gunAttach) {
        const RwMatrix* gun = RwFrameGetLTM(car->gunAttach);
        *point = {gun->pos.x - GUNNER_SIDE * gun->right.x, gun->pos.y - GUNNER_SIDE * gun->right.y,
                  gun->pos.z - GUNNER_SIDE * gun->right.z};
        return 1;
    }
    RwFrame* seat = VehicleSeatFrame(vehicle);
    if (!seat) return 0;
    const RwMatrix* m = RwFrameGetLTM(seat);
    *point = {m->pos.x - SEAT_DROP * m->up.x, m->pos.y - SEAT_DROP * m->up.y, m->pos.z - SEAT_DROP * m->up.z};
    return 1;
}

int32_t StandAtJeepGun(PLAYER* player, const CAR* jeep) {
    if (!player || !player->frame || !jeep || !jeep->gunAttach) return 0;
    RwMatrix standing = *RwFrameGetMatrix(player->frame);
    // Just the position is replaced, so the player keeps its own orientation. The const_cast is
    // harmless because PassengerSeatPoint reads the vehicle and writes to the point alone.
    PassengerSeatPoint(const_cast<CAR*>(jeep), &standing.pos);
    player->SetTransform(&standing);
    player->SeatAsPassenger();
    return 1;
}

void SetJeepRide(CAR* jeep, int32_t ride, float value) {
    if (!jeep) return;
    // Each case raises its own flag and leaves the others as they are; `value` is used by the
    // timed tow and ignored otherwise.
    switch (ride) {
    case JEEP_RIDE_FIRST: jeep->toTrackEnd = 1; break;
    case JEEP_RIDE_SECOND: jeep->toTrackStart = 1; break;
    case JEEP_RIDE_TOW:
        jeep->towTimed = 1;
        jeep->modeTimer = value;
        break;
    case JEEP_RIDE_TOW_RETURN: jeep->towReturn = 1; break;
    default: Log("SetJeepRide: no ride %i", ride); break;
    }
}
