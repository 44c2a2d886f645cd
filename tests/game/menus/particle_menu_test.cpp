// The particle page: the selected definition (kept within those present) with its name and
// thirteen sliders, the preview frame ahead of the camera, and the tuning file written only
// after a slider moved.
#include "game/menus/particle_menu.h"

#include <gtest/gtest.h>

#include <string>

#include "app/ui/t_button.h"
#include "dev_page_fixture.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "game/effects/particle_def.h"
#include "game/effects/particle_emitter.h"
#include "platform/win32/win32.h"

namespace {

// Two definitions and the end marker; the values have more digits than the file's writer
// keeps, so a rewrite shows.
const char* const kParticlesDat =
    "[Particle0]\nSpawnNumber=1\nName=Smoke\nIntensity=2.925\nStartRed=10\nEndRed=10\n"
    "[Particle1]\nSpawnNumber=2\nName=Spark\nIntensity=1.125\nStartRed=30\nEndRed=30\nMinSize=0.125\n"
    "[Particle2]\nSpawnNumber=255\n";

// Each test runs against a System directory in its own file tree, holding a fresh copy of the two
// definitions, so what the page writes can be read back through File().
class ParticleMenuTest : public DevPageTest<PARTICLEMENU> {
protected:
    ParticleMenuTest() : DevPageTest(PANEL_DEV_PARTICLE) {}
    void SetUp() override {
        DevPageTest::SetUp();
        // A skip raised in the base SetUp ends just that call, so it is tested here before
        // anything is built on it.
        if (IsSkipped()) return;
        tree.MakeDir("System");
        // ReadParticleDefs is given no path, so the working directory has to be the tree's System
        // directory before the call.
        SetCurrentDirectoryA(WindowsPath(tree.Path("System")).c_str());
        tree.WriteFile("System/Particles.dat", kParticlesDat);
        ASSERT_EQ(ReadParticleDefs(), 1);
        ASSERT_EQ(gParticleDefs.count, 2);
    }
    void TearDown() override {
        // The page goes first, while the definitions and the base fixture's camera it hangs its
        // preview on still exist.
        owner.reset();
        DestroyParticleDefs();
        DevPageTest::TearDown();
    }
    std::string File() const { return tree.ReadFile("System/Particles.dat"); }

    ScopedValue<int> selected_{gSelectedParticleDef};
};

TEST_F(ParticleMenuTest, ShowsTheSelectedDefinitionKeptWithinThosePresent) {
    // Index 7 with two definitions is brought down to 1.
    gSelectedParticleDef = 7;
    Show();
    ASSERT_EQ(panel.buttons.count, 1 + PARTICLEMENU::kSliderCount);
    auto* name = static_cast<TButton*>(panel.buttons.FindById(PARTICLEMENU::ID_NAME));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->text, "#1  spark") << "past the end: the last definition";
    EXPECT_EQ(panel.selectedIndex, 1);
    EXPECT_EQ(Slider(1)->highlight, 1) << "the first slider is lit";
    EXPECT_EQ(name->highlight, 0);
    // Slider 1 holds the intensity, 2 the start red and 6 the minimum size, here with the values
    // of [Particle1].
    EXPECT_FLOAT_EQ(Slider(1)->value, 1.125f);
    EXPECT_FLOAT_EQ(Slider(2)->value, 30.0f);
    EXPECT_FLOAT_EQ(Slider(6)->value, 0.125f);
    EXPECT_EQ(Slider(13)->y, 460);
    // The move reaches the selected definition at once, before the page is hidden: its red goes
    // from 30 to 200 while definition 0 keeps 10.
    Move(2, 200.0f);
    EXPECT_EQ(gParticleDefs.data[1]->startColour.red, 200);
    EXPECT_EQ(gParticleDefs.data[0]->startColour.red, 10);
    // The fraction is cut off and not rounded, which would give 7.
    Move(10, 6.9f);
    EXPECT_EQ(gParticleDefs.data[1]->uvIndex, 6) << "the atlas cell takes whole numbers";
    Hide();
    gSelectedParticleDef = -3;
    Show();
    EXPECT_STREQ(static_cast<TButton*>(panel.buttons.FindById(PARTICLEMENU::ID_NAME))->text, "#0  smoke");
}

TEST_F(ParticleMenuTest, HidingWritesTheFileOnlyAfterASliderMoved) {
    const std::string before = File();
    Show();
    Hide();
    Show();
    Hide();
    // A rewrite would shorten 2.925 to two decimals, so equal text proves that neither showing
    // wrote.
    EXPECT_EQ(File(), before) << "opening the page must not round the tuning";
    Show();
    Move(2, 40.0f);
    Hide();
    const std::string after = File();
    EXPECT_NE(after.find("StartRed=40"), std::string::npos);
    EXPECT_NE(after.find("Intensity=2.92"), std::string::npos) << "written with two decimals";
    // Written once: a further showing without a move leaves it alone.
    tree.WriteFile("System/Particles.dat", kParticlesDat);
    // The definitions in memory still hold red 40, so a write on this hiding would put StartRed=40
    // in place of the restored 10.
    Show();
    Hide();
    EXPECT_EQ(File(), before);
}

TEST_F(ParticleMenuTest, ThePreviewHangsAheadOfTheCameraAndGoesWithThePage) {
    RwFrame* cameraFrame = RwCameraGetFrame(camera);
    ASSERT_NE(cameraFrame, nullptr);
    Show();
    ASSERT_NE(panel.previewFrame, nullptr);
    EXPECT_EQ(RwFrameGetParent(panel.previewFrame), cameraFrame);
    // This matrix is relative to the parent, so the position is an offset straight along the
    // camera's own z axis.
    const RwMatrix* m = RwFrameGetMatrix(panel.previewFrame);
    EXPECT_FLOAT_EQ(m->pos.z, PARTICLEMENU::kPreviewDistance);
    EXPECT_FLOAT_EQ(m->pos.x, 0.0f);
    ASSERT_NE(panel.previewEmitter, nullptr);
    EXPECT_EQ(panel.previewEmitter->type, 0) << "definition 0";
    EXPECT_EQ(panel.previewEmitter->frame, panel.previewFrame);
    // The emitter keeps the address of the page's flag, so hiding the page can stop it by clearing
    // that one value.
    ASSERT_EQ(panel.previewEmitter->ownerFlag, &panel.previewFlag);
    EXPECT_EQ(panel.previewFlag, 1);
    Hide();
    EXPECT_EQ(panel.previewFlag, 0) << "the preview stops with the page";
    RwFrame* const frame = panel.previewFrame;
    Show();
    EXPECT_EQ(panel.previewFrame, frame) << "one preview frame for every showing";
    // The page goes before the camera: it takes its frame off the camera's.
    owner.reset();
    // Destroying the page must unlink its preview frame, or the camera's frame would keep a child
    // that is gone.
    EXPECT_EQ(RwFrameGetChild(cameraFrame), nullptr);
}

}  // namespace
