// Sounds: the menu's hover and click sounds, the player's footsteps, the three front-end songs and the fallback
// engine sound, made of tones and noise and written as 16-bit PCM WAV (the ".smx" names
// hold the same content: the sound layer reads files by content).
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/wav_writer.h"
#include "tools/sample_data/sample_media_local.h"

namespace sample_media {

namespace {

constexpr int kRate = 22050;
constexpr double kFullScale = 32767.0;
constexpr int kSongCount = 3;

// A fixed-seed noise source, so that every run writes the same samples.
class Noise {
public:
    double Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return (double)(state_ >> 8) / (double)(1u << 24) * 2.0 - 1.0;
    }

private:
    uint32_t state_ = 0x2545F491u;
};

// Mixes a decaying tone (and noise) into samples from a start time.
void AddNote(std::vector<double>* mix, double start, double seconds, double hz, double level, double decay,
             double noise = 0.0) {
    Noise source;
    const size_t first = (size_t)(start * kRate);
    const size_t count = (size_t)(seconds * kRate);
    for (size_t i = 0; i < count && first + i < mix->size(); ++i) {
        const double t = (double)i / kRate;
        // A short fade in and out keeps the note from clicking.
        const double edge = std::fmin(1.0, std::fmin(t, seconds - t) * 200.0);
        const double envelope = level * std::exp(-decay * t) * edge;
        (*mix)[first + i] += envelope * (std::sin(2.0 * M_PI * hz * t) + noise * source.Next());
    }
}

bool WriteMix(const MediaTree& tree, const std::string& relative, const std::vector<double>& mix) {
    std::vector<int16_t> samples(mix.size());
    for (size_t i = 0; i < mix.size(); ++i)
        samples[i] = (int16_t)std::lround(std::fmax(-1.0, std::fmin(1.0, mix[i])) * kFullScale);
    return WriteWav(tree.Host(relative), kRate, 1, samples) || MediaFail(relative);
}

std::vector<double> Silence(double seconds) { return std::vector<double>((size_t)(seconds * kRate), 0.0); }

bool WriteMenuSounds(const MediaTree& tree) {
    std::vector<double> over = Silence(0.08), on = Silence(0.06), off = Silence(0.06);
    AddNote(&over, 0.0, 0.08, 1320.0, 0.3, 40.0);
    AddNote(&on, 0.0, 0.06, 880.0, 0.4, 60.0, 0.5);
    AddNote(&off, 0.0, 0.06, 660.0, 0.4, 60.0, 0.3);
    if (!WriteMix(tree, "Data/Sounds/Menu/Over.smx", over) || !WriteMix(tree, "Data/Sounds/Menu/Click-On.wav", on) ||
        !WriteMix(tree, "Data/Sounds/Menu/Click-Off.wav", off))
        return false;
    // The player's footsteps (a dull thud of noise, left foot lower) and the key hit.
    std::vector<double> left = Silence(0.12), right = Silence(0.12), key = Silence(0.1);
    AddNote(&left, 0.0, 0.12, 90.0, 0.35, 45.0, 0.6);
    AddNote(&right, 0.0, 0.12, 110.0, 0.35, 45.0, 0.6);
    AddNote(&key, 0.0, 0.1, 2200.0, 0.3, 50.0, 0.2);
    return WriteMix(tree, "Data/Sounds/Menu/footstepl.wav", left) &&
           WriteMix(tree, "Data/Sounds/Menu/footstepr.wav", right) &&
           WriteMix(tree, "Data/Sounds/Menu/keyhit.smx", key);
}

bool WriteSongs(const MediaTree& tree) {
    // Each song: four bars of a rising and falling arpeggio in its own key.
    static const double kRoots[kSongCount] = {220.0, 196.0, 246.94};
    static const int kSteps[] = {0, 4, 7, 12, 7, 4, 0, 7};
    constexpr double kBeat = 0.25;
    constexpr int kBars = 2;
    for (int song = 0; song < kSongCount; ++song) {
        std::vector<double> mix = Silence(kBeat * 8 * kBars + 0.5);
        for (int bar = 0; bar < kBars; ++bar)
            for (int step = 0; step < 8; ++step) {
                const double hz = kRoots[song] * std::pow(2.0, kSteps[step] / 12.0);
                AddNote(&mix, (bar * 8 + step) * kBeat, 0.5, hz, 0.25, 5.0);
            }
        if (!WriteMix(tree, "Data/Sounds/Stations/song" + std::to_string(song) + ".wav", mix)) return false;
    }
    return true;
}

bool WriteEngineSound(const MediaTree& tree) {
    // A second of 45 Hz with its harmonics: whole cycles, so that the loop joins cleanly.
    std::vector<double> mix = Silence(1.0);
    for (size_t i = 0; i < mix.size(); ++i) {
        const double t = (double)i / kRate;
        for (int harmonic = 1; harmonic <= 4; ++harmonic)
            mix[i] += 0.2 / harmonic * std::sin(2.0 * M_PI * 45.0 * harmonic * t);
    }
    return WriteMix(tree, "Data/Sounds/Car/chevy/engine.smx", mix);
}

bool WriteHitSounds(const MediaTree& tree) {
    // The weapons' hits and explosions: short noisy knocks of different pitch and decay.
    struct Hit {
        const char* name;
        double seconds, hz, level, decay, noise;
    };
    const Hit hits[] = {
        {"explos.smx", 0.8, 60.0, 0.8, 5.0, 0.9},      {"ranghard.smx", 0.12, 900.0, 0.5, 40.0, 0.6},
        {"rangsoft.smx", 0.12, 200.0, 0.5, 40.0, 0.4}, {"melehard.smx", 0.15, 600.0, 0.6, 30.0, 0.5},
        {"melesoft.smx", 0.15, 150.0, 0.6, 30.0, 0.3}, {"wtshot.wav", 0.2, 400.0, 0.4, 20.0, 0.8},
        {"wtexplos.wav", 0.6, 90.0, 0.7, 6.0, 0.9},    {"Menu/glass.smx", 0.3, 2400.0, 0.4, 15.0, 0.7},
    };
    for (const Hit& h : hits) {
        std::vector<double> mix = Silence(h.seconds);
        AddNote(&mix, 0.0, h.seconds, h.hz, h.level, h.decay, h.noise);
        if (!WriteMix(tree, std::string("Data/Sounds/") + h.name, mix)) return false;
    }
    return true;
}

}  // namespace

bool WriteSounds(const MediaTree& tree) {
    return WriteMenuSounds(tree) && WriteSongs(tree) && WriteEngineSound(tree) && WriteHitSounds(tree);
}

}  // namespace sample_media
