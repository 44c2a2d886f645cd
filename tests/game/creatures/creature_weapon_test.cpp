/*
 * Drives the weapon cycle, head movement and target search of armed creatures on hand-built state
 * and checks what they leave behind. The fixture puts its own game mode, level link, weapon calls
 * and one weapon row into the globals, and its weapon calls turn muzzle flashes and tracers into
 * entries of two file-level vectors. A test fills a GunRig either bare, with a plain frame as
 * muzzle and no animations, or from a zombie model loaded from disk, and hands the cycle a view of
 * pointers into that rig. Timing, reload, draw and stow are then read from the rig and the actor,
 * and the direction of a shot from the last tracer. The head and target tests at the end need only
 * frames and object lists.
 */
#include "game/creatures/creature_weapon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/manager.h"
#include "app/sound/sound_record.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_v3d.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_world.h"
#include "game/creatures/creature.h"
#include "game/creatures/zombie.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/weapon_calls.h"
#include "game/play/weapons/weapon_def.h"
#include "platform/crt/crt.h"
#include "support/creature_models.h"
#include "support/log_capture.h"
#include "support/scoped.h"
#include "support/test_device.h"

namespace {

// The fixture overwrites this row of g_WeaponDefs in SetUp, so the tests do not depend on what the
// table held before.
constexpr int32_t kGunRow = 30;
// The fire and reload speeds differ on purpose: the value found in the cooldown after a step tells
// which of the two steps set it.
constexpr float kFireSpeed = 0.7f;
constexpr float kReloadSpeed = 1.5f;
constexpr float kShootDistance = 100.0f;

struct Tracer {
    RwV3d start, end;
};
// These are at file level because the weapon calls are set to lambdas without captures, which can
// reach only static storage. SetUp empties them, so a count starts at zero in each test.
std::vector<int32_t> s_flashes;  // the effect system of each muzzle flash
std::vector<Tracer> s_tracers;
// Null means that no object is controlled. The link's lambda reads it at the time of the call, so
// a test can change it between two shots.
OBJECT* s_gunController = nullptr;

// The weapon state an armed class keeps, in one place for the tests.
struct GunRig {
    PlayerWeapon record{};
    float cooldown = 0.0f;
    int32_t reloading = 0;
    int32_t draw = 0;
    int32_t stow = 0;
    // Both directions start out equal, so their dot product is 1 and a rig with a target aims at
    // it unless the test turns one of them away.
    RwV3d headAt = {0.0f, 0.0f, 1.0f};
    RwV3d toTarget = {0.0f, 0.0f, 1.0f};
    OBJECT* target = nullptr;
    float aimHeight = 0.5f;
    // The walk is not a role of the weapon record. LoadGunman's file list points here, which is
    // how the index of walk.anm arrives.
    int32_t walk = CREATURE_ANIM_MISSING;

