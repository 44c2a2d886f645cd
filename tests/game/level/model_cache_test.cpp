// The model cache behind the actors' loads: a second load of a file is served from memory
// as a model of its own, animations and ragdoll definitions are shared, closing frees what
// the cache kept (and a file changed afterwards is read again), a file that cannot be read
// is reported each time and never kept, and nothing is kept while the cache is closed.
#include "game/level/model_cache.h"

#include <filesystem>
#include <memory>

#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "game/level/actor.h"
#include "level_fixture.h"
#include "platform/physics/rwp_ragdoll.h"
#include "platform/physics/rwp_world.h"
#include "support/level_scene_models.h"

namespace {

// The slide of node 0 along x at the actor's current pose.
float CacheTestSlide(const Actor& actor) { return RwHAnimHierarchyGetMatrixArray(actor.hierarchy)[0].pos.x; }

class ModelCacheTest : public LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        ASSERT_TRUE(WriteActorFiles(LevelPath("Actor")));
        RwpUniverseParams params;
        RwpUniverseParamsInit(&params);
        RwpRagdollAddToParams(&params, 10, 5);
        RwpBodyAddToParams(&params, 50, 20);
        const RwpBBox bounds = {{1000, 1000, 1000}, {-1000, -1000, -1000}};
        scene_.universe = RwpUniverseCreate(&params, 1.0f, &bounds);
        ASSERT_NE(scene_.universe, nullptr);
    }
    void TearDown() override {
        ModelCacheClose(this);
        ModelCacheClose(&scene_);
        if (scene_.universe) RwpUniverseDestroy(scene_.universe);
        scene_.universe = nullptr;
        LevelTest::TearDown();
    }
    std::string Folder() const { return GamePath("Actor\\"); }
    // An actor with the model, walk (2 s, slides to x = 2), run and the ragdoll.
    std::unique_ptr<Actor> Walker() {
        auto actor = std::make_unique<Actor>(&scene_);
        EXPECT_EQ(actor->Load(Folder().c_str(), nullptr), 1);
        EXPECT_EQ(actor->AddAnim("walk.anm"), 1);
        EXPECT_EQ(actor->AddAnim("run.anm"), 1);
        EXPECT_EQ(actor->AddRagdoll("actor.rws", 0), 1);
        return actor;
    }
    void RemoveActorFiles() {
        for (const char* file : {"actor.dff", "walk.anm", "run.anm", "actor.rws"})
            std::filesystem::remove(LevelPath(std::string("Actor/") + file));
    }
};

