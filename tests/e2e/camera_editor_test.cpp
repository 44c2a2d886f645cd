// The camera editor in the built program: a developer key shows its page where the settings
// file turns the developer screens on, the driving keys walk its menu, Page Up moves the
// selected camera's offset and the use key saves the camera into "Camera.ini".
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/input/keymapper.h"
#include "e2e/program_process.h"
#include "game/play/action_ids.h"

namespace {

constexpr uint8_t kKeyF5 = 63;  // bound to the developer page action by the test
constexpr float kBindingVersion = 1.1021f;

// The value of a key of a section of an INI text, or "" when absent.
std::string IniValue(const std::string& text, const std::string& section, const std::string& key) {
    const std::string header = "[" + section + "]";
    size_t at = text.find(header);
    if (at == std::string::npos) return "";
    at += header.size();
    const size_t end = text.find("\n[", at);
    const std::string body = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const size_t k = body.find("\n" + key + "=");
    if (k == std::string::npos) return "";
    const size_t from = k + key.size() + 2;
    return body.substr(from, body.find_first_of("\r\n", from) - from);
}

class CameraEditorRun : public ProgramProcess {
protected:
    // The settings file turns the developer screens on (or not), and "Key.dat" holds the
    // default keys with F5 bound to the developer page action.
    void Prepare(bool developerScreens) {
        if (developerScreens)
            tree_.WriteFile("System/Brackwell.ini",
                            tree_.ReadFile("System/Brackwell.ini") + "[Debug]\r\nDeveloperMenus=1\r\n");
        Keymapper keys;
        ASSERT_EQ(keys.SetDefaults(1), 1);
        ASSERT_EQ(keys.Bind(1, kKeyF5, ACTION_DEV_PAGE_OFF, 1.0f, 0), 1);
        std::string file(sizeof(kBindingVersion) + sizeof(keys.keyboard), '\0');
        std::memcpy(file.data(), &kBindingVersion, sizeof(kBindingVersion));
        for (size_t i = 0; i < KEYMAP_KEYBOARD_SIZE; ++i) {
            std::memcpy(file.data() + 4 + 8 * i, &keys.keyboard[i].action, 4);
            std::memcpy(file.data() + 8 + 8 * i, &keys.keyboard[i].scale, 4);
        }
        tree_.WriteFile("System/Key.dat", file);
        original_ = tree_.ReadFile("System/Camera.ini");
    }
    // The boater's saved game (the load panel's first row) starts in the swamp boat, whose
    // camera the camera manager places from its definitions. F5 shows the editor, Right
    // opens the field list, Down selects "Offset", Page Up moves it three times and Space
    // saves; F5 hides the page again.
    ChildResult RunEditor() {
        return Run(LoadSavedGameScript(0) +
                   "+150 tap 63\n"
                   "+10 tap 205\n"
                   "+10 tap 208\n"
                   "+10 tap 201\n"
                   "+10 tap 201\n"
                   "+10 tap 201\n"
                   "+10 tap 57\n"
                   "+20 tap 63\n"
                   "+20 quit\n");
    }
    std::string original_;
};

TEST_F(CameraEditorRun, TheDeveloperKeyShowsTheEditorWhoseMovedCameraIsSaved) {
    ASSERT_NO_FATAL_FAILURE(Prepare(true));
    ASSERT_NO_FATAL_FAILURE(ExpectRanToItsEnd(RunEditor()));
    const std::vector<std::string> log = Log();
    ExpectLogInOrder({"Starting Game", "Developer page 2", "CamFunctions: Saved Camera", "Developer page 0"});
    const int saved = FindLogLine(log, "CamFunctions: Saved Camera");
    ASSERT_GE(saved, 0) << Tail();
    std::string section = log[saved].substr(log[saved].find("Camera", 14));
    while (!section.empty() && std::isspace(static_cast<unsigned char>(section.back())))
        section.pop_back();
    const std::string now = tree_.ReadFile("System/Camera.ini");
    const std::string before = IniValue(original_, section, "Offset.z");
    const std::string after = IniValue(now, section, "Offset.z");
    ASSERT_FALSE(after.empty()) << section << " has no Offset.z\n" << now;
    // Page Up moved the camera along its view: the offset's distance changed.
    EXPECT_NE(std::strtod(before.c_str(), nullptr), std::strtod(after.c_str(), nullptr)) << section;
    EXPECT_EQ(IniValue(now, section, "CameraMaxDist").empty(), false);
    EXPECT_EQ(FindLogLine(log, "ERROR::"), -1) << Tail();
}

TEST_F(CameraEditorRun, WithoutTheDeveloperScreensTheKeyDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(Prepare(false));
    ASSERT_NO_FATAL_FAILURE(ExpectRanToItsEnd(RunEditor()));
    const std::vector<std::string> log = Log();
    EXPECT_GE(FindLogLine(log, "Starting Game"), 0) << Tail();
    EXPECT_EQ(FindLogLine(log, "Developer page"), -1) << Tail();
    EXPECT_EQ(FindLogLine(log, "CamFunctions: Saved Camera"), -1) << Tail();
    EXPECT_EQ(tree_.ReadFile("System/Camera.ini"), original_);
}

}  // namespace
