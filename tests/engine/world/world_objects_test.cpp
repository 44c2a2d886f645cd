/*
 * Builds small worlds from bytes, puts atomics, lights, clumps and cameras into them, and checks
 * which sectors they are tied to and what gets drawn. Adding an object or moving its frame changes
 * no tie by itself: the ties and a camera's visible sector list are refreshed when dirty frames
 * synchronise, which a camera's begin-update also does. Drawing is observed through callbacks that
 * write to file-level logs, so a test clears a log before the step it measures. The fixture
 * destroys the frames made through its helpers, while the tests destroy their own atomics, lights,
 * cameras, clumps and worlds.
 */
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_error.h"
#include "engine/world/rw_world_objects.h"
#include "model_fixture.h"
#include "support/world_bytes.h"
#include "support/world_sectors.h"

namespace {

// The fixture puts this in both camera update slots, so begin-update and end-update succeed
// without a real rendering device.
RwBool DriverAccepts(void*, void*, RwInt32) { return TRUE; }

// What the counting render callbacks saw in the current test.
struct RenderLog {
    // Reading a missing key with [] inserts a zero, so checks that something was not drawn use
    // count() instead.
    std::map<const RwAtomic*, int> atomicDraws;
    // Sectors in the order their callback ran; a sector rendered twice would appear twice.
    std::vector<const RwWorldSector*> sectors;
} g_render;

// Hands the atomic back, as a render callback does on success; the draw itself is just a count.
RwAtomic* CountAtomic(RwAtomic* atomic) {
    ++g_render.atomicDraws[atomic];
    return atomic;
}
RwWorldSector* CountSector(RwWorldSector* sector) {
    g_render.sectors.push_back(sector);
    return sector;
}

// The sectors an atomic or light is tied to, as indices into the world's sectors (depth
// first, left before right).
std::vector<int> TiedIndices(RwWorld* world, bool lights, const void* object) {
    // The result follows sector order, and an object tied twice to one sector would list that
    // index twice, so comparing with an exact vector also catches duplicate ties.
    std::vector<int> out;
    const auto sectors = AllSectors(world);
    for (size_t i = 0; i < sectors.size(); ++i) {
        // Both lists hold RwSectorTie records linked through inSector, so one loop serves atomics
        // and lights.
        RwLinkList* list = lights ? &sectors[i]->lightsInWorldSector : &sectors[i]->collAtomicsInWorldSector;
        // The list is circular and its own link is the end mark: an empty list points to itself
        // and the loop body never runs.
        for (RwLLLink* l = list->link.next; l != &list->link; l = l->next)
            if (rwLLLinkGetData(l, RwSectorTie, inSector)->object == object) out.push_back((int)i);
    }
    return out;
}

// Counts by walking round to the list's own link, so it works for any RwLinkList whatever its
// links are embedded in.
int CountLinks(RwLinkList* list) {
    int n = 0;
    for (RwLLLink* l = list->link.next; l != &list->link; l = l->next)
        ++n;
    return n;
}

// Replaces the whole matrix with a translation, dropping any earlier rotation or scale. The matrix
// is written behind the frame's back, so the frame must then be marked dirty, or the next
// synchronisation would not pick up the move.
void MoveTo(RwFrame* frame, RwV3d pos) {
    RwMatrixTranslate(RwFrameGetMatrix(frame), &pos, rwCOMBINEREPLACE);
    RwFrameMarkDirty(frame);
}

// Starts an engine for each test and offers helpers for placed atomics and cameras. After the test
// body, the live counts of atomics, lights and cameras must be back at zero, so a test that
// forgets to destroy one fails here.
class WorldObjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine.started);
        EXPECT_EQ(RwEngineInstance->renderFrame, 1) << "set when the world objects open";
        RwEngineInstance->stdFunc[rwSTANDARDCAMERABEGINUPDATE] = DriverAccepts;
        RwEngineInstance->stdFunc[rwSTANDARDCAMERAENDUPDATE] = DriverAccepts;
        // The pipeline hook and g_render outlive a single test, so both are reset in case an
        // earlier test stopped at a failed assertion before its own cleanup.
        RwWorldSectorSetPipelineExecute(nullptr);
        g_render = {};
    }
    // Runs after the test body has destroyed the objects that used these frames and before the
    // engine member is destroyed, so the frames are freed while the engine is still up.
    void TearDown() override {
        for (RwFrame* f : frames)
            RwFrameDestroy(f);
        EXPECT_EQ(Live().atomics, 0);
        EXPECT_EQ(Live().lights, 0);
        EXPECT_EQ(Live().cameras, 0);
    }

    // Records the frame for TearDown. A frame that a clump will destroy must not come from here,
    // or it would be destroyed twice.
    RwFrame* NewFrame(RwV3d pos) {
        RwFrame* f = RwFrameCreate();
        MoveTo(f, pos);
        frames.push_back(f);
        return f;
    }
    // An atomic with a bounding sphere of the given radius around its frame's origin.
    RwAtomic* NewAtomic(RwV3d pos, RwReal radius) {
        RwAtomic* a = RwAtomicCreate();
        // There is no geometry to take a sphere from, so it is written straight into the atomic.
        a->boundingSphere = {{0, 0, 0}, radius};
        RwAtomicSetFrame(a, NewFrame(pos));
        RwAtomicSetRenderCallBack(a, CountAtomic);
        return a;
    }
    // A camera at pos looking along +z with a square view window of half-width window.
    RwCamera* NewCamera(RwV3d pos, RwReal window, RwReal farClip) {
        RwCamera* c = RwCameraCreate();
        RwCameraSetFrame(c, NewFrame(pos));
        // The window is the half-width at distance 1, so the view widens with depth: a window of
        // 0.05 seen from 50 units away covers 2.5 units to each side.
        const RwV2d w = {window, window};
        RwCameraSetViewWindow(c, &w);
        RwCameraSetNearClipPlane(c, 0.1f);
        RwCameraSetFarClipPlane(c, farClip);
        return c;
    }
    // One frame: begin-update (which synchronises), render, end-update.
    void RenderFrame(RwCamera* camera, RwWorld* world) {
        // An ASSERT in this helper returns from the helper alone; the calling test carries on with
        // its next line.
        ASSERT_EQ(RwCameraBeginUpdate(camera), camera);
        // The current world is set just for the span of the update: it is the camera's world after
        // begin-update and null again after end-update.
        EXPECT_EQ(RwEngineInstance->curWorld, RwCameraGetWorld(camera));
        RwWorldRender(world);
        ASSERT_EQ(RwCameraEndUpdate(camera), camera);
        EXPECT_EQ(RwEngineInstance->curWorld, nullptr);
    }

    WorldEngine engine;
    // Frames from NewFrame, in creation order.
    std::vector<RwFrame*> frames;
};