    // The view holds addresses of this rig's members, so the rig must outlive it and stay where it
    // is. In return, a test may change cooldown, draw or stow after the view is made and the next
    // cycle sees the change.
    CreatureWeapon View(Actor* actor, RwFrame* frame, CreatureScatter scatter = CREATURE_SCATTER_XZ) {
        return CreatureWeapon{&record, actor,     frame,   &cooldown,  &reloading, &draw, &stow,
                              &headAt, &toTarget, &target, &aimHeight, scatter,    0,     0};
    }
};

// A game-mode stand-in with a weapon row of its own; the weapon calls record the flashes
// and tracers.
class CreatureWeaponTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine_.started);
        ASSERT_TRUE(RwFileSystemManagerOpen(-1));
        ASSERT_EQ(StartFileSystems(), 1);
        g_GameMode = &mode_;
        g_LevelLink = LevelLink{};
        g_LevelLink.controlledObject = []() -> OBJECT* { return s_gunController; };
        g_WeaponCalls = WeaponCalls{};
        // The cycle tests count a shot by its flash: one new entry in s_flashes during a call
        // means that the call fired.
        g_WeaponCalls.spawnEffect16 = [](const RwMatrix*, float, int32_t system) {
            s_flashes.push_back(system);
            return 1;
        };
        g_WeaponCalls.spawnTracer = [](int32_t, const RwV3d* start, const RwV3d* end, float, float, RwFrame*) {
            s_tracers.push_back({*start, *end});
        };
        s_flashes.clear();
        s_tracers.clear();
        s_gunController = nullptr;
        WeaponDef& row = g_WeaponDefs[kGunRow];
        // Clearing the row first leaves nothing of its earlier contents in the fields that are not
        // set below.
        row = WeaponDef{};
        std::snprintf(row.Name, sizeof(row.Name), "%s", "FarmRifle");
        row.AmmoPerClip = 3;
        row.ShootDistance = kShootDistance;
        row.HasTracer = 1;
        row.FireSpeed = kFireSpeed;
        row.ReloadSpeed = kReloadSpeed;
        // The two animation speeds differ so that the time factors can be told apart: 3 for the
        // fire animation, and 2 x 2 = 4 for the reload.
        row.AnimFireSpeed = 3.0f;
        row.AnimReloadSpeed = 2.0f;
        row.MuzFire = 1.0f;
        muzzle_ = RwFrameCreate();
    }
    void TearDown() override {
        // The frame has to go here, while the engine still runs: engine_ is a member and is
        // destructed only after TearDown.
        RwFrameDestroy(muzzle_);
        s_gunController = nullptr;
        RwFileSystemManagerClose();
    }

    // A record on the test row without a model: no animations, the test's muzzle frame.
    void Arm(GunRig* rig) {
        const CreatureWeaponSetup setup = {
            kGunRow, CREATURE_SOUND_WEAPON3, CREATURE_SOUND_WEAPON3, "gun", nullptr, nullptr, 0};
        ASSERT_EQ(SetupCreatureWeapon(&rig->record, nullptr, nullptr, &setup), 1);
        // Set after the setup, which without an actor leaves the muzzle frame null.
        rig->record.muzzleFrame = muzzle_;
    }
    // The sample zombie's model as a gunman: idle, fire, reload and stow from its files.
    Actor* LoadGunman(GunRig* rig, const char* muzzleTag = "gunpoint", const char* fallback = "gun",
                      bool withMissing = false) {
        // A test may load several gunmen, so the model folder is written only on the first call.
        // The caller owns the returned actor and deletes it; null means that the folder, the model
        // or the ragdoll failed.
        if (!written_) {
            written_ = WriteZombieModelFolder(log_.tree().Path("Models/Gunman"));
            if (!written_) return nullptr;
        }
        auto* actor = new Actor(&scene_);
        const std::string folder = log_.tree().win() + "\\Models\\Gunman\\";
        // The ragdoll's set-up finds the weapon atomic that draw and stow show and hide.
        if (!actor->Load(folder.c_str(), "base.dff") || !actor->AddRagdoll("Ragdoll.rws", 0)) {
            delete actor;
            return nullptr;
        }
        // Each entry pairs a file with the place its index goes to. The order matters: the files
        // get indices 0, 1, 2 and so on as they load, so Idle is 0 and walk is 4.
        std::vector<CreatureWeaponAnimFile> files = {{"Idle.anm", &rig->record.idle.index},
                                                     {"Attack.anm", &rig->record.fire.index},
                                                     {"Hit.anm", &rig->record.reload.index},
                                                     {"getup.anm", &rig->record.stow.index},
                                                     {"walk.anm", &rig->walk}};
        // The missing file goes second, between Idle and Attack, so that a load that counted
        // failed files would shift every index after Idle by one.
        if (withMissing) files.insert(files.begin() + 1, {"Missing.anm", &missing_});
        const CreatureWeaponSetup setup = {kGunRow,
                                           CREATURE_SOUND_WEAPON3,
                                           CREATURE_SOUND_WEAPON3,
                                           muzzleTag,
                                           fallback,
                                           files.data(),
                                           static_cast<int32_t>(files.size())};
        SetupCreatureWeapon(&rig->record, actor, &scene_, &setup);
        return actor;
    }

    LogCapture log_;
    GAMEMODE mode_{nullptr, 0, 10};
    // These members take hold of the globals while the fixture is constructed, which is before
    // SetUp overwrites them. Members are destructed in reverse order, so scene_ goes first, then
    // the engine, then these.
    ScopedValue<GAMEMODE*> savedMode_{g_GameMode};
    ScopedValue<LevelLink> savedLink_{g_LevelLink};
    ScopedValue<WeaponCalls> savedCalls_{g_WeaponCalls};
    ScopedValue<decltype(g_WeaponDefs)> savedRows_{g_WeaponDefs};
    // RenderWare plugins add data to objects such as atomics and clumps, so they have to be
    // attached before the engine starts and before the first such object is created.
    TestEngine engine_{{RwWorldPluginAttach, RwCollisionPluginAttach, RwUserDataPluginAttach, RwSkinPluginAttach,
                        RwHAnimPluginAttach, RwAnimPluginAttach, RwpBodyPluginAttach},
                       0x100000};
    SCENE scene_;
    RwFrame* muzzle_ = nullptr;
    bool written_ = false;
    int32_t missing_ = 0;
};

