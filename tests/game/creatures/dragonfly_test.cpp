/*
 * Checks the dragonfly in two halves: its rules as plain functions fed from tables, and whole
 * dragonflies loaded from written files and flown frame by frame. The fixture writes one model for
 * each test; a test then writes its own paths and calls Load, which makes one dragonfly for each
 * usable path. Hover puts it at a known place, already attacking, and the player's position then
 * decides what the next Update does. The dragonflies live in global lists, so TearDown deletes
 * them before the stage goes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/rw_clump.h"
#include "game/creatures/creature.h"
#include "game/creatures/dragonfly.h"
#include "game/level/actor.h"
#include "game/play/weapons/projectile.h"
#include "support/coll_fixture.h"
#include "support/creature_models.h"
#include "support/spline_writer.h"
#include "support/talk_stage.h"

namespace {

constexpr float kFlyStep = 1.0f / 60.0f;

// --- the rules of its kind ---

TEST(DragonflyRules, SpeedsAndRangesFollowThePathKind) {
    const struct {
        uint32_t trailer;
        float speed;
        float startsBelow;
    } kinds[] = {{0, 10.0f, 50.0f}, {1, 3.0f, 5.0f}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.trailer);
        EXPECT_FLOAT_EQ(DragonflyCruiseSpeed(k.trailer), k.speed);
        EXPECT_EQ(DragonflyAttacks(0, k.trailer, k.startsBelow - 0.01f), 1);
        EXPECT_EQ(DragonflyAttacks(0, k.trailer, k.startsBelow), 0);
        // Once attacking, both keep on to 100.0.
        EXPECT_EQ(DragonflyAttacks(1, k.trailer, 99.9f), 1);
        EXPECT_EQ(DragonflyAttacks(1, k.trailer, 100.0f), 0);
    }
}

TEST(DragonflyRules, AttacksComeEveryTwoAndAHalfToThreeSeconds) {
    const struct {
        // Just the draw modulo 100 counts, at 0.005 s each on top of 2.5 s: 32767 leaves 67, and
        // 67 * 0.005 gives 2.835 s, while 100 leaves 0 and gives 2.5 s again.
        int32_t draw;
        float seconds;
    } draws[] = {{0, 2.5f}, {99, 2.995f}, {100, 2.5f}, {32767, 2.835f}};
    for (const auto& d : draws)
        EXPECT_NEAR(DragonflyAttackInterval(d.draw), d.seconds, 1e-5f) << d.draw;
}

TEST(DragonflyRules, TheTenHopsRunBothPatternsInTurn) {
    // (right, up) of each hop from the first pattern's first step, and the pattern after it.
    const struct {
        // Each pattern has five steps, and the last one hands over to the other pattern at step 0.
        // Over all ten hops the sideways moves add up to 0 and the upward ones to 1, so the dance
        // stays near its place.
        float right, up;
        int32_t modeAfter, stepAfter;
    } hops[] = {{0, 2, 1, 1}, {-2, 0, 1, 2},  {0, -2, 1, 3}, {1, 0, 1, 4},  {-1, 2, 2, 0},
                {2, 0, 2, 1}, {-2, -2, 2, 2}, {2, 0, 2, 3},  {-1, 1, 2, 4}, {1, 0, 1, 0}};
    int32_t mode = DRAGONFLY_HOP_FIRST;
    int32_t step = 0;
    // Mode and step are not reset between the rounds, so the second round shows that the tenth hop
    // leads back to the first.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < std::size(hops); ++i) {
            SCOPED_TRACE(i);
            const DragonflyHopOffset hop = DragonflyNextHop(&mode, &step);
            EXPECT_FLOAT_EQ(hop.right, hops[i].right);
            EXPECT_FLOAT_EQ(hop.up, hops[i].up);
            EXPECT_EQ(mode, hops[i].modeAfter);
            EXPECT_EQ(step, hops[i].stepAfter);
        }
    }
    // With no pattern chosen the offsets are 0 and the mode stays as it is, so asking for a hop
    // cannot start one.
    int32_t none = DRAGONFLY_HOP_NONE;
    step = 0;
    const DragonflyHopOffset still = DragonflyNextHop(&none, &step);
    EXPECT_EQ(still.right, 0.0f);
    EXPECT_EQ(still.up, 0.0f);
    EXPECT_EQ(none, DRAGONFLY_HOP_NONE);
}

TEST(DragonflyRules, ALongFrameWrapsThePathAsOftenAsItNeeds) {
    const struct {
        // 7.0 + 20.0 is 27.0, which needs the 8 points taken off three times to give 3.0; once
        // would leave 19.0. A sum equal to the count wraps to 0.0, and a path without points gives
        // 0.0.
        float point, step, points, expected;
    } cases[] = {
        {7.0f, 0.5f, 8.0f, 7.5f}, {7.5f, 0.5f, 8.0f, 0.0f}, {7.0f, 20.0f, 8.0f, 3.0f}, {1.0f, 0.1f, 0.0f, 0.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(DragonflyWrapPath(c.point, c.step, c.points), c.expected, 1e-4f) << c.step;
}

// --- the dragonfly in a level ---

// A model folder "Dragonfly" with the tagged atomics the game looks for (the weapons'
// tags left out when asked), and paths in the level's "Dragonflys" folder.
class DragonflyTest : public TalkStage {
protected:
    void SetUp() override {
        TalkStage::SetUp();
        ASSERT_TRUE(WriteModel(true));
        log_.Clear();
    }
    void TearDown() override {
        ClearProjectiles();
        // Goes backwards, because deleting an object can shorten the list and shift the entries
        // behind it.
        for (int i = g_ObjectList.count - 1; i >= 0; --i) {
            OBJECT* object = g_ObjectList.data[i];
            if (object && object->GetType() && object->GetType()->IsKindOf(DRAGONFLY::StaticType())) delete object;
        }
        // A test may have made several dragonflies while this global names one at most; it must be
        // null for the next test, which may check that a failed load leaves it so.
        g_Dragonfly = nullptr;
        TalkStage::TearDown();
    }
    // May be called again to replace the model SetUp wrote. False means that writing or renaming
    // failed.
    bool WriteModel(bool weapons) {
        const std::string folder = log_.tree().Path("Models/Dragonfly");
        std::vector<CreaturePart> parts = {
            {"root", {0, 0.45f, 0}, 0.5f}, {"eyel", {-0.1f, 0.4f, 0.8f}, 0.05f}, {"eyer", {0.1f, 0.4f, 0.8f}, 0.05f}};
        if (weapons) {
            parts.push_back({"attack01", {0, 0.15f, 0.9f}, 0.05f});
            parts.push_back({"attack02", {0, 0.3f, 0.9f}, 0.05f});
        }
        const CreatureModel model = {
            {60, 110, 150, 255},
            {0.25f, 0.2f, 0.8f},
            parts,
            {{"flying.anm", 0.4f, 6.0f}, {"attack1.anm", 0.6f, 20.0f}, {"attack2.anm", 0.6f, 15.0f}}};
        if (!WriteCreatureModelFolder(folder, model)) return false;
        std::error_code ec;
        // The shared writer names the model base.dff, but the dragonfly is loaded from
        // dragonfly.dff. An existing file of that name is overwritten.
        std::filesystem::rename(folder + "/base.dff", folder + "/dragonfly.dff", ec);
        return !ec;
    }
    // A closed loop of eight points around (x, z) at height y.
    void WritePath(const std::string& file, float x, float y, float z) {
        std::vector<RwV3d> points;
        for (int i = 0; i < 8; ++i) {
            // Eight points 45 degrees apart at radius 4. The first lies at z + 4 and the third, at
            // 90 degrees, at x + 4.
            const float a = 6.2831853f * static_cast<float>(i) / 8.0f;
            points.push_back({x + 4.0f * std::sin(a), y, z + 4.0f * std::cos(a)});
        }
        WriteRaw("Objects/Dragonflys/" + file, SplineFile("path", rwSPLINETYPECLOSEDLOOPBSPLINE, points));
    }
    void WriteRaw(const std::string& relative, const std::vector<RwUInt8>& bytes) {
        const std::string path = log_.tree().Path(relative);
        // The folder does not exist until a test writes its first path, which the test without
        // paths relies on.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The result tells whether path files were found, not whether each dragonfly was made: it is 0
    // without paths but still 1 when the only one failed.
    int Load() { return CreateDragonflys(&scene_, Objects().c_str(), 1); }
    // The dragonfly hovering at the position, facing +z, set attacking.
    void Hover(DRAGONFLY* dragonfly, const RwV3d& at) {
        RwMatrix* m = RwFrameGetMatrix(dragonfly->frame);
        // Identity removes whatever turn the path had given it, leaving it facing +z, the
        // direction in which the tests put the player.
        RwMatrixSetIdentity(m);
        m->pos = at;
        RwMatrixUpdate(m);
        RwFrameMarkDirty(dragonfly->frame);
        // The target is its own position, so it counts as arrived and no target from the path or
        // an earlier round pulls at it.
        dragonfly->moveTarget = at;
        // Set directly, so that a test does not depend on the distance at which an attack starts.
        dragonfly->attacking = 1;
    }
};

TEST_F(DragonflyTest, OneForEachPathTheTrailerLoopMarkedAndWithoutPathsNothing) {
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(CountLines("CreateDragonflys:Could not find any Splines at"), 1);
    EXPECT_EQ(g_Dragonfly, nullptr);

    WritePath("loop.spl", 0.0f, 3.0f, 0.0f);
    // The file name is what marks the trailer kind; apart from its place the path is the same as
    // the other.
    WritePath("Trailer_Loop.spl", 20.0f, 3.0f, 0.0f);
    log_.Clear();
    const int32_t before = g_ObjectCount;
    ASSERT_EQ(Load(), 1);
    EXPECT_EQ(CountLines("Loading Dragonflys"), 1);
    EXPECT_EQ(CountLines("Prepping Object"), 2);
    EXPECT_EQ(g_ObjectCount, before + 2);
    ASSERT_NE(g_Dragonfly, nullptr);
    int trailers = 0;
    for (int i = 0; i < g_ObjectList.count; ++i) {
        OBJECT* object = g_ObjectList.data[i];
        // The list holds objects of other kinds as well, so the type is checked before the cast.
        if (!object->GetType()->IsKindOf(DRAGONFLY::StaticType())) continue;
        auto* d = static_cast<DRAGONFLY*>(object);
        // Adds up the flags, so the 1 expected at the end means that one path of the two was
        // marked.
        trailers += d->trailer;
        EXPECT_EQ(d->kind, OBJECT_KIND_DRAGONFLY);
        EXPECT_FLOAT_EQ(d->target.health, DRAGONFLY_HEALTH);
        EXPECT_NE(d->weapon1, nullptr);
        EXPECT_NE(d->weapon2, nullptr);
        EXPECT_FLOAT_EQ(d->pathCount, 8.0f);
        EXPECT_FLOAT_EQ(d->scale, DRAGONFLY_DEFAULT_SCALE);
        EXPECT_NE(FindCreatureTarget(d->clump), nullptr);
    }
    EXPECT_EQ(trailers, 1);
}

TEST_F(DragonflyTest, ABadPathOrAMissingAnimationFailsOnceAndLowersTheCountOnce) {
    const struct {
        const char* name;
        const char* removedAnim;
        bool garbledPath;
    } cases[] = {{"garbled path", nullptr, true}, {"no attack2.anm", "attack2.anm", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the path of the round before, so that each round loads exactly one dragonfly.
        std::filesystem::remove_all(log_.tree().Path("Objects/Dragonflys"));
        if (c.garbledPath) {
            WriteRaw("Objects/Dragonflys/loop.spl", {1, 2, 3, 4, 5, 6, 7});
        } else {
            WritePath("loop.spl", 0.0f, 3.0f, 0.0f);
            // The animation is not written again afterwards, so a case that removes one has to
            // come last.
            std::filesystem::remove(log_.tree().Path(std::string("Models/Dragonfly/") + c.removedAnim));
        }
        log_.Clear();
        const int32_t before = g_ObjectCount;
        const int32_t objects = g_ObjectList.count;
        EXPECT_EQ(Load(), 1);
        EXPECT_EQ(CountLines("Failed to create dragonfly"), 1);
        if (c.removedAnim) {
            EXPECT_EQ(CountLines("Could not add attack2"), 1);
        }
        EXPECT_EQ(g_ObjectCount, before) << "lowered once for the failed one";
        EXPECT_EQ(g_ObjectList.count, objects);
        EXPECT_EQ(g_Dragonfly, nullptr);
    }
}

TEST_F(DragonflyTest, AMoveTargetBelowThePlayersHeadIsRaisedForTheNextFrame) {
    WritePath("loop.spl", 0.0f, 3.0f, 0.0f);
    ASSERT_EQ(Load(), 1);
    auto* d = static_cast<DRAGONFLY*>(g_Dragonfly);
    // Twenty units ahead and four above the dragonfly: the approach aims low.
    Hover(d, {0.0f, 3.0f, 0.0f});
    PutPlayer({0.0f, 7.0f, 20.0f});
    d->Update(kFlyStep);
    EXPECT_FLOAT_EQ(d->moveTarget.y, 8.0f) << "raised to the player's height + 1.0";
    // The target is raised after this frame's move was made, so the climb is measured from here
    // over the second update.
    const float y = CreaturePosition(d).y;
    d->Update(kFlyStep);
    EXPECT_GT(CreaturePosition(d).y, y) << "the next frame flies up toward it";
}

TEST_F(DragonflyTest, WithoutAWeaponAtomicItsAttackIsSkippedAndSoundsMissingItStaysSilent) {
    // Has to come before Load, because the weapon atomics are looked up when the dragonfly is
    // created.
    ASSERT_TRUE(WriteModel(false));
    WritePath("loop.spl", 0.0f, 3.0f, 0.0f);
    ASSERT_EQ(Load(), 1);
    auto* d = static_cast<DRAGONFLY*>(g_Dragonfly);
    EXPECT_EQ(d->weapon1, nullptr);
    EXPECT_EQ(d->weapon2, nullptr);
    // Both distances keep it attacking, so what is missing is just the attack itself: no damage,
    // and the flying animation goes on.
    for (const float away : {4.0f, 10.0f}) {
        SCOPED_TRACE(away);
        Hover(d, {0.0f, 3.0f, 0.0f});
        PutPlayer({0.0f, 3.0f, away});
        const float health = player_->target.health;
        d->Update(kFlyStep);
        EXPECT_EQ(d->attacking, 1u);
        EXPECT_FLOAT_EQ(player_->target.health, health);
        EXPECT_EQ(d->actor->currentAnimIndex, DRAGONFLY_ANIM_FLYING);
    }
}

TEST_F(DragonflyTest, ADetourGoesToTheSideAwayFromTheWallItMet) {
    WritePath("loop.spl", 0.0f, 3.0f, 0.0f);
    ASSERT_EQ(Load(), 1);
    auto* d = static_cast<DRAGONFLY*>(g_Dragonfly);
    // A wall 1.5 ahead, turned so that its face looks back and to one side.
    for (const float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side);
        // n is the wall's facing, of length 1, and along runs in the wall at a right angle to it:
        // their product is 0.433 - 0.433 = 0 for either side.
        const RwV3d n = {0.5f * side, 0.0f, -0.866f};
        const RwV3d along = {0.866f, 0.0f, 0.5f * side};
        const RwV3d c = {0.0f, 3.5f, 1.5f};
        auto corner = [&](float a, float b) { return RwV3d{c.x + along.x * a, c.y + b, c.z + along.z * a}; };
        // The two triangles make a square of 12 by 12 around c, too large to be flown past in one
        // step.
        std::array<RwV3d, 3> t1 = {corner(-6, -6), corner(6, -6), corner(6, 6)};
        std::array<RwV3d, 3> t2 = {corner(-6, -6), corner(6, 6), corner(-6, 6)};
        // Wound so that the face looks along n.
        const RwV3d e1 = {t1[1].x - t1[0].x, t1[1].y - t1[0].y, t1[1].z - t1[0].z};
        const RwV3d e2 = {t1[2].x - t1[0].x, t1[2].y - t1[0].y, t1[2].z - t1[0].z};
        const RwV3d face = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        // The order of the corners decides which way a triangle faces. As built, the cross product
        // points along -n, so two corners are swapped, which turns it round; both triangles must
        // be swapped alike.
        if (face.x * n.x + face.z * n.z < 0.0f) {
            std::swap(t1[1], t1[2]);
            std::swap(t2[1], t2[2]);
        }
        RwWorld* old = scene_.world;
        scene_.world = CollReadWorld(CollWorldBody({t1, t2}, 8));
        ASSERT_NE(scene_.world, nullptr);
        // Destroyed after the new world has taken its place, so that the scene does not point at a
        // freed one.
        RwWorldDestroy(old);

        // The first side leaves it on a detour, which would otherwise satisfy the check below
        // without the second wall being met.
        d->detouring = 0;
        Hover(d, {0.0f, 3.0f, 0.0f});
        // The player stands behind the wall, so the straight way to him leads into it at 1.5.
        PutPlayer({0.0f, 3.0f, 30.0f});
        d->Update(kFlyStep);
        ASSERT_EQ(d->detouring, 1u);
        // The detour lies 2.0 to the side the face looks to and 2.0 above the start: a side of -1
        // gives x = -2.0 and y = 5.0.
        EXPECT_NEAR(d->detourPoint.x, 2.0f * side, 0.05f) << "away from the wall's face";
        EXPECT_NEAR(d->detourPoint.y, 5.0f, 0.05f);
    }
}

TEST_F(DragonflyTest, CloseByItHopsAfterEachArrivalAndCooldown) {
    WritePath("loop.spl", 0.0f, 3.0f, 0.0f);
    ASSERT_EQ(Load(), 1);
    auto* d = static_cast<DRAGONFLY*>(g_Dragonfly);
    Hover(d, {0.0f, 3.0f, 0.0f});
    PutPlayer({0.0f, 1.0f, 4.0f});
    d->attackTimer = 100.0f;  // no attack gets in the way
    d->Update(kFlyStep);
    EXPECT_EQ(d->hopMode, DRAGONFLY_HOP_FIRST);
    EXPECT_EQ(d->hopStep, 0);
    // Ten hops bring it back to the first pattern; each waits for its arrival.
    int frames = 0;
    int switches = 0;
    int32_t lastMode = d->hopMode;
    // One switch enters the second pattern and the next returns to the first, so two switches
    // cover all ten hops. The limit of 2000 frames is about 33 s, less than the 100 s put on the
    // attack timer, so no attack comes in between.
    while (switches < 2 && frames < 2000) {
        d->Update(kFlyStep);
        ++frames;
        if (d->hopMode != lastMode) {
            ++switches;
            lastMode = d->hopMode;
        }
    }
    EXPECT_EQ(switches, 2);
    EXPECT_EQ(d->hopMode, DRAGONFLY_HOP_FIRST);
    // Ten hops made without waiting for arrival would take about ten frames; more than 50 shows
    // that the flight between them takes time.
    EXPECT_GT(frames, 10 * 5) << "each hop is flown, not jumped";
    EXPECT_LT(CreatureDistance(CreaturePosition(d), {0.0f, 3.0f, 0.0f}), 6.0f) << "it dances about its place";
}

}  // namespace