// Two sectors split at x = 0 over [-10, 10]; with extents the left subtree reaches up to
// leftValue and the right one down from rightValue.
WorldBytes SplitWorld(bool extents, float leftValue, float rightValue) {
    WorldShape w;
    // The extent values matter to the cells when this flag is set; the cases without it pass
    // zeros.
    w.format = extents ? rwWORLDFLAGSECTOREXTENTS : 0;
    SectorShape left, right;
    left.x0 = -3.0f;
    // The two booleans say that the left and right children are sectors rather than further
    // planes.
    return WorldBody(w, PlaneChunk(0, 0.0f, SectorChunk(left), SectorChunk(right), true, true, leftValue, rightValue));
}

// Compares the box around each sphere with the split. The comparison is strict: a sphere at x = 1
// with radius 1 has its low side exactly at 0 and is tied to the right cell alone. With extents 2
// and -2, a box from 1.25 to 1.75 lies below 2 and above -2, so it gets both. The world's outer
// box plays no part: at x = 50 the atomic still lands in the right cell.
TEST_F(WorldObjectsTest, AtomicsAreTiedToTheSectorsTheirBoxReaches) {
    struct Case {
        const char* name;
        bool extents;
        float leftValue, rightValue;
        RwV3d centre;
        RwReal radius;
        std::vector<int> tied;
    } cases[] = {
        {"inside the left cell", false, 0, 0, {-5, 0, 0}, 1, {0}},
        {"inside the right cell", false, 0, 0, {5, 0, 0}, 1, {1}},
        {"straddling the split", false, 0, 0, {0.5f, 0, 0}, 1, {0, 1}},
        {"touching the split from the right", false, 0, 0, {1, 0, 0}, 1, {1}},
        {"touching the split from the left", false, 0, 0, {-1, 0, 0}, 1, {0}},
        {"inside the left subtree's extent", true, 2, -2, {1.5f, 0, 0}, 0.25f, {0, 1}},
        {"touching the left value", true, 2, -2, {3, 0, 0}, 1, {1}},
        {"touching the right value", true, 2, -2, {-3, 0, 0}, 1, {0}},
        {"outside the world", false, 0, 0, {50, 0, 0}, 1, {1}},
    };
    for (const Case& c : cases) {
        RwWorld* world = ReadWorldBytes(SplitWorld(c.extents, c.leftValue, c.rightValue));
        ASSERT_NE(world, nullptr);
        RwAtomic* atomic = NewAtomic(c.centre, c.radius);
        EXPECT_EQ(RwWorldAddAtomic(world, atomic), world);
        EXPECT_EQ(RwAtomicGetWorld(atomic), world);
        EXPECT_TRUE(TiedIndices(world, false, atomic).empty()) << c.name << ": placed only when frames synchronise";
        // Synchronising walks the dirty frames and places the atomics attached to them.
        RwFrameSyncDirty();
        EXPECT_EQ(TiedIndices(world, false, atomic), c.tied) << c.name;
        // A tie is linked into the sector's list and the atomic's own list, so the two views must
        // agree in number.
        EXPECT_EQ(CountLinks(&atomic->llWorldSectorsInAtomic), (int)c.tied.size()) << c.name;
        // Removal takes the ties away at once, without waiting for a synchronisation.
        RwWorldRemoveAtomic(world, atomic);
        EXPECT_EQ(RwAtomicGetWorld(atomic), nullptr);
        EXPECT_TRUE(TiedIndices(world, false, atomic).empty()) << c.name;
        RwAtomicDestroy(atomic);
        RwWorldDestroy(world);
    }
}

