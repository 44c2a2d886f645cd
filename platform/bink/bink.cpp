// Video playback over FFmpeg: frames are decoded in order from an in-memory copy of the
// file, converted to 32-bit BGRA once and written out in the asked surface layout; the
// sound track streams into an OpenAL source as its packets come by.
#include "platform/bink/bink.h"

#include <AL/al.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/media/audio_device.h"
#include "platform/media/media.h"
#include "platform/win32/win32.h"

// Everything behind an HBINK that the caller does not see. BinkOpen builds it step by step and
// FreeVideo takes it apart, so each member must start in a state that FreeVideo can recognise as
// unused.
struct BinkVideo {
    MediaInput input;
    int videoStream = -1;
    int audioStream = -1;
    AVCodecContext* video = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    std::vector<uint8_t> image;  // BGRA of the last decoded frame, Width x Height
    uint32_t decodedNum = 0;     // frame held in image (1-based), 0 for none
    // Set once the file has run out and the decoder has been told so; Rewind clears it.
    int flushed = 0;
    // Pacing.
    int started = 0;
    // Not simply the moment playback began: pauses and loops push it forward, so that frame N is
    // over at startNs + N * frameNs.
    int64_t startNs = 0;
    int64_t pausedAtNs = 0;
    double frameNs = 0;
    // Sound.
    int soundOn = 0;
    // Kept apart from soundOn because switching the sound off keeps the device; only FreeVideo
    // gives it back, once per acquire.
    int deviceHeld = 0;
    MediaAudioDecoder audio;
    // Interleaved samples that are decoded but not yet queued, counted per channel value and not
    // per frame.
    std::vector<int16_t> pending;
    ALuint source = 0;
    // Holds each buffer generated for the source, whether queued or played, so that StopSound can
    // delete them together.
    std::vector<ALuint> buffers;
};

namespace {

constexpr size_t kAudioChunkFrames = 4096;
// Together with the chunk size this bounds the sound queued ahead: 32 * 4096 = 131072 frames,
// about 2.7 seconds at 48000 Hz.
constexpr size_t kMaxQueuedBuffers = 32;

std::string g_error;
int g_soundSystemSet = 0;

int64_t NowNs() {
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    if (frequency.QuadPart <= 0) return 0;
    // The product is taken in double because counter * 1e9 would soon overflow 64 bits. At 10 MHz
    // a count of 25000000 gives 2500000000 ns.
    return int64_t(double(counter.QuadPart) * 1e9 / double(frequency.QuadPart));
}

// Takes the sound down but leaves the device held, so StartSound can build it up again. Works
// without a source as well, which FreeVideo relies on for silent videos.
void StopSound(BinkVideo& v) {
    if (v.source) {
        alSourceStop(v.source);
        // Detaches the queue; OpenAL refuses to delete buffers that are still attached to a
        // source.
        alSourcei(v.source, AL_BUFFER, 0);
        alDeleteSources(1, &v.source);
        v.source = 0;
    }
    if (!v.buffers.empty()) alDeleteBuffers(ALsizei(v.buffers.size()), v.buffers.data());
    v.buffers.clear();
    v.pending.clear();
    v.audio.Close();
    v.soundOn = 0;
}

// Hands decoded samples to the output in chunks, reusing the buffers it has played.
void QueueSound(HBINK bink, BinkVideo& v, bool all) {
    if (!v.source) return;
    const int channels = v.audio.Channels();
    // Normally only full chunks go out (8192 samples for stereo) and the remainder waits for the
    // next packet. With all set, at the end of the file, the short last chunk goes out too.
    while (!v.pending.empty() && (all || v.pending.size() >= kAudioChunkFrames * channels)) {
        size_t count = std::min(v.pending.size(), kAudioChunkFrames * channels);
        ALuint buffer = 0;
        ALint processed = 0;
        alGetSourcei(v.source, AL_BUFFERS_PROCESSED, &processed);
        // A played buffer is refilled before a new one is generated, so the count grows only while
        // the source has none to give back.
        if (processed > 0) {
            alSourceUnqueueBuffers(v.source, 1, &buffer);
        } else if (v.buffers.size() < kMaxQueuedBuffers) {
            alGenBuffers(1, &buffer);
            if (alGetError() != AL_NO_ERROR) buffer = 0;
            if (buffer) v.buffers.push_back(buffer);
        }
        if (!buffer) {
            // Decoding runs far ahead of playback: drop what cannot be queued.
            v.pending.clear();
            break;
        }
        alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, v.pending.data(),
                     ALsizei(count * sizeof(int16_t)), v.audio.Rate());
        alSourceQueueBuffers(v.source, 1, &buffer);
        v.pending.erase(v.pending.begin(), v.pending.begin() + ptrdiff_t(count));
    }
    ALint state = AL_STOPPED;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    ALint queued = 0;
    alGetSourcei(v.source, AL_BUFFERS_QUEUED, &queued);
    // Queueing does not start a source, neither the first time nor after it has run dry. A paused
    // video is left alone here; BinkPause starts it again.
    if (state != AL_PLAYING && queued > 0 && !bink->Paused) alSourcePlay(v.source);
}

