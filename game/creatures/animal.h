// ANIMAL: the farm and field animals (cows, deer and horses) that stand about the outdoor
// levels, alone at a placement or in herds spread around one. They stand and low, are
// pushed and cry when hit, die when their health runs out, and hurt and are hurt by the
// vehicle that drives into them. The loaders read the level's Animals and Herds folders.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "game/play/character_control.h"

class Actor;
struct RwFrame;
struct SoundRecord;

// The animal's tuning.
constexpr float ANIMAL_HEALTH = 50.0f;
constexpr float ANIMAL_GATE_DISTANCE = 100.0f;  // leaves both worlds beyond it
constexpr float ANIMAL_PUSH_IMPULSE = 190.0f;   // a harder hit flashes the death animation
constexpr float ANIMAL_PUSH_SECONDS = 1.0f;
constexpr float ANIMAL_DEATH_SECONDS = 10.0f;
constexpr float ANIMAL_RAM_VEHICLE_SHARE = 0.05f;  // of the ramming speed, lost by the vehicle
constexpr int32_t ANIMAL_HITS_BEFORE_QUIP = 15;
constexpr int32_t ANIMAL_HERD_LEAST = 10;
constexpr int32_t ANIMAL_HERD_SPREAD = 5;  // a herd has 10 to 14 animals

// Animation indices in the order Create adds them (only walk, the first idle and the left
// death are played).
enum AnimalAnim : int32_t {
    ANIMAL_ANIM_WALK = 0,
    ANIMAL_ANIM_IDLE0 = 1,
    ANIMAL_ANIM_IDLE2 = 2,
    ANIMAL_ANIM_IDLE1 = 3,
    ANIMAL_ANIM_DEATH_LEFT = 4,
    ANIMAL_ANIM_DEATH_RIGHT = 5,
};

// The game mode's voice sets of the animals.
constexpr uint32_t VOICE_SET_HORSE = 7;
constexpr uint32_t VOICE_SET_COW = 8;
constexpr uint32_t VOICE_SET_DEER = 11;

class ANIMAL : public CharacterControl {
public:
    Actor* actor = nullptr;
    uint32_t soundSet = 0;  // VOICE_SET_HORSE, VOICE_SET_COW or VOICE_SET_DEER
    float lowClock = 0.0f;  // seconds to the next low
    uint32_t hitCount = 0;  // shots of the player that hit it
    float pushTimer = 0.0f;
    RwV3d pushImpulse = {};
    float deathTimer = 0.0f;  // set once dead: it only finishes its death animation
    // (the control block is CharacterControl's)
    // Beside them: the active word (in both worlds, near the camera), the dead, dying and
    // hold words, and the behind-left and behind-right formation frames.
    uint32_t active = 0;
    uint32_t dead = 0;
    uint32_t dying = 0;
    uint32_t hold = 0;
    RwFrame* formation[2] = {};

    explicit ANIMAL(SCENE* scene);
    ~ANIMAL() override;

    BW_DECLARE_TYPE();

    int32_t Destroy() override;
    int32_t PreUpdate(float dt) override;
    int32_t Update(float dt) override;
    int32_t Reflect() override;
    int32_t Unreflect() override;
    int32_t IsAlive() const override { return dead ? 0 : 1; }
    using OBJECT::Create;
    // (model folder, path (unused), index (unused), start point (unused), placement). 1, or
    // 0 with nothing of the animal left in the worlds.
    virtual int32_t Create(const char* modelFolder, const char* pathFile, int32_t index, int32_t startPoint,
                           const RwMatrix* matrix);
    // The capsule standing on the frame, in the scene's physics world. 1, or 0.
    int32_t CreatePhysics();

    // The hit reaction of the motion step: counted, pushed, or (a hard hit) the death
    // animation flashed and a stronger push.
    void ReactToHit();
    // Leaves or rejoins the worlds by the camera distance: 1 while active.
    int32_t GateByDistance(float cameraDistance);
    // Health at 0 or below: the death animation, counted. 1 when it died now.
    int32_t CheckDeath();
    // The controlled vehicle driving into it (alive only): 1 on overlap.
    int32_t CheckRam(OBJECT* vehicle);

private:
    void Deactivate();
    void Activate();
    void UndoCreate();
};

// The model folder name ("Cow", "Deer", "Horse") and voice set a placement's lower-cased
// file name asks for; 0 when it names none of the three (the herd loader then keeps the
// previous herd's kind, the animal loader makes a horse).
int32_t AnimalKindFromName(const char* lowerName, const char** folderName, uint32_t* soundSet);
// The voice of the animal's set: "defend" (hurt) or "idle1" (its low); null without a game
// mode or without that sound.
SoundRecord* AnimalHurtSound(uint32_t soundSet);
SoundRecord* AnimalLowSound(uint32_t soundSet);
// The loaders: one animal per placement of "<folder>Animals", a herd of 10 to 14 per
// placement of "<folder>Herds". 1, or 0 when the folder holds no placement. CreateAnimals
// empties the class list first when asked; CreateHerds never does, so that the herds join
// the lone animals made just before them.
int CreateAnimals(SCENE* scene, const char* folder, int clearList);
int CreateHerds(SCENE* scene, const char* folder, int clearList);
