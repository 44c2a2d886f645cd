/*
 * Takes townspeople through their life in the game: loading from placement and path files, the
 * distance gate, greetings, turning hostile when hit, death, and rising as zombies. The tests step
 * a person by hand, through Update or one of its narrower steps, and read the result from its
 * fields, the game mode, the profile, the class lists or the captured log. Much of that state is
 * global, so the base fixture points the globals at its own game mode and resets them before each
 * test. The second fixture adds an engine, a small collision world and a physics universe for the
 * tests that need frames or model files.
 */
#include "game/creatures/townsfolk.h"
#include "game/play/player/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_record.h"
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
#include "game/creatures/zombie.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/weapons/weapon_def.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"
#include "support/coll_fixture.h"
#include "support/creature_models.h"
#include "support/log_capture.h"
#include "support/model_kit.h"
#include "support/scoped.h"
#include "support/spline_writer.h"
#include "support/test_device.h"

namespace {

// One frame at 60 a second. The rising test counts on it: 30 s are 1800 of these steps.
constexpr float kTownStep = 1.0f / 60.0f;

// A game-mode stand-in, the profile and the controlled object, put back afterwards.
class TownsfolkTest : public ::testing::Test {
protected:
    // The ScopedValue members take their copies when the fixture is constructed, which comes
    // before SetUp, so everything overwritten here has already been saved.
    void SetUp() override {
        g_GameMode = &mode_;
        g_Profile = PlayerProfile{};
        g_LevelLink = LevelLink{};
        // The lambda captures nothing and reaches the object through the static s_controlled, so a
        // test changes the controlled object by assigning that member.
        g_LevelLink.controlledObject = []() -> OBJECT* { return s_controlled; };
        s_controlled = nullptr;
        mode_.greetingCooldown = 0.0f;
        mode_.lastGreeter = nullptr;
        mode_.voiceTimer = -1.0f;
        mode_.voiceReady = 1;
        // -1 lies outside the quip numbers the tests expect (28, and 36 to 44), so a quip that was
        // not queued cannot pass for one that was.
        mode_.voiceIndex = -1;
        mode_.challengeActive = 0;
        mode_.missionFlagC = 0;
        // The tests read these lists by count and index, and an entry left over from elsewhere
        // would shift both.
        g_Townsfolk.Free();
        g_Zombies.Free();
    }
    void TearDown() override {
        // Tests point this at a player on their own stack, which no longer exists here. One that
        // stopped early at an ASSERT would otherwise leave the pointer dangling.
        s_controlled = nullptr;
        g_Townsfolk.Free();
        g_Zombies.Free();
    }
    // Counts the lines since the last Clear that contain the text anywhere, so a fragment is
    // enough, but one that is too short also matches other messages.
    int CountLines(const std::string& text) const {
        const std::vector<std::string> lines = log_.Lines();
        return static_cast<int>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }

