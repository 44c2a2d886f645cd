// The sound library: loads sounds, plays them and places them in 3D on the shared audio
// device. Sound handles are small integers (0 is never a valid sound); 3D objects are
// handled through floats that hold small whole numbers, so a handle survives every f32
// copy exactly (0.0 means "no object").
//
// Files are decoded by their content whatever the extension (".wav", ".smx" and every
// other format FFmpeg reads). Positions follow the left-handed convention of the
// DirectSound 3D listener: a caller that keeps right-handed world coordinates passes the
// negated view direction as the listener's front, and sounds pan as seen on screen.
// 3D objects attenuate with distance from their near distance on (inverse distance with
// the rolloff factor of global parameter 0) and stop attenuating at their far distance.
#pragma once

#include <cstdint>

#include "platform/win32/win32_types.h"

// Load flags.
#define SMANIM_LOAD_STREAM 0x200  // a streamed sound (speech, songs): decoded while it plays when long

// Play states for SMAnimSetPlayState.
#define SMANIM_STATE_STOP 0
#define SMANIM_STATE_PLAY 1  // after a stop: from the start; after a pause: resumes
#define SMANIM_STATE_PAUSE 2

// Sound properties.
#define SMANIM_PROP_PLAYSTATE 0  // get: 1.0 while playing, 2.0 paused, 0.0 stopped
#define SMANIM_PROP_VOLUME 1     // 0..1; 1.0 right after loading
#define SMANIM_PROP_ATTACH3D 4   // set: the 3D object (its handle as the value) the sound sits on
#define SMANIM_PROP_ENGINEPITCH \
    32  // set: engine speed value; pitch = value / 2000, within 0.5..2.0,
        // for 3D sounds only (2D sounds ignore it)

// Global parameters.
#define SMANIM_PARAM_ROLLOFF 0  // distance rolloff factor of every 3D sound (default 1.0)
#define SMANIM_PARAM_DOPPLER 1  // Doppler factor (default 1.0)

// The start block: seven pointer-sized words; word 1 holds the IDirectSound8*, word 6
// the window. The other words are reserved (0).
typedef ULONG_PTR SMANIMINITBLOCK[7];

void SMAnimInit(const ULONG_PTR* block);
void SMAnimShutdown();
uint32_t SMAnimLoadSound(uint32_t flags, const char* path, int32_t is3d, int32_t* error);
void SMAnimFreeSound(uint32_t handle);
void SMAnimSetPlayState(uint32_t handle, int32_t state);
void SMAnimSetSoundProperty(uint32_t handle, int32_t property, float value);
float SMAnimGetSoundProperty(uint32_t handle, int32_t property, int32_t* error);
void SMAnimSetGlobalParam(int32_t index, float value);
float SMAnimCreate3DObject(float x, float y, float z, float vx, float vy, float vz, float minDistance,
                           float maxDistance, int32_t* error);
void SMAnimFree3DObject(float handle);
void SMAnimSet3DObjectPosition(float handle, float x, float y, float z, float vx, float vy, float vz);
void SMAnimSetListener(float handle);
void SMAnimSetListenerOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ);
// Applies the 3D changes made since the last commit (positions, listener).
void SMAnimCommit3D();
