#include "game/effects/skidmarks.h"

#include <array>
#include <vector>

#include "effects_fixture.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_memory.h"

namespace {

using SkidTriangles = std::vector<std::array<RwV3d, 3>>;

// An upward quad at height y over x0..x1, z0..z1.
void AddSkidFloor(SkidTriangles& out, float x0, float x1, float z0, float z1, float y) {
    out.push_back({RwV3d{x0, y, z0}, RwV3d{x0, y, z1}, RwV3d{x1, y, z1}});
    out.push_back({RwV3d{x0, y, z0}, RwV3d{x1, y, z1}, RwV3d{x1, y, z0}});
}

class SkidmarksTest : public EffectsTest {
protected:
    // A floor at 0 everywhere except a 0.2 kerb over x 0..5 in z 20..30.
    void MakeWorld() {
        SkidTriangles floor;
        AddSkidFloor(floor, -100.0f, 0.0f, -100.0f, 100.0f, 0.0f);
        AddSkidFloor(floor, 5.0f, 100.0f, -100.0f, 100.0f, 0.0f);
        AddSkidFloor(floor, 0.0f, 5.0f, -100.0f, 20.0f, 0.0f);
        AddSkidFloor(floor, 0.0f, 5.0f, 30.0f, 100.0f, 0.0f);
        AddSkidFloor(floor, 0.0f, 5.0f, 20.0f, 30.0f, 0.2f);
        scene_.world = CollReadWorld(CollWorldBody(floor, 16));
        ASSERT_NE(scene_.world, nullptr);
    }
    void SetUp() override {
        EffectsTest::SetUp();
        MakeWorld();
        skid_ = new Skidmarks(&scene_);
        wheel_ = RwFrameCreate();
        owner_ = RwFrameCreate();
        MoveWheel(-2.0f, 0.0f);
        ASSERT_EQ(skid_->AddSegment(wheel_, owner_, &skidding_, &kind_, &material_), 1);
    }
    void TearDown() override {
        delete skid_;
        RwFrameDestroy(wheel_);
        RwFrameDestroy(owner_);
        EffectsTest::TearDown();
    }
    // The wheel's centre 0.52 above the floor at (x, z).
    void MoveWheel(float x, float z) {
        RwFrameGetMatrix(wheel_)->pos = {x, 0.52f, z};
        RwFrameMarkDirty(wheel_);
    }
    // Moves the wheel along z by step per frame for the given frames.
    void Drive(float x, float& z, float step, int frames, float dt = 1.0f / 60.0f) {
        for (int i = 0; i < frames; ++i) {
            z += step;
            MoveWheel(x, z);
            skid_->Update(dt);
        }
    }