TEST_F(CreatureWeaponTest, SetupFillsTheRecordFromTheRowAndTheModel) {
    // Only the addresses of these two records matter: the setup has to pick them out of the game
    // mode's tables by the sound number given in it.
    SoundRecord shoot = {}, reload = {};
    mode_.creatureShoot[CREATURE_SOUND_WEAPON3] = &shoot;
    mode_.creatureReload[CREATURE_SOUND_WEAPON3] = &reload;
    GunRig rig;
    Actor* actor = LoadGunman(&rig, "gunpoint", "gun", true);
    ASSERT_NE(actor, nullptr);
    const PlayerWeapon& w = rig.record;
    EXPECT_STREQ(w.name, "FarmRifle");
    EXPECT_EQ(w.type, kGunRow);
    EXPECT_EQ(w.actor, actor);
    EXPECT_EQ(w.Clips, CREATURE_WEAPON_CLIPS);
    EXPECT_EQ(w.CurrentClip, 3);
    EXPECT_FLOAT_EQ(w.shootDistance, kShootDistance);
    EXPECT_EQ(w.hasTracer, 1);
    EXPECT_EQ(w.shootSound, &shoot);
    EXPECT_EQ(w.reloadSound, &reload);
    RwAtomic* gun = FindAtomicByUserData(actor->clump, "gun");
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(w.muzzleFrame, RwAtomicGetFrame(gun)) << "no \"gunpoint\" tag: the next name is taken";
    // A missing file keeps -2 and the later files take the indices the actor holds.
    EXPECT_EQ(w.idle.index, 0);
    EXPECT_EQ(missing_, CREATURE_ANIM_MISSING);
    EXPECT_EQ(w.fire.index, 1);
    EXPECT_EQ(w.reload.index, 2);
    EXPECT_EQ(w.stow.index, 3);
    EXPECT_EQ(rig.walk, 4);
    EXPECT_EQ(w.eject.index, CREATURE_ANIM_MISSING) << "roles the class does not list are missing, not 0";
    delete actor;

    GunRig untagged;
    actor = LoadGunman(&untagged, "gunpoint", "barrel");
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(untagged.record.muzzleFrame, RwAtomicGetFrame(GetFirstAtomic(actor->clump)))
        << "no tag at all: the first atomic";
    delete actor;

    GunRig modelless;
    const CreatureWeaponAnimFile fire = {"Fire.anm", &modelless.record.fire.index};
    const CreatureWeaponSetup setup = {kGunRow, 0, 0, "gun", nullptr, &fire, 1};
    // A valid index is stored first, so the check below proves that the setup itself writes the
    // missing value even when there is no actor to load files into.
    modelless.record.fire.index = 0;
    EXPECT_EQ(SetupCreatureWeapon(&modelless.record, nullptr, nullptr, &setup), 1);
    EXPECT_EQ(modelless.record.fire.index, CREATURE_ANIM_MISSING);
    EXPECT_EQ(modelless.record.muzzleFrame, nullptr);
    // A null record is refused with 0, while the call above shows that a null actor is accepted.
    EXPECT_EQ(SetupCreatureWeapon(nullptr, nullptr, nullptr, &setup), 0);
}

