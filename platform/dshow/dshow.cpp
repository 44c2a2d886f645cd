// The filter graph: one music file decoded on a thread of the graph's own into a
// streaming OpenAL source.
#include "platform/dshow/dshow.h"

#include <AL/al.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow/dshow_testing.h"
#include "platform/media/audio_device.h"
#include "platform/media/media.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_refcount.h"

// RenderFile opens and test-decodes a file, Run opens the OpenAL source on first use and starts a
// thread in Stream, and Stream moves samples from the decoder through pending_ into a small ring
// of buffers until the last one has played. PostEnd then queues the event that GetEvent hands out.
// One mutex, lock_, covers the graph's state, and Stream gives it up only while it sleeps. So a
// method that must join the thread calls StopThread without holding lock_. A separate global list
// of live graphs serves the test hooks at the end.
const CLSID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const IID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const IID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const IID IID_IMediaEvent = {0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
const IID IID_IBasicAudio = {0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

namespace {

const IID kIID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Frames per OpenAL buffer. A stereo frame is two samples, so a full buffer takes 16384 samples or
// 32768 bytes; at 44100 Hz the four buffers together hold about 0.74 seconds.
constexpr size_t kChunkFrames = 8192;
constexpr int kBuffers = 4;

class FilterGraph;

// Guards g_graphs only. The test hooks copy the list under it and let go before they take any
// graph's own lock_.
std::mutex g_graphsLock;
std::vector<FilterGraph*> g_graphs;
std::atomic<int> g_failCreate{0};

struct Event {
    LONG code;
    LONG_PTR param1;
    LONG_PTR param2;
};

class FilterGraph final : public RefCounted<IGraphBuilder, IMediaControl, IMediaEvent, IBasicAudio> {
public:
    FilterGraph() {
        std::lock_guard<std::mutex> lock(g_graphsLock);
        g_graphs.push_back(this);
    }

    // The four interfaces are separate bases, each with its own pointer value, so every case casts
    // explicitly. IUnknown is answered through IGraphBuilder, which gives the same pointer each
    // time it is asked for.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IGraphBuilder || riid == kIID_IUnknown) {
            *object = static_cast<IGraphBuilder*>(this);
        } else if (riid == IID_IMediaControl) {
            *object = static_cast<IMediaControl*>(this);
        } else if (riid == IID_IMediaEvent) {
            *object = static_cast<IMediaEvent*>(this);
        } else if (riid == IID_IBasicAudio) {
            *object = static_cast<IBasicAudio*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override {
        if (!file) return E_POINTER;
        std::vector<char> path;
        MediaWideToUtf8(file, &path);
        // Must come before lock_ is taken, because StopThread takes the same non-recursive mutex
        // and then waits for the thread.
        StopThread();
        std::lock_guard<std::mutex> lock(lock_);
        // A graph renders one file in its lifetime; a second call after a success fails here and
        // leaves the first file in place.
        if (rendered_) return VFW_E_CANNOT_RENDER;
        std::vector<uint8_t> probe;
        // Reading the file first tells a missing one apart from one that exists but cannot be
        // decoded, which gets VFW_E_UNSUPPORTED_STREAM below. The bytes themselves are dropped.
        if (!MediaReadFile(path.data(), &probe)) return HRESULT(0x80070002L);  // file not found
        probe.clear();
        if (!input_.Open(path.data())) return VFW_E_UNSUPPORTED_STREAM;
        stream_ = input_.FindStream(AVMEDIA_TYPE_AUDIO);
        if (stream_ < 0 || !decoder_.Open(input_.Format(), stream_, 2)) {
            input_.Close();
            return VFW_E_UNSUPPORTED_STREAM;
        }
        // A file is playable only when sound actually comes out of it.
        std::vector<int16_t> samples;
        int end = 0;
        // The trial decode moves the input forward, so Restart takes it back to the start; without
        // that the first Run would skip the opening samples.
        if (!decoder_.DecodeSome(input_.Format(), &samples, &end) || samples.empty() || !Restart()) {
            decoder_.Close();
            input_.Close();
            return VFW_E_UNSUPPORTED_STREAM;
        }
        rendered_ = 1;
        file_ = path.data();
        return S_OK;
    }

    HRESULT Run() override {
        std::unique_lock<std::mutex> lock(lock_);
        if (!rendered_) return VFW_E_NOT_FOUND;
        // The output is opened here and not in RenderFile, so rendering alone needs no sound
        // device.
        if (!source_ && !OpenOutput()) return E_FAIL;
        if (state_ == kRunning) return S_OK;
        // A pause after a run keeps the decoder thread and the position; resume both.
        const bool resume = state_ == kPaused && thread_.joinable();
        state_ = kRunning;
        if (resume) {
            ALint queued = 0;
            alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
            // An empty queue has nothing to resume; Stream starts the source itself once it has
            // queued a buffer.
            if (queued > 0) alSourcePlay(source_);
            wake_.notify_all();
            return S_OK;
        }
        ended_ = 0;
        lock.unlock();
        // A std::thread may not be assigned to while it is joinable, so any old one is joined
        // first, with the lock released. StopThread leaves quit_ set, hence the reset before the
        // new thread starts.
        StopThread();
        lock.lock();
        quit_ = 0;
        thread_ = std::thread(&FilterGraph::Stream, this);
        return S_OK;
    }

    HRESULT Pause() override {
        std::lock_guard<std::mutex> lock(lock_);
        if (!rendered_) return VFW_E_NOT_FOUND;
        // Only the source is paused. The thread stays alive and skips its work while state_ is not
        // kRunning, which keeps the queue and the decoder's position for Run.
        if (state_ == kRunning && source_) alSourcePause(source_);
        state_ = kPaused;
        return S_OK;
    }

    HRESULT Stop() override {
        StopThread();
        std::lock_guard<std::mutex> lock(lock_);
        if (source_) {
            alSourceStop(source_);
            ClearQueue();
        }
        // Rewinds only after a Run or Pause; a graph that is already stopped stands at the start
        // from RenderFile or an earlier Stop.
        if (state_ != kStopped && rendered_) Restart();
        state_ = kStopped;
        return S_OK;
    }

    HRESULT GetEvent(LONG* eventCode, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) override {
        if (!eventCode || !param1 || !param2) return E_POINTER;
        std::unique_lock<std::mutex> lock(lock_);
        if (events_.empty() && msTimeout != 0) {
            auto ready = [this] { return !events_.empty(); };
            // A negative time-out waits without limit, zero only looks. The predicate makes a
            // spurious wake-up go back to waiting.
            if (msTimeout < 0)
                eventReady_.wait(lock, ready);
            else
                eventReady_.wait_for(lock, std::chrono::milliseconds(msTimeout), ready);
        }
        if (events_.empty()) {
            *eventCode = 0;
            *param1 = *param2 = 0;
            return E_ABORT;
        }
        Event e = events_.front();
        events_.pop_front();
        *eventCode = e.code;
        *param1 = e.param1;
        *param2 = e.param2;
        return S_OK;
    }

    // The events posted here carry zero parameters, so there is nothing to free.
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

    HRESULT put_Volume(LONG volume) override {
        if (volume < -10000 || volume > 0) return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(lock_);
        volume_ = volume;
        // Without a source the value is just stored, and OpenOutput applies it when the source is
        // created.
        if (source_) alSourcef(source_, AL_GAIN, Gain());
        return S_OK;
    }
    HRESULT get_Volume(LONG* volume) override {
        if (!volume) return E_POINTER;
        std::lock_guard<std::mutex> lock(lock_);
        *volume = volume_;
        return S_OK;
    }

    // Test hooks.
    bool IsRunning() {
        std::lock_guard<std::mutex> lock(lock_);
        // state_ stays kRunning after the song has played out, so ended_ has to be checked too.
        return state_ == kRunning && !ended_;
    }
    std::string File() {
        std::lock_guard<std::mutex> lock(lock_);
        return file_;
    }
    void CompleteNow() {
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (state_ != kRunning || ended_) return;
            quit_ = 1;
            wake_.notify_all();
        }
        // The lock is released for the join. If the thread reaches the natural end in that gap,
        // PostEnd sees ended_ and does not post a second event.
        StopThread();
        std::lock_guard<std::mutex> lock(lock_);
        if (source_) {
            alSourceStop(source_);
            ClearQueue();
        }
        PostEnd();
    }

private:
    enum State { kStopped, kPaused, kRunning };

    ~FilterGraph() override {
        // The thread works on the members, so it has to be gone before anything is torn down.
        StopThread();
        {
            std::lock_guard<std::mutex> lock(g_graphsLock);
            for (size_t i = 0; i < g_graphs.size(); ++i)
                if (g_graphs[i] == this) {
                    g_graphs.erase(g_graphs.begin() + ptrdiff_t(i));
                    break;
                }
        }
        // The order matters: buffers can be deleted only once no source holds them, and the device
        // goes last because the OpenAL calls need its context.
        if (source_) {
            alSourceStop(source_);
            ClearQueue();
            alDeleteSources(1, &source_);
        }
        if (!buffers_.empty()) alDeleteBuffers(ALsizei(buffers_.size()), buffers_.data());
        if (deviceHeld_) AudioDeviceRelease();
    }

    // Hundredths of a decibel to linear gain: -2000 is -20 dB and gives 10^-1 = 0.1, and 0 gives
    // 1. The lowest value is forced to true silence, where the formula would leave 0.00001.
    float Gain() const { return volume_ <= -10000 ? 0.0f : float(std::pow(10.0, double(volume_) / 2000.0)); }

    int OpenOutput() {
        if (!deviceHeld_) {
            if (!AudioDeviceAcquire()) return 0;
            deviceHeld_ = 1;
        }
        // Clears an error left by earlier calls, so the checks below report only on the source and
        // the buffers. After a failure source_ is 0 again and a later Run can retry; deviceHeld_
        // stays set so the device is not acquired twice.
        alGetError();
        alGenSources(1, &source_);
        if (alGetError() != AL_NO_ERROR) {
            source_ = 0;
            return 0;
        }
        buffers_.assign(kBuffers, 0);
        alGenBuffers(kBuffers, buffers_.data());
        if (alGetError() != AL_NO_ERROR) {
            alDeleteSources(1, &source_);
            source_ = 0;
            buffers_.clear();
            return 0;
        }
        // A source relative to the listener with no roll-off keeps distance from changing the
        // volume.
        alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(source_, AL_ROLLOFF_FACTOR, 0.0f);
        alSourcef(source_, AL_GAIN, Gain());
        return 1;
    }

    // Detaches all buffers at once and marks them free. OpenAL refuses this on a playing or paused
    // source, so callers stop it first.
    void ClearQueue() {
        alSourcei(source_, AL_BUFFER, 0);
        free_.assign(buffers_.begin(), buffers_.end());
    }

    // Back to the first sample of the file.
    int Restart() {
        if (!input_.Rewind()) return 0;
        pending_.clear();
        atEnd_ = 0;
        return decoder_.Open(input_.Format(), stream_, 2);
    }

    void PostEnd() {
        if (ended_) return;
        ended_ = 1;
        events_.push_back(Event{EC_COMPLETE, 0, 0});
        eventReady_.notify_all();
    }

    // Call without lock_ held: the thread needs the lock to see quit_ and leave, so joining under
    // it would deadlock. Does no harm when no thread runs.
    void StopThread() {
        {
            std::lock_guard<std::mutex> lock(lock_);
            quit_ = 1;
            wake_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

    // Keeps the source's queue filled until the file ends and the last buffer has played.
    void Stream() {
        std::unique_lock<std::mutex> lock(lock_);
        // On the first run after OpenOutput the buffers exist but free_ is still empty; this fills
        // it.
        if (free_.empty() && !buffers_.empty()) ClearQueue();
        while (!quit_) {
            if (state_ == kRunning) {
                ALint processed = 0;
                alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
                while (processed-- > 0) {
                    ALuint b = 0;
                    alSourceUnqueueBuffers(source_, 1, &b);
                    free_.push_back(b);
                }
                while (!free_.empty() && (!atEnd_ || !pending_.empty())) {
                    // Decodes until a whole buffer is ready or the file ends; a decode failure
                    // counts as the end. The last buffer may be short: 20000 remaining samples go
                    // out as 16384 and then 3616.
                    while (!atEnd_ && pending_.size() < kChunkFrames * 2)
                        if (!decoder_.DecodeSome(input_.Format(), &pending_, &atEnd_)) atEnd_ = 1;
                    if (pending_.empty()) break;
                    size_t count = std::min(pending_.size(), kChunkFrames * 2);
                    ALuint b = free_.back();
                    free_.pop_back();
                    alBufferData(b, AL_FORMAT_STEREO16, pending_.data(), ALsizei(count * sizeof(int16_t)),
                                 decoder_.Rate());
                    alSourceQueueBuffers(source_, 1, &b);
                    pending_.erase(pending_.begin(), pending_.begin() + ptrdiff_t(count));
                }
                ALint state = AL_STOPPED, queued = 0;
                alGetSourcei(source_, AL_SOURCE_STATE, &state);
                alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
                // An exhausted decoder is not enough, since queued buffers may still be sounding.
                // The end is posted only when the queue has drained as well.
                if (queued == 0 && atEnd_ && pending_.empty()) {
                    PostEnd();
                    break;
                }
                // Restarts after an underrun as well as at the start.
                if (state != AL_PLAYING && queued > 0) alSourcePlay(source_);
            }
            // Frees the lock for the other methods. The 10 ms limit makes the loop look for played
            // buffers regularly, while a notify ends the wait early for a stop or resume.
            wake_.wait_for(lock, std::chrono::milliseconds(10));
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable eventReady_;
    std::thread thread_;
    int quit_ = 0;
    int rendered_ = 0;
    // Set once the end event is queued, whereas atEnd_ already turns true when the decoder has no
    // more samples.
    int ended_ = 0;
    int atEnd_ = 0;
    int deviceHeld_ = 0;
    State state_ = kStopped;
    LONG volume_ = 0;
    std::string file_;
    MediaInput input_;
    MediaAudioDecoder decoder_;
    int stream_ = -1;
    // Decoded interleaved stereo samples that no buffer has taken yet.
    std::vector<int16_t> pending_;
    ALuint source_ = 0;
    std::vector<ALuint> buffers_;
    std::vector<ALuint> free_;
    std::deque<Event> events_;
};

}  // namespace

HRESULT DShowCreateFilterGraph(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (g_failCreate.load()) return E_OUTOFMEMORY;
    FilterGraph* graph = new FilterGraph();
    HRESULT hr = graph->QueryInterface(riid, object);
    // Gives up the creation reference. After a successful query the caller holds the only one;
    // after a failed query this destroys the graph.
    graph->Release();
    return hr;
}

HRESULT DShowRegisterFilterGraph() { return Win32RegisterComClass(CLSID_FilterGraph, &DShowCreateFilterGraph); }

int DShowTestGraphCount() {
    std::lock_guard<std::mutex> lock(g_graphsLock);
    return int(g_graphs.size());
}

std::vector<std::string> DShowTestRunningFiles() {
    std::vector<FilterGraph*> graphs;
    {
        std::lock_guard<std::mutex> lock(g_graphsLock);
        graphs = g_graphs;
    }
    std::vector<std::string> files;
    for (FilterGraph* g : graphs)
        if (g->IsRunning()) files.push_back(g->File());
    return files;
}

void DShowTestCompleteAll() {
    std::vector<FilterGraph*> graphs;
    {
        std::lock_guard<std::mutex> lock(g_graphsLock);
        graphs = g_graphs;
    }
    for (FilterGraph* g : graphs)
        g->CompleteNow();
}

void DShowTestFailCreate(int fail) { g_failCreate.store(fail); }
