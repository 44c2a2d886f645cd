// The laboratory boss's state, in its declaration order: what the laboratory sequences
// read and write (the actor and tubes, the sounds, the voice line, the tubes released, the
// walk and its stop, the bleeding, the back door's trigger) and the boss's own models,
// path and targets. The characters layer's DNA is this record; the game mode reaches it
// through g_PlayLink.labBoss (null while the level has no boss) and skips every part that
// needs it then.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "game/level/target_record.h"

class Actor;
struct RwClump;
struct RwSpline;
struct SoundRecord;

constexpr int32_t LAB_BOSS_VOICES = 8;
constexpr int32_t LAB_BOSS_LAST_VOICE = LAB_BOSS_VOICES - 1;
constexpr int32_t LAB_BOSS_TUBES = 4;
constexpr int32_t LAB_BOSS_ARMS = 3;
// Tubes released that end the fight; above the one before it the boss is beaten.
constexpr int32_t LAB_BOSS_PHASE_DONE = 3;
// The tube the sequences animate as the boss's machine.
constexpr int32_t LAB_BOSS_MACHINE_TUBE = 0;

struct LabBoss {
    Actor* actor = nullptr;                       // the boss; owned
    Actor* tubes[LAB_BOSS_TUBES] = {};            // "tube%i.dff"; owned
    RwClump* elevator = nullptr;                  // "HydralicElevator.dff"
    RwV3d elevatorRest = {};                      // the elevator's position when loaded
    RwClump* bullseye = nullptr;                  // the elevator switch
    TargetRecord switchTarget = {};               // the switch as a shootable prop
    TargetRecord armTargets[LAB_BOSS_ARMS] = {};  // the trigger arms as shootable props
    RwV3d armPos[LAB_BOSS_ARMS] = {};
    int32_t phase = 0;                         // tubes released so far; 3 ends the fight
    RwSpline* path = nullptr;                  // "spline.spl"; owned
    float pathTime = 0.0f;                     // position on the path in control points
    float pathPoints = 0.0f;                   // the path's control-point count
    float size = 0.0f;                         // the largest extent of the model's box
    float lift = 0.0f;                         // height added to path points
    uint32_t walking = 0;                      // 1 while the boss walks its path (the sequences set it)
    uint32_t bleeding = 0;                     // 1 while blood spurts from the boss (the sequences set it)
    float stopTime = 0.0f;                     // path time at which the walk stops
    SoundRecord* tauntSound = nullptr;         // "events\dnataunt.smx"
    SoundRecord* groanSound = nullptr;         // "events\dnagroan.smx"
    SoundRecord* defeatSound = nullptr;        // "events\dnadef.smx"
    SoundRecord* lines[LAB_BOSS_VOICES] = {};  // "dnaevents\dna%i.wav"
    SoundRecord* typingSound = nullptr;        // "typing.wav"
    SoundRecord* footstepSound = nullptr;      // "footsteps.wav"
    int8_t line = 0;                           // the current voice line, 0..7
    uint32_t released[LAB_BOSS_ARMS] = {};     // 1 once the arm's tube was released
    uint32_t triggered = 0;                    // 1 once the boss has seen the player
    int32_t elevatorDown = 0;                  // the back door "bigdoor4" opens while it is set
    // Non-zero while the boss exists: the word its bleeding emitters and its fire follow.
    int32_t alive = 1;
};

// The laboratory lights' colour: the red, green and blue of particle definition 22 (the
// last one when there are fewer), whose end colour becomes its start colour.
void SetLabColour(uint8_t red, uint8_t green, uint8_t blue);
