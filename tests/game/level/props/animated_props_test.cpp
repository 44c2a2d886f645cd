#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/sound/sound_system.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_texture.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/props/alarm.h"
#include "game/level/props/animate_object.h"
#include "game/level/props/procedural.h"
#include "tests/game/level/props/prop_fixture.h"
#include "tests/support/picture_rasters.h"
#include "tests/support/scenery_models.h"
#include "tests/support/wav_writer.h"

namespace {

constexpr float FRAME_TIME = 1.0f / 60.0f;

class AnimatedPropsTest : public PropTest {
protected:
    template <class T>
    std::vector<T*> ObjectsOfKind(int32_t kind) {
        std::vector<T*> out;
        for (int i = 0; i < g_ObjectList.count; ++i)
            if (g_ObjectList.data[i]->kind == kind) out.push_back(static_cast<T*>(g_ObjectList.data[i]));
        return out;
    }
    ANIMATEOBJECT* FindAnimate(const std::string& part) {
        for (ANIMATEOBJECT* object : ObjectsOfKind<ANIMATEOBJECT>(OBJECT_KIND_ANIMATE))
            if (std::string(object->name).find(part) != std::string::npos) return object;
        return nullptr;
    }
    static float AnimTime(const ANIMATEOBJECT* object) {
        return object->hierarchy && object->hierarchy->interpolator ? object->hierarchy->interpolator->currentTime
                                                                    : -1.0f;
    }
    ScopedValue<int32_t> raised_{g_AlarmRaised};
    ScopedValue<int32_t> disabled_{g_AlarmDisabled};
};

TEST_F(AnimatedPropsTest, AnimationSpeedEntersTwiceForHierarchiesAndHeadsTurnAtRandomLater) {
    const std::string folder = ObjectsPath("Animations");
    ASSERT_TRUE(WriteOneBoneModel(folder, "mill.dff", {{"mill.anm", 10.0f}}, {}));
    ASSERT_TRUE(WriteOneBoneModel(folder, "pump.dff", {{"pump.anm", 10.0f}}, {"AnimSpeed=2.0"}));
    ASSERT_TRUE(WriteOneBoneModel(folder, "wheel.dff", {{"wheel.anm", 10.0f}}, {"AnimSpeed=fast"}));
    ASSERT_TRUE(WriteOneBoneModel(folder, "Head.dff", {{"Head.anm", 10.0f}}, {"AnimSpeed=2.0"}));
    ASSERT_TRUE(WriteOneBoneModel(folder, "flag.dff", {}, {}));
    const struct {
        int32_t level;
        bool randomHead;
    } levels[] = {{5, false}, {6, true}, {8, true}};
    for (const auto& l : levels) {
        OBJECT::DestroyAll();
        g_LevelIndex = l.level;
        ASSERT_EQ(CreateAnimateObjects(&scene_, ObjectFolder().c_str()), 1);
        ASSERT_EQ(ObjectsOfKind<ANIMATEOBJECT>(OBJECT_KIND_ANIMATE).size(), 5u);
        ANIMATEOBJECT* mill = FindAnimate("mill");
        ANIMATEOBJECT* pump = FindAnimate("pump");
        ANIMATEOBJECT* wheel = FindAnimate("wheel");
        ANIMATEOBJECT* head = FindAnimate("head");
        ANIMATEOBJECT* flag = FindAnimate("flag");
        ASSERT_TRUE(mill && pump && wheel && head && flag);
        EXPECT_EQ(mill->mode, ANIMATE_MODE_HIERARCHY);
        EXPECT_EQ(flag->mode, ANIMATE_MODE_MORPH);
        EXPECT_FLOAT_EQ(wheel->speed, 1.0f);  // text falls back to the default
        if (l.randomHead) {
            EXPECT_GE(std::fabs(head->speed), 0.80f - 1e-6f) << l.level;
            EXPECT_LE(std::fabs(head->speed), 1.19f + 1e-6f) << l.level;
        } else {
            EXPECT_FLOAT_EQ(head->speed, 2.0f);
        }
        mill->Update(FRAME_TIME);
        pump->Update(FRAME_TIME);
        // dt enters twice: 1/3600 s of animation a frame at 60 frames a second.
        EXPECT_NEAR(AnimTime(mill), FRAME_TIME * FRAME_TIME, 1e-7f);
        EXPECT_NEAR(AnimTime(pump), 2.0f * FRAME_TIME * FRAME_TIME, 1e-7f);
    }
}

TEST_F(AnimatedPropsTest, NameRulesReadTheFileOnlyAndFansGetTheirSound) {
    manager_.musicOn = 0;
    std::snprintf(manager_.soundsFolder, sizeof(manager_.soundsFolder), "%s\\Sounds", tree_.win().c_str());
    tree_.MakeDir("Sounds");
    ASSERT_TRUE(WriteWav(tree_.Path("Sounds/fan.smx"), 8000, 1, Tone(8000, 0.2)));
    SoundSystem sound;
    ASSERT_EQ(sound.Create(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5150))), 1);
    ScopedValue<SoundSystem*> saved{g_SoundSystem};
    g_SoundSystem = &sound;
    // A data tree under a folder with a dot and "fan" in its name.
    const std::string objects = "stefan.v2/Objects/";
    for (const char* model : {"FAN", "ceilingfan2", "crane"})
        ASSERT_TRUE(WriteOneBoneModel(tree_.Path(objects + "Animations"), std::string(model) + ".dff",
                                      {{std::string(model) + ".anm", 4.0f}}, {}));
    const std::string folder = tree_.win() + "\\stefan.v2\\Objects\\";
    ASSERT_EQ(CreateAnimateObjects(&scene_, folder.c_str()), 1);
    const struct {
        const char* name;
        bool fan;
    } cases[] = {{"\\fan", true}, {"ceilingfan2", true}, {"crane", false}};
    for (const auto& c : cases) {
        ANIMATEOBJECT* object = FindAnimate(c.name);
        ASSERT_NE(object, nullptr) << c.name;
        EXPECT_EQ(object->sound != nullptr, c.fan) << c.name;
        // The animation beside the model is found although a folder above holds a dot.
        EXPECT_EQ(object->mode, ANIMATE_MODE_HIERARCHY) << c.name;
    }
    OBJECT::DestroyAll();
    g_SoundSystem = nullptr;
}

