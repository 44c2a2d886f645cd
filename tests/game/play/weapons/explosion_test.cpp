/*
 * Sets off the area explosion around a landed pork chop and checks who is hurt and what is
 * removed. AreaExplosion takes no arguments: it works from g_LandedPorkChop, the target lists and
 * the weapon's row in g_WeaponDefs, so a test fills these first. The outcome is read from the
 * targets and from the events the fixture records.
 */
#include <gtest/gtest.h>

#include "engine/world/plugins/rw_body_plugin.h"
#include "platform/physics/rwp_body.h"
#include "tests/game/play/weapons/weapon_fixture.h"

namespace {

class ExplosionTest : public WeaponTest {};

TEST_F(ExplosionTest, WithoutALandedPorkChopNothingExplodes) {
    EXPECT_EQ(AreaExplosion(), 0);
    EXPECT_TRUE(events().empty()) << "no sound, no effect";
}

TEST_F(ExplosionTest, ThePorkChopExplodesWithRow29SparingGoats) {
    g_WeaponDefs[WEAPON_AREA_EXPLOSION].AoESize = 10.0f;
    g_WeaponDefs[WEAPON_AREA_EXPLOSION].Damage = 25.0f;
    g_LandedPorkChop = AddBox({0.0f, 0.0f, 10.0f}, {0.2f, 0.2f, 0.2f}, false);
    TargetRecord* goat = AddTarget(&g_CreatureTargets, AddBox({2.0f, 0.0f, 10.0f}, {0.5f, 0.5f, 0.5f}), 80, 30.0f);
    // Goat and zombie both stand 2 units from the chop, well inside the radius of 10, so only
    // their kinds, 80 and 64, can explain the different outcome.
    TargetRecord* zombie = AddTarget(&g_CreatureTargets, AddBox({-2.0f, 0.0f, 10.0f}, {0.5f, 0.5f, 0.5f}), 64, 30.0f);
    MakeUniverse();
    OBJECT* barrel = AddPropObject({0.0f, 3.0f, 10.0f}, TARGET_KIND_BARREL, 20.0f);
    barrel->frame = RwClumpGetFrame(barrel->clump);
    barrel->mass = 1.0f;
    ASSERT_EQ(barrel->CreatePhysicsBox(0, 0, nullptr), 1);
    ASSERT_NE(barrel->body, nullptr);
    // The body has to be in the physics world beforehand, or the null check after the explosion
    // would prove nothing.
    ASSERT_NE(barrel->body->world, nullptr);

    EXPECT_EQ(AreaExplosion(), 1);
    EXPECT_EQ(g_LandedPorkChop, nullptr) << "the chop is consumed";
    EXPECT_EQ(goat->health, 30.0f) << "goats take no area damage";
    // 30 - 25 = 5: the full damage arrives at a distance of 2, with no fall-off.
    EXPECT_EQ(zombie->health, 5.0f);
    EXPECT_EQ(zombie->lastWeapon, WEAPON_AREA_EXPLOSION);
    EXPECT_EQ(Count("blood", EFFECT_SYSTEM_IMPACT), 1);
    EXPECT_EQ(barrel->target.destroyed, 1);
    EXPECT_EQ(RwClumpGetWorld(barrel->clump), nullptr) << "out of the render world";
    EXPECT_EQ(barrel->body->world, nullptr) << "out of the kit world";
    EXPECT_EQ(Count("removedecals"), 1) << "its decals go";
    EXPECT_EQ(g_ExplodedObjects.count, 0);
    const Event* sound = Find("sound");
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->ptr, mode_->explosionSound);
    EXPECT_EQ(sound->id, 1) << "restarted";
}

}  // namespace
