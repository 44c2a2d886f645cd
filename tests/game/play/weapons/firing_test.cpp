/*
 * Fires weapons along a ray or a blow and checks the damage, effects and sounds that follow.
 * Player shots go through FireWeapon, shots of anyone else through FireWeaponAt, and blows through
 * MeleeStrike; the tests compare what the three do with the same kind of target. Each test places
 * boxes in front of the shooter, adjusts rows of g_WeaponDefs where the defaults do not fit, and
 * reads the result from target health and the recorded events. Unless changed, a row does 2 damage
 * over a distance of 100.
 */
#include <gtest/gtest.h>

#include "tests/game/play/weapons/weapon_fixture.h"

namespace {

class FiringTest : public WeaponTest {};

TEST_F(FiringTest, ShotAtTheWallMarksItWithDustSparksDecalAndHardSound) {
    PlayerWeapon pistol = Shooter(2);
    EXPECT_EQ(player_->FireWeapon(&pistol), 1);
    const Event* decal = Find("decal", DECAL_TEXTURE_BULLET);
    ASSERT_NE(decal, nullptr) << "a bullet hole on the wall";
    EXPECT_NEAR(decal->at.z, kWallZ, 1e-3f) << "the world point lies on the wall";
    EXPECT_EQ(Count("particle", PARTICLE_DEF_DUST), 1);
    EXPECT_EQ(Count("particle", PARTICLE_DEF_SPARKS), 1);
    EXPECT_EQ(Sounds(mode_->rangedHardSound), 1);
    EXPECT_EQ(Count("tracer", PARTICLE_DEF_TRACER), 1) << "row default HasTracer 1";
}

TEST_F(FiringTest, FistsLeaveNoDecalSparkOrBlood) {
    AddTarget(&g_CreatureTargets, AddBox({0.0f, 0.0f, 10.0f}, {1.0f, 1.0f, 1.0f}), 64, 100.0f);
    AddTarget(&g_PropTargets, AddBox({5.0f, 0.0f, 10.0f}, {1.0f, 1.0f, 1.0f}), 40, 100.0f);
    // The three positions face the creature at x = 0, the prop at x = 5 and, at x = -20, nothing
    // but the wall, so each kind of surface gets a blow.
    for (const RwV3d& at : {RwV3d{0.0f, 0.0f, 0.0f}, RwV3d{5.0f, 0.0f, 0.0f}, RwV3d{-20.0f, 0.0f, 0.0f}}) {
        PlayerWeapon fists = Shooter(WEAPON_FISTS, at);
        player_->FireWeapon(&fists);
    }
    EXPECT_EQ(Count("decal") + Count("atomicdecal"), 0);
    EXPECT_EQ(Count("particle", PARTICLE_DEF_SPARKS), 0);
    EXPECT_EQ(Count("blood"), 0);
    // Without this check the zero counts above would also pass if no blow had landed at all.
    EXPECT_GT(Count("particle", PARTICLE_DEF_DUST), 0) << "dust still rises";
}

TEST_F(FiringTest, HeadshotWithinReachOfTheHeadKillsWhateverTheDamage) {
    struct Case {
        float headY;  // the head atomic's origin; the hit lands at y = 0 on the front face
        bool headshot;
    };
    // The head lies at z = 9.5, the same depth as the body's front face, so its distance from the
    // hit is just the size of headY. Above the hit 0.08 still counts and 0.20 does not; below it
    // 0.05 counts and 0.30 does not.
    for (const Case& c : {Case{-0.05f, true}, Case{0.08f, true}, Case{-0.30f, false}, Case{0.20f, false}}) {
        events().clear();
        RwClump* body = AddBox({0.0f, 0.0f, 10.0f}, {0.5f, 0.5f, 0.5f});
        RwClump* head = AddBox({0.0f, c.headY, 9.5f}, {0.01f, 0.01f, 0.01f});
        // The head serves only as a position to measure from. Out of the world it cannot stop the
        // ray, so the shot meets the body.
        RwWorldRemoveClump(scene_.world, head);
        TargetRecord* target = AddTarget(&g_CreatureTargets, body, 64, 100.0f);
        target->headAtomic = GetFirstAtomic(head);
        PlayerWeapon pistol = Shooter(2);
        player_->FireWeapon(&pistol);
        EXPECT_EQ(pistol.headshot, c.headshot ? 1 : 0) << "head at y " << c.headY;
        if (c.headshot) {
            EXPECT_EQ(target->health, HEADSHOT_HEALTH);
            EXPECT_EQ(target->hitState[TARGET_STATE_HEADSHOT_KILL], 1);
            ASSERT_NE(Find("blood"), nullptr);
            EXPECT_EQ(Find("blood")->value, 20.0f) << "a headshot bleeds more";
        } else {
            EXPECT_EQ(target->health, 98.0f) << "row default Damage 2";
        }
        EXPECT_EQ(Sounds(mode_->rangedSoftSound), 1);
        // The body has to go before the next round, or it would stand in the way of the next shot
        // and the new target would not be the one hit.
        RwWorldRemoveClump(scene_.world, body);
        ClearTargets();
    }
}

TEST_F(FiringTest, ShotgunDamageFallsOffOverTheWholeShotLength) {
    // The creature's front face at z = 50 x 0.5 = 25 of a 50-unit... the row's distance is
    // 100 and no wall stands before it here, so half length is z = 50: the wall itself.
    // Shorten the row so that the creature stands at half its length and nothing else.
    g_WeaponDefs[WEAPON_PUMP_SHOTGUN].ShootDistance = 40.0f;
    // The front face is at z = 21 - 1 = 20, half of the 40 units. A linear fall to zero would take
    // 4 health there; the expected loss is 8 x 0.25 = 2, which leaves 98.
    g_WeaponDefs[WEAPON_PUMP_SHOTGUN].Damage = 8.0f;
    TargetRecord* target = AddTarget(&g_CreatureTargets, AddBox({0.0f, 0.0f, 21.0f}, {1.0f, 1.0f, 1.0f}), 64, 100.0f);
    PlayerWeapon shotgun = Shooter(WEAPON_PUMP_SHOTGUN);
    player_->FireWeapon(&shotgun);
    EXPECT_NEAR(target->health, 100.0f - 8.0f * 0.25f, 1e-3f) << "a quarter of Damage at half length";
    // The tracers are counted per ray, while the health above shows a single reduced hit and not
    // one for each ray.
    EXPECT_EQ(Count("tracer", PARTICLE_DEF_TRACER), SHOTGUN_RAYS);
}

TEST_F(FiringTest, ShotgunRetriesSidewaysAndStopsAtTheFirstHit) {
    // Nothing straight ahead: the wall is 50 away, so the spread is 2 x 0.5 = 1. The first
    // retry goes to -right (x = -1), the second to +right, then down and up.
    struct Case {
        RwV3d centre;
        bool hit;
    };
    for (const Case& c :
         {Case{{-1.0f, 0.0f, 45.0f}, true}, Case{{1.0f, 0.0f, 45.0f}, true}, Case{{0.0f, -1.0f, 45.0f}, true},
          Case{{0.0f, 1.0f, 45.0f}, true}, Case{{3.0f, 0.0f, 45.0f}, false}}) {
        // With a half size of 0.3, boxes one unit off the axis leave the middle free, so the
        // straight shot passes between the pair and only a retry can hit. At x = 3 the box starts
        // at 2.7, beyond the spread of 1.
        TargetRecord* target = AddTarget(&g_CreatureTargets, AddBox(c.centre, {0.3f, 0.3f, 0.3f}), 64, 100.0f);
        TargetRecord* second =
            AddTarget(&g_CreatureTargets, AddBox({-c.centre.x, -c.centre.y, 45.0f}, {0.3f, 0.3f, 0.3f}), 64, 100.0f);
        PlayerWeapon shotgun = Shooter(WEAPON_DOUBLE_BARREL);
        player_->FireWeapon(&shotgun);
        const bool firstHit = target->health < 100.0f;
        const bool secondHit = second->health < 100.0f;
        // Either box may take the hit, because the target and its mirror image lie on opposite
        // sides and the order of the retries decides. For the target at x = 1 the first retry
        // already meets the second box at x = -1.
        EXPECT_EQ(firstHit || secondHit, c.hit) << "target at " << c.centre.x << "," << c.centre.y;
        EXPECT_FALSE(firstHit && secondHit) << "the retries stop at the first hit";
        for (RwClump* clump : {target->clump, second->clump})
            RwWorldRemoveClump(scene_.world, clump);
        ClearTargets();
    }
}

TEST_F(FiringTest, PlayerShotEmptyingABarrelBlowsItUpWithDynamiteAreaDamage) {
    g_WeaponDefs[WEAPON_DYNAMITE].AoESize = 6.0f;
    g_WeaponDefs[WEAPON_DYNAMITE].Damage = 30.0f;
    // Health 2 against the pistol's damage of 2 leaves exactly 0, so reaching zero is enough to
    // blow the barrel up.
    OBJECT* barrel = AddPropObject({0.0f, 0.0f, 10.0f}, TARGET_KIND_BARREL, 2.0f);
    // This box spans x from 2.5 to 3.5, clear of the pistol's ray at x = 0, so only the explosion
    // can hurt it. It is 3 units from the barrel, inside the radius of 6, and the other creature
    // at 30 is outside.
    TargetRecord* near = AddTarget(&g_CreatureTargets, AddBox({3.0f, 0.0f, 10.0f}, {0.5f, 0.5f, 0.5f}), 64, 100.0f);
    TargetRecord* far = AddTarget(&g_CreatureTargets, AddBox({30.0f, 0.0f, 10.0f}, {0.5f, 0.5f, 0.5f}), 64, 100.0f);
    PlayerWeapon pistol = Shooter(2);
    player_->FireWeapon(&pistol);
    EXPECT_EQ(RwClumpGetWorld(barrel->clump), nullptr) << "the barrel left the world";
    EXPECT_EQ(barrel->enabled, 0);
    EXPECT_EQ(Count("removedecals"), 1) << "its decals went with it";
    EXPECT_EQ(Sounds(mode_->explosionSound), 1);
    EXPECT_EQ(Count("effect13", EFFECT_SYSTEM_EXPLOSION), 1);
    EXPECT_EQ(near->health, 70.0f) << "row 10's Damage inside row 10's AoESize";
    EXPECT_EQ(near->lastWeapon, WEAPON_DYNAMITE);
    EXPECT_EQ(far->health, 100.0f);
}

TEST_F(FiringTest, BlowsAndNonPlayerShotsDoNotBlowUpBarrels) {
    OBJECT* shot = AddPropObject({0.0f, 0.0f, 10.0f}, TARGET_KIND_BARREL, 2.0f);
    PlayerWeapon guard = Shooter(2);
    // The same pistol and barrel health as in the player's case; only the function that fires
    // differs. The barrel is emptied but stays in the world.
    FireWeaponAt(&guard, nullptr);
    EXPECT_LE(shot->target.health, 0.0f);
    EXPECT_NE(RwClumpGetWorld(shot->clump), nullptr) << "a guard's shot does not explode it";

    // Ten units to the side of the first barrel, so that the bat can reach only this one.
    OBJECT* hit = AddPropObject({10.0f, 0.0f, 1.0f}, TARGET_KIND_BARREL, 2.0f);
    PlayerWeapon bat = Shooter(WEAPON_BAT, {10.0f, -3.0f, 1.0f});  // the blow goes up its length
    EXPECT_EQ(MeleeStrike(&bat), 1);
    EXPECT_LE(hit->target.health, 0.0f);
    EXPECT_NE(RwClumpGetWorld(hit->clump), nullptr) << "a blow does not explode it";
    EXPECT_EQ(Sounds(mode_->explosionSound), 0);
}

TEST_F(FiringTest, WaterSplashesAndIsNeverDamaged) {
    // Water is registered as a prop target with health of its own, so the unchanged 50 comes from
    // its kind and not from a missing record.
    TargetRecord* water =
        AddTarget(&g_PropTargets, AddBox({0.0f, 0.0f, 10.0f}, {5.0f, 5.0f, 0.1f}), TARGET_KIND_WATER, 50.0f);
    PlayerWeapon rifle = Shooter(3);
    player_->FireWeapon(&rifle);
    EXPECT_EQ(water->health, 50.0f);
    EXPECT_EQ(Count("effect13", EFFECT_SYSTEM_WATER_SPLASH), 1);
    EXPECT_EQ(Sounds(mode_->waterShotSound), 1);
    EXPECT_EQ(Count("atomicdecal"), 0);
}

TEST_F(FiringTest, NonPlayerShotMeetingThePlayersWeaponModelHurtsThePlayer) {
    player_->target.health = 100.0f;
    player_->currentSlot = 2;
    Actor gun(&scene_);
    gun.clump = AddBox({0.0f, 0.0f, 10.0f}, {0.5f, 0.5f, 0.5f});
    gun.sharedClump = 1;
    // The model must sit in the slot that currentSlot names. No target record is added for it: the
    // hit reaches the player through the weapon model alone.
    player_->weapons[2].actor = &gun;
    PlayerWeapon guard = Shooter(2);
    FireWeaponAt(&guard, nullptr);
    // The actor is a local variable, so the slot must let go of it before the test ends. Its clump
    // pointer is cleared too, so that the actor is destroyed without one.
    player_->weapons[2].actor = nullptr;
    gun.clump = nullptr;
    EXPECT_EQ(player_->target.health, 98.0f);
    EXPECT_EQ(Count("blood"), 1);
    EXPECT_EQ(Count("sound"), 0) << "non-player hits are silent";
}

TEST_F(FiringTest, NonPlayerFlameHurtsOnceASecond) {
    TargetRecord* target = AddTarget(&g_CreatureTargets, AddBox({0.0f, 0.0f, 10.0f}, {1.0f, 1.0f, 1.0f}), 64, 100.0f);
    PlayerWeapon dragonfly = Shooter(WEAPON_FLAME);
    // The waiting time is kept in the weapon instance, so all three bursts must come from the same
    // one. Health goes 100, 98, 98, 96, while every burst still shows its effect.
    FireWeaponAt(&dragonfly, nullptr);
    FireWeaponAt(&dragonfly, nullptr);
    EXPECT_EQ(target->health, 98.0f) << "the second burst within the second does no harm";
    EXPECT_EQ(dragonfly.flameTimer, FLAME_INTERVAL);
    dragonfly.flameTimer = 0.0f;  // the shooter's clock ran a second
    FireWeaponAt(&dragonfly, nullptr);
    EXPECT_EQ(target->health, 96.0f);
    EXPECT_EQ(Count("burst", EFFECT_BURST_FLAME), 3) << "flames burst instead of tracers";
}

TEST_F(FiringTest, MeleeStrikeAnswersZeroOnAMissAndStopsTheSwingSoundOnAHit) {
    PlayerWeapon bat = Shooter(WEAPON_BAT);
    g_WeaponDefs[WEAPON_BAT].ShootDistance = 2.0f;
    // The sound is set before the miss as well, so the zero count of stops there means that a miss
    // leaves a swing sound running.
    bat.shootSound = reinterpret_cast<SoundRecord*>(&soundMarks_[0]);
    EXPECT_EQ(MeleeStrike(&bat), 0);
    EXPECT_EQ(Count("stop"), 0);
    // The blow runs along +y. The box begins at y = 1.5 - 0.3 = 1.2, within the reach of 2.
    TargetRecord* target = AddTarget(&g_CreatureTargets, AddBox({0.0f, 1.5f, 0.0f}, {0.3f, 0.3f, 0.3f}), 64, 10.0f);
    EXPECT_EQ(MeleeStrike(&bat), 1);
    EXPECT_EQ(target->health, 8.0f);
    EXPECT_EQ(Sounds(mode_->meleeSoftSound), 1);
    EXPECT_EQ(Count("stop"), 1);
}

TEST_F(FiringTest, AimRayFindsCreaturesOnlyWithinRange) {
    player_->currentSlot = 2;
    PlayerWeapon aimed = Shooter(2);
    // AimRayHitsCreature takes no weapon, so the one to test is copied into the player's current
    // slot. Later changes must go to the slot, not to the local copy.
    player_->weapons[2] = aimed;
    player_->weapons[2].headshot = 1;
    AddTarget(&g_CreatureTargets, AddBox({0.0f, 0.0f, 20.0f}, {1.0f, 1.0f, 1.0f}), 64, 10.0f);
    EXPECT_EQ(AimRayHitsCreature(), 1);
    EXPECT_EQ(player_->weapons[2].headshot, 0) << "the aim clears the headshot every frame";
    // The creature's front face is at z = 19: within the default 100, but out of reach at 10.
    g_WeaponDefs[2].ShootDistance = 10.0f;
    EXPECT_EQ(AimRayHitsCreature(), 0);
    player_->weapons[2] = PlayerWeapon{};
}

}  // namespace
