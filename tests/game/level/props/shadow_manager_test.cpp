/*
 * Checks the shadow manager's casters, first with device functions that accept and forget, then by
 * comparing pixels drawn on the software device. Casters are added for vehicles, actors, boxes and
 * the player; RenderPass then decides which are active, draws the vehicles' pictures and gathers
 * the blobs, and the tests read the results from the manager and its casters. The world has to
 * exist before ShadowManager::Create takes it, so the tests build their scene with Start or
 * StartScene and not in SetUp. A caster refers to its clump, so a clump destroyed between passes
 * must first be taken out with RemoveClump.
 */
#include "game/level/props/shadow_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_raster.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_im3d.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world.h"
#include "support/coll_fixture.h"
#include "support/log_capture.h"
#include "support/model_kit.h"
#include "support/test_device.h"
#include "tests/engine/d3d9/camera_fixture.h"
#include "tests/engine/world/d3d9/d3d9_world_fixture.h"

namespace {

// Rasters of the stand-in device: accepted and forgotten.
RwBool AcceptRaster(void*, void*, RwInt32) { return TRUE; }

// Camera updates and screen quads of the stand-in device: counted, and failing on request.
int g_shadowCameraUpdates = 0;
// The flag lets an update be counted and still fail. Both are globals because the engine calls
// back through a plain function pointer, and they outlive a test, so the test that uses them
// resets them first.
bool g_shadowCameraFails = false;
RwBool CountShadowCameraUpdate(void*, void*, RwInt32) {
    ++g_shadowCameraUpdates;
    return g_shadowCameraFails ? FALSE : TRUE;
}
RwBool AcceptShadowQuad(RwPrimitiveType, RwIm2DVertex*, RwInt32) { return TRUE; }

using Triangles = std::vector<std::array<RwV3d, 3>>;

// Two triangles facing up over [x0, x1] x [z0, z1] on the plane y = slope * x.
Triangles Ground(float x0, float x1, float z0, float z1, float slope = 0.0f) {
    // The corners are ordered so that the product of the edges points up: for the unit square the
    // first triangle is (0, 0), (0, 1), (1, 0) in x and z, and z cross x is +y. The other order
    // would face down.
    auto p = [slope](float x, float z) { return RwV3d{x, slope * x, z}; };
    return {{p(x0, z0), p(x0, z1), p(x1, z0)}, {p(x0, z1), p(x1, z1), p(x1, z0)}};
}

class ShadowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine_.started);
        RwEngineInstance->stdFunc[rwSTANDARDRASTERCREATE] = AcceptRaster;
        RwEngineInstance->stdFunc[rwSTANDARDRASTERDESTROY] = AcceptRaster;
        camera_ = RwCameraCreate();
        ASSERT_NE(camera_, nullptr);
        RwCameraSetFrame(camera_, RwFrameCreate());  // at the origin looking along +z
        RwCameraSetFarClipPlane(camera_, 200.0f);
        RwCameraUpdateFrustum(camera_);  // 90 degrees wide
        log_.Clear();
    }
    void TearDown() override {
        for (RwClump* clump : clumps_)
            RwClumpDestroy(clump);
        if (RwFrame* frame = RwCameraGetFrame(camera_)) {
            RwCameraSetFrame(camera_, nullptr);
            RwFrameDestroy(frame);
        }
        RwCameraDestroy(camera_);
        if (world_) RwWorldDestroy(world_);
    }

    void Start(const Triangles& ground) {
        // Empty ground leaves world_ null. Vehicle casters can be tested so, while an actor's or a
        // box's blob needs ground to lie on.
        if (!ground.empty()) {
            world_ = CollReadWorld(CollWorldBody(ground, 8));
            ASSERT_NE(world_, nullptr);
        }
        ShadowScene level;
        level.world = world_;
        level.camera = camera_;
        ASSERT_EQ(shadows_.Create(level), 1);
    }
    // A clump at the position with one box atomic of the half size on its root frame.
    RwClump* BoxClump(const RwV3d& position, const RwV3d& half = {1.0f, 1.0f, 2.0f}) {
        RwClump* clump = MakePlacementClump(position, 0.0f);
        RwGeometry* box = MakeBoxGeometry(half, {0.0f, 0.0f, 0.0f}, {255, 255, 255, 255});
        AddAtomic(clump, RwClumpGetFrame(clump), box);
        RwGeometryDestroy(box);
        clumps_.push_back(clump);
        return clump;
    }
    static void MoveTo(RwClump* clump, const RwV3d& position) {
        RwFrameGetMatrix(RwClumpGetFrame(clump))->pos = position;
        RwFrameMarkDirty(RwClumpGetFrame(clump));
    }
    bool LogHas(const std::string& text) const {
        for (const std::string& line : log_.Lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    TestEngine engine_{{RwWorldPluginAttach, RwCollisionPluginAttach, RwUserDataPluginAttach}, 0x100000};
    LogCapture log_;
    RwCamera* camera_ = nullptr;
    RwWorld* world_ = nullptr;
    std::vector<RwClump*> clumps_;
    // Declared last and so destroyed first, while engine_ still runs, but after TearDown has freed
    // the clumps, the camera and the world.
    ShadowManager shadows_;
};

TEST_F(ShadowTest, VehicleShadowsOnlyInFrontAndInRangeAndBlurredWhenNear) {
    Start({});
    RwClump* vehicle = BoxClump({0.0f, 0.0f, 50.0f});
    shadowdata* caster = shadows_.AddVehicleCaster(vehicle, nullptr, 1.0f);
    ASSERT_NE(caster, nullptr);
    EXPECT_EQ(caster->active, 0);
    // The box's half diagonal is sqrt(1 + 1 + 4), about 2.45; times 1.8 it gives about 4.41.
    EXPECT_NEAR(caster->boxRadius, std::sqrt(6.0f) * 1.8f, 0.02f);  // the engine pads its spheres
    EXPECT_EQ(caster->atomics.count, 1);
    // The camera's point is 2 behind it: (0, 0, -2).
    struct Case {
        RwV3d position;
        int active;
        int blurs;
    };
    // z = 97.9 is 99.9 away from the camera's point and active, z = 98 is 100 away and not, so 100
    // itself is out of range. The extra blur ends between 22.9 (z = 20.9) and 23.1 (z = 21.1). At
    // x = 30, z = 1 the vehicle is beside the view, yet its shadow can reach in.
    const Case cases[] = {{{0.0f, 0.0f, 50.0f}, 1, 0},  {{0.0f, 0.0f, 97.9f}, 1, 0}, {{0.0f, 0.0f, 98.0f}, 0, 0},
                          {{0.0f, 0.0f, -10.0f}, 0, 0}, {{0.0f, 0.0f, 20.9f}, 1, 1}, {{0.0f, 0.0f, 21.1f}, 1, 0},
                          {{30.0f, 0.0f, 1.0f}, 1, 0}};
    for (const Case& c : cases) {
        MoveTo(vehicle, c.position);
        shadows_.RenderPass(nullptr);
        EXPECT_EQ(caster->active, c.active) << c.position.z;
        EXPECT_EQ(shadows_.lastExtraBlurs, c.blurs) << c.position.z;
    }
}

TEST_F(ShadowTest, VehicleKeepsItsTextureUntilItChangesAgainstTheSun) {
    RwStandardFunc* f = RwEngineInstance->stdFunc;
    f[rwSTANDARDCAMERABEGINUPDATE] = CountShadowCameraUpdate;
    f[rwSTANDARDCAMERAENDUPDATE] = AcceptRaster;
    f[rwSTANDARDCAMERACLEAR] = AcceptRaster;
    RwEngineInstance->dOpenDevice.fpIm2DRenderPrimitive = AcceptShadowQuad;
    g_shadowCameraUpdates = 0;
    g_shadowCameraFails = false;
    Start({});
    RwClump* vehicle = BoxClump({0.0f, 0.0f, 50.0f});
    shadowdata* caster = shadows_.AddVehicleCaster(vehicle, nullptr, 1.0f);
    ASSERT_NE(caster, nullptr);
    RwFrame* sun = RwFrameCreate();
    const RwV3d xAxis = {1.0f, 0.0f, 0.0f};
    RwMatrixRotate(RwFrameGetMatrix(sun), &xAxis, 30.0f, rwCOMBINEREPLACE);
    RwFrameMarkDirty(sun);
    RwFrame* frame = RwClumpGetFrame(vehicle);
    auto turn = [&](float degrees) {
        const RwV3d up = {0.0f, 1.0f, 0.0f};
        // rwCOMBINEPRE applies the turn before the frame's own matrix, so the vehicle turns on the
        // spot and keeps its position.
        RwMatrixRotate(RwFrameGetMatrix(frame), &up, degrees, rwCOMBINEPRE);
        RwFrameMarkDirty(frame);
    };
    // The value is the number of pictures this pass drew anew, with 0 meaning that the kept
    // texture was used.
    auto pass = [&](RwFrame* sunFrame) {
        shadows_.RenderPass(sunFrame);
        return shadows_.lastPictures;
    };

    EXPECT_EQ(pass(sun), 1) << "the first pass draws";
    EXPECT_EQ(g_shadowCameraUpdates, 2) << "the shadow camera and the copy into the texture";
    EXPECT_EQ(pass(sun), 0) << "nothing changed";
    EXPECT_EQ(g_shadowCameraUpdates, 2);
    const float lightX = caster->lightMatrix.pos.x;
    MoveTo(vehicle, {4.0f, 0.0f, 50.0f});
    EXPECT_EQ(pass(sun), 0) << "moved along with its shadow camera";
    EXPECT_FLOAT_EQ(caster->lightMatrix.pos.x, lightX + 4.0f) << "the projection follows the vehicle";
    // At a radius of about 4.4 this turn moves the edge by less than 0.00001 units. The 5 degrees
    // after it move it by about 0.38.
    turn(0.0001f);
    EXPECT_EQ(pass(sun), 0) << "turned by far less than a texel";
    turn(5.0f);
    EXPECT_EQ(pass(sun), 1) << "turned";
    EXPECT_EQ(pass(nullptr), 1) << "the sun changed";
    // From (0, 0, -2) the vehicle is now about 12.6 away instead of 52, inside the blur's range,
    // so the picture kept without the extra blur no longer serves.
    MoveTo(vehicle, {4.0f, 0.0f, 10.0f});
    EXPECT_EQ(pass(nullptr), 1) << "near enough for the extra blur";
    EXPECT_EQ(shadows_.lastExtraBlurs, 1);
    EXPECT_EQ(pass(nullptr), 0);
    ++RwD3D9Globals.restoreCount;
    EXPECT_EQ(pass(nullptr), 1) << "a device restore lost the texture";
    g_shadowCameraFails = true;
    // The turn forces a drawing, which is counted though it fails. The caster must not take that
    // picture as valid, so the next pass draws again with nothing changed.
    turn(5.0f);
    EXPECT_EQ(pass(nullptr), 1);
    g_shadowCameraFails = false;
    EXPECT_EQ(pass(nullptr), 1) << "a texture that could not be drawn is drawn again";
    RwFrameDestroy(sun);
}

TEST_F(ShadowTest, VehicleWhoseShadowIsOutOfViewIsNotDrawn) {
    Start({});
    RwClump* vehicle = BoxClump({0.0f, 0.0f, 50.0f});
    shadowdata* caster = shadows_.AddVehicleCaster(vehicle, nullptr, 1.0f);
    ASSERT_NE(caster, nullptr);
    // The camera's point is 2 behind it; the shadow's ground reaches some 20 below the
    // vehicle and some 10 around it, and the view is taken as 4 + 9 % of the distance wider.
    struct Case {
        RwV3d position;
        int active;
    };
    // The cases out of view are nearer than 100, (90, 0, 40) at about 99.3, so the view alone
    // turns them off. At (60, 0, 40) the depth is 42 and the vehicle is 18 outside the edge, which
    // the shadow's reach and the margin cover; at (60, 0, 1) it is 57 outside. At (0, 40, 30) the
    // ground 20 below the vehicle is in view.
    const Case cases[] = {{{0.0f, 0.0f, 50.0f}, 1},  {{60.0f, 0.0f, 1.0f}, 0},  {{90.0f, 0.0f, 40.0f}, 0},
                          {{60.0f, 0.0f, 40.0f}, 1}, {{0.0f, 90.0f, 20.0f}, 0}, {{0.0f, 40.0f, 30.0f}, 1}};
    for (const Case& c : cases) {
        MoveTo(vehicle, c.position);
        shadows_.RenderPass(nullptr);
        EXPECT_EQ(caster->active, c.active) << c.position.x << " " << c.position.y << " " << c.position.z;
    }
}

TEST_F(ShadowTest, VisibleWordZeroHidesTheShadowFromTheNextPass) {
    Start(Ground(-50.0f, 50.0f, -50.0f, 50.0f));
    // The casters keep the address and read the word during a pass, so setting it to 0 below is
    // enough. The word has to live as long as passes are made with them.
    int32_t visible = 1;
    RwClump* actor = BoxClump({0.0f, 1.0f, 10.0f});
    shadowdata* caster = shadows_.AddActorCaster(actor, &visible, 1.0f);
    ASSERT_NE(caster, nullptr);
    EXPECT_TRUE(LogHas("no root"));
    shadowdata* player = shadows_.AddPlayerShadow(BoxClump({0.0f, 1.0f, -20.0f}), nullptr, &visible, 2.0f);
    ASSERT_NE(player, nullptr);
    shadows_.RenderPass(nullptr);
    EXPECT_EQ(caster->active, 1);
    EXPECT_EQ(player->active, 1);  // the player is drawn even behind the camera
    EXPECT_EQ(shadows_.blobCount, 1);
    visible = 0;
    shadows_.RenderPass(nullptr);
    EXPECT_EQ(caster->active, 0);
    EXPECT_EQ(player->active, 0);
    EXPECT_EQ(shadows_.blobCount, 0);
}

TEST_F(ShadowTest, ActorBlobLiesInTheSlope) {
    const float slope = 0.5f;
    Start(Ground(-50.0f, 50.0f, -50.0f, 50.0f, slope));
    // A part named root gives the radius: half sizes of 0.5 make sqrt(3 * 0.25), about 0.87.
    // Without such a part, as in BoxClump, the manager logs it.
    RwClump* actor = MakePartsClump({{"root", {0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, {255, 255, 255, 255}}});
    clumps_.push_back(actor);
    MoveTo(actor, {2.0f, 1.2f, 10.0f});
    shadowdata* caster = shadows_.AddActorCaster(actor, nullptr, 1.0f);
    ASSERT_NE(caster, nullptr);
    EXPECT_FALSE(LogHas("no root"));
    EXPECT_NEAR(caster->actorRadius, std::sqrt(0.75f), 1e-3f);
    shadows_.RenderPass(nullptr);
    ASSERT_EQ(caster->active, 1);
    // At x = 2 the slope is 1.0 high and the blob lies at 1.01. The lift of 0.01 keeps it off the
    // ground, and the same sum has to hold at each corner's own x.
    for (const RwV3d& corner : caster->quadCorners)
        EXPECT_NEAR(corner.y, slope * corner.x + 0.01f, 1e-3f);
    // The corners span a square of side 2r about the ground point.
    const float side = std::hypot(caster->quadCorners[0].x - caster->quadCorners[1].x,
                                  caster->quadCorners[0].y - caster->quadCorners[1].y,
                                  caster->quadCorners[0].z - caster->quadCorners[1].z);
    EXPECT_NEAR(side, 2.0f * caster->actorRadius, 1e-3f);
}

TEST_F(ShadowTest, ActorBlobOnFlatGroundFollowsTheWorldAxes) {
    Start(Ground(-50.0f, 50.0f, -50.0f, 50.0f));
    shadowdata* caster = shadows_.AddActorCaster(BoxClump({3.0f, 0.2f, 10.0f}), nullptr, 1.0f);
    ASSERT_NE(caster, nullptr);
    shadows_.RenderPass(nullptr);
    ASSERT_EQ(caster->active, 1);
    const float r = caster->actorRadius;
    // A square of side 2r along the axes has its corners r away from the middle in both x and z.
    // Turned by 45 degrees they would be 1.41 r away on one axis and 0 on the other.
    for (const RwV3d& corner : caster->quadCorners) {
        EXPECT_NEAR(std::fabs(corner.x - 3.0f), r, 1e-3f);
        EXPECT_NEAR(std::fabs(corner.z - 10.0f), r, 1e-3f);
        EXPECT_NEAR(corner.y, 0.01f, 1e-4f);
    }
}

TEST_F(ShadowTest, BoxOverADropHasNoBlob) {
    // Ground only left of x = 0.5: the box's right corners (x = 1) find none within 20.
    Start(Ground(-50.0f, 0.5f, -50.0f, 50.0f));
    const RwBBox box = {{1.0f, 1.0f, 2.0f}, {-1.0f, -1.0f, -2.0f}};
    RwClump* crate = BoxClump({0.0f, 0.5f, 10.0f});
    shadowdata* caster = shadows_.AddBoxCaster(crate, &box, nullptr, 1.0f);
    ASSERT_NE(caster, nullptr);
    EXPECT_EQ(caster->blobCell, 7);
    EXPECT_FLOAT_EQ(caster->boxExtents[0], 2.0f);
    EXPECT_FLOAT_EQ(caster->boxExtents[2], -1.0f);
    // The two left corners at x = -1 do have ground, yet the blob is dropped whole and not drawn
    // in part.
    shadows_.RenderPass(nullptr);
    EXPECT_EQ(caster->active, 0);
    EXPECT_EQ(shadows_.blobCount, 0);
    // Moved over the ground, all four corners land.
    MoveTo(crate, {-10.0f, 0.5f, 10.0f});
    shadows_.RenderPass(nullptr);
    EXPECT_EQ(caster->active, 1);
    EXPECT_EQ(shadows_.blobCount, 1);
    ASSERT_NE(shadows_.blobIndices, nullptr);
    EXPECT_EQ(shadows_.blobCapacity, 10);  // made for 0 + 10 on the first pass
    // A blob has four vertices and six indices, so the second starts at index 6 with vertex 4: the
    // pattern 0 1 2 0 2 3 plus 4. Its indices are there although one blob is in use, so they are
    // laid down ahead of the blobs.
    const uint16_t second[6] = {4, 5, 6, 4, 6, 7};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(shadows_.blobIndices[6 + k], second[k]);
}

TEST_F(ShadowTest, ProjectedTrianglesCarryTheirKindsAlpha) {
    Start({});
    shadowdata vehicle;
    vehicle.casterKind = SHADOW_VEHICLE;
    shadowdata player;
    player.casterKind = SHADOW_PLAYER;
    RwV3d a = {0.2f, 0.0f, 0.2f}, b = {0.2f, 0.0f, 0.8f}, c = {0.8f, 0.0f, 0.2f};
    // The triangle holds pointers to its corners, so a, b and c must outlive it. Its normal is +y,
    // so the light down meets the face and the light along runs beside it.
    RwCollTriangle up = {{0.0f, 1.0f, 0.0f}, a, 0, {&a, &b, &c}};
    RwMatrix identity;
    RwMatrixSetIdentity(&identity);
    const RwV3d down = {0.0f, -1.0f, 0.0f};
    const RwV3d along = {1.0f, 0.0f, 0.0f};
    shadows_.projectedCount = 0;
    EXPECT_EQ(shadows_.ProjectTriangle(&vehicle, &identity, &down, &up), 1);
    // The top byte of the colour is the alpha: 192 for a vehicle and 64 for the player. The lift
    // off the ground differs too, 0.005 against 0.05.
    EXPECT_EQ(shadows_.projected[0].colour >> 24, 192u);
    EXPECT_NEAR(shadows_.projected[0].y, 0.005f, 1e-6f);
    // A vehicle's light must fall onto the triangle's face.
    EXPECT_EQ(shadows_.ProjectTriangle(&vehicle, &identity, &along, &up), 0);
    EXPECT_EQ(shadows_.ProjectTriangle(&player, &identity, &along, &up), 1);
    // The refused triangle added nothing, so the player's three vertices start at index 3 and the
    // count ends at 6.
    EXPECT_EQ(shadows_.projected[3].colour >> 24, 64u);
    EXPECT_NEAR(shadows_.projected[3].y, 0.05f, 1e-6f);
    EXPECT_EQ(shadows_.projectedCount, 6);
    shadows_.FlushProjected(nullptr);
    EXPECT_EQ(shadows_.projectedCount, 0);
}

TEST_F(ShadowTest, CastersOfADeletedObjectAreRemoved) {
    Start({});
    RwClump* a = BoxClump({0.0f, 0.0f, 10.0f});
    RwClump* b = BoxClump({0.0f, 0.0f, 20.0f});
    ASSERT_NE(shadows_.AddVehicleCaster(a, nullptr, 1.0f), nullptr);
    ASSERT_NE(shadows_.AddActorCaster(b, nullptr, 1.0f), nullptr);
    ASSERT_NE(shadows_.AddBoxCaster(a, nullptr, nullptr, 1.0f), nullptr);
    EXPECT_EQ(shadows_.RemoveClump(a), 2);
    ASSERT_EQ(shadows_.casters.count, 1);
    EXPECT_EQ(shadows_.casters.data[0]->casterClump, b);
    // The clump is gone: the pass reads only what is left (without ground the actor's
    // blob finds no place).
    RwClumpDestroy(a);
    // The clump a was the first one made. Left in the list it would be destroyed a second time in
    // TearDown.
    clumps_.erase(clumps_.begin());
    shadows_.RenderPass(nullptr);
    EXPECT_EQ(shadows_.casters.count, 1);
    EXPECT_EQ(shadows_.blobCount, 0);

    EXPECT_EQ(shadows_.AddActorCaster(nullptr, nullptr, 1.0f), nullptr);
    EXPECT_TRUE(LogHas("NULL clump in shadowdata"));
}

TEST_F(ShadowTest, MissingFlashlightIsLogged) {
    Start({});
    // SetUp cleared the log, so these lines come from Create in Start. Create still returns 1
    // there, so a missing flashlight texture does not stop the manager.
    EXPECT_TRUE(LogHas("Initializing shadow "));
    EXPECT_TRUE(LogHas("Couldn't load FlashLightTexture"));
    EXPECT_EQ(shadows_.flashlightRaster, nullptr);
}

// A vehicle's shadow drawn on the software device: the vehicle (a dark box) stands 1 above
// a textured floor of unit cells, seen from 20 above by a camera looking straight down
// with a 0.5 view window (3.2 pixels a unit; world +x is the screen's left, +z its top).
class ShadowPixelTest : public D3D9WorldTest {
protected:
    static constexpr int kSide = 64;
    static constexpr int kCentre = kSide / 2;
    // With a view window of 0.5 the view reaches 0.5 * 20 = 10 units to each side, so 64 pixels
    // show 20 units, 3.2 pixels each. The ground reaches 12 and fills the picture.
    static constexpr float kPixelsPerUnit = 3.2f;
    static constexpr float kGroundHalf = 12.0f;
    // The pixels' colour without their alpha (the shadows darken the target's alpha too).
    static constexpr DWORD kColour = 0x00FFFFFFu;

    void TearDown() override {
        // The manager goes first, while the caster's clump, the camera and the world still exist;
        // the base class is torn down last.
        shadows_.reset();
        if (vehicle_) RwClumpDestroy(vehicle_);
        if (floor_) RwRasterDestroy(floor_);
        DriverTestCameraDestroy(camera_);
        if (world_) RwWorldDestroy(world_);
        D3D9WorldTest::TearDown();
    }

    bool StartScene() {
        if (!Start(kSide, kSide, {RwCollisionPluginAttach, RwUserDataPluginAttach})) return false;
        Triangles ground;
        for (float x = -kGroundHalf; x < kGroundHalf; x += 1.0f)
            for (float z = -kGroundHalf; z < kGroundHalf; z += 1.0f)
                for (const auto& t : Ground(x, x + 1.0f, z, z + 1.0f))
                    ground.push_back(t);
        world_ = CollReadWorld(CollWorldBody(ground, 64));
        camera_ = DriverTestCamera(kSide, kSide, 0.1f);
        if (!world_ || !camera_ || !camera_->frameBuffer || !camera_->zBuffer) return false;
        const RwV2d window = {0.5f, 0.5f};
        RwCameraSetViewWindow(camera_, &window);
        RwMatrix* m = RwFrameGetMatrix(RwCameraGetFrame(camera_));
        m->right = {1.0f, 0.0f, 0.0f};
        m->up = {0.0f, 0.0f, 1.0f};
        m->at = {0.0f, -1.0f, 0.0f};
        m->pos = {0.0f, 20.0f, 0.0f};
        RwMatrixUpdate(m);
        RwFrameMarkDirty(RwCameraGetFrame(camera_));
        // The floor's texture: two greens and two browns.
        floor_ = RwRasterCreate(2, 2, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
        RwUInt8* bits = floor_ ? RwRasterLock(floor_, 0, rwRASTERLOCKWRITE) : nullptr;
        if (!bits) return false;
        const RwUInt32 texels[4] = {0xFF4C9A3Cu, 0xFF8A6A40u, 0xFF7A5A38u, 0xFF5CAA44u};
        for (int y = 0; y < 2; ++y)
            std::memcpy(bits + y * floor_->stride, texels + y * 2, 8);
        RwRasterUnlock(floor_);
        // Made here and not as a plain member, because the engine has to be started first.
        shadows_ = std::make_unique<ShadowManager>();
        ShadowScene level;
        level.world = world_;
        level.camera = camera_;
        if (shadows_->Create(level) != 1) return false;
        vehicle_ = MakePlacementClump({0.0f, 1.0f, 0.0f}, 0.0f);
        RwGeometry* box = MakeBoxGeometry({1.0f, 0.8f, 2.0f}, {0.0f, 0.0f, 0.0f}, {60, 60, 60, 255});
        AddAtomic(vehicle_, RwClumpGetFrame(vehicle_), box);
        RwGeometryDestroy(box);
        return shadows_->AddVehicleCaster(vehicle_, nullptr, 1.0f) != nullptr;
    }

    // One frame: the shadow textures, then the floor and, when asked, the shadows.
    std::vector<DWORD> Frame(bool shadows) {
        // The pass draws with a camera of its own, and one camera can be in an update at a time,
        // so it has to be finished before the main one begins.
        if (shadows) shadows_->RenderPass(nullptr);
        if (!RwCameraBeginUpdate(camera_)) return {};
        RwRGBA sky = {0, 0, 255, 255};
        RwCameraClear(camera_, &sky, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        const float h = kGroundHalf;
        // The coordinates run from 0 to 24 over 24 units, so the 2 x 2 texture repeats once a
        // unit, which needs the wrap mode. The vehicle itself is not drawn into this picture, so
        // the pixels under it show the floor.
        RwIm3DVertex floor[4] = {{-h, 0, -h, 0, 1, 0, 0xFFFFFFFFu, 0, 0},
                                 {h, 0, -h, 0, 1, 0, 0xFFFFFFFFu, 2 * h, 0},
                                 {-h, 0, h, 0, 1, 0, 0xFFFFFFFFu, 0, 2 * h},
                                 {h, 0, h, 0, 1, 0, 0xFFFFFFFFu, 2 * h, 2 * h}};
        DriverTestSetState(rwRENDERSTATECULLMODE, rwCULLMODENONE);
        DriverTestSetState(rwRENDERSTATETEXTUREFILTER, rwFILTERPOINT);
        DriverTestSetState(rwRENDERSTATETEXTUREADDRESS, rwTEXTUREADDRESSWRAP);
        RwD3D9RenderStateSet(rwRENDERSTATETEXTURERASTER, floor_);
        if (RwIm3DTransform(floor, 4, nullptr, rwIM3DVERTEXUV | rwIM3DALLOPAQUE)) {
            RwIm3DRenderPrimitive(rwPRIMTYPETRISTRIP);
            RwIm3DEnd();
        }
        if (shadows) shadows_->DrawShadows();
        RwCameraEndUpdate(camera_);
        return DriverTestBackBuffer(kSide, kSide);
    }

    // The pixel where the ground point (x, 0, z) is seen.
    static DWORD At(const std::vector<DWORD>& pixels, float x, float z) {
        // Both axes run against the pixels, hence the minus signs: x = 3.5 is lround(11.2) = 11
        // pixels left of 32, so column 21. Points must lie within 9.8 units of the middle on both
        // axes to stay in the picture.
        const int px = kCentre - static_cast<int>(std::lround(x * kPixelsPerUnit));
        const int py = kCentre - static_cast<int>(std::lround(z * kPixelsPerUnit));
        return pixels[static_cast<size_t>(py) * kSide + static_cast<size_t>(px)];
    }
    static int Brightness(DWORD c) { return static_cast<int>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)); }

    RwWorld* world_ = nullptr;
    RwCamera* camera_ = nullptr;
    RwRaster* floor_ = nullptr;
    RwClump* vehicle_ = nullptr;
    std::unique_ptr<ShadowManager> shadows_;
};

TEST_F(ShadowPixelTest, AVehicleDarkensTheGroundUnderItAndLeavesTheRestAlone) {
    if (!StartScene()) GTEST_SKIP() << "no window or device here";
    const std::vector<DWORD> plain = Frame(false);
    const std::vector<DWORD> shaded = Frame(true);
    ASSERT_EQ(plain.size(), static_cast<size_t>(kSide * kSide));
    ASSERT_EQ(shaded.size(), plain.size());
    // Under the vehicle's middle (it covers |x| <= 1, |z| <= 2) the floor is much darker.
    for (const RwV3d& p : std::vector<RwV3d>{{0.0f, 0.0f, 0.0f}, {0.5f, 0.0f, 1.2f}, {-0.5f, 0.0f, -1.2f}})
        EXPECT_LT(Brightness(At(shaded, p.x, p.z)), Brightness(At(plain, p.x, p.z)) / 2)
            << "under the vehicle at " << p.x << ", " << p.z;
    // Away from it, inside the ground the shadow is gathered on and outside, it is unchanged.
    for (const RwV3d& p : std::vector<RwV3d>{
             {3.5f, 0.0f, 0.0f}, {-3.5f, 0.0f, 1.0f}, {0.0f, 0.0f, 4.5f}, {8.0f, 0.0f, 8.0f}, {-8.0f, 0.0f, -6.0f}})
        EXPECT_EQ(At(shaded, p.x, p.z) & kColour, At(plain, p.x, p.z) & kColour)
            << "away from the vehicle at " << p.x << ", " << p.z;
}

}  // namespace
