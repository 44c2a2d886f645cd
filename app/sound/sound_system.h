// The sound system: every sound effect of the game, the front-end songs and the radio.
// One instance, reached through g_SoundSystem; the MANAGER creates and destroys it.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
#include "app/sound/sound_record.h"
#include "platform/win32/win32_types.h"

struct IDirectSound8;
struct IGraphBuilder;
struct IMediaControl;
struct IMediaEvent;
struct RwFrame;
struct RwV3d;
class RadioStation;
class SCENE;

class SoundSystem {
public:
    int32_t soundsOn;                              // gate of nearly every operation
    int32_t created;                               // gate of SetMusicVolume
    float soundVolume;                             // master volume of sound effects, 0..1
    float musicVolume;                             // volume of songs and radio, 0..1
    float scale2d;                                 // volume factor of sounds that are not 3D
    float scale3d;                                 // volume factor of 3D sounds
    float stationScale;                            // volume factor of songs and radio
    float minDistance;                             // near distance given to new 3D objects
    float maxDistance;                             // far distance of new 3D objects, and the audible range
    float listener;                                // the library's 3D object that is the listener
    PointerArray<SoundRecord*> sounds;             // every loaded sound, in load order
    PointerArray<SoundPosData*> frameEmitters;     // shared per-frame 3D objects
    PointerArray<SoundPlayEmitter*> playEmitters;  // 3D objects of single plays
    // Radio.
    PointerArray<RadioStation*> stations;  // in folder enumeration order
    int32_t radioPlaying;
    int32_t startPending;
    int32_t currentStation;
    int32_t pendingStation;
    IGraphBuilder* testGraph;  // the graph that finds out whether a file can be played
    IMediaControl* testControl;
    IMediaEvent* testEvent;
    // Repeat guard.
    float repeatTimer;
    int32_t lastId;

    SoundSystem();
    ~SoundSystem();
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    int Create(HWND window);
    int SetDistances(float minimum, float maximum);
    IDirectSound8* GetDirectSound();
    SoundRecord* LoadSound(char* name, int category, SoundAttachment* attachment);
    SoundRecord* LoadPositionalSound(char* name);
    SoundRecord* LoadEngineSound(char* carName, SoundAttachment* attachment);
    SoundPosData* GetFrameEmitter(SoundRecord* record);
    int ReleaseEmitter(RwFrame* frame);
    int IsPlaying(SoundRecord* record);
    int Play(SoundRecord* record, int id);
    int Restart(SoundRecord* record, int id);
    int PlayAttached(SoundRecord* record, RwFrame* frame);
    int PlayAt(SoundRecord* record, RwV3d* point);
    int RestartAt(SoundRecord* record, RwV3d* point);
    int PlayFollow(SoundRecord* record, RwFrame* frame);
    int UpdateAttached(SoundRecord* record);
    int Stop(SoundRecord* record);
    void SetMuted(int muted);
    void PauseAll();
    void ResumeAll();
    void StopAll();
    void StopAllAndRadio();
    void ScaleVolume(SoundRecord* record, float factor);
    void SetSoundVolume(float volume);
    void SetMusicVolume(float volume);
    void SaveVolumes();
    int UpdateRepeatGuard(float dt);
    int Update(SCENE* scene, float dt);
    int DestroySound(SoundRecord* record);
    int FreePlayEmitters();
    int FreeAll();
    void Destroy();

    // Radio stations.
    int RebuildStationGraph();
    int RebuildTestGraph();
    int StartStation();
    int NextSong();
    int PrepareRadio();
    int SetStationVolume();
    int PauseRadio();
    int ResumeRadio();
    int PollRadio();
    int StopMusic();

private:
    void SetupRadio();
    void TeardownRadio();
    RadioStation* CurrentStation();
    int PlayStationSong(RadioStation* station);
    int CheckRepeat(int id);
    // What Play and Restart check and do first: sounds on, a record, the repeat guard
    // passed, and a 3D sound's emitter placed at its frame. 0 when the sound stays off.
    int PrepareStart(SoundRecord* record, int id);
    RwFrame* ListenerFrame();
    SoundPlayEmitter* NewPlayEmitter(SoundRecord* record, const RwV3d* at, RwFrame* frame);
    void FreePlayEmittersOfFrame(RwFrame* frame);
    void FreePlayEmittersOfSound(SoundRecord* record);
    float CategoryScale(const SoundRecord* record) const;
};

extern SoundSystem* g_SoundSystem;
// The DirectSound device shared by the sound library and the movie player.
extern IDirectSound8* g_DirectSound;
// The game window (set at creation of the sound system as well).
extern HWND g_AppWindow;
