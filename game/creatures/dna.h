// DNA: the boss of the underground laboratory (level index 6). He waits on the first
// point of his path until he sees the player, which starts the laboratory's scripted
// sequence 14; the sequences walk him along the path and up the hydraulic elevator. In the
// fight he speaks his lines and taunts when hurt, while the player releases the three
// tubes at their trigger arms and breaks the elevator switch, which brings the elevator
// down, frees the goat and opens the back door. He has no physics body: the path places
// him directly. His state is the laboratory record the sequences read (LabBoss).
#pragma once

#include <cstdint>

#include "game/level/object.h"
#include "game/play/lab_boss.h"

class SCENE;
struct RwFrame;
struct SoundRecord;

// The actor's animations, in the order Create adds them.
enum DnaAnim : int32_t {
    DNA_ANIM_IDLE = 0,
    DNA_ANIM_COLLAPSE = 1,
    DNA_ANIM_DANCE = 2,
    DNA_ANIM_DANCE_POINT = 3,
    DNA_ANIM_DANCE_TALKING = 4,
    DNA_ANIM_IDLE_TALK_POINT = 5,
    DNA_ANIM_LOOK_DOWN = 6,
    DNA_ANIM_LOOK_UP = 7,
    DNA_ANIM_WALK = 8,
    DNA_ANIM_WORKING = 9,
    DNA_ANIM_BEEN_SHOT = 10,
    DNA_ANIM_COUNT
};

// Health of the boss, of the elevator switch and of a trigger arm.
constexpr float DNA_HEALTH = 500.0f;
constexpr float DNA_SWITCH_HEALTH = 10000.0f;
constexpr float DNA_ARM_HEALTH = 1.0f;
// Path speed in control points a second, and the path times of the scripted walk.
constexpr float DNA_PATH_SPEED = 3.2f;
constexpr float DNA_ELEVATOR_FROM = 30.0f;  // the elevator rides with him above this
constexpr float DNA_ELEVATOR_TO = 37.0f;    // up to this; the countdown starts above it
constexpr float DNA_RESTART_TIME = 39.0f;   // where a skipped sequence leaves him
// Distance (ignoring height) within which the use action releases an arm's tube.
constexpr float DNA_ARM_REACH = 2.0f;

class DNA : public OBJECT, public LabBoss {
public:
    explicit DNA(SCENE* scene);
    ~DNA() override;

    BW_DECLARE_TYPE();

    using OBJECT::Create;
    // (folder of the boss's files, model name): 1, or 0 when the path, the model or a
    // trigger model is missing (the loader then discards the object).
    virtual int32_t Create(const char* modelFolder, const char* modelName);
    int32_t Update(float dt) override;
    // The save-point restore: waiting on the first path point, every tube and arm whole.
    void Respawn() override;
    // The laboratory sequence was skipped: on the path's end at the top, the countdown on.
    void Restart();
    // 1 when nothing in the scene lies between his eyes and the controlled object.
    int32_t CanSeePlayer() const;

private:
    // His frame from the path at a path time, facing along the path, lifted, upright.
    void PlaceOnPath(float time);
    // His frame at the first path point, facing along -x; the home matrix too.
    void PlaceAtStart();
    // Turns the actor to the heading, keeping its place.
    void Face(float heading);
    void UpdateFight(float dt);
    void UpdateWalk(float dt);
    void Bleed();
    // Tubes, arms, switch and elevator: the models Create loads beside the actor.
    void LoadTubes(const char* modelFolder);
    void LoadSwitchAndElevator(const char* modelFolder);
    int32_t LoadTriggerModels(const char* modelFolder);
    void LoadSounds();
    void SetUpTarget(TargetRecord* record, RwClump* model, float health);
    RwFrame* BossFrame() const;
    SoundRecord* CurrentLine() const;
};

// The unit direction of a blood spurt from the three values drawn for it; straight up when
// they are all zero.
RwV3d BloodSpurtDirection(const RwV3d& drawn);

// CreateDNA (creature_loaders.h) makes the boss from "<models folder>\dna\".
// The laboratory record of the level's boss, or null; the sequences' skip and the restart
// from a save point.
LabBoss* LabBossRecord();
void RestartLabBoss();
void RespawnLabBoss();