// Steps of the cycle with time passed before each (cooldown below 0): F fired, R
// reloaded, . nothing.
TEST_F(CreatureWeaponTest, ClipsEmptyIntoOneReloadAndNeverHang) {
    // With 3 shots per clip, three steps fire and the fourth reloads, so eight steps give FFFR
    // twice. In the last row a single clip of 2 gives two shots, and no reload follows because no
    // other clip is left.
    const struct {
        int32_t ammoPerClip;
        int32_t clips;
        int steps;
        const char* events;
    } cases[] = {
        {3, CREATURE_WEAPON_CLIPS, 8, "FFFRFFFR"},
        {1, CREATURE_WEAPON_CLIPS, 4, "FRFR"},
        {0, CREATURE_WEAPON_CLIPS, 6, "FRFRFR"},  // no shots per clip: a reload after each shot
        {-2, CREATURE_WEAPON_CLIPS, 4, "FRFR"},   // a garbled row behaves the same
        {2, 1, 5, "FF..."},                       // the last clip used: it never fires again
    };
    for (const auto& k : cases) {
        // The row is changed before Arm because the setup fills CurrentClip from AmmoPerClip.
        // Clips is changed after it, since the setup writes CREATURE_WEAPON_CLIPS there.
        g_WeaponDefs[kGunRow].AmmoPerClip = k.ammoPerClip;
        GunRig rig;
        Arm(&rig);
        rig.record.Clips = k.clips;
        const CreatureWeapon view = rig.View(nullptr, nullptr);
        std::string events;
        for (int i = 0; i < k.steps; ++i) {
            const size_t flashes = s_flashes.size();
            // A reload leaves no record in the weapon calls. It is recognised by the flag, which
            // is set before the call and clear after it.
            const int32_t wasReloading = rig.reloading;
            // Needed before each step: a shot leaves 0.7 in the cooldown and a reload 1.5, and
            // without animations a running cooldown would hold the next step.
            rig.cooldown = -0.1f;
            CreatureWeaponCycle(&view);
            if (s_flashes.size() > flashes) {
                events += 'F';
                EXPECT_FLOAT_EQ(rig.cooldown, kFireSpeed) << "no fire animation: the fire speed";
            } else if (wasReloading && !rig.reloading) {
                events += 'R';
                EXPECT_FLOAT_EQ(rig.cooldown, kReloadSpeed) << "no reload animation: the reload speed";
            } else {
                events += '.';
            }
        }
        EXPECT_EQ(events, k.events) << k.ammoPerClip << " per clip, " << k.clips << " clips";
    }
    for (int32_t system : s_flashes)
        EXPECT_EQ(system, CREATURE_MUZZLE_EFFECT_SYSTEM);

    // A running cooldown without a fire animation holds every step, requests included.
    g_WeaponDefs[kGunRow].AmmoPerClip = 3;
    GunRig waiting;
    Arm(&waiting);
    waiting.cooldown = 0.2f;
    waiting.draw = 1;
    const CreatureWeapon view = waiting.View(nullptr, nullptr);
    const size_t flashes = s_flashes.size();
    CreatureWeaponCycle(&view);
    EXPECT_EQ(s_flashes.size(), flashes);
    EXPECT_EQ(waiting.record.CurrentClip, 3);
    EXPECT_FLOAT_EQ(waiting.cooldown, 0.2f);
    EXPECT_EQ(waiting.draw, 1);
}

TEST_F(CreatureWeaponTest, AnimationsReplaceTheCooldownAndRequestsDrawOrStow) {
    GunRig rig;
    Actor* actor = LoadGunman(&rig);
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(actor->weaponAtomic, nullptr);
    const CreatureWeapon view = rig.View(actor, nullptr);

    // With a fire animation a running cooldown does not hold the shot.
    rig.cooldown = 0.5f;
    CreatureWeaponCycle(&view);
    EXPECT_EQ(s_flashes.size(), 1u);
    EXPECT_EQ(actor->currentAnimIndex, rig.record.fire.index);
    EXPECT_EQ(actor->holdLast, 1);
    // Still 0.5: with a fire animation the shot neither waits for the cooldown nor starts it
    // again. The same holds for the reload below.
    EXPECT_FLOAT_EQ(rig.cooldown, 0.5f);

    rig.reloading = 1;
    CreatureWeaponCycle(&view);
    EXPECT_EQ(actor->currentAnimIndex, rig.record.reload.index);
    EXPECT_EQ(rig.reloading, 0);
    EXPECT_FLOAT_EQ(rig.cooldown, 0.5f);

    // Stow: forward, held at its end, the weapon hidden.
    rig.stow = 1;
    CreatureWeaponCycle(&view);
    EXPECT_EQ(actor->currentAnimIndex, rig.record.stow.index);
    EXPECT_EQ(actor->reverse, 0);
    EXPECT_EQ(actor->weaponShown, 0);
    EXPECT_EQ(rig.stow, 0);

    // Draw: the stow animation backwards from its end, the weapon shown, no shot.
    rig.draw = 1;
    CreatureWeaponCycle(&view);
    EXPECT_EQ(actor->currentAnimIndex, rig.record.stow.index);
    EXPECT_EQ(actor->reverse, 1);
    // A backwards animation starts at its end, so right after the draw the time equals the
    // duration and not 0.
    EXPECT_NEAR(actor->GetAnimTime(), actor->GetAnimDuration(), 1e-5f);
    EXPECT_EQ(actor->weaponShown, 1);
    EXPECT_EQ(rig.draw, 0);
    EXPECT_EQ(s_flashes.size(), 1u);

    // Without a stow animation a draw costs the reload time.
    actor->ShowWeapon(0);
    rig.record.stow.index = CREATURE_ANIM_MISSING;
    rig.draw = 1;
    rig.stow = 0;
    CreatureWeaponCycle(&view);
    EXPECT_FLOAT_EQ(rig.cooldown, kReloadSpeed);
    EXPECT_EQ(rig.draw, 0);
    EXPECT_EQ(actor->weaponShown, 1);
    EXPECT_EQ(s_flashes.size(), 1u);
    delete actor;
}