// Returns 1 with the source ready but empty; playing begins when QueueSound has put something into
// it. Returns 0 for a video without a sound track.
int StartSound(BinkVideo& v) {
    if (v.audioStream < 0 || !v.input.Format()) return 0;
    if (!v.deviceHeld) {
        if (!AudioDeviceAcquire()) return 0;
        v.deviceHeld = 1;
    }
    if (!v.audio.Open(v.input.Format(), v.audioStream, 2)) return 0;
    // Clears any older error, so that the check below judges alGenSources alone.
    alGetError();
    alGenSources(1, &v.source);
    if (alGetError() != AL_NO_ERROR) {
        v.source = 0;
        v.audio.Close();
        return 0;
    }
    // Relative to the listener and without rolloff, the sound keeps its volume wherever the game
    // moves the listener.
    alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(v.source, AL_ROLLOFF_FACTOR, 0.0f);
    v.soundOn = 1;
    return 1;
}

// Needs videoStream to be set. A context left half set up by a failure is freed by FreeVideo.
int OpenVideoDecoder(BinkVideo& v) {
    AVCodecParameters* params = v.input.Format()->streams[v.videoStream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(params->codec_id);
    if (!codec) return 0;
    v.video = avcodec_alloc_context3(codec);
    if (!v.video || avcodec_parameters_to_context(v.video, params) < 0 || avcodec_open2(v.video, codec, nullptr) < 0)
        return 0;
    return 1;
}

// Converts the decoder's frame into the BGRA image.
int KeepFrame(HBINK bink, BinkVideo& v) {
    // The cached scaler is replaced when the decoder changes its picture size or format in
    // mid-file. The output stays Width x Height, which is the size image was allocated for.
    v.scaler = sws_getCachedContext(v.scaler, v.frame->width, v.frame->height, AVPixelFormat(v.frame->format),
                                    int(bink->Width), int(bink->Height), AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr,
                                    nullptr);
    if (!v.scaler) return 0;
    uint8_t* planes[4] = {v.image.data(), nullptr, nullptr, nullptr};
    int strides[4] = {int(bink->Width) * 4, 0, 0, 0};
    sws_scale(v.scaler, v.frame->data, v.frame->linesize, 0, v.frame->height, planes, strides);
    return 1;
}

// Decodes the next picture in file order; sound packets met on the way are queued.
int DecodeNext(HBINK bink, BinkVideo& v) {
    for (;;) {
        // The decoder is emptied before it is fed, since one packet may release several pictures
        // or none. EAGAIN means it wants more input; other errors, the end of the stream among
        // them, end the search with 0.
        int r = avcodec_receive_frame(v.video, v.frame);
        if (r >= 0) {
            int ok = KeepFrame(bink, v);
            av_frame_unref(v.frame);
            return ok;
        }
        if (r != AVERROR(EAGAIN)) return 0;
        if (av_read_frame(v.input.Format(), v.packet) < 0) {
            if (v.flushed) return 0;
            v.flushed = 1;
            // The null packet makes the decoder give out the pictures it still holds back for
            // reordering. The loop goes on to collect them and does not stop at the end of the
            // file.
            avcodec_send_packet(v.video, nullptr);
            if (v.soundOn) {
                v.audio.Decode(nullptr, &v.pending);
                QueueSound(bink, v, true);
            }
            continue;
        }
        if (v.packet->stream_index == v.videoStream) {
            avcodec_send_packet(v.video, v.packet);
        } else if (v.packet->stream_index == v.audioStream && v.soundOn) {
            v.audio.Decode(v.packet, &v.pending);
            QueueSound(bink, v, false);
        }
        av_packet_unref(v.packet);
    }
}

// Puts decoding back before frame 1; the caller then decodes forward to the frame it wants. Sound
// already queued on the source is not touched.
int Rewind(BinkVideo& v) {
    if (!v.input.Rewind()) return 0;
    // Drops pictures from the old position and ends the draining state, in which the decoder would
    // accept no more packets.
    avcodec_flush_buffers(v.video);
    v.flushed = 0;
    v.decodedNum = 0;
    if (v.soundOn) {
        v.audio.Close();
        v.pending.clear();
        if (!v.audio.Open(v.input.Format(), v.audioStream, 2)) v.soundOn = 0;
    }
    return 1;
}

// Also frees a video that BinkOpen gave up on halfway, hence the test of each part. The sound
// stops before the device is released because StopSound still makes OpenAL calls.
void FreeVideo(BinkVideo* v) {
    if (!v) return;
    StopSound(*v);
    if (v->deviceHeld) AudioDeviceRelease();
    if (v->video) avcodec_free_context(&v->video);
    if (v->frame) av_frame_free(&v->frame);
    if (v->packet) av_packet_free(&v->packet);
    if (v->scaler) sws_freeContext(v->scaler);
    delete v;
}

// Source bytes are B, G, R, A; the top four bits of each colour are kept. B 0x12, G 0x34, R 0x56
// gives 0xF531.
inline uint16_t Pack4444(const uint8_t* p) {
    return uint16_t(0xF000 | (p[2] >> 4) << 8 | (p[1] >> 4) << 4 | p[0] >> 4);
}
// The caller passes bit 15 in top: pure red gives 0xFC00 with 0x8000 and 0x7C00 with 0.
inline uint16_t Pack555(const uint8_t* p, uint16_t top) {
    return uint16_t(top | (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | p[0] >> 3);
}
// Green keeps six bits and the others five, so pure green gives 0x07E0.
inline uint16_t Pack565(const uint8_t* p) { return uint16_t((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | p[0] >> 3); }

}  // namespace

HBINK BinkOpen(const char* name, uint32_t flags) {
    g_error.clear();
    BinkVideo* v = new BinkVideo();
    HBINK bink = new BINK();
    bink->internal = v;
    // Shared exit for failures after the allocations: it records the reason for BinkGetError and
    // frees both halves of the handle.
    auto fail = [&](const char* why) -> HBINK {
        g_error = std::string(why) + ": " + (name ? name : "(null)");
        FreeVideo(v);
        delete bink;
        return nullptr;
    };
    if (!v->input.Open(name)) return fail("Could not open the file or it is not a video");
    v->videoStream = v->input.FindStream(AVMEDIA_TYPE_VIDEO);
    if (v->videoStream < 0) return fail("No video stream");
    v->audioStream = v->input.FindStream(AVMEDIA_TYPE_AUDIO);
    AVStream* stream = v->input.Format()->streams[v->videoStream];
    // The limit keeps the image at 8192 * 8192 * 4 bytes, 256 MiB, or less.
    if (stream->codecpar->width <= 0 || stream->codecpar->height <= 0 || stream->codecpar->width > 8192 ||
        stream->codecpar->height > 8192)
        return fail("Bad video size");
    v->frame = av_frame_alloc();
    v->packet = av_packet_alloc();
    if (!v->frame || !v->packet || !OpenVideoDecoder(*v)) return fail("No decoder for the video");
    // Count the pictures once so that the last frame is known in advance.
    uint32_t frames = 0;
    // Counts packets without decoding them, so the total can exceed the pictures that really come
    // out; BinkDoFrame copes with the difference. The pass uses up the input, hence the rewind
    // after it.
    while (av_read_frame(v->input.Format(), v->packet) >= 0) {
        if (v->packet->stream_index == v->videoStream) ++frames;
        av_packet_unref(v->packet);
    }
    if (frames == 0 || !v->input.Rewind()) return fail("The video has no frames");
    stream = v->input.Format()->streams[v->videoStream];
    // The average rate is preferred, then the stream's base rate, then 15 per second, so neither
    // division below meets a zero.
    AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0 ? stream->avg_frame_rate
                                                                                       : stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{15, 1};
    bink->Width = uint32_t(stream->codecpar->width);
    bink->Height = uint32_t(stream->codecpar->height);
    bink->Frames = frames;
    bink->FrameNum = 1;
    bink->FrameRate = uint32_t(rate.num);
    bink->FrameRateDiv = uint32_t(rate.den);
    // A rate of 30000/1001 gives about 33366667 ns per frame.
    v->frameNs = 1e9 * double(rate.den) / double(rate.num);
    // Zeroed, so a copy made before the first decode shows black.
    v->image.assign(size_t(bink->Width) * bink->Height * 4, 0);
    (void)flags;
    return bink;
}

// The text belongs to the module and changes with the next BinkOpen, which clears it even on
// success.
const char* BinkGetError(void) { return g_error.c_str(); }

int32_t BinkSetSoundSystem(BINKSNDSYSOPEN open, ULONG_PTR param) {
    // The setting is shared by all videos. A null open function, or one that returns null, turns
    // it off; videos already sounding play on.
    g_soundSystemSet = open && open(param) ? 1 : 0;
    return g_soundSystemSet;
}

// Opens nothing itself: the param comes back as the result, so a non-zero one counts as a working
// sound system.
void* BinkOpenDirectSound(ULONG_PTR param) { return reinterpret_cast<void*>(param); }

// Returns whether sound is on afterwards. Sound switched on in mid-video begins with the packets
// read from then on, not with those already passed.
int32_t BinkSetSoundOnOff(HBINK bink, int32_t on) {
    if (!bink) return 0;
    BinkVideo& v = *bink->internal;
    if (!on) {
        StopSound(v);
        return 0;
    }
    if (v.soundOn) return 1;
    if (!g_soundSystemSet) return 0;
    return StartSound(v);
}

void BinkGetSummary(HBINK bink, BINKSUMMARY* summary) {
    if (!bink || !summary) return;
    memset(summary, 0, sizeof(*summary));
    summary->Width = bink->Width;
    summary->Height = bink->Height;
    summary->FileFrameRate = bink->FrameRate;
    summary->FileFrameRateDiv = bink->FrameRateDiv;
    summary->TotalFrames = bink->Frames;
    // Nanoseconds to milliseconds: 100 frames of 40000000 ns give 4000.
    summary->TotalTime = uint32_t(double(bink->Frames) * bink->internal->frameNs / 1e6);
    summary->HasSound = bink->internal->audioStream >= 0;
}

int32_t BinkDoFrame(HBINK bink) {
    if (!bink) return 0;
    BinkVideo& v = *bink->internal;
    // The clock starts at the first decode or the first BinkWait, whichever comes first, so time
    // spent between opening and playing does not count.
    if (!v.started) {
        v.started = 1;
        v.startNs = NowNs();
    }
    // Decoding only runs forward, so an earlier frame means starting over. After a 100-frame video
    // wraps, decodedNum is 100 and FrameNum 1: rewind, then decode one picture.
    if (v.decodedNum > bink->FrameNum && !Rewind(v)) return 0;
    // Skipped frames are decoded as well, since later pictures may depend on them. When the frame
    // is already held, the loop does not run.
    while (v.decodedNum < bink->FrameNum) {
        if (!DecodeNext(bink, v)) {
            // Fewer decodable pictures than packets: keep showing the last good one.
            v.decodedNum = bink->FrameNum;
            break;
        }
        ++v.decodedNum;
    }
    if (v.soundOn) QueueSound(bink, v, false);
    return 1;
}

int32_t BinkCopyToBuffer(HBINK bink, void* dest, int32_t pitch, uint32_t destHeight, uint32_t x, uint32_t y,
                         uint32_t flags) {
    if (!bink || !dest || pitch <= 0) return 0;
    BinkVideo& v = *bink->internal;
    uint32_t type = flags & BINKSURFACEMASK;
    uint32_t bytes = type == BINKSURFACE32 ? 4 : (type >= BINKSURFACE4444 && type <= BINKSURFACE565) ? 2 : 0;
    if (bytes == 0) return 0;
    // The pitch bounds the row: 1024 bytes of 16-bit pixels are 512 pixels, so at x = 500 at most
    // 12 columns are copied.
    uint32_t rowPixels = uint32_t(pitch) / bytes;
    // A position outside the surface copies nothing and still counts as success. It also keeps the
    // unsigned subtractions below from wrapping.
    if (x >= rowPixels || y >= destHeight) return 1;
    uint32_t cols = std::min(bink->Width, rowPixels - x);
    uint32_t rows = std::min(bink->Height, destHeight - y);
    for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t* src = v.image.data() + size_t(r) * bink->Width * 4;
        uint8_t* line = static_cast<uint8_t*>(dest) + size_t(y + r) * uint32_t(pitch) + size_t(x) * bytes;
        if (type == BINKSURFACE32) {
            for (uint32_t c = 0; c < cols; ++c) {
                line[c * 4 + 0] = src[c * 4 + 0];
                line[c * 4 + 1] = src[c * 4 + 1];
                line[c * 4 + 2] = src[c * 4 + 2];
                line[c * 4 + 3] = 255;  // opaque, so an alpha-blended raster shows the video
            }
            continue;
        }
        for (uint32_t c = 0; c < cols; ++c) {
            const uint8_t* p = src + c * 4;
            uint16_t value = type == BINKSURFACE4444   ? Pack4444(p)
                             : type == BINKSURFACE5551 ? Pack555(p, 0x8000)
                             : type == BINKSURFACE555  ? Pack555(p, 0)
                                                       : Pack565(p);
            // Written byte by byte, low byte first, so neither the alignment of dest nor the
            // host's byte order matters.
            line[c * 2] = uint8_t(value);
            line[c * 2 + 1] = uint8_t(value >> 8);
        }
    }
    return 1;
}

int32_t BinkWait(HBINK bink) {
    if (!bink) return 0;
    BinkVideo& v = *bink->internal;
    if (bink->Paused) return 1;
    int64_t now = NowNs();
    if (!v.started) {
        v.started = 1;
        v.startNs = now;
    }
    // Frame N stays up until N frame times after the start: at 40 ms a frame, frame 3 is held
    // until 120 ms.
    double due = double(v.startNs) + double(bink->FrameNum) * v.frameNs;
    return double(now) < due ? 1 : 0;
}

void BinkNextFrame(HBINK bink) {
    if (!bink) return;
    if (bink->FrameNum >= bink->Frames) {
        bink->FrameNum = 1;
        // Moves the schedule on by one full run, 4 seconds for 100 frames of 40 ms. Without it the
        // low frame numbers of the next pass would all be overdue and race by.
        bink->internal->startNs += int64_t(double(bink->Frames) * bink->internal->frameNs);
    } else {
        ++bink->FrameNum;
    }
}

int32_t BinkPause(HBINK bink, int32_t pause) {
    if (!bink) return 0;
    BinkVideo& v = *bink->internal;
    // Acts only on a change of state, so a second pause call does not overwrite the time the first
    // one noted.
    if (pause && !bink->Paused) {
        bink->Paused = 1;
        v.pausedAtNs = NowNs();
        if (v.source) alSourcePause(v.source);
    } else if (!pause && bink->Paused) {
        bink->Paused = 0;
        // The schedule moves on by the time spent paused.
        if (v.started) v.startNs += NowNs() - v.pausedAtNs;
        if (v.source) {
            ALint queued = 0;
            alGetSourcei(v.source, AL_BUFFERS_QUEUED, &queued);
            if (queued > 0) alSourcePlay(v.source);
        }
    }
    return int32_t(bink->Paused);
}

void BinkClose(HBINK bink) {
    if (!bink) return;
    FreeVideo(bink->internal);
    delete bink;
}
