// Writes compressed sound fixtures with FFmpeg's encoders: raw MPEG audio layer II frames
// (each frame may have its own channel count) and FLAC files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace audio_writer_detail {

// Encodes interleaved 16-bit samples with an open encoder, the last frame padded with
// silence to the encoder's frame size; hands every packet to put.
template <typename Put>
inline bool EncodeAll(AVCodecContext* c, const std::vector<int16_t>& samples, Put put) {
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = frame && packet;
    const size_t channels = size_t(c->ch_layout.nb_channels);
    const size_t total = samples.size() / channels;
    const size_t step = c->frame_size > 0 ? size_t(c->frame_size) : 1024;
    auto drain = [&] {
        while (ok && avcodec_receive_packet(c, packet) >= 0) {
            ok = put(packet);
            av_packet_unref(packet);
        }
    };
    for (size_t at = 0; ok && at < total; at += step) {
        frame->nb_samples = int(step);
        frame->pts = int64_t(at);
        frame->format = c->sample_fmt;
        frame->sample_rate = c->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        ok = av_frame_get_buffer(frame, 0) >= 0;
        if (!ok) break;
        int16_t* dst = reinterpret_cast<int16_t*>(frame->data[0]);
        for (size_t i = 0; i < step * channels; ++i)
            dst[i] = at * channels + i < samples.size() ? samples[at * channels + i] : 0;
        ok = avcodec_send_frame(c, frame) >= 0;
        av_frame_unref(frame);
        drain();
    }
    if (ok) avcodec_send_frame(c, nullptr);
    drain();
    av_packet_free(&packet);
    av_frame_free(&frame);
    return ok;
}

inline AVCodecContext* OpenEncoder(AVCodecID id, int rate, int channels, int globalHeader) {
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return nullptr;
    AVCodecContext* c = avcodec_alloc_context3(codec);
    if (!c) return nullptr;
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    c->sample_rate = rate;
    c->bit_rate = 128000;
    av_channel_layout_default(&c->ch_layout, channels);
    c->time_base = AVRational{1, rate};
    if (globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0) avcodec_free_context(&c);
    return c;
}

}  // namespace audio_writer_detail

// A raw MPEG audio layer II stream: one 1152-sample frame per entry of channelsPerFrame,
// each frame a tone with that many channels. Frames of different channel counts follow
// each other as when two files are joined.
inline bool WriteMp2Frames(const std::string& path, int rate, const std::vector<int>& channelsPerFrame) {
    std::vector<uint8_t> bytes;
    for (int channels : channelsPerFrame) {
        AVCodecContext* c = audio_writer_detail::OpenEncoder(AV_CODEC_ID_MP2, rate, channels, 0);
        if (!c) return false;
        std::vector<int16_t> samples(size_t(c->frame_size) * size_t(channels));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t((i / size_t(channels)) % 64 < 32 ? 3000 : -3000);
        bool ok = audio_writer_detail::EncodeAll(c, samples, [&](const AVPacket* p) {
            bytes.insert(bytes.end(), p->data, p->data + p->size);
            return true;
        });
        avcodec_free_context(&c);
        if (!ok) return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

// A FLAC file with the given interleaved samples.
inline bool WriteFlac(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples) {
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "flac", path.c_str()) < 0) return false;
    AVCodecContext* c = audio_writer_detail::OpenEncoder(AV_CODEC_ID_FLAC, rate, channels,
                                                         (out->oformat->flags & AVFMT_GLOBALHEADER) != 0);
    bool ok = c != nullptr;
    AVStream* stream = ok ? avformat_new_stream(out, nullptr) : nullptr;
    ok = ok && stream && avcodec_parameters_from_context(stream->codecpar, c) >= 0;
    if (ok) stream->time_base = c->time_base;
    ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(out, nullptr) >= 0;
    ok = ok && audio_writer_detail::EncodeAll(c, samples, [&](AVPacket* p) {
             av_packet_rescale_ts(p, c->time_base, stream->time_base);
             p->stream_index = stream->index;
             return av_interleaved_write_frame(out, p) >= 0;
         });
    ok = ok && av_write_trailer(out) >= 0;
    if (out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
    avcodec_free_context(&c);
    return ok;
}
