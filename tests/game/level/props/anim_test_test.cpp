#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/world/rw_world_objects.h"
#include "game/level/actor.h"
#include "game/level/props/anim_test.h"
#include "tests/game/level/props/prop_fixture.h"
#include "tests/support/coll_fixture.h"
#include "tests/support/scenery_models.h"

namespace {

constexpr float BENCH_GROUND = 0.5f;

class AnimBenchTest : public PropTest {
protected:
    void SetUp() override {
        PropTest::SetUp();
        MakeUniverse();
        // Level ground at y = 0.5 under the bench.
        auto p = [](float x, float z) { return RwV3d{x, BENCH_GROUND, z}; };
        const std::vector<std::array<RwV3d, 3>> ground = {{p(-20, -20), p(-20, 20), p(20, -20)},
                                                          {p(-20, 20), p(20, 20), p(20, -20)}};
        RwWorldDestroy(scene_.world);
        scene_.world = CollReadWorld(CollWorldBody(ground, 8));
        ASSERT_NE(scene_.world, nullptr);
        const float rect[4] = {100.0f, -100.0f, 100.0f, -100.0f};
        std::copy(rect, rect + 4, scene_.mapRect);
        LookAtBench(true);
    }
    void TearDown() override {
        OBJECT::DestroyAll();
        PropTest::TearDown();
    }
    // The camera at (0, 2, 5) looking along -z at the bench, or away from it.
    void LookAtBench(bool towards) {
        RwFrame* eye = RwCameraGetFrame(camera_);
        const RwV3d up = {0, 1, 0};
        RwMatrixRotate(RwFrameGetMatrix(eye), &up, towards ? 180.0f : 0.0f, rwCOMBINEREPLACE);
        MoveCamera({0.0f, 2.0f, 5.0f});
    }
    std::string Bench(const std::string& sub) const { return tree_.Path("Models/AnimTest/" + sub); }
    std::vector<ANIMTEST*> Testers() {
        std::vector<ANIMTEST*> out;
        for (int i = 0; i < g_ObjectList.count; ++i)
            if (g_ObjectList.data[i]->kind == OBJECT_KIND_ANIMTEST)
                out.push_back(static_cast<ANIMTEST*>(g_ObjectList.data[i]));
        return out;
    }
    ANIMTEST* OneTester(const std::string& sub, const std::vector<std::string>& anims, bool ragdoll) {
        EXPECT_TRUE(WriteBenchCharacter(Bench(sub), anims, ragdoll));
        EXPECT_EQ(CreateANIMTESTERs(&scene_, "unused"), 1);
        std::vector<ANIMTEST*> testers = Testers();
        EXPECT_EQ(testers.size(), 1u);
        return testers.empty() ? nullptr : testers[0];
    }
    void Run(ANIMTEST* tester, float seconds) {
        for (float t = 0.0f; t < seconds - 1e-4f; t += 0.1f)
            tester->Update(0.1f);
    }
};

TEST_F(AnimBenchTest, CharactersStandInARowOnTheGround) {
    for (const char* guy : {"guy1", "guy2", "guy3"})
        ASSERT_TRUE(WriteBenchCharacter(Bench(guy), {"walk.anm", "run.anm"}, false));
    ASSERT_EQ(CreateANIMTESTERs(&scene_, "unused"), 1);
    std::vector<ANIMTEST*> testers = Testers();
    ASSERT_EQ(testers.size(), 3u);
    std::vector<float> zs;
    for (ANIMTEST* tester : testers) {
        const RwMatrix* m = RwFrameGetMatrix(tester->frame);
        zs.push_back(m->pos.z);
        EXPECT_FLOAT_EQ(m->pos.x, 0.0f);
        EXPECT_NEAR(m->pos.y, BENCH_GROUND, 1e-4f);
        EXPECT_NEAR(m->at.x, 1.0f, 1e-5f);  // turned 90 degrees about y
        EXPECT_EQ(tester->enabled, 1);
        EXPECT_EQ(tester->animCount, 2);
    }
    std::sort(zs.begin(), zs.end());
    EXPECT_EQ(zs, (std::vector<float>{-6.0f, -4.0f, -2.0f}));
}

TEST_F(AnimBenchTest, APlainFileIsAnEmptyDisabledCharacter) {
    ASSERT_TRUE(WriteFileWithFolders(Bench("notes.txt"), std::string("hi")));
    ASSERT_EQ(CreateANIMTESTERs(&scene_, "unused"), 1);
    EXPECT_TRUE(LogHas("CreateANIMTESTERs:Could not find any models at"));
    std::vector<ANIMTEST*> testers = Testers();
    ASSERT_EQ(testers.size(), 1u);
    EXPECT_EQ(testers[0]->enabled, 0);
    EXPECT_EQ(testers[0]->updateIndex, 0);
    // No AnimTest folder at all.
    OBJECT::DestroyAll();
    std::filesystem::remove_all(Bench(""));
    ASSERT_EQ(CreateANIMTESTERs(&scene_, "unused"), 1);
    EXPECT_TRUE(LogHas("CreateANIMTESTERs:Could not find any Directories at"));
}

TEST_F(AnimBenchTest, FourAnimationsCycleEveryFiveSecondsInView) {
    ANIMTEST* tester = OneTester("guy", {"a0.anm", "a1.anm", "a2.anm", "a3.anm"}, false);
    ASSERT_NE(tester, nullptr);
    ASSERT_EQ(tester->animCount, 4);
    std::vector<int32_t> seen = {tester->animIndex};
    for (int i = 0; i < 5; ++i) {
        Run(tester, 5.05f);
        seen.push_back(tester->animIndex);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3, 0, 1}));
    // Time out of view does not count, and the character leaves the world meanwhile.
    LookAtBench(false);
    Run(tester, 12.0f);
    EXPECT_EQ(tester->animIndex, 1);
    EXPECT_EQ(tester->visible, 0);
    EXPECT_EQ(RwClumpGetWorld(tester->clump), nullptr);
    LookAtBench(true);
    tester->Update(0.1f);
    EXPECT_NE(RwClumpGetWorld(tester->clump), nullptr);
}

