// Media reading over FFmpeg's demuxers and decoders, from memory.
#include "platform/media/media.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "platform/win32/win32.h"

namespace {

constexpr int kIoBufferSize = 32768;

// Both the log level and the flag are process-wide, so the first MediaInput::Open sets the level
// for every later use of FFmpeg in the process, whichever thread it runs on.
void QuietLibraries() {
    static std::once_flag once;
    // Damaged files are reported by the callers; the decoders' own chatter is not wanted.
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

}  // namespace

// Reads in 64 KiB pieces until one comes back short, so the size need not be known beforehand:
// 70000 bytes arrive as 65536 and then 4464. An empty file counts as success with an empty vector;
// MediaInput::Open turns that case away itself.
int MediaReadFile(const char* path, std::vector<uint8_t>* out) {
    out->clear();
    if (!path || !*path) return 0;
    FILE* file = win32_fopen(path, "rb");
    if (!file) return 0;
    int ok = 1;
    uint8_t chunk[65536];
    for (;;) {
        size_t n = fread(chunk, 1, sizeof(chunk), file);
        out->insert(out->end(), chunk, chunk + n);
        if (n < sizeof(chunk)) {
            // A short read means either the end of the file or an error, and only ferror tells
            // them apart. After an error the bytes already read are dropped, so a caller never
            // gets half a file.
            ok = !ferror(file);
            break;
        }
    }
    fclose(file);
    if (!ok) out->clear();
    return ok;
}

// The result always ends in a zero byte, even for a null string, so out->data() can be passed on
// as a C string. That byte is counted in out->size().
void MediaWideToUtf8(const uint16_t* wide, std::vector<char>* out) {
    out->clear();
    if (wide) {
        for (size_t i = 0; wide[i]; ++i) {
            uint32_t c = wide[i];
            // Looking at wide[i + 1] stays inside the string, since wide[i] is not the terminator.
            // A pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600, written below as F0 9F 98 80.
            if (c >= 0xD800 && c <= 0xDBFF && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
                ++i;
            }
            if (c < 0x80) {
                out->push_back(char(c));
            } else if (c < 0x800) {
                out->push_back(char(0xC0 | (c >> 6)));
                out->push_back(char(0x80 | (c & 0x3F)));
            } else if (c < 0x10000) {
                out->push_back(char(0xE0 | (c >> 12)));
                out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
                out->push_back(char(0x80 | (c & 0x3F)));
            } else {
                out->push_back(char(0xF0 | (c >> 18)));
                out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
                out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
                out->push_back(char(0x80 | (c & 0x3F)));
            }
        }
    }
    out->push_back('\0');
}

MediaInput::~MediaInput() { Close(); }

// FFmpeg's read callback; opaque is the MediaInput given to avio_alloc_context. The subtraction
// cannot wrap because position_ never passes the end of data_: this method advances by at most
// what is left, and Seek refuses targets outside the file.
int MediaInput::ReadPacket(void* opaque, uint8_t* buf, int size) {
    MediaInput* self = static_cast<MediaInput*>(opaque);
    size_t left = self->data_.size() - self->position_;
    // The end must be reported as AVERROR_EOF; FFmpeg does not take a return of 0 as the end of
    // the data.
    if (left == 0) return AVERROR_EOF;
    size_t n = size_t(size) < left ? size_t(size) : left;
    memcpy(buf, self->data_.data() + self->position_, n);
    self->position_ += n;
    return int(n);
}

int64_t MediaInput::Seek(void* opaque, int64_t offset, int whence) {
    MediaInput* self = static_cast<MediaInput*>(opaque);
    int64_t size = int64_t(self->data_.size());
    // With AVSEEK_SIZE FFmpeg only asks for the length, so the position must stay where it is.
    if (whence & AVSEEK_SIZE) return size;
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = int64_t(self->position_); break;
    case SEEK_END: base = size; break;
    default: return -1;
    }
    int64_t target = base + offset;
    // A target equal to the size is allowed: it stands just past the last byte, and the next
    // ReadPacket reports the end.
    if (target < 0 || target > size) return -1;
    self->position_ = size_t(target);
    return target;
}

