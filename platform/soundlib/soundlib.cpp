// The sound library over OpenAL: every sound is one decoded buffer, and an output voice
// (an OpenAL source) is taken while it plays and given back when it stops, so that far
// more sounds can be loaded than voices exist. A long streamed sound (music, speech) is
// not decoded whole: while it plays, a pump thread decodes it a little at a time into a
// few buffers queued on its voice.
#include "platform/soundlib/soundlib.h"

#include <AL/al.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/audio_device.h"
#include "platform/media/media.h"
#include "platform/soundlib/soundlib_testing.h"

namespace {

// Engine speed value that leaves the pitch unchanged: 3000 gives 1.5. The clamp in
// SMAnimSetSoundProperty means values below 1000 or above 4000 change nothing further.
constexpr float kPitchReference = 2000.0f;
// Streamed sounds up to this long are decoded whole all the same.
constexpr int64_t kStreamAboveSeconds = 30;
// Four buffers of a quarter second each are queued on a streamed voice.
constexpr int kStreamBuffers = 4;
// At 44100 Hz a chunk is 11025 frames, so four full buffers hold about one second, far longer than
// the 20 ms the pump sleeps between passes.
constexpr int kStreamChunksPerSecond = 4;

// The decoding state of a streamed sound.
struct SoundStream {
    std::string path;
    // Stays open as long as the sound is loaded; StartVoice rewinds it instead of opening the path
    // again.
    MediaInput input;
    MediaAudioDecoder decoder;
    int stream = -1;
    // Set when the decoder reports the end or fails. PumpStream then decodes no more and only
    // queues what is left in `pending`, until StartVoice clears it.
    int atEnd = 0;
    // Interleaved samples decoded but not yet queued. A decoding step may yield more than one
    // chunk, and the surplus waits here for the next free buffer.
    std::vector<int16_t> pending;
    // The buffers this stream owns, queued or not; FreeSound deletes them from this list.
    std::vector<ALuint> buffers;
    // Those of `buffers` that are not queued on the voice at present.
    std::vector<ALuint> free;
};

// A point in library coordinates that sounds and the listener refer to by id. Changing it moves
// nothing by itself: PlaceVoice and ApplyListener copy the position out. SMAnimCreate3DObject
// keeps farDistance at or above nearDistance.
struct Object3D {
    float position[3] = {0, 0, 0};
    float nearDistance = 1.0f;
    float farDistance = 100.0f;
};

// A loaded sound and its settings. Gain, pitch and position live here and not just in the voice,
// because the voice is deleted on each stop and StartVoice has to set up a new one.
struct Sound {
    uint32_t handle = 0;
    ALuint buffer = 0;
    // The output voice, or 0 while the sound holds none. It can outlast the end of playback until
    // VoiceState notices and gives it back.
    ALuint source = 0;
    int is3d = 0;
    uint32_t flags = 0;
    int channels = 0;
    int rate = 0;
    // Frames per channel. For a streamed sound it is worked out from the duration: 60 s at 44100
    // Hz gives 2646000, and an unknown duration gives 0.
    int frames = 0;
    float gain = 1.0f;
    float pitch = 1.0f;
    // Id of the attached object, 0 for none. It has to be cleared when the object is freed, since
    // ids are handed out again.
    uint32_t object = 0;
    // Last position given to the voice. It is kept when the object goes away, so a sound without
    // an object stays, and restarts, where it last was.
    float position[3] = {0, 0, 0};
    std::unique_ptr<SoundStream> stream;  // set for a streamed sound, which has no buffer
};

// The state shared by the callers' threads and the pump thread; `lock` guards all of it, and the
// helpers that take a Library or a Sound expect it to be held.
struct Library {
    std::recursive_mutex lock;
    int started = 0;
    uint32_t nextSound = 1;
    std::map<uint32_t, std::unique_ptr<Sound>> sounds;
    std::map<uint32_t, Object3D> objects;
    uint32_t listener = 0;
    float front[3] = {0, 0, 1};
    float top[3] = {0, 1, 0};
    // The listener's position as of the last commit. It stays in force when the listener has no
    // object.
    float committedPosition[3] = {0, 0, 0};
    float rolloff = 1.0f;
    int failObjects = 0;
    int recording = 0;
    std::vector<SMAnimTestEvent> recorded;
    // The pump of streamed voices.
    std::thread pump;
    // The _any variant is needed because std::condition_variable works only with std::mutex, and
    // the lock here is recursive.
    std::condition_variable_any wake;
    int pumpQuit = 0;
};

// Built on first use and destroyed at program exit. A std::thread that is still joinable when
// destroyed ends the program, so SMAnimShutdown must have joined the pump by then.
Library& Lib() {
    static Library lib;
    return lib;
}

// The pointer is good only while the lock is held, as another thread could free the sound
// afterwards.
Sound* FindSound(Library& lib, uint32_t handle) {
    auto it = lib.sounds.find(handle);
    return it == lib.sounds.end() ? nullptr : it->second.get();
}

// Turns a float handle into an id, or 0 when it cannot be one: 3.0 gives 3, 2.5 gives 0. The
// negated comparison also rejects NaN, and the range is checked before the cast because converting
// an out-of-range float is undefined. 16777216 is 2^24, up to which a float holds every whole
// number exactly.
uint32_t ObjectId(float handle) {
    if (!(handle >= 1.0f) || handle > 16777216.0f) return 0;
    uint32_t id = uint32_t(handle);
    return float(id) == handle ? id : 0;
}

// Notes an operation for the tests while they record.
void Record(Library& lib, SMAnimTestOp op, const Sound& s, const char* path = nullptr) {
    // The event copies the sound's values as they are now, so callers change the sound first and
    // record afterwards.
    if (!lib.recording) return;
    SMAnimTestEvent e{op, s.handle, path ? path : "", s.is3d, s.gain, s.pitch, {0, 0, 0}};
    if (s.is3d) std::copy(s.position, s.position + 3, e.position);
    lib.recorded.push_back(e);
}

// Library coordinates are left-handed; OpenAL's are right-handed: mirror z.
void ToOutput(const float in[3], ALfloat out[3]) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = -in[2];
}