    Skidmarks* skid_ = nullptr;
    RwFrame* wheel_ = nullptr;
    RwFrame* owner_ = nullptr;
    int32_t skidding_ = 1;
    int32_t kind_ = SKID_SURFACE_TILE;
    int32_t material_ = -1;
};

bool SameSkidPoint(const RwV3d& a, const RwV3d& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

TEST_F(SkidmarksTest, FirstSkiddingFrameLaysNothingThenOneQuadPerFrame) {
    float z = 0.0f;
    Drive(-2.0f, z, 0.3f, 1);
    EXPECT_EQ(skid_->marks.count, 0);  // the first skidding frame only arms the wheel
    Drive(-2.0f, z, 0.3f, 1);
    ASSERT_EQ(skid_->marks.count, 1);
    const SkidMark* mark = skid_->marks.data[0];
    EXPECT_NEAR(mark->endA.y, 0.05f, 1e-4f);  // on the floor, lifted by 0.05
    EXPECT_NEAR(mark->startA.z, 0.3f, 1e-4f);
    EXPECT_NEAR(mark->endA.z, 0.6f, 1e-4f);
    EXPECT_NEAR(mark->endA.x - mark->endB.x, 0.3f, 1e-4f);
    EXPECT_EQ(mark->endEdgeColour.alpha, 128);
    // Standing still while skidding lays nothing.
    Drive(-2.0f, z, 0.0f, 3);
    EXPECT_EQ(skid_->marks.count, 1);
    // A new strip needs 0.25 of travel; a stop of skidding disarms the wheel.
    Drive(-2.0f, z, 0.1f, 2);
    EXPECT_EQ(skid_->marks.count, 1);
    skidding_ = 0;
    Drive(-2.0f, z, 0.3f, 1);
    skidding_ = 1;
    Drive(-2.0f, z, 0.3f, 1);
    EXPECT_EQ(skid_->marks.count, 1);
}

TEST_F(SkidmarksTest, StripsShareEdgesAndCarryColourAcrossSurfaces) {
    kind_ = SKID_SURFACE_GRASS;
    float z = 0.0f;
    Drive(-2.0f, z, 0.3f, 3);
    kind_ = SKID_SURFACE_TILE;
    Drive(-2.0f, z, 0.3f, 2);
    ASSERT_EQ(skid_->marks.count, 4);
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(SameSkidPoint(skid_->marks.data[i]->startA, skid_->marks.data[i - 1]->endA));
        EXPECT_TRUE(SameSkidPoint(skid_->marks.data[i]->startB, skid_->marks.data[i - 1]->endB));
    }
    const EffectRGBA grass = {98, 57, 18, 128};
    const struct {
        int mark;
        EffectRGBA start, end;
    } cases[] = {{0, grass, grass}, {1, grass, grass}, {2, grass, {0, 0, 0, 128}}, {3, {0, 0, 0, 128}, {0, 0, 0, 128}}};
    for (const auto& c : cases) {
        const SkidMark* mark = skid_->marks.data[c.mark];
        EXPECT_EQ(mark->startEdgeColour.red, c.start.red) << c.mark;
        EXPECT_EQ(mark->startEdgeColour.green, c.start.green) << c.mark;
        EXPECT_EQ(mark->endEdgeColour.red, c.end.red) << c.mark;
        EXPECT_EQ(mark->endEdgeColour.blue, c.end.blue) << c.mark;
    }
    // A material outside the world's list samples black.
    kind_ = 2;
    material_ = 9999;
    Drive(-2.0f, z, 0.3f, 1);
    EXPECT_EQ(skid_->marks.data[skid_->marks.count - 1]->endEdgeColour.red, 0);
}

TEST_F(SkidmarksTest, MarksFadeOverTheirLastFiveSeconds) {
    float z = 0.0f;
    Drive(-2.0f, z, 0.3f, 2);
    skidding_ = 0;
    ASSERT_EQ(skid_->marks.count, 1);
    // The update that laid the mark aged it by one frame already.
    skid_->Update(17.5f - 1.0f / 60.0f);
    ASSERT_EQ(skid_->marks.count, 1);
    EXPECT_EQ(skid_->marks.data[0]->startEdgeColour.alpha, 64);
    EXPECT_EQ(skid_->marks.data[0]->endEdgeColour.alpha, 64);
    skid_->Update(2.5f);
    EXPECT_EQ(skid_->marks.count, 0);  // gone at 20 s
}

TEST_F(SkidmarksTest, KerbAndDistanceFromCameraBreakTheStrip) {
    // Along the kerb's edge one side of the wheel is 0.2 higher: the ends are too far apart.
    float z = 15.0f;
    Drive(0.0f, z, 0.3f, 6);
    const int beforeKerb = skid_->marks.count;
    EXPECT_GT(beforeKerb, 0);
    Drive(0.0f, z, 0.3f, 10);  // z 16.8 .. 19.8: still on the flat
    const int atKerb = skid_->marks.count;
    Drive(0.0f, z, 0.3f, 20);  // along the kerb
    EXPECT_EQ(skid_->marks.count, atKerb);

    RwCamera* camera = RwCameraCreate();
    RwFrame* cameraFrame = RwFrameCreate();
    RwCameraSetFrame(camera, cameraFrame);
    RwFrameGetMatrix(cameraFrame)->pos = {-2.0f, 1.0f, 50.0f};
    RwFrameMarkDirty(cameraFrame);
    scene_.camera = camera;
    float far = 150.0f;
    Drive(-2.0f, far, 0.3f, 5);
    EXPECT_EQ(skid_->marks.count, atKerb);
    float nearZ = 60.0f;
    Drive(-2.0f, nearZ, 0.3f, 5);
    EXPECT_GT(skid_->marks.count, atKerb);
    scene_.camera = nullptr;
    RwCameraSetFrame(camera, nullptr);
    RwCameraDestroy(camera);
    RwFrameDestroy(cameraFrame);
}

TEST_F(SkidmarksTest, RenderDrawsEveryMarkAsOneBatchFromStartB) {
    float z = 0.0f;
    Drive(-2.0f, z, 0.3f, 4);
    ASSERT_EQ(skid_->marks.count, 3);
    EffectDrawCalls().clear();
    skid_->Render();
    const std::vector<std::string>& calls = EffectDrawCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 3], "transform 12 " + std::to_string(rwIM3DVERTEXUV));
    EXPECT_EQ(calls[calls.size() - 2], "indexed " + std::to_string(rwPRIMTYPETRILIST) + " 18");
    const RwIm3DVertex* quad = skid_->vertices;
    const SkidMark* mark = skid_->marks.data[0];
    EXPECT_EQ(quad[0].x, mark->startB.x);
    EXPECT_EQ(quad[2].z, mark->endA.z);
    EXPECT_FLOAT_EQ(quad[0].u, 0.33f);
    EXPECT_FLOAT_EQ(quad[2].u, 0.67f);
    EXPECT_FLOAT_EQ(quad[1].v, 1.0f);
    EXPECT_EQ(quad[0].colour, 0x80000000u);
}

