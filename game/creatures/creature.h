// What the AI-driven characters share: the class lists and single pointers through which
// they find each other, their kind codes, headings and turning, the ground probe, the
// mirror and box helpers, the upright physics capsule, the standard motion step that
// turns a creature's control record into forces, and the scan of a loader's folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/rw_math.h"
#include "game/level/object.h"

class Actor;
class CharacterControl;
class SCENE;
class ZOMBIE;
struct RwAtomic;
struct RwFrame;
struct RwIntersection;
struct RwSpline;
struct RwWorld;
struct RwWorldSector;
struct RwCollTriangle;
struct RwpBody;
struct SoundRecord;

// Kind codes the creature loaders write into the object kind.
constexpr int32_t OBJECT_KIND_MONSTER = 64;  // zombies, mutants, crocodiles, ghosts, the beast, chickens
constexpr int32_t OBJECT_KIND_DOG = 78;
constexpr int32_t OBJECT_KIND_DRAGONFLY = 33;
// The target kind of a creature's shootable record.
constexpr int32_t TARGET_KIND_CREATURE = 64;

// The player-hit flag of a shootable record: the first state word of the weapon code, set
// when the player's weapon did the damage.
inline int32_t TargetPlayerHit(const TargetRecord& t) { return t.hitState[0]; }

// The class lists: every instance of the class (dead ones keep their place).
extern ObjectArray g_Zombies;
extern ObjectArray g_Grubwells;
extern ObjectArray g_Townsfolk;
extern ObjectArray g_Animals;
extern ObjectArray g_Guards;
extern ObjectArray g_Mutants;
extern ObjectArray g_RoadMutants;
extern ObjectArray g_SewerMutants;
extern ObjectArray g_Chickens;
extern ObjectArray g_Dogs;
extern ObjectArray g_Cerebrus;
extern ObjectArray g_Crocs;
extern ObjectArray g_Confederates;
// The characters that exist once in a level, or null.
extern OBJECT* g_Velmira;
extern OBJECT* g_DNA;
extern OBJECT* g_Dragonfly;
extern OBJECT* g_Orvane;
extern OBJECT* g_Zanna;
extern OBJECT* g_Boonder;
extern OBJECT* g_Voodoo;

// Empties every class list (freeing its storage) and clears the single pointers; the
// objects themselves stay in g_ObjectList.
void ClearCreatureLists();

// Headings are yaw angles in degrees in [0, 360): 0 faces +z, 90 faces +x.
// The heading of a direction; keep when the direction has no horizontal part (zero or
// vertical), so a degenerate direction never turns anything.
float HeadingOfDirection(const RwV3d* direction, float keep);
// The heading of the matrix's at vector (keep as above).
float HeadingOfMatrix(const RwMatrix* matrix, float keep = 0.0f);
// The heading after one step of dt seconds from current toward target along the shorter
// arc, turning at most 180 degrees a second. Non-finite input keeps current.
float TurnTowardHeading(float current, float target, float dt);
// Writes a pure rotation of the heading into the matrix, keeping its position.
void SetMatrixHeading(RwMatrix* matrix, float heading);
// Stands the matrix upright: at and right lose their y part, up becomes (0, 1, 0). A
// vertical at or right is left as it is.
void StandMatrixUpright(RwMatrix* matrix);

// out = in followed by the mirror about the plane normal . p + d = 0; the mirror is built
// in scratch when given. Answers out.
RwMatrix* MakeReflectionMatrix(RwMatrix* out, const RwMatrix* in, const RwV3d* normal, float d, RwMatrix* scratch);
// Moves both corners of the box {minimum, maximum} through the matrix. The corners are not
// re-sorted: after a turn the "minimum" may exceed the "maximum" on an axis.
void TransformBoxCorners(float box[6], const RwMatrix* matrix);
// Puts the smaller value of each axis into the minimum corner.
void SortBoxCorners(float box[6]);
// Both objects' boxes moved through their frames, sorted and tested for overlap.
int32_t ObjectBoxesOverlap(const OBJECT* a, const OBJECT* b);

