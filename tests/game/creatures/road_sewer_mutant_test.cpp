// The road and sewer mutants' own rules on bare objects: the road group's delays and lines,
// the road mutant's distances, chase butt and drive, the sewer mutant's start points, leap,
// victory and living count.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/rw_frame.h"
#include "game/creatures/creature.h"
#include "game/creatures/roadmutant.h"
#include "game/creatures/sewermutant.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "support/creature_models.h"
#include "support/talk_stage.h"

namespace {

// Places bare road and sewer mutants on the talkers' stage. The level link, the chase switch and
// the sewer count are globals that these tests write, so their old values are held by the saved
// members and a test does not change the start of the next.
class RoadSewerStage : public TalkStage {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TalkStage::SetUp());
        g_LevelLink = LevelLink{};
        g_LevelLink.controlledObject = []() -> OBJECT* { return g_GameMode ? g_GameMode->Controlled() : nullptr; };
    }
    void TearDown() override {
        // The vehicle slots are emptied before the objects are deleted, because a test may have
        // put one of its own vehicles in a slot.
        for (int i = 0; i < GAME_VEHICLE_SLOTS; ++i)
            mode_.vehicles[i] = nullptr;
        for (OBJECT* object : made_) {
            if (object->frame && !object->clump) RwFrameDestroy(object->frame);
            object->frame = nullptr;
            delete object;
        }
        made_.clear();
        TalkStage::TearDown();
    }
    template <typename T>
    T* Bare(const RwV3d& position) {
        auto* object = new T(&scene_);
        object->frame = RwFrameCreate();
        // The heading is set before the position, so the position is what stands in the matrix at
        // the end. Heading 0 faces +z, as the butt tests need.
        SetMatrixHeading(RwFrameGetMatrix(object->frame), 0.0f);
        RwFrameGetMatrix(object->frame)->pos = position;
        made_.push_back(object);
        return object;
    }
    template <typename T>
    T* BareMutant(float health) {
        T* mutant = Bare<T>({0.0f, 0.0f, 0.0f});
        // Both health values are set, so the mutant starts unhurt at the health of its own kind.
        mutant->target.health = mutant->target.startHealth = health;
        return mutant;
    }

    ScopedValue<LevelLink> savedLink_{g_LevelLink};
    ScopedValue<int32_t> savedChase_{g_RideAlong};
    ScopedValue<int32_t> savedCount_{g_SewerMutantCount};
    std::vector<OBJECT*> made_;
};

// Exposes the road mutant's protected steps.
class RoadProbe : public ROADMUTANT {
public:
    using ROADMUTANT::DriveFactor;
    using ROADMUTANT::ROADMUTANT;
    using ROADMUTANT::Roam;
};

// The first member starts at once on the line at 20.0, whatever is drawn. The others add the draw
// to a base: 2.5 and 10.0 for member 1, 7.5 and 20.0 for member 2. The draws wrap at 5 for the
// delay and at 10 for the line, so for member 2 a delay draw of 9 adds 4, giving 11.5, and a line
// draw of 19 adds 9, giving 29.0.
TEST_F(RoadSewerStage, ARoadGroupWaitsAndCrossesOnLinesOfItsOwn) {
    const struct {
        int32_t member;
        int32_t delayDraw;
        int32_t lineDraw;
        float delay;
        float line;
    } cases[] = {{0, 4, 9, 0.0f, 20.0f},
                 {1, 0, 0, 2.5f, 10.0f},
                 {1, 4, 9, 6.5f, 19.0f},
                 {2, 0, 0, 7.5f, 20.0f},
                 {2, 9, 19, 11.5f, 29.0f}};
    for (const auto& k : cases) {
        float delay = -1.0f;
        float line = -1.0f;
        RoadMutantLine(k.member, k.delayDraw, k.lineDraw, &delay, &line);
        EXPECT_FLOAT_EQ(delay, k.delay) << k.member << " " << k.delayDraw;
        EXPECT_FLOAT_EQ(line, k.line) << k.member << " " << k.lineDraw;
    }

    // Waiting, then across to the line's end and back home.
    auto* mutant = BareMutant<RoadProbe>(ROADMUTANT_HEALTH);
    mutant->startDelay = 1.0f;
    mutant->crossGoal = {0.0f, 0.0f, 20.0f};
    // Two steps of 0.6 use up the delay of 1.0, but the step that uses it up still stands. Walking
    // begins with the next call.
    mutant->Roam(0.6f);
    mutant->Roam(0.6f);
    EXPECT_EQ(mutant->controls.move, 0.0f) << "waiting for its delay";
    mutant->Roam(0.1f);
    EXPECT_EQ(mutant->controls.move, 1.0f);
    EXPECT_EQ(mutant->returning, 0u);
    // The test moves the frame itself instead of walking there. At 19.5 the mutant is 0.5 short of
    // its goal, which counts as arrived; near home, about 0.54 away, it counts too.
    RwFrameGetMatrix(mutant->frame)->pos = {0.0f, 0.0f, 19.5f};
    mutant->Roam(0.1f);
    EXPECT_EQ(mutant->returning, 1u) << "at the far end it turns back";
    RwFrameGetMatrix(mutant->frame)->pos = {0.2f, 0.0f, 0.5f};
    mutant->Roam(0.1f);
    EXPECT_EQ(mutant->returning, 0u) << "and at home once more";
}

