#include <gtest/gtest.h>

#include "engine/world/rw_clump.h"
#include "game/level/load_clump.h"
#include "level_fixture.h"
#include "support/level_object_models.h"

namespace {

using UserDataTest = LevelTest;

TEST_F(UserDataTest, ValuesFollowTheKeysSeparatorAndDigit) {
    struct Case {
        std::vector<std::string> root;
        std::vector<std::string> atomic;
        float expected;
    } cases[] = {
        {{"mass=2.5"}, {}, 2.5f},
        {{"MASS=-2.5"}, {}, 2.5f},
        {{"mass_7"}, {}, 7.0f},
        {{"mass", "mass=3"}, {}, 3.0f},
        {{"mass=", "other"}, {}, -1.0f},
        {{"mass=x"}, {}, -1.0f},
        {{""}, {}, -1.0f},
        {{}, {"mass=4"}, 4.0f},
        {{}, {"mass 4"}, -1.0f},
        {{}, {}, -1.0f},
        // A number beyond what the value can hold is no number.
        {{"mass=1e999"}, {}, -1.0f},
        {{"mass=1e39", "mass=6"}, {}, 6.0f},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string file = "m" + std::to_string(n++) + ".dff";
        ASSERT_TRUE(WriteTaggedBoxModel(LevelPath(file), c.root, c.atomic));
        RwClump* clump = LoadClump(GamePath(file).c_str(), 1, 0);
        ASSERT_NE(clump, nullptr);
        EXPECT_FLOAT_EQ(GetUserDataValue(clump, "mass", -1.0f), c.expected) << file;
        RwClumpDestroy(clump);
    }
    EXPECT_FLOAT_EQ(GetUserDataValue(nullptr, "mass", 9.0f), 9.0f);
}

TEST_F(UserDataTest, BytesAreHeldWithinAByte) {
    ASSERT_TRUE(WriteTaggedBoxModel(LevelPath("fluid.dff"), {"red=300", "green=7.9", "blue=1e999"}, {}));
    RwClump* clump = LoadClump(GamePath("fluid.dff").c_str(), 1, 0);
    ASSERT_NE(clump, nullptr);
    EXPECT_EQ(GetUserDataByte(clump, "red", 1), 255);
    EXPECT_EQ(GetUserDataByte(clump, "green", 1), 7);
    EXPECT_EQ(GetUserDataByte(clump, "blue", 1), 1);
    EXPECT_EQ(GetUserDataByte(clump, "alpha", 2), 2);
    RwClumpDestroy(clump);
}

TEST_F(UserDataTest, ScanActsOnTheFirstStringLowerCased) {
    ASSERT_TRUE(WriteTorchModel(LevelPath("Objects/torch.dff")));
    struct Tag {
        std::vector<std::string> strings;
        const char* call;
    } tags[] = {{{"FLAME"}, nullptr}, {{"Corona_Red"}, "AddWorldCorona"}, {{"smoke", "TORCH"}, "AttachNamedEmitters"}};
    for (const Tag& t : tags) {
        LevelLinkRecorder::calls().clear();
        LevelLinkRecorder::emitters().clear();
        ASSERT_TRUE(WriteTaggedBoxModel(LevelPath("tag.dff"), {}, t.strings));
        RwClump* clump = LoadClump(GamePath("tag.dff").c_str(), 1, 0);
        ASSERT_NE(clump, nullptr);
        ScanClumpUserData(clump, "tag");
        if (t.call) {
            ASSERT_EQ(LevelLinkRecorder::calls().size(), 1u) << t.strings[0];
            EXPECT_EQ(LevelLinkRecorder::calls()[0].name, t.call);
            EXPECT_TRUE(LevelLinkRecorder::emitters().empty());
        } else {
            ASSERT_EQ(LevelLinkRecorder::emitters().size(), 1u);
            EXPECT_EQ(LevelLinkRecorder::emitters()[0].type, EMITTER_TYPE_FLAME);
            EXPECT_FLOAT_EQ(LevelLinkRecorder::emitters()[0].timer, -666.0f);
        }
        RwClumpDestroy(clump);
    }
    EXPECT_TRUE(LogHas("Userdata sting FLAME"));

    // Torches are lower-cased in place and take phases 1, 2, 0, 1.
    LevelLinkRecorder::emitters().clear();
    std::vector<OBJECT*> torches;
    for (int i = 0; i < 4; ++i) {
        auto* torch = new OBJECT(&scene_);
        ASSERT_EQ(torch->Create(GamePath("Objects/torch.dff").c_str()), 1);
    }
    ASSERT_EQ(LevelLinkRecorder::emitters().size(), 4u);
    const int32_t phases[] = {1, 2, 0, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(LevelLinkRecorder::emitters()[i].type, EMITTER_TYPE_TORCH);
        EXPECT_EQ(LevelLinkRecorder::emitters()[i].phase, phases[i]);
        EXPECT_NE(LevelLinkRecorder::emitters()[i].frame, nullptr);
    }
    EXPECT_TRUE(LogHas("torch found on world atomic..pt=44"));
}

TEST_F(UserDataTest, LevelEightSkipsTheScanAndMissingDataIsLogged) {
    ASSERT_TRUE(WriteTorchModel(LevelPath("Objects/torch.dff")));
    g_LevelIndex = 8;
    auto* torch = new OBJECT(&scene_);
    ASSERT_EQ(torch->Create(GamePath("Objects/torch.dff").c_str()), 1);
    EXPECT_TRUE(LevelLinkRecorder::emitters().empty());
    ASSERT_TRUE(WriteCrateModel(LevelPath("Objects/crate.dff")));
    RwClump* clump = LoadClump(GamePath("Objects/crate.dff").c_str(), 1, 0);
    ScanClumpUserData(clump, "crate");
    EXPECT_TRUE(LogHas("No User Data Array"));
    EXPECT_EQ(FindAtomicByUserData(clump, "fluid"), nullptr);
    RwClumpDestroy(clump);
    ASSERT_TRUE(WritePaneModel(LevelPath("pane.dff")));
    clump = LoadClump(GamePath("pane.dff").c_str(), 1, 0);
    EXPECT_NE(FindAtomicByUserData(clump, "FLUID"), nullptr);
    RwClumpDestroy(clump);
}

}  // namespace