// The nearest triangle a collision query meets: seeded with best, it keeps the closest
// point (to start) of each triangle nearer than best and the triangle's normal.
struct NearestTriangle {
    float best;
    RwV3d point;
    RwV3d normal;
    RwV3d start;
};
RwIntersection* NearestTriangleCB(RwIntersection* intersection, RwWorldSector* sector, RwCollTriangle* triangle,
                                  float distance, void* data);
// A line test from start to end against the world; answers the best squared distance
// (seed when nothing nearer was met).
float ProbeLine(RwWorld* world, const RwV3d* start, const RwV3d* end, float seed, NearestTriangle* result);
// The scene's collision world, or its main world when it has none.
RwWorld* CreatureCollisionWorld(const SCENE* scene);

// Per-atomic callback of the creates: lit by the scene's lights; logs "Found Atomic Skin"
// for a skinned geometry. Answers the atomic.
RwAtomic* PrepareCreatureAtomicCB(RwAtomic* atomic, void* data);

// The shared Destroy of the simpler classes: the path and the actor go, the object's
// model pointers are cleared. 1.
int32_t CreatureDestroy(OBJECT* object, Actor** actor, RwSpline** spline);
// The actor's part of a creature's undoing: the actor out of its world (with ragdollOff its
// ragdoll switched off first), the clump's shadow and effects gone, then CreatureDestroy
// with the path; the body and the record's clump pointers are cleared. Safe to call twice.
void ReleaseCreatureActor(OBJECT* creature, Actor** actor, RwSpline** path, int32_t ragdollOff);

// The start of a creature's Create: the image path set to the textures folder, a new actor
// of the scene with the model folder's "base.dff" ("Could not Create Actor <folder>" when it
// cannot be read) and the animation files ("Could not add <animWord> <file>" for each one
// that cannot). The actor.
Actor* CreateCreatureActor(SCENE* scene, const char* modelFolder, const char* const* animFiles, int32_t animCount,
                           const char* animWord);
template <size_t N>
Actor* CreateCreatureActor(SCENE* scene, const char* modelFolder, const char* const (&animFiles)[N],
                           const char* animWord) {
    return CreateCreatureActor(scene, modelFolder, animFiles, static_cast<int32_t>(N), animWord);
}
// The actor into its world and active; the creature takes its clump and frame. 0 (logged
// "No Clump") when the actor has no model.
int32_t TakeCreatureModel(OBJECT* creature, Actor* actor);
// The creature ready for its body: collidable, enabled and, with show, visible; in the
// world (the word, when given, becomes 1). Logs "Prepping Object".
void ReadyCreature(OBJECT* creature, uint32_t* inWorld, int32_t show);
// The voice set's idle, attack and defend sounds into the given places (any may be null),
// each heard distanceScale times as far. Nothing without a game mode.
void TakeCreatureVoices(int32_t set, float distanceScale, SoundRecord** idle, SoundRecord** attack,
                        SoundRecord** defend);
// The shootable record of a created creature: on its clump (no frame), untouched, at full
// health, of the kind, owned by the creature with its presence word, and listed in
// g_CreatureTargets.
void SetupCreatureTarget(OBJECT* creature, void* ownerBlock, float health, int32_t kind);
// The record made whole again (a respawn): untouched and at full health.
void RenewCreatureTarget(OBJECT* creature);
// The record's size: the largest extent of the clump's box. 1 with the box in model (when
// given), else 0 and the size is kept.
int32_t SizeCreatureTarget(OBJECT* creature, RwBBox* model = nullptr);
// The shared steps near the end of a creature's Create: "Prep weapon", the actor's shadow
// shown while the word is set, the saved matrix, and the creature on the update and think
// lists.
void ListCreature(OBJECT* creature, uint32_t* shadowWord, float shadowScale);
// A frame at the offset, a child of the parent; null when none can be made.
RwFrame* AddCreatureSlotFrame(RwFrame* parent, const RwV3d& offset);
// Takes such a frame off its parent and frees it; the pointer is cleared.
void FreeCreatureSlotFrame(RwFrame** slot);
// Out of the worlds until the camera comes near: the actor leaves its world, inactive, and
// the presence word becomes 0.
void CreatureWaitOutside(Actor* actor, uint32_t* inWorld);