// Four sectors along x over [-10, 10], split at 0, then at -5 and 5: A, B | C, D.
WorldBytes FourSectorWorld() {
    WorldShape w;
    // The announced totals have to cover the tree that follows: four default sectors with one
    // triangle and three vertices each give 4 polygons and 12 vertices.
    w.numPlanes = 3;
    w.numSectors = 4;
    w.numPolygons = 4;
    w.numVertices = 12;
    SectorShape s;
    const WorldBytes left = PlaneChunk(0, -5, SectorChunk(s), SectorChunk(s), true, true, -5, -5);
    const WorldBytes right = PlaneChunk(0, 5, SectorChunk(s), SectorChunk(s), true, true, 5, 5);
    // False for both children, because they are planes and not sectors.
    return WorldBody(w, PlaneChunk(0, 0, left, right, false, false));
}

// The tree is walked by the side of each split the camera is on. From x = -1 the left half is
// nearer; there the camera is right of -5, so B comes before A, and in the right half it is left
// of 5, so C comes before D. Front to back is therefore B, A, C, D, and back to front is the exact
// reverse. The narrow window covers about -3.5 to 1.5 at z = 0, which leaves B and C.
TEST_F(WorldObjectsTest, VisibleSectorsComeInTheRenderOrderAsked) {
    struct Case {
        const char* name;
        RwRenderOrder order;
        RwReal window;
        std::vector<int> expected;  // A = 0, B = 1, C = 2, D = 3
    } cases[] = {
        {"front to back from the left half", rwRENDERORDERFRONTTOBACK, 1.0f, {1, 0, 2, 3}},
        {"back to front from the left half", rwRENDERORDERBACKTOFRONT, 1.0f, {3, 2, 0, 1}},
        {"a narrow view culls the outer cells", rwRENDERORDERFRONTTOBACK, 0.05f, {1, 2}},
    };
    for (const Case& c : cases) {
        RwWorld* world = ReadWorldBytes(FourSectorWorld());
        ASSERT_NE(world, nullptr);
        world->renderOrder = c.order;
        const auto sectors = AllSectors(world);
        RwCamera* camera = NewCamera({-1, 0, -50}, c.window, 100.0f);
        RwWorldAddCamera(world, camera);
        EXPECT_EQ(RwCameraGetNumSectorsInFrustum(camera), 0) << c.name << ": empty until the frame synchronises";
        // Replaces the default sector rendering, so a visited sector is recorded and no pipeline
        // runs.
        RwWorldSetSectorRenderCallBack(world, CountSector);
        g_render = {};
        RenderFrame(camera, world);
        // Turns the recorded pointers back into tree indices, so the order can be compared with
        // the expected list.
        std::vector<int> seen;
        for (const RwWorldSector* s : g_render.sectors)
            for (size_t i = 0; i < sectors.size(); ++i)
                if (sectors[i] == s) seen.push_back((int)i);
        EXPECT_EQ(seen, c.expected) << c.name;
        EXPECT_EQ(RwCameraGetNumSectorsInFrustum(camera), (RwInt32)c.expected.size()) << c.name;
        EXPECT_EQ(RwWorldRemoveCamera(world, camera), world);
        EXPECT_EQ(RwCameraGetWorld(camera), nullptr);
        // Leaving the world empties the visible list as well, so the camera keeps no pointers to
        // sectors that are about to be freed.
        EXPECT_EQ(RwCameraGetNumSectorsInFrustum(camera), 0);
        EXPECT_EQ(RwWorldRemoveCamera(world, camera), nullptr) << "a camera in no world";
        RwCameraDestroy(camera);
        RwWorldDestroy(world);
    }
}

