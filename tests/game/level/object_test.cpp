/*
 * Exercises OBJECT from construction to teardown: the global lists it enters and leaves, the
 * physics body built from its model, replay recording and playback, loading from a saved record,
 * distance and facing queries, mirroring into the reflection world and the choice of water
 * surface. Objects are made with new and mostly left to OBJECT::DestroyAll, which the fixture runs
 * before and after each test, so counts and ids start from zero. Tests that add a universe or a
 * camera to the scene take it down again themselves, after the objects that may use it.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/load_clump.h"
#include "level_fixture.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_world.h"
#include "platform/win32/win32.h"
#include "support/level_object_models.h"
#include "support/model_builder.h"

namespace {

using ObjectTest = LevelTest;

TEST_F(ObjectTest, NewObjectStartsEmptyAndOnlyInTheObjectList) {
    auto* first = new OBJECT(&scene_);
    auto* second = new OBJECT(&scene_);
    EXPECT_EQ(first->uniqueId, 0);
    EXPECT_EQ(second->uniqueId, 1);
    EXPECT_EQ(g_ObjectCount, 2);
    EXPECT_EQ(second->listIndex, 1);
    // An empty box is inside out, with sup at the lowest float and inf at the highest, so the
    // first point merged into it sets both corners.
    EXPECT_FLOAT_EQ(second->bbox.sup.x, -3.4028235e+38f);
    EXPECT_FLOAT_EQ(second->bbox.inf.z, 3.4028235e+38f);
    EXPECT_EQ(second->counter, 100);
    EXPECT_FLOAT_EQ(second->scale, 1.0f);
    EXPECT_EQ(second->target.owner, second);
    EXPECT_EQ(second->GetType(), OBJECT::StaticType());
    EXPECT_STREQ(OBJECT::StaticType()->name, "OBJECT");
    EXPECT_EQ(g_ObjectList.count, 2);
    EXPECT_EQ(g_ThinkList.count + g_UpdateList.count + g_RenderList.count + g_WaterSurfaces.count, 0);
    EXPECT_TRUE(LogHas("Object Construct Called 1 0"));
}

TEST_F(ObjectTest, DestroyAllOfNothingLogsNothing) {
    OBJECT::DestroyAll();
    EXPECT_TRUE(log_.Lines().empty());
    EXPECT_EQ(g_ObjectCount, 0);
    EXPECT_EQ(g_ObjectList.count, 0);
}

TEST_F(ObjectTest, DeletingAnObjectLeavesNoPointerBehind) {
    ASSERT_TRUE(WritePaneModel(LevelPath("Objects/Glass/pane.dff")));
    auto* pane = new OBJECT(&scene_);
    ASSERT_EQ(pane->CreateSpecial(GamePath("Objects/Glass/pane.dff").c_str()), 1);
    pane->AddToThinkList(1);
    pane->AddToRenderList(1);
    TargetRecord* record = &pane->target;
    // The list holds pointers to target records, not objects. The record is added by hand here so
    // that the delete has entries in both target lists to clear.
    g_CreatureTargets.Add(&record);
    ASSERT_EQ(g_PropTargets.count, 1);
    // Calls made while the pane was built are dropped, so the size check below counts only what
    // the delete causes.
    recorder_.calls().clear();
    delete pane;
    // Its decals end before its clump goes.
    ASSERT_EQ(recorder_.calls().size(), 1u);
    EXPECT_EQ(recorder_.calls()[0].name, "RemoveObjectDecals");
    EXPECT_EQ(g_ObjectList.count + g_ThinkList.count + g_UpdateList.count + g_RenderList.count, 0);
    EXPECT_EQ(g_PropTargets.count + g_CreatureTargets.count, 0);
    EXPECT_EQ(g_ObjectCount, 0);
}

TEST_F(ObjectTest, AFailedCreateIsUncountedOnce) {
    auto* failed = new OBJECT(&scene_);
    EXPECT_EQ(failed->Create(GamePath("Objects/missing.dff").c_str()), 0);
    // The count goes from 1 to 0 here and the delete must not lower it again; a second decrement
    // would leave -1 and the next object would not get id 0.
    DecrementObjectCount(failed);
    delete failed;
    EXPECT_EQ(g_ObjectCount, 0);
    auto* next = new OBJECT(&scene_);
    EXPECT_EQ(next->uniqueId, 0);
}

TEST_F(ObjectTest, PhysicsBoxBuildsAProxyBodyInTheUniverse) {
    RwpUniverseParams params;
    RwpUniverseParamsInit(&params);
    RwpBodyAddToParams(&params, 4, 4);
    const RwpBBox bounds = {{100, 100, 100}, {-100, -100, -100}};
    scene_.universe = RwpUniverseCreate(&params, 1.0f, &bounds);
    ASSERT_NE(scene_.universe, nullptr);
    ASSERT_TRUE(WriteCrateModel(LevelPath("Objects/crate.dff")));
    auto* crate = new OBJECT(&scene_);
    crate->mass = 2.5f;
    ASSERT_EQ(crate->CreateFromFile(GamePath("Objects/crate.dff").c_str(), 0), 1);
    EXPECT_FLOAT_EQ(crate->extents[0], 1.0f);
    EXPECT_FLOAT_EQ(crate->extents[1], 2.0f);
    EXPECT_FLOAT_EQ(crate->extents[2], 3.0f);
    // The volume takes half of the model's size: an extent of 2 along y becomes a half extent of
    // 1.
    EXPECT_FLOAT_EQ(crate->volume.halfExtents.y, 1.0f);
    EXPECT_FLOAT_EQ(crate->volume.restitution, 0.1f);
    EXPECT_FLOAT_EQ(crate->volume.friction, 0.1f);
    EXPECT_EQ(crate->bodyArg, 1);
    ASSERT_NE(crate->body, nullptr);
    EXPECT_EQ(crate->body->world, RwpUniverseGetWorld(scene_.universe));
    EXPECT_EQ(crate->body->worldFlags, 7u);
    // Only the two lowest flag bits are compared, and of these just the first may be set; the
    // higher bits are left open.
    EXPECT_EQ(crate->body->flags & 0x3u, 0x1u);
    // The proxy is the atomic that holds the body: red, half transparent, no flags.
    struct Find {
        RwpBody* body;
        RwAtomic* proxy;
    } find = {crate->body, nullptr};
    // The callback captures nothing, so the body to look for and the atomic found travel through
    // the Find pointer. Returning the atomic keeps the walk going over the rest.
    RwClumpForAllAtomics(
        crate->clump,
        [](RwAtomic* a, void* d) -> RwAtomic* {
            auto* f = static_cast<Find*>(d);
            if (RwpAtomicGetBody(a) == f->body) f->proxy = a;
            return a;
        },
        &find);
    ASSERT_NE(find.proxy, nullptr);
    EXPECT_EQ(RwAtomicGetFlags(find.proxy), 0);
    const RwRGBA colour = RwAtomicGetGeometry(find.proxy)->matList.materials[0]->color;
    EXPECT_EQ(colour.red, 255);
    EXPECT_EQ(colour.green, 0);
    EXPECT_EQ(colour.alpha, 128);
    // The crate's body lives in the universe's world, so the objects go first. Clearing
    // scene_.universe afterwards leaves no stale pointer for the fixture's teardown.
    OBJECT::DestroyAll();
    RwpUniverseDestroy(scene_.universe);
    scene_.universe = nullptr;
}

TEST_F(ObjectTest, ReplayRecordsAndPlaysFrames) {
    ASSERT_TRUE(WriteCrateModel(LevelPath("Objects/crate.dff")));
    auto* crate = new OBJECT(&scene_);
    ASSERT_EQ(crate->CreateFromFile(GamePath("Objects/crate.dff").c_str(), 0), 1);
    crate->kind = 1;
    RwMatrix* m = RwFrameGetMatrix(crate->frame);
    // Each component gets a value of its own, so a swapped row or axis shows up in the file.
    m->right = {11.0f, 12.0f, 13.0f};
    m->up = {21.0f, 22.0f, 23.0f};
    m->at = {31.0f, 32.0f, 33.0f};
    m->pos = {1.0f, 2.0f, 3.0f};
    const std::string file = tree_.win() + "\\replay.bin";
    HANDLE out = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    EXPECT_EQ(crate->Record(out, 7), 1);
    CloseHandle(out);
    const std::vector<uint8_t> bytes = ReadBytes(tree_.Path("replay.bin"));
    // Record writes 8 bytes of header, with the id at 0 and the kind at 4, then a frame of 68
    // bytes: the 4-byte number 7 passed in and four matrix rows of 16 bytes.
    ASSERT_EQ(bytes.size(), 8u + 68u);
    EXPECT_EQ(bytes[0], static_cast<uint8_t>(crate->uniqueId));
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes[8], 7);
    // The frame's matrix rows in the file's order: right, flags, up, pad, at, pad, pos, pad.
    struct Row {
        // Offsets count from the start of the file: the first row is at 8 + 4 = 12 and each next
        // one 16 further on.
        size_t offset;
        float x;
    } rows[] = {{12, 11.0f}, {28, 21.0f}, {44, 31.0f}, {60, 1.0f}};
    for (const Row& r : rows)
        for (size_t i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(ReadF32(bytes.data() + r.offset + 4 * i), r.x + static_cast<float>(i))
                << "component " << i << " of the row at byte " << r.offset;

    struct Case {
        int32_t interpolate;
        float t;
        float expectX;
    } cases[] = {{1, 0.0f, 10.0f}, {1, 1.0f, 1.0f}, {1, 0.5f, 5.5f}, {0, 0.0f, 1.0f}};
    // The result blends from the current x of 10 to the recorded 1: at t = 0.5 it is 10 + (1 - 10)
    // * 0.5 = 5.5. Without interpolation t is ignored and the recorded 1 is taken even at t = 0.
    // The position is reset each round because Play overwrites it.
    for (const Case& c : cases) {
        m->pos = {10.0f, 0.0f, 0.0f};
        HANDLE in = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Play reads the frame from where the file stands and does not expect the header, so the 8
        // bytes are skipped first.
        SetFilePointer(in, 8, nullptr, FILE_BEGIN);
        EXPECT_EQ(crate->Play(in, 0, c.interpolate, c.t), 68);
        CloseHandle(in);
        EXPECT_FLOAT_EQ(m->pos.x, c.expectX) << c.interpolate << " " << c.t;
        // The matrix as it was before playback is kept in savedMatrix, whatever the blend gave.
        EXPECT_FLOAT_EQ(crate->savedMatrix.pos.x, 10.0f);
    }
    // A frame assembled byte by byte from the layout replaces the four rows in their order.
    std::vector<uint8_t> frame(68, 0);
    for (const Row& r : rows)
        for (size_t i = 0; i < 3; ++i)
            WriteF32(frame.data() + r.offset - 8 + 4 * i, 100.0f + r.x + static_cast<float>(i));
    ASSERT_TRUE(WriteBytes(tree_.Path("frame.bin"), frame));
    HANDLE assembled = CreateFileA((tree_.win() + "\\frame.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(crate->Play(assembled, 0, 0, 0.0f), 68);
    CloseHandle(assembled);
    EXPECT_FLOAT_EQ(m->right.y, 112.0f);
    EXPECT_FLOAT_EQ(m->up.z, 123.0f);
    EXPECT_FLOAT_EQ(m->at.x, 131.0f);
    EXPECT_FLOAT_EQ(m->pos.y, 102.0f);

    // A short record is logged and leaves the matrix alone.
    WriteBytes(tree_.Path("short.bin"), std::vector<uint8_t>(67, 0));
    HANDLE in = CreateFileA((tree_.win() + "\\short.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    m->pos = {10.0f, 0.0f, 0.0f};
    // Play returns the bytes it read, 67 here, so a caller can tell a short frame by any result
    // other than 68.
    EXPECT_EQ(crate->Play(in, 0, 0, 0.0f), 67);
    CloseHandle(in);
    EXPECT_FLOAT_EQ(m->pos.x, 10.0f);
    EXPECT_TRUE(LogHas("ERROR::REPLAY::Play: Could not read Object Frame " + std::to_string(crate->uniqueId)));
}

TEST_F(ObjectTest, WaterPlaneIsTheNearestSurfaceWithinRange) {
    RwCamera* camera = RwCameraCreate();
    RwFrame* eye = RwFrameCreate();
    RwCameraSetFrame(camera, eye);
    scene_.camera = camera;
    auto* near = new OBJECT(&scene_);
    auto* far = new OBJECT(&scene_);
    RwFrame* frames[2] = {RwFrameCreate(), RwFrameCreate()};
    RwClump* clumps[2] = {RwClumpCreate(), RwClumpCreate()};
    OBJECT* objects[2] = {near, far};
    // Both surfaces lie straight ahead of a camera at the origin, one 50 units away and the other
    // 20000, which is beyond the range.
    const float z[2] = {50.0f, 20000.0f};
    for (int i = 0; i < 2; ++i) {
        RwClumpSetFrame(clumps[i], frames[i]);
        objects[i]->clump = clumps[i];
        objects[i]->frame = frames[i];
        objects[i]->enabled = objects[i]->visible = 1;
        RwFrameGetMatrix(frames[i])->pos = {0.0f, 3.0f, z[i]};
        g_WaterSurfaces.Add(&objects[i]);
    }
    EXPECT_EQ(OBJECT::SelectWaterPlane(&scene_), 1);
    EXPECT_EQ(g_CurrentWaterSurface, near);
    EXPECT_FLOAT_EQ(g_WaterPlane.normal.y, -1.0f);
    // With the near surface hidden the far one does not take its place, and the earlier choice is
    // cleared rather than kept.
    near->visible = 0;
    OBJECT::SelectWaterPlane(&scene_);
    EXPECT_EQ(g_CurrentWaterSurface, nullptr);
    OBJECT::DestroyAll();
    scene_.camera = nullptr;
    // The camera is detached from its frame before either of them is destroyed.
    RwCameraSetFrame(camera, nullptr);
    RwCameraDestroy(camera);
    RwFrameDestroy(eye);
}

TEST_F(ObjectTest, RegistryLoopsSkipDisabledAndDeleteOnZero) {
    // An object that asks to be removed: a PreUpdate result of 0 makes PreUpdateAll delete it.
    struct Doomed : OBJECT {
        using OBJECT::OBJECT;
        int32_t PreUpdate(float) override { return 0; }
    };
    auto* keeper = new OBJECT(&scene_);
    auto* doomed = new Doomed(&scene_);
    auto* off = new Doomed(&scene_);
    for (OBJECT* o : {static_cast<OBJECT*>(keeper), static_cast<OBJECT*>(doomed), static_cast<OBJECT*>(off)}) {
        o->enabled = 1;
        o->AddToThinkList(1);
        o->AddToUpdateList(1);
    }
    // The second Doomed would also answer 0, but a disabled object is not asked, so it must
    // survive the pass.
    off->enabled = 0;
    // The pass answers 0 because an object was deleted during it. Only doomed goes, from all three
    // lists, which leaves keeper and off; with nothing left to delete, the later pass answers 1.
    EXPECT_EQ(OBJECT::PreUpdateAll(0.1f), 0);
    EXPECT_EQ(g_ThinkList.count, 2);
    EXPECT_EQ(g_UpdateList.count, 2);
    EXPECT_EQ(g_ObjectList.count, 2);
    EXPECT_EQ(OBJECT::UpdateAll(0.1f), 1);
    EXPECT_EQ(OBJECT::PreUpdateAll(0.1f), 1);
}

}  // namespace

namespace {

TEST_F(ObjectTest, LoadRestoresModelAndPlacement) {
    ASSERT_TRUE(WriteCrateModel(LevelPath("Objects/crate.dff")));
    SavedObjectRecord record = {};
    record.id = 42;
    record.kind = 7;
    std::snprintf(record.name, sizeof(record.name), "%s", GamePath("Objects/crate.dff").c_str());
    record.right = {1, 0, 0};
    record.up = {0, 1, 0};
    record.at = {0, 0, 1};
    record.pos = {5, 6, 7};
    auto* object = new OBJECT(&scene_);
    ASSERT_EQ(object->Load(&record, 0), 1);
    EXPECT_EQ(object->uniqueId, 42);
    EXPECT_EQ(object->kind, 7);
    // The sum is 3 only if each of the three flags was set to 1 by the load.
    EXPECT_EQ(object->collidable + object->visible + object->enabled, 3);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(object->frame)->pos.z, 7.0f);
    record.pos = {1, 1, 1};
    // The same object is loaded again with 1 as second argument, and its placement follows the
    // record once more: x goes from 5 to 1.
    EXPECT_EQ(object->Load(&record, 1), 1);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(object->frame)->pos.x, 1.0f);
    EXPECT_TRUE(LogHas("Loading Object 42 type 7"));
    auto* missing = new OBJECT(&scene_);
    std::snprintf(record.name, sizeof(record.name), "%s", GamePath("Objects/none.dff").c_str());
    EXPECT_EQ(missing->Load(&record, 0), 0);
}

}  // namespace

namespace {

TEST_F(ObjectTest, MovementDistanceAndFacing) {
    ASSERT_TRUE(WriteCrateModel(LevelPath("Objects/crate.dff")));
    auto* crate = new OBJECT(&scene_);
    ASSERT_EQ(crate->CreateFromFile(GamePath("Objects/crate.dff").c_str(), 0), 1);
    RwMatrix* m = RwFrameGetMatrix(crate->frame);
    crate->kind = 2;
    EXPECT_EQ(crate->HasMoved(0.1f), 0);
    m->pos.x += 0.5f;
    // A move of 0.5 exceeds the limit of 0.1 but not the limit of 1.0 on the next line.
    EXPECT_EQ(crate->HasMoved(0.1f), 1);
    EXPECT_EQ(crate->HasMoved(1.0f), 0);
    // Objects of these kinds answer 0 even with the limit of 0.1 that the crate passed as kind 2.
    for (int32_t still : {0, 1, 5, 12, 13, 20, 21, 28}) {
        crate->kind = still;
        EXPECT_EQ(crate->HasMoved(0.1f), 0) << still;
    }
    m->pos = {0, 0, 0};
    const RwV3d point = {3, 4, 0};
    // From the origin to (3, 4, 0) is exactly 5, so the limit itself still counts as within. The
    // horizontal check leaves out y, which makes the distance 3.
    EXPECT_EQ(crate->IsWithinDistance(&point, 5.0f), 1);
    EXPECT_EQ(crate->IsWithinDistance(&point, 4.9f), 0);
    EXPECT_EQ(crate->IsWithinHorizontalDistance(&point, 3.0f), 1);
    // A frame 2 units ahead along at is faced; one behind or beyond 6 units is not.
    RwFrame* other = RwFrameCreate();
    RwFrameGetMatrix(other)->pos = {0, 0, 2};
    EXPECT_EQ(crate->IsFacingFrame(other), 1);
    RwFrameGetMatrix(other)->pos = {0, 0, -2};
    EXPECT_EQ(crate->IsFacingFrame(other), 0);
    RwFrameGetMatrix(other)->pos = {0, 0, 7};
    EXPECT_EQ(crate->IsFacingFrame(other), 0);
    RwFrameDestroy(other);
    crate->SetMatrix(nullptr, 2.0f);
    EXPECT_FLOAT_EQ(m->right.x, 2.0f);
    crate->scale = 0.5f;
    crate->SetMatrix(nullptr, 0.0f);
    EXPECT_FLOAT_EQ(m->up.y, 1.0f);
}

TEST_F(ObjectTest, HydrantModelsSprayFromTheGround) {
    ASSERT_TRUE(WriteCrateModel(LevelPath("Objects/hydrantbload.dff")));
    // The lambda has no captures, so ground has to be static for its body to use it.
    static const RwV3d ground = {1.0f, -2.0f, 3.0f};
    g_LevelLink.probeGround = [](const RwV3d*, RwV3d* out) {
        *out = ground;
        return 1;
    };
    auto* hydrant = new OBJECT(&scene_);
    ASSERT_EQ(hydrant->Create(GamePath("Objects/hydrantbload.dff").c_str()), 1);
    ASSERT_EQ(LevelLinkRecorder::emitters().size(), 1u);
    const LevelEmitter& spray = LevelLinkRecorder::emitters()[0];
    EXPECT_EQ(spray.type, EMITTER_TYPE_HYDRANT_SPRAY);
    EXPECT_EQ(spray.attached, 1);
    // The height of -2 and the z of 3 come from the ground probe's answer, not from where the
    // model stands.
    EXPECT_FLOAT_EQ(spray.origin.y, -2.0f);
    EXPECT_FLOAT_EQ(spray.sprayZ, 3.0f);
    EXPECT_FLOAT_EQ(spray.timer, -666.0f);
    EXPECT_EQ(spray.ownerVisible, nullptr);
}

TEST_F(ObjectTest, ReflectMirrorsIntoTheReflectionWorldAndBack) {
    const RwBBox box = {{10, 10, 10}, {-10, -10, -10}};
    scene_.reflectionWorld = RwWorldCreate(&box);
    ASSERT_TRUE(WriteCrateModel(LevelPath("Objects/crate.dff")));
    auto* crate = new OBJECT(&scene_);
    ASSERT_EQ(crate->CreateFromFile(GamePath("Objects/crate.dff").c_str(), 0), 1);
    RwFrameGetMatrix(crate->frame)->pos = {0.0f, 3.0f, 0.0f};
    // Mirroring is about the plane y = 0: the height 3 becomes -3 and the up axis turns over. The
    // clump also changes worlds, and Unreflect has to undo both.
    EXPECT_EQ(crate->Reflect(), 1);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(crate->frame)->pos.y, -3.0f);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(crate->frame)->up.y, -1.0f);
    EXPECT_EQ(RwClumpGetWorld(crate->clump), scene_.reflectionWorld);
    EXPECT_EQ(crate->Unreflect(), 1);
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(crate->frame)->pos.y, 3.0f);
    EXPECT_EQ(RwClumpGetWorld(crate->clump), scene_.world);
    OBJECT::DestroyAll();
}

// A built model clump (textured atomics, a light and a camera on child frames) made into an
// object in the main world, while the engine's texture module runs as in the game. Its object
// is torn down in each order a scene uses: objects before the world, the world before the
// objects (with and without a later frame sync), and the clump moved out of the world first.
TEST_F(ObjectTest, ModelsWithLightsAndCamerasTearDownInEveryOrder) {
    enum Order { kObjectsFirst, kWorldFirst, kWorldFirstThenSync, kRemovedFirst };
    for (const Order order : {kObjectsFirst, kWorldFirst, kWorldFirstThenSync, kRemovedFirst}) {
        SCOPED_TRACE(order);
        // Three of the four orders destroy the world, so the round that follows needs a new one.
        if (!scene_.world) {
            const RwBBox box = {{100.0f, 100.0f, 100.0f}, {-100.0f, -100.0f, -100.0f}};
            scene_.world = RwWorldCreate(&box);
            ASSERT_NE(scene_.world, nullptr);
        }
        RwClump* model = MakeModelClump();
        // The camera hangs on a child frame, as in exported models.
        RwFrame* child = RwFrameCreate();
        RwFrameAddChild(RwClumpGetFrame(model), child);
        RwClumpForAllCameras(
            model,
            [](RwCamera* camera, void* frame) {
                RwObjectHasFrameSetFrame(camera, static_cast<RwFrame*>(frame));
                return camera;
            },
            child);
        auto* object = new OBJECT(&scene_);
        // The object takes over the clump here; the test never destroys the model itself, only the
        // object.
        ASSERT_EQ(object->CreateFromClump(model, 1, 1), 1);
        ASSERT_EQ(RwClumpGetWorld(model), scene_.world);
        RwFrameSyncDirty();
        // Removal is followed by the world's destruction below, so this order differs from the
        // world-first one only in that the clump has already left.
        if (order == kRemovedFirst) RwWorldRemoveClump(scene_.world, model);
        if (order != kObjectsFirst) {
            RwWorldDestroy(scene_.world);
            scene_.world = nullptr;
            // Destroying the world must clear the clump's link to it, or the object's teardown
            // would reach into freed memory.
            EXPECT_EQ(RwClumpGetWorld(model), nullptr);
            if (order == kWorldFirstThenSync) {
                // Marking the root dirty queues the model again, so the sync updates its light,
                // camera and atomics while no world exists.
                RwFrameMarkDirty(object->frame);
                RwFrameSyncDirty();
            }
        }
        OBJECT::DestroyAll();
        EXPECT_EQ(g_ObjectList.count, 0);
        // A last sync after the teardown would trip over any destroyed frame still queued as
        // dirty.
        RwFrameSyncDirty();
    }
}

}  // namespace
