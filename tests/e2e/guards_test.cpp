// The guards and deputies in the game played on the sample tree: the swamp level's loader
// makes its deputy, who greets the player walking up, fights a zombie that comes near, and
// once shot by the player shoots back, dies counted among the citizens the player killed
// and rises as a deputy zombie; the plant's set-up on the first level loads its guards,
// the lighter set on the easier difficulties, and those guards never rise.
#include <cmath>
#include <cstring>
#include <string>

#include "app/player_profile.h"
#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "game/creatures/creature.h"
#include "game/creatures/guard.h"
#include "game/creatures/zombie.h"
#include "game/level/actor.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/weapon_def.h"
#include "tools/sample_data/sample_guards.h"
#include "tools/sample_data/sample_levels.h"

namespace {

constexpr int32_t kTownLevel = 0;
constexpr int32_t kPickupPistol = 10;
constexpr int32_t kPistol = 2;
constexpr float kChestPitch = -7.0f;
// The first level at the save point whose set-up loads the plant.
constexpr int32_t kPlantSavePoint = 9;
constexpr int32_t kLighterBelow = 3;

class GuardsInGame : public SampleGame {
protected:
    int Count(const std::string& text, int from = 0) const {
        int n = 0;
        for (int line = FindLine(text, from); line >= 0; line = FindLine(text, line + 1))
            ++n;
        return n;
    }
    void StartTown() {
        ASSERT_NO_FATAL_FAILURE(StartOrFail(kTownLevel, 0));
        for (int i = 0; i < 10 && mode->flushInputRequest; ++i)
            ASSERT_TRUE(Step(1)) << Errors();
        player = mode->player;
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(g_Guards.count, 1) << Errors();
        deputy = static_cast<GUARD*>(g_Guards.data[0]);
    }
    // The player distance in front of the deputy, facing it.
    void FaceDeputy(float distance) {
        const RwMatrix* p = RwFrameGetMatrix(deputy->frame);
        RwV3d d = {p->at.x, 0.0f, p->at.z};
        const float l = std::sqrt(d.x * d.x + d.z * d.z);
        d = {d.x / l, 0.0f, d.z / l};
        RwMatrix m = {};
        SetMatrixHeading(&m, HeadingOfMatrix(p, 0.0f) + 180.0f);
        m.pos = {p->pos.x + d.x * distance, p->pos.y + 0.1f, p->pos.z + d.z * distance};
        RwMatrixUpdate(&m);
        player->SetTransform(&m);
        player->pitch = kChestPitch;
    }

    // The loaded guard whose placement file name is the one given, or null.
    static GUARD* GuardOf(const char* file) {
        for (int i = 0; i < g_Guards.count; ++i) {
            auto* guard = static_cast<GUARD*>(g_Guards.data[i]);
            const std::string path = guard->folder;
            if (path.size() >= std::strlen(file) &&
                path.compare(path.size() - std::strlen(file), std::string::npos, file) == 0)
                return guard;
        }
        return nullptr;
    }
    void StartPlant() {
        ASSERT_NO_FATAL_FAILURE(StartOrFail(SAMPLE_PLANT_LEVEL, SAMPLE_PLANT_SAVE_POINT));
        for (int i = 0; i < 10 && mode->flushInputRequest; ++i)
            ASSERT_TRUE(Step(1)) << Errors();
        player = mode->player;
        ASSERT_NE(player, nullptr);
    }
    // The player at a point of the yard (at the height of a guard's feet there) facing the
    // heading.
    void PlacePlayer(const RwV3d& at, float heading) {
        RwMatrix m = {};
        SetMatrixHeading(&m, heading);
        m.pos = {at.x, at.y + 0.1f, at.z};
        RwMatrixUpdate(&m);
        player->SetTransform(&m);
        player->pitch = kChestPitch;
    }