TEST_F(SkidmarksTest, MarksStopAtTheCapOldestFirstAndOwnersCanLeave) {
    for (int i = 0; i < SKID_MAX_MARKS; ++i) {
        auto* mark = static_cast<SkidMark*>(RwCalloc(1, sizeof(SkidMark), 0));
        mark->life = 20.0f;
        ASSERT_TRUE(skid_->marks.Add(&mark));
    }
    const std::vector<SkidMark*> old(skid_->marks.data, skid_->marks.data + SKID_MAX_MARKS);
    float z = 0.0f;
    // The first frame arms the wheel; the next two lay a mark each and the two oldest go,
    // the rest keeping their order.
    Drive(-2.0f, z, 0.3f, 3);
    EXPECT_EQ(skid_->marks.count, SKID_MAX_MARKS);
    EXPECT_EQ(skid_->marks.data[0], old[2]);
    EXPECT_EQ(skid_->marks.data[SKID_MAX_MARKS - 3], old[SKID_MAX_MARKS - 1]);
    EXPECT_NEAR(skid_->marks.data[SKID_MAX_MARKS - 1]->endA.z, 0.9f, 1e-4f);
    EXPECT_FLOAT_EQ(skid_->marks.data[0]->life, 20.0f - 3.0f / 60.0f);
    EXPECT_LE(static_cast<int>(skid_->capacity), SKID_MAX_MARKS);
    EXPECT_EQ(skid_->drawCount, SKID_MAX_MARKS);

    // The owner's wheels go when it does; the frames may then be freed.
    EXPECT_EQ(skid_->RemoveOwner(owner_), 1);
    EXPECT_EQ(skid_->wheels.count, 0);
    Drive(-2.0f, z, 0.3f, 2);
    EXPECT_EQ(skid_->marks.count, SKID_MAX_MARKS);
}

TEST_F(SkidmarksTest, SetupMakesTheSingletonWithOrWithoutItsTexture) {
    SetupParticles(&scene_);
    ASSERT_NE(gSkidmarks, nullptr);
    EXPECT_EQ(static_cast<Skidmarks*>(gSkidmarks)->markRaster, nullptr);
    ShutdownParticles();
    EXPECT_EQ(gSkidmarks, nullptr);
}

}  // namespace