// The first steps of a creature's undoing: its body out of its kit world, its shootable
// record out of every list, and the object off the think and update lists.
void CreatureWithdraw(OBJECT* creature);

// The upright capsule of a walking creature.
struct CapsuleShape {
    float width;   // box width (x and z)
    float height;  // box height
    float mass;
    float radius;
    float halfLength;
    float raise;      // the capsule is raised by this fraction of the height
    float moveForce;  // the class's drive and jump values
    float jumpForce;
    int32_t outOfWorld = 0;  // the body is built but left out of the kit world
    float depth = 0.0f;      // the box depth (z) when it differs from the width
};
// Builds the capsule body with its hidden proxy atomic on the creature's frame. 1, or 0
// when the body cannot be made (nothing is left behind).
int32_t CreateCreatureCapsule(CharacterControl* creature, const CapsuleShape* shape);
// Takes the creature's body out of its physics world and frees it.
void DestroyCreatureBody(CharacterControl* creature);
// Puts the creature's body (when it has one outside any world) into its scene's kit world.
void CreatureBodyIntoWorld(OBJECT* creature);
// Gives the body the whole matrix (orientation and position); nothing without a body.
void SetCreatureBodyMatrix(RwpBody* body, const RwMatrix* matrix);
// Stands the body's matrix upright (StandMatrixUpright on its orientation, position kept).
void StandCreatureBodyUpright(RwpBody* body);
// The creature's frame and body take the matrix (either may be missing).
void PlaceCreature(OBJECT* creature, const RwMatrix* matrix);
// The placement of a creature: the matrix dropped onto the ground (DropOntoGround with up,
// down and offset), updated, and taken by the frame and the body.
void PlaceCreatureOnGround(OBJECT* creature, RwMatrix* matrix, float up, float down, float offset);

// Out of the worlds: the body out of its kit world, the actor's ragdoll off with the given
// head and weapon words, the actor out of its world and inactive; *inWorld becomes 0.
void CreatureLeaveWorld(OBJECT* creature, Actor* actor, int32_t ragdollParts, uint32_t* inWorld);
// Back into the worlds: with withBody the body into the kit world (CreatureBodyIntoWorld),
// the actor into its world, shown when show is 1, and active; *inWorld becomes 1.
void CreatureEnterWorld(OBJECT* creature, Actor* actor, int32_t withBody, int32_t show, uint32_t* inWorld);

// The drive of one grounded step: fills force and answers 1 when the creature moves or
// strafes, 0 when it stands. A full-speed axis gets no further drive.
int32_t CreatureDriveForce(const CharacterControl* creature, const RwV3d* at, const RwV3d* right, const RwV3d* velocity,
                           float dt, RwV3d* force);
// The ground probe of the motion step: onGround from the collision (then, with waterProbe,
// water) world, else an elevator around the position counts as ground (*inElevator set).
int32_t CreatureProbeGround(const SCENE* scene, const RwV3d* position, float height, int32_t* inElevator,
                            int32_t waterProbe = 1);
// The orientation part of the motion step on a body matrix: turn rate, heading target, or
// upright.
void CreatureOrient(const CharacterControl* creature, RwMatrix* matrix, float dt);
// The ground probe of a step: clears the force, keeps the previous contact, probes, enables
// the body on an elevator and wakes it (waterProbe as above). Answers 1 when the creature
// rides an elevator.
int32_t CreatureSenseGround(CharacterControl* creature, int32_t waterProbe = 1);
// What CreatureSteerBody did: no body record, in the air, standing (frozen), moving.
constexpr int32_t CREATURE_STEER_NO_BODY = -2;
constexpr int32_t CREATURE_STEER_AIRBORNE = -1;
constexpr int32_t CREATURE_STEER_STANDING = 0;
constexpr int32_t CREATURE_STEER_MOVING = 1;
// A class's deviations from the standard drive: a standing body stays enabled instead of
// frozen, lift pushes the body upward at its position on the ground, standing or moving,
// and the drive step (not the speed cap) is multiplied by driveFactor; with keepDamping a
// standing body keeps the damping it has.
struct CreatureSteerOptions {
    uint32_t keepStandingEnabled;
    float lift;
    float driveFactor = 1.0f;
    uint32_t keepDamping = 0;
};
// The drive of the motion step after the ground probe: no tumbling, the orientation, then
// falling freely in the air, or on the ground the drive (or the freeze) and the jump.
int32_t CreatureSteerBody(CharacterControl* creature, float dt, int32_t inElevator,
                          const CreatureSteerOptions* options = nullptr);
