// Reading and decoding media files for the platform's sound and video components. A file is
// named by a Windows path, read whole into memory and opened by its content (the extension
// says nothing: ".wav", ".smx", ".qsm" and ".bik" are all probed the same way).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

// Reads a whole file given by a Windows-shaped path. Returns 1 on success.
int MediaReadFile(const char* path, std::vector<uint8_t>* out);

// Converts a zero-terminated 16-bit wide string to UTF-8.
void MediaWideToUtf8(const uint16_t* wide, std::vector<char>* out);

// A container opened over an in-memory copy of a file.
class MediaInput {
public:
    MediaInput() = default;
    ~MediaInput();
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    // Reads the file and opens it by content; 0 when the file is missing or not a container
    // that the decoders know.
    int Open(const char* path);
    // Opens the container again from its first byte (used to loop and to restart).
    int Rewind();
    void Close();

    AVFormatContext* Format() const { return format_; }
    // Index of the best stream of the type, or -1.
    int FindStream(AVMediaType type) const;

private:
    int OpenFormat();
    // Closes the container and the reader over the file's bytes; the bytes stay.
    void CloseFormat();
    static int ReadPacket(void* opaque, uint8_t* buf, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    std::vector<uint8_t> data_;
    size_t position_ = 0;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
};

// Decodes one audio stream into interleaved signed 16-bit samples with 1 or 2 channels at
// the stream's own sample rate.
class MediaAudioDecoder {
public:
    MediaAudioDecoder() = default;
    ~MediaAudioDecoder();
    MediaAudioDecoder(const MediaAudioDecoder&) = delete;
    MediaAudioDecoder& operator=(const MediaAudioDecoder&) = delete;

    int Open(AVFormatContext* format, int stream, int channels);
    void Close();
    // Feeds one packet (null flushes the decoder) and appends what comes out. A packet that
    // the decoder rejects as invalid data is skipped (counted by Skipped()), so one damaged
    // packet costs only its own samples. Returns 0 on any other decoding error.
    int Decode(const AVPacket* packet, std::vector<int16_t>* out);
    // Reads packets of the open stream from format and decodes them until some samples
    // come out or the file ends (then the decoder is flushed and *atEnd set). Returns 0 on a
    // decoding error.
    int DecodeSome(AVFormatContext* format, std::vector<int16_t>* out, int* atEnd);
    int Skipped() const { return skipped_; }
    int Rate() const { return rate_; }
    int Channels() const { return channels_; }
    int Stream() const { return stream_; }

private:
    int Drain(std::vector<int16_t>* out);
    // Sets the resampler up for frames of this sample format, rate and layout (the output
    // stays at the rate and channels chosen at open). Returns 0 when it cannot.
    int ConfigureResampler(int format, int rate, const AVChannelLayout& layout, std::vector<int16_t>* out);
    void Convert(const uint8_t** in, int count, std::vector<int16_t>* out);

    AVCodecContext* codec_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVFrame* frame_ = nullptr;
    int stream_ = -1;
    int rate_ = 0;
    int channels_ = 0;
    int skipped_ = 0;
    // What the resampler is set up to take.
    int inFormat_ = -1;
    int inRate_ = 0;
    AVChannelLayout inLayout_{};
};

// The longest sound decoded whole: ten minutes at its own rate. Longer music streams.
constexpr int kMediaMaxSoundSeconds = 600;
// The most memory a sound decoded whole may take, whatever its rate and channels: ten
// minutes at a high rate would otherwise reach gigabytes from a small file.
constexpr size_t kMediaMaxSoundBytes = size_t(256) << 20;
// The highest sample rate taken.
constexpr int kMediaMaxRate = 384000;

// Decodes the first audio stream of a file whole. Returns 1 with samples and rate set; 0
// (with a line on standard error) for a file that cannot be read, holds nothing decodable
// or decodes to more than kMediaMaxSoundSeconds or kMediaMaxSoundBytes.
int MediaDecodeAudioFile(const char* path, int channels, std::vector<int16_t>* samples, int* rate);
