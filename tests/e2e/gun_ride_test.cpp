// The first gun ride played from a saved game: the built program on a fresh sample tree loads
// the gunner's profile, which starts the first level with the player as the gunner on the
// sheriff's jeep, the jeep gun in hand, and fires the gun; the view is his own and rides along.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/program_process.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_rgba.h"
#include "game/play/weapons/weapon_def.h"
#include "support/frame_pixels.h"
#include "support/hud_textures.h"
#include "support/sequence_actor_models.h"
#include "support/weapon_models.h"

namespace {

constexpr int kRideScreenWidth = 800;
constexpr int kRideScreenHeight = 600;
// The status display draws the current weapon's icon 5 pixels from the left and 132 from the
// bottom; the sample icon's bar crosses its middle.
constexpr int kWeaponIconX = 5 + 32;
constexpr int kWeaponIconY = kRideScreenHeight - 132 + 32;
// The vehicle damage gauge of the ridden jeep: 15 pixels from the right, 171 from the bottom;
// the sample bar starts 8 columns in, and its first column blends with the clear margin.
constexpr int kJeepGaugeX = kRideScreenWidth - 15 + 12;
constexpr int kJeepGaugeY = kRideScreenHeight - 171 + HUD_BODY_HEIGHT / 2;

// Index of the first line at or after `from` that holds `text` anywhere; -1 when none.
int FindLineHolding(const std::vector<std::string>& lines, const std::string& text, int from) {
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[i].find(text) != std::string::npos) return i;
    return -1;
}

// The view is the gunner's own, from his seat on the jeep: the jeep gun in his hands stands
// in the lower right of the view (about 14,500 pixels of its colour there), and the sheriff
// at the wheel beside him fills much of the left half (his head alone about 60,000 pixels).
// Left on the ground the gun still shows but the sheriff is far off or out of view; with the
// camera left elsewhere neither shows.
constexpr int kGunInHand = 8000;
constexpr int kSheriffBeside = 30000;

// The gunner's view from the jeep: the gun in the lower right, the sheriff at his left.
void ExpectSeatedWithTheGun(const RwImage* image) {
    EXPECT_GT(FramePixelsOfColour(image, SAMPLE_WEAPON_COLOUR, kRideScreenWidth / 2, kRideScreenHeight / 2,
                                  kRideScreenWidth, kRideScreenHeight),
              kGunInHand);
    EXPECT_GT(FramePixelsOfColour(image, SEATED_SKIN_COLOUR, 0, 0, kRideScreenWidth / 2, kRideScreenHeight) +
                  FramePixelsOfColour(image, SHERIFF_SHIRT_COLOUR, 0, 0, kRideScreenWidth / 2, kRideScreenHeight),
              kSheriffBeside);
}

class GunRide : public OneRunSuite {};

