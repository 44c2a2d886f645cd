/*
 * Checks how security cameras are loaded, which one becomes current, when they raise the alarm and
 * when they render. SetUp replaces the engine's camera functions and some of the level link's
 * callbacks with ones that use a shared CamState, so a test sets the game's answers there, calls
 * Update and then looks at what was recorded. The world is exchanged for one with a CAMERA0
 * texture before a camera is loaded, because loading puts the camera's own texture in its place.
 * What an Update leaves behind counts in the next one, so tests with several cases reset it
 * between them.
 */
#include <string>
#include <vector>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_texture.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/actor.h"
#include "game/level/props/alarm.h"
#include "game/level/props/security_cam.h"
#include "tests/game/level/props/prop_fixture.h"
#include "tests/support/model_kit.h"
#include "tests/support/picture_rasters.h"
#include "tests/support/scenery_models.h"
#include "tests/support/world_bytes.h"

namespace {

// What the stand-in game mode and device saw and answer.
struct CamState {
    float nearest = 1000.0f;
    OBJECT* current = nullptr;
    int32_t justReset = 0;
    int32_t gadget = 0;
    std::vector<int32_t> hides;
    std::vector<RwCamera*> clears;
    int sectorsDrawn = 0;
    // False makes the engine's begin of a camera update fail. A clear is still recorded then: the
    // lab level's test counts clears without setting this.
    bool beginWorks = false;
};
// The engine calls its standard functions through plain pointers that cannot carry a test object,
// so the state is reached through this function. It outlives a test, which is why SetUp assigns a
// fresh CamState.
CamState& Cams() {
    static CamState state;
    return state;
}

RwBool CountClear(void* camera, void*, RwInt32) {
    Cams().clears.push_back(static_cast<RwCamera*>(camera));
    return TRUE;
}
RwBool BeginOrEnd(void*, void*, RwInt32) { return Cams().beginWorks ? TRUE : FALSE; }
RwWorldSector* CountSector(RwWorldSector* sector) {
    ++Cams().sectorsDrawn;
    return sector;
}

class SecurityCamTest : public PropTest {
protected:
    void SetUp() override {
        PropTest::SetUp();
        Cams() = CamState{};
        InstallPictureRasterDriver();
        RwStandardFunc* f = RwEngineInstance->stdFunc;
        f[rwSTANDARDCAMERACLEAR] = CountClear;
        f[rwSTANDARDCAMERABEGINUPDATE] = BeginOrEnd;
        f[rwSTANDARDCAMERAENDUPDATE] = BeginOrEnd;
        LevelLink& l = g_LevelLink;
        // The link hands out addresses: Update writes the nearest distance and the current camera
        // straight into CamState, where the tests read them.
        l.nearestCamDistance = []() -> float* { return &Cams().nearest; };
        l.currentSecurityCam = []() -> OBJECT** { return &Cams().current; };
        l.justReset = [] { return Cams().justReset; };
        l.gadgetOn = [] { return Cams().gadget; };
        l.hidePlayer = [](int32_t hide) { Cams().hides.push_back(hide); };
        // A world whose one material is the monitor "CAMERA0".
        RwWorldDestroy(scene_.world);
        scene_.world = ReadWorldBytes(GridWorldBody(1, 1, 200.0f, 2, 0));
        ASSERT_NE(scene_.world, nullptr);
        ASSERT_GE(scene_.world->matList.numMaterials, 1);
        RwTexture* monitor = MakeNamedTexture("CAMERA0");
        RwMaterialSetTexture(scene_.world->matList.materials[0], monitor);
        // The material holds its own reference, so this gives back just the one from making the
        // texture.
        RwTextureDestroy(monitor);
        RwWorldSetSectorRenderCallBack(scene_.world, CountSector);
        player_ = MakeControlled({0, 0, 0}, {0.5f, 1.0f, 0.5f}, OBJECT_KIND_PLAYER);
    }
    void TearDown() override {
        // The cameras go while the world and the scene they were made with are still in place.
        OBJECT::DestroyAll();
        PropTest::TearDown();
    }
    std::vector<SECURITYCAM*> Cameras() {
        std::vector<SECURITYCAM*> out;
        for (int i = 0; i < g_ObjectList.count; ++i)
            if (g_ObjectList.data[i]->kind == OBJECT_KIND_SECURITYCAM)
                out.push_back(static_cast<SECURITYCAM*>(g_ObjectList.data[i]));
        return out;
    }
    SECURITYCAM* OneCamera() {
        EXPECT_TRUE(WriteSecurityCamModel(ObjectsPath("SecurityCams"), "cam", true, 4.0f));
        EXPECT_EQ(CreateSecurityCams(&scene_, ObjectFolder().c_str()), 1);
        // The lab level also lists screens with the numbers 3 to 5, so the loaded camera is picked
        // by its number 0.
        for (SECURITYCAM* cam : Cameras())
            if (cam->camIndex == 0) return cam;
        return nullptr;
    }
    // The controlled object's place along the camera's view (negative: behind it).
    void PlayerAlongView(SECURITYCAM* cam, float distance) {
        const RwMatrix* view = RwFrameGetWorldMatrix(RwCameraGetFrame(cam->camera));
        MoveTo(player_, {view->pos.x + view->at.x * distance, view->pos.y + view->at.y * distance,
                         view->pos.z + view->at.z * distance});
    }
    int ClearsOf(const SECURITYCAM* cam) const {
        int n = 0;
        for (RwCamera* c : Cams().clears)
            n += c == cam->camera;
        return n;
    }
    void NewFrame() {
        // Puts back what a new frame starts with. With a current camera left over, the next Update
        // would no longer be the frame's first.
        Cams().nearest = 1000.0f;
        Cams().current = nullptr;
        g_CurrentCamTexture = nullptr;
    }

