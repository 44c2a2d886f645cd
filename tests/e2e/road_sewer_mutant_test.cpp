// The road and sewer mutants in the game played on the sample tree: the crossing marker
// makes a group of three road mutants that go for the player standing in the road, and the
// broken bridge's paths make sewer mutants that hunt and butt him, whose deaths leave the
// living count and whose revival at a restart brings them back into it.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "app/player_profile.h"
#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "game/creatures/creature.h"
#include "game/creatures/roadmutant.h"
#include "game/creatures/sewermutant.h"
#include "game/level/actor.h"
#include "game/play/player/player.h"

namespace {

// A game on the first level past its opening scene, on foot.
constexpr int32_t kFreeSavePoint = 4;
constexpr float kRadiansToDegrees = 57.2957795f;

class RoadAndSewerMutants : public SampleGame {
protected:
    void StartOnFoot() {
        ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kFreeSavePoint));
        for (int i = 0; i < 10 && mode->flushInputRequest; ++i)
            ASSERT_TRUE(Step(1)) << Errors();
        ASSERT_EQ(mode->flushInputRequest, 0);
        player = mode->player;
        ASSERT_NE(player, nullptr);
    }
    int CountLines(const std::string& text) const {
        int count = 0;
        for (int at = FindLine(text); at >= 0; at = FindLine(text, at + 1))
            ++count;
        return count;
    }
    static void Enable(ObjectArray& list, uint32_t on) {
        for (int i = 0; i < list.count; ++i)
            static_cast<OBJECT*>(list.data[i])->enabled = on;
    }
    // Stands the player `range` ahead of the object along its at vector, facing it.
    void StandBefore(const OBJECT* object, float range) {
        const RwMatrix* m = RwFrameGetMatrix(object->frame);
        const float l = std::sqrt(m->at.x * m->at.x + m->at.z * m->at.z);
        const RwV3d d = {m->at.x / l, 0.0f, m->at.z / l};
        RwMatrix stand = {};
        SetMatrixHeading(&stand, std::atan2(-d.x, -d.z) * kRadiansToDegrees);
        stand.pos = {m->pos.x + d.x * range, m->pos.y + 0.5f, m->pos.z + d.z * range};
        RwMatrixUpdate(&stand);
        player->SetTransform(&stand);
    }
    // Steps until the player's health falls, at most `frames`; answers the loss.
    float StepUntilHurt(int frames) {
        const float health = player->target.health;
        for (int frame = 0; frame < frames && player->target.health >= health; ++frame) {
            if (!Step(1)) break;
        }
        return health - player->target.health;
    }

    PLAYER* player = nullptr;
};

using RoadMutantsInGame = RoadAndSewerMutants;
using SewerMutantsInGame = RoadAndSewerMutants;

TEST_F(RoadMutantsInGame, TheCrossingMakesAGroupOfThreeThatButtsThePlayerInTheRoad) {
    ASSERT_NO_FATAL_FAILURE(StartOnFoot());
    EXPECT_EQ(CountLines("Loading RoadMutants"), 1);
    EXPECT_EQ(CountLines("ROADMUTANT Created"), 3);
    ASSERT_EQ(g_RoadMutants.count, 3) << Errors();
    auto* leader = static_cast<ROADMUTANT*>(g_RoadMutants.data[0]);
    for (int i = 0; i < 3; ++i) {
        const auto* member = static_cast<const ROADMUTANT*>(g_RoadMutants.data[i]);
        EXPECT_EQ(member->soundRow, leader->soundRow) << "one species for the group";
        EXPECT_EQ(member->kind, OBJECT_KIND_MONSTER);
        EXPECT_FLOAT_EQ(member->target.maxHealth, ROADMUTANT_HEALTH);
    }
    EXPECT_GE(leader->scale, 1.25f);
    EXPECT_LT(leader->scale, 1.75f);
    EXPECT_FLOAT_EQ(leader->startDelay, 0.0f);
    EXPECT_FLOAT_EQ(leader->crossDistance, 20.0f);

    // The sewer mutants hunt the whole level: they are held off here.
    Enable(g_SewerMutants, 0);
    ASSERT_NO_FATAL_FAILURE(StandBefore(leader, 10.0f));
    // (a small leader walks slowly: ten seconds at most, the road climbing to the player)
    const float loss = StepUntilHurt(600);
    // (the player's difficulty scales what reaches his health)
    EXPECT_GT(loss, 0.0f) << "the leader is " << (leader->engaged ? "hunting" : "idle");
    EXPECT_EQ(leader->actor->currentAnimIndex, MUTANT_ANIM_BUTT) << "the leader butted";
    EXPECT_GT(leader->attackCooldown, MUTANT_BUTT_COOLDOWN - 0.05f);
    EXPECT_EQ(leader->prey, player);
    EXPECT_FLOAT_EQ(
        std::sqrt(RwV3dDotProduct(&RwFrameGetMatrix(leader->frame)->at, &RwFrameGetMatrix(leader->frame)->at)),
        leader->scale)
        << "its frame keeps its size";
}

