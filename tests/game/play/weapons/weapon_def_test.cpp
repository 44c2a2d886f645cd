/*
 * Checks how the weapon table g_WeaponDefs is read from and written to Models/Weapons/weapons.dat
 * in the test's own tree. Most tests write a small file, call LoadWeapons and compare rows; the
 * base fixture has already done one load, so the table starts with defaults. A refused file must
 * leave the rows empty, and a saved table must come back unchanged. The last test swaps in raster
 * functions that count, to follow the cross-hair pictures through repeated loads and
 * DestroyWeapons.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/d3d9/d3d9_2d.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_raster.h"
#include "tests/support/effect_textures.h"

#include "tests/game/play/weapons/weapon_fixture.h"

namespace {

// Rasters of the stand-in device for the cross-hair pictures, counted while they live.
int s_liveRasters = 0;
// The comma operator adjusts the count and then yields TRUE, so the engine takes the call as
// handled.
RwBool CountRasterCreate(void*, void*, RwInt32) { return ++s_liveRasters, TRUE; }
RwBool CountRasterDestroy(void*, void*, RwInt32) { return --s_liveRasters, TRUE; }
RwBool AcceptRaster(void*, void*, RwInt32) { return TRUE; }
// Gives the raster the size of the image it is made for, since no real device is there to choose a
// format.
RwBool PictureRasterFormat(void* out, void* in, RwInt32) {
    auto* raster = static_cast<RwRaster*>(out);
    const auto* image = static_cast<const RwImage*>(in);
    raster->width = image->width;
    raster->height = image->height;
    raster->depth = 32;
    return TRUE;
}

class WeaponDefTest : public WeaponTest {
protected:
    // Row 0 with its defaults, a Force of 3.5 (the file's 7) and an idle speed of 1.5.
    static WeaponDef DefaultRow0() {
        // Starts from zeros, so fields not set below, such as the image pointers, are null.
        WeaponDef row = {};
        std::snprintf(row.Name, sizeof(row.Name), "weapon0");
        row.NumClips = row.AmmoPerClip = 20;
        row.HasTracer = 1;
        // Pointers to members let one loop set all the float fields whose default is 1.
        for (float WeaponDef::*f :
             {&WeaponDef::TracerWidth, &WeaponDef::TracerLength, &WeaponDef::FireSpeed, &WeaponDef::ReloadSpeed,
              &WeaponDef::AnimFireSpeed, &WeaponDef::AnimReloadSpeed, &WeaponDef::BreatheSpeed, &WeaponDef::EjectSpeed,
              &WeaponDef::MuzFire, &WeaponDef::MuzSmoke, &WeaponDef::Spark, &WeaponDef::ExplosionScale,
              &WeaponDef::AoESize})
            row.*f = 1.0f;
        row.ShootDistance = 100.0f;
        row.AnimIdleSpeed = 1.5f;
        row.DeathSpeed = 0.0f;
        row.AoEType = 1;
        row.Damage = 2.0f;
        // The file holds twice the value in memory: 7 is read as 3.5, and 3.5 is saved as 7.
        row.Force = 3.5f;
        return row;
    }
    void SetUp() override {
        WeaponTest::SetUp();
        tree_.MakeDir("Models/Weapons");
    }
    void WriteWeapons(const std::string& text) { tree_.WriteFile("Models/Weapons/weapons.dat", text); }
    // The keys of one section of the written file, in file order, with their values.
    std::vector<std::pair<std::string, std::string>> SectionKeys(const std::string& section) const {
        std::istringstream in(tree_.ReadFile("Models/Weapons/weapons.dat"));
        std::vector<std::pair<std::string, std::string>> keys;
        std::string line;
        bool inside = false;
        while (std::getline(in, line)) {
            // The file may have Windows line ends; a leftover carriage return would spoil both the
            // header comparison and the values.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line[0] == '[') {
                // A header either opens the wanted section or closes it, so keys of later sections
                // are not collected.
                inside = line == "[" + section + "]";
                continue;
            }
            const size_t eq = line.find('=');
            // Splits at the first equals sign without trimming, so the comparison sees the exact
            // text that was saved.
            if (inside && eq != std::string::npos) keys.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        }
        return keys;
    }
};

TEST_F(WeaponDefTest, AFileWithoutEntriesGivesEveryRowTheDefaults) {
    // The fixture's file has just an empty Weapon0 section, so the loop also covers rows that have
    // no section at all.
    for (int32_t type = 0; type < WEAPON_COUNT; ++type) {
        const WeaponDef& row = g_WeaponDefs[type];
        EXPECT_EQ(std::string(row.Name), "weapon" + std::to_string(type)) << "the lower-cased section name";
        EXPECT_EQ(row.NumClips, 20);
        EXPECT_EQ(row.AmmoPerClip, 20);
        EXPECT_EQ(row.HasTracer, 1);
        EXPECT_EQ(row.ShootDistance, 100.0f);
        EXPECT_EQ(row.Damage, 2.0f);
        EXPECT_EQ(row.Force, 5.0f) << "half the default 10";
        EXPECT_EQ(row.AoEType, 1);
        EXPECT_EQ(row.AoESize, 1.0f);
        EXPECT_EQ(row.targetImage, nullptr) << "no cross-hair image in the tree";
    }
}

// Loads a file with a single entry for Weapon4 per case and checks the one field it sets. Negative
// distances, sizes and clip counts end at 0, while AmmoPerClip has a lower bound of 1.
TEST_F(WeaponDefTest, EntriesAreParsedAndBadValuesBounded) {
    struct Case {
        const char* entry;
        // One of the two member pointers is set in a case and the other is null; that decides
        // which field is read.
        float WeaponDef::*field;
        int32_t WeaponDef::*intField;
        // Held as a float for integer fields too; the small whole numbers used here convert
        // exactly.
        float expected;
    };
    const Case cases[] = {
        {"Force=7", &WeaponDef::Force, nullptr, 3.5f},
        {"Damage=2.9", &WeaponDef::Damage, nullptr, 2.0f},  // the integer part
        {"ShootDistance=-5", &WeaponDef::ShootDistance, nullptr, 0.0f},
        {"AoESize=-2.5", &WeaponDef::AoESize, nullptr, 0.0f},
        {"TracerWidth=0.25", &WeaponDef::TracerWidth, nullptr, 0.25f},
        {"AmmoPerClip=0", nullptr, &WeaponDef::AmmoPerClip, 1.0f},  // a reload every frame otherwise
        {"NumClips=-3", nullptr, &WeaponDef::NumClips, 0.0f},
        {"HasTracer=0", nullptr, &WeaponDef::HasTracer, 0.0f},
    };
    for (const Case& c : cases) {
        WriteWeapons(std::string("[Weapon4]\n") + c.entry + "\n");
        ASSERT_EQ(LoadWeapons(), 1);
        const WeaponDef& row = g_WeaponDefs[4];
        const float got = c.field ? row.*c.field : static_cast<float>(row.*c.intField);
        EXPECT_EQ(got, c.expected) << c.entry;
    }
}

TEST_F(WeaponDefTest, AMissingCutOrGarbledFileLeavesEveryRowEmptyWithAnError) {
    const struct {
        const char* text;  // null: no file
        const char* why;
    } cases[] = {
        {nullptr, "is missing"},
        {"[Weapon2]\nName=Pistol\nAmmoPer", "line 3: neither a section nor a key with a value"},
        {"[Weapon2]\nName=Pistol\n[Weap", "line 3: a section header without its end"},
        {"[Weapon2]\nNumClips=abc\n", "line 2: NumClips is not a number"},
        {"[Weapon2]\nName=Pi\x01stol\n", "is not text"},
        {"; nothing but a comment\n", "no weapon section"},
        {"", "no weapon section"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A sound load first, so that the refusal is seen to empty the rows.
        WriteWeapons("[Weapon2]\nName=Pistol\nAmmoPerClip=8\n");
        ASSERT_EQ(LoadWeapons(), 1);
        ASSERT_STREQ(g_WeaponDefs[2].Name, "pistol");
        if (c.text)
            WriteWeapons(c.text);
        else
            std::remove(tree_.Path("Models/Weapons/weapons.dat").c_str());
        // The load must fail and also wipe the rows filled just before; keeping the earlier table
        // would pass the first check but not the loop below.
        EXPECT_EQ(LoadWeapons(), 0);
        EXPECT_TRUE(LogHas(std::string(c.why) + "; the weapon table is empty"));
        for (const WeaponDef& row : g_WeaponDefs) {
            EXPECT_STREQ(row.Name, "");
            EXPECT_EQ(row.AmmoPerClip, 0);
            EXPECT_EQ(row.Damage, 0.0f);
            EXPECT_EQ(row.ShootDistance, 0.0f);
            EXPECT_EQ(row.targetImage, nullptr);
        }
    }
    // Comments, blank lines, spaces and Windows line ends are sound.
    WriteWeapons("; table\r\n\r\n[Weapon2]\r\n  Name = Pistol \r\nAmmoPerClip= 8\r\n");
    EXPECT_EQ(LoadWeapons(), 1);
    EXPECT_EQ(g_WeaponDefs[2].AmmoPerClip, 8);
}

TEST_F(WeaponDefTest, NamesAreLowerCasedAndCutTo31Characters) {
    WriteWeapons("[Weapon7]\nName=CrossBow\n[Weapon8]\nName=" + std::string(40, 'X') + "\n");
    ASSERT_EQ(LoadWeapons(), 1);
    EXPECT_STREQ(g_WeaponDefs[7].Name, "crossbow");
    // 40 capital letters go in and 31 small ones come out, so this covers both the cut and the
    // lower-casing.
    EXPECT_EQ(std::string(g_WeaponDefs[8].Name), std::string(31, 'x'));
    EXPECT_TRUE(LogHas("LoadWeapons: Weapon8 name cut to 31 characters"));
}

TEST_F(WeaponDefTest, SaveWritesThePageKeysInOrderAndALoadKeepsEveryField) {
    // Saving rewrites the whole file key by key, so it runs once here.
    for (int32_t type = 0; type < WEAPON_COUNT; ++type) {
        WeaponDef& row = g_WeaponDefs[type];
        const float t = static_cast<float>(type);
        // Already in lower case, as a load would change capitals; the inner space has to survive
        // the trimming.
        std::snprintf(row.Name, sizeof(row.Name), "gun %i", type);
        row.NumClips = type;
        // One more than the row number, because a load raises 0 to 1 and row 0 would otherwise not
        // come back equal.
        row.AmmoPerClip = type + 1;
        row.HasTracer = type & 1;
        // The value depends on the field's distance from ShootDistance, counted in floats, so two
        // swapped fields show up as a difference. In row 4 ShootDistance becomes 4 + 0.25 = 4.25.
        // Steps of a quarter are exact both as floats and with the two decimals the file keeps.
        for (float WeaponDef::*f :
             {&WeaponDef::ShootDistance, &WeaponDef::TracerLength, &WeaponDef::TracerWidth, &WeaponDef::FireSpeed,
              &WeaponDef::ReloadSpeed, &WeaponDef::AnimFireSpeed, &WeaponDef::AnimReloadSpeed,
              &WeaponDef::AnimIdleSpeed, &WeaponDef::BreatheSpeed, &WeaponDef::EjectSpeed, &WeaponDef::MuzFire,
              &WeaponDef::MuzSmoke, &WeaponDef::Spark, &WeaponDef::ExplosionScale, &WeaponDef::AoESize})
            row.*f = t + 0.25f * static_cast<float>(&(row.*f) - &row.ShootDistance + 1);
        row.AoEType = type % 3;
        // Kept whole, because a load drops the fraction of Damage.
        row.Damage = t * 3.0f;
        // Halves are used so that the doubled value in the file is whole: row 5 has 2.5, is
        // written as 5 and is read back as 2.5.
        row.Force = t * 0.5f;
    }
    WeaponDef saved[WEAPON_COUNT];
    // The copy is taken before the save, so the later comparison does not depend on what
    // SaveWeapons leaves in memory.
    std::memcpy(saved, g_WeaponDefs, sizeof(saved));
    // Row 0 goes into both the table and the copy, so the text check and the round trip use the
    // same values.
    g_WeaponDefs[0] = saved[0] = DefaultRow0();
    ASSERT_EQ(SaveWeapons(), 1);
    // Comparing vectors checks the order of the keys as well as their text. AnimIdleSpeed is
    // expected twice, as IdleSpeed and AnimIdleSpeed, and ExplosionScale also appears as
    // Explosion.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Name", "weapon0"},
        {"NumClips", "20"},
        {"AmmoPerClip", "20"},
        {"HasTracer", "1"},
        {"TracerWidth", "1.00"},
        {"TracerLength", "1.00"},
        {"FireSpeed", "1.00"},
        {"ReloadSpeed", "1.00"},
        {"AnimFireSpeed", "1.00"},
        {"AnimReloadSpeed", "1.00"},
        {"ShootDistance", "100.00"},
        {"BreatheSpeed", "1.00"},
        {"IdleSpeed", "1.50"},
        {"DeathSpeed", "0.00"},
        {"EjectSpeed", "1.00"},
        {"MuzFire", "1.00"},
        {"MuzSmoke", "1.00"},
        {"Spark", "1.00"},
        {"Explosion", "1.00"},
        {"AoEType", "1"},
        {"AoESize", "1.00"},
        {"Damage", "2.00"},
        {"Force", "7"},
        {"AnimIdleSpeed", "1.50"},
        {"ExplosionScale", "1.00"},
    };
    EXPECT_EQ(SectionKeys("Weapon0"), expected);
    // Wipes the table so that matching values can come from the file alone.
    std::memset(g_WeaponDefs, 0, sizeof(g_WeaponDefs));
    ASSERT_EQ(LoadWeapons(), 1);
    for (int32_t type = 0; type < WEAPON_COUNT; ++type) {
        const WeaponDef& a = saved[type];
        const WeaponDef& b = g_WeaponDefs[type];
        EXPECT_STREQ(b.Name, a.Name);
        EXPECT_EQ(b.NumClips, a.NumClips);
        EXPECT_EQ(b.AmmoPerClip, a.AmmoPerClip);
        EXPECT_EQ(b.HasTracer, a.HasTracer);
        for (float WeaponDef::*f :
             {&WeaponDef::ShootDistance, &WeaponDef::TracerLength, &WeaponDef::TracerWidth, &WeaponDef::FireSpeed,
              &WeaponDef::ReloadSpeed, &WeaponDef::AnimFireSpeed, &WeaponDef::AnimReloadSpeed,
              &WeaponDef::AnimIdleSpeed, &WeaponDef::BreatheSpeed, &WeaponDef::EjectSpeed, &WeaponDef::MuzFire,
              &WeaponDef::MuzSmoke, &WeaponDef::Spark, &WeaponDef::ExplosionScale, &WeaponDef::AoESize})
            EXPECT_EQ(b.*f, a.*f) << "row " << type;
        EXPECT_EQ(b.AoEType, a.AoEType);
        EXPECT_EQ(b.Damage, a.Damage);
        EXPECT_EQ(b.Force, a.Force);
    }
}

TEST_F(WeaponDefTest, ALoadFreesTheImagesAnEarlierLoadLeft) {
    // The cross-hair is stored as a PNG, so its reader has to be registered before the load.
    ASSERT_TRUE(RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG));
    RwStandardFunc* f = RwEngineInstance->stdFunc;
    // The guards are built from the current entries, so they must come before the assignments that
    // replace them.
    ScopedValue<RwStandardFunc> format(f[rwSTANDARDIMAGEFINDRASTERFORMAT]), create(f[rwSTANDARDRASTERCREATE]),
        destroy(f[rwSTANDARDRASTERDESTROY]), setImage(f[rwSTANDARDRASTERSETIMAGE]), sub(f[rwSTANDARDRASTERSUBRASTER]);
    f[rwSTANDARDIMAGEFINDRASTERFORMAT] = PictureRasterFormat;
    f[rwSTANDARDRASTERCREATE] = CountRasterCreate;
    f[rwSTANDARDRASTERDESTROY] = CountRasterDestroy;
    f[rwSTANDARDRASTERSETIMAGE] = AcceptRaster;
    f[rwSTANDARDRASTERSUBRASTER] = AcceptRaster;
    // Cross-hairs are screen pictures: the 2D toolkit makes their brushes and paths.
    RwCamera* screen = RwCameraCreate();
    screen->frameBuffer = RwRasterCreate(800, 600, 0, rwRASTERTYPECAMERA);
    ASSERT_TRUE(Rw2dOpen(screen));
    // The camera's frame buffer has gone through the counting function too; resetting here leaves
    // the cross-hair pictures as the thing counted.
    s_liveRasters = 0;
    // Points the texture manager at the folder where the next line writes the picture.
    std::snprintf(manager_.texturesFolder, sizeof(manager_.texturesFolder), "%s\\Textures", tree_.win().c_str());
    ASSERT_TRUE(WriteReticleImage(tree_.Path("Textures"), "Target3"));
    ASSERT_EQ(LoadWeapons(), 1);
    ASSERT_NE(g_WeaponDefs[3].targetImage, nullptr);
    EXPECT_EQ(g_WeaponDefs[3].targetLockedImage, nullptr) << "a missing image stays null";
    EXPECT_EQ(s_liveRasters, 1);
    ASSERT_EQ(LoadWeapons(), 1);
    // The second load creates one picture and frees one: 1 + 1 - 1 = 1. A picture left behind
    // would make it 2.
    EXPECT_EQ(s_liveRasters, 1) << "the first load's picture was freed";
    ASSERT_EQ(DestroyWeapons(), 1);
    EXPECT_EQ(g_WeaponDefs[3].targetImage, nullptr);
    EXPECT_EQ(s_liveRasters, 0);
    // The pictures were destroyed first, while the toolkit that made their brushes was still open;
    // the toolkit then closes before its camera goes.
    Rw2dClose();
    RwRasterDestroy(screen->frameBuffer);
    // Cleared so that the camera no longer refers to the raster just destroyed.
    screen->frameBuffer = nullptr;
    RwCameraDestroy(screen);
}

}  // namespace