    OBJECT* player_ = nullptr;
    ScopedValue<int32_t> raised_{g_AlarmRaised};
};

TEST_F(SecurityCamTest, CamerasNumberWithoutGapsAndFeedTheirMonitors) {
    const std::string folder = ObjectsPath("SecurityCams");
    for (const char* name : {"a", "c", "d", "e"})
        ASSERT_TRUE(WriteSecurityCamModel(folder, name, true, 4.0f));
    // The failing model must not use up a number. Of the four good ones three are taken, as 0 to
    // 2, and the fourth meets the limit.
    ASSERT_TRUE(WriteSecurityCamModel(folder, "b", false, 0.0f));  // no sweep: fails
    scene_.hasSecurityCams = 0;
    ASSERT_EQ(CreateSecurityCams(&scene_, ObjectFolder().c_str()), 1);
    EXPECT_EQ(scene_.hasSecurityCams, 1) << "the level has cameras for the recording gadget";
    std::vector<SECURITYCAM*> cams = Cameras();
    ASSERT_EQ(cams.size(), 3u);
    std::vector<int32_t> numbers;
    for (SECURITYCAM* cam : cams) {
        numbers.push_back(cam->camIndex);
        EXPECT_EQ(g_SecurityCamTextures[cam->camIndex], cam->texture);
    }
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(g_SecurityCamCount, 3);
    EXPECT_TRUE(LogHas("CreateSecurityCams:Only 3 cameras"));
    // The upper-case monitor texture matched (and was lower-cased on the way).
    EXPECT_EQ(scene_.world->matList.materials[0]->texture, g_SecurityCamTextures[0]);
    // Nothing keeps a camera's texture once the cameras are gone.
    OBJECT::DestroyAll();
    for (RwTexture* texture : g_SecurityCamTextures)
        EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(g_CurrentCamTexture, nullptr);
    EXPECT_EQ(g_SecurityCamLoop, nullptr);
}

TEST_F(SecurityCamTest, WithoutAFolderNothingIsMadeNotEvenLabScreens) {
    g_LevelIndex = SECURITY_CAM_LAB_LEVEL;
    scene_.hasSecurityCams = 1;  // left from an earlier level
    ASSERT_EQ(CreateSecurityCams(&scene_, ObjectFolder().c_str()), 1);
    EXPECT_TRUE(LogHas("CreateSecurityCams:Could not find any Models at"));
    EXPECT_TRUE(Cameras().empty());
    EXPECT_EQ(scene_.hasSecurityCams, 0);
}

TEST_F(SecurityCamTest, TheLabLevelAddsThreeScreens) {
    g_LevelIndex = SECURITY_CAM_LAB_LEVEL;
    SECURITYCAM* cam = OneCamera();
    ASSERT_NE(cam, nullptr);
    std::vector<int32_t> numbers;
    for (SECURITYCAM* c : Cameras())
        numbers.push_back(c->camIndex);
    std::sort(numbers.begin(), numbers.end());
    // 0 is the loaded camera; the three screens come after the numbers 0 to 2 that cameras can
    // have.
    EXPECT_EQ(numbers, (std::vector<int32_t>{0, 3, 4, 5}));
    EXPECT_FALSE(LogHas("deleteing screen cam"));
    // A screen whose frame was not made is not posed: it fails.
    SECURITYCAM screen(&scene_);
    // The slot is emptied for one call and then filled again, since the array is shared with the
    // screens loaded above.
    RwFrame* saved = g_ScreenCamFrames[1];
    g_ScreenCamFrames[1] = nullptr;
    screen.camIndex = 1;
    EXPECT_EQ(screen.CreateCamera("screen1"), 0);
    g_ScreenCamFrames[1] = saved;
}

TEST_F(SecurityCamTest, TheFirstCameraOfAFrameIsCurrentHoweverFar) {
    SECURITYCAM* cam = OneCamera();
    ASSERT_NE(cam, nullptr);
    // 3000 is beyond the 1000 that nearest starts with, so a plain comparison would choose no
    // camera. With no current one yet the first is taken, and nearest grows past 1000.
    MoveTo(player_, {3000.0f, 0.0f, 0.0f});
    NewFrame();
    cam->Update(1.0f / 60.0f);
    EXPECT_EQ(Cams().current, cam);
    EXPECT_GT(Cams().nearest, 1000.0f);
    EXPECT_EQ(g_CurrentCamTexture, cam->texture);
    EXPECT_EQ(g_SecurityCamLoop, &cam->loop);
    EXPECT_EQ(cam->loop.sweepActor, cam->actor);
}

TEST_F(SecurityCamTest, OnLevelFiveOnlyAGoodLoopKeepsTheAlarmQuiet) {
    g_LevelIndex = SECURITY_CAM_ALARM_LEVEL;
    SECURITYCAM* cam = OneCamera();
    ASSERT_NE(cam, nullptr);
    // 5 along the view is seen, 5 behind and 40 ahead are not. When the player is seen, the states
    // none and bad raise the alarm and good does not; the gadget makes no difference.
    const struct {
        int8_t state;
        float along;  // the player's place along the view
        int32_t gadget;
        int32_t alarm;
    } cases[] = {{CAMERA_LOOP_NONE, 5.0f, 0, 1}, {CAMERA_LOOP_NONE, 5.0f, 1, 1}, {CAMERA_LOOP_BAD, 5.0f, 0, 1},
                 {CAMERA_LOOP_GOOD, 5.0f, 0, 0}, {CAMERA_LOOP_GOOD, 5.0f, 1, 0}, {CAMERA_LOOP_NONE, -5.0f, 0, 0},
                 {CAMERA_LOOP_NONE, 40.0f, 0, 0}};
    for (const auto& c : cases) {
        cam->loop.loopState = c.state;
        Cams().gadget = c.gadget;
        cam->Update(1.0f / 60.0f);  // settles the view frame for the state
        PlayerAlongView(cam, c.along);
        // Cleared after the first Update, which may already have raised the alarm with the player
        // at the former place.
        g_AlarmRaised = 0;
        NewFrame();
        cam->Update(1.0f / 60.0f);
        EXPECT_EQ(g_AlarmRaised, c.alarm) << int(c.state) << " " << c.along << " " << c.gadget;
    }
}

TEST_F(SecurityCamTest, TheRenderGateAndWhatAPassDraws) {
    SECURITYCAM* cam = OneCamera();
    ASSERT_NE(cam, nullptr);
    Cams().beginWorks = true;
    // On level 4 the gate needs the gadget on and no reset just done. A good loop hides the player
    // for the pass and then shows him again, recorded as 1, 0. Levels 7 and 9 clear the picture
    // but draw no world.
    const struct {
        int32_t level;
        int32_t gadget;
        int32_t justReset;
        int8_t state;
        int clears;
        bool world;
        std::vector<int32_t> hides;
    } cases[] = {{4, 0, 0, CAMERA_LOOP_NONE, 0, false, {}}, {4, 1, 0, CAMERA_LOOP_NONE, 1, true, {}},
                 {4, 1, 1, CAMERA_LOOP_NONE, 0, false, {}}, {4, 1, 0, CAMERA_LOOP_GOOD, 1, true, {1, 0}},
                 {7, 1, 0, CAMERA_LOOP_NONE, 1, false, {}}, {9, 1, 0, CAMERA_LOOP_NONE, 1, false, {}}};
    for (const auto& c : cases) {
        g_LevelIndex = c.level;
        Cams().gadget = c.gadget;
        Cams().justReset = c.justReset;
        cam->loop.loopState = c.state;
        Cams().clears.clear();
        Cams().hides.clear();
        Cams().sectorsDrawn = 0;
        cam->Update(1.0f / 60.0f);
        EXPECT_EQ(ClearsOf(cam), c.clears) << c.level << " " << c.gadget << " " << c.justReset;
        EXPECT_EQ(Cams().sectorsDrawn > 0, c.world) << c.level;
        EXPECT_EQ(Cams().hides, c.hides) << int(c.state);
    }
}

TEST_F(SecurityCamTest, OnTheLabLevelTheWatchPointOpensTheGate) {
    g_LevelIndex = SECURITY_CAM_LAB_LEVEL;
    SECURITYCAM* cam = OneCamera();
    ASSERT_NE(cam, nullptr);
    // The gadget stays off, so the eye alone opens the gate. Place and heading both count: at z =
    // 67 it opens looking along +z but not turned round, and from 20 farther or nearer, looking
    // towards that point, it stays shut.
    const struct {
        RwV3d eye;
        float turn;  // the eye's heading: 0 looks along +z
        int clears;
    } cases[] = {
        {{19, -7, 67}, 0.0f, 1}, {{19, -7, 67}, 180.0f, 0}, {{19, -7, 87}, 180.0f, 0}, {{19, -7, 47}, 0.0f, 0}};
    for (const auto& c : cases) {
        RwFrame* eye = RwCameraGetFrame(camera_);
        const RwV3d up = {0, 1, 0};
        // rwCOMBINEREPLACE overwrites the whole matrix, position included, so MoveCamera has to
        // come after the turn.
        RwMatrixRotate(RwFrameGetMatrix(eye), &up, c.turn, rwCOMBINEREPLACE);
        RwFrameMarkDirty(eye);
        MoveCamera(c.eye);
        Cams().clears.clear();
        cam->Update(1.0f / 60.0f);
        EXPECT_EQ(ClearsOf(cam), c.clears) << c.eye.z << " " << c.turn;
    }
}

TEST_F(SecurityCamTest, ABadLoopFreezesTheViewAndAnyOtherStateReattachesIt) {
    SECURITYCAM* cam = OneCamera();
    ASSERT_NE(cam, nullptr);
    ASSERT_EQ(RwFrameGetParent(cam->frame), cam->cameraAtomicFrame);
    const RwMatrix before = *RwFrameGetWorldMatrix(cam->frame);
    cam->loop.loopState = CAMERA_LOOP_BAD;
    cam->Update(1.0f / 60.0f);
    EXPECT_EQ(RwFrameGetParent(cam->frame), nullptr);
    const RwMatrix frozen = *RwFrameGetWorldMatrix(cam->frame);
    EXPECT_NEAR(frozen.at.x, before.at.x, 1e-3f);
    EXPECT_NEAR(frozen.at.y, before.at.y, 1e-3f);
    EXPECT_NEAR(frozen.at.z, before.at.z, 1e-3f);
    for (int8_t state : {CAMERA_LOOP_NONE, CAMERA_LOOP_GOOD}) {
        // Both states start from a frozen view; after the first round the frame is attached
        // already, and without this the second would prove nothing.
        cam->loop.loopState = CAMERA_LOOP_BAD;
        cam->Update(1.0f / 60.0f);
        cam->loop.loopState = state;
        cam->Update(1.0f / 60.0f);
        EXPECT_EQ(RwFrameGetParent(cam->frame), cam->cameraAtomicFrame) << int(state);
    }
}

}  // namespace