int MediaInput::Open(const char* path) {
    Close();
    QuietLibraries();
    if (!MediaReadFile(path, &data_) || data_.empty()) return 0;
    if (!OpenFormat()) {
        Close();
        return 0;
    }
    return 1;
}

// Builds the reader over data_ and then the container on top of it. A failure part of the way
// leaves io_ or format_ set; Open clears them through Close, and after a failed Rewind the next
// CloseFormat does.
int MediaInput::OpenFormat() {
    position_ = 0;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) return 0;
    // FFmpeg keeps the this pointer for its callbacks, so the object must stay at one address
    // while open. The 0 and the null write callback make the reader read-only.
    io_ = avio_alloc_context(buffer, kIoBufferSize, 0, this, &MediaInput::ReadPacket, nullptr, &MediaInput::Seek);
    if (!io_) {
        // The buffer belongs to io_ only once the reader exists, so here it is freed by hand.
        av_free(buffer);
        return 0;
    }
    format_ = avformat_alloc_context();
    if (!format_) return 0;
    format_->pb = io_;
    // With this flag avformat_close_input leaves pb alone, and CloseFormat frees the reader
    // itself.
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure avformat_open_input frees the context itself.
    if (avformat_open_input(&format_, "", nullptr, nullptr) < 0) {
        format_ = nullptr;
        return 0;
    }
    // Some containers do not state everything in their header, so FFmpeg reads ahead here to fill
    // in the stream parameters that MediaAudioDecoder::Open relies on.
    if (avformat_find_stream_info(format_, nullptr) < 0) return 0;
    return 1;
}

// The container goes first because it still points at the reader. The buffer is freed through
// io_->buffer, not through the pointer first allocated, because FFmpeg may have replaced it with
// another.
void MediaInput::CloseFormat() {
    if (format_) avformat_close_input(&format_);
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

// This makes a new AVFormatContext, so a pointer taken earlier from Format() is dead afterwards
// and must be fetched again.
int MediaInput::Rewind() {
    if (data_.empty()) return 0;
    CloseFormat();
    return OpenFormat();
}

void MediaInput::Close() {
    CloseFormat();
    data_.clear();
    data_.shrink_to_fit();
    position_ = 0;
}

int MediaInput::FindStream(AVMediaType type) const {
    if (!format_) return -1;
    int index = av_find_best_stream(format_, type, -1, -1, nullptr, 0);
    return index < 0 ? -1 : index;
}

MediaAudioDecoder::~MediaAudioDecoder() { Close(); }

namespace {

// The frame's channel layout; an unspecified order becomes the default layout of its count.
void FrameLayout(const AVChannelLayout& given, AVChannelLayout* layout) {
    if (given.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&given) == 0) {
        av_channel_layout_default(layout, given.nb_channels);
    } else {
        av_channel_layout_copy(layout, &given);
    }
}

}  // namespace

int MediaAudioDecoder::Open(AVFormatContext* format, int stream, int channels) {
    Close();
    if (!format || stream < 0 || stream >= int(format->nb_streams)) return 0;
    AVCodecParameters* params = format->streams[stream]->codecpar;
    if (params->codec_type != AVMEDIA_TYPE_AUDIO) return 0;
    const AVCodec* codec = avcodec_find_decoder(params->codec_id);
    if (!codec) return 0;
    codec_ = avcodec_alloc_context3(codec);
    if (!codec_ || avcodec_parameters_to_context(codec_, params) < 0 || avcodec_open2(codec_, codec, nullptr) < 0) {
        Close();
        return 0;
    }
    if (codec_->sample_rate <= 0 || codec_->sample_rate > kMediaMaxRate || codec_->ch_layout.nb_channels <= 0) {
        Close();
        return 0;
    }
    // Any request other than 1 gives stereo. Channels and rate must be set before
    // ConfigureResampler runs, since it takes its output format from them.
    channels_ = channels == 1 ? 1 : 2;
    rate_ = codec_->sample_rate;
    frame_ = av_frame_alloc();
    AVChannelLayout layout{};
    FrameLayout(codec_->ch_layout, &layout);
    int ok = frame_ && ConfigureResampler(codec_->sample_fmt, rate_, layout, nullptr);
    av_channel_layout_uninit(&layout);
    if (!ok) {
        Close();
        return 0;
    }
    stream_ = stream;
    return 1;
}

