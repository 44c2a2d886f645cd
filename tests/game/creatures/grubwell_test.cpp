/*
 * Checks the armed farm men from their creation in groups of three to their death and their return
 * as zombies. Tests either let CreateGrubwells read a folder of placements or build single men by
 * hand and link them with SetLeader and JoinLeader. Update then brings a man into the world by
 * camera distance, picks his target, tests his line of sight and notices damage; death passes on
 * the leadership and starts the countdown to the rise. Taunts share timers and voice sets held by
 * the mode, so men of one build affect each other and the other build.
 */
#include "game/creatures/chicken.h"
#include "game/creatures/grubwell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/sound/sound_record.h"
#include "game/creatures/zombie.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/level/props/prop_bounds.h"
#include "support/coll_fixture.h"
#include "support/creature_models.h"
#include "support/spline_writer.h"
#include "support/talk_stage.h"

namespace {

// One frame at 60 a second, so the 30 seconds before a man rises take about 1800 updates.
constexpr float kGrubwellStep = 1.0f / 60.0f;

// The farm family's model folders, made from the zombie's figure: its head and gun tags,
// and the family's animation names (a missing one can be taken away per test).
bool WriteGrubwellFolder(const std::string& folder) {
    if (!WriteZombieModelFolder(folder)) return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    // Each pair runs from the zombie's file to the name the family uses. The sources stay in
    // place, so the folder ends up with both names.
    const std::array<std::pair<const char*, const char*>, 4> copies = {
        {{"Attack.anm", "Fire.anm"}, {"Eat.anm", "Reload.anm"}, {"Puke.anm", "stow.anm"}, {"getup.anm", "GettUp.anm"}}};
    for (const auto& [from, to] : copies)
        fs::copy_file(folder + "/" + from, folder + "/" + to, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

// Flat ground from -50 to 50 with a wall across x from -5 to 5 at z = -10, so a target
// behind it (z below -10) is out of sight.
RwWorld* FlatWorldWithWall() {
    // The first two triangles are the ground. The last two form a wall 10 wide and 6 high, wound
    // to face +z, the side where the men of these tests stand.
    std::vector<std::array<RwV3d, 3>> triangles = {
        {{{-50, 0, -50}, {-50, 0, 50}, {50, 0, 50}}},
        {{{-50, 0, -50}, {50, 0, 50}, {50, 0, -50}}},
        {{{-5, 0, -10}, {5, 0, -10}, {5, 6, -10}}},
        {{{-5, 0, -10}, {5, 6, -10}, {-5, 6, -10}}},
    };
    return CollReadWorld(CollWorldBody(triangles, 8));
}

class GrubwellTest : public TalkStage {
protected:
    void SetUp() override {
        TalkStage::SetUp();
        RwWorldDestroy(scene_.world);
        scene_.world = FlatWorldWithWall();
        ASSERT_NE(scene_.world, nullptr);
        // The link is reset before the one hook the tests need is set. The hook reads a static, so
        // assigning s_controlled is enough to change what the men take for the player.
        g_LevelLink = LevelLink{};
        g_LevelLink.controlledObject = []() -> OBJECT* { return s_controlled; };
        s_controlled = player_;
        player_->kind = OBJECT_KIND_PLAYER;
        // Both builds need a living and a zombie folder, because a risen man is created again from
        // the zombie folder of his build.
        for (const char* model : {"GrubwellFat", "GrubwellSlim", "ZombieGrubwellFat", "ZombieGrubwellSlim"})
            ASSERT_TRUE(WriteGrubwellFolder(log_.tree().Path(std::string("Models/") + model)));
        // A man made at the origin has the camera close by, so his first update brings him in, and
        // the player stands in the open on the side away from the wall.
        PutPlayer({0.0f, 1.0f, 20.0f});
        PutCamera({0.0f, 5.0f, 10.0f});
        log_.Clear();
    }
    void TearDown() override {
        // Every grubwell and zombie made here goes, each once.
        while (g_Grubwells.count > 0)
            delete g_Grubwells.data[g_Grubwells.count - 1];
        while (g_Zombies.count > 0)
            delete g_Zombies.data[g_Zombies.count - 1];
        // Some tests point this at a vehicle that is a local of the test, so it must not stay set.
        s_controlled = nullptr;
        TalkStage::TearDown();
    }
    // One grubwell from a placement at the position, created by hand.
    GRUBWELL* Make(const RwV3d& position, uint32_t slim = 0, const char* pathFile = nullptr) {
        // The running number gives each man his own placement file. They lie outside the Grubwells
        // folder, so CreateGrubwells does not pick them up.
        const std::string file = "Single/p" + std::to_string(placed_++) + ".dff";
        Place(file, position, 0.0f);
        auto* g = new GRUBWELL(&scene_);
        // The flag is set before Create, and the same value picks the model folder, so the build
        // and the figure agree.
        g->slim = slim;
        if (!g->Create(ActorFolder(slim ? "GrubwellSlim" : "GrubwellFat").c_str(), PlacementPath(file).c_str(), "Man0",
                       pathFile)) {
            // A man whose creation failed halfway is handed to DiscardCreature, and the caller
            // gets null.
            DiscardCreature(g);
            return nullptr;
        }
        // Made by hand, a man gets his kind here, and he is neither a leader nor in a group until
        // the test calls SetLeader or JoinLeader.
        g->kind = OBJECT_KIND_HUMAN;
        return g;
    }
    // The list is in order of creation, so with whole groups index 3 * n is a leader and the next
    // two are his left and right man.
    GRUBWELL* At(int i) const { return static_cast<GRUBWELL*>(g_Grubwells.data[i]); }

    static OBJECT* s_controlled;
    ScopedValue<LevelLink> savedLink_{g_LevelLink};
    int placed_ = 0;
};
OBJECT* GrubwellTest::s_controlled = nullptr;

TEST_F(GrubwellTest, FourPlacementsMakeFourGroupsOfThreeNamedInTurn) {
    for (int i = 0; i < 4; ++i)
        Place("Grubwells/group" + std::to_string(i) + ".dff", {10.0f * static_cast<float>(i), 0.0f, 0.0f}, 0.0f);
    EXPECT_EQ(CreateGrubwells(&scene_, Objects().c_str(), 1), 1);
    EXPECT_EQ(CountLines("Loading Men"), 1);
    EXPECT_EQ(CountLines("GRUBWELL Created"), 12);
    ASSERT_EQ(g_Grubwells.count, 12);
    // Names repeat every four men while groups repeat every three, so the two drift apart: man 3
    // leads the second group as Man3, and his left man, number 4, is Man0 again.
    const char* names[] = {"Man0", "Man1", "Man2", "Man3"};
    for (int i = 0; i < 12; ++i) {
        GRUBWELL* g = At(i);
        SCOPED_TRACE(i);
        EXPECT_STREQ(g->label, names[i % 4]);
        EXPECT_EQ(g->kind, OBJECT_KIND_HUMAN);
        EXPECT_EQ(g->slim, i % 3 == 0 ? 0u : 1u) << "a fat leader with two slim men";
        EXPECT_EQ(g->inWorld, 0u) << "the distance gate brings it in";
        if (i % 3 == 0) {
            EXPECT_EQ(g->leader, 1u);
            EXPECT_EQ(g->members[GRUBWELL_LEFT], At(i + 1));
            EXPECT_EQ(g->members[GRUBWELL_RIGHT], At(i + 2));
            // The members stand at the slots beside and behind the leader, on the ground.
            const RwV3d lead = RwFrameGetMatrix(g->frame)->pos;
            const RwV3d left = RwFrameGetMatrix(At(i + 1)->frame)->pos;
            const RwV3d right = RwFrameGetMatrix(At(i + 2)->frame)->pos;
            // The placements have heading 0, so the slots lie along the world axes: one to either
            // side in x, and one back in z.
            EXPECT_NEAR(left.x, lead.x - 1.0f, 1e-3f);
            EXPECT_NEAR(right.x, lead.x + 1.0f, 1e-3f);
            EXPECT_NEAR(left.z, lead.z - 1.0f, 1e-3f);
            EXPECT_NEAR(left.y, 0.0f, 1e-3f);
        } else {
            EXPECT_EQ(g->leader, 0u);
        }
    }
}

// A placement that cannot be read costs its group the leader: the remaining members come
// from the next placement and stand alone, never beside another group's leader.
TEST_F(GrubwellTest, AFailedLeaderLeavesItsMembersAlone) {
    Place("Grubwells/a.dff", {0.0f, 0.0f, 0.0f}, 0.0f);
    log_.tree().WriteFile("Objects/Grubwells/b.dff", "RW");  // cut short
    Place("Grubwells/c.dff", {20.0f, 0.0f, 0.0f}, 0.0f);
    CreateGrubwells(&scene_, Objects().c_str(), 1);
    // Three men come from a, none from b, and c supplies the two members still owed to b's group:
    // 3 + 0 + 2 = 5.
    ASSERT_EQ(g_Grubwells.count, 5);
    GRUBWELL* firstLeader = At(0);
    EXPECT_EQ(firstLeader->members[GRUBWELL_LEFT], At(1));
    EXPECT_EQ(firstLeader->members[GRUBWELL_RIGHT], At(2));
    for (int i = 3; i < 5; ++i) {
        EXPECT_EQ(At(i)->leader, 0u);
        EXPECT_EQ(At(i)->slotFrame, nullptr) << "no leader to stand beside";
        EXPECT_NEAR(RwFrameGetMatrix(At(i)->frame)->pos.x, 20.0f, 1e-3f) << "at its own placement";
    }
    EXPECT_STREQ(At(3)->label, "Man3") << "the name counter moves on with each man made";
}

TEST_F(GrubwellTest, BadModelsAndFoldersCreateNothing) {
    // The folder does not exist yet. Unlike a missing goat or dog placement this logs no
    // complaint, only the loading line.
    CreateGrubwells(&scene_, Objects().c_str(), 1);
    EXPECT_EQ(CountLines("Loading Men"), 1);
    EXPECT_EQ(g_Grubwells.count, 0) << "no placements: nothing, no message";
    EXPECT_EQ(CountLines("Could not find any Models"), 0);

    Place("Grubwells/a.dff", {0.0f, 0.0f, 0.0f}, 0.0f);
    Place("Grubwells/b.dff", {0.0f, 0.0f, 10.0f}, 0.0f);
    // The builds are broken in different places: the slim one has no model and the fat one no
    // ragdoll. Creation therefore stops at different stages, and each stage has to clean up after
    // itself.
    std::filesystem::remove(log_.tree().Path("Models/GrubwellSlim/base.dff"));
    std::filesystem::remove(log_.tree().Path("Models/GrubwellFat/Ragdoll.rws"));
    log_.Clear();
    // Each man registers a target record while he is being made, so an unchanged count shows that
    // the failed ones took theirs back out.
    const int targets = g_CreatureTargets.count;
    CreateGrubwells(&scene_, Objects().c_str(), 1);
    EXPECT_EQ(g_Grubwells.count, 0);
    EXPECT_EQ(g_CreatureTargets.count, targets) << "every failed create is undone";
    EXPECT_GE(CountLines("Could not Create Actor"), 1);
    EXPECT_GE(CountLines("No Clump"), 1);
    EXPECT_GE(CountLines("Could not add ragdoll"), 1);
}

// A missing animation keeps its role at -2 and the man still stands guard and shoots; an
// unreadable path is ignored.
TEST_F(GrubwellTest, MissingAnimationsAndABadPathAreSkipped) {
    std::filesystem::remove(log_.tree().Path("Models/GrubwellFat/Fire.anm"));
    std::filesystem::remove(log_.tree().Path("Models/GrubwellFat/Hit.anm"));
    log_.tree().WriteFile("Objects/bad.spl", "not a spline");
    // The temporary string lives until the end of the whole statement, so the path name stays
    // valid during the call.
    GRUBWELL* g = Make({0.0f, 0.0f, 0.0f}, 0, (Objects() + "bad.spl").c_str());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->path, nullptr);
    EXPECT_EQ(g->anims[GRUBWELL_ANIM_FIRE], GRUBWELL_ANIM_MISSING);
    EXPECT_EQ(g->anims[GRUBWELL_ANIM_HIT], GRUBWELL_ANIM_MISSING);
    EXPECT_NE(g->anims[GRUBWELL_ANIM_IDLE], GRUBWELL_ANIM_MISSING);
    // Only the health is lowered, with no other mark of a hit; the man has to notice the loss
    // himself and begin to stagger.
    g->target.health = 20.0f;  // a hit
    // Two seconds of full frames, PreUpdate before Update, with both the firing and the hit
    // animation missing.
    for (int frame = 0; frame < 120; ++frame) {
        g->PreUpdate(kGrubwellStep);
        g->Update(kGrubwellStep);
    }
    EXPECT_EQ(g->staggered, 0u) << "without a hit animation the stagger ends at once";
    EXPECT_NE(g->state & GRUBWELL_STATE_ALERTED, 0u);
}

// The first update inside the world chooses a target at once and always takes at least
// the controlled object; a chicken nearer than 20 comes first.
TEST_F(GrubwellTest, FirstUpdateInsideTheWorldAlerts) {
    GRUBWELL* g = Make({0.0f, 0.0f, 0.0f});
    ASSERT_NE(g, nullptr);
    // At 40 the player is twice as far away as the range within which chickens are preferred, and
    // he is still taken.
    PutPlayer({0.0f, 1.0f, 40.0f});
    g->Update(kGrubwellStep);
    EXPECT_EQ(g->inWorld, 1u);
    EXPECT_EQ(g->prey, player_);
    EXPECT_NE(g->state & GRUBWELL_STATE_ALERTED, 0u);
    EXPECT_EQ(g->calm, 0u);
    EXPECT_EQ(g->targetVisible, 1u);

    // Out of range of the camera it leaves the world again.
    PutCamera({0.0f, 5.0f, 150.0f});
    // The man can also leave on a later update: the camera distance is looked at again each time
    // and not only on entry.
    g->Update(kGrubwellStep);
    EXPECT_EQ(g->inWorld, 0u);
}

TEST_F(GrubwellTest, ChickensWithinTwentyComeBeforeThePlayer) {
    const struct {
        float chicken;
        bool taken;
    } cases[] = {{19.9f, true}, {20.1f, false}};
    // The player stands 25 away in both cases. A chicken at 20.1 is still nearer than he is, yet
    // it is passed over, so the limit of 20 decides and not which of the two is closer.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.chicken);
        GRUBWELL* g = Make({0.0f, 0.0f, 0.0f});
        ASSERT_NE(g, nullptr);
        PutPlayer({0.0f, 0.0f, 25.0f});
        OBJECT chicken(&scene_);
        chicken.frame = RwFrameCreate();
        RwFrameGetMatrix(chicken.frame)->pos = {k.chicken, 0.0f, 0.0f};
        OBJECT* entry = &chicken;
        g_Chickens.Add(&entry);
        // Called directly, so the choice does not depend on the man having entered the world or on
        // when he last chose.
        g->ChooseTarget();
        EXPECT_EQ(g->prey == &chicken, k.taken);
        // The list refers to the local chicken, so it is emptied first. The man goes next to last,
        // before the chicken leaves scope, because his prey may still point at it.
        g_Chickens.Free();
        RwFrameDestroy(chicken.frame);
        chicken.frame = nullptr;
        delete g;
    }
}

// The same with the chickens themselves: only a hatched, living one is prey.
TEST_F(GrubwellTest, OnlyAHatchedLivingChickenWithinTwentyComesBeforeThePlayer) {
    const struct {
        float distance;
        uint32_t inEgg;
        uint32_t dead;
        bool taken;
    } cases[] = {{19.9f, 0, 0, true}, {20.1f, 0, 0, false}, {19.9f, 1, 0, false}, {19.9f, 0, 1, false}};
    // The first case meets all conditions and each of the others breaks exactly one: the distance,
    // the egg or being alive.
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.distance << " egg " << k.inEgg << " dead " << k.dead);
        GRUBWELL* g = Make({0.0f, 0.0f, 0.0f});
        ASSERT_NE(g, nullptr);
        PutPlayer({0.0f, 0.0f, 25.0f});
        CHICKEN chicken(&scene_);
        chicken.frame = RwFrameCreate();
        RwFrameGetMatrix(chicken.frame)->pos = {k.distance, 0.0f, 0.0f};
        chicken.inEgg = k.inEgg;
        chicken.dead = k.dead;
        OBJECT* entry = &chicken;
        g_Chickens.Add(&entry);
        g->ChooseTarget();
        EXPECT_EQ(g->prey == &chicken, k.taken);
        // When the chicken does not qualify the player is the prey, so the choice never comes out
        // empty here.
        EXPECT_EQ(g->prey == player_, !k.taken);
        g_Chickens.Free();
        RwFrameDestroy(chicken.frame);
        chicken.frame = nullptr;
        delete g;
    }
}