TEST_F(SewerMutantsInGame, ThePathsMakeMutantsThatButtThePlayerAndCountTheLiving) {
    // A fifth path beside the sample's four starts at point 0 again.
    const std::string bridge = DataPath("Data/Levels/Level1/Objects/BrokenBridge/");
    std::filesystem::copy_file(bridge + "path0.spl", bridge + "path4.spl");
    ASSERT_NO_FATAL_FAILURE(StartOnFoot());
    EXPECT_EQ(CountLines("Loading SewerMutants"), 1);
    EXPECT_EQ(CountLines("Load SPline"), 5);
    EXPECT_EQ(CountLines("SEWERMUTANT Created"), 5);
    ASSERT_EQ(g_SewerMutants.count, 5) << Errors();
    EXPECT_EQ(SewerMutantCount(), 5);
    std::vector<float> starts;
    for (int i = 0; i < g_SewerMutants.count; ++i) {
        const auto* mutant = static_cast<const SEWERMUTANT*>(g_SewerMutants.data[i]);
        EXPECT_FLOAT_EQ(mutant->pathPoints, 12.0f);
        starts.push_back(mutant->pathPoint);
    }
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<float>{0.0f, 0.0f, 3.0f, 6.0f, 9.0f}));
    // The goats' "Death.anm" and the chickens' ragdoll are found.
    EXPECT_FALSE(LogHas("Could not add ragdoll"));
    EXPECT_FALSE(LogHas("Could not add Actor"));

    // The player stands 6 m before one of them: they come for him and butt him.
    Enable(g_RoadMutants, 0);
    auto* mutant = static_cast<SEWERMUTANT*>(g_SewerMutants.data[0]);
    ASSERT_NO_FATAL_FAILURE(StandBefore(mutant, 6.0f));
    const float loss = StepUntilHurt(300);
    EXPECT_GT(loss, 0.0f);
    int butted = 0;
    for (int i = 0; i < g_SewerMutants.count; ++i) {
        const auto* each = static_cast<const SEWERMUTANT*>(g_SewerMutants.data[i]);
        EXPECT_EQ(each->prey, player) << "every one hunts the player";
        butted += each->attackCooldown > MUTANT_BUTT_COOLDOWN - 0.05f ? 1 : 0;
    }
    EXPECT_GE(butted, 1);

    // The player's kill: counted in the profile and out of the living.
    const int32_t kills = g_Profile.mutantsKilled;
    mutant->target.hitState[0] = 1;
    mutant->target.health = 0.0f;
    ASSERT_TRUE(Step(2)) << Errors();
    EXPECT_EQ(mutant->dead, 1u);
    EXPECT_EQ(g_Profile.mutantsKilled, kills + 1);
    EXPECT_EQ(SewerMutantCount(), 4);
    // A restart revives it.
    OBJECT::RespawnAll();
    EXPECT_EQ(mutant->dead, 0u);
    EXPECT_EQ(SewerMutantCount(), 5);
}

}  // namespace