// The engine's real memory functions, saved while FailGrowing is installed.
RwMemoryFunctions g_memory;
// Refuses reallocations that carry this one hint and forwards the others to the saved function, so
// the rest of the frame keeps working. g_memory must be filled before this is installed.
void* FailGrowing(void* block, size_t size, RwUInt32 hint) {
    return hint == 0x1030507u ? nullptr : g_memory.rwrealloc(block, size, hint);
}

TEST_F(WorldObjectsTest, VisibleListStopsWhereItCannotGrow) {
    // Ten by six cells make 60 sectors, and the camera sees them all, so the list has to grow past
    // 50 entries.
    RwWorld* world = ReadWorldBytes(GridWorldBody(10, 6, 10.0f, 1));
    ASSERT_NE(world, nullptr);
    RwCamera* camera = NewCamera({0, 0, -50}, 1.0f, 100.0f);
    RwWorldAddCamera(world, camera);
    g_memory = RwEngineInstance->memoryFuncs;
    RwEngineInstance->memoryFuncs.rwrealloc = FailGrowing;
    // Drops any older error, so the code read after the frame comes from the failed growth.
    TakeError();
    RenderFrame(camera, world);
    // Restored before the checks, so the second frame can grow the list normally.
    RwEngineInstance->memoryFuncs = g_memory;
    EXPECT_EQ(RwCameraGetNumSectorsInFrustum(camera), 50) << "the first 50 entries, then the list stops";
    EXPECT_EQ(TakeError().errorCode, rwERRORNOMEMORY);
    // The position is unchanged; the call is there to mark the frame dirty, so the next
    // begin-update builds the list again.
    MoveTo(RwCameraGetFrame(camera), {0, 0, -50});
    RenderFrame(camera, world);
    EXPECT_EQ(RwCameraGetNumSectorsInFrustum(camera), 60);
    RwWorldRemoveCamera(world, camera);
    RwCameraDestroy(camera);
    RwWorldDestroy(world);
}

// An atomic tied to several visible sectors is met once per sector, and the frame stamp in
// renderFrame keeps it to one draw. The wide atomic spans -6 to 6 and so crosses the splits at -5,
// 0 and 5: without the stamp it would be drawn four times.
TEST_F(WorldObjectsTest, MovingAtomicsAreReTiedAndDrawnOncePerFrame) {
    RwWorld* world = ReadWorldBytes(FourSectorWorld());
    ASSERT_NE(world, nullptr);
    RwCamera* camera = NewCamera({0, 0, -50}, 1.0f, 100.0f);
    RwWorldAddCamera(world, camera);
    RwAtomic* mover = NewAtomic({-7, 0, 0}, 1);
    RwAtomic* wide = NewAtomic({0, 0, 0}, 6);  // reaches all four cells
    RwAtomic* hidden = NewAtomic({0, 0, 0}, 1);
    RwAtomicSetFlags(hidden, rwATOMICFLAGCOLLIDE);  // no render flag
    for (RwAtomic* a : {mover, wide, hidden})
        RwWorldAddAtomic(world, a);
    // A new atomic is stamped one behind the engine's counter. The cast keeps the subtraction in
    // 16 bits, so it also holds when the counter wraps to 0.
    EXPECT_EQ(mover->renderFrame, (RwUInt16)(RwEngineInstance->renderFrame - 1)) << "not yet drawn this frame";

    // Each step moves the mover, renders a frame and checks where it is tied.
    struct Step {
        RwV3d pos;
        std::vector<int> tied;
    } steps[] = {{{-7, 0, 0}, {0}}, {{-5, 0, 0}, {0, 1}}, {{3, 0, 0}, {2}}, {{4.5f, 0, 0}, {2, 3}}, {{9, 0, 0}, {3}}};
    for (const Step& s : steps) {
        MoveTo(RwAtomicGetFrame(mover), s.pos);
        g_render = {};
        RenderFrame(camera, world);
        EXPECT_EQ(TiedIndices(world, false, mover), s.tied) << s.pos.x;
        EXPECT_EQ(g_render.atomicDraws[mover], 1) << s.pos.x;
        EXPECT_EQ(g_render.atomicDraws[wide], 1) << s.pos.x;
        // Looked up with count(), since [] would create the very entry being tested for.
        EXPECT_EQ(g_render.atomicDraws.count(hidden), 0u) << s.pos.x;
    }
    EXPECT_EQ(TiedIndices(world, false, wide), (std::vector<int>{0, 1, 2, 3}));

    // Rendering twice in one frame draws nothing the second time; the next frame draws again.
    g_render = {};
    ASSERT_EQ(RwCameraBeginUpdate(camera), camera);
    RwWorldRender(world);
    RwWorldRender(world);
    RwCameraEndUpdate(camera);
    EXPECT_EQ(g_render.atomicDraws[wide], 1);
    RenderFrame(camera, world);
    // The log was not cleared in between, so 2 means one draw from the double render and one from
    // the new frame.
    EXPECT_EQ(g_render.atomicDraws[wide], 2);

    // An atomic outside the view is tested but not drawn.
    MoveTo(RwAtomicGetFrame(mover), {9, 0, -60});
    g_render = {};
    RenderFrame(camera, world);
    EXPECT_EQ(g_render.atomicDraws.count(mover), 0u);

    for (RwAtomic* a : {mover, wide, hidden}) {
        RwWorldRemoveAtomic(world, a);
        RwAtomicDestroy(a);
    }
    RwWorldRemoveCamera(world, camera);
    RwCameraDestroy(camera);
    RwWorldDestroy(world);
}

