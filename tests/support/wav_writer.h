// Writes small PCM WAV fixtures for the sound tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

inline void PutLe(std::vector<uint8_t>* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out->push_back(uint8_t(value >> (8 * i)));
}

// A 16-bit PCM RIFF WAVE file with the given interleaved samples.
inline bool WriteWav(const std::string& path, int rate, int channels, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> b;
    uint32_t dataBytes = uint32_t(samples.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    PutLe(&b, 36 + dataBytes, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(&b, 16, 4);
    PutLe(&b, 1, 2);
    PutLe(&b, uint32_t(channels), 2);
    PutLe(&b, uint32_t(rate), 4);
    PutLe(&b, uint32_t(rate * channels * 2), 4);
    PutLe(&b, uint32_t(channels * 2), 2);
    PutLe(&b, 16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    PutLe(&b, dataBytes, 4);
    for (int16_t s : samples)
        PutLe(&b, uint16_t(s), 2);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    return fclose(f) == 0 && ok;
}

// A sine tone of the given length, mono.
inline std::vector<int16_t> Tone(int rate, double seconds, double hz = 440.0, double amplitude = 12000.0) {
    std::vector<int16_t> s(size_t(rate * seconds));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(amplitude * std::sin(2.0 * M_PI * hz * double(i) / rate));
    return s;
}

// A short quiet tone of the sample tree's sound files (22050 Hz, mono), its folders made
// first; files that only need to load tell each other apart by their pitch.
inline bool WriteToneFile(const std::string& path, double seconds, double hz) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return WriteWav(path, 22050, 1, Tone(22050, seconds, hz, 6000.0));
}
