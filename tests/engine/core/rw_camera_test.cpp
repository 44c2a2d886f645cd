/*
 * Checks cameras against a fake driver and in-memory streams: depth mapping, frustum and view
 * matrix, update calls, and reading and writing. The fixture installs driver callbacks that record
 * their arguments and the engine's state in g_log, and it registers a 4-byte plugin whose value
 * shows whether extension data survives a stream. The plugin has to be registered after the engine
 * is initialised and before it is opened. Frustum tests run a begin and end update first, because
 * that is when the corners, planes and view matrix are rebuilt from the camera's frame.
 */
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_v3d.h"
#include "support/fuzz_seed.h"
#include "support/stream_bytes.h"
#include "support/test_device.h"

namespace {

constexpr RwUInt32 kCameraTag = 0x7F02;
// Byte offset of the plugin's data inside a camera, set anew by SetUp. It stays -1 until the
// registration succeeds.
RwInt32 g_camTagOffset = -1;

// Reaches the plugin's four bytes by raw offset from the camera's start, so it is valid only after
// SetUp and only for cameras made by RwCameraCreate.
int32_t& Tag(RwCamera* c) { return *reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(c) + g_camTagOffset); }

// Accepts only a length of exactly 4 that can be read in full. Null reports the failure to the
// stream code.
RwStream* TagRead(RwStream* s, RwInt32 len, void* o, RwInt32 off, RwInt32) {
    return (len == 4 && RwStreamRead(s, static_cast<uint8_t*>(o) + off, 4) == 4) ? s : nullptr;
}
RwStream* TagWrite(RwStream* s, RwInt32, const void* o, RwInt32 off, RwInt32) {
    return RwStreamWrite(s, static_cast<const uint8_t*>(o) + off, 4);
}
// Must agree with the four bytes TagWrite emits: the round trip test compares the reported size
// with the bytes really written.
RwInt32 TagSize(const void*, RwInt32, RwInt32) { return 4; }

// What the driver's standard functions saw.
struct DriverLog {
    int begins = 0, ends = 0, clears = 0;
    // When set, the three callbacks still log the call but report failure.
    bool fail = false;
    void* camera = nullptr;
    void* colour = nullptr;
    RwInt32 mode = -1;
    RwCamera* currentDuringBegin = nullptr;
    // Starts at -1 because 0 is the result the test hopes for; a callback that never ran cannot
    // pass as a clean list.
    int dirtyDuringBegin = -1;
} g_log;

// Counts the frames waiting for synchronisation by walking the engine's circular list back to its
// head.
int DirtyCount() {
    int n = 0;
    RwLinkList* list = &RwEngineInstance->dirtyFrameList;
    for (RwLLLink* l = list->link.next; l != &list->link; l = l->next)
        ++n;
    return n;
}

// Takes a snapshot of the engine at the moment the driver is called, which shows the order of
// steps inside RwCameraBeginUpdate. It also fails on an unexpected out pointer or number, so wrong
// arguments turn up as a failed update.
RwBool Begin(void* out, void* in, RwInt32 n) {
    ++g_log.begins;
    g_log.camera = in;
    g_log.currentDuringBegin = RwEngineInstance->curCamera;
    g_log.dirtyDuringBegin = DirtyCount();
    return (out == nullptr && n == 0 && !g_log.fail) ? TRUE : FALSE;
}
RwBool End(void* out, void* in, RwInt32 n) {
    ++g_log.ends;
    g_log.camera = in;
    return (out == nullptr && n == 0 && !g_log.fail) ? TRUE : FALSE;
}
// Here the camera arrives in the out argument and the colour in the in argument, unlike begin and
// end, which pass the camera as in.
RwBool Clear(void* out, void* in, RwInt32 n) {
    ++g_log.clears;
    g_log.camera = out;
    g_log.colour = in;
    g_log.mode = n;
    return g_log.fail ? FALSE : TRUE;
}