TEST_F(AnimatedPropsTest, MissingModelsAreDroppedQuietly) {
    ASSERT_TRUE(WriteFileWithFolders(ObjectsPath("Animations/broken.dff"), std::string("not a model")));
    ASSERT_EQ(CreateAnimateObjects(&scene_, ObjectFolder().c_str()), 1);
    EXPECT_TRUE(ObjectsOfKind<ANIMATEOBJECT>(OBJECT_KIND_ANIMATE).empty());
    OBJECT::DestroyAll();
    ASSERT_EQ(CreateAnimateObjects(&scene_, (ObjectFolder() + "none\\").c_str()), 1);
    EXPECT_TRUE(LogHas("CreateAnimateObjects:Could not find any Models at"));
}

class AlarmTest : public AnimatedPropsTest {
protected:
    ALARM* MakeAlarms() {
        EXPECT_TRUE(WriteAlarmModels(ObjectsPath("Alarms/a0")));
        EXPECT_TRUE(WriteAlarmModels(ObjectsPath("Alarms/a1")));
        // Not alarms: a plain file, and a folder missing its lamp.
        EXPECT_TRUE(WriteFileWithFolders(ObjectsPath("Alarms/readme.dff"), std::string("x")));
        EXPECT_TRUE(WriteAlarmModels(ObjectsPath("Alarms/broken")));
        std::filesystem::remove(ObjectsPath("Alarms/broken/alarm1.dff"));
        g_AlarmRaised = 1;
        g_AlarmDisabled = 1;
        EXPECT_EQ(CreateALARMs(&scene_, ObjectFolder().c_str()), 1);
        std::vector<ALARM*> alarms = ObjectsOfKind<ALARM>(OBJECT_KIND_ALARM);
        EXPECT_EQ(alarms.size(), 2u);
        return alarms.empty() ? nullptr : alarms[0];
    }
    static bool Shown(RwClump* clump) { return RwClumpGetWorld(clump) != nullptr; }
};

TEST_F(AlarmTest, LoaderClearsTheFlagsAndSkipsWhatIsNoAlarm) {
    ALARM* alarm = MakeAlarms();
    ASSERT_NE(alarm, nullptr);
    EXPECT_EQ(g_AlarmRaised, 0);
    EXPECT_EQ(g_AlarmDisabled, 0);
    EXPECT_TRUE(LogHas("Could Not load clump"));
    EXPECT_TRUE(LogHas("Failed to create ALARM"));
    EXPECT_TRUE(Shown(alarm->clump));
    EXPECT_FALSE(Shown(alarm->lampOffClump));
    EXPECT_FALSE(Shown(alarm->lampOnClump));
}