// Hunting starts below 150.0 and, once begun, lasts to just under 200.0. The reach grows with the
// scale: at 1.5 it is 3.1 * 1.5 = 4.65, and in the chase 5.1 * 1.5 = 7.65. Outside the chase the
// prey must also be in front, which 0.6 meets and 0.4 does not.
TEST_F(RoadSewerStage, ARoadMutantsDistancesAndItsChaseButt) {
    PutPlayer({0.0f, 0.0f, 500.0f});
    const struct {
        float distance;
        uint32_t wasEngaged;
        int32_t chase;
        float dot;
        uint32_t engaged;
        bool butts;
    } cases[] = {
        {180.0f, 0, 0, 1.0f, 0, false},               // senses prey from 150.0
        {149.0f, 0, 0, 1.0f, 1, false},               //
        {199.0f, 1, 0, 1.0f, 1, false},               // keeps hunting to 200.0
        {200.0f, 1, 0, 1.0f, 0, false},               //
        {3.1f * 1.5f - 0.01f, 0, 0, 0.6f, 1, true},   // its own reach, facing
        {3.1f * 1.5f - 0.01f, 0, 0, 0.4f, 1, false},  // not facing
        {5.1f * 1.5f - 0.01f, 0, 1, 0.0f, 1, true},   // the chase: farther and without facing
        {5.1f * 1.5f + 0.01f, 0, 1, 1.0f, 1, false},
    };
    for (const auto& k : cases) {
        auto* mutant = BareMutant<ROADMUTANT>(ROADMUTANT_HEALTH);
        mutant->scale = 1.5f;
        mutant->Rescale();
        OBJECT* prey = Bare<OBJECT>({0.0f, 0.0f, k.distance});
        prey->target.health = 20.0f;
        mutant->prey = prey;
        mutant->wasEngaged = k.wasEngaged;
        // The cooldown is cleared so that distance and facing alone decide whether this step
        // butts.
        mutant->attackCooldown = 0.0f;
        mutant->targetDir = {std::sqrt(1.0f - k.dot * k.dot), 0.0f, k.dot};
        g_RideAlong = k.chase;
        mutant->EngageAndButt(k.distance, kStep);
        EXPECT_EQ(mutant->engaged, k.engaged) << k.distance << " was " << k.wasEngaged;
        EXPECT_FLOAT_EQ(prey->target.health, k.butts ? 20.0f - ROADMUTANT_BUTT_DAMAGE : 20.0f)
            << k.distance << " dot " << k.dot << " chase " << k.chase;
    }
}