class CameraTest : public ::testing::Test {
protected:
    // The driver callbacks are in place before the engine is initialised, and the plugin is
    // registered between init and open, while the camera's size can still change.
    void SetUp() override {
        g_log = DriverLog{};
        TestDeviceInstall();
        TestDeviceSetStandard(rwSTANDARDCAMERABEGINUPDATE, Begin);
        TestDeviceSetStandard(rwSTANDARDCAMERAENDUPDATE, End);
        TestDeviceSetStandard(rwSTANDARDCAMERACLEAR, Clear);
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 0x10000));
        g_camTagOffset = RwCameraRegisterPlugin(4, kCameraTag, nullptr, nullptr, nullptr);
        ASSERT_GE(g_camTagOffset, 0);
        ASSERT_GE(RwCameraRegisterPluginStream(kCameraTag, TagRead, TagWrite, TagSize), 0);
        // Static, so the address given to the engine stays valid after SetUp returns.
        static int display = 1;
        ASSERT_TRUE(RwEngineOpen(&display));
        ASSERT_TRUE(RwEngineStart());
        // Takes any error left by startup, so that a test reads only its own.
        RwError e;
        RwErrorGet(&e);
    }
    // GoogleTest runs this even when an assertion in SetUp stopped it halfway.
    void TearDown() override { TestEngineStop(); }

    // A camera on a frame at pos looking along +z (right x, up y).
    static RwCamera* CameraAt(RwV3d pos, float nearClip, float farClip, int32_t projection) {
        RwCamera* c = RwCameraCreate();
        RwFrame* f = RwFrameCreate();
        RwMatrixTranslate(RwFrameGetMatrix(f), &pos, rwCOMBINEREPLACE);
        // The matrix was written directly through its pointer, which the frame cannot notice, so
        // it has to be marked dirty by hand.
        RwFrameMarkDirty(f);
        RwCameraSetFrame(c, f);
        RwCameraSetNearClipPlane(c, nearClip);
        RwCameraSetFarClipPlane(c, farClip);
        RwCameraSetProjection(c, projection);
        return c;
    }
    // The frame must be fetched before the camera goes. Destroying a camera does not destroy its
    // frame, and a camera may have none.
    static void Destroy(RwCamera* c) {
        RwFrame* f = RwCameraGetFrame(c);
        RwCameraDestroy(c);
        if (f) RwFrameDestroyHierarchy(f);
    }
};

// Perspective depth is linear in 1 / distance, parallel depth in the distance itself. For planes
// at 0.05 and 10 mapped to 0.0001 and 0.9999, the perspective scale is 0.9998 / (0.1 - 20), about
// -0.0502, and the shift about 1.0049.
float ZOf(const RwCamera* c, float distance) {
    return c->projectionType == rwPERSPECTIVE ? c->zScale / distance + c->zShift : c->zScale * distance + c->zShift;
}

// The camera has no frame here, so the setters also have to work without one to mark dirty.
TEST_F(CameraTest, DefaultsAndZMapping) {
    RwCamera* c = RwCameraCreate();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->object.object.type, rwCAMERA);
    EXPECT_EQ(c->projectionType, rwPERSPECTIVE);
    EXPECT_EQ(c->viewWindow.x, 1.0f);
    EXPECT_EQ(c->recipViewWindow.y, 1.0f);
    EXPECT_EQ(c->nearPlane, 0.05f);
    EXPECT_EQ(c->farPlane, 10.0f);
    EXPECT_EQ(c->fogPlane, 5.0f);
    EXPECT_EQ(c->viewMatrix.flags, 0u);
    EXPECT_EQ(RwCameraGetFrame(c), nullptr);
    EXPECT_NEAR(ZOf(c, 0.05f), 0.0001f, 1e-6f) << "near plane on a 0..1 device";
    EXPECT_NEAR(ZOf(c, 10.0f), 0.9999f, 1e-5f) << "far plane";

    ASSERT_EQ(RwCameraSetProjection(c, rwPARALLEL), c);
    EXPECT_NEAR(ZOf(c, 0.05f), 0.0001f, 1e-6f) << "parallel near";
    EXPECT_NEAR(ZOf(c, 10.0f), 0.9999f, 1e-5f) << "parallel far";

    // Copies the whole struct so that one byte comparison covers each of its fields after the
    // refused call.
    const RwCamera before = *c;
    EXPECT_EQ(RwCameraSetProjection(c, 3), nullptr);
    EXPECT_EQ(std::memcmp(&before, c, sizeof(RwCamera)), 0) << "a bad projection changes nothing";
    RwError e;
    RwErrorGet(&e);
    EXPECT_EQ(e.errorCode, rwERRORBADENUM);

    const RwV2d w{0.5f, 0.25f};
    RwCameraSetViewWindow(c, &w);
    // The reciprocals follow the window: 1 / 0.5 = 2 and 1 / 0.25 = 4.
    EXPECT_EQ(c->recipViewWindow.x, 2.0f);
    EXPECT_EQ(c->recipViewWindow.y, 4.0f);
    RwCameraDestroy(c);
}