// Gives the voice its place, pulling the attached object's current position into the sound first.
// Without an object the stored position is used and the voice's distances are left as they are.
void PlaceVoice(Library& lib, Sound& s) {
    if (!s.source) return;
    if (!s.is3d) {
        // A 2D voice sits at the listener itself with no rolloff, so moving the listener does not
        // change how it sounds.
        alSourcei(s.source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(s.source, AL_POSITION, 0, 0, 0);
        alSourcef(s.source, AL_ROLLOFF_FACTOR, 0.0f);
        return;
    }
    auto it = lib.objects.find(s.object);
    if (it != lib.objects.end()) {
        std::copy(it->second.position, it->second.position + 3, s.position);
        alSourcef(s.source, AL_REFERENCE_DISTANCE, it->second.nearDistance);
        alSourcef(s.source, AL_MAX_DISTANCE, it->second.farDistance);
    }
    ALfloat p[3];
    ToOutput(s.position, p);
    alSourcei(s.source, AL_SOURCE_RELATIVE, AL_FALSE);
    alSourcefv(s.source, AL_POSITION, p);
    alSourcef(s.source, AL_ROLLOFF_FACTOR, lib.rolloff);
}

// Stops and deletes the voice. The order matters: OpenAL refuses to change the buffer of a playing
// source, and clearing it on a stopped one also takes off the whole queue, after which all of a
// stream's buffers are free again.
void ReleaseVoice(Sound& s) {
    if (!s.source) return;
    alSourceStop(s.source);
    alSourcei(s.source, AL_BUFFER, 0);
    alDeleteSources(1, &s.source);
    s.source = 0;
    if (s.stream) s.stream->free = s.stream->buffers;
}

// Decodes and queues what the streamed voice has room for; restarts it after an underrun.
void PumpStream(Sound& s) {
    SoundStream& st = *s.stream;
    ALint processed = 0;
    alGetSourcei(s.source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint b = 0;
        alSourceUnqueueBuffers(s.source, 1, &b);
        st.free.push_back(b);
    }
    // Counted in samples, not frames: 44100 Hz stereo gives 11025 * 2 = 22050. The floor of 1024
    // frames applies to rates below 4096 Hz.
    const size_t chunk = size_t(std::max(1024, s.rate / kStreamChunksPerSecond)) * size_t(s.channels);
    while (!st.free.empty()) {
        // Decodes until a whole chunk is ready or the sound ends; the last chunk may be shorter. A
        // decoding error counts as the end, so what was decoded before it still plays.
        while (!st.atEnd && st.pending.size() < chunk)
            if (!st.decoder.DecodeSome(st.input.Format(), &st.pending, &st.atEnd)) st.atEnd = 1;
        // Nothing is left to play: the remaining buffers stay free, the queue runs dry, and
        // VoiceState can then give the voice back.
        if (st.pending.empty()) break;
        const size_t count = std::min(st.pending.size(), chunk);
        ALuint b = st.free.back();
        st.free.pop_back();
        alBufferData(b, s.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, st.pending.data(),
                     ALsizei(count * sizeof(int16_t)), s.rate);
        alSourceQueueBuffers(s.source, 1, &b);
        // alBufferData has copied the samples, so they can be dropped here.
        st.pending.erase(st.pending.begin(), st.pending.begin() + ptrdiff_t(count));
    }
    ALint state = AL_STOPPED, queued = 0;
    alGetSourcei(s.source, AL_SOURCE_STATE, &state);
    alGetSourcei(s.source, AL_BUFFERS_QUEUED, &queued);
    // Only a stopped voice is restarted. A paused one must stay paused, and a new one is still in
    // its initial state, which lets StartVoice set gain, pitch and position before any sound comes
    // out.
    if (state == AL_STOPPED && queued > 0) alSourcePlay(s.source);
}

// The voice's state; a voice that has played to its end is given back.
ALint VoiceState(Sound& s) {
    if (!s.source) return AL_STOPPED;
    ALint state = AL_STOPPED;
    alGetSourcei(s.source, AL_SOURCE_STATE, &state);
    // A streamed voice also stops when its queue runs dry too early. Pumping first tells the two
    // apart: if more sound could be queued the voice is playing again, otherwise it has really
    // ended.
    if (state == AL_STOPPED && s.stream) {
        PumpStream(s);
        alGetSourcei(s.source, AL_SOURCE_STATE, &state);
    }
    if (state == AL_STOPPED || state == AL_INITIAL) {
        ReleaseVoice(s);
        return AL_STOPPED;
    }
    return state;
}

// Expects that the sound holds no voice; SMAnimSetPlayState ensures this by calling VoiceState
// first. On failure the sound stays loaded and silent, and a later play request tries again.
void StartVoice(Library& lib, Sound& s) {
    // Clears an older error, so that the check below concerns alGenSources alone.
    alGetError();
    alGenSources(1, &s.source);
    if (alGetError() != AL_NO_ERROR) {
        s.source = 0;
        return;
    }
    if (s.stream) {
        // From the first sample: the file is opened again and its first buffers queued.
        SoundStream& st = *s.stream;
        // Samples and the end mark left from an earlier run would otherwise be heard first or end
        // the sound at once.
        st.pending.clear();
        st.atEnd = 0;
        st.free = st.buffers;
        if (!st.input.Rewind() || !st.decoder.Open(st.input.Format(), st.stream, s.channels)) {
            alDeleteSources(1, &s.source);
            s.source = 0;
            return;
        }
        PumpStream(s);
        lib.wake.notify_all();
    } else {
        alSourcei(s.source, AL_BUFFER, ALint(s.buffer));
    }
    // Set before playing, so that the first samples already have the right volume, pitch and
    // place.
    alSourcef(s.source, AL_GAIN, s.gain);
    alSourcef(s.source, AL_PITCH, s.pitch);
    PlaceVoice(lib, s);
    alSourcePlay(s.source);
    Record(lib, SMANIM_TEST_START, s);
}

// The voice goes first because OpenAL does not delete a buffer that is still attached to a source.
// The Sound object itself remains, so callers can still record its handle before erasing it.
void FreeSound(Sound& s) {
    ReleaseVoice(s);
    if (s.buffer) alDeleteBuffers(1, &s.buffer);
    s.buffer = 0;
    if (s.stream && !s.stream->buffers.empty())
        alDeleteBuffers(ALsizei(s.stream->buffers.size()), s.stream->buffers.data());
    s.stream.reset();
}

// Keeps every playing streamed voice fed until the library shuts down.
void PumpLoop(Library& lib) {
    std::unique_lock<std::recursive_mutex> guard(lib.lock);
    while (!lib.pumpQuit) {
        for (auto& entry : lib.sounds) {
            Sound& s = *entry.second;
            if (s.stream && s.source) PumpStream(s);
        }
        // The wait releases the lock, which is when other threads get in. An early wake-up merely
        // causes one more pass.
        lib.wake.wait_for(guard, std::chrono::milliseconds(20));
    }
}

// A streamed sound over the file, or null when the file is short enough to decode whole
// (or holds no sound).
std::unique_ptr<SoundStream> OpenStream(const char* path, int channels, int* rate, int* frames) {
    auto st = std::make_unique<SoundStream>();
    if (!st->input.Open(path)) return nullptr;
    const int64_t duration = st->input.Format()->duration;
    // Durations are in AV_TIME_BASE units (microseconds), so the limit is 30000000 and a file of
    // exactly 30 s is decoded whole. A file of unknown duration is streamed, as it might be long.
    if (duration != AV_NOPTS_VALUE && duration >= 0 && duration <= kStreamAboveSeconds * AV_TIME_BASE) return nullptr;
    st->stream = st->input.FindStream(AVMEDIA_TYPE_AUDIO);
    if (st->stream < 0 || !st->decoder.Open(st->input.Format(), st->stream, channels)) return nullptr;
    // Playable only when sound comes out of it.
    if (!st->decoder.DecodeSome(st->input.Format(), &st->pending, &st->atEnd) || st->pending.empty()) return nullptr;
    // The trial samples are not kept, because StartVoice begins again from the start of the file.
    st->pending.clear();
    *rate = st->decoder.Rate();
    *frames = duration > 0 ? int(std::min<int64_t>(duration * *rate / AV_TIME_BASE, INT32_MAX)) : 0;
    alGetError();
    st->buffers.assign(kStreamBuffers, 0);
    alGenBuffers(kStreamBuffers, st->buffers.data());
    if (alGetError() != AL_NO_ERROR) return nullptr;
    st->path = path;
    return st;
}

// Sends the listener's place and orientation to OpenAL. Without a listener object the last
// committed position is sent again, so the listener does not jump.
void ApplyListener(Library& lib) {
    auto it = lib.objects.find(lib.listener);
    if (it != lib.objects.end()) std::copy(it->second.position, it->second.position + 3, lib.committedPosition);
    ALfloat p[3];
    ToOutput(lib.committedPosition, p);
    alListenerfv(AL_POSITION, p);
    // The front vector is what the listener faces; OpenAL's "at" is the same direction.
    ALfloat orientation[6];
    // OpenAL takes six values, the facing direction and then the up direction. Both are mirrored
    // like the positions, or left and right would be swapped.
    ToOutput(lib.front, orientation);
    ToOutput(lib.top, orientation + 3);
    alListenerfv(AL_ORIENTATION, orientation);
}

}  // namespace

