// Fuzz target: opening and decoding a sound file, whole (as sounds load) and packet by
// packet with a restart (as music streams and the video's sound track plays).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "platform/media/media.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string host = fuzz::ScratchHost("sound");
    fuzz::WriteFile(host, data, size);
    std::vector<int16_t> samples;
    int rate = 0;
    MediaDecodeAudioFile(host.c_str(), size % 2 ? 1 : 2, &samples, &rate);

    MediaInput input;
    if (!input.Open(host.c_str())) return 0;
    const int stream = input.FindStream(AVMEDIA_TYPE_AUDIO);
    AVPacket* packet = av_packet_alloc();
    for (int pass = 0; pass < 2 && packet; ++pass) {
        if (pass && !input.Rewind()) break;
        MediaAudioDecoder decoder;
        if (!decoder.Open(input.Format(), stream, 2)) break;
        std::vector<int16_t> out;
        int ok = 1;
        // Bounded like a streaming buffer: a little more than a second at the highest rate.
        while (ok && out.size() < (size_t(1) << 20) && av_read_frame(input.Format(), packet) >= 0) {
            if (packet->stream_index == stream) ok = decoder.Decode(packet, &out);
            av_packet_unref(packet);
            if (out.size() > (size_t(1) << 19)) out.clear();
        }
        if (ok) decoder.Decode(nullptr, &out);
    }
    av_packet_free(&packet);
    return 0;
}