// The standard motion step, from the ground probe on (the classes gate it first). With
// hitReaction 1 the class reacts to a hit this step and the drive is skipped.
void CreatureMotionStep(CharacterControl* creature, float dt, int32_t hitReaction);

// The loaders' folder scan: calls found(path, fileName, data) for every file matching
// "<folder><subfolder>\<pattern>" and answers the count; with none it logs
// "<loader>:Could not find any Models at <search pattern>" (nothing with a null loader).
using CreatureFileFound = void (*)(const char* path, const char* fileName, void* data);
int32_t ScanCreatureFolder(const char* loader, const char* folder, const char* subfolder, const char* pattern,
                           CreatureFileFound found, void* data);
// A placement model's matrix and box extents; 0 when the model cannot be read.
int32_t ReadPlacement(const char* path, RwMatrix* matrix, float extents[3]);
// Takes an object whose create failed out of the registries and deletes it.
void DiscardCreature(OBJECT* object);
// The folder of a creature model: "<models folder>\<name>\".
void CreatureModelFolder(const char* name, char* out, size_t size);
// What a loader does with a creature it made: with created 0 it is discarded (null);
// else it takes the kind and, with a list, joins the list. The creature, or null.
OBJECT* FileCreature(OBJECT* creature, int32_t created, int32_t kind, ObjectArray* list);

// Paths. A creature's path file holds one spline chunk; a path needs four control points
// to walk. Null (the file named in the log under owner) when the file cannot be opened,
// holds no readable spline or too few points.
RwSpline* ReadCreaturePath(const char* pathFile, const char* owner);
// The path's matrix at control point `point` of `points` (the parameter point / points,
// evaluated linearly), with the world up. An empty path gives the identity.
void CreaturePathMatrix(RwSpline* path, float point, float points, RwMatrix* out);
// The walker's goal on its path: when position lies within reach of the current point the
// point steps on by one (back with reverse), wrapping from points to 0 and from below 0 to
// points - 1. Answers the goal position (position itself without a path).
RwV3d AdvanceCreaturePath(RwSpline* path, float* point, float points, const RwV3d* position, float reach,
                          int32_t reverse);

// Puts the matrix onto the ground below it: a vertical line from up above to down below its
// position against the collision world (seeded with 64.0); the height becomes the nearest
// point's height plus offset. 1 when ground was met, else 0 and the matrix is kept.
int32_t DropOntoGround(const SCENE* scene, RwMatrix* matrix, float up, float down, float offset);

// The player's quips that creatures ask for: quip n after delay seconds, only when no quip
// is pending and the player may speak. 1 when queued.
int32_t QueueQuip(int32_t quip, float delay);
// rand() % span + base, drawn again while it equals the quip queued last, at most eight
// times (a generator that repeats itself gives its next value).
int32_t DrawQuip(int32_t base, int32_t span);
// The same, drawn again while it equals last (the deputies' taunt keeps apart from the
// taunt shown now).
int32_t DrawQuipApart(int32_t base, int32_t span, int32_t last);
// The player's first sight of a risen human: once per profile, when the controlled object
// faces the new zombie. 1 when queued.
int32_t QueueFirstRiseQuip(const OBJECT* zombie);

// The rise of a dead human: a zombie of the model folder "<models folder>\<model>\" raised
// by raise at the human (RaiseZombie), and with one the player's first-rise quip. The new
// zombie, or null. The caller takes the human out of the worlds for good, whether or not
// the zombie could be made.
ZOMBIE* RaiseDeadHuman(OBJECT* human, const char* model, float raise, uint32_t male);

// A creature's death in the counts: during a challenge in the game mode's challenge count,
// else in the profile's kill count. Only the player's kills count, unless
// everyDeathInChallenge, which counts every death during a challenge.
void CountCreatureKill(int32_t byPlayer, int32_t everyDeathInChallenge);

