/*
 * Guards and deputies are loaded from placement files, or built by hand, stepped through Update at
 * a fixed rate, and judged by their fields, by the captured log and by recorded pickups. The first
 * fixture swaps the globals the guard code reads for values a test controls; the second adds an
 * engine, a flat ground, a physics universe and model folders in a temporary tree. The guard and
 * zombie lists are global, so both ends of a test empty them. Loaded guards belong to the fixture,
 * which deletes them before the physics and world; hand-made objects need their frame taken away
 * before they go.
 */
#include "game/creatures/guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/manager.h"
#include "app/player_profile.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_frame.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_world.h"
#include "game/creatures/creature.h"
#include "game/creatures/creature_loaders.h"
#include "game/creatures/zombie.h"
#include "game/level/actor.h"
#include "game/level/level_index.h"
#include "game/level/level_link.h"
#include "game/level/props/alarm.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/weapons/weapon_def.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"
#include "support/coll_fixture.h"
#include "support/creature_models.h"
#include "support/log_capture.h"
#include "support/model_kit.h"
#include "support/scoped.h"
#include "support/test_device.h"

namespace {

// Sixty updates make one second, so loop bounds below such as 5 * 60 read as five seconds of play.
constexpr float kGuardStep = 1.0f / 60.0f;

// A game-mode stand-in, the profile, the level, the alarm and the controlled object, put
// back afterwards; the dropped-weapon pickups are counted.
class GuardTest : public ::testing::Test {
protected:
    // The ScopedValue members have already stored the old globals when this runs, because
    // googletest constructs the fixture before it calls SetUp. Overwriting the globals here
    // therefore loses nothing.
    void SetUp() override {
        g_GameMode = &mode_;
        g_Profile = PlayerProfile{};
        g_LevelLink = LevelLink{};
        // The callbacks capture nothing and go through static members, so a test changes what is
        // under control just by assigning s_controlled. The pickup callback records the kind and
        // returns null: no pickup object comes into being.
        g_LevelLink.controlledObject = []() -> OBJECT* { return s_controlled; };
        g_LevelLink.createPickupAt = [](SCENE*, RwAtomic*, int32_t kind) -> OBJECT* {
            s_pickups.push_back(kind);
            return nullptr;
        };
        s_controlled = nullptr;
        s_pickups.clear();
        mode_.currentSequence = -1;
        mode_.gamePaused = 0;
        mode_.deputyShot = 0;
        mode_.missionFlagC = 0;
        g_AlarmRaised = 0;
        g_LevelIndex = 3;
        // Free drops the pointers without deleting what they point to; one test below relies on
        // that, as it lists a zombie that lives on the stack.
        g_Guards.Free();
        g_Zombies.Free();
    }
    // s_controlled often points at a local of the test body. A failed ASSERT leaves the body
    // early, past the line that clears it, so it is cleared here too.
    void TearDown() override {
        s_controlled = nullptr;
        g_Guards.Free();
        g_Zombies.Free();
    }
    // Counts lines that contain the text, not occurrences, over everything logged since the last
    // Clear. It is a plain substring search: "Guard1" would also match a line with "Guard10".
    int CountLines(const std::string& text) const {
        const std::vector<std::string> lines = log_.Lines();
        return static_cast<int>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    static OBJECT* s_controlled;
    static std::vector<int32_t> s_pickups;
    // Declared before savedMode_ and so destroyed after it: g_GameMode is put back while mode_
    // still exists and is not left pointing at a dead object.
    GAMEMODE mode_{nullptr, 0, 10};
    LogCapture log_;
    ScopedValue<GAMEMODE*> savedMode_{g_GameMode};
    ScopedValue<PlayerProfile> savedProfile_{g_Profile};
    ScopedValue<LevelLink> savedLink_{g_LevelLink};
    ScopedValue<int32_t> savedAlarm_{g_AlarmRaised};
    ScopedValue<int32_t> savedLevel_{g_LevelIndex};
};
OBJECT* GuardTest::s_controlled = nullptr;
std::vector<int32_t> GuardTest::s_pickups;

// A frame of its own at a position for a hand-made object.
void GiveFrame(OBJECT* object, const RwV3d& at, float heading = 0.0f) {
    // The old frame pointer is overwritten, so the object must not own a frame yet. The matrix is
    // written directly, which is why RwMatrixUpdate has to follow. Pair each call with TakeFrame.
    object->frame = RwFrameCreate();
    RwMatrix* m = RwFrameGetMatrix(object->frame);
    SetMatrixHeading(m, heading);
    m->pos = at;
    RwMatrixUpdate(m);
}

// Clearing the pointer makes a second call harmless and lets the object's destructor see that no
// frame is left.
void TakeFrame(OBJECT* object) {
    if (object->frame) RwFrameDestroy(object->frame);
    object->frame = nullptr;
}

TEST_F(GuardTest, TheQueriesCountTheRightGuards) {
    struct Member {
        uint32_t role;
        uint32_t dead;
        uint32_t elevatorPath;
    };
    // No guards at all counts as all down. Chat guards are left out even when alerted: in the
    // second row both are alive, the attacker is dead, and the answer is 1. The last row separates
    // the two queries: its elevator guard is dead but an attacker lives, so AllDown gives 0 and
    // ElevatorGuardsDown gives 1.
    const struct {
        std::vector<Member> guards;
        int32_t allDown;
        int32_t elevatorDown;
    } cases[] = {
        {{}, 1, 1},
        {{{GUARD_ROLE_CHAT, 0, 0}, {GUARD_ROLE_CHAT | GUARD_ROLE_ALERTED, 0, 0}, {GUARD_ROLE_ATTACKER, 1, 0}}, 1, 1},
        {{{GUARD_ROLE_ATTACKER, 0, 0}}, 0, 1},
        {{{GUARD_ROLE_ELEVATOR, 0, 1}, {GUARD_ROLE_CHAT, 0, 0}}, 0, 0},
        {{{GUARD_ROLE_ELEVATOR, 1, 1}, {GUARD_ROLE_ATTACKER, 0, 0}}, 0, 1},
    };
    for (const auto& k : cases) {
        std::vector<GUARD*> made;
        for (const Member& m : k.guards) {
            // Nothing here adds the guard to a list by hand; the queries depend on construction
            // having done so, just as the check after the deletes depends on the destructor taking
            // it out.
            auto* guard = new GUARD(nullptr);
            guard->role = m.role;
            guard->dead = m.dead;
            guard->elevatorPath = m.elevatorPath;
            made.push_back(guard);
        }
        EXPECT_EQ(GUARD::AllDown(), k.allDown) << k.guards.size() << " guards";
        EXPECT_EQ(GUARD::ElevatorGuardsDown(), k.elevatorDown) << k.guards.size() << " guards";
        for (GUARD* guard : made)
            delete guard;
        EXPECT_EQ(g_Guards.count, 0) << "a deleted guard leaves its class list";
    }
}

// With an engine: a flat world, a physics universe and model files.
class GuardWorldTest : public GuardTest {
protected:
    // A failed ASSERT in here ends SetUp and skips the test body, but TearDown still runs. That is
    // why TearDown checks the universe and the world for null before it destroys them.
    void SetUp() override {
        GuardTest::SetUp();
        ASSERT_TRUE(engine_.started);
        ASSERT_TRUE(RwFileSystemManagerOpen(-1));
        ASSERT_EQ(StartFileSystems(), 1);
        // Two triangles split a square from -50 to 50 in x and z along its diagonal, at height 0.
        // A guard placed at height 1 is therefore expected to land at 0.
        const std::vector<std::array<RwV3d, 3>> triangles = {{{{-50, 0, -50}, {-50, 0, 50}, {50, 0, 50}}},
                                                             {{{-50, 0, -50}, {50, 0, 50}, {50, 0, -50}}}};
        scene_.world = CollReadWorld(CollWorldBody(triangles, 8));
        ASSERT_NE(scene_.world, nullptr);
        RwpUniverseParams params;
        RwpUniverseParamsInit(&params);
        RwpBodyAddToParams(&params, 64, 64);
        RwpUniverseParamsSetVolumes(&params, 64);
        RwpUniverseParamsSetLimits(&params, 64, 64, 64, 64);
        // The upper corner comes first and the lower one second; the car's box further down is
        // written in the same order.
        const RwpBBox bounds = {{100.0f, 100.0f, 100.0f}, {-100.0f, -100.0f, -100.0f}};
        scene_.universe = RwpUniverseCreate(&params, 1.0f, &bounds);
        ASSERT_NE(scene_.universe, nullptr);
        std::snprintf(manager_.modelsFolder, sizeof(manager_.modelsFolder), "%s\\Models", log_.tree().win().c_str());
        // The placements lie below the levels folder, whose (random) name picks no role.
        std::snprintf(manager_.levelsFolder, sizeof(manager_.levelsFolder), "%s", log_.tree().win().c_str());
        g_Manager = &manager_;
        for (const char* model : {"GuardPistol", "GuardM16", "DeputyPistol"})
            ASSERT_TRUE(WriteZombieModelFolder(log_.tree().Path(std::string("Models/") + model)));
        // Starts the log afresh, so that the line counts in a test cover the test body and not
        // this preparation.
        log_.Clear();
    }
    // The order matters. DeleteMade reads g_Guards, so it must run before the base TearDown
    // empties that list, and the guards must be gone before the universe and world they may have
    // been put into.
    void TearDown() override {
        DeleteMade();
        GuardTest::TearDown();
        if (scene_.universe) RwpUniverseDestroy(scene_.universe);
        scene_.universe = nullptr;
        if (scene_.world) RwWorldDestroy(scene_.world);
        scene_.world = nullptr;
        RwFileSystemManagerClose();
    }
    std::string Folder() const { return log_.tree().win() + "\\Objects\\"; }
    // The file name is part of the input, since the loader reads keywords from it. ASSERT_TRUE
    // leaves only this helper, so the caller carries on after a failed write.
    void WritePlacement(const std::string& sub, const std::string& file, const RwV3d& at = {0.0f, 1.0f, 0.0f}) {
        ASSERT_TRUE(WriteModelFile(log_.tree().Path("Objects/" + sub + "/" + file), MakePlacementClump(at, 0.0f)));
    }
    void ClearPlacements() { std::filesystem::remove_all(log_.tree().Path("Objects")); }
    // Keeps the loader's guards for deletion (the next loader call empties g_Guards).
    void KeepMade() {
        // Collecting the same guard twice is allowed, as DeleteMade removes the duplicates. Call
        // this before the next loader call, or the only pointers to the guards are lost.
        for (int i = 0; i < g_Guards.count; ++i)
            made_.push_back(static_cast<GUARD*>(g_Guards.data[i]));
    }
    // A guard from MakeGuard is usually in made_ already and still in g_Guards, so KeepMade adds
    // it a second time. Sorting brings equal pointers together, which unique needs, and each guard
    // is then deleted once.
    void DeleteMade() {
        KeepMade();
        std::sort(made_.begin(), made_.end());
        made_.erase(std::unique(made_.begin(), made_.end()), made_.end());
        for (GUARD* guard : made_)
            delete guard;
        made_.clear();
    }
    // One guard from one placement file of the Guards folder.
    GUARD* MakeGuard(const std::string& file, const RwV3d& at = {0.0f, 1.0f, 0.0f}) {
        // Old placements go first, so that the loader finds just this file. Null means that the
        // list does not hold exactly one guard afterwards. The fixture owns the result; guards
        // from earlier calls stay alive, though no longer listed, until TearDown.
        ClearPlacements();
        WritePlacement("Guards", file, at);
        CreateGuards(&scene_, Folder().c_str(), 0);
        KeepMade();
        return g_Guards.count == 1 ? static_cast<GUARD*>(g_Guards.data[0]) : nullptr;
    }