// A geometry whose morph target 0 has a bounding sphere of the given radius at its origin.
RwGeometry* SphereGeometry(RwReal radius) {
    // The smallest useful geometry, three vertices and one triangle. Returns null when creation
    // fails, which the caller checks.
    RwGeometry* g = RwGeometryCreate(3, 1, 0);
    if (g != nullptr) g->morphTarget[0].boundingSphere = {{0, 0, 0}, radius};
    return g;
}

// A level-of-detail switch or a prop swap changes an atomic's geometry in place: in a world
// it is tied again for the new bounds at the next synchronisation, and so drawn where the
// new geometry reaches. Setting with flags bit 0 keeps the sphere and the ties.
TEST_F(WorldObjectsTest, AChangedGeometryTiesTheAtomicAgain) {
    RwWorld* world = ReadWorldBytes(FourSectorWorld());
    ASSERT_NE(world, nullptr);
    RwGeometry* small = SphereGeometry(1);
    RwGeometry* wide = SphereGeometry(9);
    RwGeometry* other = SphereGeometry(1);
    ASSERT_TRUE(small != nullptr && wide != nullptr && other != nullptr);
    RwCamera* camera = NewCamera({0, 0, -50}, 1.0f, 100.0f);
    RwWorldAddCamera(world, camera);
    // Starts with radius 0; the sphere comes from the geometry set on the next line.
    RwAtomic* atomic = NewAtomic({-7, 0, 0}, 0);
    RwAtomicSetGeometry(atomic, small, 0);
    RwWorldAddAtomic(world, atomic);
    RenderFrame(camera, world);
    ASSERT_EQ(TiedIndices(world, false, atomic), std::vector<int>{0});

    struct Step {
        const char* what;
        RwGeometry* geometry;
        RwUInt32 flags;
        std::vector<int> tied;
    } steps[] = {
        {"a wider geometry reaches three cells", wide, 0, {0, 1, 2}},
        {"a smaller one again", small, 0, {0}},
        {"flags bit 0 keeps the sphere and the ties", wide, 1, {0}},
        {"another geometry of the same size", other, 0, {0}},
    };
    for (const Step& s : steps) {
        RwAtomicSetGeometry(atomic, s.geometry, s.flags);
        g_render = {};
        RenderFrame(camera, world);
        EXPECT_EQ(TiedIndices(world, false, atomic), s.tied) << s.what;
        EXPECT_EQ(g_render.atomicDraws[atomic], 1) << s.what;
    }

    RwWorldRemoveAtomic(world, atomic);
    RwAtomicDestroy(atomic);
    RwWorldRemoveCamera(world, camera);
    RwCameraDestroy(camera);
    // The test holds its own geometries throughout, which is why small and wide can be set again
    // after the atomic has switched away from them. They are released once the atomic is gone.
    for (RwGeometry* g : {small, wide, other})
        RwGeometryDestroy(g);
    RwWorldDestroy(world);
}