// The one alive test the classes ask of each other: 0 for a creature that is dead, still
// buried or still an egg; 1 for anything else (an object that is no creature counts alive).
int32_t CreatureAlive(const OBJECT* object);

// The spiral on which hordes, herds and packs spread out from a placement. Each member
// stands at the placement's position moved along the right and at axes of the placement
// turned by rand() % 360 plus the running angle, by the running offsets, and faces its own
// way (a second rand() % 360); then the offsets grow by the steps and the angle by
// 360 / count.
struct CreatureSpiral {
    float right = 0.0f;
    float at = 0.0f;
    float angle = 0.0f;
};
void NextSpiralMatrix(CreatureSpiral* spiral, const RwMatrix* placement, float rightStep, float atStep, int32_t count,
                      RwMatrix* out);

// The speed of a vehicle's car model in miles per hour, without its sign; 0 for an object
// that has none (the player on foot, the swamp boat).
float DrivenVehicleSpeedMph(const OBJECT* vehicle);
// The same speed with its sign: forward positive, reversing negative.
float DrivenVehicleForwardMph(const OBJECT* vehicle);
// A vehicle driving into a creature, for each frame their boxes overlap: the creature loses
// the speed s (above 25.0 mph) or a quarter of it, the vehicle's record is marked hit at the
// creature's position and the vehicle loses vehicleShare x s. 1 on overlap.
int32_t RamCreature(OBJECT* creature, OBJECT* vehicle, float vehicleShare);
// The same at a given speed in miles per hour (either sign).
int32_t RamCreatureAt(OBJECT* creature, OBJECT* vehicle, float speedMph, float vehicleShare);

// The water reflection of a creature's model: its frame mirrored about the water plane (the
// matrix kept in the object's reflection save) and its clump moved into the scene's
// reflection world; nothing while the actor lies as a ragdoll. 1 when mirrored.
int32_t CreatureReflect(OBJECT* creature, const Actor* actor);
// Puts the frame and the clump back; nothing while the actor lies as a ragdoll.
int32_t CreatureUnreflect(OBJECT* creature, const Actor* actor);

// The same for the walkers (the goat, the chicken, the dog, the three-headed dog): the
// mirror, then the actor steps by dt when it has an animation. 1.
int32_t CreatureWalkerReflect(OBJECT* creature, Actor* actor, float dt);
// Undoes it: the frame and the clump back, the actor steps by dt; with handBody the body
// takes the frame's matrix again. Nothing while the actor lies as a ragdoll. 1.
int32_t CreatureWalkerUnreflect(OBJECT* creature, Actor* actor, float dt, int32_t handBody);
// 1 when the driven car's body (the controlled object is a CAR) touches one of the
// bodies of the actor's ragdoll object in the last physics step.
int32_t CreatureTouchedByCar(const Actor* actor);
// The presence of the walkers that exist only near the camera: wanted within range of the
// game camera. A wanted creature out of the world, alive and with its body in no kit world
// comes back in; an unwanted one in the world leaves it with its ragdoll off. Answers
// *inWorld after the test.
constexpr float CREATURE_PRESENCE_RANGE = 100.0f;
int32_t CreaturePresence(OBJECT* creature, Actor* actor, uint32_t* inWorld, int32_t dead);

// The hit reactions of the fighting walkers (the zombie, the ghost): a hit impulse up to
// CREATURE_STAGGER_IMPULSE long staggers, a stronger one (or the driven car's touch)
// knocks the creature down as a ragdoll.
constexpr float CREATURE_STAGGER_IMPULSE = 19.0f;
// Pushes the creature's body (woken and active) with the force at the point; with ragdoll
// the actor's live ragdoll takes the push instead.
void CreaturePushBody(OBJECT* creature, Actor* actor, const RwV3d* force, const RwV3d* point, int32_t ragdoll);
// A light hit: the hit animation held at its last frame and the body pushed at its position
// with 3 x the impulse lifted by 0.75 of its length. Answers that push, which the class
// keeps applying while its push time runs.
RwV3d CreatureStagger(OBJECT* creature, Actor* actor, int32_t hitAnim, const RwV3d* impulse);
// A heavy hit: the body out of its kit world and the actor a ragdoll (head and weapon kept).
void CreatureKnockDown(OBJECT* creature, Actor* actor);
// The small walkers' limp fall: the body out of its kit world and the actor a whole
// ragdoll (head and weapon included).
void CreatureGoLimp(OBJECT* creature, Actor* actor);
// A killing shot on such a walker: limp (unless its ragdoll already lies) and the ragdoll
// pushed by the hit; the record's destroyed flag and hit origin are cleared.
void CreatureShotDown(OBJECT* creature, Actor* actor);

