/*
 * Lists the voice files in one fixed order and writes a short tone for each, stopping at the first
 * failure.
 */
#include "support/story_voices.h"

#include "support/wav_writer.h"

namespace {

constexpr double kLineSeconds = 0.3;
constexpr double kFirstPitch = 260.0;
constexpr double kPitchStep = 7.0;

void AddNumbered(std::vector<std::string>* files, const std::string& prefix, int count) {
    for (int i = 0; i < count; ++i)
        files->push_back(prefix + std::to_string(i) + ".wav");
}

}  // namespace

std::vector<std::string> StoryVoiceFiles() {
    std::vector<std::string> files;
    AddNumbered(&files, "tobrin/voice", STORY_PLAYER_VOICES);
    AddNumbered(&files, "orvane/voice", STORY_SHERIFF_VOICES);
    AddNumbered(&files, "events/event", STORY_EVENT_VOICES);
    return files;
}

bool WriteStoryVoices(const std::string& soundsFolder) {
    double hz = kFirstPitch;
    for (const std::string& file : StoryVoiceFiles()) {
        if (!WriteToneFile(soundsFolder + "/" + file, kLineSeconds, hz)) return false;
        // The pitch climbs on across the sets: "orvane/voice0.wav" comes after 47 player lines, so
        // it sounds at 260 + 47 * 7 = 589 Hz.
        hz += kPitchStep;
    }
    return true;
}