// A wall between the man and the player hides the player.
TEST_F(GrubwellTest, AWallHidesTheTarget) {
    GRUBWELL* g = Make({0.0f, 0.0f, 0.0f});
    ASSERT_NE(g, nullptr);
    // The straight line from the origin to z -20 meets the wall half way, at x 0, in the middle of
    // its width.
    PutPlayer({0.0f, 1.0f, -20.0f});
    g->Update(kGrubwellStep);
    // Hidden does not mean forgotten: the player stays the prey and only the visibility flag
    // drops.
    EXPECT_EQ(g->prey, player_);
    EXPECT_EQ(g->targetVisible, 0u);
}

TEST_F(GrubwellTest, ADeadLeaderHandsOverToTheFirstLivingMember) {
    // The left member is asked first, so the right one inherits only when the left is dead. With
    // both dead nobody leads.
    const struct {
        bool leftDead, rightDead;
        int heir;  // -1 none, 0 the left member, 1 the right one
    } cases[] = {{false, false, 0}, {true, false, 1}, {true, true, -1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.leftDead) + std::to_string(k.rightDead));
        GRUBWELL* lead = Make({0.0f, 0.0f, 0.0f});
        GRUBWELL* left = Make({5.0f, 0.0f, 0.0f}, 1);
        GRUBWELL* right = Make({-5.0f, 0.0f, 0.0f}, 1);
        ASSERT_TRUE(lead && left && right);
        // The leader is made one before the others join, since they take their slots from him.
        lead->SetLeader(1);
        left->JoinLeader(lead, GRUBWELL_LEFT);
        right->JoinLeader(lead, GRUBWELL_RIGHT);
        if (k.leftDead) left->Die();
        if (k.rightDead) right->Die();
        // Cleared after the members' deaths, so that only the leader's own death is counted below.
        g_Profile.citizensKilled = 0;
        lead->target.hitState[0] = 1;
        // The first call returns 1 and does the work. The second returns 0, which keeps the
        // citizen from being counted and the leadership from being handed on twice.
        EXPECT_EQ(lead->Die(), 1);
        EXPECT_EQ(g_Profile.citizensKilled, 1) << "the player's shot counts a citizen";
        EXPECT_EQ(lead->Die(), 0) << "dies once";
        EXPECT_EQ(lead->leader, 0u);
        EXPECT_FLOAT_EQ(lead->riseTimer, GRUBWELL_RISE_SECONDS);
        GRUBWELL* heir = k.heir == 0 ? left : k.heir == 1 ? right : nullptr;
        EXPECT_EQ(left->leader, heir == left ? 1u : 0u);
        EXPECT_EQ(right->leader, heir == right ? 1u : 0u);
        if (heir == left) {
            // The right man changes sides: he stood on the old leader's right and takes the left
            // slot of the new one, which is the first to be filled.
            EXPECT_EQ(left->members[GRUBWELL_LEFT], right) << "the other member joins on the left";
        }
        delete lead;
        delete left;
        delete right;
    }
}