    static OBJECT* s_controlled;
    GAMEMODE mode_{nullptr, 0, 10};
    LogCapture log_;
    ScopedValue<GAMEMODE*> savedMode_{g_GameMode};
    ScopedValue<PlayerProfile> savedProfile_{g_Profile};
    ScopedValue<LevelLink> savedLink_{g_LevelLink};
};
OBJECT* TownsfolkTest::s_controlled = nullptr;

TEST_F(TownsfolkTest, GreetingsRotateAndAnEmptySetHasNone) {
    SoundRecord a = {}, b = {}, c = {};
    VoiceSet set = {};
    EXPECT_EQ(TakeGreeting(&set, 1), nullptr) << "an empty voice folder has no line";
    EXPECT_EQ(TakeGreeting(nullptr, 2), nullptr);
    set.greet1[0] = &a;
    set.greet1[1] = &b;
    set.greet1[2] = &c;
    set.greet1Count = 3;
    set.nextGreet1 = 3;  // the loader's random pick may give the count itself
    // The start value 3 wraps to entry 0 and gives a, entries 1 and 2 give b and c, and then the
    // rotation comes back to a.
    const SoundRecord* expected[] = {&a, &b, &c, &a};
    for (const SoundRecord* e : expected)
        EXPECT_EQ(TakeGreeting(&set, 1), e);
}

TEST_F(TownsfolkTest, RisenModelsFollowTheName) {
    // The model is chosen by the folder name inside the path, written in lower case here. A name
    // that matches no known folder falls back to ZombieMan3, so the man3 row alone cannot tell a
    // match from the fallback; the other rows do that.
    const struct {
        const char* name;
        const char* model;
    } cases[] = {{"c:\\data\\models\\woman1\\", "ZombieWoman1"},
                 {"c:\\data\\models\\man0\\", "ZombieMan0"},
                 {"c:\\data\\models\\woman3\\", "ZombieWoman3"},
                 {"c:\\data\\models\\man2\\", "ZombieMan2"},
                 {"c:\\data\\models\\man3\\", "ZombieMan3"},
                 {"c:\\data\\models\\stranger\\", "ZombieMan3"},
                 {"", "ZombieMan3"}};
    for (const auto& k : cases)
        EXPECT_STREQ(TownsfolkZombieModel(k.name), k.model) << k.name;
}

TEST_F(TownsfolkTest, BeyondAHundredFromTheCameraItIsInactive) {
    TOWNSFOLK person(nullptr);
    // One person goes through the rows in order, so its state carries over. 100.5 puts it out,
    // exactly 100.0 brings it back and 100.5 puts it out again. The last two rows therefore start
    // from inactive and show that being near does not bring it in during a contest or once dead.
    const struct {
        float distance;
        int32_t contest;
        uint32_t dead;
        uint32_t active;
    } cases[] = {{100.5f, 0, 0, 0}, {100.0f, 0, 0, 1}, {100.5f, 0, 0, 0}, {10.0f, 1, 0, 0}, {10.0f, 0, 1, 0}};
    for (const auto& k : cases) {
        mode_.challengeActive = k.contest;
        person.dead = k.dead;
        person.GateByDistance(k.distance);
        EXPECT_EQ(person.active, k.active) << k.distance << " contest " << k.contest << " dead " << k.dead;
    }
}

// The bitten flag kills; a townsperson the player had made hostile counts as a citizen
// killed, a calm one does not.
TEST_F(TownsfolkTest, KillsCountOnlyForTheHostile) {
    for (uint32_t hostile : {0u, 1u}) {
        g_Profile.citizensKilled = 0;
        TOWNSFOLK person(nullptr);
        person.enabled = 1;
        person.hostileToPlayer = hostile;
        // Sets the bitten flag. Update takes it up and clears it in the same step, so one bite is
        // not handled twice.
        person.target.destroyed = 1;
        person.Update(kTownStep);
        EXPECT_EQ(person.dead, 1u);
        EXPECT_FLOAT_EQ(person.riseTimer, TOWNSFOLK_RISE_SECONDS);
        EXPECT_EQ(person.target.destroyed, 0);
        // hostile is 0 or 1 and doubles as the expected tally, here and after the second Die.
        EXPECT_EQ(g_Profile.citizensKilled, static_cast<int32_t>(hostile));
        EXPECT_EQ(person.Die(kTownStep), 0) << "the dead die once";
        EXPECT_EQ(g_Profile.citizensKilled, static_cast<int32_t>(hostile));
        person.Respawn();
        EXPECT_EQ(person.dead, 1u) << "a respawn does not revive the dead";
    }
    TOWNSFOLK living(nullptr);
    living.enabled = 1;
    // A second way to die: no bite is set on this person, only the flag in the game mode, and a
    // single Update is enough.
    mode_.missionFlagC = 1;
    living.Update(kTownStep);
    EXPECT_EQ(living.dead, 1u) << "the town's outbreak kills the townspeople";
}

TEST_F(TownsfolkTest, ConstructionFilesTheTownspersonOnce) {
    // On the heap so that the destructor runs at a chosen point, ahead of the last count.
    auto* person = new TOWNSFOLK(nullptr);
    EXPECT_EQ(g_Townsfolk.count, 1);
    EXPECT_FLOAT_EQ(person->moveForce, 10.0f);
    EXPECT_FLOAT_EQ(person->headSwing, 1.0f);
    EXPECT_EQ(person->Destroy(), 1);
    EXPECT_EQ(person->Destroy(), 1) << "a second destroy frees nothing twice";
    delete person;
    EXPECT_EQ(g_Townsfolk.count, 0) << "a deleted townsperson leaves its class list";
}

// With an engine: frames, a flat world with a wall, a physics universe and model files.
class TownsfolkWorldTest : public TownsfolkTest {
protected:
    void SetUp() override {
        TownsfolkTest::SetUp();
        ASSERT_TRUE(engine_.started);
        ASSERT_TRUE(RwFileSystemManagerOpen(-1));
        ASSERT_EQ(StartFileSystems(), 1);
        // The ground at y = 0 and a wall across z = 10.
        const std::vector<std::array<RwV3d, 3>> triangles = {{{{-50, 0, -50}, {-50, 0, 50}, {50, 0, 50}}},
                                                             {{{-50, 0, -50}, {50, 0, 50}, {50, 0, -50}}},
                                                             {{{-5, 0, 10}, {5, 4, 10}, {5, 0, 10}}},
                                                             {{{-5, 0, 10}, {-5, 4, 10}, {5, 4, 10}}}};
        // Two triangles make the ground square from -50 to 50 and two make the wall, which runs
        // from x = -5 to 5 and stands 4 high. The sight test depends on that extent to look past
        // the wall's end.
        scene_.world = CollReadWorld(CollWorldBody(triangles, 8));
        ASSERT_NE(scene_.world, nullptr);
        RwpUniverseParams params;
        RwpUniverseParamsInit(&params);
        RwpBodyAddToParams(&params, 64, 64);
        RwpUniverseParamsSetVolumes(&params, 64);
        RwpUniverseParamsSetLimits(&params, 64, 64, 64, 64);
        // The upper corner comes first and the lower one second, as in the bounding boxes of the
        // car test. Swapped, the box would be inside out.
        const RwpBBox bounds = {{100.0f, 100.0f, 100.0f}, {-100.0f, -100.0f, -100.0f}};
        scene_.universe = RwpUniverseCreate(&params, 1.0f, &bounds);
        ASSERT_NE(scene_.universe, nullptr);
        std::snprintf(manager_.modelsFolder, sizeof(manager_.modelsFolder), "%s\\Models", log_.tree().win().c_str());
        g_Manager = &manager_;
        // Drops whatever the setup logged, so the counts in a test cover its own lines only.
        log_.Clear();
    }
    // An ASSERT in SetUp ends it at the failing step, so the universe and the world may be null
    // here and are tested first. The engine is a member and outlives this function, so both are
    // destroyed while it is still running.
    void TearDown() override {
        TownsfolkTest::TearDown();
        if (scene_.universe) RwpUniverseDestroy(scene_.universe);
        scene_.universe = nullptr;
        if (scene_.world) RwWorldDestroy(scene_.world);
        scene_.world = nullptr;
        RwFileSystemManagerClose();
    }
    std::string Folder() const { return log_.tree().win() + "\\Objects\\"; }
    // The game reads through win() with backslashes, while the files are written through Path()
    // with forward slashes; both lead to the same folder. The closing backslash belongs to the
    // name Create is given.
    std::string ModelFolder(const char* model) const { return log_.tree().win() + "\\Models\\" + model + "\\"; }
    // Townspeople get the zombie's set of files, which has fewer animations than they can use;
    // BadInputFailsCleanly checks the indices that result. A failed ASSERT in a helper like this
    // returns from the helper only, and the calling test goes on, marked as failed.
    void WriteModel(const char* model) {
        ASSERT_TRUE(WriteZombieModelFolder(log_.tree().Path(std::string("Models/") + model)));
    }
    void WritePeople() {
        for (const char* model : {"Man0", "Man1", "Man2", "Man3", "Woman0", "Woman1", "Woman2", "Woman3"})
            WriteModel(model);
    }
    // CreateTownsfolk is handed Folder(), the parent of the Townsfolk directory written to here.
    void WritePlacement(const std::string& file, const RwV3d& position, float heading = 0.0f) {
        ASSERT_TRUE(
            WriteModelFile(log_.tree().Path("Objects/Townsfolk/" + file), MakePlacementClump(position, heading)));
    }
    // Lays the points on a circle of radius 20 at ground level. Dividing by points, and not by
    // points - 1, keeps the last from repeating the first: 20 points stand 18 degrees apart.
    void WritePath(const std::string& file, int points) {
        std::vector<RwV3d> loop;
        for (int i = 0; i < points; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(points);
            loop.push_back({20.0f * std::cos(a), 0.0f, 20.0f * std::sin(a)});
        }
        const std::vector<RwUInt8> bytes = SplineFile("main", 1, loop);
        log_.tree().WriteFile(file, std::string(bytes.begin(), bytes.end()));
    }
    // Deletes every townsperson the loader made (they are not owned by anything else here).
    void DeleteTownsfolk() {
        // Each delete takes the person out of the list, so the loop reads the count again and
        // works from the end. An index counting up would skip entries.
        while (g_Townsfolk.count > 0)
            delete g_Townsfolk.data[g_Townsfolk.count - 1];
    }
    // Creates a person directly, without the loader, from a placement that each call writes under
    // the same file name. The null path makes it a standing one and not a walker. The result is
    // null when Create refuses; otherwise the caller owns the person and deletes it.
    TOWNSFOLK* MakeStanding(const char* model, const RwV3d& at, float heading = 0.0f) {
        WritePlacement("stand.dff", at, heading);
        auto* person = new TOWNSFOLK(&scene_);
        const std::string point = Folder() + "Townsfolk\\stand.dff";
        if (!person->Create(ModelFolder(model).c_str(), point.c_str(), model, nullptr, 0)) {
            delete person;
            return nullptr;
        }
        return person;
    }

