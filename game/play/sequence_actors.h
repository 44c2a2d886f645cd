// The placements and actor plays that the scripted sequences share: an actor on a vehicle
// seat, beside the object under control, a matrix turned to face a point, the rule that
// shows a vehicle's normal parts and hides its variants, and the common "activate, add,
// show and play" of a sequence actor. Every operation accepts null and then does nothing.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"

class Actor;
class CAR;
class OBJECT;
class PLAYER;
class VEHICLE;
struct RwAtomic;
struct RwClump;
struct RwFrame;
struct SoundRecord;

// How a sequence actor plays its animation.
enum class ActorPlay : int32_t {
    LOOP = 0,        // looping
    HOLD_LAST = 1,   // held at its end
    HOLD_FIRST = 2,  // held at its first frame
};

// The actor's frame takes the seat's world matrix turned 90 degrees about its own right
// axis (the position kept), is moved `along` its at vector and `height` along the world y
// axis, and is flagged as changed.
void SeatPlacement(Actor* actor, RwFrame* seat, float along, float height);
// The actor's frame takes the modelling matrix of the object's frame moved `along` its at
// vector.
void BesidePlacement(Actor* actor, RwFrame* object, float along);
// Turns the matrix to look at the point: at = normalise(target - position), right and up
// rebuilt around the world up. A target at the position or straight above keeps the
// matrix as it was.
void FaceTowards(RwMatrix* matrix, const RwV3d* target);
// Activates the actor, puts it into the world, shows it (without collision) and plays the
// animation as asked.
void PlayActor(Actor* actor, int32_t anim, ActorPlay play);
// The actor's clump's frame, or null.
RwFrame* ActorFrame(const Actor* actor);

// Per-atomic callback for RwClumpForAllAtomics: atomics whose first user-data string
// holds one of "1234", "u_" or "turbo" are hidden (flags 0); all others, and atomics
// without the string, are drawn and collide (flags 5).
RwAtomic* SetAtomicFlagsByName(RwAtomic* atomic, void* data);
// Hides the clump's atomic of that name (flags 0) when there is one.
void HideAtomicByName(RwClump* clump, const char* name);

// The object as a CAR (the jeeps and the truck), or null.
CAR* AsCar(OBJECT* object);
// The object as a VEHICLE (cars, the truck, the swamp boat), or null.
VEHICLE* AsVehicle(OBJECT* object);
// The frame the vehicle's driver sits at: its seat frame, or the vehicle's own frame.
RwFrame* VehicleSeatFrame(VEHICLE* vehicle);
// The car's sound loaded from that file ("dooropen.wav", "crank.wav"...), or null.
SoundRecord* CarSoundNamed(const CAR* car, const char* file);
// Plays a sound when there is a sound system and a record.
void PlaySequenceSound(SoundRecord* record);
// The player's visible model (the actor of its current weapon slot) stands at the
// player's world position moved `along` the world z axis, with the world axes.
void ModelPlacement(PLAYER* player, float along);
// The player's frame stands at the jeep's gun mount moved half a unit against the mount's
// right vector, keeping its orientation (the gunner's seat of both rides). Returns 1 when
// placed, 0 when the player or the jeep's gun mount is missing. Seating the gunner starts
// the ride: the game mode's ride flag is set, so the player follows the seat from then on.
int32_t StandAtJeepGun(PLAYER* player, const CAR* jeep);
// Where a passenger stands in `vehicle`, in world space: on a jeep with a gun mount the
// gunner's place (half a unit against the mount's right vector), otherwise the seat frame
// moved half a unit down its up vector. Returns 0 when the vehicle has no frame for it.
int32_t PassengerSeatPoint(VEHICLE* vehicle, RwV3d* point);

// The jeep's scripted rides, run by its track logic: the sequences switch on ride 1 (to
// the track's end), 2 (back to its start), 3 (the timed tow, `value` its seconds) and 5
// (the tow's return).
enum JeepRide : int32_t { JEEP_RIDE_FIRST = 1, JEEP_RIDE_SECOND = 2, JEEP_RIDE_TOW = 3, JEEP_RIDE_TOW_RETURN = 5 };
void SetJeepRide(CAR* jeep, int32_t ride, float value);
