#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/platform/physics/physics_scenes.h"

using namespace physics_scenes;

namespace {

// Boxes dropped in a heap, a ragdoll and a car on the level's ground; every body's matrix
// after two seconds.
std::vector<RwpMatrix> RunScene() {
    Universe u;
    Mesh ground = FlatGround(30, 3, 6);
    AddLevel(u, ground);
    std::vector<RwpBody*> boxes;
    for (int i = 0; i < 20; ++i) {
        RwpBody* box = MakeBody(rwpVOLUMEBOX, 1.0f, 0.4f, 0.3f, 0.5f, 0.4f, 0.1f);
        *RwpObjectGetBodyMatrix(box, 0) = Rotation({0.6f, 0.8f, 0}, 0.3f * i);
        RwpObjectGetBodyMatrix(box, 0)->pos = RwpV3d{0.3f * (i % 3), 1.0f + 0.9f * i, 0.2f * (i % 4)};
        RwpWorldAddObject(u.world, box, -1, 7);
        boxes.push_back(box);
    }
    RwpRagdoll* ragdoll = RwpRagdollCreate(MakeHumanoidDef());
    const RwpMatrix hierarchy = Translation(5, 2, 0);
    std::vector<RwpMatrix> bones = HumanoidPose();
    RwpRagdollSetHierarchy(ragdoll, &hierarchy);
    RwpRagdollSetBoneMatrices(ragdoll, bones.data());
    RwpWorldAddObject(u.world, ragdoll, -1, 1);
    RwRagdollDefRelease(ragdoll->def);
    RwpCar* car = AddCar(u, -8, 1.0f, 0);
    car->throttle = 1.0f;
    RwpCarSetSteerAngle(car, 10.0f);
    u.Step(120);
    std::vector<RwpMatrix> out;
    for (RwpBody* b : boxes)
        out.push_back(*b->matrix);
    for (int i = 0; i < ragdoll->numBodies; ++i)
        out.push_back(*ragdoll->bodies[i]->matrix);
    out.push_back(*car->body->matrix);
    return out;
}

}  // namespace

TEST(RwpWorld, SameInputsGiveTheSamePosesBitForBit) {
    const std::vector<RwpMatrix> first = RunScene();
    const std::vector<RwpMatrix> second = RunScene();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(std::memcmp(&first[i], &second[i], sizeof(RwpMatrix)), 0) << "body " << i;
}

TEST(RwpWorld, StaticVolumesAreLimitedAndMayMove) {
    Universe u;
    std::vector<RwpVolume*> boxes;
    const RwpV3d half = {1, 0.25f, 1};
    for (int i = 0; i < 21; ++i)
        boxes.push_back(RwpBoxCreate(&half));
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(RwpUniverseAddVolume(u.universe, boxes[i], 0)) << i;
    EXPECT_FALSE(RwpUniverseAddVolume(u.universe, boxes[20], 0)) << "the universe holds 20";
    EXPECT_TRUE(RwpUniverseRemoveVolume(u.universe, boxes[19]));
    EXPECT_TRUE(RwpUniverseAddVolume(u.universe, boxes[20], 0));
    RwpVolumeDestroy(boxes[19]);

    // A lift: a static box moved every frame carries the body standing on it.
    RwpVolume* lift = boxes[0];
    for (int i = 1; i < 20; ++i) {
        const RwpMatrix away = Translation(100.0f + 3 * i, 0, 0);
        RwpVolumeSetTransform(boxes[i == 19 ? 20 : i], &away);
    }
    RwpMatrix at = Translation(0, 0, 0);
    RwpVolumeSetTransform(lift, &at);
    RwpBody* box = MakeBody(rwpVOLUMEBOX, 1.0f, 0.3f, 0.3f, 0.3f);
    Place(box, 0, 0.55f, 0);
    RwpWorldAddObject(u.world, box, -1, 7);
    for (int i = 0; i < 120; ++i) {
        at.pos.y += 5.0f * kStep;
        RwpVolumeSetTransform(lift, &at);
        u.Step(1);
    }
    EXPECT_NEAR(box->matrix->pos.y, 10.0f + 0.55f, 0.1f) << "rode 10 units up";
}

TEST(RwpWorld, RemovedObjectIsNoLongerSimulated) {
    Universe u;
    RwpBody* body = MakeBody(rwpVOLUMESPHERE, 1.0f, 0.5f);
    Place(body, 0, 10, 0);
    RwpWorldAddObject(u.world, body, -1, 7);
    EXPECT_FALSE(RwpWorldAddObject(u.world, body, -1, 7)) << "already in";
    u.Step(10);
    EXPECT_TRUE(RwpWorldRemoveObject(u.world, body));
    EXPECT_EQ(body->world, nullptr);
    const float y = body->matrix->pos.y;
    u.Step(10);
    EXPECT_EQ(body->matrix->pos.y, y);
    RwpBodyDestroy(body);
}

// A level that draws its water in its own triangles: where they lie on the water volume's
// surface they are water too, and a box resting there slides under a push that the dry
// level's friction holds. The level's triangles are marked whether the water is named
// before or after the level joins the universe.
TEST(RwpWorld, LevelTrianglesOnTheWaterSurfaceCarryNoFriction) {
    enum Order { WATER_AFTER_LEVEL, WATER_BEFORE_LEVEL, NO_WATER };
    for (const Order order : {WATER_AFTER_LEVEL, WATER_BEFORE_LEVEL, NO_WATER}) {
        SCOPED_TRACE(order);
        Universe u;
        Mesh ground = FlatGround(20, 2, 4);
        // The pond over x > 0, level with the ground: a water world over the level's own
        // drawn surface, cut in cells of its own.
        Mesh pond;
        pond.AddGrid(0.0f, -20.0f, 4.0f, 5, [](float, float) { return 0.0f; });
        RwpVolume* water = RwpTrilistCreate(pond.Finish(), 0);
        RwpVolumeSetFriction(water, 2.0f);
        RwpUniverseAddVolume(u.universe, water, 0);
        if (order == WATER_BEFORE_LEVEL) RwpCarSetWaterVolume(water);
        AddLevel(u, ground);
        if (order == WATER_AFTER_LEVEL) RwpCarSetWaterVolume(water);

        // Weight 25 against the level's friction 0.5 x 1.0: a push of 5 does not move a box
        // on dry ground; on the water it gives 5 units a second after a second.
        struct Box {
            float x;
            bool wet;
            RwpBody* body;
        };
        Box boxes[] = {{-10.0f, false, nullptr}, {10.0f, order != NO_WATER, nullptr}};
        for (Box& b : boxes) {
            b.body = MakeBody(rwpVOLUMEBOX, 1.0f, 0.5f, 0.5f, 0.5f);
            Place(b.body, b.x, 0.5f, -10.0f);
            RwpWorldAddObject(u.world, b.body, -1, 7);
        }
        u.Step(30);
        for (int i = 0; i < 60; ++i) {
            for (Box& b : boxes) {
                const RwpV3d push = {0.0f, 0.0f, 5.0f};
                RwpBodyAddForceAtPos(b.body, &push, &b.body->matrix->pos);
            }
            u.Step(1);
        }
        RwpCarSetWaterVolume(nullptr);
        for (const Box& b : boxes) {
            if (b.wet)
                EXPECT_NEAR(b.body->linearVelocity.z, 5.0f, 0.25f) << "on the water at x " << b.x;
            else
                EXPECT_NEAR(b.body->linearVelocity.z, 0.0f, 0.05f) << "on dry ground at x " << b.x;
        }
    }
}