    PLAYER* player = nullptr;
    GUARD* deputy = nullptr;
};

TEST_F(GuardsInGame, TheSwampLevelsDeputyIsLoadedAndGreetsThePlayerWhoWalksUp) {
    ASSERT_NO_FATAL_FAILURE(StartTown());
    const int loading = FindLine("Loading Deputies");
    ASSERT_GE(loading, 0);
    EXPECT_EQ(Count("create deputy", loading), 1);
    EXPECT_EQ(Count("GUARD Created", loading), 1);
    EXPECT_EQ(deputy->isDeputy, 1u);
    EXPECT_EQ(deputy->kind, OBJECT_KIND_HUMAN);
    EXPECT_EQ(deputy->weapon.type, GUARD_PISTOL_ROW);
    EXPECT_EQ(deputy->inJail, 0u);
    mode->deputyGreetTimer = 0.0f;
    for (int frame = 0; frame < 30; ++frame) {
        FaceDeputy(2.0f);
        ASSERT_TRUE(Step(1)) << Errors();
    }
    EXPECT_EQ(deputy->inWorld, 1u);
    EXPECT_GT(mode->deputyGreetTimer, 7.0f) << "the deputy's greeting";
    EXPECT_EQ(deputy->role & GUARD_ROLE_ALERTED, 0u) << "at peace with the player";
    EXPECT_EQ(deputy->calm, 1u);
    // The greeting timer runs down, so the deputy greets again after it.
    const float greeted = mode->deputyGreetTimer;
    for (int frame = 0; frame < 60; ++frame) {
        FaceDeputy(2.0f);
        ASSERT_TRUE(Step(1)) << Errors();
    }
    EXPECT_NEAR(mode->deputyGreetTimer, greeted - 1.0f, 0.1f);
}

TEST_F(GuardsInGame, ADeputyShootsAZombieThatComesNear) {
    ASSERT_NO_FATAL_FAILURE(StartTown());
    // A zombie risen 8 units in front of the deputy (where the player stood a moment).
    FaceDeputy(8.0f);
    ASSERT_TRUE(Step(2));
    ZOMBIE* zombie = RaiseDeadHuman(player, "ZombieMan0", 0.1f, 1);
    ASSERT_NE(zombie, nullptr);
    zombie->risen = 1;  // up at once
    FaceDeputy(40.0f);
    const float health = zombie->target.health;
    for (int frame = 0; frame < 240 && zombie->target.health == health; ++frame)
        ASSERT_TRUE(Step(1)) << Errors();
    EXPECT_EQ(deputy->prey, zombie);
    EXPECT_NE(deputy->role & GUARD_ROLE_ALERTED, 0u);
    EXPECT_LT(zombie->target.health, health) << "the deputy's rounds hit the zombie";
}

TEST_F(GuardsInGame, ADeputyShotByThePlayerShootsBackDiesCountedAndRises) {
    ASSERT_NO_FATAL_FAILURE(StartTown());
    player->OnPickup(kPickupPistol);
    ASSERT_TRUE(Step(60));
    ASSERT_EQ(player->currentSlot, kPistol);
    const int32_t kills = g_Profile.citizensKilled;
    const float playerHealth = player->target.health;
    PlayerWeapon& pistol = player->weapons[kPistol];
    float lowest = playerHealth;
    // A tougher deputy than the table's, so that the first round does not fell him.
    deputy->target.health = deputy->target.startHealth = deputy->target.maxHealth = 100.0f;
    // One round, then the deputy turns on the player and fires back.
    for (int frame = 0; frame < 480 && lowest == playerHealth; ++frame) {
        FaceDeputy(6.0f);
        if (frame == 2) player->FirePressed(0);
        if (frame == 10) player->FireReleased();
        if (pistol.CurrentClip == 0) pistol.CurrentClip = g_WeaponDefs[kPistol].AmmoPerClip;
        ASSERT_TRUE(Step(1));
        if (player->target.health < lowest) lowest = player->target.health;
    }
    EXPECT_EQ(deputy->shotByPlayer, 1u);
    EXPECT_EQ(mode->deputyShot, 1);
    EXPECT_LT(lowest, playerHealth) << "the deputy's rounds hit the player";
    // Then the player fires until the deputy falls.
    player->invulnerable = 1;
    deputy->target.health = deputy->target.startHealth = 1.0f;
    for (int frame = 0; frame < 400 && !deputy->dead; ++frame) {
        FaceDeputy(6.0f);
        if (frame % 20 == 2) player->FirePressed(0);
        if (frame % 20 == 10) player->FireReleased();
        if (pistol.CurrentClip == 0) pistol.CurrentClip = g_WeaponDefs[kPistol].AmmoPerClip;
        ASSERT_TRUE(Step(1));
    }
    ASSERT_EQ(deputy->dead, 1u);
    EXPECT_EQ(g_Profile.citizensKilled, kills + 1) << "a citizen killed by the player";
    EXPECT_NEAR(deputy->deathTimer, GUARD_RISE_SECONDS, 0.1f);
    deputy->deathTimer = 1.0f;
    const int zombies = g_Zombies.count;
    ASSERT_TRUE(Step(90));
    ASSERT_EQ(g_Zombies.count, zombies + 1);
    const auto* risen = static_cast<const ZOMBIE*>(g_Zombies.data[g_Zombies.count - 1]);
    EXPECT_NE(std::string(risen->name).find("ZombieDeputy"), std::string::npos) << risen->name;
    EXPECT_TRUE(LogHas("ZGuard Pos "));
    EXPECT_EQ(deputy->enabled, 0);
}

TEST_F(GuardsInGame, ThePlantSetUpLoadsItsGuardsWhoNeverRiseOnTheFirstLevel) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kPlantSavePoint));
    ASSERT_TRUE(Step(3)) << Errors();
    const int loading = FindLine("Loading Guards");
    ASSERT_GE(loading, 0) << Errors();
    const int expected = g_Profile.difficulty < kLighterBelow ? SAMPLE_PLANT_GUARDS / 2 : SAMPLE_PLANT_GUARDS;
    EXPECT_EQ(Count("create guard", loading), expected);
    ASSERT_EQ(g_Guards.count, expected);
    auto* guard = static_cast<GUARD*>(g_Guards.data[0]);
    EXPECT_EQ(guard->isDeputy, 0u);
    EXPECT_EQ(guard->role, GUARD_ROLE_SENTRY) << "the plant's folder names the sentries";
    EXPECT_FLOAT_EQ(guard->sightRange, GUARD_SENTRY_RANGE);
    EXPECT_EQ(GUARD::AllDown(), 0);
    // Killed on the first level, the guard stays down.
    guard->target.destroyed = 1;
    ASSERT_TRUE(Step(2));
    ASSERT_EQ(guard->dead, 1u);
    EXPECT_EQ(GUARD::AllDown(), expected == 1 ? 1 : 0);
    guard->deathTimer = 0.05f;
    const int zombies = g_Zombies.count;
    ASSERT_TRUE(Step(30));
    EXPECT_EQ(g_Zombies.count, zombies);
    EXPECT_EQ(guard->dead, 1u);
    EXPECT_FALSE(LogHas("ZGuard Pos "));
}

