// What the armed characters share: the set-up of their weapon record from a weapon-table
// row, the weapon cycle (fire, reload, draw and stow), the animation step of an armed
// character, the head that sweeps idly or turns toward the target, and the nearest-target
// search over other classes' lists.
//
// Each class keeps its own fields in its own order; the functions reach them through the
// small views below, whose pointers point into the class's object (build a view once in
// Create or on each call: it holds nothing of its own). Nothing here allocates.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "game/level/object.h"

class Actor;
class SCENE;
struct PlayerWeapon;
struct RwFrame;

// The animation index of a weapon animation whose file is missing (its steps are skipped
// or replaced by the cooldown).
constexpr int32_t CREATURE_ANIM_MISSING = -2;
// Clips of an armed character: unlimited in practice.
constexpr int32_t CREATURE_WEAPON_CLIPS = 1000;
// Slots of the game mode's creature weapon sounds (GAMEMODE::creatureShoot and
// creatureReload): the sounds of weapon folders 2, 3 and 6.
constexpr int32_t CREATURE_SOUND_WEAPON2 = 0;
constexpr int32_t CREATURE_SOUND_WEAPON3 = 1;
constexpr int32_t CREATURE_SOUND_WEAPON6 = 2;
// The muzzle flash's effect system and the muzzle smoke's particle definition (the last
// one when there are fewer) with its particle count.
constexpr int32_t CREATURE_MUZZLE_EFFECT_SYSTEM = 8;
constexpr int32_t CREATURE_SMOKE_PARTICLE_DEF = 5;
constexpr int32_t CREATURE_SMOKE_PARTICLES = 5;
// head at . headToTarget above this: the shot goes at the aim point, else along the gun.
constexpr float CREATURE_AIM_DOT = 0.8f;

// One animation file and where its index goes (CREATURE_ANIM_MISSING when it does not
// load); indices count the animations the actor really holds, so after a missing file
// the later indices are one lower.
struct CreatureWeaponAnimFile {
    const char* file;
    int32_t* index;
};

// The weapon of an armed character as its class gives it.
struct CreatureWeaponSetup {
    int32_t row;                 // weapon type: the g_WeaponDefs row
    int32_t shootSound;          // CREATURE_SOUND_* slot of the shot
    int32_t reloadSound;         // CREATURE_SOUND_* slot of the reload
    const char* muzzleTag;       // user-data name of the muzzle atomic
    const char* muzzleFallback;  // the next name tried, or null
    const CreatureWeaponAnimFile* anims;
    int32_t animCount;
};

// Fills the record from the row: type, name, owner actor (not owned by the record) and
// clump, scene, clips CREATURE_WEAPON_CLIPS, shots in the clip and clip size AmmoPerClip,
// shoot distance, tracer, the game mode's sounds, the muzzle frame (the first tagged
// atomic's frame, else the clump's first atomic's). Every animation index of the record
// starts CREATURE_ANIM_MISSING; then the files are added to the actor in the given order.
// The cycle plays record->idle, fire, reload and stow, so list those among the files.
// 1; 0 for a null record (nothing done). A null actor leaves every animation missing.
int32_t SetupCreatureWeapon(PlayerWeapon* record, Actor* actor, SCENE* scene, const CreatureWeaponSetup* setup);
// Unlinks the record from the effects (particles following its muzzle) and clears its
// sound, actor and frame links; for the classes' Destroy.
void ReleaseCreatureWeapon(PlayerWeapon* record);

// How a shot at the controlled object misses: with rand() % 10 above the threshold, x and z
// (and y with scatterY) each get (rand() % 50 - 100) x aimHeight x 0.04, one draw each in
// the order x, y, z: always toward negative values, between -4.0 and -2.04 x aimHeight.
struct CreatureScatter {
    int32_t threshold;  // 5 for the farm family and the townsfolk, 2 for the guards
    int32_t scatterY;
};
constexpr CreatureScatter CREATURE_SCATTER_XZ = {5, 0};
constexpr CreatureScatter CREATURE_SCATTER_XYZ = {2, 1};