// Point and spot lights have a reach and are tied to sectors through the world's lightList.
// Directional and ambient lights go to directionalLightList and get no ties, so the ambient light
// needs no frame.
TEST_F(WorldObjectsTest, LocalLightsAreTiedAndGlobalLightsAreNot) {
    RwWorld* world = ReadWorldBytes(FourSectorWorld());
    ASSERT_NE(world, nullptr);
    RwLight* point = RwLightCreate(rwLIGHTPOINT);
    RwLightSetFrame(point, NewFrame({-7, 0, 0}));
    RwLightSetRadius(point, 1.0f);
    RwLight* directional = RwLightCreate(rwLIGHTDIRECTIONAL);
    RwLightSetFrame(directional, NewFrame({0, 0, 0}));
    RwLight* ambient = RwLightCreate(rwLIGHTAMBIENT);  // no frame at all
    for (RwLight* l : {point, directional, ambient})
        EXPECT_EQ(RwWorldAddLight(world, l), world);
    EXPECT_EQ(CountLinks(&world->lightList), 1);
    EXPECT_EQ(CountLinks(&world->directionalLightList), 2);
    EXPECT_EQ(world->directionalLightList.link.next, &ambient->inWorld) << "added at the front";
    EXPECT_TRUE(TiedIndices(world, true, point).empty()) << "tied once its frame synchronises";
    RwFrameSyncDirty();

    struct Step {
        RwV3d pos;
        RwReal radius;
        std::vector<int> tied;
    } steps[] = {{{-7, 0, 0}, 1, {0}}, {{-7, 0, 0}, 3, {0, 1}}, {{6, 0, 0}, 0.5f, {3}}, {{0, 0, 0}, 20, {0, 1, 2, 3}}};
    for (const Step& s : steps) {
        MoveTo(RwLightGetFrame(point), s.pos);
        // Both the move and the new radius come before one synchronisation, which ties the light
        // from the final values of the two.
        RwLightSetRadius(point, s.radius);
        RwFrameSyncDirty();
        EXPECT_EQ(TiedIndices(world, true, point), s.tied) << s.pos.x << " r " << s.radius;
    }
    EXPECT_TRUE(TiedIndices(world, true, directional).empty());
    std::vector<RwLight*> inFirst;
    // The lambda has no captures, as it must convert to a plain function pointer; the vector
    // travels through the data argument. Returning the light keeps the walk going.
    RwWorldSectorForAllLights(
        AllSectors(world)[0],
        [](RwLight* l, void* d) {
            static_cast<std::vector<RwLight*>*>(d)->push_back(l);
            return l;
        },
        &inFirst);
    EXPECT_EQ(inFirst, std::vector<RwLight*>{point});

    for (RwLight* l : {point, directional, ambient}) {
        EXPECT_EQ(RwWorldRemoveLight(world, l), world);
        EXPECT_EQ(RwLightGetWorld(l), nullptr);
        RwLightDestroy(l);
    }
    EXPECT_TRUE(rwLinkListEmpty(&world->lightList));
    EXPECT_TRUE(rwLinkListEmpty(&world->directionalLightList));
    RwWorldDestroy(world);
}

TEST_F(WorldObjectsTest, ClumpsCarryTheirMembersInAndOut) {
    RwWorld* world = ReadWorldBytes(FourSectorWorld());
    ASSERT_NE(world, nullptr);
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();  // destroyed with the clump
    RwClumpSetFrame(clump, root);
    RwAtomic* atomic = RwAtomicCreate();
    atomic->boundingSphere = {{0, 0, 0}, 1};
    // The atomic and the light hang on the clump's root frame, so one move of the root places
    // both.
    RwAtomicSetFrame(atomic, root);
    RwClumpAddAtomic(clump, atomic);
    RwLight* light = RwLightCreate(rwLIGHTSPOT);
    RwLightSetFrame(light, root);
    RwLightSetRadius(light, 1);
    RwClumpAddLight(clump, light);
    MoveTo(root, {-7, 0, 0});

    // Clears older errors, so the error read after the refused removal belongs to it.
    TakeError();
    EXPECT_EQ(RwWorldRemoveClump(world, clump), nullptr);
    const RwError error = TakeError();
    EXPECT_EQ(error.pluginID, rwERROROWNERWORLD);
    EXPECT_EQ(error.errorCode, rwERRORCLUMPNOTINWORLD);

    EXPECT_EQ(RwWorldAddClump(world, clump), world);
    EXPECT_EQ(world->numClumpsInWorld, 1);
    EXPECT_EQ(RwClumpGetWorld(clump), world);
    EXPECT_EQ(RwAtomicGetWorld(atomic), world);
    EXPECT_EQ(RwLightGetWorld(light), world);
    RwFrameSyncDirty();
    EXPECT_EQ(TiedIndices(world, false, atomic), std::vector<int>{0});
    EXPECT_EQ(TiedIndices(world, true, light), std::vector<int>{0});

    // The clump cursor moves past a removed clump.
    world->currentClumpLink = &clump->inWorldLink;
    EXPECT_EQ(RwWorldRemoveClump(world, clump), world);
    // It was the only clump, so the link after it is the list's terminator.
    EXPECT_EQ(world->currentClumpLink, rwLinkListGetTerminator(&world->clumpList));
    EXPECT_EQ(world->numClumpsInWorld, 0);
    EXPECT_EQ(RwClumpGetWorld(clump), nullptr);
    EXPECT_EQ(RwAtomicGetWorld(atomic), nullptr);
    EXPECT_EQ(RwLightGetWorld(light), nullptr);
    EXPECT_TRUE(TiedIndices(world, false, atomic).empty());
    EXPECT_TRUE(TiedIndices(world, true, light).empty());
    EXPECT_TRUE(rwLinkListEmpty(&world->lightList));

    // A copy of a clump in a world joins that world.
    RwWorldAddClump(world, clump);
    RwClump* copy = RwClumpClone(clump);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(RwClumpGetWorld(copy), world);
    EXPECT_EQ(world->numClumpsInWorld, 2);
    RwWorldRemoveClump(world, copy);
    RwClumpDestroy(copy);
    RwWorldRemoveClump(world, clump);
    // Destroying a clump destroys its atomics, lights and root frame too, so none of them is
    // destroyed by hand here.
    RwClumpDestroy(clump);
    RwWorldDestroy(world);
}