TEST_F(CameraTest, PerspectiveFrustum) {
    RwCamera* c = CameraAt({0, 0, 0}, 1.0f, 10.0f, rwPERSPECTIVE);
    // The corners and planes are stale until an update synchronises the camera's frame.
    ASSERT_EQ(RwCameraBeginUpdate(c), c);
    RwCameraEndUpdate(c);

    // Corners 0 to 3 lie on the near plane and 4 to 7 on the far plane, in the same order. With a
    // window of 1 the half width equals the depth, so it is 10 at the far plane and 1 at the near
    // one.
    const RwV3d* k = c->frustumCorners;
    EXPECT_NEAR(k[4].x, 10, 1e-4f);
    EXPECT_NEAR(k[4].y, 10, 1e-4f);
    EXPECT_NEAR(k[4].z, 10, 1e-4f);
    EXPECT_NEAR(k[2].x, -1, 1e-5f);
    EXPECT_NEAR(k[2].z, 1, 1e-5f);
    // The view matrix takes the window's corners to 0 and 1 on screen and keeps depth.
    const float screen[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 8; ++i) {
        RwV3d s;
        // The transformed z is the depth, and dividing by it gives the screen position. Screen
        // axes run against the camera's: corner 4 at (10, 10, 10) lands on (0, 0).
        RwV3dTransformPoint(&s, &k[i], &c->viewMatrix);
        EXPECT_NEAR(s.z, i < 4 ? 1.0f : 10.0f, 1e-4f) << "depth of corner " << i;
        EXPECT_NEAR(s.x / s.z, screen[i & 3][0], 1e-4f) << "corner " << i;
        EXPECT_NEAR(s.y / s.z, screen[i & 3][1], 1e-4f) << "corner " << i;
    }
    // Every plane has the frustum on its inner side, the normals unit length.
    for (int p = 0; p < 6; ++p) {
        // Normals point outward, so a point is inside when its dot product with the normal, less
        // the distance, is not above zero.
        const RwFrustumPlane& fp = c->frustumPlanes[p];
        const RwV3d& n = fp.plane.normal;
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-3f) << "plane " << p;
        for (int i = 0; i < 8; ++i)
            EXPECT_LE(n.x * k[i].x + n.y * k[i].y + n.z * k[i].z - fp.plane.distance, 1e-3f)
                << "plane " << p << " corner " << i;
        // The sign of each normal component picks the index; a component of zero counts as
        // positive and gives 1.
        EXPECT_EQ(fp.closestX, n.x < 0 ? 0 : 1);
        EXPECT_EQ(fp.closestZ, n.z < 0 ? 0 : 1);
    }
    // The far normal is +z, so z - 10 <= 0 holds inside. The near normal is -z, and its distance
    // of -1 gives -z + 1 <= 0, which means z >= 1.
    EXPECT_NEAR(c->frustumPlanes[0].plane.distance, 10.0f, 1e-5f) << "far plane";
    EXPECT_NEAR(c->frustumPlanes[1].plane.distance, -1.0f, 1e-5f) << "near plane";
    // The box encloses all eight corners: its width comes from the far plane and its smallest z
    // from the near one.
    EXPECT_NEAR(c->frustumBoundBox.inf.x, -10, 1e-4f);
    EXPECT_NEAR(c->frustumBoundBox.sup.z, 10, 1e-4f);
    EXPECT_NEAR(c->frustumBoundBox.inf.z, 1, 1e-4f);

    struct Case {
        const char* name;
        RwSphere s;
        RwFrustumTestResult want;
    };
    // A sphere is outside when its centre lies more than one radius beyond a plane. At z = 11 the
    // distance to the far plane is 1, equal to the radius, so it still counts as boundary; at z =
    // 12 it is 2. The centre (5, 0, 5) lies right on a side plane.
    const Case cases[] = {
        {"well inside", {{0, 0, 5}, 1}, rwSPHEREINSIDE},
        {"centre exactly one radius beyond the far plane", {{0, 0, 11}, 1}, rwSPHEREBOUNDARY},
        {"beyond the far plane", {{0, 0, 12}, 1}, rwSPHEREOUTSIDE},
        {"behind the camera", {{0, 0, -3}, 1}, rwSPHEREOUTSIDE},
        {"off to the side", {{20, 0, 5}, 1}, rwSPHEREOUTSIDE},
        {"across a side plane", {{5, 0, 5}, 0.5f}, rwSPHEREBOUNDARY},
        {"across the near plane", {{0, 0, 1}, 0.5f}, rwSPHEREBOUNDARY},
    };
    for (const Case& t : cases)
        EXPECT_EQ(RwCameraFrustumTestSphere(c, &t.s), t.want) << t.name;

    // Moving the frame moves the frustum at the next begin update.
    const RwV3d move{100, 0, 0};
    RwFrameTransform(
        RwCameraGetFrame(c),
        [&] {
            // Static because the lambda returns its address, which has to outlive the lambda's own
            // call.
            static RwMatrix m;
            std::memset(&m, 0, sizeof(m));
            RwMatrixTranslate(&m, &move, rwCOMBINEREPLACE);
            return &m;
        }(),
        rwCOMBINEPOST);
    const RwSphere moved{{100, 0, 5}, 1};
    // The frame has moved, but the planes still belong to the old position until the next begin
    // update.
    EXPECT_EQ(RwCameraFrustumTestSphere(c, &moved), rwSPHEREOUTSIDE) << "not yet synchronised";
    RwCameraBeginUpdate(c);
    RwCameraEndUpdate(c);
    EXPECT_EQ(RwCameraFrustumTestSphere(c, &moved), rwSPHEREINSIDE);
    Destroy(c);
}