TEST_F(GuardsInGame, ThePlantLevelLoadsItsGuardsInTheirRoles) {
    ASSERT_NO_FATAL_FAILURE(StartPlant());
    const int loading = FindLine("Loading Guards");
    ASSERT_GE(loading, 0) << Errors();
    EXPECT_EQ(Count("create guard", loading), SAMPLE_GUARD_PLACEMENTS);
    ASSERT_EQ(g_Guards.count, SAMPLE_GUARD_PLACEMENTS);
    const struct {
        const char* file;
        uint32_t role;
        int32_t row;
    } roles[] = {{"alarm0.dff", GUARD_ROLE_ATTACKER | GUARD_ROLE_ALARM, GUARD_PISTOL_ROW},
                 {"chat0.dff", GUARD_ROLE_CHAT, GUARD_PISTOL_ROW},
                 {"chatspawn0.dff", GUARD_ROLE_CHAT, GUARD_PISTOL_ROW},
                 {"control0.dff", GUARD_ROLE_CONTROL, GUARD_PISTOL_ROW},
                 {"guard0.dff", GUARD_ROLE_ATTACKER, GUARD_PISTOL_ROW},
                 {"informant0.dff", GUARD_ROLE_INFORMANT, GUARD_PISTOL_ROW},
                 {"m16guard0.dff", GUARD_ROLE_ATTACKER, GUARD_RIFLE_ROW},
                 {"nuke0.dff", GUARD_ROLE_SENTRY, GUARD_PISTOL_ROW},
                 {"spawnele0_elevator.dff", GUARD_ROLE_ELEVATOR, GUARD_PISTOL_ROW}};
    for (const auto& r : roles) {
        const GUARD* guard = GuardOf(r.file);
        ASSERT_NE(guard, nullptr) << r.file;
        EXPECT_EQ(guard->role, r.role) << r.file;
        EXPECT_EQ(guard->weapon.type, r.row) << r.file;
    }
    EXPECT_NE(GuardOf("spawnele0_elevator.dff")->elevator, nullptr) << "it rides the level's lift";
    ASSERT_TRUE(Step(30)) << Errors();
    EXPECT_EQ(GUARD::ElevatorGuardsDown(), 0) << "the lift's guard lives";
    for (int i = 0; i < g_Guards.count; ++i)
        EXPECT_EQ(static_cast<GUARD*>(g_Guards.data[i])->role & GUARD_ROLE_ALERTED, 0u) << "none has seen the player";
}