// Further calls while started do nothing. If the device cannot be had, the library stays
// unstarted: loads then fail with an error, and a later call may try again.
void SMAnimInit(const ULONG_PTR* block) {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    if (lib.started) return;
    if (!AudioDeviceAcquire()) return;
    lib.started = 1;
    // With near 1, far 100 and rolloff 1, a sound at distance 2 plays at 1 / (1 + 1) = 0.5, and
    // beyond 100 it stays at 0.01.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alDopplerFactor(1.0f);
    // The Library outlives a shutdown, so values from an earlier run are put back to their
    // defaults.
    lib.rolloff = 1.0f;
    lib.listener = 0;
    const float front[3] = {0, 0, 1}, top[3] = {0, 1, 0}, zero[3] = {0, 0, 0};
    std::copy(front, front + 3, lib.front);
    std::copy(top, top + 3, lib.top);
    std::copy(zero, zero + 3, lib.committedPosition);
    ApplyListener(lib);
    // Must be cleared before the thread starts, or after a shutdown the new pump would leave at
    // once. The thread waits for the lock until this function returns.
    lib.pumpQuit = 0;
    lib.pump = std::thread(PumpLoop, std::ref(lib));
}

void SMAnimShutdown() {
    Library& lib = Lib();
    std::unique_lock<std::recursive_mutex> guard(lib.lock);
    if (!lib.started) return;
    lib.pumpQuit = 1;
    lib.wake.notify_all();
    // The pump needs the lock to wake from its wait and see pumpQuit; joining it with the lock
    // held would never finish.
    guard.unlock();
    if (lib.pump.joinable()) lib.pump.join();
    guard.lock();
    for (auto& entry : lib.sounds) {
        FreeSound(*entry.second);
        Record(lib, SMANIM_TEST_FREE, *entry.second);
    }
    // nextSound is not reset, so a handle from before the shutdown does not soon name a new sound.
    // Object ids do start from 1 again.
    lib.sounds.clear();
    lib.objects.clear();
    lib.listener = 0;
    lib.started = 0;
    // Comes last, since deleting the voices and buffers above still needs the audio device.
    AudioDeviceRelease();
}