// Deleting a leader leaves no member pointing at its frames, and its members' leader
// forgets a deleted member.
TEST_F(GrubwellTest, DestroyFreesOnceAndUnlinksTheGroup) {
    GRUBWELL* lead = Make({0.0f, 0.0f, 0.0f});
    GRUBWELL* left = Make({5.0f, 0.0f, 0.0f}, 1);
    ASSERT_TRUE(lead && left);
    lead->SetLeader(1);
    left->JoinLeader(lead, GRUBWELL_LEFT);
    // The slot frame belongs to the leader; the member only points at it.
    EXPECT_NE(left->slotFrame, nullptr);
    EXPECT_EQ(left->Destroy(), 1);
    EXPECT_EQ(left->actor, nullptr);
    // Destroy unlinks the group as well, so the leader does not keep a pointer to a man who is
    // gone.
    EXPECT_EQ(lead->members[GRUBWELL_LEFT], nullptr);
    EXPECT_EQ(left->Destroy(), 1) << "a second destroy finds nothing to free";
    delete left;
    EXPECT_EQ(CountLines("Destroyed GRUBWELL Object"), 1);
    GRUBWELL* right = Make({-5.0f, 0.0f, 0.0f}, 1);
    ASSERT_NE(right, nullptr);
    right->JoinLeader(lead, GRUBWELL_RIGHT);
    // This time the leader goes first while his member lives on. His frames go with him, so the
    // member's slot pointer has to be cleared at this moment.
    delete lead;
    EXPECT_EQ(right->slotFrame, nullptr);
    EXPECT_EQ(g_Grubwells.count, 1);
}