    // The plugins go in with the constructor because RenderWare takes attachments only before the
    // engine is opened.
    TestEngine engine_{{RwWorldPluginAttach, RwCollisionPluginAttach, RwUserDataPluginAttach, RwSkinPluginAttach,
                        RwHAnimPluginAttach, RwAnimPluginAttach, RwpBodyPluginAttach, RwSplinePluginAttach},
                       0x100000};
    SCENE scene_;
    MANAGER manager_;
    ScopedValue<MANAGER*> savedManager_{g_Manager};
};

// Men and women alternate, the model number moving on after each woman; the walkers of a
// path start at a tenth of it per model number, the second one four numbers further.
TEST_F(TownsfolkWorldTest, LoaderAlternatesModelsAndPlacesWalkers) {
    WritePeople();
    for (int i = 0; i < 4; ++i)
        WritePlacement("p" + std::to_string(i) + ".dff", {static_cast<float>(i) * 3.0f, 1.0f, -20.0f});
    log_.tree().WriteFile("Objects/Townsfolk/broken.dff", "RW");  // truncated: skipped
    WritePath("Objects/Townsfolk/main.spl", 20);
    EXPECT_EQ(CreateTownsfolk(&scene_, Folder().c_str(), 1), 1);
    EXPECT_EQ(CountLines("Loading Men"), 1);
    EXPECT_EQ(CountLines("TOWNSFOLK Created"), 6);
    ASSERT_EQ(g_Townsfolk.count, 6);
    // The names run on without a gap although one placement was refused, so a refused placement
    // must not use up a turn in the alternation. The order in which the placement files are found
    // does not matter to this list.
    const char* expected[] = {"man0", "woman0", "man1", "woman1", "man2", "woman2"};
    for (int i = 0; i < 6; ++i) {
        auto* person = static_cast<TOWNSFOLK*>(g_Townsfolk.data[i]);
        EXPECT_NE(std::string(person->name).find(std::string("\\") + expected[i] + "\\"), std::string::npos)
            << i << " " << person->name;
        EXPECT_EQ(person->male, i % 2 == 0 ? 1u : 0u);
        EXPECT_EQ(person->kind, OBJECT_KIND_HUMAN);
        EXPECT_EQ(person->active, 0u) << "the distance gate brings it in";
        EXPECT_NEAR(RwFrameGetMatrix(person->frame)->pos.y, 0.0f, 1e-3f) << "dropped onto the ground";
    }
    // The standing people are made first, so the path's pair are the last two entries, 4 and 5.
    auto* first = static_cast<TOWNSFOLK*>(g_Townsfolk.data[4]);
    auto* second = static_cast<TOWNSFOLK*>(g_Townsfolk.data[5]);
    EXPECT_EQ(first->state, TOWNSFOLK_STANDING | TOWNSFOLK_WALKER);
    // Both walkers have model number 2, and a tenth of the 20-point path is 2. The first starts at
    // 2 x 2 = 4, the second at (2 + 4) x 2 = 12.
    EXPECT_FLOAT_EQ(first->splinePos, 4.0f);
    EXPECT_FLOAT_EQ(second->splinePos, 12.0f);
    EXPECT_EQ(static_cast<TOWNSFOLK*>(g_Townsfolk.data[0])->state, TOWNSFOLK_STANDING);
    EXPECT_EQ(CountLines("Could not load the placement"), 1) << "the truncated placement is skipped";
    DeleteTownsfolk();
    EXPECT_EQ(CountLines("Destroyed TOWNSFOLK Object"), 7) << "the six and the one refused";
    EXPECT_EQ(g_CreatureTargets.count, 0);
}

TEST_F(TownsfolkWorldTest, NinePlacementsWithoutPathsWrapTheModels) {
    WritePeople();
    for (int i = 0; i < 9; ++i)
        WritePlacement("p" + std::to_string(i) + ".dff", {static_cast<float>(i) * 3.0f, 0.5f, -20.0f});
    // The result is 0 because the path step found nothing, yet nine people now exist. It does not
    // tell a caller whether anyone was created.
    EXPECT_EQ(CreateTownsfolk(&scene_, Folder().c_str(), 1), 0) << "no path file";
    EXPECT_EQ(CountLines("CreateTownsfolk:Could not find any Models at"), 1);
    ASSERT_EQ(g_Townsfolk.count, 9) << "the standing ones stay";
    // The number moves on after each woman, so the first eight people use 0 to 3 and the ninth
    // starts again at man0.
    const char* expected[] = {"man0", "woman0", "man1", "woman1", "man2", "woman2", "man3", "woman3", "man0"};
    for (int i = 0; i < 9; ++i) {
        EXPECT_NE(std::string(g_Townsfolk.data[i]->name).find(std::string("\\") + expected[i] + "\\"),
                  std::string::npos)
            << i;
    }
    DeleteTownsfolk();
}

// Bad input: a garbled or short path, a folder without the model, a model without its
// ragdoll. Each fails cleanly and leaves nothing in the lists; missing animations shift
// the later indices.
TEST_F(TownsfolkWorldTest, BadInputFailsCleanly) {
    // Man0 is complete, so the path is the only thing wrong in the first three cases. That no
    // actor line is logged for them shows the path is read before the actor is built.
    WriteModel("Man0");
    WritePath("short.spl", 3);
    log_.tree().WriteFile("garbled.spl", "not a path");
    const std::string base = log_.tree().win() + "\\";
    for (const char* file : {"garbled.spl", "short.spl", "missing.spl"}) {
        auto* person = new TOWNSFOLK(&scene_);
        EXPECT_EQ(person->Create(ModelFolder("Man0").c_str(), nullptr, "Man0", (base + file).c_str(), 0), 0) << file;
        EXPECT_EQ(person->actor, nullptr) << file;
        // A failed Create leaves the object with its caller, so it has to be got rid of here.
        DiscardCreature(person);
    }
    EXPECT_EQ(CountLines("Load Spline"), 3);
    EXPECT_EQ(CountLines("Create Actor"), 0);

    log_.Clear();
    EXPECT_EQ(MakeStanding("Nobody", {0, 0, 0}), nullptr);
    EXPECT_EQ(CountLines("Could not Create Actor"), 1);
    EXPECT_EQ(CountLines("No Clump"), 1);

    WriteModel("Man1");
    // Written whole and then stripped of this one file, so the ragdoll alone makes Create fail.
    // The list checks that follow matter because the person is deleted after the failure, and an
    // entry kept in a list would point at freed memory.
    std::filesystem::remove(log_.tree().Path("Models/Man1/Ragdoll.rws"));
    const int updates = g_UpdateList.count;
    EXPECT_EQ(MakeStanding("Man1", {0, 0, 0}), nullptr);
    EXPECT_EQ(g_CreatureTargets.count, 0);
    EXPECT_EQ(g_UpdateList.count, updates);
    EXPECT_EQ(g_Townsfolk.count, 0);

    // The zombie's files: Idle, walk, Hit and GetUp of the townsperson's twelve.
    TOWNSFOLK* person = MakeStanding("Man0", {0, 0, 0});
    ASSERT_NE(person, nullptr);
    // The table holds each animation's index among the clips that were loaded, and an absent file
    // takes no index: Idle is 0, Fire is marked as missing, so Walk is 1 and Hit is 2. Playing a
    // clip has to go through this table and not use the constant as the index.
    EXPECT_EQ(person->anims[TOWNSFOLK_ANIM_IDLE], 0);
    EXPECT_EQ(person->anims[TOWNSFOLK_ANIM_FIRE], TOWNSFOLK_ANIM_MISSING);
    EXPECT_EQ(person->anims[TOWNSFOLK_ANIM_WALK], 1);
    EXPECT_EQ(person->anims[TOWNSFOLK_ANIM_HIT], 2);
    EXPECT_FLOAT_EQ(person->target.maxHealth, TOWNSFOLK_HEALTH);
    EXPECT_EQ(person->target.targetKind, OBJECT_KIND_HUMAN);
    delete person;
}

TEST_F(TownsfolkWorldTest, ACarAboveFiveMilesAnHourKills) {
    OBJECT car(nullptr);
    car.kind = OBJECT_KIND_CAR;
    car.frame = RwFrameCreate();
    car.bbox = {{1.0f, 1.0f, 2.0f}, {-1.0f, -1.0f, -2.0f}};
    // The limit is strict and applies to the size of the speed: 5.0 and -5.0 spare the person, 5.1
    // and -5.1 kill, so reversing counts as well. The last row is spared at 30 because of its
    // kind.
    const struct {
        float mph;
        int32_t kind;
        bool killed;
    } cases[] = {{5.0f, OBJECT_KIND_CAR, false},
                 {-5.0f, OBJECT_KIND_TRUCK, false},
                 {5.1f, OBJECT_KIND_CAR, true},
                 {-5.1f, OBJECT_KIND_TRUCK, true},
                 {30.0f, OBJECT_KIND_SWAMPBOAT, false}};
    for (const auto& k : cases) {
        car.kind = k.kind;
        TOWNSFOLK person(nullptr);
        person.frame = RwFrameCreate();
        person.bbox = {{0.25f, 1.0f, 0.25f}, {-0.25f, -1.0f, -0.25f}};
        // Seen from above the person fills 0.25 to 0.75 on both axes, well inside the car's box of
        // 1 by 2 either way. The boxes overlap in each row, and only speed and kind decide.
        RwFrameGetMatrix(person.frame)->pos = {0.5f, 0.0f, 0.5f};
        EXPECT_EQ(person.CheckRunOver(&car, k.mph) != 0, k.killed) << k.mph;
        EXPECT_EQ(person.dead != 0, k.killed) << k.mph;
        // The test made the frame, so it destroys it and clears the pointer before the person's
        // destructor runs, which would otherwise find a frame that is gone.
        RwFrameDestroy(person.frame);
        person.frame = nullptr;
    }
    RwFrameDestroy(car.frame);
    car.frame = nullptr;
}

// A standing townsperson greets the player once per approach from in front, the first set
// and then the second; the cooldown of 3.0 (then 8.0) is shared by all townspeople; a
// greeting queues a quip of the player after it.
TEST_F(TownsfolkWorldTest, OneGreetingPerApproachWithASharedCooldown) {
    SoundRecord hello = {}, howdy = {}, hi = {};
    VoiceSet& men = mode_.voiceSets[VOICE_SET_TOWNFOLK_MALE];
    men.greet1[0] = &hello;
    men.greet1Count = 1;
    men.greet2[0] = &howdy;
    men.greet2Count = 1;
    VoiceSet& women = mode_.voiceSets[VOICE_SET_TOWNFOLK_FEMALE];
    women.greet1[0] = &hi;
    women.greet1Count = 1;
    PLAYER player(nullptr);
    player.kind = OBJECT_KIND_PLAYER;
    player.frame = RwFrameCreate();
    s_controlled = &player;
    TOWNSFOLK man(nullptr), woman(nullptr);
    for (TOWNSFOLK* p : {&man, &woman}) {
        p->frame = RwFrameCreate();
        SetMatrixHeading(RwFrameGetMatrix(p->frame), 0.0f);  // facing +z
        p->state = TOWNSFOLK_STANDING;
    }
    man.male = 1;
    RwFrameGetMatrix(woman.frame)->pos = {1.0f, 0.0f, 0.0f};

    const struct {
        float z;         // the player's place in front (+) or behind (-)
        float cooldown;  // the shared cooldown before the step
        const SoundRecord* voice;
        float after;
    } steps[] = {{2.0f, 0.0f, &hello, 3.0f},                                  // first approach: the first set
                 {2.0f, 0.0f, nullptr, 0.0f},                                 // staying near: nothing more
                 {5.0f, 0.0f, nullptr, 0.0f},                                 // gone
                 {2.0f, 1.0f, nullptr, 1.0f},                                 // back while another greeting is recent
                 {2.0f, 0.0f, &howdy, 8.0f},                                  // then the second set
                 {5.0f, 0.0f, nullptr, 0.0f}, {-2.0f, 0.0f, nullptr, 0.0f}};  // behind it: no greeting
    // The same man goes through all the rows, so his greeted mark and his place in the sets carry
    // over, while the cooldown is set anew each time. A greeting held back by the cooldown does
    // not use up the approach: at the same spot the next row, with the cooldown at 0, gets howdy.
    // The row with 1.0 also ends at 1.0, so UpdateStanding does not count it down.
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.z) + " cooldown " + std::to_string(s.cooldown));
        RwFrameGetMatrix(player.frame)->pos = {0.0f, 0.0f, s.z};
        mode_.greetingCooldown = s.cooldown;
        man.currentSound = nullptr;
        man.UpdateStanding(kTownStep);
        EXPECT_EQ(man.currentSound, s.voice);
        EXPECT_FLOAT_EQ(mode_.greetingCooldown, s.after);
        if (s.voice) {
            EXPECT_EQ(mode_.lastGreeter, man.frame);
        }
    }

    // Two together: the second waits for the shared cooldown.
    RwFrameGetMatrix(player.frame)->pos = {0.5f, 0.0f, 2.0f};
    mode_.greetingCooldown = 0.0f;
    // Stands for the player having gone away. The last greeting came from the second set, so the
    // first is due again and hello is expected.
    man.greeted = 0;
    man.currentSound = nullptr;
    man.UpdateStanding(kTownStep);
    woman.UpdateStanding(kTownStep);
    EXPECT_EQ(man.currentSound, &hello);
    EXPECT_EQ(woman.currentSound, nullptr) << "within the man's 3.0 s";
    mode_.greetingCooldown = 0.0f;
    // The man's greeting has already queued a quip. With the timer back at -1, the 2.0 checked
    // below must come from the woman's.
    mode_.voiceTimer = -1.0f;
    woman.UpdateStanding(kTownStep);
    EXPECT_EQ(woman.currentSound, &hi);
    EXPECT_GE(mode_.voiceIndex, 36) << "a quip after a woman's greeting";
    EXPECT_LE(mode_.voiceIndex, 44);
    EXPECT_FLOAT_EQ(mode_.voiceTimer, 2.0f);

    // An empty voice folder: no line, nothing divided by zero.
    VoiceSet empty = {};
    // men is a reference, so this empties the set inside mode_.
    men = empty;
    // Going out to 5 and back to 2 makes a new approach. Without it the man would count as having
    // greeted already, and the check would pass without the empty set being tried.
    RwFrameGetMatrix(player.frame)->pos = {0.0f, 0.0f, 5.0f};
    man.UpdateStanding(kTownStep);
    RwFrameGetMatrix(player.frame)->pos = {0.0f, 0.0f, 2.0f};
    mode_.greetingCooldown = 0.0f;
    man.currentSound = nullptr;
    man.UpdateStanding(kTownStep);
    EXPECT_EQ(man.currentSound, nullptr);

    for (OBJECT* o : {static_cast<OBJECT*>(&man), static_cast<OBJECT*>(&woman), static_cast<OBJECT*>(&player)}) {
        RwFrameDestroy(o->frame);
        o->frame = nullptr;
    }
    s_controlled = nullptr;
}

