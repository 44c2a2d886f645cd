// Actors: loading with their skeleton, the play flags (hold, reverse, queue, lock), the
// ragdoll that takes over and freezes, the dropped weapon's pickup and the thrown head.
#include "game/level/actor.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include "app/manager.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "level_fixture.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_ragdoll.h"
#include "platform/physics/rwp_volume.h"
#include "platform/physics/rwp_world.h"
#include "engine/plugins/morph/rw_dmorph.h"
#include "engine/world/rw_geometry.h"
#include "support/dma_writer.h"
#include "support/talker_models.h"
#include "support/fuzz_seed.h"
#include "support/model_kit.h"
#include "support/level_scene_models.h"
#include "tests/support/clump_writer.h"

namespace {

// What the pickup hook saw: the atomic's frame position and the kind asked for.
struct PickupSeen {
    // Counts calls rather than keeping a flag, so a test can tell one drop from a repeated one.
    int calls = 0;
    int32_t kind = 0;
    // Copied at the moment of the call, so later moves of the frame cannot change what the test
    // compares.
    RwV3d at = {};
    RwAtomic* atomic = nullptr;
    OBJECT* pickup = nullptr;
};
// Global because the hook is a plain function pointer with no room for a context. SetUp clears it,
// RecordPickup fills it and TearDown uses the stored atomic for its cleanup.
PickupSeen g_pickupSeen;

// Takes the place of the level's pickup creation. It notes the request and returns a real OBJECT,
// because the actor goes on to work with the result: the ragdoll test finds its kind set to
// OBJECT_KIND_PICKUP, which this function does not do.
OBJECT* RecordPickup(SCENE* scene, RwAtomic* atomic, int32_t kind) {
    ++g_pickupSeen.calls;
    g_pickupSeen.kind = kind;
    // This is the frame's own matrix, not its LTM, so it equals the world position only while the
    // frame has no parent.
    g_pickupSeen.at = RwFrameGetMatrix(RwAtomicGetFrame(atomic))->pos;
    g_pickupSeen.atomic = atomic;
    g_pickupSeen.pickup = new OBJECT(scene);
    return g_pickupSeen.pickup;
}

class ActorTest : public LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        // The model, animation and ragdoll files must be on disk before a test calls Load, AddAnim
        // or AddRagdoll.
        ASSERT_TRUE(WriteActorFiles(LevelPath("Actor")));
        // The record outlives a test, so a stale atomic from the previous one would be destroyed a
        // second time in TearDown.
        g_pickupSeen = PickupSeen{};
        g_LevelLink.createPickupAt = RecordPickup;
    }
    void TearDown() override {
        // A dropped weapon has left the actor's clump, so destroying the actor no longer frees it
        // and the fixture has to. The frame pointer is fetched first, because it cannot be read
        // back once the atomic is detached. Then the atomic goes, and its frame last.
        if (g_pickupSeen.atomic) {
            RwFrame* frame = RwAtomicGetFrame(g_pickupSeen.atomic);
            RwAtomicSetFrame(g_pickupSeen.atomic, nullptr);
            RwAtomicDestroy(g_pickupSeen.atomic);
            RwFrameDestroy(frame);
        }
        // Actors are locals of the test bodies, so they and their ragdolls are already gone when
        // the universe is destroyed here. Tests that never call MakeUniverse leave the pointer
        // null.
        if (scene_.universe) RwpUniverseDestroy(scene_.universe);
        // Cleared before the base TearDown so that it cannot see a dangling pointer.
        scene_.universe = nullptr;
        LevelTest::TearDown();
    }
    // Ends in a separator because file names are appended directly, as the expected log lines
    // show.
    std::string ActorFolder() const { return GamePath("Actor\\"); }
    // An actor loaded from the written files with walk (2 s) and run (1 s).
    void LoadWalker(Actor& actor) {
        // The null name makes Load fall back to "actor.dff". Walk becomes entry 0 and run entry 1,
        // the indices the tests pass to PlayAnim. A failed ASSERT in this helper only leaves the
        // helper, not the calling test.
        ASSERT_EQ(actor.Load(ActorFolder().c_str(), nullptr), 1);
        ASSERT_EQ(actor.AddAnim("walk.anm"), 1);
        ASSERT_EQ(actor.AddAnim("run.anm"), 1);
    }
    // Builds the physics world that the ragdoll tests need before they call AddRagdoll. The
    // ragdoll and body entries must be added to the parameters before the universe is created from
    // them.
    void MakeUniverse() {
        RwpUniverseParams params;
        RwpUniverseParamsInit(&params);
        RwpRagdollAddToParams(&params, 10, 5);
        RwpBodyAddToParams(&params, 50, 20);
        // The upper corner comes first, then the lower one.
        const RwpBBox bounds = {{1000, 1000, 1000}, {-1000, -1000, -1000}};
        scene_.universe = RwpUniverseCreate(&params, 1.0f, &bounds);
        ASSERT_NE(scene_.universe, nullptr);
    }
};