TEST_F(GrubwellTest, RisesAfterThirtySecondsAsTheZombieOfItsBuild) {
    for (uint32_t slim : {0u, 1u}) {
        SCOPED_TRACE(slim);
        GRUBWELL* g = Make({0.0f, 0.0f, 0.0f}, slim);
        ASSERT_NE(g, nullptr);
        g->Update(kGrubwellStep);
        // The heading is taken before he dies, and the zombie must come up facing the same way.
        const float heading = HeadingOfMatrix(RwFrameGetMatrix(g->frame));
        // The record is left as a killing shot leaves it; death itself follows in the next update.
        g->target.health = -1.0f;
        g->target.destroyed = 1;  // the weapon's last shot
        g->Update(kGrubwellStep);
        ASSERT_EQ(g->dead, 1u);
        EXPECT_EQ(g->IsAlive(), 0);
        EXPECT_EQ(CreatureAlive(g), 0);
        const int zombies = g_Zombies.count;
        int frames = 0;
        // The limit of 2400 frames, 40 s, ends the loop if he never rises; the time check below
        // then fails instead of the test hanging.
        while (g_Zombies.count == zombies && frames < 40 * 60) {
            g->Update(kGrubwellStep);
            ++frames;
        }
        // The countdown subtracts a rounded step some 1800 times, so the rise may fall a frame or
        // two off 30 s.
        EXPECT_NEAR(static_cast<float>(frames) * kGrubwellStep, 30.0f, 2.0f * kGrubwellStep);
        ASSERT_EQ(g_Zombies.count, zombies + 1);
        auto* zombie = static_cast<ZOMBIE*>(g_Zombies.data[g_Zombies.count - 1]);
        EXPECT_NE(std::string(zombie->name).find(slim ? "ZombieGrubwellSlim" : "ZombieGrubwellFat"), std::string::npos);
        EXPECT_EQ(zombie->kind, OBJECT_KIND_MONSTER);
        EXPECT_NEAR(HeadingOfMatrix(RwFrameGetMatrix(zombie->frame)), heading, 1e-2f);
        EXPECT_EQ(g->enabled, 0) << "gone for good";
        // One more second of updates on the man who has already risen must not create another
        // zombie.
        for (int frame = 0; frame < 60; ++frame)
            g->Update(kGrubwellStep);
        EXPECT_EQ(g_Zombies.count, zombies + 1) << "one zombie per man";
    }
}

