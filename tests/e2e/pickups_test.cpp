// The placed pickups in the game on the sample tree: the level's object creation scans its
// pickup folders in their order, the player walking onto one collects it, and a restart from the save point brings it
// back.
#include <cstring>
#include <string>

#include "e2e/sample_game.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "game/level/props/pickups.h"
#include "game/play/player/player.h"

namespace {

// A save point of the first level with no ride or scene running: the player walks free.
constexpr int32_t kOnFootSavePoint = 6;
constexpr int32_t kPistolSlot = 2;

PICKUPS* FindPickup(const char* item) {
    for (int i = 0; i < g_Pickups.count; ++i)
        if (g_Pickups.data[i] && std::strcmp(g_Pickups.data[i]->folder, item) == 0) return g_Pickups.data[i];
    return nullptr;
}

}  // namespace

TEST_F(SampleGame, PlacedPickupsAreScannedCollectedAndBroughtBackByARestart) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kOnFootSavePoint));
    // Every pickup folder of the level holds a model, so that the scan reaches the last one.
    PICKUPS* pistol = FindPickup("pistol");
    ASSERT_NE(pistol, nullptr) << Errors();
    EXPECT_EQ(pistol->PickupKind, 10);
    EXPECT_EQ(pistol->kind, OBJECT_KIND_PICKUPS);
    ASSERT_NE(FindPickup("truckkey"), nullptr);
    ASSERT_NE(FindPickup("map3"), nullptr);
    EXPECT_EQ(FindPickup("map3")->mapNumber, 3);
    for (const char* item : {"moonshine", "jerky", "winch"})
        EXPECT_NE(FindPickup(item), nullptr) << item;
    EXPECT_FALSE(LogHas("CreatePickups:Could not find any Models at")) << Errors();

    // The player walks onto the pistol: it is his, and the pickup is gone.
    PLAYER* player = mode->player;
    ASSERT_NE(player, nullptr);
    // Until the start's input flush is over every frame puts the player back on his start.
    for (int frame = 0; frame < 30 && mode->flushInputRequest; ++frame)
        ASSERT_TRUE(Step(1, true)) << Errors();
    ASSERT_FALSE(mode->flushInputRequest);
    RwMatrix m = *RwFrameGetWorldMatrix(player->frame);
    const RwV3d at = RwFrameGetWorldMatrix(pistol->frame)->pos;
    m.pos = {at.x, at.y + 1.0f, at.z};
    player->SetTransform(&m);
    for (int i = 0; i < 30 && pistol->enabled; ++i)
        ASSERT_TRUE(Step(1)) << Errors();
    EXPECT_EQ(pistol->enabled, 0);
    EXPECT_EQ(player->weapons[kPistolSlot].owned, 1);

    // A restart from the save point puts the placed pickup back.
    ASSERT_EQ(mode->RestartFromSavePoint(), 1);
    ASSERT_TRUE(Step(2)) << Errors();
    EXPECT_EQ(pistol->enabled, 1);
}