TEST_F(CameraTest, ParallelFrustumAndViewOffset) {
    RwCamera* c = CameraAt({0, 0, 0}, 1.0f, 10.0f, rwPARALLEL);
    RwCameraBeginUpdate(c);
    RwCameraEndUpdate(c);
    EXPECT_NEAR(c->frustumCorners[4].x, 1, 1e-5f) << "a parallel frustum keeps the window's width";
    EXPECT_NEAR(c->frustumCorners[4].z, 10, 1e-5f);
    // A parallel frustum reaches only to x = 1, and this sphere starts at x = 2. In perspective
    // the half width at depth 5 would be 5 and the sphere would be inside.
    const RwSphere wide{{3, 0, 5}, 1};
    EXPECT_EQ(RwCameraFrustumTestSphere(c, &wide), rwSPHEREOUTSIDE);
    const RwSphere centre{{0, 0, 5}, 0.5f};
    EXPECT_EQ(RwCameraFrustumTestSphere(c, &centre), rwSPHEREINSIDE);
    for (int i = 0; i < 8; ++i) {
        RwV3d s;
        RwV3dTransformPoint(&s, &c->frustumCorners[i], &c->viewMatrix);
        // No division by z, since parallel projection gives screen positions directly. Corners 1
        // and 2 of each plane are on the side where x is 1.
        EXPECT_NEAR(s.x, (i & 3) == 1 || (i & 3) == 2 ? 1.0f : 0.0f, 1e-4f) << "parallel corner " << i;
    }

    // A view offset shifts the window; the view matrix still maps the corners to the screen's.
    RwCameraSetProjection(c, rwPERSPECTIVE);
    const RwV2d offset{0.25f, -0.5f};
    RwCameraSetViewOffset(c, &offset);
    // The update above had left the frame clean, so the flag comes from the setters. Without it
    // the next begin update would keep the old frustum.
    EXPECT_NE(RwFrameIsDirty(RwCameraGetFrame(c)), 0) << "setters flag the camera's frame";
    RwCameraBeginUpdate(c);
    RwCameraEndUpdate(c);
    const float screen[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 4; i < 8; ++i) {
        RwV3d s;
        RwV3dTransformPoint(&s, &c->frustumCorners[i], &c->viewMatrix);
        EXPECT_NEAR(s.x / s.z, screen[i & 3][0], 1e-4f) << "offset corner " << i;
        EXPECT_NEAR(s.y / s.z, screen[i & 3][1], 1e-4f) << "offset corner " << i;
    }
    Destroy(c);
}