// The shot goes along the gun unless the head looks at the target (dot above 0.8); a shot
// at the controlled object misses toward negative x and z, never toward positive.
class CreatureWeaponAimTest : public CreatureWeaponTest {
protected:
    void SetUp() override {
        // The base set-up has to come first: it checks that the engine has started, and the world
        // and the target's frame are created in that engine. TearDown undoes the steps in the
        // opposite order.
        CreatureWeaponTest::SetUp();
        // RwBBox takes its upper corner first and the lower one second. The world itself stays
        // empty, so no level geometry lies in the way of a shot.
        const RwBBox box = {{1000.0f, 1000.0f, 1000.0f}, {-1000.0f, -1000.0f, -1000.0f}};
        scene_.world = RwWorldCreate(&box);
        ASSERT_NE(scene_.world, nullptr);
        mode_.scene = &scene_;
        target_.frame = RwFrameCreate();
        RwFrameGetMatrix(target_.frame)->pos = kTarget;
    }
    void TearDown() override {
        mode_.scene = nullptr;
        RwFrameDestroy(target_.frame);
        // Cleared because target_ is destructed after TearDown and must not still point to the
        // destroyed frame.
        target_.frame = nullptr;
        RwWorldDestroy(scene_.world);
        scene_.world = nullptr;
        CreatureWeaponTest::TearDown();
    }
    // The shot's direction from the last tracer.
    RwV3d LastDirection() const {
        // The caller must have fired at least once, as back() on an empty vector is undefined.
        // Normalizing takes out the length of the tracer, so only the direction is compared.
        const Tracer& t = s_tracers.back();
        RwV3d d = {t.end.x - t.start.x, t.end.y - t.start.y, t.end.z - t.start.z};
        RwV3dNormalize(&d, &d);
        return d;
    }
    // Straight ahead but 5 units up, so a shot aimed here rises while a shot along the muzzle
    // stays level. The two can be told apart by y alone.
    static constexpr RwV3d kTarget = {0.0f, 5.0f, 20.0f};
    OBJECT target_{nullptr};
};

TEST_F(CreatureWeaponAimTest, HeadMustLookAtTheTargetToAim) {
    const struct {
        float dot;
        bool aimed;
    } cases[] = {{0.6f, false}, {0.8f, false}, {0.81f, true}, {1.0f, true}};
    for (const auto& k : cases) {
        GunRig rig;
        Arm(&rig);
        rig.target = &target_;
        // A unit vector whose dot product with headAt, which is (0, 0, 1), is exactly k.dot. For
        // 0.6 it is (0.8, 0, 0.6). The row with 0.8 shows that the limit itself does not aim.
        rig.toTarget = {std::sqrt(1.0f - k.dot * k.dot), 0.0f, k.dot};
        const CreatureWeapon view = rig.View(nullptr, nullptr);
        CreatureWeaponCycle(&view);
        ASSERT_FALSE(s_tracers.empty());
        const RwV3d d = LastDirection();
        RwV3d want = {0.0f, 0.0f, 1.0f};  // the muzzle's own at vector
        if (k.aimed) {
            // The muzzle frame is at the origin, so the aim point is also the direction: (0, 5.5,
            // 20), which normalizes to about (0, 0.265, 0.964).
            want = {kTarget.x, kTarget.y + rig.aimHeight, kTarget.z};
            RwV3dNormalize(&want, &want);
        }
        EXPECT_NEAR(d.x, want.x, 1e-4f) << k.dot;
        EXPECT_NEAR(d.y, want.y, 1e-4f) << k.dot;
        EXPECT_NEAR(d.z, want.z, 1e-4f) << k.dot;
    }
}

