// The records the sound system keeps for every loaded sound and for the 3D objects
// (emitters) its sounds play from.
#pragma once

#include <cstdint>

struct RwFrame;

// Sound categories: the second argument of SoundSystem::LoadSound.
enum SoundCategory {
    SOUND_CATEGORY_CAR = 0,         // "Car" folder, 3D
    SOUND_CATEGORY_ENGINE = 1,      // "Car" folder, 3D, pitch follows the engine
    SOUND_CATEGORY_POSITIONAL = 2,  // Sounds folder, 3D
    SOUND_CATEGORY_FLAT = 3,        // Sounds folder, 2D
    SOUND_CATEGORY_STREAMED = 4,    // Sounds folder, 2D, streamed
    SOUND_CATEGORY_MENU = 5,        // "Menu" folder, 2D
    SOUND_CATEGORY_WEAPON = 6,      // "Weapons" folder, 2D
    SOUND_CATEGORY_SONG = 7,        // "Stations" folder, 2D, music volume
};

struct SoundPosData;

// One loaded sound, owned by the sound system; callers keep the pointer.
struct SoundRecord {
    char path[512];       // full path, or the bare name for LoadPositionalSound
    float distanceScale;  // multiplies both distances of the sound's 3D objects and its range
    uint32_t handle;      // the sound library's handle
    RwFrame* frame;       // the frame the sound follows, or null
    float* pitchSource;   // engine sounds: the value their pitch follows
    float baseVolume;     // the library's volume of the file right after loading
    int32_t is3d;
    int32_t category;
    void* emitter;   // the SoundPosData or SoundPlayEmitter carrying the sound, or null
    int32_t paused;  // set by SoundSystem::PauseAll
};

// The 3D object shared by every sound loaded on one frame.
struct SoundPosData {
    float object;  // the library's 3D object handle
    int32_t refCount;
    RwFrame* frame;
};

// The 3D object made for one playing of a sound; freed when the sound has stopped.
struct SoundPlayEmitter {
    float object;
    int32_t count;  // always 1
    RwFrame* frame;
    SoundRecord* sound;
};

// What a caller passes to attach 3D sounds to its object (a vehicle's effect block
// starts with it): word 0 the pitch source, word 1 the frame, word 16 the full-volume flag
// read by engine sounds; the words between are the caller's own.
struct SoundAttachment {
    float* pitchSource;        // word 0
    RwFrame* frame;            // word 1
    void* callerRef;           // word 2, the caller's
    uint32_t callerWords[13];  // words 3 to 15, the caller's
    int32_t fullVolume;        // word 16: 1 keeps an engine sound at full volume
};