// The factor is the scale, times 5 in the chase, times 4 more when the scale is above 1.25 and the
// jeep is on its ride. The limit is strict: 1.25 gives 6.25, while 1.26 gives 25.2. The two
// multipliers do not need each other, as 1.3 outside the chase gives 5.2.
TEST_F(RoadSewerStage, TheChaseDrivesFiveTimesAndTheBigOnesFourMoreWhileTheJeepRides) {
    auto* jeep = Bare<CAR>({0.0f, 0.0f, 50.0f});
    const struct {
        float scale;
        int32_t chase;
        uint32_t ride;
        float factor;
    } cases[] = {{1.0f, 0, 0, 1.0f},
                 {1.25f, 1, 1, 1.25f * 5.0f},
                 {1.26f, 1, 1, 1.26f * 20.0f},
                 {1.26f, 1, 0, 1.26f * 5.0f},
                 {1.3f, 0, 1, 1.3f * 4.0f}};
    for (const auto& k : cases) {
        // The jeep is read from vehicle slot 1. It stays there after the loop, and the prey check
        // below depends on that.
        mode_.vehicles[1] = jeep;
        jeep->toTrackEnd = k.ride;
        g_RideAlong = k.chase;
        auto* mutant = BareMutant<RoadProbe>(ROADMUTANT_HEALTH);
        mutant->scale = k.scale;
        EXPECT_FLOAT_EQ(mutant->DriveFactor(), k.factor) << k.scale << " " << k.chase << " " << k.ride;
    }

    // The chase's prey is the jeep; a game without one keeps the player.
    PutPlayer({0.0f, 0.0f, 30.0f});
    auto* mutant = BareMutant<ROADMUTANT>(ROADMUTANT_HEALTH);
    g_RideAlong = 1;
    mutant->FindTarget();
    EXPECT_EQ(mutant->prey, jeep);
    mode_.vehicles[1] = nullptr;
    mutant->FindTarget();
    EXPECT_EQ(mutant->prey, player_);
}

// The start index is taken modulo the number of points on the path, so it stays on the path: 12 of
// 12 goes back to 0, and 9 of 4 gives 1.
TEST_F(RoadSewerStage, SewerStartPointsWrapOnShortPaths) {
    const struct {
        int32_t start;
        float points;
        float point;
    } cases[] = {{0, 12.0f, 0.0f}, {9, 12.0f, 9.0f}, {12, 12.0f, 0.0f}, {9, 4.0f, 1.0f}, {6, 4.0f, 2.0f}};
    for (const auto& k : cases)
        EXPECT_FLOAT_EQ(SewerMutantStart(k.start, k.points), k.point) << k.start << " of " << k.points;
}

TEST_F(RoadSewerStage, ASewerButtLeapsFromTheGroundAndAKillIsItsVictory) {
    PutPlayer({0.0f, 0.0f, 1.0f});
    const struct {
        uint32_t onGround;
        float playerHealth;
        uint32_t leaps;
        uint32_t victory;
    } cases[] = {{1, 50.0f, 1, 0}, {0, 50.0f, 0, 0}, {1, 2.0f, 1, 1}};
    for (const auto& k : cases) {
        auto* mutant = BareMutant<SEWERMUTANT>(SEWERMUTANT_HEALTH);
        mutant->onGround = k.onGround;
        mutant->attackCooldown = 0.0f;
        mutant->targetDir = {0.0f, 0.0f, 1.0f};
        player_->target.health = k.playerHealth;
        // The target is chosen by the mutant's own search and not set by hand, so the butt below
        // lands on the prey this kind really picks.
        mutant->FindTarget();
        ASSERT_EQ(mutant->prey, player_);
        mutant->EngageAndButt(1.0f, kStep);
        EXPECT_FLOAT_EQ(player_->target.health, k.playerHealth - MUTANT_BUTT_DAMAGE);
        EXPECT_EQ(mutant->controls.jumpRequest, k.leaps) << "on ground " << k.onGround;
        EXPECT_FLOAT_EQ(mutant->controls.jumpCharge, k.leaps ? SEWERMUTANT_LEAP_CHARGE : 0.0f);
        EXPECT_EQ(mutant->victory, k.victory);
        if (k.victory) {
            EXPECT_EQ(mutant->engaged, 0u);
        }
    }
    player_->target.health = 100.0f;
}