void MediaAudioDecoder::Close() {
    if (codec_) avcodec_free_context(&codec_);
    if (resampler_) swr_free(&resampler_);
    if (frame_) av_frame_free(&frame_);
    av_channel_layout_uninit(&inLayout_);
    inFormat_ = -1;
    inRate_ = 0;
    stream_ = -1;
    rate_ = 0;
    channels_ = 0;
    skipped_ = 0;
}

// Makes room for the most samples the resampler could return, then cuts out back to what came. In
// stereo, with 200 values present, room for 100 and 90 returned, out grows to 400 and ends at 380.
// A null input with count 0 draws out what the resampler still holds.
void MediaAudioDecoder::Convert(const uint8_t** in, int count, std::vector<int16_t>* out) {
    int room = swr_get_out_samples(resampler_, count);
    if (room <= 0) return;
    size_t start = out->size();
    out->resize(start + size_t(room) * size_t(channels_));
    uint8_t* dst = reinterpret_cast<uint8_t*>(out->data() + start);
    int got = swr_convert(resampler_, &dst, room, in, count);
    out->resize(start + size_t(got > 0 ? got : 0) * size_t(channels_));
}

int MediaAudioDecoder::ConfigureResampler(int format, int rate, const AVChannelLayout& layout,
                                          std::vector<int16_t>* out) {
    // Most streams never change format, so the usual frame ends here and the resampler keeps its
    // state between frames.
    if (resampler_ && format == inFormat_ && rate == inRate_ && av_channel_layout_compare(&layout, &inLayout_) == 0)
        return 1;
    if (format < 0 || rate <= 0 || rate > kMediaMaxRate || layout.nb_channels <= 0) return 0;
    // What the old set-up still holds (a rate change keeps a few samples back) comes out first.
    if (resampler_ && out) Convert(nullptr, 0, out);
    if (resampler_) swr_free(&resampler_);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, channels_);
    AVChannelLayout inLayout{};
    av_channel_layout_copy(&inLayout, &layout);
    int ok = swr_alloc_set_opts2(&resampler_, &outLayout, AV_SAMPLE_FMT_S16, rate_, &inLayout, AVSampleFormat(format),
                                 rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (ok < 0 || !resampler_ || swr_init(resampler_) < 0) {
        if (resampler_) swr_free(&resampler_);
        return 0;
    }
    // Recorded only once the new resampler works. After a failure resampler_ is null, so the
    // comparison at the top cannot match on old values.
    inFormat_ = format;
    inRate_ = rate;
    av_channel_layout_uninit(&inLayout_);
    av_channel_layout_copy(&inLayout_, &layout);
    return 1;
}

int MediaAudioDecoder::Drain(std::vector<int16_t>* out) {
    for (;;) {
        int r = avcodec_receive_frame(codec_, frame_);
        // Both are normal ends: the decoder wants another packet, or it has been flushed and is
        // empty.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 1;
        if (r == AVERROR_INVALIDDATA) {
            ++skipped_;
            continue;
        }
        if (r < 0) return 0;
        // Each frame may change format, rate or layout (a stereo stream joined to a mono
        // one): the resampler follows it.
        AVChannelLayout layout{};
        FrameLayout(frame_->ch_layout, &layout);
        int rate = frame_->sample_rate > 0 ? frame_->sample_rate : codec_->sample_rate;
        int ok = ConfigureResampler(frame_->format, rate, layout, out);
        av_channel_layout_uninit(&layout);
        if (!ok) {
            av_frame_unref(frame_);
            return 0;
        }
        Convert(const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples, out);
        av_frame_unref(frame_);
    }
}

