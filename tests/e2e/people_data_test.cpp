// The farm family's and the townspeople's sample data as the game takes it up at a level
// start: the game mode's voice sets of both and the shots of their weapons, and the weapon
// table's rows of the pistol and the rifle with the timing their weapon steps read.
#include "e2e/sample_game.h"
#include "game/play/gamemode.h"
#include "game/play/weapons/weapon_def.h"
#include "tools/sample_data/sample_people.h"

namespace {

// A game on the first level past its opening scene, on foot.
constexpr int32_t kSavePoint = 4;
// The game mode's voice sets of the townspeople and the farm family.
constexpr int kTownsfolkMen = 0;
constexpr int kTownsfolkWomen = 1;
constexpr int kGrubwellsSlim = 2;
constexpr int kGrubwellsFat = 3;
// The creature weapon sounds of weapon folders 2 (pistol) and 3 (rifle).
constexpr int kPistolSounds = 0;
constexpr int kRifleSounds = 1;

class PeopleData : public SampleGame {};

}  // namespace

TEST_F(PeopleData, TheLevelStartLoadsTheirVoicesWeaponSoundsAndWeaponRows) {
    ASSERT_NO_FATAL_FAILURE(StartOrFail(1, kSavePoint));
    ASSERT_TRUE(Step(2)) << Errors();

    const struct {
        int set;
        int greet1, greet2;
        bool death;
    } sets[] = {{kTownsfolkMen, 3, 2, true},
                {kTownsfolkWomen, 3, 2, true},
                {kGrubwellsSlim, 3, 0, false},
                {kGrubwellsFat, 3, 0, false}};
    for (const auto& s : sets) {
        SCOPED_TRACE(s.set);
        const VoiceSet& voices = mode->voiceSets[s.set];
        EXPECT_EQ(voices.greet1Count, s.greet1);
        EXPECT_EQ(voices.greet2Count, s.greet2);
        EXPECT_NE(voices.defend, nullptr);
        EXPECT_EQ(voices.death != nullptr, s.death);
    }
    for (const int weapon : {kPistolSounds, kRifleSounds}) {
        EXPECT_NE(mode->creatureShoot[weapon], nullptr) << weapon;
        EXPECT_NE(mode->creatureReload[weapon], nullptr) << weapon;
    }

    const WeaponDef& pistol = g_WeaponDefs[SAMPLE_TOWNSFOLK_WEAPON_ROW];
    EXPECT_STREQ(pistol.Name, "guardpistol");
    EXPECT_FLOAT_EQ(pistol.ReloadSpeed, 1.5f);
    EXPECT_FLOAT_EQ(pistol.MuzFire, 0.5f);
    const WeaponDef& rifle = g_WeaponDefs[SAMPLE_GRUBWELL_WEAPON_ROW];
    EXPECT_STREQ(rifle.Name, "grubwellrifle");
    EXPECT_EQ(rifle.AmmoPerClip, 5);
    EXPECT_FLOAT_EQ(rifle.ShootDistance, 35.0f);
    EXPECT_FLOAT_EQ(rifle.FireSpeed, 1.2f);
    EXPECT_FLOAT_EQ(rifle.ReloadSpeed, 2.0f);
    EXPECT_FLOAT_EQ(rifle.MuzSmoke, 0.6f);
    EXPECT_FALSE(LogHas("ERROR::LoadWeapons")) << Errors();
}