// Standing still on level ground the body stays enabled, held by the standing damping and
// an upward 10.0; a hit by the player makes it hostile and, after the hit, armed against
// the player.
TEST_F(TownsfolkWorldTest, StandsEnabledOnTheGroundAndTurnsHostileWhenHit) {
    WriteModel("Man2");
    ScopedValue<WeaponDef> pistol{g_WeaponDefs[TOWNSFOLK_WEAPON_ROW]};
    // The player stands 6 away, inside this range and on the near side of the wall at z = 10, so
    // nothing keeps the person from arming later on.
    g_WeaponDefs[TOWNSFOLK_WEAPON_ROW].ShootDistance = 30.0f;
    PLAYER player(nullptr);
    player.kind = OBJECT_KIND_PLAYER;
    player.frame = RwFrameCreate();
    RwFrameGetMatrix(player.frame)->pos = {0.0f, 0.0f, 6.0f};
    player.target.health = 100.0f;
    TOWNSFOLK* person = MakeStanding("Man2", {0.0f, 0.5f, 0.0f});
    ASSERT_NE(person, nullptr);
    // Update has to come first: it makes the person active and puts the body into the physics
    // world, and PreUpdate then finds the ground and sets the damping.
    EXPECT_EQ(person->Update(kTownStep), 1);  // no camera: near, so it comes in
    ASSERT_EQ(person->active, 1u);
    ASSERT_NE(person->body, nullptr);
    ASSERT_NE(person->body->world, nullptr);
    person->PreUpdate(kTownStep);
    EXPECT_EQ(person->onGround, 1u);
    EXPECT_EQ(person->body->enabled, 1u);
    EXPECT_FLOAT_EQ(person->body->damping[0], 24.0f);
    EXPECT_FLOAT_EQ(person->body->damping[1], 12.0f);

    // The hit is written straight into the target, and the next PreUpdate takes it up. Some health
    // is left, so this is a reaction and not a death.
    person->target.health = 8.0f;
    person->target.hitState[0] = 1;
    person->target.hitVector = {2.0f, 0.0f, 0.0f};
    person->PreUpdate(kTownStep);
    // Set only now, so the hit above was handled with no controlled object: turning hostile does
    // not depend on one. The prey check at the end does.
    s_controlled = &player;
    EXPECT_EQ(person->hostileToPlayer, 1u);
    EXPECT_EQ(mode_.townsfolkAttacked, 1);
    EXPECT_EQ(person->hitReacting, 1u);
    EXPECT_FLOAT_EQ(person->hitTimer, 0.5f);
    // 3 x 2.0 along the hit. The hit itself is level, so the whole upward part comes from the
    // added lift.
    EXPECT_FLOAT_EQ(person->hitImpulse.x, 6.0f);
    EXPECT_FLOAT_EQ(person->hitImpulse.y, 4.5f) << "3 x (0 + 0.75 x 2)";
    // At most 600 steps, or 10 s, so a reaction that does not end fails the next check and does
    // not hang the test.
    for (int frame = 0; frame < 600 && person->hitReacting; ++frame)
        person->Update(kTownStep);
    EXPECT_EQ(person->hitReacting, 0u);
    person->Update(kTownStep);
    EXPECT_NE(person->state & TOWNSFOLK_ARMED, 0u) << "armed after the hit";
    EXPECT_EQ(person->prey, &player) << "the hostile townsperson targets the player";
    // The person goes first, while the player it points to as prey still exists.
    delete person;
    s_controlled = nullptr;
    RwFrameDestroy(player.frame);
    player.frame = nullptr;
}