// The knock of the grazers and swimmers (the animal, the crocodile, the mutants): a hit
// enables the body and damps it; the push is scale x the hit impulse, lifted by lift x its
// length for a light hit (no longer than heavyAbove), pushed at once at the frame's
// position, or by heavyLift x its length for a heavy one. The record's hit is cleared.
struct CreatureKnock {
    float scale;
    float lift;
    float heavyLift;
    float heavyAbove;
    float damping;
};
// 1 for a heavy hit (the class shows its fall), 0 for a light one; push filled either way.
int32_t CreatureKnockHit(OBJECT* creature, const CreatureKnock* knock, RwV3d* push);
// One step of the knock's push: the body (in a kit world) woken, enabled and pushed at
// the point; the push decays by 1 - dt, the controls are cleared and the body stands
// upright.
void CreatureKnockStep(CharacterControl* creature, RwV3d* push, const RwV3d& point, float dt);

// The walkers' three-probe steer round walls. A wall is a triangle no flatter than a
// normal of 0.6 up met within 3.0 of start along the direction.
int32_t CreatureWallAlong(const SCENE* scene, const RwV3d* start, const RwV3d* direction, NearestTriangle* hit);
// The point to steer for past the wall ahead (front: what the probe ahead met): 3.0 to
// the right when that is free, else to the left, else straight away from the wall.
RwV3d CreatureSteerAside(const SCENE* scene, const RwV3d* start, const RwMatrix* own, const NearestTriangle* front);

// The actor's animation played looping or held at its last frame, and whether it is the
// one playing; nothing (0) without an actor.
void CreaturePlayLooping(Actor* actor, int32_t anim);
void CreaturePlayHeld(Actor* actor, int32_t anim);
int32_t CreaturePlaying(const Actor* actor, int32_t anim);
// A random interval: base plus rand() % 100 steps of step seconds; the creatures' idle
// voices come every 10.0 to 19.9 seconds.
float CreatureRandomInterval(float base, float step);
inline float CreatureVoiceInterval() { return CreatureRandomInterval(10.0f, 0.1f); }
// Sounds of a creature; nothing without a sound system, a sound or a frame.
void CreatureStopSound(SoundRecord* sound);
void CreaturePlayAttached(SoundRecord* sound, RwFrame* frame);
void CreaturePlayFollow(SoundRecord* sound, RwFrame* frame);

// Small helpers the classes share: an object's frame position (the origin without a
// frame), the distance between two points, and a lower-cased copy of a name (ASCII
// letters only), cut to fit size.
RwV3d CreaturePosition(const OBJECT* object);
float CreatureDistance(const RwV3d& a, const RwV3d& b);
void CreatureLowerCopy(const char* in, char* out, size_t size);

// What the game mode is doing that the creatures wait for: a scripted sequence runs; a
// challenge (the shooting contests included) runs.
int32_t CreatureSequenceRunning();
int32_t CreatureChallengeRunning();
// 1 when the controlled object is the player on foot; 1 when the game mode's player is dead.
int32_t CreaturePlayerOnFoot(const OBJECT* controlled);
int32_t CreaturePlayerDead();
// 1 when the controlled object drives over the creature: it is there, not the player on
// foot, and their boxes overlap.
int32_t CreatureRunOver(const OBJECT* creature, const OBJECT* controlled);
// 1 for any vehicle (its type is a VEHICLE's: cars, the truck, the boat).
int32_t CreatureIsVehicle(const OBJECT* object);