// Returns 0 on failure. The error is set to 1 up front and cleared only at the end, so each early
// return reports failure.
uint32_t SMAnimLoadSound(uint32_t flags, const char* path, int32_t is3d, int32_t* error) {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    int32_t dummy = 0;
    if (!error) error = &dummy;
    *error = 1;
    if (!lib.started || !path) return 0;
    auto sound = std::make_unique<Sound>();
    sound->is3d = is3d ? 1 : 0;
    sound->flags = flags;
    // 3D sounds are mixed down to mono: only mono voices are placed in space.
    std::vector<int16_t> samples;
    int rate = 0;
    int channels = sound->is3d ? 1 : 2;
    int frames = 0;
    // A null stream is not an error here: short files, and files that could not be opened as a
    // stream, go on to be decoded whole.
    if (flags & SMANIM_LOAD_STREAM) sound->stream = OpenStream(path, channels, &rate, &frames);
    if (!sound->stream) {
        if (!MediaDecodeAudioFile(path, channels, &samples, &rate)) return 0;
        alGetError();
        alGenBuffers(1, &sound->buffer);
        if (alGetError() != AL_NO_ERROR) return 0;
        alBufferData(sound->buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples.data(),
                     ALsizei(samples.size() * sizeof(int16_t)), rate);
        if (alGetError() != AL_NO_ERROR) {
            // Sound has no destructor that deletes OpenAL objects, so the buffer has to be deleted
            // by hand before leaving.
            alDeleteBuffers(1, &sound->buffer);
            return 0;
        }
        // Samples are interleaved: 88200 stereo samples are 44100 frames.
        frames = int(samples.size() / size_t(channels));
    }
    sound->channels = channels;
    sound->rate = rate;
    sound->frames = frames;
    uint32_t handle = lib.nextSound++;
    // After the counter wraps round, 0 is skipped because it stands for no sound.
    if (lib.nextSound == 0) lib.nextSound = 1;
    sound->handle = handle;
    // Recorded before the move below, which leaves `sound` empty.
    Record(lib, SMANIM_TEST_LOAD, *sound, path);
    lib.sounds[handle] = std::move(sound);
    *error = 0;
    return handle;
}