// This kind does not give up when the player takes a vehicle, unlike the farm mutant. The player
// stays at 30.0 and the car at 60.0, so the prey pointer shows which of the two is hunted.
TEST_F(RoadSewerStage, ASewerMutantHuntsThePlayerWhileHeDrivesAndItsDeathLeavesTheCount) {
    PutPlayer({0.0f, 0.0f, 30.0f});
    auto* car = Bare<VEHICLE>({0.0f, 0.0f, 60.0f});
    mode_.controlled = car;
    auto* mutant = BareMutant<SEWERMUTANT>(SEWERMUTANT_HEALTH);
    mutant->enabled = 1;
    mutant->FindTarget();
    EXPECT_EQ(mutant->prey, player_) << "the player himself, not his vehicle";
    ASSERT_EQ(mutant->Update(kStep), 1);
    EXPECT_EQ(mutant->prey, player_);
    EXPECT_EQ(mutant->engaged, 1u) << "he is within 200.0";

    // The count starts at 3 so that a second subtraction would be seen as 1. The first Update at
    // zero health takes one away, and the next finds the mutant already dead.
    g_SewerMutantCount = 3;
    mutant->target.health = 0.0f;
    mutant->Update(kStep);
    EXPECT_EQ(mutant->dead, 1u);
    EXPECT_EQ(g_SewerMutantCount, 2);
    mutant->Update(kStep);
    EXPECT_EQ(g_SewerMutantCount, 2) << "a death counts once";
    // The car is deleted in TearDown, so control goes back to the player before then.
    mode_.controlled = player_;
}

// A heavy hit shows the fall; the first knock-back step ends it with the idle: looping for
// the farm mutant, played once for the road and the sewer mutants.
TEST_F(RoadSewerStage, AKnockBackEndsTheFallWithTheIdleLoopingOnlyOnTheFarm) {
    // One folder with every animation file the three kinds ask for.
    const std::string dir = log_.tree().Path("Models/Mutant");
    // The base folder must exist first, since its Hit.anm is the source of the copies. The same
    // motion serves for all names because the test looks at the index and the loop flag alone.
    ASSERT_TRUE(WriteZombieModelFolder(dir));
    for (const char* to : {"Idle0.anm", "Idle1.anm", "DeathLeft.anm", "DeathRight.anm", "Death.anm"}) {
        std::error_code ec;
        std::filesystem::copy_file(dir + "/Hit.anm", dir + "/" + to, std::filesystem::copy_options::overwrite_existing,
                                   ec);
        ASSERT_FALSE(ec) << to;
    }
    const std::string folder = ActorFolder("Mutant");
    const struct {
        const char* kind;
        MutantKind* mutant;
        int32_t loops;
    } cases[] = {{"MUTANT", new MUTANT(&scene_), 1},
                 {"ROADMUTANT", new ROADMUTANT(&scene_), 0},
                 {"SEWERMUTANT goat", new SEWERMUTANT(&scene_), 0}};
    for (const auto& k : cases) {
        MutantKind* mutant = k.mutant;
        RwMatrix placement = {};
        SetMatrixHeading(&placement, 0.0f);
        // The shared creation: the sewer mutant's own reads a path this test does not need.
        ASSERT_EQ(mutant->MutantKind::Create(folder.c_str(), nullptr, 0, 0, &placement), 1) << k.kind;
        made_.push_back(mutant);
        ASSERT_NE(mutant->actor, nullptr);
        // A created mutant waits outside the world for the distance gate. The test puts it in by
        // hand, as it runs no gate step.
        mutant->inWorld = 1;
        mutant->target.health = mutant->target.startHealth - 10.0f;
        // Just above the 190.0 limit, so the hit counts as heavy and shows the fall that the next
        // step has to end.
        mutant->target.hitVector = {190.5f, 0.0f, 0.0f};
        mutant->ReactToHit();
        ASSERT_EQ(mutant->actor->currentAnimIndex, MUTANT_ANIM_DEATH) << k.kind;
        mutant->PreUpdate(kStep);
        EXPECT_EQ(mutant->actor->currentAnimIndex, MUTANT_ANIM_IDLE) << k.kind;
        EXPECT_EQ(mutant->actor->loop, k.loops) << k.kind;
        // A second step catches an idle that is started again on each knock-back step, possibly
        // with another loop setting.
        mutant->PreUpdate(kStep);
        EXPECT_EQ(mutant->actor->currentAnimIndex, MUTANT_ANIM_IDLE) << k.kind;
        EXPECT_EQ(mutant->actor->loop, k.loops) << k.kind << ": the next knock-back step leaves the idle alone";
    }
}

}  // namespace