TEST_F(ActorTest, LoadsTheModelWithItsSkeletonAndRefusesOneWithout) {
    Actor actor(&scene_);
    LoadWalker(actor);
    ASSERT_NE(actor.hierarchy, nullptr);
    EXPECT_EQ(actor.hierarchy->numNodes, ACTOR_BONE_COUNT);
    EXPECT_STREQ(actor.fileName, "actor.dff");
    EXPECT_EQ(actor.queuedAnim, ACTOR_NO_QUEUED_ANIM);
    EXPECT_TRUE(LogHas("Loading Actor " + ActorFolder() + "actor.dff"));
    EXPECT_TRUE(LogHas("Added Anim " + ActorFolder() + "walk.anm"));
    // A missing animation is refused with 0 and a log line, and the actor stays usable.
    EXPECT_EQ(actor.AddAnim("missing.anm"), 0);
    EXPECT_TRUE(LogHas("Could not load Anim " + ActorFolder() + "missing.anm"));

    // A model without a skeleton cannot be animated: the load fails, logged.
    RwClump* plain = MakeRagdollActorClumpWithoutSkeleton();
    const std::vector<uint8_t> bytes = WriteClumpFile(plain);
    // The clump was needed only to produce the bytes; the load below reads the model from disk.
    RwClumpDestroy(plain);
    std::ofstream(LevelPath("Actor/plain.dff"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    Actor bare(&scene_);
    EXPECT_EQ(bare.Load(ActorFolder().c_str(), "plain.dff"), 0);
    // A refused model must not stay behind half loaded: the clump pointer is null again after the
    // failure.
    EXPECT_EQ(bare.clump, nullptr);
    EXPECT_TRUE(LogHas("has no animation hierarchy"));
    EXPECT_EQ(bare.Load(ActorFolder().c_str(), "none.dff"), 0);
}

TEST_F(ActorTest, PlayCallsAnswerZeroWithoutAnimationOrWhileLocked) {
    Actor actor(&scene_);
    LoadWalker(actor);
    // ACTOR_BASE_ANIM selects baseAnim instead of an entry in the list, and nothing has set
    // baseAnim yet.
    EXPECT_EQ(actor.PlayAnim(ACTOR_BASE_ANIM), 0) << "no base animation";
    EXPECT_EQ(actor.PlayBaseAnim(), 0);
    // Only entries 0 and 1 were filled by LoadWalker, so index 7 has no animation, and the refusal
    // leaves currentAnim null.
    EXPECT_EQ(actor.PlayAnim(7), 0) << "empty entry";
    EXPECT_EQ(actor.currentAnim, nullptr);

    ASSERT_EQ(actor.PlayAnim(0), 1);
    actor.SetAnimPosition(0.5f);
    EXPECT_FLOAT_EQ(actor.GetAnimTime(), 1.0f) << "half of a 2 s animation";
    EXPECT_FLOAT_EQ(actor.GetAnimDuration(), 2.0f);

    // From here each call would succeed but for the lock, so every 0 below comes from animLocked.
    actor.animLocked = 1;
    EXPECT_EQ(actor.PlayAnim(1), 0);
    EXPECT_EQ(actor.AddAnim("walk.anm"), 0);
    EXPECT_EQ(actor.SetPoseFromAnim(0), 0);
    // Without a base animation PlayBaseAnim would answer 0 anyway, as it did above; setting one
    // makes the lock the only reason left.
    actor.baseAnim = actor.anims.data[1];
    EXPECT_EQ(actor.PlayBaseAnim(), 0);
    // The pointer was borrowed from the anims list, so it is dropped again before the actor is
    // destroyed.
    actor.baseAnim = nullptr;
    EXPECT_EQ(actor.currentAnimIndex, 0);
    // A locked actor does not move on.
    actor.Update(0.25f);
    EXPECT_FLOAT_EQ(actor.GetAnimTime(), 1.0f);
}

TEST_F(ActorTest, HoldLastRunsOnceMoreThenStandsUntilPlayForward) {
    Actor actor(&scene_);
    LoadWalker(actor);
    ASSERT_EQ(actor.PlayAnim(0), 1);
    // Looping is on, so without the hold the animation would wrap at 2 s instead of stopping
    // there.
    actor.SetLoop(1);
    actor.Update(0.5f);
    // Asking for the hold does not stop the actor at once. Time runs 0.5, then 1.5 with heldLast
    // still 0; the next second would give 2.5, which is cut to 2.0 and sets heldLast.
    actor.HoldLastFrame();
    actor.Update(1.0f);
    EXPECT_FLOAT_EQ(actor.GetAnimTime(), 1.5f);
    EXPECT_EQ(actor.heldLast, 0);
    actor.Update(1.0f);  // past the end
    EXPECT_EQ(actor.heldLast, 1);
    EXPECT_FLOAT_EQ(actor.GetAnimTime(), 2.0f) << "stands on the last frame";
    // Holding is not the same as ending: animEnded stays clear although the last frame was
    // reached.
    EXPECT_EQ(actor.animEnded, 0);
    const float x = RwHAnimHierarchyGetMatrixArray(actor.hierarchy)[0].pos.x;
    EXPECT_NEAR(x, 2.0f, 1e-4f) << "the pose of the last key";
    actor.Update(0.7f);
    EXPECT_FLOAT_EQ(actor.GetAnimTime(), 2.0f);

    actor.PlayForward();
    EXPECT_EQ(actor.heldLast, 0);
    // Starting from 2.0, another 0.5 s passes the end of the 2 s loop, so the time must come out
    // below 2.0.
    actor.Update(0.5f);
    EXPECT_LT(actor.GetAnimTime(), 2.0f) << "free again: it wraps round";
}

TEST_F(ActorTest, HoldFirstWhilePlayingForwardHoldsAtOnceAndReverseHoldsAtTheStart) {
    Actor actor(&scene_);
    LoadWalker(actor);
    ASSERT_EQ(actor.PlayAnim(0), 1);
    actor.Update(0.8f);
    actor.HoldFirstFrame();
    // Playing forward, the actor would only move away from the first frame, so the hold takes
    // effect at once and the 0.8 s already played are dropped.
    EXPECT_EQ(actor.heldFirst, 1);
    actor.Update(0.3f);
    EXPECT_FLOAT_EQ(actor.GetAnimTime(), 0.0f);

    ASSERT_EQ(actor.PlayAnim(0), 1);
    // A quarter of 2 s puts the time at 0.5 s. Reversed, 0.2 s leaves 0.3, and the next 0.5 s
    // would give -0.2, which is held at 0 and sets heldFirst.
    actor.SetAnimPosition(0.25f);
    actor.PlayReverse(1);
    actor.HoldFirstFrame();
    EXPECT_EQ(actor.heldFirst, 0) << "reversing: held once the start is reached";
    actor.Update(0.2f);
    EXPECT_NEAR(actor.GetAnimTime(), 0.3f, 1e-5f);
    actor.Update(0.5f);
    EXPECT_EQ(actor.heldFirst, 1);
    EXPECT_FLOAT_EQ(actor.GetAnimTime(), 0.0f);
}

TEST_F(ActorTest, AQueuedAnimationStartsAtTheNextWrapFromZeroLoopingForward) {
    Actor actor(&scene_);
    LoadWalker(actor);
    ASSERT_EQ(actor.PlayAnim(0), 1);
    // Queuing is a plain field write; Update acts on it when the current animation wraps.
    actor.queuedAnim = 1;
    actor.Update(1.5f);
    EXPECT_EQ(actor.currentAnimIndex, 0);
    // The time would reach 2.5 s, but the 0.5 s beyond the end is not carried into the new
    // animation, which starts at exactly 0.
    actor.Update(1.0f);  // wraps at 2 s
    EXPECT_EQ(actor.currentAnimIndex, 1);
    EXPECT_EQ(actor.currentAnim, actor.anims.data[1]);
    EXPECT_FLOAT_EQ(actor.GetAnimTime(), 0.0f);
    EXPECT_EQ(actor.loop, 1);
    EXPECT_EQ(actor.reverse, 0);
    // The queue is used up by the switch; otherwise every later wrap would start run again.
    EXPECT_EQ(actor.queuedAnim, ACTOR_NO_QUEUED_ANIM);
    EXPECT_EQ(actor.queuedReady, 0);
}

TEST_F(ActorTest, RagdollDropsTheRifleAsAPickupOnceAndFreezesAfterFiveSeconds) {
    MakeUniverse();
    Actor actor(&scene_);
    LoadWalker(actor);
    RwMatrix place;
    RwMatrixSetIdentity(&place);
    place.pos = {3.0f, 1.0f, -2.0f};
    actor.SetTransform(&place);
    actor.AddToWorld();
    ASSERT_EQ(actor.PlayAnim(0), 1);
    // The call is refused before AddRagdoll, so its order after AddToWorld and PlayAnim can be
    // tested from a plain animated actor.
    EXPECT_EQ(actor.SetRagdoll(1, 0, 0), 0) << "no ragdoll yet";
    ASSERT_EQ(actor.AddRagdoll("actor.rws", 0), 1);
    ASSERT_NE(actor.ragdoll, nullptr);
    // Adding the ragdoll only prepares it. It enters the physics world when SetRagdoll switches it
    // on.
    EXPECT_EQ(actor.ragdoll->world, nullptr);
    ASSERT_NE(actor.weaponAtomic, nullptr);
    ASSERT_NE(actor.headAtomic, nullptr);
    EXPECT_NE(actor.eyeLeftAtomic, nullptr);
    EXPECT_NE(actor.holsterAtomic, nullptr);
    // Read before the switch, because the weapon leaves the actor during SetRagdoll. The LTM gives
    // the world position the pickup should appear at.
    const RwV3d rifle = RwFrameGetLTM(actor.weaponFrame)->pos;

    ASSERT_EQ(actor.SetRagdoll(1, 0, 1), 1);
    EXPECT_EQ(actor.RagdollEnabled(), 1);
    EXPECT_EQ(g_pickupSeen.calls, 1);
    EXPECT_EQ(g_pickupSeen.kind, ACTOR_DEFAULT_WEAPON_PICKUP);
    ASSERT_NE(g_pickupSeen.pickup, nullptr);
    EXPECT_EQ(g_pickupSeen.pickup->kind, OBJECT_KIND_PICKUP);
    EXPECT_FLOAT_EQ(g_pickupSeen.at.x, rifle.x);
    EXPECT_FLOAT_EQ(g_pickupSeen.at.z, rifle.z);
    // Height does not come from the rifle: the clump stands at y = 1.0, so the pickup is placed at
    // 1.5, while x and z follow the weapon.
    EXPECT_FLOAT_EQ(g_pickupSeen.at.y, 1.5f) << "the clump's height + 0.5";
    EXPECT_EQ(actor.weaponHeld, 0);
    EXPECT_EQ(actor.weaponAtomic, nullptr) << "the pickup owns the weapon now";
    EXPECT_EQ(RwAtomicGetClump(g_pickupSeen.atomic), nullptr);
    // The skinned head is hidden and a separate copy is drawn in the world instead, so only one
    // head shows.
    EXPECT_EQ(RwAtomicGetFlags(actor.headAtomic), ACTOR_ATOMIC_HIDDEN);
    EXPECT_EQ(RwAtomicGetWorld(actor.headCopy), scene_.world) << "the head copy stands in";

    // Again while enabled: nothing changes.
    ASSERT_EQ(actor.SetRagdoll(1, 0, 1), 1);
    EXPECT_EQ(g_pickupSeen.calls, 1);

    // Taken before any ragdoll update, so the comparison below covers both the five active seconds
    // and the frozen time.
    const float animTime = actor.GetAnimTime();
    // The limit adds up over updates: 2.5 s is not enough, and a second 2.5 s reaches 5 s.
    actor.Update(2.5f);
    EXPECT_EQ(actor.RagdollEnabled(), 1);
    actor.Update(2.5f);
    EXPECT_EQ(actor.RagdollEnabled(), 0) << "frozen after 5 s";
    // Freezing ends the simulation but keeps the ragdoll in the world, so enabled and in-world are
    // separate states.
    EXPECT_EQ(actor.RagdollInWorld(), 1);
    // The frozen pose stays: the animation is not applied over it.
    const RwMatrix pose = RwHAnimHierarchyGetMatrixArray(actor.hierarchy)[3];
    actor.Update(0.5f);
    EXPECT_FLOAT_EQ(actor.GetAnimTime(), animTime);
    // Compared byte for byte, since even a small change would mean that something still writes the
    // bone matrices.
    EXPECT_EQ(std::memcmp(&pose, &RwHAnimHierarchyGetMatrixArray(actor.hierarchy)[3], sizeof(RwMatrix)), 0);
}

TEST_F(ActorTest, TheThrownHeadFliesAloneAndTheWeaponStaysHidden) {
    MakeUniverse();
    Actor actor(&scene_);
    LoadWalker(actor);
    actor.AddToWorld();
    ASSERT_EQ(actor.AddRagdoll("actor.rws", 0), 1);
    // The second argument throws the head off and the third drops the weapon. With the third at 0
    // the weapon atomic stays with the actor, hidden, and the pickup hook is never called.
    ASSERT_EQ(actor.SetRagdoll(1, 1, 0), 1);
    EXPECT_EQ(actor.headAttached, 0);
    ASSERT_NE(actor.headBody, nullptr);
    // The loose head needs a body of its own in the physics world to move apart from the ragdoll.
    EXPECT_NE(actor.headBody->world, nullptr);
    EXPECT_EQ(RwAtomicGetWorld(actor.headCopy), scene_.world);
    EXPECT_EQ(actor.weaponHeld, 1) << "kept, hidden";
    EXPECT_EQ(RwAtomicGetFlags(actor.weaponAtomic), ACTOR_ATOMIC_HIDDEN);
    EXPECT_EQ(g_pickupSeen.calls, 0);
}

TEST_F(ActorTest, SwitchingTheRagdollOffBringsTheHeadAndWeaponBack) {
    MakeUniverse();
    Actor actor(&scene_);
    LoadWalker(actor);
    actor.AddToWorld();
    ASSERT_EQ(actor.AddRagdoll("actor.rws", 0), 1);
    // Both the head and the weapon stay with the actor here, so switching off can restore the same
    // atomics.
    ASSERT_EQ(actor.SetRagdoll(1, 0, 0), 1);
    ASSERT_EQ(actor.SetRagdoll(0, 0, 0), 1);
    EXPECT_EQ(actor.RagdollInWorld(), 0);
    EXPECT_EQ(RwAtomicGetFlags(actor.headAtomic), ACTOR_ATOMIC_RENDER_COLLIDE);
    EXPECT_EQ(RwAtomicGetWorld(actor.headCopy), nullptr);
    EXPECT_EQ(RwAtomicGetFlags(actor.weaponAtomic), ACTOR_ATOMIC_RENDER);
    EXPECT_EQ(RwAtomicGetFlags(actor.eyeLeftAtomic), ACTOR_ATOMIC_RENDER);
    // The animation runs again.
    ASSERT_EQ(actor.PlayAnim(1), 1);
    actor.Update(0.25f);
    EXPECT_FLOAT_EQ(actor.GetAnimTime(), 0.25f);
}

TEST_F(ActorTest, AMissingOrGarbledRagdollFileLeavesTheActorAsItWas) {
    Actor actor(&scene_);
    LoadWalker(actor);
    EXPECT_EQ(actor.AddRagdoll("none.rws", 0), 0);
    WriteFuzzSeed("ragdoll_def_read", "actor.rws", ActorRagdollBytes());
    WriteFuzzSeed("anim_read", "walk.anm", SlideAnimBytes(ACTOR_BONE_COUNT, 2.0f, 2.0f));
    std::vector<uint8_t> bytes = ActorRagdollBytes();
    // Cutting the valid bytes in half gives a file that opens and starts correctly but ends too
    // early.
    bytes.resize(bytes.size() / 2);
    std::ofstream(LevelPath("Actor/half.rws"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    EXPECT_EQ(actor.AddRagdoll("half.rws", 0), 0);
    // A failed read must leave neither a ragdoll nor a head copy, which is why SetRagdoll below
    // still answers 0.
    EXPECT_EQ(actor.ragdoll, nullptr);
    EXPECT_EQ(actor.headCopy, nullptr);
    EXPECT_EQ(actor.SetRagdoll(1, 0, 1), 0);
}

}  // namespace

TEST_F(ActorTest, ATalkingHeadTakesTheHeadsPlaceAndMovesOnlyWhileTalking) {
    MANAGER manager;
    // Talking heads are looked up below the manager's models folder, so the manager must be in
    // place before AddTalkingHead.
    std::snprintf(manager.modelsFolder, sizeof(manager.modelsFolder), "%s", GamePath("Models").c_str());
    // Declared after the manager and before the actor: the actor is destroyed first, while
    // g_Manager is still set, and the saved pointer is put back before the manager itself goes.
    ScopedValue<MANAGER*> savedManager{g_Manager};
    g_Manager = &manager;
    ASSERT_TRUE(WriteTalkingHead(LevelPath("Models/Heads"), "bob"));
    Actor actor(&scene_);
    LoadWalker(actor);
    EXPECT_EQ(actor.AddTalkingHead("nobody"), 0);
    EXPECT_EQ(actor.talkingHeadOn, 0);

    ASSERT_EQ(actor.AddTalkingHead("bob"), 1);
    EXPECT_TRUE(LogHas("Added Talking Head"));
    RwAtomic* oldHead = actor.headAtomic;  // the model's "head", found by the call
    ASSERT_NE(oldHead, nullptr);
    RwAtomic* head = actor.talkingHeadAtomic;
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(RwAtomicGetClump(head), actor.clump);
    EXPECT_EQ(RwAtomicGetFrame(head), RwAtomicGetFrame(oldHead)) << "on the old head's frame";
    // The old head stays for hits while the new one is only drawn, so the two share the work on
    // one frame.
    EXPECT_EQ(RwAtomicGetFlags(oldHead), ACTOR_ATOMIC_COLLIDE) << "the old head only collides";
    EXPECT_EQ(RwAtomicGetFlags(head), ACTOR_ATOMIC_RENDER);
    ASSERT_NE(actor.talkingHeadAnim, nullptr);
    RwDMorphAtomicData* morph = RwDMorphAtomicGetData(head);
    ASSERT_NE(morph, nullptr);
    ASSERT_NE(morph->state, nullptr);
    EXPECT_EQ(morph->state->animation, actor.talkingHeadAnim);

    // The mouth's weight moves only between StartTalking and StopTalking.
    actor.UpdateTalkingHead(0.25f);
    // The same 0.25 s step is used three times, and only the one between StartTalking and
    // StopTalking counts: 0, then 0.25, then still 0.25.
    EXPECT_FLOAT_EQ(morph->state->totalTime, 0.0f);
    actor.StartTalking();
    actor.UpdateTalkingHead(0.25f);
    EXPECT_FLOAT_EQ(morph->state->totalTime, 0.25f);
    ASSERT_NE(morph->weights, nullptr);
    EXPECT_NEAR(morph->weights[0], 0.25f, 1e-5f);
    actor.StopTalking();
    actor.UpdateTalkingHead(0.25f);
    EXPECT_FLOAT_EQ(morph->state->totalTime, 0.25f);
}

// Showing an actor makes its model's atomics drawn, but not the proxy that carries a
// creature's physics body: that one keeps the flags its owner gave it.
TEST_F(ActorTest, ShowingAnActorLeavesItsPhysicsProxyHidden) {
    Actor actor(&scene_);
    LoadWalker(actor);
    RwpBodyDef* def = RwpBodyDefCreate();
    RwpSphereInit(&def->volume, 0.5f);
    ASSERT_TRUE(RwpBodyDefComputeMass(def, 1.0f, 0));
    RwpBody* body = RwpBodyCreate(def);
    // The test gives up its reference as soon as the body exists; the body is still used
    // afterwards.
    RwpBodyDefRelease(def);
    ASSERT_NE(body, nullptr);
    RwAtomic* proxy = RwAtomicCreate();
    RwAtomicSetFrame(proxy, RwClumpGetFrame(actor.clump));
    // The attached body is what tells this atomic apart from the model's own ones.
    ASSERT_NE(RwpAtomicSetBody(proxy, body), nullptr);
    RwClumpAddAtomic(actor.clump, proxy);
    RwAtomicSetFlags(proxy, 0);

    struct Seen {
        RwAtomic* proxy;
        int shown;
    };
    // Counts the atomics other than the proxy whose flags equal the wanted value exactly, so a
    // missing or an extra flag both lower the count.
    const auto count = [&](uint8_t wanted) {
        Seen seen = {proxy, 0};
        struct Arg {
            Seen* seen;
            uint8_t wanted;
        } arg = {&seen, wanted};
        // The callback is a plain function pointer, so the lambda captures nothing and gets its
        // state through the void pointer. It returns the atomic because a null return would end
        // the walk early.
        RwClumpForAllAtomics(
            actor.clump,
            [](RwAtomic* a, void* d) -> RwAtomic* {
                auto* g = static_cast<Arg*>(d);
                if (a != g->seen->proxy && RwAtomicGetFlags(a) == g->wanted) ++g->seen->shown;
                return a;
            },
            &arg);
        return seen.shown;
    };
    // The proxy is one of the clump's atomics, so it is taken off the expected number.
    const int models = RwClumpGetNumAtomics(actor.clump) - 1;
    ASSERT_GT(models, 0);
    for (int collidable : {1, 0}) {
        actor.Show(collidable);
        EXPECT_EQ(count(collidable ? ACTOR_ATOMIC_RENDER_COLLIDE : ACTOR_ATOMIC_RENDER), models);
        EXPECT_EQ(RwAtomicGetFlags(proxy), 0);
    }
    // Hiding clears the flags of all model atomics to 0, the value the proxy has had throughout.
    actor.Hide();
    EXPECT_EQ(count(0), models);
    EXPECT_EQ(RwAtomicGetFlags(proxy), 0);
}