// The player facing the first risen man hears quip 28, once per profile.
TEST_F(GrubwellTest, TheFirstRiseQueuesItsQuipOnce) {
    GRUBWELL* g = Make({0.0f, 0.0f, 0.0f});
    ASSERT_NE(g, nullptr);
    RwMatrix* m = RwFrameGetMatrix(player_->frame);
    // The player stands at z 6 and is turned half round to look along -z, towards the man at the
    // origin. Both right and at are negated, because turning only one of them would mirror him.
    RwMatrixSetIdentity(m);
    m->right = {-1.0f, 0.0f, 0.0f};
    m->at = {0.0f, 0.0f, -1.0f};
    m->pos = {0.0f, 0.0f, 6.0f};
    // The voice is ready and its timer has run out, so no earlier line stands in the way of the
    // quip.
    mode_.voiceTimer = -1.0f;
    mode_.voiceReady = 1;
    g->Die();
    // The countdown is fed by hand: 29.9 leaves 0.1 of the 30 seconds, so nothing happens, and the
    // next 0.2 runs past the end and raises him.
    EXPECT_EQ(g->CountDownToRise(29.9f), 0);
    EXPECT_EQ(g->CountDownToRise(0.2f), 1);
    EXPECT_EQ(mode_.voiceIndex, 28);
    EXPECT_FLOAT_EQ(mode_.voiceTimer, 2.0f);
    EXPECT_EQ(g_Profile.quipFlags[PROFILE_QUIP_FIRST_RISE], 1);
}

