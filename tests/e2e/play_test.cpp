// A whole game played as a player would: the built program on a fresh sample tree, driven
// by the new_game.txt script from the start menu into a level and back out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "e2e/program_process.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_rgba.h"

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

// The start menu's five buttons on the 800 x 600 screen: New, Load, Options, Credits, Exit.
constexpr int kStartButtonLeft = 20;
constexpr int kStartButtonTop = 100;
constexpr int kStartButtonStep = 60;

TEST_F(PlayThrough, ANewGameIsPlayedAndLeftThroughThePauseMenu) {
    const std::vector<std::string> script = ReadScriptLines("new_game.txt");
    ASSERT_FALSE(script.empty());
    const ChildResult result = Run(Joined(script));
    ASSERT_TRUE(result.started);
    ASSERT_FALSE(result.timedOut) << "killed after " << kWallTimeLimitSeconds << " s\n" << Tail();
    ASSERT_EQ(result.signal, 0) << Tail();
    EXPECT_EQ(result.exitCode, 0) << Tail();

    const std::vector<std::string> log = Log();
    ExpectLogInOrder({"Load Splash", "Activating Start Menu", "Start Menu Activated", "NEWGAME Activated",
                      "Saving Profile", "Profile Saved", "Command Processed", "Chaining to Game", "Starting Game Load",
                      "Starting Game", "Pause Activated", "GameMode Destroyed", "Activating Start Menu",
                      "Exit Called"});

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

    // The hovered "New" button shows its lit face, the other four their plain one: a spot
    // inside each button's border, left of its label (lit faces are warm, plain ones cool).
    ASSERT_TRUE(SampleEngineStart());
    RwImage* image = RwImageReadPNG(tree_.Path("Save/dumps/hover.png").c_str());
    ASSERT_NE(image, nullptr) << Tail();
    for (int button = 0; button < 5; ++button) {
        const int x = kStartButtonLeft + 6, y = kStartButtonTop + button * kStartButtonStep + 32;
        const RwRGBA c = reinterpret_cast<RwRGBA*>(image->cpPixels + y * image->stride)[x];
        if (button == 0)
            EXPECT_GT(c.red, c.blue) << "New at " << x << ", " << y;
        else
            EXPECT_GT(c.blue, c.red) << "button " << button << " at " << x << ", " << y;
    }
    RwImageDestroy(image);
    SampleEngineStop();
}

// Lines that carry the wall clock or the date differ between runs; everything else must not.
// The program writes its clock without leading zeros ("at 1:2").
bool IsTimeLine(const std::string& line) {
    static const std::regex clock("[0-9]:[0-9]");
    for (const char* word : {"Time", "time", "Date", "date", " ms", "seconds", "fps"})
        if (line.find(word) != std::string::npos) return true;
    return std::regex_search(line, clock);
}

TEST_F(PlayThrough, TwoRunsOfOneScriptGiveTheSameFramesAndLog) {
    const std::string script = Joined(ReadScriptLines("new_game.txt"));
    TempTree second;
    ASSERT_TRUE(WriteSampleTree(second));
    const ChildResult first = Run(script);
    const ChildResult again = RunIn(second, script);
    ASSERT_EQ(first.exitCode, 0) << Tail();
    ASSERT_EQ(again.exitCode, 0);

    for (const char* dump : {"Save/dumps/hover.png", "Save/dumps/level.png"}) {
        const std::vector<uint8_t> a = ReadBytes(tree_.Path(dump)), b = ReadBytes(second.Path(dump));
        EXPECT_FALSE(a.empty()) << dump;
        EXPECT_TRUE(a == b) << dump << " differs between runs";
    }
    // The trees' own folders appear in paths; each is replaced by one word.
    const auto comparable = [](const TempTree& tree) {
        std::vector<std::string> lines;
        for (std::string line : tree.Lines("System/Brackwell.log")) {
            if (IsTimeLine(line)) continue;
            // The game lower-cases some paths it logs.
            std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
            std::string host = tree.host(), win = tree.win();
            for (std::string* root : {&host, &win})
                std::transform(root->begin(), root->end(), root->begin(),
                               [](unsigned char c) { return std::tolower(c); });
            for (const std::string& root : {host, win})
                for (size_t at = line.find(root); at != std::string::npos; at = line.find(root, at))
                    line.replace(at, root.size(), "TREE");
            lines.push_back(line);
        }
        return lines;
    };
    const std::vector<std::string> a = comparable(tree_), b = comparable(second);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i], b[i]) << "line " << i;
}

}  // namespace