TEST_F(CameraTest, UpdatesGoThroughTheDriver) {
    RwCamera* c = CameraAt({0, 0, 0}, 1.0f, 10.0f, rwPERSPECTIVE);
    // Makes sure that there is something to synchronise; otherwise finding no dirty frames in the
    // driver would prove nothing.
    ASSERT_GT(DirtyCount(), 0);
    EXPECT_EQ(RwCameraBeginUpdate(c), c);
    EXPECT_EQ(g_log.begins, 1);
    EXPECT_EQ(g_log.camera, c);
    EXPECT_EQ(g_log.currentDuringBegin, c) << "current camera set before the driver runs";
    EXPECT_EQ(g_log.dirtyDuringBegin, 0) << "dirty frames synchronised before the driver runs";
    EXPECT_EQ(RwEngineInstance->curCamera, c);
    EXPECT_EQ(RwCameraEndUpdate(c), c);
    EXPECT_EQ(g_log.ends, 1);
    EXPECT_EQ(RwEngineInstance->curCamera, nullptr);

    RwRGBA colour{1, 2, 3, 4};
    EXPECT_EQ(RwCameraClear(c, &colour, rwCAMERACLEARIMAGE | rwCAMERACLEARZ), c);
    EXPECT_EQ(g_log.camera, c);
    EXPECT_EQ(g_log.colour, &colour);
    // The image and z flags combine to 3 and reach the driver unchanged.
    EXPECT_EQ(g_log.mode, 3);

    // From here on the driver refuses, and each camera call has to pass that on as null.
    g_log.fail = true;
    EXPECT_EQ(RwCameraBeginUpdate(c), nullptr);
    EXPECT_EQ(RwCameraEndUpdate(c), nullptr);
    EXPECT_EQ(RwCameraClear(c, &colour, 1), nullptr);
    EXPECT_EQ(RwCameraShowRaster(c, nullptr, 0), nullptr) << "no raster to show";
    g_log.fail = false;
    RwCameraEndUpdate(c);

    // Destroys camera and frame separately instead of using the helper, because the frame has to
    // survive long enough for its object list to be checked.
    RwFrame* f = RwCameraGetFrame(c);
    RwCameraDestroy(c);
    EXPECT_TRUE(rwLinkListEmpty(&f->objectList)) << "a destroyed camera leaves its frame";
    RwFrameDestroy(f);
}

std::vector<uint8_t> WriteCamera(const RwCamera* c) {
    return Written([c](RwStream* s) { EXPECT_EQ(RwCameraStreamWrite(c, s), c); });
}