TEST_F(TownsfolkWorldTest, TheWallBlocksTheLineOfSight) {
    // Built with the scene, because the line of sight is tested against the scene's world.
    TOWNSFOLK person(&scene_);
    person.frame = RwFrameCreate();
    SetMatrixHeading(RwFrameGetMatrix(person.frame), 0.0f);
    RwFrameGetMatrix(person.frame)->pos = {0.0f, 1.0f, 0.0f};
    OBJECT other(nullptr);
    other.frame = RwFrameCreate();
    person.prey = &other;
    // At z = 8 the other stands before the wall and at z = 15 straight behind it. From (12, 15)
    // the line crosses z = 10 at x = 12 x 10 / 15 = 8, past the wall's end at 5, so it is seen
    // although it is just as far back.
    const struct {
        RwV3d at;
        int32_t seen;
    } cases[] = {{{0.0f, 1.0f, 8.0f}, 1}, {{0.0f, 1.0f, 15.0f}, 0}, {{12.0f, 1.0f, 15.0f}, 1}};
    for (const auto& k : cases) {
        RwFrameGetMatrix(other.frame)->pos = k.at;
        EXPECT_EQ(person.HasLineOfSight(), k.seen) << k.at.x << " " << k.at.z;
    }
    RwFrameDestroy(other.frame);
    other.frame = nullptr;
    RwFrameDestroy(person.frame);
    person.frame = nullptr;
}