TEST_F(AlarmTest, RaisedAlarmRingsBlinksAndItsSirenEndsAfterTwentySeconds) {
    ALARM* alarm = MakeAlarms();
    ASSERT_NE(alarm, nullptr);
    alarm->Update(FRAME_TIME);
    EXPECT_EQ(alarm->ringing, 0);
    g_AlarmRaised = 1;
    alarm->Update(FRAME_TIME);
    ASSERT_EQ(alarm->ringing, 1);
    EXPECT_FALSE(Shown(alarm->clump));
    EXPECT_TRUE(Shown(alarm->lampOffClump));
    // The lamp toggles once a second.
    std::vector<int32_t> states;
    for (int second = 0; second < 4; ++second) {
        for (int i = 0; i < 60; ++i)
            alarm->Update(FRAME_TIME);
        states.push_back(alarm->lampState);
    }
    EXPECT_EQ(states, (std::vector<int32_t>{ALARM_LAMP_ON, ALARM_LAMP_OFF, ALARM_LAMP_ON, ALARM_LAMP_OFF}));
    EXPECT_EQ(Shown(alarm->lampOnClump), alarm->lampState == ALARM_LAMP_ON);
    for (int i = 0; i < 17 * 60; ++i)
        alarm->Update(FRAME_TIME);
    EXPECT_GT(alarm->ringingTime, ALARM_SIREN_SECONDS);
    EXPECT_EQ(alarm->ringing, 1);  // the lamp blinks on after the siren ends
}

TEST_F(AlarmTest, DisabledTriggerSilencesEveryAlarmWhileSet) {
    ALARM* alarm = MakeAlarms();
    ASSERT_NE(alarm, nullptr);
    g_AlarmRaised = 1;
    alarm->Update(FRAME_TIME);
    ASSERT_EQ(alarm->ringing, 1);
    g_AlarmDisabled = 1;
    alarm->Update(FRAME_TIME);
    EXPECT_EQ(alarm->ringing, 0);
    EXPECT_TRUE(Shown(alarm->clump));
    EXPECT_FALSE(Shown(alarm->lampOffClump) || Shown(alarm->lampOnClump));
    for (int i = 0; i < 120; ++i) {
        g_AlarmRaised = 1;  // a guard gives the alarm again
        alarm->Update(FRAME_TIME);
        ASSERT_EQ(alarm->ringing, 0);
    }
    // Stopping leaves the alarm raised: without the trigger disabled it rings again.
    g_AlarmDisabled = 0;
    alarm->SetRinging(1);
    alarm->SetRinging(0);
    EXPECT_EQ(g_AlarmRaised, 1);
    alarm->Update(FRAME_TIME);
    EXPECT_EQ(alarm->ringing, 1);
}

class SignTest : public AnimatedPropsTest {
protected:
    void SetUp() override {
        AnimatedPropsTest::SetUp();
        ASSERT_TRUE(RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG));
        InstallPictureRasterDriver();
    }
};

TEST_F(SignTest, ThreeFramesFlipEveryEighthOfASecondAndWrap) {
    ASSERT_TRUE(WriteSignModel(ObjectsPath("AnimatedSign/sign.dff")));
    ASSERT_TRUE(WriteSignFrames(ObjectsPath("AnimatedSign/Textures"), "sign", 3));
    ASSERT_EQ(CreateProceduralObjects(&scene_, ObjectFolder().c_str()), 1);
    std::vector<PROCEDURAL*> signs = ObjectsOfKind<PROCEDURAL>(OBJECT_KIND_PROCEDURAL);
    ASSERT_EQ(signs.size(), 1u);
    PROCEDURAL* sign = signs[0];
    ASSERT_EQ(sign->frameCount, 3);
    ASSERT_NE(sign->material, nullptr);
    EXPECT_FLOAT_EQ(sign->cycleLength, 0.375f);
    const struct {
        float dt;
        int32_t frame;
    } steps[] = {{0.1f, 0}, {0.05f, 1}, {0.1f, 2}, {0.15f, 0}, {0.125f, 1}};
    bool first = true;
    for (const auto& s : steps) {
        sign->Update(s.dt);
        EXPECT_EQ(sign->currentFrame, s.frame) << sign->time;
        // The first frame keeps the model's own texture until the sign wraps to it.
        if (!first) {
            EXPECT_EQ(sign->material->texture, sign->frames.data[s.frame]);
        }
        first = false;
    }
    EXPECT_LT(sign->time, sign->cycleLength);
}

TEST_F(SignTest, ANameThatIsATextureStillEndsItsFrames) {
    ASSERT_TRUE(WriteSignModel(ObjectsPath("AnimatedSign/neon.dff")));
    ASSERT_TRUE(WriteSignFrames(ObjectsPath("AnimatedSign/Textures"), "neon", 1));
    std::filesystem::copy_file(ObjectsPath("AnimatedSign/Textures/neon0.png"),
                               ObjectsPath("AnimatedSign/Textures/neon.png"));
    ASSERT_EQ(CreateProceduralObjects(&scene_, ObjectFolder().c_str()), 1);
    std::vector<PROCEDURAL*> signs = ObjectsOfKind<PROCEDURAL>(OBJECT_KIND_PROCEDURAL);
    ASSERT_EQ(signs.size(), 1u);
    EXPECT_EQ(signs[0]->frameCount, 1);
    // Without a folder nothing is made.
    OBJECT::DestroyAll();
    EXPECT_EQ(CreateProceduralObjects(&scene_, (ObjectFolder() + "none\\").c_str()), 0);
}

}  // namespace