// Records the pipeline and sector of each run, and lets a test make the next runs fail.
struct PipelineLog {
    std::vector<std::pair<RwPipeline*, RwWorldSector*>> runs;
    bool fail = false;
} g_pipelines;

RwBool RecordPipeline(RwPipeline* pipeline, RwWorldSector* sector) {
    // Recorded before the result is chosen, so a failing run is logged as well.
    g_pipelines.runs.push_back({pipeline, sector});
    return g_pipelines.fail ? FALSE : TRUE;
}

TEST_F(WorldObjectsTest, DefaultSectorRenderingRunsTheSectorsPipeline) {
    RwWorld* world = ReadWorldBytes(FourSectorWorld());
    ASSERT_NE(world, nullptr);
    const auto sectors = AllSectors(world);
    // Made-up addresses are enough, since RecordPipeline stores and compares the pointers without
    // following them.
    auto* own = reinterpret_cast<RwPipeline*>(0x100);
    auto* shared = reinterpret_cast<RwPipeline*>(0x200);
    // A sector's own pipeline takes precedence over the world's, which serves the sectors that
    // have none.
    sectors[0]->pipeline = own;
    world->pipeline = shared;
    sectors[3]->numPolygons = 0;  // skipped: nothing to draw
    RwCamera* camera = NewCamera({-1, 0, -50}, 1.0f, 100.0f);
    RwWorldAddCamera(world, camera);
    world->renderOrder = rwRENDERORDERFRONTTOBACK;
    g_pipelines = {};
    RwWorldSectorSetPipelineExecute(RecordPipeline);
    RenderFrame(camera, world);
    // The same front-to-back order from x = -1 as in the render order test, B, A, C, with the
    // emptied fourth sector left out.
    const std::vector<std::pair<RwPipeline*, RwWorldSector*>> expected = {
        {shared, sectors[1]}, {own, sectors[0]}, {shared, sectors[2]}};
    EXPECT_EQ(g_pipelines.runs, expected);

    // A failing pipeline fails the sector, and its atomics are not drawn.
    RwAtomic* atomic = NewAtomic({-7, 0, 0}, 1);
    // Tied to the first sector by the begin-update below, so it would be drawn if that sector's
    // pipeline succeeded.
    RwWorldAddAtomic(world, atomic);
    g_pipelines.fail = true;
    ASSERT_EQ(RwCameraBeginUpdate(camera), camera);
    EXPECT_EQ(RwWorldSectorRender(sectors[0]), nullptr);
    RwWorldRender(world);
    RwCameraEndUpdate(camera);
    EXPECT_EQ(g_render.atomicDraws.count(atomic), 0u);
    EXPECT_EQ(RwWorldSectorRender(sectors[0]), nullptr) << "no current world outside an update";
    RwWorldSectorSetPipelineExecute(nullptr);
    sectors[3]->numPolygons = 1;

    RwWorldRemoveAtomic(world, atomic);
    RwAtomicDestroy(atomic);
    RwWorldRemoveCamera(world, camera);
    RwCameraDestroy(camera);
    RwWorldDestroy(world);
}