// The view of an armed character's weapon state for the cycle and the animation step.
// record, cooldown, reloading and drawRequest are required (the cycle does nothing
// without them); the aim pointers may be null (the shot then goes along the gun).
struct CreatureWeapon {
    PlayerWeapon* record;
    Actor* actor;
    RwFrame* frame;        // the character's frame: the shot sound plays on it
    float* cooldown;       // seconds before the next step may act (the class counts it down)
    int32_t* reloading;    // 1: the clip ran dry and the next step reloads
    int32_t* drawRequest;  // 1: the next step draws the weapon
    int32_t* stowRequest;  // 1: the next step puts it away; null when the class never stows
    // The aim: the head's at vector, the unit vector from the head to the target, the target
    // and the height above its position aimed at (also the scale of the scatter).
    const RwV3d* headAt;
    const RwV3d* headToTarget;
    OBJECT* const* target;
    const float* aimHeight;
    CreatureScatter scatter;
    int32_t soundFollows;  // 0: the shot sound is attached to the frame; 1: it follows it
    int32_t flashOnBody;   // 1: the flash takes the character's orientation at the muzzle
};

// One step of the weapon: nothing while the cooldown is above 0 and there is no fire
// animation. Without a request: fire (the fire animation held at its end, or the cooldown
// becomes FireSpeed; flash and smoke at the muzzle; the shot at the aim point when the head
// looks at the target, else along the gun; the shot sound; one shot used, and at none left
// reloading, the clip refilled and one clip used), or reload (with clips left: the reload
// animation held at its end, or the cooldown becomes ReloadSpeed; the reload sound
// restarts). With a request: stow (the stow animation forward held at its end, the weapon
// hidden) or draw (the stow animation backwards from its end, the weapon shown); without a
// stow animation the cooldown becomes ReloadSpeed. The requests are cleared.
void CreatureWeaponCycle(const CreatureWeapon* weapon);
// 1 when the actor's current animation has reached its end and holds its last (or first)
// frame.
int32_t CreatureAnimFinished(const Actor* actor);
// The time the actor advances this frame: dt x AnimReloadSpeed squared while the reload
// animation plays, dt x AnimFireSpeed while the fire animation plays, else dt.
float CreatureWeaponAnimDt(const CreatureWeapon* weapon, float dt);
// The animation step of an armed character: while reloading and playing neither of the
// two given animations (walk and the one after it, or walk and run), the cycle runs when
// the cooldown is below 0 without a fire animation, or when the current animation is not
// idle and has finished (a finished stow shows the weapon first). Then the actor advances
// by CreatureWeaponAnimDt.
void CreatureWeaponAnimate(const CreatureWeapon* weapon, float dt, int32_t notWhile, int32_t notWhile2);

// The head of a character: its frame, the frame's modelling matrix at rest, the turn
// in degrees and the idle sweep's direction (+1 or -1).
struct CreatureHead {
    RwFrame* frame;
    const RwMatrix* rest;
    float* angle;
    float* sweep;
};
// The idle sweep: the head takes its rest matrix turned by the angle about the x axis
// (position kept); the angle moves by dt x sweep x 45 degrees and turns back at +-45.
void CreatureHeadSweep(const CreatureHead* head, float dt);
// What the track does with a wanted turn outside [-60, 60]: clamp it, or look ahead (0).
constexpr int32_t CREATURE_HEAD_CLAMP = 0;
constexpr int32_t CREATURE_HEAD_CENTRE = 1;
// The track: the wanted turn is the heading of the direction minus the head's current
// world heading (taken the shorter way round), limited by the rule; the angle moves toward
// it by at most dt x 360 degrees without passing it, and the head takes its rest matrix
// turned by the angle.
void CreatureHeadTrack(const CreatureHead* head, const RwV3d* direction, float dt, int32_t outsideRule);

// One class list of a target search: its members nearer than range become candidates,
// aimed at aimHeight above their position plus (rand() % aimRandom) x 0.01 when aimRandom
// is above 0.
struct CreatureTargetList {
    ObjectArray* list;
    float range;
    float aimHeight;
    int32_t aimRandom;
};
// Called each time a candidate is taken (the class arms or alerts itself there).
using CreatureTargetTaken = void (*)(void* owner);
// Walks the lists in order over their living members (CreatureAlive), skipping self: a
// member nearer than its list's range and strictly nearer than *best becomes *target,
// *best its distance and *aimHeight its list's aim, and taken(owner) is called. The
// target is not cleared first. Answers the number of candidates taken.
int32_t FindNearestTarget(const OBJECT* self, const CreatureTargetList* lists, int32_t count, float* best,
                          OBJECT** target, float* aimHeight, CreatureTargetTaken taken, void* owner);
