#include "platform/media/audio_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scoped.h"
#include "support/temp_tree.h"

namespace {

// The output probe looks below a temporary folder, with none of the environment that
// names a backend or a sound server.
class AudioProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree.ok());
        AudioDeviceTestSetProbeRoot(tree.host().c_str());
    }
    void TearDown() override { AudioDeviceTestSetProbeRoot(nullptr); }

    TempTree tree;
    ScopedEnv drivers{"ALSOFT_DRIVERS", nullptr};
    ScopedEnv pulse{"PULSE_SERVER", nullptr};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", "/run/user/1000"};
    ScopedEnv home{"HOME", "/home/player"};
};

TEST_F(AudioProbeTest, AMachineWithoutOutputFailsAtOnceWithoutTheLibraries) {
    tree.WriteFile("dev/snd/controlC0", "");
    tree.WriteFile("dev/snd/pcmC0D0c", "");  // a microphone only
    tree.WriteFile("run/user/1000/other", "");
    EXPECT_EQ(AudioOutputPresent(), 0);
    EXPECT_EQ(AudioDeviceAcquire(), 0);
    EXPECT_EQ(AudioDeviceUsers(), 0);
}

TEST_F(AudioProbeTest, EachKindOfOutputIsFound) {
    struct Case {
        const char* file;  // below the probe's root, or null
        const char* env;   // a variable set to "x", or null
    };
    const Case cases[] = {
        {"dev/snd/pcmC0D0p", nullptr},
        {"dev/snd/pcmC1D3p", nullptr},
        {"dev/dsp", nullptr},
        {"run/user/1000/pulse/native", nullptr},
        {"run/user/1000/pipewire-0", nullptr},
        {"run/pulse/native", nullptr},
        {"home/player/.asoundrc", nullptr},
        {"etc/asound.conf", nullptr},
        {nullptr, "ALSOFT_DRIVERS"},
        {nullptr, "PULSE_SERVER"},
    };
    for (const Case& c : cases) {
        TempTree root;
        AudioDeviceTestSetProbeRoot(root.host().c_str());
        EXPECT_EQ(AudioOutputPresent(), 0);
        if (c.file) root.WriteFile(c.file, "");
        ScopedEnv env(c.env ? c.env : "BW_UNUSED_PROBE_VARIABLE", "x");
        EXPECT_EQ(AudioOutputPresent(), 1) << (c.file ? c.file : c.env);
    }
}

// The tests' own backend (ALSOFT_DRIVERS=null) opens and closes as before.
TEST_F(AudioProbeTest, ANamedBackendIsOpened) {
    drivers.Set("null");
    ASSERT_EQ(AudioDeviceAcquire(), 1);
    EXPECT_EQ(AudioDeviceUsers(), 1);
    AudioDeviceRelease();
    EXPECT_EQ(AudioDeviceUsers(), 0);
}

}  // namespace