// The stream reads straight from the vector, so the bytes must stay alive and unmoved until it is
// closed. Null means that no camera chunk was found or that reading it failed.
RwCamera* ReadCamera(std::vector<uint8_t>& bytes) {
    RwStreamMemory mem{bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream* s = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    RwCamera* c = nullptr;
    if (RwStreamFindChunk(s, rwCHUNKCAMERA, nullptr, nullptr)) c = RwCameraStreamRead(s);
    RwStreamClose(s, nullptr);
    return c;
}

// Each value is set away from its default, so a field lost on the way shows up as the default
// instead.
TEST_F(CameraTest, StreamRoundTrip) {
    RwCamera* c = RwCameraCreate();
    const RwV2d w{0.5f, 0.25f}, o{0.1f, -0.2f};
    RwCameraSetViewWindow(c, &w);
    RwCameraSetViewOffset(c, &o);
    RwCameraSetNearClipPlane(c, 0.5f);
    RwCameraSetFarClipPlane(c, 300.0f);
    RwCameraSetProjection(c, rwPARALLEL);
    c->fogPlane = 150.0f;
    Tag(c) = 77;
    std::vector<uint8_t> bytes = WriteCamera(c);
    // The reported size leaves out the camera chunk's own 12-byte header.
    EXPECT_EQ(bytes.size(), 12u + RwCameraStreamGetSize(c));
    RwCamera* back = ReadCamera(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->viewWindow.x, 0.5f);
    EXPECT_EQ(back->recipViewWindow.y, 4.0f);
    EXPECT_EQ(back->viewOffset.y, -0.2f);
    EXPECT_EQ(back->nearPlane, 0.5f);
    EXPECT_EQ(back->farPlane, 300.0f);
    EXPECT_EQ(back->fogPlane, 150.0f);
    EXPECT_EQ(back->projectionType, rwPARALLEL);
    // The depth scale and shift have to match as well, so they must follow from the planes and the
    // projection that were read.
    EXPECT_EQ(back->zScale, c->zScale);
    EXPECT_EQ(back->zShift, c->zShift);
    EXPECT_EQ(Tag(back), 77) << "extension data";
    RwCameraDestroy(back);

    // A record whose projection is neither 1 nor 2: the camera stays perspective.
    const size_t projectionAt = 12 + 12 + 28;
    // Values are stored low byte first, so this one byte turns the projection from 2 into 7.
    bytes[projectionAt] = 7;
    back = ReadCamera(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->projectionType, rwPERSPECTIVE);
    RwError e;
    RwErrorGet(&e);
    EXPECT_EQ(e.errorCode, rwERRORBADENUM) << "the error stays pending";
    RwCameraDestroy(back);

    // Cut inside the record: no camera.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 12 + 12 + 20);
    // Only 20 of the struct's 32 bytes are left, so the reader runs out of data halfway.
    EXPECT_EQ(ReadCamera(cut), nullptr);
    RwErrorGet(&e);
    EXPECT_NE(e.errorCode, rwERRORNONE);
    RwCameraDestroy(c);
}

TEST_F(CameraTest, LongerRecordsAreReadAndSkipped) {
    RwCamera* c = RwCameraCreate();
    Tag(c) = 5;
    std::vector<uint8_t> bytes = WriteCamera(c);
    // Grow the struct chunk by 8 bytes of padding and fix both lengths.
    bytes.insert(bytes.begin() + 12 + 12 + 32, 8, 0xEE);
    // Writes a 32-bit value low byte first, as the stream stores it: 40 becomes 0x28, 0, 0, 0.
    auto put = [&bytes](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // A chunk's length sits 4 bytes into its header and does not count the header, hence the 12
    // taken off.
    put(4, static_cast<uint32_t>(bytes.size() - 12));
    // The struct's header starts at byte 12, and its length goes from 32 to 40 with the padding.
    // If only one of the two lengths were changed, the chunks would no longer nest.
    put(12 + 4, 40);
    RwCamera* back = ReadCamera(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Tag(back), 5) << "the extension chunk found after the skipped bytes";
    EXPECT_EQ(back->farPlane, 10.0f);
    RwCameraDestroy(back);
    RwCameraDestroy(c);
}

// Seeds for the reader fuzz target: a frame list, a camera and a matrix chunk, each after
// the selector byte, written to fuzz-corpus/ under the build folder the tests run in.
TEST_F(CameraTest, WritesFuzzSeeds) {
    RwFrame* root = RwFrameCreate();
    RwFrame* child = RwFrameCreate();
    RwFrame* grandchild = RwFrameCreate();
    RwFrameAddChild(root, child);
    RwFrameAddChild(child, grandchild);
    const RwV3d axis{1, 0, 0};
    // A rotation on the middle frame gives the frame list seed a matrix that is not the identity.
    RwMatrixRotate(RwFrameGetMatrix(child), &axis, 45.0f, rwCOMBINEREPLACE);
    RwFrameList list;
    RwFrameListInitialize(&list, root);
    RwCamera* camera = RwCameraCreate();
    RwMatrix* matrix = RwMatrixCreate();
    const std::vector<uint8_t> seeds[3] = {
        Written([&list](RwStream* s) { RwFrameListStreamWrite(&list, s); }),
        Written([camera](RwStream* s) { RwCameraStreamWrite(camera, s); }),
        Written([matrix](RwStream* s) { RwMatrixStreamWrite(matrix, s); }),
    };
    // Names, seeds and selector values share one index, so the order of both arrays has to stay
    // the same.
    const char* names[3] = {"frame_list", "camera", "matrix"};
    for (int i = 0; i < 3; ++i) {
        // The index becomes the first byte, 0 for the frame list, 1 for the camera and 2 for the
        // matrix, and the stream bytes follow it.
        std::vector<uint8_t> seed = {static_cast<uint8_t>(i)};
        seed.insert(seed.end(), seeds[i].begin(), seeds[i].end());
        WriteFuzzSeed("math_stream_fuzz", names[i], seed);
    }
    RwMatrixDestroy(matrix);
    RwCameraDestroy(camera);
    // The list goes before the frames it was built from. Destroying the root's hierarchy then
    // takes the child and grandchild with it.
    RwFrameListDeinitialize(&list);
    RwFrameDestroyHierarchy(root);
}

}  // namespace