void SMAnimFreeSound(uint32_t handle) {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    auto it = lib.sounds.find(handle);
    if (it == lib.sounds.end()) return;
    FreeSound(*it->second);
    Record(lib, SMANIM_TEST_FREE, *it->second);
    lib.sounds.erase(it);
}

void SMAnimSetPlayState(uint32_t handle, int32_t state) {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    Sound* s = FindSound(lib, handle);
    if (!s) return;
    // Asking first gives back a voice that has run out. A play request then starts the sound anew,
    // and a stop request records nothing for a sound that had already ended.
    ALint now = VoiceState(*s);
    switch (state) {
    case SMANIM_STATE_STOP:
        if (now != AL_STOPPED) Record(lib, SMANIM_TEST_STOP, *s);
        ReleaseVoice(*s);
        break;
    case SMANIM_STATE_PLAY:
        if (now == AL_PAUSED) {
            alSourcePlay(s->source);
            Record(lib, SMANIM_TEST_RESUME, *s);
        } else if (now != AL_PLAYING) {
            StartVoice(lib, *s);
        }
        break;
    case SMANIM_STATE_PAUSE:
        if (now == AL_PLAYING) {
            alSourcePause(s->source);
            Record(lib, SMANIM_TEST_PAUSE, *s);
        }
        break;
    default: break;
    }
}

