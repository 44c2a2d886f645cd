// The spoken lines the game mode loads for the town levels, as short tones: the player's
// lines, the sheriff's lines and the mission events.
#pragma once

#include <string>
#include <vector>

// How many lines of each set the game mode loads.
constexpr int STORY_PLAYER_VOICES = 47;
constexpr int STORY_SHERIFF_VOICES = 18;
constexpr int STORY_EVENT_VOICES = 3;

// The names of every line below a sounds folder ("tobrin/voice<i>.wav",
// "orvane/voice<i>.wav", "events/event<i>.wav").
std::vector<std::string> StoryVoiceFiles();
// Writes each of them under the sounds folder (host path); false on failure.
bool WriteStoryVoices(const std::string& soundsFolder);
