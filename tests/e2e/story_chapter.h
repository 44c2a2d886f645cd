// One chapter of the story played by the built program: a saved player at a save point,
// written into a fresh sample tree, is loaded from the start menu's load panel; an input
// script plays the chapter's action; the test reads the profile the game saved and the log.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/player_profile.h"
#include "e2e/program_process.h"

// DirectInput codes of the default bindings the chapters press: the arrows walk and drive,
// space uses.
inline constexpr int kChapterKeyForward = 200;
inline constexpr int kChapterKeyBack = 208;
inline constexpr int kChapterKeyUse = 57;

// Script lines that hold the key down until the log line is written (within the frames),
// then let it go.
inline std::string HoldKeyUntil(int key, const std::string& line, int frames) {
    return "key " + std::to_string(key) + " down\nwait \"" + line + "\" " + std::to_string(frames) + "\n+1 key " +
           std::to_string(key) + " up\n";
}

// The chapter's saved player. Its name sorts before every saved player of the sample tree,
// so it is the first row of the load panel.
inline constexpr const char* kChapterProfileName = "Act";
inline constexpr int kChapterRow = 0;

class StoryChapter : public ProgramProcess {
protected:
    // Writes the chapter's saved player at the save point (as a new profile that played up
    // to it); adjust sets the flags and belongings the chapter starts with.
    void WriteChapterProfile(int32_t savePoint, const std::function<void(PlayerProfile&)>& adjust = {}) const {
        ASSERT_TRUE(WriteSampleSavedPlayer(tree_.host(), kChapterProfileName, savePoint, adjust));
    }

    // The script that loads the chapter's saved player, then plays the actions and quits.
    static std::string ChapterScript(const std::string& actions) {
        return LoadSavedGameScript(kChapterRow) + actions + "+5 quit\n";
    }

    // Writes the profile, runs the chapter's script to its end.
    void PlayChapter(int32_t savePoint, const std::string& actions,
                     const std::function<void(PlayerProfile&)>& adjust = {}) {
        ASSERT_NO_FATAL_FAILURE(WriteChapterProfile(savePoint, adjust));
        ASSERT_NO_FATAL_FAILURE(RunToItsEnd(ChapterScript(actions)));
    }

    // The profile as the game last saved it.
    PlayerProfile SavedProfile() const {
        PlayerProfile p{};
        const std::vector<uint8_t> bytes = ReadBytes(run_->Path(std::string("Save/") + kChapterProfileName + ".pqd"));
        EXPECT_EQ(bytes.size(), static_cast<size_t>(kProfileFileSize));
        if (bytes.size() == static_cast<size_t>(kProfileFileSize)) ProfileFromBytes(&p, bytes.data());
        return p;
    }

    // The run reached the save point: the saved profile holds it and the log holds the
    // lines in order; no error was logged.
    void ExpectChapterEnds(int32_t savePoint, const std::vector<std::string>& lines) const {
        EXPECT_EQ(SavedProfile().savePoint, savePoint) << Tail();
        ExpectLogInOrder(lines);
        const std::vector<std::string> log = Log();
        const int error = FindLogLine(log, "ERROR");
        EXPECT_EQ(error, -1) << (error >= 0 ? log[error] : "") << "\n" << Tail();
    }

    // Whether a "Loaded Level" line, from the log's line `from` on, names the level's world.
    bool LoadedWorld(int32_t level, int from = 0) const {
        const std::vector<std::string> log = Log();
        const std::string world = "Levels\\Level" + std::to_string(level) + "\\world.bsp";
        for (int at = FindLogLine(log, "Loaded Level", from); at >= 0; at = FindLogLine(log, "Loaded Level", at + 1))
            if (log[at].find(world) != std::string::npos) return true;
        return false;
    }
    void ExpectLevelLoaded(int32_t level, int from = 0) const {
        EXPECT_TRUE(LoadedWorld(level, from)) << "level " << level << "\n" << Tail();
    }
};