TEST_F(GrubwellTest, RunOverByAnyVehicleAtAnySpeed) {
    // An offset of 0.5 lies inside the vehicle's half width of 1.0 and 5.0 lies outside. The last
    // case overlaps him just as closely but is not a vehicle, so touching alone does not kill.
    const struct {
        int32_t kind;
        float x;
        bool dies;
    } cases[] = {{OBJECT_KIND_CAR, 0.5f, true},
                 {OBJECT_KIND_TRUCK, 0.5f, true},
                 {OBJECT_KIND_CAR, 5.0f, false},
                 {OBJECT_KIND_PLAYER, 0.5f, false}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind);
        GRUBWELL* g = Make({0.0f, 0.0f, 0.0f});
        ASSERT_NE(g, nullptr);
        g->Update(kGrubwellStep);
        OBJECT vehicle(&scene_);
        vehicle.kind = k.kind;
        vehicle.frame = RwFrameCreate();
        vehicle.bbox = {{1.0f, 1.0f, 2.0f}, {-1.0f, -1.0f, -2.0f}};
        // The vehicle is placed relative to where he stands after his first update, so the offset
        // in the table is the real distance between them.
        RwFrameGetMatrix(vehicle.frame)->pos = RwFrameGetMatrix(g->frame)->pos;
        RwFrameGetMatrix(vehicle.frame)->pos.x += k.x;
        s_controlled = &vehicle;  // parked: no speed at all
        g->Update(kGrubwellStep);
        EXPECT_EQ(g->dead != 0, k.dies);
        // The vehicle is a local of this round, so control goes back to the player before it
        // disappears.
        s_controlled = player_;
        RwFrameDestroy(vehicle.frame);
        vehicle.frame = nullptr;
        delete g;
    }
}