TEST_F(CreatureWeaponAimTest, ShotsAtTheControlledObjectScatterTowardNegativeXAndZ) {
    // Being the controlled object is what makes shots at this target scatter. The second loop
    // clears it and fires at the same target again.
    s_gunController = &target_;
    // A fixed seed gives the same draws on every run, so the counts below do not vary from run to
    // run.
    crt_srand(1234);
    GunRig rig;
    Arm(&rig);
    // The two loops fire 220 shots in all, so a clip of 1000 keeps reloads out of the test.
    // CurrentClip is set by hand because Arm has already filled it with 3.
    g_WeaponDefs[kGunRow].AmmoPerClip = 1000;
    rig.record.CurrentClip = 1000;
    rig.target = &target_;
    rig.aimHeight = 0.5f;
    const CreatureWeapon view = rig.View(nullptr, nullptr);
    int scattered = 0, unequal = 0;
    const float h = rig.aimHeight;
    for (int shot = 0; shot < 200; ++shot) {
        rig.cooldown = -0.1f;
        CreatureWeaponCycle(&view);
        // The aim point lies on the shot at the aimed height.
        const RwV3d d = LastDirection();
        // The scatter leaves the height alone, so stretching the direction until its y is 5.5
        // gives back the point aimed at. Less the target's x and z, this is the miss. It works
        // because the shot starts at the origin.
        const float t = (kTarget.y + h) / d.y;
        const float dx = d.x * t - kTarget.x;
        const float dz = d.z * t - kTarget.z;
        // No miss on either axis means that this shot was not scattered, so the bounds below do
        // not apply to it.
        if (std::fabs(dx) < 1e-3f && std::fabs(dz) < 1e-3f) continue;
        ++scattered;
        for (float miss : {dx, dz}) {
            // With an aim height of 0.5 the miss on each axis lies between -2.0 and -1.02, so a
            // scattered shot passes clearly beside the target and never comes near zero.
            EXPECT_GE(miss, -4.0f * h - 1e-3f) << shot;
            EXPECT_LE(miss, -2.04f * h + 1e-3f) << shot;
        }
        if (std::fabs(dx - dz) > 1e-3f) ++unequal;
    }
    // rand() % 10 above 5: four shots in ten.
    EXPECT_GT(scattered, 50);
    EXPECT_LT(scattered, 110);
    EXPECT_GT(unequal, 0) << "x and z take a draw each";

    // Another target is hit where it stands.
    s_gunController = nullptr;
    for (int shot = 0; shot < 20; ++shot) {
        rig.cooldown = -0.1f;
        CreatureWeaponCycle(&view);
        const RwV3d d = LastDirection();
        EXPECT_NEAR(d.x, 0.0f, 1e-5f);
    }
}

TEST_F(CreatureWeaponTest, ReloadPlaysAtTheSquareOfItsSpeedAndRunsTheCycleWhenDone) {
    GunRig rig;
    Actor* actor = LoadGunman(&rig);
    ASSERT_NE(actor, nullptr);
    const CreatureWeapon view = rig.View(actor, nullptr);
    const struct {
        int32_t anim;
        float factor;
    } speeds[] = {{rig.record.reload.index, 4.0f}, {rig.record.fire.index, 3.0f}, {rig.record.idle.index, 1.0f}};
    for (const auto& k : speeds) {
        // The factor follows the animation that is playing, so each one is started before the time
        // step is asked for.
        actor->PlayAnim(k.anim);
        EXPECT_FLOAT_EQ(CreatureWeaponAnimDt(&view, 0.05f), 0.05f * k.factor) << k.anim;
    }
    actor->PlayAnim(rig.record.reload.index);
    CreatureWeaponAnimate(&view, 0.05f, rig.walk, CREATURE_ANIM_MISSING);
    EXPECT_NEAR(actor->GetAnimTime(), 0.2f, 1e-4f) << "dt x 2 x 2";

    // While reloading: a finished animation other than idle (and not the walk) starts the
    // reload; the idle, the walk or a cooldown with a fire animation do not.
    const struct {
        int32_t anim;
        float cooldown;
        bool finished;
        bool reloads;
    } cases[] = {
        {rig.record.fire.index, 1.0f, true, true},   {rig.record.fire.index, -1.0f, false, false},
        {rig.record.idle.index, -1.0f, true, false}, {rig.walk, -1.0f, true, false},
        {rig.record.stow.index, 1.0f, true, true},
    };
    for (const auto& k : cases) {
        actor->PlayAnim(k.anim);
        // heldLast is what marks an animation as finished, so setting it stands in for running the
        // animation to its end.
        actor->heldLast = k.finished ? 1 : 0;
        // Hidden before each case, so that the check after the stow animation sees the weapon come
        // back.
        actor->ShowWeapon(0);
        rig.reloading = 1;
        rig.cooldown = k.cooldown;
        CreatureWeaponAnimate(&view, 0.01f, rig.walk, CREATURE_ANIM_MISSING);
        EXPECT_EQ(rig.reloading == 0, k.reloads) << k.anim;
        EXPECT_EQ(actor->currentAnimIndex == rig.record.reload.index, k.reloads) << k.anim;
        if (k.anim == rig.record.stow.index) {
            EXPECT_EQ(actor->weaponShown, 1) << "a finished stow shows the weapon first";
        }
    }
    // Without a fire animation an expired cooldown is enough.
    rig.record.fire.index = CREATURE_ANIM_MISSING;
    actor->PlayAnim(rig.record.idle.index);
    rig.reloading = 1;
    rig.cooldown = -0.1f;
    CreatureWeaponAnimate(&view, 0.01f, rig.walk, CREATURE_ANIM_MISSING);
    EXPECT_EQ(rig.reloading, 0);
    delete actor;
}

