/*
 * Loads sounds through the sound library, plays them flat or at positions in the world, and drives
 * the radio from the same per-frame update. Loading makes a SoundRecord that the system owns; a 3D
 * sound is carried either by an emitter shared by the sounds of one frame or by a play emitter
 * made for one playing. Update frees play emitters whose sound has ended, moves the rest with
 * their frames, places the listener and commits the 3D changes. Create must succeed before sounds
 * can be loaded or played, because soundsOn guards those calls, and Destroy takes things down in
 * dependency order.
 */
#include "app/sound/sound_system.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "app/manager.h"
#include "app/sound/radio_station.h"
#include "app/settings.h"
#include "app/sound/sound_system_local.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "app/game_link.h"
#include "app/interaction_mode.h"
#include "platform/crt/crt.h"
#include "platform/dsound/dsound.h"
#include "platform/soundlib/soundlib.h"
#include "platform/win32/win32.h"

SoundSystem* g_SoundSystem = nullptr;
// Made by Create, lent to the sound library through its init block, and released by Destroy after
// the library has shut down.
IDirectSound8* g_DirectSound = nullptr;

namespace {

constexpr float kRepeatGuardSeconds = 0.5f;

// The negated comparison also catches NaN, which fails v >= 0 and so becomes 0.
float Clamp01(float v) {
    if (!(v >= 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// Reads one volume key of [Options] as text and converts it with the C runtime rule.
float ReadVolume(const char* key) {
    // Room for seven characters, enough for the "0.5000" form that SaveVolumes writes. A missing
    // key yields the default 0.5.
    char text[8] = {0};
    GetPrivateProfileStringA("Options", key, "0.5", text, 8, g_IniPath);
    return Clamp01(static_cast<float>(crt_atof(text)));
}

// Defined by exclusion, so car, engine and positional sounds are 3D, and so is a category number
// outside the enum.
bool Is3dCategory(int category) {
    return category != SOUND_CATEGORY_FLAT && category != SOUND_CATEGORY_STREAMED && category != SOUND_CATEGORY_MENU &&
           category != SOUND_CATEGORY_WEAPON && category != SOUND_CATEGORY_SONG;
}

void Place(float object, const RwV3d& at) { SMAnimSet3DObjectPosition(object, at.x, at.y, at.z, 0.0f, 0.0f, 0.0f); }

// Reads the frame's own matrix, which is relative to its parent. It matches WorldPosition for a
// frame without a parent; for a child frame the two differ.
RwV3d OwnPosition(RwFrame* frame) { return RwFrameGetMatrix(frame)->pos; }

// A sound's emitter is the frame's shared SoundPosData or a SoundPlayEmitter; both begin
// with the library's 3D object handle.
float EmitterObject(const SoundRecord* record) {
    static_assert(offsetof(SoundPosData, object) == 0 && offsetof(SoundPlayEmitter, object) == 0,
                  "emitters begin with their 3D object");
    // The record must have an emitter; callers test it before calling.
    return *static_cast<const float*>(record->emitter);
}
RwV3d WorldPosition(RwFrame* frame) { return RwFrameGetLTM(frame)->pos; }

}  // namespace

// Touches no device. With soundsOn and created at 0, loading and playing are refused until Create
// succeeds, and startPending at 1 makes the first radio start adopt pendingStation.
SoundSystem::SoundSystem()
    : soundsOn(0),
      created(0),
      soundVolume(1.0f),
      musicVolume(1.0f),
      scale2d(0.8f),
      scale3d(0.9f),
      stationScale(1.0f),
      minDistance(12.0f),
      maxDistance(80.0f),
      listener(0.0f),
      sounds(6),
      frameEmitters(6),
      playEmitters(6),
      stations(6),
      radioPlaying(0),
      startPending(1),
      currentStation(0),
      pendingStation(0),
      testGraph(nullptr),
      testControl(nullptr),
      testEvent(nullptr),
      repeatTimer(0.0f),
      lastId(0) {}

SoundSystem::~SoundSystem() {
    Log("Sound system destructor");
    // Has to run before the flags are cleared, because Destroy saves the volumes only while
    // created is set.
    Destroy();
    g_AppWindow = nullptr;
    soundsOn = 0;
    created = 0;
}

// Returns 0 on a missing window or a DirectSound failure, before created and soundsOn are set, so
// a system that was never created stays silent and its later calls return early.
int SoundSystem::Create(HWND window) {
    Log("initializing sound");
    g_AppWindow = window;
    if (!window) {
        Log("Sound System Create: Null Window Handle");
        return 0;
    }
    minDistance = 12.0f;
    maxDistance = 80.0f;
    if (FAILED(DirectSoundCreate8(nullptr, &g_DirectSound, nullptr)) || !g_DirectSound) {
        g_DirectSound = nullptr;
        LogError("  Could not create Direct Sound");
        return 0;
    }
    if (FAILED(g_DirectSound->SetCooperativeLevel(window, DSSCL_PRIORITY))) {
        LogError("  Could not set Direct Sound Cooperative Level");
        return 0;
    }
    // With music off no station is loaded, and the radio calls then find no current station.
    if (MusicOn()) SetupRadio();
    // The library is handed the DirectSound object and window prepared above, so both must exist
    // before SMAnimInit.
    SMANIMINITBLOCK block = {0, reinterpret_cast<ULONG_PTR>(g_DirectSound), 0, 0, 0,
                             0, reinterpret_cast<ULONG_PTR>(window)};
    SMAnimInit(block);
    SMAnimSetGlobalParam(SMANIM_PARAM_ROLLOFF, 2.0f);
    SMAnimSetGlobalParam(SMANIM_PARAM_DOPPLER, 1.0f);
    int32_t error = 0;
    listener = SMAnimCreate3DObject(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, minDistance, maxDistance, &error);
    SMAnimSetListener(listener);
    SMAnimSetListenerOrientation(0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    // The saved volumes are read before created is set, since that flag permits Destroy to write
    // them back.
    soundVolume = ReadVolume("SoundVolume");
    musicVolume = ReadVolume("MusicVolume");
    created = 1;
    soundsOn = 1;
    Log("Initialization ok");
    return 1;
}

// Emitters that already exist keep their distances; new ones, and the range tests of PlayAt and
// RestartAt, use these values from now on.
int SoundSystem::SetDistances(float minimum, float maximum) {
    minDistance = minimum;
    maxDistance = maximum;
    return 1;
}

IDirectSound8* SoundSystem::GetDirectSound() { return g_DirectSound; }

// Gives the fixed 2D or 3D factor for effect sounds. Songs are scaled by stationScale and
// musicVolume instead.
float SoundSystem::CategoryScale(const SoundRecord* record) const { return record->is3d ? scale3d : scale2d; }

// Builds the path from the category's folder, loads the file and registers the record. Returns
// null when sound is off, the name is null, the path is too long or the library reports an error;
// otherwise the record belongs to the system until DestroySound or FreeAll.
SoundRecord* SoundSystem::LoadSound(char* name, int category, SoundAttachment* attachment) {
    if (!soundsOn || !name) return nullptr;
    SoundRecord* record = new SoundRecord();
    std::memset(record, 0, sizeof(*record));
    record->distanceScale = 1.0f;
    record->category = category;
    char path[sizeof(SoundRecord::path)];
    const char* pattern = "%s\\%s";
    if (category == SOUND_CATEGORY_CAR || category == SOUND_CATEGORY_ENGINE)
        pattern = "%s\\Car\\%s";
    else if (category == SOUND_CATEGORY_MENU)
        pattern = "%s\\Menu\\%s";
    else if (category == SOUND_CATEGORY_SONG)
        pattern = "%s\\Stations\\%s";
    else if (category == SOUND_CATEGORY_WEAPON)
        pattern = "%s\\Weapons\\%s";
    // A path too long for the record cannot name a file that loads.
    if (std::snprintf(path, sizeof(path), pattern, SoundsFolder(), name) >= static_cast<int>(sizeof(path))) {
        delete record;
        return nullptr;
    }

    // One error variable runs through the branches: a step that fails skips those depending on it,
    // and the shared cleanup below handles the rest.
    int32_t error = 0;
    if (Is3dCategory(category)) {
        record->is3d = 1;
        record->pitchSource = attachment ? attachment->pitchSource : nullptr;
        record->handle = SMAnimLoadSound(0, path, 1, &error);
        // The file's own volume is kept unscaled, so later volume changes start from it instead of
        // piling up. A base of 1.0 with scale3d 0.9 and soundVolume 0.5 is set to 0.45.
        if (!error) record->baseVolume = SMAnimGetSoundProperty(record->handle, SMANIM_PROP_VOLUME, &error);
        if (!error) {
            SMAnimSetSoundProperty(record->handle, SMANIM_PROP_VOLUME, record->baseVolume * scale3d * soundVolume);
            record->frame = attachment ? attachment->frame : nullptr;
            // A sound needs a frame to share its frame's emitter.
            SoundPosData* emitter = record->frame ? GetFrameEmitter(record) : nullptr;
            // The emitter is taken after the last error check, so the cleanup below has no emitter
            // to give back.
            record->emitter = emitter;
            if (emitter) SMAnimSetSoundProperty(record->handle, SMANIM_PROP_ATTACH3D, emitter->object);
        }
    } else if (category == SOUND_CATEGORY_SONG) {
        record->handle = SMAnimLoadSound(SMANIM_LOAD_STREAM, path, 0, &error);
        if (!error) {
            SMAnimSetSoundProperty(record->handle, SMANIM_PROP_ENGINEPITCH, static_cast<float>(record->handle));
            record->baseVolume = SMAnimGetSoundProperty(record->handle, SMANIM_PROP_VOLUME, &error);
        }
        if (!error) SMAnimSetSoundProperty(record->handle, SMANIM_PROP_VOLUME, stationScale * musicVolume);
    } else {
        record->handle = SMAnimLoadSound(category == SOUND_CATEGORY_STREAMED ? SMANIM_LOAD_STREAM : 0, path, 0, &error);
        if (!error) record->baseVolume = SMAnimGetSoundProperty(record->handle, SMANIM_PROP_VOLUME, &error);
        if (!error)
            SMAnimSetSoundProperty(record->handle, SMANIM_PROP_VOLUME, record->baseVolume * scale2d * soundVolume);
    }
    if (error) {
        SMAnimFreeSound(record->handle);
        delete record;
        return nullptr;
    }
    std::memcpy(record->path, path, sizeof(record->path));
    sounds.Add(&record);
    return record;
}

// Loads a 3D sound without a frame. Play and Restart refuse it until a frame is set, for example
// by PlayAttached; PlayAt and RestartAt give it a point instead.
SoundRecord* SoundSystem::LoadPositionalSound(char* name) {
    if (!soundsOn || !name) return nullptr;
    char path[sizeof(SoundRecord::path)];
    std::snprintf(path, sizeof(path), "%s\\%s", SoundsFolder(), name);
    int32_t error = 0;
    uint32_t handle = SMAnimLoadSound(0, path, 1, &error);
    float base = 0.0f;
    if (!error) base = SMAnimGetSoundProperty(handle, SMANIM_PROP_VOLUME, &error);
    if (error) {
        SMAnimFreeSound(handle);
        return nullptr;
    }
    // The record is made after loading has succeeded, so the failure path above has only the
    // library handle to free.
    SoundRecord* record = new SoundRecord();
    std::memset(record, 0, sizeof(*record));
    std::snprintf(record->path, sizeof(record->path), "%s", name);
    record->distanceScale = 1.0f;
    record->handle = handle;
    record->baseVolume = base;
    record->is3d = 1;
    record->category = SOUND_CATEGORY_POSITIONAL;
    SMAnimSetSoundProperty(handle, SMANIM_PROP_VOLUME, base * scale3d * soundVolume);
    sounds.Add(&record);
    return record;
}

// Lower-cases carName in place, so the caller must pass writable text and will see it changed.
SoundRecord* SoundSystem::LoadEngineSound(char* carName, SoundAttachment* attachment) {
    if (!soundsOn || !carName) return nullptr;
    for (char* c = carName; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    char path[sizeof(SoundRecord::path)];
    int32_t error = 0;
    std::snprintf(path, sizeof(path), "%s\\Car\\%s\\engine.smx", SoundsFolder(), carName);
    uint32_t handle = SMAnimLoadSound(0, path, 1, &error);
    // A car without a usable engine file gets the chevy one. The error is reset first, so the
    // second attempt is judged on its own.
    if (error) {
        SMAnimFreeSound(handle);
        std::snprintf(path, sizeof(path), "%s\\Car\\chevy\\engine.smx", SoundsFolder());
        error = 0;
        handle = SMAnimLoadSound(0, path, 1, &error);
    }
    float base = 0.0f;
    if (!error) base = SMAnimGetSoundProperty(handle, SMANIM_PROP_VOLUME, &error);
    if (error) {
        SMAnimFreeSound(handle);
        Log("No engine sound found/error loading engine sound");
        return nullptr;
    }
    SoundRecord* record = new SoundRecord();
    std::memset(record, 0, sizeof(*record));
    std::memcpy(record->path, path, sizeof(record->path));
    record->distanceScale = 1.0f;
    record->handle = handle;
    record->is3d = 1;
    record->category = SOUND_CATEGORY_ENGINE;
    record->pitchSource = attachment ? attachment->pitchSource : nullptr;
    record->frame = attachment ? attachment->frame : nullptr;
    // The player's own vehicle keeps its engine at full volume.
    const int32_t fullVolume = attachment ? attachment->fullVolume : 0;
    // The 0.7 is folded into baseVolume, so it survives later calls to SetSoundVolume. A base of
    // 1.0 becomes 0.7, and with scale3d 0.9 and soundVolume 0.5 plays at 0.315.
    record->baseVolume = fullVolume ? base : base * 0.7f;
    SMAnimSetSoundProperty(handle, SMANIM_PROP_VOLUME, record->baseVolume * scale3d * soundVolume);
    SoundPosData* emitter = record->frame ? GetFrameEmitter(record) : nullptr;
    record->emitter = emitter;
    if (emitter) SMAnimSetSoundProperty(handle, SMANIM_PROP_ATTACH3D, emitter->object);
    sounds.Add(&record);
    return record;
}

// Finds the emitter of the record's frame or makes one. The first sound on a frame fixes the
// distances through its distanceScale; sounds that join later share them.
SoundPosData* SoundSystem::GetFrameEmitter(SoundRecord* record) {
    if (!soundsOn || !record || !record->frame) return nullptr;
    for (int i = 0; i < frameEmitters.count; ++i) {
        SoundPosData* data = frameEmitters.data[i];
        if (data && data->frame == record->frame) {
            ++data->refCount;
            return data;
        }
    }
    SoundPosData* data = new SoundPosData();
    RwV3d at = OwnPosition(record->frame);
    int32_t error = 0;
    data->object = SMAnimCreate3DObject(at.x, at.y, at.z, 0.0f, 0.0f, 0.0f, minDistance * record->distanceScale,
                                        maxDistance * record->distanceScale, &error);
    data->refCount = 1;
    data->frame = record->frame;
    frameEmitters.Add(&data);
    return data;
}

// Frees the frame's shared emitter in one call, whatever its refCount, and returns 0 when the
// frame has none.
int SoundSystem::ReleaseEmitter(RwFrame* frame) {
    if (!soundsOn) return 0;
    for (int i = 0; i < frameEmitters.count; ++i) {
        SoundPosData* data = frameEmitters.data[i];
        if (data && data->frame == frame) {
            frameEmitters.RemoveAt(i);
            SMAnimFree3DObject(data->object);
            // Sounds still pointing at the emitter lose it, so nothing reads it freed.
            for (int k = 0; k < sounds.count; ++k)
                if (sounds.data[k] && sounds.data[k]->emitter == data) sounds.data[k]->emitter = nullptr;
            delete data;
            return 1;
        }
    }
    return 0;
}

int SoundSystem::IsPlaying(SoundRecord* record) {
    if (!soundsOn || !record) return 0;
    int32_t error = 0;
    return SMAnimGetSoundProperty(record->handle, SMANIM_PROP_PLAYSTATE, &error) == 1.0f ? 1 : 0;
}

// Refuses an id repeated within half a second; id 0 skips the test, and a different id passes at
// once. A refused request restarts the wait: requests at 0, 0.4 and 0.8 seconds let the first
// through and refuse the other two, because the gaps stay under 0.5.
int SoundSystem::CheckRepeat(int id) {
    if (id == 0) return 1;
    if (id == lastId && repeatTimer >= 0.0f) {
        repeatTimer = kRepeatGuardSeconds;
        return 0;
    }
    repeatTimer = kRepeatGuardSeconds;
    lastId = id;
    return 1;
}

// Shared gate for Play and Restart. A 3D sound needs a frame, and its emitter is moved there
// before the sound starts, so it does not begin at an old position.
int SoundSystem::PrepareStart(SoundRecord* record, int id) {
    if (!soundsOn || !record) return 0;
    if (!CheckRepeat(id)) return 0;
    if (record->is3d) {
        if (!record->frame) return 0;
        if (record->emitter) Place(EmitterObject(record), OwnPosition(record->frame));
    }
    return 1;
}

// A sound that is already playing carries on undisturbed and still counts as success; Restart is
// the call that begins it again.
int SoundSystem::Play(SoundRecord* record, int id) {
    if (!PrepareStart(record, id)) return 0;
    if (!IsPlaying(record)) SMAnimSetPlayState(record->handle, SMANIM_STATE_PLAY);
    return 1;
}

int SoundSystem::Restart(SoundRecord* record, int id) {
    if (!PrepareStart(record, id)) return 0;
    if (IsPlaying(record)) SMAnimSetPlayState(record->handle, SMANIM_STATE_STOP);
    SMAnimSetPlayState(record->handle, SMANIM_STATE_PLAY);
    return 1;
}

// Listens from the player's frame while the controlled object is a player, and otherwise from the
// scene camera. Returns null when there is no game mode or no camera.
RwFrame* SoundSystem::ListenerFrame() {
    InteractionMode* game = GameLinkGameMode();
    GameModeLink* fields = GameLinkGameModeFields();
    if (!game || !fields) return nullptr;
    ObjectLink* controlled = fields->controlled;
    if (controlled && controlled->kind == OBJECT_KIND_PLAYER) return controlled->frame;
    SceneLink* scene = GameLinkScene(game->scene);
    if (scene && scene->camera) return RwCameraGetFrame(scene->camera);
    return nullptr;
}

// Makes an emitter for one playing and puts it on the list that Update sweeps, so callers must not
// delete it. A null frame means a fixed point. The library object may come back as 0, which
// callers check before attaching the sound.
SoundPlayEmitter* SoundSystem::NewPlayEmitter(SoundRecord* record, const RwV3d* at, RwFrame* frame) {
    SoundPlayEmitter* emitter = new SoundPlayEmitter();
    int32_t error = 0;
    emitter->object = SMAnimCreate3DObject(at->x, at->y, at->z, 0.0f, 0.0f, 0.0f, minDistance * record->distanceScale,
                                           maxDistance * record->distanceScale, &error);
    emitter->count = 1;
    emitter->frame = frame;
    emitter->sound = record;
    playEmitters.Add(&emitter);
    return emitter;
}

int SoundSystem::PlayAttached(SoundRecord* record, RwFrame* frame) {
    if (!soundsOn || !record || !frame) return 0;
    RwFrameGetLTM(frame);
    if (RwFrame* listenerFrame = ListenerFrame()) RwFrameGetLTM(listenerFrame);
    // A playing sound restarts only when it moves to another frame; on the same frame its emitter
    // is just repositioned. If it has no emitter, control falls through and one is made.
    if (IsPlaying(record)) {
        if (record->frame != frame) {
            SMAnimSetPlayState(record->handle, SMANIM_STATE_STOP);
            record->frame = frame;
            SMAnimSetPlayState(record->handle, SMANIM_STATE_PLAY);
        }
        if (record->emitter) {
            Place(EmitterObject(record), WorldPosition(frame));
            return 1;
        }
    }
    RwV3d at = OwnPosition(frame);
    SoundPlayEmitter* emitter = NewPlayEmitter(record, &at, frame);
    record->emitter = emitter;
    record->frame = frame;
    if (emitter->object == 0.0f) return 0;
    // The sound is attached to its 3D object before it starts, so it is positioned from the
    // beginning.
    SMAnimSetSoundProperty(record->handle, SMANIM_PROP_ATTACH3D, emitter->object);
    SMAnimSetPlayState(record->handle, SMANIM_STATE_PLAY);
    return 1;
}

// Distance from the listener to a point, within the sound's audible range.
static bool InRange(RwFrame* listenerFrame, const RwV3d* point, float range) {
    // Without a listener frame the distance is measured from the world origin.
    RwV3d from = listenerFrame ? WorldPosition(listenerFrame) : RwV3d{0.0f, 0.0f, 0.0f};
    float dx = point->x - from.x, dy = point->y - from.y, dz = point->z - from.z;
    // Squares are compared, which needs no square root, and the edge counts as inside: an offset
    // of (48, 64, 0) gives 6400, exactly the square of the default range of 80.
    return dx * dx + dy * dy + dz * dz <= range * range;
}

// Plays at a fixed point, unless the sound is already playing or the point is out of range. The
// emitter is not stored in the record; it is reached through the playEmitters list, where Update
// finds it when the sound ends.
int SoundSystem::PlayAt(SoundRecord* record, RwV3d* point) {
    if (!soundsOn || !record || !point) return 0;
    if (IsPlaying(record)) return 0;
    if (!InRange(ListenerFrame(), point, maxDistance * record->distanceScale)) return 0;
    record->frame = nullptr;
    SoundPlayEmitter* emitter = NewPlayEmitter(record, point, nullptr);
    if (emitter->object != 0.0f) {
        SMAnimSetSoundProperty(record->handle, SMANIM_PROP_ATTACH3D, emitter->object);
        SMAnimSetPlayState(record->handle, SMANIM_STATE_PLAY);
    }
    return 1;
}

// Unlike PlayAt, this interrupts a playing sound, and it stores the new emitter in the record so
// that a later call can move it to another point.
int SoundSystem::RestartAt(SoundRecord* record, RwV3d* point) {
    if (!soundsOn || !record || !point) return 0;
    if (!InRange(ListenerFrame(), point, maxDistance * record->distanceScale)) return 0;
    if (IsPlaying(record)) {
        if (record->emitter) Place(EmitterObject(record), *point);
        SMAnimSetPlayState(record->handle, SMANIM_STATE_STOP);
        SMAnimSetPlayState(record->handle, SMANIM_STATE_PLAY);
        return 1;
    }
    record->frame = nullptr;
    SoundPlayEmitter* emitter = NewPlayEmitter(record, point, nullptr);
    record->emitter = emitter;
    if (emitter->object != 0.0f) {
        SMAnimSetSoundProperty(record->handle, SMANIM_PROP_ATTACH3D, emitter->object);
        Place(emitter->object, *point);
        SMAnimSetPlayState(record->handle, SMANIM_STATE_STOP);
        SMAnimSetPlayState(record->handle, SMANIM_STATE_PLAY);
    }
    return 1;
}

// Starts a sound that moves with a frame: the new emitter holds the frame, and Update places it
// there on each pass. There is no range test.
int SoundSystem::PlayFollow(SoundRecord* record, RwFrame* frame) {
    if (!soundsOn || !record || !frame) return 0;
    if (IsPlaying(record)) {
        record->frame = frame;
        SMAnimSetPlayState(record->handle, SMANIM_STATE_STOP);
        SMAnimSetPlayState(record->handle, SMANIM_STATE_PLAY);
        return 1;
    }
    RwV3d at = WorldPosition(frame);
    SoundPlayEmitter* emitter = NewPlayEmitter(record, &at, frame);
    if (emitter->object != 0.0f) {
        SMAnimSetSoundProperty(record->handle, SMANIM_PROP_ATTACH3D, emitter->object);
        Place(emitter->object, at);
        SMAnimSetPlayState(record->handle, SMANIM_STATE_PLAY);
    }
    return 1;
}

// Meant to be called repeatedly for a sound that should keep going: it starts the sound again
// whenever it has stopped, then refreshes its position and pitch.
int SoundSystem::UpdateAttached(SoundRecord* record) {
    if (!soundsOn || !record) return 0;
    if (!IsPlaying(record)) SMAnimSetPlayState(record->handle, SMANIM_STATE_PLAY);
    if (record->emitter && record->frame) Place(EmitterObject(record), WorldPosition(record->frame));
    // The engine pitch is the source value plus 400, so a source of 100 sets 500. The pointer is
    // read on each call, so its owner must outlive the sound.
    if (record->category == SOUND_CATEGORY_ENGINE && record->pitchSource)
        SMAnimSetSoundProperty(record->handle, SMANIM_PROP_ENGINEPITCH, *record->pitchSource + 400.0f);
    return 1;
}

// The play emitter, if there is one, stays on its list until the next Update finds the sound
// stopped.
int SoundSystem::Stop(SoundRecord* record) {
    if (!soundsOn || !record) return 0;
    SMAnimSetPlayState(record->handle, SMANIM_STATE_STOP);
    return 1;
}

// Unmuting works only after a successful Create. Muting blocks new starts and Update, but does not
// itself stop what is already playing.
void SoundSystem::SetMuted(int muted) { soundsOn = (!muted && created) ? 1 : 0; }

// Writes the paused flag of each record, set or cleared, so ResumeAll restarts just the sounds
// that were playing here. The radio graph is left to PauseRadio.
void SoundSystem::PauseAll() {
    for (int i = 0; i < sounds.count; ++i) {
        SoundRecord* record = sounds.data[i];
        if (!record) continue;
        int32_t error = 0;
        if (SMAnimGetSoundProperty(record->handle, SMANIM_PROP_PLAYSTATE, &error) == 1.0f) {
            SMAnimSetPlayState(record->handle, SMANIM_STATE_PAUSE);
            record->paused = 1;
        } else {
            record->paused = 0;
        }
    }
}

void SoundSystem::ResumeAll() {
    for (int i = 0; i < sounds.count; ++i) {
        SoundRecord* record = sounds.data[i];
        if (record && record->paused) {
            SMAnimSetPlayState(record->handle, SMANIM_STATE_PLAY);
            record->paused = 0;
        }
    }
}

// Leaves songs running. Clearing the flag keeps a later ResumeAll from reviving a sound that was
// paused before the stop.
void SoundSystem::StopAll() {
    for (int i = 0; i < sounds.count; ++i) {
        SoundRecord* record = sounds.data[i];
        if (record && record->category != SOUND_CATEGORY_SONG) {
            SMAnimSetPlayState(record->handle, SMANIM_STATE_STOP);
            record->paused = 0;
        }
    }
}

void SoundSystem::StopAllAndRadio() {
    for (int i = 0; i < sounds.count; ++i)
        if (sounds.data[i]) SMAnimSetPlayState(sounds.data[i]->handle, SMANIM_STATE_STOP);
    StopMusic();
}

// The factor is applied to the library's volume and not stored, so the next SetSoundVolume removes
// it. Base 1.0, scale2d 0.8, soundVolume 0.5 and factor 0.5 give 0.2.
void SoundSystem::ScaleVolume(SoundRecord* record, float factor) {
    if (!soundsOn || !record) return;
    SMAnimSetSoundProperty(record->handle, SMANIM_PROP_VOLUME,
                           record->baseVolume * CategoryScale(record) * soundVolume * factor);
}

// Recomputes the effect sounds from their base volumes, so repeated changes do not accumulate.
// Does nothing while muted.
void SoundSystem::SetSoundVolume(float volume) {
    if (!soundsOn) return;
    soundVolume = Clamp01(volume);
    for (int i = 0; i < sounds.count; ++i) {
        SoundRecord* record = sounds.data[i];
        if (record && record->category != SOUND_CATEGORY_SONG)
            SMAnimSetSoundProperty(record->handle, SMANIM_PROP_VOLUME,
                                   record->baseVolume * CategoryScale(record) * soundVolume);
    }
}

// Tests created instead of soundsOn, so the music volume can be changed while muted. It covers
// both forms of music: the current station's graph and the loaded song records.
void SoundSystem::SetMusicVolume(float volume) {
    if (!created) return;
    musicVolume = Clamp01(volume);
    SetStationVolume();
    for (int i = 0; i < sounds.count; ++i) {
        SoundRecord* record = sounds.data[i];
        if (record && record->category == SOUND_CATEGORY_SONG)
            SMAnimSetSoundProperty(record->handle, SMANIM_PROP_VOLUME,
                                   record->baseVolume * stationScale * musicVolume * 0.8f);
    }
}

void SoundSystem::SaveVolumes() {
    soundVolume = Clamp01(soundVolume);
    musicVolume = Clamp01(musicVolume);
    char text[32];
    std::snprintf(text, sizeof(text), "%.4f", soundVolume);
    WritePrivateProfileStringA("Options", "SoundVolume", text, g_IniPath);
    std::snprintf(text, sizeof(text), "%.4f", musicVolume);
    WritePrivateProfileStringA("Options", "MusicVolume", text, g_IniPath);
}

// Counts down the same timer as Update, so calling both for one frame would shorten the repeat
// guard.
int SoundSystem::UpdateRepeatGuard(float dt) {
    if (!soundsOn) return 0;
    repeatTimer -= dt;
    return 1;
}

int SoundSystem::Update(SCENE* scene, float dt) {
    if (!soundsOn) return 0;
    // A paused game stops the whole pass: the repeat timer stands still, the radio is not polled,
    // and no emitter is moved or freed.
    if (GameModeLink* game = GameLinkGameModeFields(); game && game->gamePaused) return 0;
    repeatTimer -= dt;
    PollRadio();
    // Runs from the end because RemoveAt shortens the list; entries still to be visited keep their
    // indices.
    for (int i = playEmitters.count - 1; i >= 0; --i) {
        SoundPlayEmitter* emitter = playEmitters.data[i];
        if (!emitter) continue;
        SoundRecord* record = emitter->sound;
        if (!record || !IsPlaying(record)) {
            if (record) {
                // The record may be played again later, so its links to the emitter about to be
                // freed are cut first.
                record->frame = nullptr;
                record->emitter = nullptr;
            }
            playEmitters.RemoveAt(i);
            SMAnimFree3DObject(emitter->object);
            delete emitter;
            continue;
        }
        // An emitter without a frame stays at the point where it was made.
        if (emitter->frame) Place(emitter->object, WorldPosition(emitter->frame));
    }
    if (RwFrame* frame = ListenerFrame()) {
        RwMatrix* m = RwFrameGetLTM(frame);
        Place(listener, m->pos);
        SMAnimSetListenerOrientation(-m->at.x, -m->at.y, -m->at.z, m->up.x, m->up.y, m->up.z);
    }
    // Comes last, after the emitters and the listener have been placed for this frame.
    SMAnimCommit3D();
    return 1;
}

// For use before a frame goes away, since Update reads the frame of each play emitter it keeps.
// The sounds themselves are not stopped.
void SoundSystem::FreePlayEmittersOfFrame(RwFrame* frame) {
    if (!frame) return;
    for (int i = playEmitters.count - 1; i >= 0; --i) {
        SoundPlayEmitter* emitter = playEmitters.data[i];
        if (!emitter) {
            Log("Null soundposdata at 0 index");
            continue;
        }
        if (emitter->frame != frame) continue;
        // The record may point to the frame's shared emitter or to another playing, so the link is
        // cleared only if it is this one.
        if (emitter->sound && emitter->sound->emitter == emitter) emitter->sound->emitter = nullptr;
        playEmitters.RemoveAt(i);
        SMAnimFree3DObject(emitter->object);
        delete emitter;
    }
}

// Leaves record->emitter alone; both callers delete the record right afterwards.
void SoundSystem::FreePlayEmittersOfSound(SoundRecord* record) {
    for (int i = playEmitters.count - 1; i >= 0; --i) {
        SoundPlayEmitter* emitter = playEmitters.data[i];
        if (!emitter || emitter->sound != record) continue;
        playEmitters.RemoveAt(i);
        SMAnimFree3DObject(emitter->object);
        delete emitter;
    }
}

// The pointer is looked up by address before it is read, so one that is not in the list is logged
// and not dereferenced. After success the caller's pointer is dead. A shared frame emitter stays
// until ReleaseEmitter or FreeAll.
int SoundSystem::DestroySound(SoundRecord* record) {
    const int count = static_cast<int16_t>(sounds.count);
    int index = -1;
    for (int i = 0; i < count; ++i)
        if (sounds.data[i] == record) {
            index = i;
            break;
        }
    if (!record) return 0;
    if (index < 0) {
        LogError("Sound not located to destroy");
        return 0;
    }
    if (record->category == SOUND_CATEGORY_POSITIONAL) FreePlayEmittersOfFrame(record->frame);
    // Play emitters of any category must not outlive their sound.
    FreePlayEmittersOfSound(record);
    sounds.RemoveAt(index);
    SMAnimSetPlayState(record->handle, SMANIM_STATE_STOP);
    SMAnimFreeSound(record->handle);
    delete record;
    return 1;
}

// Clears the record's link before freeing each emitter. FreeAll calls it after the records are
// gone, which works because their emitters were freed along with them, so no remaining one points
// to a deleted record.
int SoundSystem::FreePlayEmitters() {
    for (int i = playEmitters.count - 1; i >= 0; --i) {
        SoundPlayEmitter* emitter = playEmitters.data[i];
        playEmitters.RemoveAt(i);
        if (!emitter) continue;
        if (emitter->sound && emitter->sound->emitter == emitter) emitter->sound->emitter = nullptr;
        SMAnimFree3DObject(emitter->object);
        delete emitter;
    }
    return 1;
}

// Ends every record, so pointers held by callers become invalid. Sounds go first; once they are
// gone the frame emitters can be freed without regard to refCount.
int SoundSystem::FreeAll() {
    while (sounds.count > 0) {
        SoundRecord* record = sounds.TakeAt(0);
        if (!record) continue;
        SMAnimSetPlayState(record->handle, SMANIM_STATE_STOP);
        if (record->category == SOUND_CATEGORY_POSITIONAL) FreePlayEmittersOfFrame(record->frame);
        FreePlayEmittersOfSound(record);
        SMAnimFreeSound(record->handle);
        delete record;
    }
    for (int i = 0; i < frameEmitters.count; ++i) {
        if (!frameEmitters.data[i]) continue;
        SMAnimFree3DObject(frameEmitters.data[i]->object);
        delete frameEmitters.data[i];
    }
    frameEmitters.Free();
    FreePlayEmitters();
    playEmitters.Free();
    sounds.Free();
    return 1;
}

void SoundSystem::Destroy() {
    FreeAll();
    // Volumes are only known once Create has read them: a run without a sound device
    // must not write the defaults over the player's saved volumes.
    if (created) SaveVolumes();
    // The library goes after the sounds, whose handles FreeAll had to free through it, and before
    // the DirectSound object it was initialized with.
    SMAnimShutdown();
    if (g_DirectSound) {
        g_DirectSound->Release();
        g_DirectSound = nullptr;
    }
    // The stations and the test graph hold COM interfaces, which must be released before
    // CoUninitialize.
    TeardownRadio();
    CoUninitialize();
    Log("Destroyed Sound System");
}