TEST_F(GunRide, ASavedGameStartsTheRideWithTheJeepGunInHand) {
    ASSERT_NO_FATAL_FAILURE(RunOnceToItsEnd(E2EScript("gun_ride.txt")));
    const std::vector<std::string> log = Log();
    int at = 0;
    for (const std::string& line :
         {std::string("LOADGAME Activated"), std::string("Chaining to Game"), std::string("Levels\\Level1\\Level.dat"),
          std::string("Weapons\\Weapon16\\Base.dff"), "DM_Data.StartIndex=" + std::to_string(SAMPLE_GUNNER_SAVE_POINT),
          // The ride loads the farm's creatures (the sample farm's chickens and its one
          // mutant, then the farm's empty folders), then hands control to the player.
          std::string("ZOMBIE Created"), std::string("Objects\\Farm\\"), std::string("CONTROL RELEASED"),
          std::string("Starting Game")}) {
        const int found = FindLineHolding(log, line, at);
        EXPECT_GE(found, 0) << "missing or out of order: " << line << "\n" << Tail();
        if (found >= 0) at = found + 1;
    }
    EXPECT_EQ(FindLogLine(log, "ERROR::"), -1) << Tail();

    ASSERT_TRUE(SampleEngineStart());
    RwImage* ride = ReadDump("ride");
    RwImage* fired = ReadDump("fired");
    ASSERT_NE(ride, nullptr) << Tail();
    ASSERT_NE(fired, nullptr) << Tail();
    // The status display shows the jeep gun's icon: the ride's weapon is in hand.
    const RwRGBA icon = FramePixel(ride, kWeaponIconX, kWeaponIconY);
    const RwRGBA expected = SampleWeaponIconColour(WEAPON_PASSENGER_GUN);
    EXPECT_EQ(icon.red, expected.red);
    EXPECT_EQ(icon.green, expected.green);
    EXPECT_EQ(icon.blue, expected.blue);
    // The player rides on the jeep in both frames, seen from his eyes.
    ExpectSeatedWithTheGun(ride);
    ExpectSeatedWithTheGun(fired);
    // The frame after the burst differs from the one before it.
    const size_t bytes = static_cast<size_t>(ride->stride) * ride->height;
    EXPECT_NE(std::vector<uint8_t>(ride->cpPixels, ride->cpPixels + bytes),
              std::vector<uint8_t>(fired->cpPixels, fired->cpPixels + bytes));
    RwImageDestroy(ride);
    RwImageDestroy(fired);
    SampleEngineStop();
}

// The jeep drives its track with the gunner aboard: five seconds on, the scenery has moved
// past (the band across the horizon differs in about 97 of every 100 pixels; a jeep standing
// still leaves about 38, which the flares and the smoke change) while the gunner still sits
// beside the sheriff with the gun in hand.
TEST_F(GunRide, TheJeepCarriesTheGunnerAlongItsTrack) {
    ASSERT_NO_FATAL_FAILURE(RunOnceToItsEnd(E2EScript("gun_ride.txt")));
    ASSERT_TRUE(SampleEngineStart());
    RwImage* ride = ReadDump("ride");
    RwImage* driven = ReadDump("driven");
    ASSERT_NE(ride, nullptr) << Tail();
    ASSERT_NE(driven, nullptr) << Tail();
    constexpr int kHorizonTop = 100;
    constexpr int kHorizonBottom = 300;
    int changed = 0;
    for (int y = kHorizonTop; y < kHorizonBottom; ++y)
        for (int x = 0; x < kRideScreenWidth; ++x) {
            const RwRGBA a = FramePixel(ride, x, y), b = FramePixel(driven, x, y);
            if (a.red != b.red || a.green != b.green || a.blue != b.blue) ++changed;
        }
    EXPECT_GT(changed, (kHorizonBottom - kHorizonTop) * kRideScreenWidth * 8 / 10);
    ExpectSeatedWithTheGun(driven);
    RwImageDestroy(ride);
    RwImageDestroy(driven);
    SampleEngineStop();
}

// While the player rides as the gunner the status display shows the ridden jeep's damage
// gauge: a loaded ride sets the ride-along flag the display reads.
TEST_F(GunRide, TheRideShowsTheJeepsDamageGauge) {
    ASSERT_NO_FATAL_FAILURE(RunOnceToItsEnd(E2EScript("gun_ride.txt")));
    ASSERT_TRUE(SampleEngineStart());
    RwImage* ride = ReadDump("ride");
    ASSERT_NE(ride, nullptr) << Tail();
    const RwRGBA gauge = FramePixel(ride, kJeepGaugeX, kJeepGaugeY);
    EXPECT_EQ(gauge.red, HUD_DAMAGE_COLOUR.red);
    EXPECT_EQ(gauge.green, HUD_DAMAGE_COLOUR.green);
    EXPECT_EQ(gauge.blue, HUD_DAMAGE_COLOUR.blue);
    RwImageDestroy(ride);
    SampleEngineStop();
}

}  // namespace