// Thirty seconds after death a townsperson rises as a zombie of its kind in its place, and
// the player facing it says the first-rise quip once.
TEST_F(TownsfolkWorldTest, TheDeadRiseAsZombiesOfTheirKind) {
    WriteModel("Woman1");
    // The rising needs the model that TownsfolkZombieModel gives for woman1, so this folder has to
    // exist beside the person's own.
    WriteModel("ZombieWoman1");
    PLAYER player(nullptr);
    player.frame = RwFrameCreate();
    RwMatrix* m = RwFrameGetMatrix(player.frame);
    SetMatrixHeading(m, 180.0f);  // looking back at the townsperson
    m->pos = {3.0f, 1.0f, 4.0f};
    s_controlled = &player;
    TOWNSFOLK* person = MakeStanding("Woman1", {3.0f, 0.5f, 0.0f});
    ASSERT_NE(person, nullptr);
    // Set by hand so that the zombie's own male field, checked below, has a known value to follow.
    person->male = 0;
    person->target.destroyed = 1;
    person->Update(kTownStep);
    ASSERT_EQ(person->dead, 1u);
    // 1798 steps stop just short of 30 s, and the four that follow carry the timer past it. The
    // two steps of slack on either side absorb the rounding in 1/60.
    for (int frame = 0; frame < 30 * 60 - 2; ++frame)
        person->Update(kTownStep);
    EXPECT_EQ(g_Zombies.count, 0) << "not before 30 s";
    for (int frame = 0; frame < 4; ++frame)
        person->Update(kTownStep);
    ASSERT_EQ(g_Zombies.count, 1);
    auto* zombie = static_cast<ZOMBIE*>(g_Zombies.data[0]);
    EXPECT_NE(std::string(zombie->name).find("ZombieWoman1"), std::string::npos) << zombie->name;
    EXPECT_EQ(zombie->male, 0u);
    EXPECT_EQ(zombie->kind, OBJECT_KIND_MONSTER);
    EXPECT_EQ(person->enabled, 0) << "the townsperson is gone for good";
    EXPECT_EQ(mode_.voiceIndex, 28);
    EXPECT_EQ(g_Profile.quipFlags[PROFILE_QUIP_FIRST_RISE], 1);
    // The rising leaves two objects, the new zombie and the disabled townsperson, and the test has
    // to delete both.
    delete zombie;
    delete person;
    RwFrameDestroy(player.frame);
    player.frame = nullptr;
    s_controlled = nullptr;
}

}  // namespace
