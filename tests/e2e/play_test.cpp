// A whole game played as a player would: the built program on a fresh sample tree, driven
// by the new_game.txt script from the start menu into a level and back out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/program_process.h"

namespace {

std::vector<std::string> ReadScriptLines(const std::string& name) {
    std::vector<std::string> lines;
    FILE* file = std::fopen((std::string(BRACKWELL_E2E_DIR) + "/" + name).c_str(), "rb");
    if (!file) return lines;
    std::string line;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    std::fclose(file);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

class PlayThrough : public ProgramProcess {};

TEST_F(PlayThrough, ANewGameIsPlayedAndLeftThroughThePauseMenu) {
    const std::vector<std::string> script = ReadScriptLines("new_game.txt");
    ASSERT_FALSE(script.empty());
    const ChildResult result = Run(Joined(script));
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut) << "killed after " << kWallTimeLimitSeconds << " s\n" << Tail();
    ASSERT_EQ(result.signal, 0) << Tail();
    EXPECT_EQ(result.exitCode, 0) << Tail();

    const std::vector<std::string> log = Log();
    int at = 0;
    for (const char* line :
         {"Load Splash", "Activating Start Menu", "Start Menu Activated", "NEWGAME Activated", "Saving Profile",
          "Profile Saved", "Command Processed", "Chaining to Game", "Starting Game Load", "Starting Game",
          "Pause Activated", "GameMode Destroyed", "Activating Start Menu", "Exit Called"}) {
        const int found = FindLogLine(log, line, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << line << "\n" << Tail();
        if (found >= 0) at = found + 1;
    }

    // Only the known gaps of the sample tree may log an error.
    std::vector<std::string> allowed;
    for (const std::string& line : ReadScriptLines("new_game_allow_list.txt"))
        if (!line.empty() && line[0] != '#') allowed.push_back(line);
    for (const std::string& line : log) {
        if (line.find("ERROR::") == std::string::npos) continue;
        const bool known = std::any_of(allowed.begin(), allowed.end(),
                                       [&](const std::string& a) { return line.find(a) != std::string::npos; });
        EXPECT_TRUE(known) << "unexpected: " << line;
    }

    // The new player's profile, as the new-game panel saved it.
    const std::string bytes = tree_.ReadFile("Save/ci.pqd");
    ASSERT_EQ(bytes.size(), 680u);
    const auto word = [&](size_t offset) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset])) |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + 3])) << 24;
    };
    EXPECT_EQ(bytes.substr(0, 3), std::string("ci\0", 3));
    EXPECT_EQ(word(0x00C), 0u) << "save point";
    EXPECT_EQ(word(0x014), 2u) << "difficulty";
    EXPECT_EQ(word(0x018), 3u) << "lives";
    EXPECT_EQ(word(0x23C), 1u);
    EXPECT_EQ(word(0x240), 1u);
    EXPECT_EQ(word(0x2A4), 0x0013'14C6u) << "the profile's closing mark";

    for (const char* dump : {"hover", "level"})
        EXPECT_TRUE(tree_.Exists(std::string("Save/dumps/") + dump + ".png")) << dump << "\n" << Tail();
}

}  // namespace