TEST_F(ModelCacheTest, ASecondLoadComesFromTheCacheAsAModelOfItsOwn) {
    ModelCacheOpen(this);
    std::unique_ptr<Actor> first = Walker();
    ASSERT_NE(first->clump, nullptr);
    EXPECT_EQ(ModelCacheCount(), 4) << "model, two animations and the ragdoll";
    // The files are gone: a second actor of the same folder is made from what was kept.
    RemoveActorFiles();
    std::unique_ptr<Actor> second = Walker();
    ASSERT_NE(second->clump, nullptr);
    ASSERT_NE(second->ragdoll, nullptr);
    EXPECT_EQ(ModelCacheCount(), 4);

    // Its own frames, skeleton and parts; the geometry and the animations are shared.
    EXPECT_NE(second->clump, first->clump);
    EXPECT_NE(second->hierarchy, first->hierarchy);
    EXPECT_EQ(second->hierarchy->numNodes, ACTOR_BONE_COUNT);
    ASSERT_NE(second->headAtomic, nullptr);
    EXPECT_NE(second->headAtomic, first->headAtomic);
    EXPECT_EQ(RwAtomicGetGeometry(second->headAtomic), RwAtomicGetGeometry(first->headAtomic));
    EXPECT_NE(second->eyeLeftAtomic, nullptr) << "the parts are found by their tags";
    EXPECT_NE(second->weaponAtomic, nullptr);
    EXPECT_EQ(second->anims.data[0], first->anims.data[0]);
    EXPECT_EQ(second->ragdoll->def, first->ragdoll->def);

    // Moving one model leaves the other where it stands.
    RwMatrix place;
    RwMatrixSetIdentity(&place);
    place.pos = {5.0f, 0.0f, -3.0f};
    first->SetTransform(&place);
    EXPECT_FLOAT_EQ(RwFrameGetLTM(RwClumpGetFrame(first->clump))->pos.x, 5.0f);
    EXPECT_FLOAT_EQ(RwFrameGetLTM(RwClumpGetFrame(second->clump))->pos.x, 0.0f);

    // The shared walk plays on both, each on its own clock.
    ASSERT_EQ(first->PlayAnim(0), 1);
    ASSERT_EQ(second->PlayAnim(0), 1);
    first->Update(1.0f);
    second->Update(0.5f);
    EXPECT_NEAR(CacheTestSlide(*first), 1.0f, 1e-4f);
    EXPECT_NEAR(CacheTestSlide(*second), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(first->GetAnimTime(), 1.0f);
    EXPECT_FLOAT_EQ(second->GetAnimTime(), 0.5f);

    // Both ragdolls take over from their own poses.
    ASSERT_EQ(first->SetRagdoll(1, 0, 0), 1);
    ASSERT_EQ(second->SetRagdoll(1, 0, 0), 1);
    EXPECT_EQ(first->RagdollEnabled(), 1);
    EXPECT_EQ(second->RagdollEnabled(), 1);
    first->Update(0.1f);
    second->Update(0.1f);

    // Closing while the actors live: they keep playing on what they hold, and the last of
    // them frees it (the sanitizer build finds anything left).
    ModelCacheClose(this);
    EXPECT_EQ(ModelCacheIsOpen(), 0);
    EXPECT_EQ(ModelCacheCount(), 0);
    first.reset();
    second->SetRagdoll(0, 0, 0);
    ASSERT_EQ(second->PlayAnim(1), 1);
    second->Update(0.5f);
    EXPECT_NEAR(CacheTestSlide(*second), 2.0f, 1e-4f) << "half of run, which slides to 4";
}

TEST_F(ModelCacheTest, AFileThatDoesNotReadIsReportedEachTimeAndNeverKept) {
    ModelCacheOpen(this);
    for (int attempt = 0; attempt < 2; ++attempt) {
        log_.Clear();
        Actor actor(&scene_);
        EXPECT_EQ(actor.Load(Folder().c_str(), "none.dff"), 0);
        EXPECT_EQ(actor.clump, nullptr);
        Actor walker(&scene_);
        ASSERT_EQ(walker.Load(Folder().c_str(), nullptr), 1);
        EXPECT_EQ(walker.AddAnim("missing.anm"), 0);
        EXPECT_TRUE(LogHas("Could not load Anim " + Folder() + "missing.anm")) << "attempt " << attempt;
        EXPECT_EQ(walker.AddRagdoll("missing.rws", 0), 0);
        EXPECT_EQ(walker.ragdoll, nullptr);
        // Not a ragdoll file: the reader's error, each time.
        EXPECT_EQ(walker.AddRagdoll("walk.anm", 0), 0);
        EXPECT_TRUE(LogHas("Could not read ragdoll " + Folder() + "walk.anm")) << "attempt " << attempt;
        EXPECT_EQ(ModelCacheCount(), 1) << "only the model";
    }
    // Once the file is there, it loads.
    ASSERT_TRUE(WriteFileWithFolders(LevelPath("Actor/missing.anm"), SlideAnimBytes(ACTOR_BONE_COUNT, 3.0f, 1.0f)));
    Actor late(&scene_);
    ASSERT_EQ(late.Load(Folder().c_str(), nullptr), 1);
    EXPECT_EQ(late.AddAnim("missing.anm"), 1);
    EXPECT_EQ(ModelCacheCount(), 2);
}

TEST_F(ModelCacheTest, ClosedItKeepsNothingAndAFileChangedAfterClosingIsReadAgain) {
    // Closed: every load reads its file.
    {
        std::unique_ptr<Actor> a = Walker();
        std::unique_ptr<Actor> b = Walker();
        EXPECT_EQ(ModelCacheCount(), 0);
        EXPECT_NE(a->anims.data[0], b->anims.data[0]);
    }
    // Another owner's close leaves the cache open; the owner's own closes it.
    ModelCacheOpen(this);
    { std::unique_ptr<Actor> a = Walker(); }
    ModelCacheClose(&scene_);
    EXPECT_EQ(ModelCacheIsOpen(), 1);
    EXPECT_EQ(ModelCacheCount(), 4);
    ModelCacheClose(this);
    EXPECT_EQ(ModelCacheIsOpen(), 0);

    // The next level reads the walk as it is now: 4 s long.
    ASSERT_TRUE(WriteFileWithFolders(LevelPath("Actor/walk.anm"), SlideAnimBytes(ACTOR_BONE_COUNT, 4.0f, 2.0f)));
    ModelCacheOpen(this);
    std::unique_ptr<Actor> a = Walker();
    ASSERT_EQ(a->PlayAnim(0), 1);
    EXPECT_FLOAT_EQ(a->GetAnimDuration(), 4.0f);
    // Opening again starts empty too.
    ModelCacheOpen(this);
    EXPECT_EQ(ModelCacheCount(), 0);
}

TEST_F(ModelCacheTest, APoseIsMadeOnTheActorsOwnCopyOfASharedAnimation) {
    ModelCacheOpen(this);
    std::unique_ptr<Actor> a = Walker();
    std::unique_ptr<Actor> b = Walker();
    // The same file twice in one actor: both entries share it.
    ASSERT_EQ(a->AddAnim("walk.anm"), 1);
    ASSERT_EQ(a->anims.count, 3);
    EXPECT_EQ(a->anims.data[2], a->anims.data[0]);
    EXPECT_EQ(a->anims.data[0], b->anims.data[0]);

    // Making a pose changes the animation in place: only that entry's own copy changes.
    ASSERT_EQ(a->SetPoseFromAnim(2), 1);
    EXPECT_NE(a->anims.data[2], a->anims.data[0]);
    EXPECT_EQ(a->anims.data[0], b->anims.data[0]);
    ASSERT_EQ(a->PlayAnim(0), 1);
    a->Update(0.5f);
    EXPECT_NEAR(CacheTestSlide(*a), 0.5f, 1e-4f) << "the actor's other entry is untouched";
    ASSERT_EQ(b->PlayAnim(0), 1);
    b->Update(1.0f);
    EXPECT_NEAR(CacheTestSlide(*b), 1.0f, 1e-4f) << "the other actor's walk is untouched";
    std::unique_ptr<Actor> c = Walker();
    ASSERT_EQ(c->PlayAnim(0), 1);
    c->Update(1.5f);
    EXPECT_NEAR(CacheTestSlide(*c), 1.5f, 1e-4f) << "and so is the cache's";
}

}  // namespace
