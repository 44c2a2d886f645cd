// Shared set-up of the player tests: the prop tests' scene with a physics universe, a flat
// ground collision world at y = 0 over [-50, 50], a default profile, and a helper that
// creates the player on a start matrix or the level's start files.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/player_profile.h"
#include "engine/core/rw_matrix.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "platform/physics/rwp_body.h"
#include "support/coll_fixture.h"
#include "support/level_scene_models.h"
#include "tests/game/level/props/prop_fixture.h"

class PlayerTest : public PropTest {
protected:
    void SetUp() override {
        PropTest::SetUp();
        MakeUniverse();
        ground_ = FlatWorld(0.0f);
        ASSERT_NE(ground_, nullptr);
        scene_.collisionWorld = ground_;
        ResetProfile(&g_Profile);
        g_Profile.drunkenness = 0.0f;
        g_Profile.health = PLAYER_MAX_HEALTH;
        g_Profile.difficulty = 2;
        g_GameMode = nullptr;
        LevelLinkRecorder::calls().clear();
    }
    void TearDown() override {
        PropTest::TearDown();
        scene_.collisionWorld = nullptr;
        scene_.waterWorld = nullptr;
        for (RwWorld* world : {ground_, water_})
            if (world) RwWorldDestroy(world);
    }

    // A flat world facing up at the height, over [-50, 50].
    static RwWorld* FlatWorld(float y) {
        const std::vector<std::array<RwV3d, 3>> triangles = {
            {{{-50, y, -50}, {-50, y, 50}, {50, y, 50}}},
            {{{-50, y, -50}, {50, y, 50}, {50, y, -50}}},
        };
        return CollReadWorld(CollWorldBody(triangles, 8));
    }
    void AddWater(float y) {
        water_ = FlatWorld(y);
        scene_.waterWorld = water_;
    }

    // The player created from the level folder, on the given start matrix (placed on the
    // ground) or, with null, on the level's start files.
    PLAYER* MakePlayer(const RwMatrix* start) {
        auto* player = new PLAYER(&scene_);
        EXPECT_EQ(player->Create(LevelFolder().c_str(), "player", 0, start), 1);
        return player;
    }
    // The player standing on the ground at the position, facing +z.
    PLAYER* MakePlayerAt(const RwV3d& position) {
        RwMatrix start;
        RwMatrixSetIdentity(&start);
        start.pos = position;
        return MakePlayer(&start);
    }
    static RwV3d Position(PLAYER* player) { return RwFrameGetMatrix(player->frame)->pos; }
    std::string TobrinFolder() const { return tree_.Path("Models/Tobrin"); }

    RwWorld* ground_ = nullptr;
    RwWorld* water_ = nullptr;
    ScopedValue<PlayerProfile> profile_{g_Profile};
    ScopedValue<GAMEMODE*> mode_{g_GameMode};
};
