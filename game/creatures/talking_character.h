// What the talking characters (ORVANE, ZANNA, BOONDER, VOODOO) share: the steps of their
// Create around one Actor, standing the placement on the ground, their sounds, the loader
// that makes one character per placement model, the cursor that walks a scene's timeline,
// and the game mode's answers the characters ask for.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"

class Actor;
class GAMEMODE;
class OBJECT;
class PLAYER;
class SCENE;
struct PlayerWeapon;
struct SoundRecord;

// The deepest a placement is dropped onto the ground: a line from 0.2 above it to 7.8
// below; only ground nearer than 8.0 (squared 64.0) counts.
constexpr float TALK_GROUND_ABOVE = 0.2f;
constexpr float TALK_GROUND_BELOW = 7.8f;
constexpr float TALK_GROUND_SEED = 64.0f;
constexpr float TALK_MASS = 10.0f;

// Step 1 and 2 of a Create: refuses a null model path, keeps the actor folder and the
// lower-cased model path in the object's name buffers and reads the placement's matrix
// out of the model (which is freed again). Logs "Creating <className>". 0 when the model
// cannot be read.
int32_t TalkReadPlacement(OBJECT* object, const char* actorFolder, const char* modelPath, const char* className,
                          RwMatrix* placement);
// Builds an actor from a model file of the folder with its animations in order (image
// search path: the textures folder). Failures are logged with the folder and the actor is
// kept: "Could not allocate <what> %s", "Could not Create Actor %s", "Could not add Actor %s".
Actor* TalkBuildActor(SCENE* scene, const char* folder, const char* file, const char* const* anims, int32_t count,
                      const char* what);
// Drops the matrix onto the nearest ground below it (unchanged when there is none).
void TalkDropOntoGround(const SCENE* scene, RwMatrix* matrix);
// Steps 5 and 6: the actor's model becomes the object's, placed at the matrix dropped onto
// the ground, which is also the start and the saved matrix. 0 (logged "No Clump") when the
// actor has no model.
int32_t TalkTakeActor(OBJECT* object, Actor* actor, const RwMatrix* placement);
// Step 8: enabled, in the update list, "Created Animate Point Object %s".
void TalkFinishCreate(OBJECT* object, const char* modelPath);
// Frees an actor and the object's pointers to its model.
void TalkFreeActor(OBJECT* object, Actor** actor);
// "Destroyed Animate Object %i" with the object's index.
void TalkLogDestroyed(const OBJECT* object);

// Sounds: a positional sound (with its distance scale), a plain one of a category; null
// when there is no sound system or no file. Freed and cleared by TalkFreeSound.
SoundRecord* TalkLoadPositional(const char* name, float distanceScale);
SoundRecord* TalkLoadPlain(const char* name, int32_t category);
void TalkFreeSound(SoundRecord** sound);
// Null-safe plays: restarted at a point, restarted, played (not restarted while playing), stopped.
void TalkRestartAt(SoundRecord* sound, const RwV3d* point);
void TalkRestart(SoundRecord* sound);
void TalkPlay(SoundRecord* sound);
void TalkPlayAt(SoundRecord* sound, const RwV3d* point);
void TalkStop(SoundRecord* sound);
// The actor plays an animation looping, or held at its last frame.
void TalkPlayLooping(Actor* actor, int32_t anim);
void TalkPlayHeld(Actor* actor, int32_t anim);
// The actor plays an animation backwards from its end, held at its first frame.
void TalkPlayReversed(Actor* actor, int32_t anim);
// 1 when the animation is current and has reached its end, holding its last frame.
int32_t TalkAnimFinished(const Actor* actor, int32_t anim);

// The loader of one class: scans "<folder><subfolder>\*.dff", and for every model makes an
// object with make, creates it from the actor folder "<models>\<actorFolder>\" and keeps
// it (kind 65, *instance) or discards it. Logs logLine first and, with nothing found,
// "<loader>:Could not find any Models at %s". 1, or 0 when the folder holds no model.
struct TalkLoader {
    const char* loader;       // "CreateZanna"
    const char* logLine;      // "Loading Men"
    const char* subfolder;    // "Zanna"
    const char* actorFolder;  // "Zanna"
    const char* name;         // "Zanna"
    OBJECT* (*make)(SCENE* scene);
    int32_t (*create)(OBJECT* object, const char* actorFolder, const char* modelPath, const char* name);
    OBJECT** instance;
    void (*created)(OBJECT* object);  // after a successful create, or null
};
int LoadTalkers(SCENE* scene, const char* folder, const TalkLoader& loader);

// A scene's list of timed events, walked in order: the event at the cursor fires once the
// clock has passed its time (rising clocks: above it; falling clocks: below it), one event
// a call, so a long frame delays events to the next frames and loses none.
class TalkTimeline {
public:
    // The index of the event that fires now (the cursor moves past it), or -1.
    int32_t Next(const float* times, int32_t count, float clock, int32_t falling);
    // 1 once every event has fired.
    int32_t Done(int32_t count) const { return cursor >= count ? 1 : 0; }
    void Reset() { cursor = 0; }
    int32_t cursor = 0;
};

// The game mode's answers: the running game mode, its player and controlled object (null
// when none); the player is down (dying or dead); the game camera's position (the object's
// own when there is no camera).
GAMEMODE* TalkMode();
PLAYER* TalkPlayer();
OBJECT* TalkControlled();
int32_t TalkPlayerDown();
RwV3d TalkCameraPosition(const OBJECT* object);
RwV3d TalkPosition(const OBJECT* object);
float TalkHorizontalDistance(const RwV3d& a, const RwV3d& b);
// The player's weapon in a slot, or null.
PlayerWeapon* TalkWeapon(PLAYER* player, int32_t slot);
// The weapon model leaves the hands: inactive, out of the world, hidden.
void TalkPutAway(PlayerWeapon* weapon);
// The weapon model comes into the hands: in the world, shown without collision, active.
void TalkTakeOut(PlayerWeapon* weapon);
// Turns the game mode's ambient sounds on or off; off answers whether they were on.
int32_t TalkAmbient(int32_t on);
// Plays one of the player's voice lines.
void TalkPlayerVoice(int32_t line);