int MediaAudioDecoder::Decode(const AVPacket* packet, std::vector<int16_t>* out) {
    if (!codec_) return 0;
    int r = avcodec_send_packet(codec_, packet);
    if (r == AVERROR_INVALIDDATA) {
        // Even after a rejected packet Drain still runs, to collect frames from earlier packets
        // that the decoder may be holding.
        ++skipped_;
    } else if (r < 0 && r != AVERROR_EOF && r != AVERROR(EAGAIN)) {
        return 0;
    }
    if (!Drain(out)) return 0;
    // At the end of the stream the resampler gives back what it still holds.
    if (!packet && resampler_) Convert(nullptr, 0, out);
    return 1;
}

// Packets of other streams are read and dropped, so a format shared with another reader would lose
// them. *atEnd is only ever set to 1 here; the caller clears it beforehand.
int MediaAudioDecoder::DecodeSome(AVFormatContext* format, std::vector<int16_t>* out, int* atEnd) {
    AVPacket* packet = av_packet_alloc();
    if (!packet) return 0;
    size_t before = out->size();
    int ok = 1;
    // Compared with the size at entry, since out may already hold samples. One packet may yield
    // nothing while the decoder fills up, hence the loop.
    while (ok && out->size() == before) {
        if (av_read_frame(format, packet) < 0) {
            ok = Decode(nullptr, out);
            *atEnd = 1;
            break;
        }
        if (packet->stream_index == stream_) ok = Decode(packet, out);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return ok;
}

namespace {

// Atomic because a test may change it while another thread decodes.
std::atomic<size_t> g_maxSoundBytes{kMediaMaxSoundBytes};

}  // namespace

void MediaTestSetMaxSoundBytes(size_t bytes) { g_maxSoundBytes = bytes ? bytes : kMediaMaxSoundBytes; }

int MediaDecodeAudioFile(const char* path, int channels, std::vector<int16_t>* samples, int* rate) {
    samples->clear();
    MediaInput input;
    if (!input.Open(path)) return 0;
    int stream = input.FindStream(AVMEDIA_TYPE_AUDIO);
    MediaAudioDecoder decoder;
    if (stream < 0 || !decoder.Open(input.Format(), stream, channels)) {
        fprintf(stderr, "Media: %s holds no sound that can be decoded\n", path);
        return 0;
    }
    AVPacket* packet = av_packet_alloc();
    if (!packet) return 0;
    const size_t byLength = size_t(kMediaMaxSoundSeconds) * size_t(decoder.Rate()) * size_t(decoder.Channels());
    const size_t maxBytes = g_maxSoundBytes.load();
    const size_t bySize = maxBytes / sizeof(int16_t);
    // Both limits count 16-bit values, not frames. Stereo at 44100 Hz gives 600 * 44100 * 2 =
    // 52920000 by length against 134217728 by size, so length decides; at 192000 Hz it would be
    // 230400000, and size decides.
    const size_t limit = byLength < bySize ? byLength : bySize;
    int ok = 1;
    // The limit is tested before each packet, so a small file that unpacks to something huge stops
    // soon after crossing it and is not decoded to its end.
    while (ok && samples->size() <= limit && av_read_frame(input.Format(), packet) >= 0) {
        if (packet->stream_index == stream) ok = decoder.Decode(packet, samples);
        av_packet_unref(packet);
    }
    // The flush adds the last samples held back by the decoder and resampler, which can themselves
    // cross the limit, so the size is tested again below.
    if (ok && samples->size() <= limit) ok = decoder.Decode(nullptr, samples);
    av_packet_free(&packet);
    if (ok && samples->size() > limit) {
        if (limit == byLength)
            fprintf(stderr, "Media: %s is longer than %d seconds\n", path, kMediaMaxSoundSeconds);
        else
            fprintf(stderr, "Media: %s is larger than %zu bytes when decoded\n", path, maxBytes);
        ok = 0;
    } else if (!ok || samples->empty()) {
        fprintf(stderr, "Media: %s holds no sound that can be decoded\n", path);
        ok = 0;
    }
    if (!ok) {
        samples->clear();
        samples->shrink_to_fit();
        return 0;
    }
    *rate = decoder.Rate();
    return 1;
}