TEST_F(CreatureWeaponTest, HeadSweepsBetweenPlusAndMinusFortyFive) {
    RwFrame* frame = RwFrameCreate();
    RwMatrix rest = *RwFrameGetMatrix(frame);
    // The rest matrix carries the head's place. The sweep has to keep this height while it turns,
    // which is checked through pos.y below.
    rest.pos = {0.0f, 1.7f, 0.0f};
    float angle = 0.0f, sweep = 1.0f;
    const CreatureHead head = {frame, &rest, &angle, &sweep};
    // A step of 0.5 s moves the angle by 22.5 degrees, so the sweep runs at 45 degrees a second.
    // Each limit appears twice because the step after reaching it only turns the direction round.
    const float expected[] = {22.5f, 45.0f, 45.0f, 22.5f, 0.0f, -22.5f, -45.0f, -45.0f, -22.5f};
    float before = angle;
    for (float want : expected) {
        CreatureHeadSweep(&head, 0.5f);
        EXPECT_FLOAT_EQ(angle, want);
        // The head shows the angle it had, turned about its x axis, in place.
        const RwMatrix* m = RwFrameGetMatrix(frame);
        // The matrix lags the angle by one step: after the first call angle is 22.5 but the head
        // still shows 0. That is why the angle from before the call is compared.
        const float radians = before * 3.14159265f / 180.0f;
        EXPECT_NEAR(m->at.z, std::cos(radians), 1e-4f);
        EXPECT_NEAR(std::fabs(m->at.y), std::fabs(std::sin(radians)), 1e-4f);
        EXPECT_NEAR(m->pos.y, 1.7f, 1e-6f);
        before = angle;
    }
    RwFrameDestroy(frame);
}

TEST_F(CreatureWeaponTest, HeadTrackClampsOrLooksAheadOutsideSixty) {
    const struct {
        float heading;
        int32_t rule;
        float first;  // after one step of 0.05 s (at most 18 degrees)
        float settled;
    } cases[] = {
        {30.0f, CREATURE_HEAD_CLAMP, 18.0f, 30.0f},    {30.0f, CREATURE_HEAD_CENTRE, 18.0f, 30.0f},
        {90.0f, CREATURE_HEAD_CLAMP, 18.0f, 60.0f},    {90.0f, CREATURE_HEAD_CENTRE, 0.0f, 0.0f},
        {350.0f, CREATURE_HEAD_CLAMP, -10.0f, -10.0f}, {350.0f, CREATURE_HEAD_CENTRE, -10.0f, -10.0f},
        {200.0f, CREATURE_HEAD_CLAMP, -18.0f, -60.0f},
    };
    for (const auto& k : cases) {
        RwFrame* frame = RwFrameCreate();
        const RwMatrix rest = *RwFrameGetMatrix(frame);
        float angle = 0.0f, sweep = 1.0f;
        const CreatureHead head = {frame, &rest, &angle, &sweep};
        const float radians = k.heading * 3.14159265f / 180.0f;
        // Heading 0 is +z and 90 is +x. A heading of 350 is the same direction as -10, and 200 the
        // same as -160, which is why these two settle on the negative side.
        const RwV3d direction = {std::sin(radians), 0.0f, std::cos(radians)};
        CreatureHeadTrack(&head, &direction, 0.05f, k.rule);
        EXPECT_NEAR(angle, k.first, 1e-3f) << k.heading << " rule " << k.rule;
        // Twenty more steps of up to 18 degrees are ample: the longest way is 60 degrees, covered
        // as 18, 36, 54, 60.
        for (int i = 0; i < 20; ++i)
            CreatureHeadTrack(&head, &direction, 0.05f, k.rule);
        EXPECT_NEAR(angle, k.settled, 1e-3f) << k.heading << " rule " << k.rule;
        RwFrameDestroy(frame);
    }
}