TEST_F(AnimBenchTest, ABlenderPlaysItsBaseWithTheOtherAdded) {
    ANIMTEST* tester = OneTester("blender", {"base.anm", "wave.anm"}, false);
    ASSERT_NE(tester, nullptr);
    EXPECT_NE(tester->blendBase, ANIMTEST_NO_BLEND);
    EXPECT_EQ(tester->animIndex, 1);
    Run(tester, 12.0f);
    EXPECT_EQ(tester->animIndex, 1);  // no cycling
    OBJECT::DestroyAll();
    std::filesystem::remove_all(Bench(""));
    ANIMTEST* single = OneTester("blender2", {"base.anm"}, false);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->blendBase, ANIMTEST_NO_BLEND);
}

TEST_F(AnimBenchTest, AShotFreezesTheCharacterAndSetsItsRagdollLoose) {
    for (bool ragdoll : {false, true}) {
        OBJECT::DestroyAll();
        std::filesystem::remove_all(Bench(""));
        ANIMTEST* tester = OneTester("guy", {"walk.anm"}, ragdoll);
        ASSERT_NE(tester, nullptr);
        EXPECT_EQ(tester->hasRagdoll, ragdoll ? 1 : 0);
        EXPECT_EQ(tester->head.atomic != nullptr, ragdoll);
        EXPECT_EQ(tester->actor->RagdollEnabled(), 0);
        tester->target.destroyed = 1;
        tester->target.hitVector = {0.0f, 0.0f, -50.0f};
        tester->Update(1.0f / 60.0f);
        EXPECT_EQ(tester->frozen, 1);
        if (ragdoll) {
            EXPECT_EQ(tester->actor->RagdollEnabled(), 1);
            EXPECT_EQ(tester->head.loose, 1);
            EXPECT_EQ(RwAtomicGetClump(tester->head.atomic), nullptr);
            EXPECT_EQ(tester->target.destroyed, 0);
        }
        // Frozen for good: a later hit changes nothing.
        const RwMatrix before = *RwFrameGetMatrix(tester->frame);
        tester->target.destroyed = 1;
        OBJECT::UpdateAll(1.0f);
        EXPECT_EQ(std::memcmp(&before, RwFrameGetMatrix(tester->frame), sizeof(RwMatrix)), 0);
    }
}

TEST_F(AnimBenchTest, TheEyesGlowWhileTheCharacterLivesOnly) {
    static std::vector<RwFrame*> glowing;
    glowing.clear();
    g_LevelLink.addCorona = [](RwFrame* frame, int32_t*, const RwRGBA*, int32_t, void*) {
        glowing.push_back(frame);
        return 1;
    };
    g_LevelLink.removeCoronasOfFrame = [](RwFrame* frame) {
        glowing.erase(std::remove(glowing.begin(), glowing.end(), frame), glowing.end());
    };
    ASSERT_NE(OneTester("guy", {"walk.anm"}, false), nullptr);
    EXPECT_EQ(glowing.size(), 2u);
    EXPECT_TRUE(LogHas("Add left eye"));
    EXPECT_TRUE(LogHas("Add right eye"));
    OBJECT::DestroyAll();
    EXPECT_TRUE(glowing.empty());
}

}  // namespace