    TestEngine engine_{{RwWorldPluginAttach, RwCollisionPluginAttach, RwUserDataPluginAttach, RwSkinPluginAttach,
                        RwHAnimPluginAttach, RwAnimPluginAttach, RwpBodyPluginAttach, RwSplinePluginAttach},
                       0x100000};
    SCENE scene_;
    MANAGER manager_;
    std::vector<GUARD*> made_;
    // As the last member it is destroyed first, so g_Manager is put back before manager_ goes
    // away.
    ScopedValue<MANAGER*> savedManager_{g_Manager};
};

// Five files with the lighter set: the second and the fourth, Guard0 and Guard1; six
// deputies: Deputy0 to Deputy3, then 0 and 1 again; each loader lists only its own.
TEST_F(GuardWorldTest, LoadersHalveNameRoundAndStartTheListAfresh) {
    for (const char* file : {"a.dff", "b.dff", "c.dff", "d.dff", "e.dff"})
        WritePlacement("Guards", file);
    EXPECT_EQ(CreateGuards(&scene_, Folder().c_str(), 1), 1);
    EXPECT_EQ(CountLines("Loading Guards"), 1);
    ASSERT_EQ(g_Guards.count, 2);
    // The folder shows which files were taken: of positions 0 to 4 in name order, 1 and 3. The
    // names count the guards made, not the files, so b.dff becomes Guard0.
    EXPECT_NE(std::string(static_cast<GUARD*>(g_Guards.data[0])->folder).find("b.dff"), std::string::npos);
    EXPECT_NE(std::string(static_cast<GUARD*>(g_Guards.data[1])->folder).find("d.dff"), std::string::npos);
    EXPECT_EQ(CountLines("create guard"), 2);
    EXPECT_EQ(CountLines("no talking head Guard0"), 1);
    EXPECT_EQ(CountLines("no talking head Guard1"), 1);
    KeepMade();

    for (int i = 0; i < 6; ++i)
        WritePlacement("Deputies", "deputy" + std::to_string(i) + ".dff");
    WritePlacement("Deputies", "jail0.dff");
    EXPECT_EQ(CreateDeputies(&scene_, Folder().c_str(), 0), 1);
    ASSERT_EQ(g_Guards.count, 7) << "the guards of the first call are no longer listed";
    // With the jail's file there are seven deputies, and the number in the name starts again after
    // 3: 0, 1, 2, 3, 0, 1, 2. So 0, 1 and 2 are logged twice and 3 once.
    const int heads[4] = {2, 2, 2, 1};
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(CountLines("no talking head Deputy" + std::to_string(n)), heads[n]) << n;
    for (int i = 0; i < g_Guards.count; ++i) {
        const auto* deputy = static_cast<const GUARD*>(g_Guards.data[i]);
        EXPECT_EQ(deputy->isDeputy, 1u);
        EXPECT_EQ(deputy->inJail, i == 6 ? 1u : 0u) << "jail0.dff sorts last";
        EXPECT_EQ(deputy->kind, OBJECT_KIND_HUMAN);
    }
    KeepMade();

    ClearPlacements();
    // An empty folder makes the loader return 0, yet it still empties the list: the seven deputies
    // are no longer in it.
    EXPECT_EQ(CreateGuards(&scene_, Folder().c_str(), 0), 0);
    EXPECT_EQ(CountLines("CreateGuards:Could not find any Models at"), 1);
    EXPECT_EQ(g_Guards.count, 0);
}

TEST_F(GuardWorldTest, PlacementKeywordsPickTheRoleAndTheWeapon) {
    // The rows pin down which keyword wins and where the level matters. "informant" beats "nuke",
    // and "chatspawn2" gives a timer of 10 where plain "chat" gives 5. "alarm" makes a sentry on
    // level 8 but an attacker with the alarm flag on level 3. "elevator" alone sets the path and
    // leaves an attacker; with "spawnele" the role changes too. Both sentry rows see 50 far, the
    // others 20.
    const struct {
        const char* file;
        int32_t level;
        uint32_t role;
        int32_t row;
        float chatTimer;
        float sightRange;
        uint32_t elevatorPath;
    } cases[] = {
        {"post.dff", 3, GUARD_ROLE_ATTACKER, GUARD_PISTOL_ROW, 0.0f, 20.0f, 0},
        {"informant_nuke.dff", 8, GUARD_ROLE_INFORMANT, GUARD_PISTOL_ROW, 0.0f, 20.0f, 0},
        {"alarm.dff", 8, GUARD_ROLE_SENTRY, GUARD_PISTOL_ROW, 0.0f, 50.0f, 0},
        {"alarm.dff", 3, GUARD_ROLE_ATTACKER | GUARD_ROLE_ALARM, GUARD_PISTOL_ROW, 0.0f, 20.0f, 0},
        {"nuke.dff", 5, GUARD_ROLE_SENTRY, GUARD_PISTOL_ROW, 0.0f, 50.0f, 0},
        {"chatspawn2.dff", 3, GUARD_ROLE_CHAT, GUARD_PISTOL_ROW, 10.0f, 20.0f, 0},
        {"chat.dff", 3, GUARD_ROLE_CHAT, GUARD_PISTOL_ROW, 5.0f, 20.0f, 0},
        {"control.dff", 5, GUARD_ROLE_CONTROL, GUARD_PISTOL_ROW, 0.0f, 20.0f, 0},
        {"elevator.dff", 3, GUARD_ROLE_ATTACKER, GUARD_PISTOL_ROW, 0.0f, 20.0f, 1},
        {"mg.dff", 3, GUARD_ROLE_ATTACKER, GUARD_RIFLE_ROW, 0.0f, 20.0f, 0},
        {"spawnele_m16_elevator.dff", 3, GUARD_ROLE_ELEVATOR, GUARD_RIFLE_ROW, 0.0f, 20.0f, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.file) + " on level " + std::to_string(k.level));
        // Has to be set before MakeGuard, because the role is worked out from the file name and
        // the level while the guard is loaded.
        g_LevelIndex = k.level;
        GUARD* guard = MakeGuard(k.file);
        ASSERT_NE(guard, nullptr);
        EXPECT_EQ(guard->role, k.role);
        EXPECT_EQ(guard->weapon.type, k.row);
        EXPECT_EQ(guard->actor->weaponPickupKind, k.row == GUARD_RIFLE_ROW ? GUARD_RIFLE_PICKUP : GUARD_PISTOL_PICKUP);
        EXPECT_FLOAT_EQ(guard->chatTimer, k.chatTimer);
        EXPECT_FLOAT_EQ(guard->sightRange, k.sightRange);
        EXPECT_EQ(guard->elevatorPath, k.elevatorPath);
        // Dropped onto the ground below the placement (the lift guard too, with no lift here).
        EXPECT_NEAR(RwFrameGetMatrix(guard->frame)->pos.y, 0.0f, 0.01f);
        EXPECT_EQ(guard->inWorld, 0u) << "it comes in when the camera is near";
    }
    // The log is not cleared between the rows, so this is the total for the whole table, although
    // two rows have elevatorPath set.
    EXPECT_EQ(CountLines("no elevator in the level"), 1);
    // On the plant the control room's guard stands 4 behind its post; with nothing below,
    // a guard ends 7.8 below its placement.
    g_LevelIndex = 3;
    GUARD* control = MakeGuard("control.dff", {0.0f, 1.0f, 0.0f});
    ASSERT_NE(control, nullptr);
    EXPECT_NEAR(RwFrameGetMatrix(control->frame)->pos.z, -4.0f, 0.01f);
    // The ground lies 20 below this placement, which is too far for the drop to find it, so the
    // guard ends at 20 - 7.8 = 12.2 instead of 0.
    GUARD* high = MakeGuard("post.dff", {0.0f, 20.0f, 0.0f});
    ASSERT_NE(high, nullptr);
    EXPECT_NEAR(RwFrameGetMatrix(high->frame)->pos.y, 12.2f, 0.01f);
}

// Keywords count below the levels folder only: a game installed under folders whose names
// hold them ("mg", "chat", "nuke", "alarm") still makes a plain pistol guard.
TEST_F(GuardWorldTest, TheFoldersAboveTheLevelsPickNoRole) {
    // "Smg" holds "mg", and the other words are keywords as they stand. The manager's levels
    // folder must be the same prefix as in the path given to the loader; below it remains
    // Level3\Objects\Guards\post.dff, which has no keyword.
    const std::string levels = "Smg Chat Nuke Alarm Control";
    const std::string levelsFolder = log_.tree().win() + "\\" + levels;
    std::snprintf(manager_.levelsFolder, sizeof(manager_.levelsFolder), "%s", levelsFolder.c_str());
    ASSERT_TRUE(WriteModelFile(log_.tree().Path(levels + "/Level3/Objects/Guards/post.dff"),
                               MakePlacementClump({0.0f, 1.0f, 0.0f}, 0.0f)));
    EXPECT_EQ(CreateGuards(&scene_, (levelsFolder + "\\Level3\\Objects\\").c_str(), 0), 1);
    KeepMade();
    ASSERT_EQ(g_Guards.count, 1);
    const auto* guard = static_cast<const GUARD*>(g_Guards.data[0]);
    EXPECT_EQ(guard->role, GUARD_ROLE_ATTACKER);
    EXPECT_EQ(guard->weapon.type, GUARD_PISTOL_ROW);
    EXPECT_EQ(guard->actor->weaponPickupKind, GUARD_PISTOL_PICKUP);
}

// Bad input: an unreadable placement, a model folder without a model, a model without its
// ragdoll. Each fails cleanly and leaves nothing in the lists.
TEST_F(GuardWorldTest, BadInputFailsCleanly) {
    // Two bytes are less than one RenderWare chunk header, so reading stops at once. The loader
    // still returns 1, because it did find a file, but it does not get as far as creating a guard.
    log_.tree().WriteFile("Objects/Guards/broken.dff", "RW");
    EXPECT_EQ(CreateGuards(&scene_, Folder().c_str(), 0), 1);
    EXPECT_EQ(g_Guards.count, 0);
    EXPECT_EQ(CountLines("Creating GUARD"), 0);

    std::filesystem::remove_all(log_.tree().Path("Models/GuardPistol"));
    EXPECT_EQ(MakeGuard("post.dff"), nullptr);
    EXPECT_EQ(CountLines("No Clump"), 1);

    // The full model comes back first and then loses just its ragdoll, so this attempt fails later
    // than the last one, when the guard is already partly built and has to be taken out of the
    // lists again.
    ASSERT_TRUE(WriteZombieModelFolder(log_.tree().Path("Models/GuardPistol")));
    std::filesystem::remove(log_.tree().Path("Models/GuardPistol/Ragdoll.rws"));
    // The update list may hold other objects, so it is compared with its earlier count, while the
    // guard and target lists are expected to be empty.
    const int updates = g_UpdateList.count;
    EXPECT_EQ(MakeGuard("post.dff"), nullptr);
    EXPECT_EQ(CountLines("Adding Ragdoll"), 1);
    EXPECT_EQ(g_Guards.count, 0);
    EXPECT_EQ(g_CreatureTargets.count, 0);
    EXPECT_EQ(g_UpdateList.count, updates);
}

// Twelve rounds a clip: twelve shots, then one reload; the clips never run out. Leaving
// the worlds at 200 from the camera drops no pistol; dying drops it.
TEST_F(GuardWorldTest, AClipOfTwelveThenOneReloadAndOnlyDeathDropsTheWeapon) {
    // The row is put back at the end of the test, even after a failed ASSERT. The changes must
    // come before MakeGuard, since the new guard is expected to start with the clip size set here.
    ScopedValue<WeaponDef> savedRow{g_WeaponDefs[GUARD_PISTOL_ROW]};
    g_WeaponDefs[GUARD_PISTOL_ROW].AmmoPerClip = 12;
    g_WeaponDefs[GUARD_PISTOL_ROW].ShootDistance = 60.0f;
    g_WeaponDefs[GUARD_PISTOL_ROW].FireSpeed = 0.5f;
    GUARD* guard = MakeGuard("post.dff");
    ASSERT_NE(guard, nullptr);
    ASSERT_EQ(guard->weapon.fire.index, CREATURE_ANIM_MISSING) << "the timer paces the shots";
    EXPECT_EQ(guard->weapon.CurrentClip, 12);
    int shots = 0;
    // Setting the timer to zero makes a shot due at each step. A shot is seen as any change of the
    // clip, not as one round less: the first eleven steps go from 12 down to 1, and the twelfth
    // uses the last round and refills to 12 at once. That step also takes one clip and sets
    // reloadPending, which the next WeaponStep spends instead of firing.
    for (int step = 0; step < 12; ++step) {
        const int32_t before = guard->weapon.CurrentClip;
        guard->weaponTimer = 0.0f;
        guard->WeaponStep();
        shots += guard->weapon.CurrentClip != before ? 1 : 0;
        EXPECT_EQ(guard->reloadPending, step == 11 ? 1 : 0) << step;
    }
    EXPECT_EQ(shots, 12);
    EXPECT_EQ(guard->weapon.CurrentClip, 12);
    EXPECT_EQ(guard->weapon.Clips, CREATURE_WEAPON_CLIPS - 1);
    guard->weaponTimer = 0.0f;
    guard->WeaponStep();
    EXPECT_EQ(guard->reloadPending, 0);
    EXPECT_EQ(guard->weapon.CurrentClip, 12) << "the reload took no round";

    // A new guard is outside the worlds, so it is first brought in at 10. The gate distance itself
    // already counts as too far.
    guard->GateByDistance(10.0f);
    ASSERT_EQ(guard->inWorld, 1u);
    guard->GateByDistance(GUARD_GATE_DISTANCE);
    EXPECT_EQ(guard->inWorld, 0u);
    EXPECT_TRUE(s_pickups.empty()) << "leaving the worlds keeps the pistol";
    guard->GateByDistance(10.0f);
    ASSERT_EQ(guard->inWorld, 1u);
    EXPECT_EQ(guard->Die(), 1);
    EXPECT_EQ(s_pickups, std::vector<int32_t>{GUARD_PISTOL_PICKUP});
}

// The control room's guard sees the player and counts 9 s down: killed after 8 s the
// alarm stays off, after 10 s it rings.
TEST_F(GuardWorldTest, TheControlRoomRaisesTheAlarmUnlessKilledInTime) {
    g_LevelIndex = 5;
    PLAYER player(nullptr);
    GiveFrame(&player, {0.0f, 1.0f, 6.0f}, 180.0f);
    player.kind = OBJECT_KIND_PLAYER;
    s_controlled = &player;
    // The two runs lie on either side of the 9 s countdown: 480 updates leave about a second on
    // it, 600 run past its end.
    for (const float seconds : {8.0f, 10.0f}) {
        g_AlarmRaised = 0;
        GUARD* guard = MakeGuard("control.dff");
        ASSERT_NE(guard, nullptr);
        // The guard gets up to three updates to notice the player. The loop stops on the update
        // that alerts it, so the timer can be compared with its full starting value before it
        // begins to run down.
        for (int frame = 0; frame < 3 && !(guard->role & GUARD_ROLE_ALERTED); ++frame)
            guard->Update(kGuardStep);
        ASSERT_NE(guard->role & GUARD_ROLE_ALERTED, 0u) << "it saw the player";
        EXPECT_FLOAT_EQ(guard->alarmTimer, GUARD_ALARM_SEEN);
        EXPECT_FLOAT_EQ(guard->aimHeight, GUARD_AIM_ON_FOOT) << "a guard aims as a deputy does";
        for (int frame = 0; frame < static_cast<int>(seconds * 60.0f); ++frame)
            guard->Update(kGuardStep);
        // Update turns this flag into a death. The five seconds that follow are more than the
        // second left in the shorter run, so they prove that a dead guard's countdown no longer
        // raises the alarm.
        guard->target.destroyed = 1;
        for (int frame = 0; frame < 5 * 60; ++frame)
            guard->Update(kGuardStep);
        EXPECT_EQ(guard->dead, 1u);
        EXPECT_EQ(g_AlarmRaised, seconds > GUARD_ALARM_SEEN ? 1 : 0) << seconds << " s";
    }
    // The callback must stop handing out the player before its frame is destroyed and the local
    // object ends.
    s_controlled = nullptr;
    TakeFrame(&player);
}

// A chat guard whose timer starts at 5 says its first line 15 s after the player came in
// range, the next 20 s later, each with 3 s of talking.
TEST_F(GuardWorldTest, AChatGuardSpeaksAfterFifteenSecondsThenEveryTwenty) {
    PLAYER player(nullptr);
    GiveFrame(&player, {0.0f, 1.0f, 10.0f}, 180.0f);
    player.kind = OBJECT_KIND_PLAYER;
    s_controlled = &player;
    GUARD* guard = MakeGuard("chat.dff");
    ASSERT_NE(guard, nullptr);
    std::vector<float> lines;
    uint32_t talking = 0;
    // Only the change from silent to talking is noted, so three seconds of speech count as one
    // line. The times fit a timer that runs up to 20: from 5 it needs 15 s, then a full 20 s. A
    // third line would come at 55 s, after the 40 s watched here.
    for (int frame = 1; frame <= 40 * 60; ++frame) {
        guard->Update(kGuardStep);
        const uint32_t now = guard->actor->talking ? 1 : 0;
        if (now && !talking) lines.push_back(static_cast<float>(frame) * kGuardStep);
        talking = now;
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[0], 15.0f, 0.05f);
    EXPECT_NEAR(lines[1], 35.0f, 0.05f);
    EXPECT_EQ(guard->role, GUARD_ROLE_CHAT) << "never disturbed";
    // The alarm alone turns the undisturbed chat guard into an alerted attacker within one update.
    // The mask leaves its other role bits out of the comparison.
    g_AlarmRaised = 1;
    guard->Update(kGuardStep);
    EXPECT_EQ(guard->role & (GUARD_ROLE_ATTACKER | GUARD_ROLE_ALERTED), GUARD_ROLE_ATTACKER | GUARD_ROLE_ALERTED);
    s_controlled = nullptr;
    TakeFrame(&player);
}

// A dead guard rises on the levels that make guards (index 3 and on), a deputy anywhere.
TEST_F(GuardWorldTest, OnlyDeputiesRiseOnTheFirstLevels) {
    // Levels 2 and 3 sit on either side of the limit for guards; the deputy on level 1 shows that
    // the limit does not hold for deputies.
    const struct {
        int32_t level;
        uint32_t deputy;
        bool rises;
    } cases[] = {{0, 0, false}, {2, 0, false}, {1, 1, true}, {3, 0, true}, {6, 0, true}};
    for (const auto& k : cases) {
        log_.Clear();
        g_LevelIndex = k.level;
        GUARD guard(nullptr);
        GiveFrame(&guard, {1.0f, 0.0f, 2.0f});
        guard.enabled = 1;
        guard.isDeputy = k.deputy;
        guard.target.destroyed = 1;
        guard.Update(kGuardStep);
        ASSERT_EQ(guard.dead, 1u);
        EXPECT_FLOAT_EQ(guard.deathTimer, GUARD_RISE_SECONDS);
        EXPECT_EQ(guard.Die(), 0) << "the dead die once";
        guard.Respawn();
        EXPECT_EQ(guard.dead, 1u) << "a respawn leaves the dead";
        // 0.01 is shorter than one step of about 0.0167, so the first update uses up the wait. The
        // second is there to show that the guard rises once: exactly one line is expected after
        // both.
        guard.deathTimer = 0.01f;
        guard.Update(kGuardStep);
        guard.Update(kGuardStep);
        EXPECT_EQ(CountLines("ZGuard Pos "), k.rises ? 1 : 0) << "level " << k.level << " deputy " << k.deputy;
        EXPECT_EQ(guard.enabled, k.rises ? 0 : 1) << "level " << k.level;
        // The loop ends only because a deleted zombie leaves g_Zombies by itself. The list has to
        // be empty before the next case.
        while (g_Zombies.count > 0)
            delete g_Zombies.data[g_Zombies.count - 1];
        TakeFrame(&guard);
    }
}

// When the town is overrun every deputy in the world falls; a guard does not.
TEST_F(GuardWorldTest, AnOverrunTownFellsTheDeputies) {
    mode_.missionFlagC = 1;
    for (uint32_t deputy : {1u, 0u}) {
        GUARD guard(nullptr);
        GiveFrame(&guard, {0.0f, 0.0f, 0.0f});
        // The guard is built by hand and no loader or distance gate has run, so it is switched on
        // and marked as in the world here.
        guard.enabled = guard.inWorld = 1;
        guard.isDeputy = deputy;
        guard.Update(kGuardStep);
        EXPECT_EQ(guard.dead, deputy) << "deputy " << deputy;
        TakeFrame(&guard);
    }
}

// A vehicle under control that touches a guard kills it, however slowly it goes.
TEST_F(GuardWorldTest, AVehicleTouchingAGuardKillsIt) {
    GUARD* guard = MakeGuard("post.dff");
    ASSERT_NE(guard, nullptr);
    OBJECT car(nullptr);
    car.kind = OBJECT_KIND_CAR;
    // The box is 2 by 2 by 4 around the car, so it spans -0.5 to 1.5 in x and y and -1.5 to 2.5 in
    // z. The guard, dropped to the origin, is inside it. The car is given no speed.
    GiveFrame(&car, {0.5f, 0.5f, 0.5f});
    car.bbox = {{1.0f, 1.0f, 2.0f}, {-1.0f, -1.0f, -2.0f}};
    s_controlled = &car;
    guard->Update(kGuardStep);
    EXPECT_EQ(guard->dead, 1u);
    s_controlled = nullptr;
    TakeFrame(&car);
}

// With nothing under control a guard has nothing to aim at and never fires.
TEST_F(GuardWorldTest, NoControlledObjectNoAimNoShot) {
    GUARD* guard = MakeGuard("post.dff");
    ASSERT_NE(guard, nullptr);
    // The guard is made alert and told that it can see, so the lack of a target is what holds its
    // fire. Over two seconds the alert must also wear off, since the distance used for no target
    // is beyond its sight.
    guard->role |= GUARD_ROLE_ALERTED;
    guard->canSee = 1;
    const int32_t rounds = guard->weapon.CurrentClip;
    for (int frame = 0; frame < 120; ++frame)
        guard->Update(kGuardStep);
    EXPECT_EQ(guard->prey, nullptr);
    EXPECT_FLOAT_EQ(guard->targetDistance, GUARD_NO_TARGET_DISTANCE);
    EXPECT_EQ(guard->weapon.CurrentClip, rounds);
    EXPECT_EQ(guard->role & GUARD_ROLE_ALERTED, 0u) << "nothing in range";
}

// A deputy takes the zombie at 19 and keeps it at 25, calm beyond its 20 of sight; the
// jail's deputy stays at peace after a deputy elsewhere was shot.
TEST_F(GuardWorldTest, DeputiesKeepTheirMonsterAndTheJailKeepsThePeace) {
    GUARD deputy(nullptr);
    GiveFrame(&deputy, {0.0f, 0.0f, 0.0f});
    deputy.enabled = deputy.inWorld = 1;
    deputy.isDeputy = 1;
    ZOMBIE zombie(nullptr);
    zombie.buried = 0;
    zombie.target.health = 10.0f;
    GiveFrame(&zombie, {0.0f, 0.0f, 19.0f});
    OBJECT* listed = &zombie;
    // Add takes the address of a pointer, hence the local variable. The deputy looks for its prey
    // in this list.
    g_Zombies.Add(&listed);
    deputy.Update(kGuardStep);
    EXPECT_EQ(deputy.prey, &zombie);
    EXPECT_FLOAT_EQ(deputy.aimHeight, 1.0f);
    EXPECT_NE(deputy.role & GUARD_ROLE_ALERTED, 0u);
    EXPECT_EQ(deputy.calm, 0u);
    // At 25 the zombie is out of sight range but still the nearest target, so the prey stays while
    // the alert goes. Choosing a target and being alarmed by it are separate decisions.
    RwFrameGetMatrix(zombie.frame)->pos.z = 25.0f;
    for (int frame = 0; frame < 60; ++frame)
        deputy.Update(kGuardStep);
    EXPECT_EQ(deputy.prey, &zombie) << "no nearer target replaced it";
    EXPECT_GT(deputy.targetDistance, 20.0f);
    EXPECT_EQ(deputy.role & GUARD_ROLE_ALERTED, 0u) << "calm beyond its sight";
    EXPECT_EQ(deputy.calm, 1u);
    zombie.dead = 1;
    // The list must be emptied before the zombie loses its frame, because the deputies updated
    // below search the same list and would meet a zombie without one.
    g_Zombies.Free();
    TakeFrame(&zombie);

    // The player in front of two deputies after a deputy elsewhere was shot.
    PLAYER player(nullptr);
    GiveFrame(&player, {0.0f, 0.0f, 5.0f});
    s_controlled = &player;
    mode_.deputyShot = 1;
    // Both deputies take the player as prey and aim at the same height. The jail flag changes only
    // whether they become alerted.
    for (uint32_t jail : {1u, 0u}) {
        GUARD other(nullptr);
        GiveFrame(&other, {0.0f, 0.0f, 0.0f});
        other.enabled = other.inWorld = 1;
        other.isDeputy = 1;
        other.inJail = jail;
        for (int frame = 0; frame < 3; ++frame)
            other.Update(kGuardStep);
        EXPECT_EQ(other.prey, &player);
        EXPECT_FLOAT_EQ(other.aimHeight, GUARD_AIM_ON_FOOT);
        EXPECT_EQ((other.role & GUARD_ROLE_ALERTED) != 0, jail == 0) << "jail " << jail;
        TakeFrame(&other);
    }
    s_controlled = nullptr;
    TakeFrame(&player);
    TakeFrame(&deputy);
}

}  // namespace