TEST_F(CreatureWeaponTest, NearestLivingTargetAcrossOrderedLists) {
    OBJECT self(nullptr);
    self.frame = RwFrameCreate();
    std::vector<OBJECT*> made;
    // Objects stand on the z axis and the searcher at the origin, so an object's z is its
    // distance. Each one is also kept in made, because the lists are freed without deleting their
    // members.
    const auto place = [&made](OBJECT* object, float z) {
        object->frame = RwFrameCreate();
        RwFrameGetMatrix(object->frame)->pos = {0.0f, 0.0f, z};
        made.push_back(object);
        return object;
    };
    ObjectArray chickens, zombies;
    // Each entry gives a list, its range, its aim height and the span of a random addition in
    // hundredths. A span of 50 adds 0 to 0.49 to 1.0, and a span of 0 leaves 0.25 as it is.
    const CreatureTargetList lists[] = {{&chickens, 20.0f, 0.25f, 0}, {&zombies, 60.0f, 1.0f, 50}};
    int taken = 0;
    const auto count = [](void* owner) { ++*static_cast<int*>(owner); };

    // Range edges of the first list: only 19.9 is a candidate.
    const struct {
        float z;
        bool taken;
    } edges[] = {{19.9f, true}, {20.0f, false}, {20.1f, false}};
    for (const auto& k : edges) {
        OBJECT* chicken = place(new OBJECT(nullptr), k.z);
        chickens.Add(&chicken);
        // The starting best is larger than both ranges, so it is the range of the list that
        // decides here.
        float best = 1000.0f, aim = 0.0f;
        OBJECT* target = nullptr;
        taken = 0;
        EXPECT_EQ(FindNearestTarget(&self, lists, 2, &best, &target, &aim, count, &taken), k.taken ? 1 : 0) << k.z;
        EXPECT_EQ(target == chicken, k.taken) << k.z;
        EXPECT_EQ(taken, k.taken ? 1 : 0);
        if (k.taken) {
            EXPECT_NEAR(best, 19.9f, 1e-4f);
            EXPECT_FLOAT_EQ(aim, 0.25f);
        }
        // Emptied so that the next edge case stands alone in the list.
        chickens.Free();
    }

    // Order: a later list replaces only with a nearer member; dead and buried members are
    // passed over; the aim of the random list lies in [1.0, 1.49].
    OBJECT* chicken = place(new OBJECT(nullptr), 10.0f);
    chickens.Add(&chicken);
    // A new ZOMBIE starts out buried, so the ones meant to be seen clear the flag. The dead one at
    // 3 and the buried one at 4 are both nearer than the expected winner at 6, so missing either
    // check would change the result.
    auto* dead = static_cast<ZOMBIE*>(place(new ZOMBIE(nullptr), 3.0f));
    dead->buried = 0;
    dead->dead = 1;
    auto* buried = static_cast<ZOMBIE*>(place(new ZOMBIE(nullptr), 4.0f));
    auto* farther = static_cast<ZOMBIE*>(place(new ZOMBIE(nullptr), 15.0f));
    farther->buried = 0;
    auto* nearer = static_cast<ZOMBIE*>(place(new ZOMBIE(nullptr), 6.0f));
    nearer->buried = 0;
    for (OBJECT* z : {static_cast<OBJECT*>(dead), static_cast<OBJECT*>(buried), static_cast<OBJECT*>(farther),
                      static_cast<OBJECT*>(nearer)})
        zombies.Add(&z);
    float best = 1000.0f, aim = 0.0f;
    OBJECT* target = nullptr;
    taken = 0;
    // The result counts replacements. The best goes from 1000 to 10 with the chicken, the zombie
    // at 15 is not nearer, and the one at 6 replaces it: two in all, with one callback for each.
    EXPECT_EQ(FindNearestTarget(&self, lists, 2, &best, &target, &aim, count, &taken), 2);
    EXPECT_EQ(target, nearer);
    EXPECT_EQ(taken, 2) << "the chicken, then the nearer zombie";
    EXPECT_NEAR(best, 6.0f, 1e-4f);
    EXPECT_GE(aim, 1.0f);
    EXPECT_LE(aim, 1.49f + 1e-5f);

    // A start best nearer than every candidate keeps the old target.
    OBJECT* old = &self;
    best = 2.0f;
    EXPECT_EQ(FindNearestTarget(&self, lists, 2, &best, &old, &aim, nullptr, nullptr), 0);
    EXPECT_EQ(old, &self);

    chickens.Free();
    zombies.Free();
    for (OBJECT* object : made) {
        RwFrameDestroy(object->frame);
        // Each frame is destroyed and its pointer cleared before the object is deleted, so the
        // object's destructor does not meet a destroyed frame.
        object->frame = nullptr;
        delete object;
    }
    RwFrameDestroy(self.frame);
    self.frame = nullptr;
}

}  // namespace