TEST_F(WorldObjectsTest, ForAllAtomicsSurvivesRemovalOfTheCurrentAtomic) {
    RwWorld* world = ReadWorldBytes(FourSectorWorld());
    ASSERT_NE(world, nullptr);
    std::vector<RwAtomic*> atomics;
    for (int i = 0; i < 4; ++i) {
        atomics.push_back(NewAtomic({-7, 0, 0}, 1));
        RwWorldAddAtomic(world, atomics.back());
    }
    // Needed before the walk: until the frames synchronise, the sector's list is empty.
    RwFrameSyncDirty();
    struct Walk {
        RwWorld* world;
        int visited;
    } walk = {world, 0};
    // The callback unlinks the tie the walk is standing on, so the walk must have taken the next
    // link before each call. Four visits show that no atomic was skipped.
    RwWorldSectorForAllAtomics(
        AllSectors(world)[0],
        [](RwAtomic* a, void* d) {
            auto* w = static_cast<Walk*>(d);
            ++w->visited;
            RwWorldRemoveAtomic(w->world, a);
            return a;
        },
        &walk);
    EXPECT_EQ(walk.visited, 4);
    EXPECT_TRUE(rwLinkListEmpty(&AllSectors(world)[0]->collAtomicsInWorldSector));
    for (RwAtomic* a : atomics)
        RwAtomicDestroy(a);
    RwWorldDestroy(world);
}

// Members destroyed before they leave the world, or a world destroyed before its members:
// no tie and no list link is left pointing at freed memory (the sanitizer build checks).
TEST_F(WorldObjectsTest, DestructionInAnyOrderLeavesNoDanglingTies) {
    // kDestroyedInWorld has no branch of its own below: it goes straight to the destroy calls
    // while the objects are still in the world.
    enum Order { kRemovedFirst, kDestroyedInWorld, kWorldFirst };
    for (Order order : {kRemovedFirst, kDestroyedInWorld, kWorldFirst}) {
        RwWorld* world = ReadWorldBytes(FourSectorWorld());
        ASSERT_NE(world, nullptr);
        RwCamera* camera = NewCamera({0, 0, -50}, 1.0f, 100.0f);
        RwWorldAddCamera(world, camera);
        RwAtomic* atomic = NewAtomic({0, 0, 0}, 6);
        RwWorldAddAtomic(world, atomic);
        RwLight* light = RwLightCreate(rwLIGHTPOINT);
        RwLightSetFrame(light, NewFrame({0, 0, 0}));
        RwLightSetRadius(light, 6);
        RwWorldAddLight(world, light);
        RwClump* clump = RwClumpCreate();
        // Not made with NewFrame, because the clump destroys it.
        RwFrame* root = RwFrameCreate();
        RwClumpSetFrame(clump, root);
        RwAtomic* member = RwAtomicCreate();
        member->boundingSphere = {{0, 0, 0}, 6};
        RwAtomicSetFrame(member, root);
        RwClumpAddAtomic(clump, member);
        RwWorldAddClump(world, clump);
        RenderFrame(camera, world);
        ASSERT_EQ(TiedIndices(world, false, atomic).size(), 4u);

        if (order == kWorldFirst) {
            // The world lets go of its members without destroying them: their world becomes null
            // and their tie lists empty, and the test still destroys them afterwards.
            RwWorldDestroy(world);
            EXPECT_EQ(RwAtomicGetWorld(atomic), nullptr);
            EXPECT_EQ(RwLightGetWorld(light), nullptr);
            EXPECT_EQ(RwCameraGetWorld(camera), nullptr);
            EXPECT_EQ(RwClumpGetWorld(clump), nullptr);
            EXPECT_TRUE(rwLinkListEmpty(&atomic->llWorldSectorsInAtomic));
            EXPECT_TRUE(rwLinkListEmpty(&light->WorldSectorsInLight));
            // Moving a member of a destroyed world is harmless.
            MoveTo(RwAtomicGetFrame(atomic), {1, 0, 0});
            // Synchronises the frame just moved, which must find no sectors to tie to, and shows
            // that a camera without a world can still begin an update.
            ASSERT_EQ(RwCameraBeginUpdate(camera), camera);
            RwCameraEndUpdate(camera);
        }
        if (order == kRemovedFirst) {
            RwWorldRemoveClump(world, clump);
            RwWorldRemoveAtomic(world, atomic);
            RwWorldRemoveLight(world, light);
            RwWorldRemoveCamera(world, camera);
        }
        RwClumpDestroy(clump);
        RwAtomicDestroy(atomic);
        RwLightDestroy(light);
        RwCameraDestroy(camera);
        // In the other two orders the world is still alive, and its lists must be empty however
        // the members left.
        if (order != kWorldFirst) {
            EXPECT_EQ(world->numClumpsInWorld, 0);
            EXPECT_TRUE(rwLinkListEmpty(&world->clumpList));
            EXPECT_TRUE(rwLinkListEmpty(&world->lightList));
            for (RwWorldSector* s : AllSectors(world)) {
                EXPECT_TRUE(rwLinkListEmpty(&s->collAtomicsInWorldSector));
                EXPECT_TRUE(rwLinkListEmpty(&s->lightsInWorldSector));
            }
            RwWorldDestroy(world);
        }
    }
}

}  // namespace
