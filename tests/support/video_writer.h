// Makes small test videos with FFmpeg's encoders: lossless FFV1 pictures (so colours come
// back exactly) in a Matroska file, optionally with a PCM sound track.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
}

// colour(frame) gives the 0xRRGGBB of the whole picture of frame (0-based).
inline bool WriteTestVideo(const std::string& path, int width, int height, int frames, int fps,
                           const std::function<uint32_t(int)>& colour, bool withSound) {
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, "matroska", path.c_str()) < 0) return false;
    // No date or random ids in the file: the same pictures give the same bytes every run.
    out->flags |= AVFMT_FLAG_BITEXACT;
    // Stays false until the trailer is written, so a break out of the block below reports failure
    // after the shared cleanup.
    bool ok = false;
    AVCodecContext* vc = nullptr;
    AVCodecContext* ac = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    AVStream* vs = nullptr;
    AVStream* as = nullptr;
    // Takes packets until the encoder has none ready, which it signals with a negative result.
    // Times are converted because writing the header may change the stream's time base: at 25 fps
    // picture 3 becomes 120 in a stream that counts milliseconds.
    auto drain = [&](AVCodecContext* c, AVStream* s) {
        while (avcodec_receive_packet(c, packet) >= 0) {
            av_packet_rescale_ts(packet, c->time_base, s->time_base);
            packet->stream_index = s->index;
            av_interleaved_write_frame(out, packet);
        }
    };
    do {
        const AVCodec* vcodec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
        if (!vcodec) break;
        vs = avformat_new_stream(out, nullptr);
        vc = avcodec_alloc_context3(vcodec);
        vc->width = width;
        vc->height = height;
        vc->pix_fmt = AV_PIX_FMT_0RGB32;
        vc->flags |= AV_CODEC_FLAG_BITEXACT;
        vc->time_base = AVRational{1, fps};
        vc->framerate = AVRational{fps, 1};
        // Must be set before the encoder is opened: such a container keeps the codec's setup data
        // in its header, not in the packets.
        if (out->oformat->flags & AVFMT_GLOBALHEADER) vc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(vc, vcodec, nullptr) < 0) break;
        // Copied after opening, when the encoder has filled in its setup data.
        avcodec_parameters_from_context(vs->codecpar, vc);
        vs->time_base = vc->time_base;
        vs->avg_frame_rate = vc->framerate;
        if (withSound) {
            const AVCodec* acodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
            as = avformat_new_stream(out, nullptr);
            ac = avcodec_alloc_context3(acodec);
            ac->sample_fmt = AV_SAMPLE_FMT_S16;
            ac->sample_rate = 8000;
            av_channel_layout_default(&ac->ch_layout, 1);
            ac->time_base = AVRational{1, 8000};
            ac->flags |= AV_CODEC_FLAG_BITEXACT;
            if (avcodec_open2(ac, acodec, nullptr) < 0) break;
            avcodec_parameters_from_context(as->codecpar, ac);
            as->time_base = ac->time_base;
        }
        // Opened only once the encoders work, so a failure up to here leaves an existing file at
        // the path untouched.
        if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) break;
        if (avformat_write_header(out, nullptr) < 0) break;
        for (int i = 0; i < frames; ++i) {
            // Pictures and sound share this one frame. Unreferencing drops the last buffer and
            // resets the fields, which is why format and size are set again each time.
            av_frame_unref(frame);
            frame->format = vc->pix_fmt;
            frame->width = width;
            frame->height = height;
            if (av_frame_get_buffer(frame, 0) < 0) break;
            uint32_t c = colour(i);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // Rows are stepped by linesize, which may be larger than width * 4 because of
                    // padding.
                    uint8_t* p = frame->data[0] + y * frame->linesize[0] + x * 4;
                    // The bytes go in as blue, green, red, unused: 0xFF8000 is stored as 00 80 FF
                    // 00.
                    p[0] = uint8_t(c);
                    p[1] = uint8_t(c >> 8);
                    p[2] = uint8_t(c >> 16);
                    p[3] = 0;
                }
            frame->pts = i;
            avcodec_send_frame(vc, frame);
            drain(vc, vs);
            if (ac) {
                // At 25 fps each picture gets 320 samples. A rate that divides 8000 evenly keeps
                // sound and pictures the same length.
                int samples = 8000 / fps;
                av_frame_unref(frame);
                frame->format = AV_SAMPLE_FMT_S16;
                frame->sample_rate = 8000;
                av_channel_layout_default(&frame->ch_layout, 1);
                frame->nb_samples = samples;
                if (av_frame_get_buffer(frame, 0) < 0) break;
                int16_t* s = reinterpret_cast<int16_t*>(frame->data[0]);
                // A sawtooth from 0 to 15000 that repeats every 16 samples, which is 500 Hz at
                // this rate.
                for (int k = 0; k < samples; ++k)
                    s[k] = int16_t((k % 16) * 1000);
                // Sound time counts samples, to match the 1/8000 time base.
                frame->pts = int64_t(i) * samples;
                avcodec_send_frame(ac, frame);
                drain(ac, as);
            }
        }
        // A null frame tells the encoder that the input has ended, so it releases packets it still
        // holds; they must be written before the trailer.
        avcodec_send_frame(vc, nullptr);
        drain(vc, vs);
        if (ac) {
            avcodec_send_frame(ac, nullptr);
            drain(ac, as);
        }
        ok = av_write_trailer(out) >= 0;
    } while (false);
    // Freeing the format context does not close the file, so this comes first; the pointer is null
    // when the file was never opened.
    if (out->pb) avio_closep(&out->pb);
    avcodec_free_context(&vc);
    avcodec_free_context(&ac);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_free_context(out);
    return ok;
}
