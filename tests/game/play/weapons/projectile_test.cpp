/*
 * Throws projectiles from a bare shooter at the origin and checks how they fly, steer, leave
 * trails, land and expire. A test fills in a PlayerWeapon, hands it to SpawnProjectile and moves
 * time forward with explicit UpdateProjectiles steps, so that positions can be worked out by hand.
 * Results are read from the global g_Projectiles and from the calls the fixture's recorder logged.
 * An expired projectile leaves the array, so its position has to be read before the step that ends
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/effects/effect_index.h"
#include "tests/game/play/weapons/weapon_fixture.h"
#include "tests/support/weapon_models.h"

namespace {

class ProjectileTest : public WeaponTest {
protected:
    PlayerWeapon Thrower(int32_t type, const RwV3d& aimPoint) {
        PlayerWeapon weapon = Shooter(type);
        weapon.aimPoint = aimPoint;
        return weapon;
    }
    // Relies on new projectiles being appended, so the last entry is the newest; the pointer is
    // good until that projectile is removed.
    Projectile* Last() const { return g_Projectiles.count ? g_Projectiles.data[g_Projectiles.count - 1] : nullptr; }
    RwV3d Where(const Projectile* p) const { return RwFrameGetWorldMatrix(p->frame)->pos; }
};

TEST_F(ProjectileTest, ALobAt21UnitsFliesOneSecondOnItsArc) {
    // d = 21 with the direction's y 0.6: the arc peaks 3.6 above the line at half time.
    PlayerWeapon dynamite = Thrower(WEAPON_DYNAMITE, {0.0f, 12.6f, 16.8f});
    ASSERT_EQ(SpawnProjectile(&dynamite, nullptr), 1);
    Projectile* p = Last();
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->flightTime, 1.0f);
    EXPECT_FLOAT_EQ(p->arcHeight, 3.6f);
    UpdateProjectiles(0.5f);
    const RwV3d half = Where(p);
    EXPECT_NEAR(half.y, 6.3f + 3.6f, 1e-3f);
    EXPECT_NEAR(half.z, 8.4f, 1e-3f);
    UpdateProjectiles(0.5f);
    EXPECT_NEAR(Where(p).z, 16.8f, 1e-3f) << "at the aim point when the flight time is up";
    EXPECT_EQ(g_Projectiles.count, 1);
    // After 0.5 + 0.5 = 1.0 s the projectile is still in the array; it takes a step past the
    // flight time to end it.
    UpdateProjectiles(0.01f);
    EXPECT_EQ(g_Projectiles.count, 0) << "it expires";
    EXPECT_EQ(Count("effect13", EFFECT_SYSTEM_EXPLOSION), 1);
}

TEST_F(ProjectileTest, AThrowAtItsOwnStartPointExpiresAtOnce) {
    PlayerWeapon jug = Thrower(WEAPON_MOONSHINE, {0.0f, 0.0f, 0.0f});
    ASSERT_EQ(SpawnProjectile(&jug, nullptr), 1);
    // A throw of length zero ends on a step of 0 seconds, whereas the lob above outlives the exact
    // end of its flight time.
    UpdateProjectiles(0.0f);
    EXPECT_EQ(g_Projectiles.count, 0);
    EXPECT_EQ(Count("effect13", EFFECT_SYSTEM_EXPLOSION), 1);
}

TEST_F(ProjectileTest, HomingSteersBy003ForWeapon19And015Otherwise) {
    OBJECT* target = AddPropObject({10.0f, 0.0f, 0.0f}, 40, 10.0f);
    // AddPropObject leaves the object's own frame unset, so it is pointed at the clump's frame
    // before the object serves as a homing target.
    target->frame = RwClumpGetFrame(target->clump);
    for (const auto& [type, share] : {std::pair{WEAPON_HOMING_SLOW, 0.03f}, std::pair{WEAPON_HOMING, 0.15f}}) {
        PlayerWeapon weapon = Shooter(type);
        ASSERT_EQ(SpawnProjectile(&weapon, target), 1);
        Projectile* p = Last();
        // The step is short enough that the target still lies almost exactly along +x from the
        // projectile.
        UpdateProjectiles(0.001f);
        ASSERT_EQ(Last(), p);
        // The flight starts along +z and gains the share along +x, giving a ratio of 0.03 or 0.15.
        // A blend that also shrank the old direction would give 0.03 / 0.97 = 0.0309, which the
        // tolerance rejects.
        EXPECT_NEAR(p->velocity.x / p->velocity.z, share, 1e-4f) << "weapon " << type;
        ClearProjectiles();
    }
}

TEST_F(ProjectileTest, AHomingTargetThatIsDeletedIsDropped) {
    OBJECT* target = AddPropObject({10.0f, 0.0f, 0.0f}, 40, 10.0f);
    target->frame = RwClumpGetFrame(target->clump);
    PlayerWeapon weapon = Shooter(WEAPON_HOMING);
    ASSERT_EQ(SpawnProjectile(&weapon, target), 1);
    // The projectile in flight was given this pointer, so the next update must not follow it.
    delete target;
    UpdateProjectiles(0.001f);
    ASSERT_EQ(g_Projectiles.count, 1);
    EXPECT_EQ(Last()->homingTarget, nullptr);
    EXPECT_EQ(Last()->velocity.x, 0.0f) << "flies on straight";
}

TEST_F(ProjectileTest, AtDensityZeroOnlyTheFallingProjectilesLeaveTrails) {
    // These overrides last for this test: the next SetUp installs the whole recorder table again.
    g_WeaponCalls.particleDensity = [] { return 0.0f; };
    g_WeaponCalls.emissionTick = [] { return 1; };
    struct Case {
        int32_t type;
        int32_t trail;
    };
    for (const Case& c : {Case{WEAPON_BOSS, 31}, Case{WEAPON_SPIT, 24}, Case{WEAPON_SPRAY, 27}, Case{WEAPON_HOMING, -1},
                          Case{WEAPON_DYNAMITE, -1}}) {
        // Events pile up across the loop, so they are cleared to keep one weapon's particles out
        // of the next one's counts.
        events().clear();
        PlayerWeapon weapon = Thrower(c.type, {0.0f, 0.0f, 20.0f});
        ASSERT_EQ(SpawnProjectile(&weapon, nullptr), 1);
        UpdateProjectiles(0.01f);
        // The guard is needed because Count takes a negative id to mean any id, so a trail of -1
        // would count all particles.
        if (c.trail >= 0) {
            EXPECT_GT(Count("particle", c.trail), 0) << "weapon " << c.type;
        }
        EXPECT_EQ(Count("particle", PARTICLE_DEF_TRAIL), 0) << "weapon " << c.type;
        ClearProjectiles();
    }
}

TEST_F(ProjectileTest, ALandingPorkChopReplacesTheOneLyingAndClearingDestroysIt) {
    ASSERT_TRUE(WritePorkChopModel(tree_.Path("Models")));
    RwClump* landed[2] = {};
    for (RwClump*& chop : landed) {
        // The straight line to the aim point crosses the floor at y = -20, two thirds of the way
        // down to y = -30.
        PlayerWeapon bait = Thrower(WEAPON_PORKCHOP, {0.0f, -30.0f, 10.0f});  // below the floor
        ASSERT_EQ(SpawnProjectile(&bait, nullptr), 1);
        // Bounded to 100 steps of 0.05 s, so a chop that fails to land ends in a failed assertion
        // and not in an endless loop.
        for (int frame = 0; frame < 100 && g_Projectiles.count; ++frame)
            UpdateProjectiles(0.05f);
        ASSERT_EQ(g_Projectiles.count, 0);
        chop = g_LandedPorkChop;
        ASSERT_NE(chop, nullptr);
        const float y = RwFrameGetWorldMatrix(RwClumpGetFrame(chop))->pos.y;
        EXPECT_GE(y, kFloorY) << "resting where its path met the floor";
        EXPECT_LT(y, kFloorY + 2.0f);
    }
    // Compares addresses alone; the first chop has been replaced by now, so landed[0] must not be
    // dereferenced.
    EXPECT_NE(landed[0], landed[1]) << "the new chop took the old one's place";
    EXPECT_EQ(Count("effect13"), 0) << "a chop does not explode";
    ClearProjectiles();
    EXPECT_EQ(g_LandedPorkChop, nullptr);
}

TEST_F(ProjectileTest, AWaterHitSplashesAndStillDealsAreaDamage) {
    g_WeaponDefs[WEAPON_DYNAMITE].AoESize = 6.0f;
    g_WeaponDefs[WEAPON_DYNAMITE].Damage = 10.0f;
    // The box reaches from z = 7 to z = 13, so the throw along z meets the water before its aim
    // point.
    AddTarget(&g_PropTargets, AddBox({0.0f, 0.0f, 10.0f}, {3.0f, 3.0f, 3.0f}), TARGET_KIND_WATER, 10.0f);
    // Spans x = 1.5 to 2.5, beside the flight path, so the projectile cannot hit it directly. Its
    // centre is about 2.8 units from the water's near face at z = 7, well within the area size of
    // 6.
    TargetRecord* zombie = AddTarget(&g_CreatureTargets, AddBox({2.0f, 0.0f, 5.0f}, {0.5f, 0.5f, 0.5f}), 64, 30.0f);
    PlayerWeapon dynamite = Thrower(WEAPON_DYNAMITE, {0.0f, 0.0f, 10.0f});
    ASSERT_EQ(SpawnProjectile(&dynamite, nullptr), 1);
    for (int frame = 0; frame < 100 && g_Projectiles.count; ++frame)
        UpdateProjectiles(0.02f);
    const Event* splash = Find("effect13", EFFECT_SYSTEM_WATER_SPLASH);
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->value, 1.0f) << "the projectile's splash comes first";
    EXPECT_EQ(Count("effect13", EFFECT_SYSTEM_EXPLOSION), 0);
    EXPECT_EQ(Sounds(mode_->waterExplosionSound), 1);
    // 30 - 10 = 20: the full damage arrives, with no loss over the distance.
    EXPECT_EQ(zombie->health, 20.0f) << "the area damage still goes off";
}

TEST_F(ProjectileTest, TypesWithoutProjectileAndLoadsWithoutBodyAreRefused) {
    PlayerWeapon pistol = Shooter(2);
    EXPECT_EQ(SpawnProjectile(&pistol, nullptr), 0);
    PlayerWeapon catapult = Thrower(WEAPON_CATAPULT, {0.0f, 0.0f, 20.0f});
    catapult.carriedClump = AddBox({0.0f, 0.0f, 2.0f}, {0.5f, 0.5f, 0.5f});
    catapult.heldAtomic = GetFirstAtomic(catapult.carriedClump);
    EXPECT_EQ(SpawnProjectile(&catapult, nullptr), 0);
    EXPECT_EQ(g_Projectiles.count, 0);
    EXPECT_NE(RwClumpGetWorld(catapult.carriedClump), nullptr) << "the load stays as it was";
}

TEST_F(ProjectileTest, Weapon20FliesWithoutTheModelNothingLoads) {
    PlayerWeapon lob = Thrower(WEAPON_LOBBED, {0.0f, 0.0f, 21.0f});
    ASSERT_EQ(SpawnProjectile(&lob, nullptr), 1);
    EXPECT_EQ(Last()->modelClump, nullptr);
    EXPECT_EQ(Count("burst", EFFECT_BURST_GRENADE_RETICLE), 1) << "the landing point is shown";
    UpdateProjectiles(0.5f);
    ASSERT_EQ(g_Projectiles.count, 1);
    // Half of 21 units after half a second, the same one-second flight as the lob of 21 units; y
    // is left out because the arc changes it.
    EXPECT_NEAR(Where(Last()).z, 10.5f, 1e-3f);
}

TEST_F(ProjectileTest, RemoveProjectilesOfTypeAsksOrRemoves) {
    for (int32_t type : {WEAPON_CROSSBOW, WEAPON_CROSSBOW, WEAPON_HOMING}) {
        PlayerWeapon weapon = Shooter(type);
        ASSERT_EQ(SpawnProjectile(&weapon, nullptr), 1);
    }
    // With 0 the call just asks: the answer is 1 although two crossbow projectiles are flying, so
    // it is a yes and not a count.
    EXPECT_EQ(RemoveProjectilesOfType(WEAPON_CROSSBOW, 0), 1);
    EXPECT_EQ(RemoveProjectilesOfType(WEAPON_LIGHTER_CROSSBOW, 0), 0);
    // With 1 both crossbow projectiles go and the result is 0; the homing one is what remains in
    // the count below.
    EXPECT_EQ(RemoveProjectilesOfType(WEAPON_CROSSBOW, 1), 0);
    EXPECT_EQ(g_Projectiles.count, 1);
    EXPECT_EQ(RemoveProjectilesOfType(WEAPON_CROSSBOW, 0), 0);
}

}  // namespace