// Values are stored in the sound, so they can be set while it is silent and take effect at the
// next start; a voice in use is changed at once.
void SMAnimSetSoundProperty(uint32_t handle, int32_t property, float value) {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    Sound* s = FindSound(lib, handle);
    if (!s) return;
    switch (property) {
    case SMANIM_PROP_VOLUME:
        // NaN is handled apart because std::clamp would pass it through; 1.5 becomes 1.0.
        s->gain = value != value ? 0.0f : std::clamp(value, 0.0f, 1.0f);
        if (s->source) alSourcef(s->source, AL_GAIN, s->gain);
        Record(lib, SMANIM_TEST_VOLUME, *s);
        break;
    case SMANIM_PROP_ATTACH3D: {
        uint32_t id = ObjectId(value);
        // A handle that names no object detaches the sound. A voice in use is placed right away,
        // without waiting for SMAnimCommit3D.
        s->object = lib.objects.count(id) ? id : 0;
        if (s->source) {
            PlaceVoice(lib, *s);
            if (s->is3d) Record(lib, SMANIM_TEST_PLACE, *s);
        }
        break;
    }
    case SMANIM_PROP_ENGINEPITCH:
        if (!s->is3d || value != value) break;
        // 3000 gives 1.5, while 500 gives 0.25 and is raised to 0.5. A NaN was turned away above
        // and leaves the old pitch.
        s->pitch = std::clamp(value / kPitchReference, 0.5f, 2.0f);
        if (s->source) alSourcef(s->source, AL_PITCH, s->pitch);
        Record(lib, SMANIM_TEST_PITCH, *s);
        break;
    default: break;
    }
}

float SMAnimGetSoundProperty(uint32_t handle, int32_t property, int32_t* error) {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    int32_t dummy = 0;
    if (!error) error = &dummy;
    Sound* s = FindSound(lib, handle);
    if (!s) {
        *error = 1;
        return 0.0f;
    }
    *error = 0;
    switch (property) {
    case SMANIM_PROP_PLAYSTATE: {
        // Polling the play state also has an effect: a voice that has ended is given back here.
        ALint state = VoiceState(*s);
        return state == AL_PLAYING ? 1.0f : state == AL_PAUSED ? 2.0f : 0.0f;
    }
    case SMANIM_PROP_VOLUME: return s->gain;
    default: *error = 1; return 0.0f;
    }
}

void SMAnimSetGlobalParam(int32_t index, float value) {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    if (!lib.started || value != value || value < 0.0f) return;
    if (index == SMANIM_PARAM_ROLLOFF) {
        // Kept for voices started later; those in use are changed in the loop at once. 2D voices
        // are passed over so that their rolloff stays 0.
        lib.rolloff = value;
        for (auto& entry : lib.sounds)
            if (entry.second->source && entry.second->is3d) alSourcef(entry.second->source, AL_ROLLOFF_FACTOR, value);
    } else if (index == SMANIM_PARAM_DOPPLER) {
        alDopplerFactor(value);
    }
}

float SMAnimCreate3DObject(float x, float y, float z, float vx, float vy, float vz, float minDistance,
                           float maxDistance, int32_t* error) {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    int32_t dummy = 0;
    if (!error) error = &dummy;
    *error = 1;
    if (!lib.started || lib.failObjects) return 0.0f;
    // Takes the lowest id not in use: with 1, 2 and 4 taken it is 3. A freed handle can therefore
    // come back for a different object.
    uint32_t id = 1;
    while (lib.objects.count(id))
        ++id;
    // Beyond this a float could no longer hold each id exactly, and two objects might share a
    // handle.
    if (id > 16777216u) return 0.0f;
    Object3D object;
    object.position[0] = x;
    object.position[1] = y;
    object.position[2] = z;
    // A near distance that is zero, negative or NaN becomes 1, and the far distance is never below
    // the near one: 5 and 2 give 5 and 5.
    object.nearDistance = minDistance > 0.0f ? minDistance : 1.0f;
    object.farDistance = maxDistance > object.nearDistance ? maxDistance : object.nearDistance;
    lib.objects[id] = object;
    *error = 0;
    return float(id);
}

void SMAnimFree3DObject(float handle) {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    uint32_t id = ObjectId(handle);
    // An invalid handle becomes id 0, which is not a key in the map, so nothing is erased and the
    // call ends here.
    if (!lib.objects.erase(id)) return;
    // Sounds on the object keep playing where it last was.
    for (auto& entry : lib.sounds)
        if (entry.second->object == id) entry.second->object = 0;
    // The listener stays at its last committed position.
    if (lib.listener == id) lib.listener = 0;
}

