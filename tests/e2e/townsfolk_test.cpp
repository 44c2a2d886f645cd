// The town's people in the game played on the sample tree: the level's loader makes the
// standing and the walking townspeople, one greets the player who walks up to it, the
// player's rounds kill one (counted in the saved profile only when the townsperson had
// turned hostile), and a dead one rises as a zombie.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/player_profile.h"
#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "game/creatures/creature.h"
#include "game/creatures/townsfolk.h"
#include "game/creatures/zombie.h"
#include "game/level/actor.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/weapon_def.h"

namespace {

constexpr int32_t kTownLevel = 0;
constexpr int32_t kSavePoint = 0;
constexpr int32_t kPickupPistol = 10;
constexpr int32_t kPistol = 2;

class TownsfolkInGame : public SampleGame {
protected:
    // Starts the town level and steps until the start's input flush is over.
    void StartTown() {
        ASSERT_NO_FATAL_FAILURE(StartOrFail(kTownLevel, kSavePoint));
        for (int i = 0; i < 10 && mode->flushInputRequest; ++i)
            ASSERT_TRUE(Step(1)) << Errors();
        ASSERT_EQ(mode->flushInputRequest, 0);
        player = mode->player;
        ASSERT_NE(player, nullptr);
    }
    // The n-th townsperson standing at a placement, or null.
    static TOWNSFOLK* Standing(int n) {
        for (int i = 0; i < g_Townsfolk.count; ++i) {
            auto* person = static_cast<TOWNSFOLK*>(g_Townsfolk.data[i]);
            if (!person->splineFollower && n-- == 0) return person;
        }
        return nullptr;
    }
    // The player on foot, distance ahead of the townsperson, facing it.
    void FacePerson(const TOWNSFOLK* person, float distance) {
        const RwMatrix* p = RwFrameGetMatrix(person->frame);
        RwV3d d = {p->at.x, 0.0f, p->at.z};
        const float l = std::sqrt(d.x * d.x + d.z * d.z);
        ASSERT_GT(l, 0.0f);
        d = {d.x / l, 0.0f, d.z / l};
        RwMatrix m = {};
        SetMatrixHeading(&m, HeadingOfMatrix(p, 0.0f) + 180.0f);
        m.pos = {p->pos.x + d.x * distance, p->pos.y + 0.1f, p->pos.z + d.z * distance};
        RwMatrixUpdate(&m);
        player->SetTransform(&m);
        player->pitch = -5.0f;
    }
    // Fires one round of the pistol at the townsperson from the front.
    bool FireOneRound(const TOWNSFOLK* person) {
        PlayerWeapon& pistol = player->weapons[kPistol];
        int rounds = 0;
        for (int frame = 0; frame < 40; ++frame) {
            const int32_t before = pistol.CurrentClip;
            FacePerson(person, 5.0f);
            if (frame == 2) player->FirePressed(0);
            if (frame == 10) player->FireReleased();
            if (!Step(1)) return false;
            if (pistol.CurrentClip == before - 1) ++rounds;
        }
        return rounds == 1;
    }
    void ArmPlayer() {
        player->OnPickup(kPickupPistol);
        ASSERT_TRUE(Step(60)) << Errors();
        ASSERT_EQ(player->currentSlot, kPistol);
    }
    // The citizens-killed count of the profile the game saves.
    int32_t SavedCitizensKilled() {
        EXPECT_EQ(SaveProfile(), 1);
        std::ifstream file(DataPath("Save/Tester.pqd"), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (bytes.size() != static_cast<size_t>(kProfileFileSize)) return -1;
        PlayerProfile saved{};
        ProfileFromBytes(&saved, bytes.data());
        return saved.citizensKilled;
    }

    PLAYER* player = nullptr;
};

TEST_F(TownsfolkInGame, TheLevelsLoaderMakesTheStandingAndTheWalkingTownspeople) {
    ASSERT_NO_FATAL_FAILURE(StartTown());
    const int loading = FindLine("Loading Men");
    ASSERT_GE(loading, 0) << Errors();
    int created = 0;
    for (int at = FindLine("TOWNSFOLK Created", loading); at >= 0; at = FindLine("TOWNSFOLK Created", at + 1))
        ++created;
    EXPECT_EQ(created, 5) << "three placements and two walkers of main.spl";
    ASSERT_EQ(g_Townsfolk.count, 5);
    int walkers = 0;
    for (int i = 0; i < g_Townsfolk.count; ++i) {
        auto* person = static_cast<TOWNSFOLK*>(g_Townsfolk.data[i]);
        EXPECT_EQ(person->kind, OBJECT_KIND_HUMAN);
        walkers += person->splineFollower ? 1 : 0;
    }
    EXPECT_EQ(walkers, 2);
    // Near the start the townspeople come into the world and the walkers walk.
    TOWNSFOLK* walker = nullptr;
    for (int i = 0; i < g_Townsfolk.count && !walker; ++i) {
        auto* person = static_cast<TOWNSFOLK*>(g_Townsfolk.data[i]);
        if (person->splineFollower) walker = person;
    }
    ASSERT_NE(walker, nullptr);
    float walked = 0.0f;
    for (int frame = 0; frame < 120; ++frame) {
        const RwV3d from = RwFrameGetMatrix(walker->frame)->pos;
        ASSERT_TRUE(Step(1)) << Errors();
        const RwV3d to = RwFrameGetMatrix(walker->frame)->pos;
        walked += std::sqrt((to.x - from.x) * (to.x - from.x) + (to.z - from.z) * (to.z - from.z));
    }
    EXPECT_EQ(walker->active, 1u) << "within 100 of the camera";
    EXPECT_EQ(walker->actor->currentAnimIndex, walker->anims[TOWNSFOLK_ANIM_WALK]);
    EXPECT_GT(walked, 0.3f) << "the walker follows its path";
}

TEST_F(TownsfolkInGame, ATownspersonGreetsThePlayerWhoWalksUp) {
    ASSERT_NO_FATAL_FAILURE(StartTown());
    TOWNSFOLK* person = Standing(0);
    ASSERT_NE(person, nullptr);
    ASSERT_NO_FATAL_FAILURE(FacePerson(person, 6.0f));
    ASSERT_TRUE(Step(5)) << Errors();
    ASSERT_EQ(person->active, 1u);
    EXPECT_EQ(person->greeted, 0u) << "not yet";
    // The player walks up to 2.0 in front of it.
    for (int frame = 0; frame < 60 && !person->greeted; ++frame) {
        FacePerson(person, std::max(2.0f, 6.0f - 4.0f * static_cast<float>(frame) / 30.0f));
        ASSERT_TRUE(Step(1)) << Errors();
    }
    EXPECT_EQ(person->greeted, 1u);
    EXPECT_GT(person->pauseTimer, 0.0f) << "it stops for the player";
    // Its voice, where the machine has a sound output (the sets load through it).
    const VoiceSet& voices = mode->voiceSets[person->male ? VOICE_SET_TOWNFOLK_MALE : VOICE_SET_TOWNFOLK_FEMALE];
    if (g_SoundSystem && voices.greet1Count > 0) {
        EXPECT_NE(person->currentSound, nullptr) << "a greeting of the game's voice set";
        EXPECT_EQ(mode->lastGreeter, person->frame);
        EXPECT_GT(mode->greetingCooldown, 0.0f);
        EXPECT_LE(mode->greetingCooldown, TOWNSFOLK_GREET1_COOLDOWN);
    }
}

// A weak round makes a calm townsperson hostile; the rounds that kill it count a citizen in
// the saved profile. A calm one killed by one round counts nothing.
TEST_F(TownsfolkInGame, ThePlayersRoundsKillAndOnlyTheHostileCount) {
    ASSERT_NO_FATAL_FAILURE(StartTown());
    ASSERT_NO_FATAL_FAILURE(ArmPlayer());
    const int32_t before = g_Profile.citizensKilled;
    ScopedValue<WeaponDef> pistolRow{g_WeaponDefs[kPistol]};  // the damage is set per shot below

    TOWNSFOLK* calm = Standing(1);
    ASSERT_NE(calm, nullptr);
    g_WeaponDefs[kPistol].Damage = 20;
    ASSERT_TRUE(FireOneRound(calm));
    EXPECT_EQ(calm->dead, 1u) << "one round of 20 kills";
    EXPECT_EQ(calm->hostileToPlayer, 0u);
    EXPECT_EQ(g_Profile.citizensKilled, before);

    TOWNSFOLK* person = Standing(0);
    ASSERT_NE(person, nullptr);
    g_WeaponDefs[kPistol].Damage = 5;
    ASSERT_TRUE(FireOneRound(person));
    EXPECT_EQ(person->dead, 0u);
    EXPECT_EQ(person->hostileToPlayer, 1u) << "hurt by the player";
    EXPECT_EQ(mode->townsfolkAttacked, 1);
    for (int shot = 0; shot < 3 && !person->dead; ++shot)
        ASSERT_TRUE(FireOneRound(person));
    ASSERT_EQ(person->dead, 1u);
    EXPECT_EQ(g_Profile.citizensKilled, before + 1);
    EXPECT_EQ(SavedCitizensKilled(), before + 1);
}

// A dead townsperson rises as a zombie of its kind in its place (its 30 s shortened here).
TEST_F(TownsfolkInGame, ADeadTownspersonRisesAsAZombie) {
    ASSERT_NO_FATAL_FAILURE(StartTown());
    TOWNSFOLK* person = Standing(0);
    ASSERT_NE(person, nullptr);
    ASSERT_TRUE(Step(2)) << Errors();
    const int zombies = g_Zombies.count;
    person->target.destroyed = 1;  // bitten
    ASSERT_TRUE(Step(2)) << Errors();
    ASSERT_EQ(person->dead, 1u);
    EXPECT_FLOAT_EQ(person->riseTimer, TOWNSFOLK_RISE_SECONDS - kFrame);
    person->riseTimer = 0.1f;
    ASSERT_TRUE(Step(10)) << Errors();
    ASSERT_EQ(g_Zombies.count, zombies + 1) << Errors();
    const auto* zombie = static_cast<const ZOMBIE*>(g_Zombies.data[g_Zombies.count - 1]);
    EXPECT_NE(std::string(zombie->name).find("Zombie"), std::string::npos) << zombie->name;
    EXPECT_EQ(zombie->male, person->male);
    EXPECT_EQ(person->enabled, 0);
}

}  // namespace