// Taunts: one set speaks at most every 20 s, the other set not within 10 s of it; lines
// are taken in turn, a hurt set cries "defend" when its countdown runs out, and a set
// without lines says nothing.
TEST_F(GrubwellTest, TauntsKeepTheirDistance) {
    // The voice sets only store pointers to these records, so a record's address is enough to tell
    // later which line was spoken.
    SoundRecord fatLines[2] = {}, slimLines[3] = {}, defend = {};
    VoiceSet& fat = mode_.voiceSets[VOICE_SET_GRUBWELL_FAT];
    VoiceSet& slim = mode_.voiceSets[VOICE_SET_GRUBWELL_SLIM];
    for (int i = 0; i < 2; ++i)
        fat.greet1[i] = &fatLines[i];
    fat.greet1Count = 2;
    for (int i = 0; i < 3; ++i)
        slim.greet1[i] = &slimLines[i];
    slim.greet1Count = 3;
    slim.defend = &defend;
    GRUBWELL* fats[2] = {Make({0, 0, 0}, 0), Make({5, 0, 0}, 0)};
    GRUBWELL* slims[2] = {Make({10, 0, 0}, 1), Make({15, 0, 0}, 1)};
    // Both timers start run out, so nothing delays the first line.
    mode_.farmTauntTimers[FARM_TAUNT_FAT] = mode_.farmTauntTimers[FARM_TAUNT_SLIM] = -1.0f;
    std::vector<float> fatTimes, slimTimes;
    std::vector<SoundRecord*> slimSaid;
    for (int frame = 0; frame < 90 * 60; ++frame) {
        const float now = static_cast<float>(frame) * kGrubwellStep;
        // The builds take turns within a frame, so each has a man asking at every step and only
        // the timers decide who may speak.
        for (GRUBWELL* g : {fats[0], slims[0], fats[1], slims[1]}) {
            if (g->Taunt()) {
                (g->slim ? slimTimes : fatTimes).push_back(now);
                if (g->slim) slimSaid.push_back(g->tauntPlaying);
            }
        }
        // At 40 s the slim set is marked as hurt, once. Its cry has to turn up among the lines
        // spoken later.
        if (frame == 40 * 60) slim.hurtByOthers = 1;
        // The mode itself is not updated in this test, so the shared timers are counted down here,
        // after everyone has asked.
        for (float& t : mode_.farmTauntTimers)
            t -= kGrubwellStep;
    }
    // With 20 s between lines, 90 s have room for one at 0, 20, 40, 60 and 80. Asking for three
    // leaves slack for the 10 s kept from the other set and makes sure there are gaps to check.
    ASSERT_GE(fatTimes.size(), 3u);
    ASSERT_GE(slimTimes.size(), 3u);
    for (const auto* times : {&fatTimes, &slimTimes})
        for (size_t i = 1; i < times->size(); ++i)
            EXPECT_GE((*times)[i] - (*times)[i - 1], 20.0f - 1e-3f);
    // Every fat line is compared with every slim one, not just neighbours. The small allowance
    // covers rounding in the summed steps.
    for (float f : fatTimes)
        for (float s : slimTimes)
            EXPECT_GE(std::fabs(f - s), 10.0f - 1e-3f);
    EXPECT_NE(slimSaid[0], slimSaid[1]) << "the lines are taken in turn";
    EXPECT_NE(std::find(slimSaid.begin(), slimSaid.end(), &defend), slimSaid.end()) << "the hurt set cries out";

    // No lines at all: no line, no fault.
    fat.greet1Count = 0;
    // The timer is run out again, so it is not what keeps him silent; an empty set must simply
    // return 0.
    mode_.farmTauntTimers[FARM_TAUNT_FAT] = -1.0f;
    EXPECT_EQ(fats[0]->Taunt(), 0);
}

}  // namespace
