// What the laboratory sequences read and write of the laboratory boss. The characters
// layer owns the boss and answers its record through g_PlayLink.labBoss (null while the
// level has no boss); the sequences skip every part that needs it then.
#pragma once

#include <cstdint>

class Actor;
struct SoundRecord;

constexpr int32_t LAB_BOSS_VOICES = 8;
constexpr int32_t LAB_BOSS_LAST_VOICE = LAB_BOSS_VOICES - 1;

struct LabBoss {
    Actor* actor = nullptr;                     // the boss
    Actor* machine = nullptr;                   // the machine it works at
    SoundRecord* voices[LAB_BOSS_VOICES] = {};  // "dnaevents\dna%i.wav"
    int32_t voiceIndex = 0;                     // 0..7
    SoundRecord* groan = nullptr;               // "events\dnagroan.smx"
    SoundRecord* typing = nullptr;              // "typing.wav"
    SoundRecord* footsteps = nullptr;           // "footsteps.wav"
    int32_t spark = 0;
    int32_t vulnerable = 0;
    float vulnerableTimer = 0.0f;
    int32_t escape = 0;
    int32_t progress = 0;
    // Non-zero while the boss exists: the word its bleeding emitters follow.
    int32_t alive = 1;
};