// Only stores the position. Voices already playing and the listener follow at the next commit,
// while a sound started on or attached to the object before then uses it at once.
void SMAnimSet3DObjectPosition(float handle, float x, float y, float z, float vx, float vy, float vz) {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    auto it = lib.objects.find(ObjectId(handle));
    if (it == lib.objects.end()) return;
    it->second.position[0] = x;
    it->second.position[1] = y;
    it->second.position[2] = z;
}

// A handle that names no object leaves the listener where it was last committed.
void SMAnimSetListener(float handle) {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    uint32_t id = ObjectId(handle);
    lib.listener = lib.objects.count(id) ? id : 0;
}

void SMAnimSetListenerOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ) {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    lib.front[0] = frontX;
    lib.front[1] = frontY;
    lib.front[2] = frontZ;
    lib.top[0] = topX;
    lib.top[1] = topY;
    lib.top[2] = topZ;
}

void SMAnimCommit3D() {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    if (!lib.started) return;
    for (auto& entry : lib.sounds) {
        Sound& s = *entry.second;
        // VoiceState may give back a voice that has ended, so only sounds still playing or paused
        // are placed and recorded.
        if (s.source && s.is3d && VoiceState(s) != AL_STOPPED) {
            PlaceVoice(lib, s);
            Record(lib, SMANIM_TEST_PLACE, s);
        }
    }
    ApplyListener(lib);
}

// Does not call VoiceState, so a voice that has ended but was not yet given back still shows as
// held.
int SMAnimTestSoundInfo(uint32_t handle, SMAnimSoundInfo* info) {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    Sound* s = FindSound(lib, handle);
    if (!s || !info) return 0;
    info->is3d = s->is3d;
    info->streamed = s->stream != nullptr;
    info->channels = s->channels;
    info->rate = s->rate;
    info->frames = s->frames;
    info->hasSource = s->source != 0;
    info->gain = s->gain;
    info->pitch = s->pitch;
    info->object = float(s->object);
    std::copy(s->position, s->position + 3, info->position);
    // The distances are read from the voice itself, so they remain 0 for a sound that holds none.
    info->nearDistance = info->farDistance = 0.0f;
    if (s->source) {
        alGetSourcef(s->source, AL_REFERENCE_DISTANCE, &info->nearDistance);
        alGetSourcef(s->source, AL_MAX_DISTANCE, &info->farDistance);
    }
    return 1;
}

int SMAnimTestListener(float position[3], float front[3], float top[3]) {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    if (!lib.started) return 0;
    std::copy(lib.committedPosition, lib.committedPosition + 3, position);
    std::copy(lib.front, lib.front + 3, front);
    std::copy(lib.top, lib.top + 3, top);
    return 1;
}

void SMAnimTestCounts(int* sounds, int* objects, int* voices) {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    if (sounds) *sounds = int(lib.sounds.size());
    if (objects) *objects = int(lib.objects.size());
    if (voices) {
        int n = 0;
        for (auto& entry : lib.sounds)
            n += entry.second->source != 0;
        *voices = n;
    }
}

int SMAnimTestObject(float handle, float position[3], float* nearDistance, float* farDistance) {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    auto it = lib.objects.find(ObjectId(handle));
    if (it == lib.objects.end()) return 0;
    if (position) std::copy(it->second.position, it->second.position + 3, position);
    if (nearDistance) *nearDistance = it->second.nearDistance;
    if (farDistance) *farDistance = it->second.farDistance;
    return 1;
}

// The setting outlasts shutdown and a new start, so a test has to switch it off again itself.
void SMAnimTestFail3DObjects(int fail) {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    lib.failObjects = fail;
}

void SMAnimTestRecord(int on) {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    lib.recording = on ? 1 : 0;
    // Cleared when recording stops as well as when it starts, so the events must be fetched with
    // SMAnimTestRecorded before switching it off.
    lib.recorded.clear();
}

// Returns a copy made under the lock; the list is not emptied and recording goes on.
std::vector<SMAnimTestEvent> SMAnimTestRecorded() {
    Library& lib = Lib();
    std::lock_guard<std::recursive_mutex> guard(lib.lock);
    return lib.recorded;
}
