// The level keeps the models its creatures were made from: a refill wave of the mutant
// challenge makes its sewer mutants from what the level's load read, even with the model
// folders gone from the disk, and the level's end lets everything go.
#include <filesystem>

#include "e2e/sample_game.h"
#include "game/creatures/creature.h"
#include "game/creatures/sewermutant.h"
#include "game/level/actor.h"
#include "game/level/model_cache.h"
#include "game/play/gamemode.h"

namespace {

// A game on the first level past its opening scene, on foot.
constexpr int32_t kCacheFreeSavePoint = 4;

class ModelCacheInGame : public SampleGame {
protected:
    int CountLines(const std::string& text) const {
        int count = 0;
        for (int at = FindLine(text); at >= 0; at = FindLine(text, at + 1))
            ++count;
        return count;
    }
};

TEST_F(ModelCacheInGame, ARefillWaveIsMadeFromTheModelsTheLevelLoaded) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kCacheFreeSavePoint));
    ASSERT_EQ(ModelCacheIsOpen(), 1);
    EXPECT_GT(ModelCacheCount(), 0);
    const int first = g_SewerMutants.count;
    ASSERT_GT(first, 0) << Errors();
    EXPECT_EQ(CountLines("SEWERMUTANT Created"), first);

    // The goats and chickens leave the disk; the challenge's next wave comes at once.
    EXPECT_GT(std::filesystem::remove_all(DataPath("Data/Models/Goat")), 0u);
    EXPECT_GT(std::filesystem::remove_all(DataPath("Data/Models/Chicken")), 0u);
    mode->challengeActive = 1;
    mode->challengeKind = CHALLENGE_SEWER;
    mode->challengeTime = 60.0f;
    mode->challengeWaveTimer = 1000.0f;
    ASSERT_TRUE(Step(1)) << Errors();
    ASSERT_EQ(g_SewerMutants.count, 2 * first) << Errors();
    EXPECT_EQ(CountLines("SEWERMUTANT Created"), 2 * first);
    EXPECT_FALSE(LogHas("No Clump"));
    EXPECT_FALSE(LogHas("Could not add ragdoll"));
    // Each has the animations of its kind as the level's own had them, and a chicken its
    // ragdoll.
    int anims[2] = {-1, -1};
    for (int i = 0; i < first; ++i) {
        const auto* mutant = static_cast<const SEWERMUTANT*>(g_SewerMutants.data[i]);
        anims[mutant->chicken ? 1 : 0] = mutant->actor->anims.count;
    }
    for (int i = first; i < g_SewerMutants.count; ++i) {
        const auto* mutant = static_cast<const SEWERMUTANT*>(g_SewerMutants.data[i]);
        ASSERT_NE(mutant->actor, nullptr);
        const int kind = mutant->chicken ? 1 : 0;
        EXPECT_GT(mutant->actor->anims.count, 0) << i;
        if (anims[kind] >= 0) {
            EXPECT_EQ(mutant->actor->anims.count, anims[kind]) << i;
        }
        if (mutant->chicken) {
            EXPECT_NE(mutant->actor->ragdoll, nullptr) << i;
        }
    }
    // They play: a few frames go by with them in the level.
    ASSERT_TRUE(Step(30)) << Errors();

    // The level's end lets the kept models go.
    Stop();
    EXPECT_EQ(ModelCacheIsOpen(), 0);
    EXPECT_EQ(ModelCacheCount(), 0);
}

}  // namespace