TEST_F(GuardsInGame, OnThePlantAGuardHearsTheShotFiresBackAndRisesWhereItFell) {
    ASSERT_NO_FATAL_FAILURE(StartPlant());
    player->OnPickup(kPickupPistol);
    ASSERT_TRUE(Step(60));
    ASSERT_EQ(player->currentSlot, kPistol);
    GUARD* guard = GuardOf("guard0.dff");
    ASSERT_NE(guard, nullptr);
    const RwV3d post = RwFrameGetMatrix(guard->frame)->pos;
    // Behind the guard, out of its view, facing away: it stays calm until the shot. (The
    // player comes from beyond its sight behind it: the guard looks where it saw him last.)
    // (A little to the side: a heading of exactly 0 asks for no turn.)
    const RwV3d far = {post.x + 3.0f, post.y, post.z + 12.0f + GUARD_SIGHT_RANGE};
    const RwV3d behind = {post.x + 3.0f, post.y, post.z + 12.0f};
    for (int frame = 0; frame < 30; ++frame) {
        PlacePlayer(frame < 10 ? far : behind, 0.0f);
        ASSERT_TRUE(Step(1)) << Errors();
    }
    ASSERT_EQ(guard->inWorld, 1u);
    ASSERT_EQ(guard->role & GUARD_ROLE_ALERTED, 0u);
    const float playerHealth = player->target.health;
    const int32_t rounds = guard->weapon.CurrentClip;
    float lowest = playerHealth;
    bool fired = false;
    for (int frame = 0; frame < 240 && !(fired && lowest < playerHealth); ++frame) {
        PlacePlayer(behind, 0.0f);
        if (frame == 2) player->FirePressed(0);
        if (frame == 10) player->FireReleased();
        ASSERT_TRUE(Step(1));
        if (frame == 3) {
            EXPECT_NE(guard->role & GUARD_ROLE_ALERTED, 0u) << "the shot alerted it";
        }
        fired = fired || guard->weapon.CurrentClip != rounds;
        if (player->target.health < lowest) lowest = player->target.health;
    }
    EXPECT_TRUE(fired) << "it turned and fired";
    EXPECT_LT(lowest, playerHealth) << "the guards' rounds hit the player";

    // The player walks round in front of it and shoots it down.
    player->invulnerable = 1;
    const int32_t kills = g_Profile.citizensKilled;
    PlayerWeapon& pistol = player->weapons[kPistol];
    const RwV3d front = {post.x, post.y, post.z - 6.0f};
    for (int frame = 0; frame < 400 && !guard->dead; ++frame) {
        PlacePlayer(front, 0.0f);
        if (frame % 20 == 2) player->FirePressed(0);
        if (frame % 20 == 10) player->FireReleased();
        if (pistol.CurrentClip == 0) pistol.CurrentClip = g_WeaponDefs[kPistol].AmmoPerClip;
        ASSERT_TRUE(Step(1));
    }
    ASSERT_EQ(guard->dead, 1u);
    EXPECT_EQ(g_Profile.citizensKilled, kills + 1) << "the player's kill counts";
    const RwV3d fell = RwFrameGetMatrix(guard->frame)->pos;
    guard->deathTimer = 1.0f;
    const int zombies = g_Zombies.count;
    ASSERT_TRUE(Step(90));
    ASSERT_EQ(g_Zombies.count, zombies + 1);
    const auto* risen = static_cast<const ZOMBIE*>(g_Zombies.data[g_Zombies.count - 1]);
    EXPECT_NE(std::string(risen->name).find("ZombieGuard"), std::string::npos) << risen->name;
    const RwV3d up = RwFrameGetMatrix(risen->frame)->pos;
    EXPECT_LT(std::hypot(up.x - fell.x, up.z - fell.z), 2.0f) << "where it fell";
    EXPECT_TRUE(LogHas("ZGuard Pos "));
}

}  // namespace
