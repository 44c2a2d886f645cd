// Explosions: the area damage of exploding projectiles, barrels and the landed pork chop,
// the push a hit gives a physics body, and the objects an explosion destroys.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_types.h"
#include "engine/world/plugins/rw_collision.h"

class OBJECT;
struct RwAtomic;
struct RwClump;
struct RwWorld;
struct RwWorldSector;
struct RwpBody;
struct TargetRecord;

// Colours of hits and explosions.
extern const RwRGBA kBloodColour;
extern const RwRGBA kGreenBloodColour;

// The kit body of the atomic, else of the first atomic of its clump that has one.
RwpBody* FindHitBody(RwAtomic* atomic);
// Takes the damage from the target's health; the hit flag once it reaches 0.
void DamageTarget(TargetRecord* target, float damage);
// Blood of the target's colour at the point, facing the game camera from the hit atomic
// (from the point without atomic).
void SpawnTargetBlood(const TargetRecord* target, RwAtomic* atomic, const RwV3d* at, float size);
// A breakable's glass where it shatters, its glass sound when asked, and the coloured
// flash of a lamp.
void ShatterBreakable(TargetRecord* target, const RwV3d* flashAt, int32_t withSound);
// Pushes the atomic's body away from the point by the row's Force.
void ApplyHitImpulse(RwAtomic* atomic, int32_t type, const RwV3d* point);
// The landed pork chop explodes with row 29's area damage. 1, or 0 when none lies.
int32_t AreaExplosion();
// Area damage to one atomic the explosion sphere meets (data is the ShotQuery).
RwIntersection* AreaExplosionCB(RwIntersection* intersection, RwWorldSector* sector, RwAtomic* atomic, RwReal distance,
                                void* data);
// Runs AreaExplosionCB over the world's atomics in the sphere; answers the atomics met.
int32_t ExplodeInWorld(RwWorld* world, const RwV3d* centre, float radius, int32_t type, RwClump* ignored);
// Takes an exploded object out: its decals, its kit body, its clump, its flags.
void TakeOutExplodedObject(OBJECT* object);
// Takes out every object of g_ExplodedObjects and empties it. 1.
int32_t RemoveExplodedObjects();
