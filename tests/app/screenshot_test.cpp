// Screenshots: the game camera's frame buffer written as numbered BMP files in the
// Save folder, and nothing done without a camera raster.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/interaction_mode.h"
#include "app/manager.h"
#include "support/image_fixture.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_raster.h"
#include "support/game_stub.h"
#include "support/log_capture.h"

namespace {

// The driver's image-from-raster function: a fixed colour for every pixel.
RwBool FillImage(void* out, void*, RwInt32) {
    auto* image = static_cast<RwImage*>(out);
    // Rows are stepped by the stride, which may exceed 4 bytes times the width. The three colour
    // bytes differ, so the test can see their order in the file.
    for (RwInt32 y = 0; y < image->height; ++y)
        for (RwInt32 x = 0; x < image->width; ++x)
            std::memcpy(image->cpPixels + y * image->stride + 4 * x, "\x10\x20\x30\xff", 4);
    return TRUE;
}

TEST(ScreenShot, WritesNumberedBmpFilesFromTheGameCamera) {
    LogCapture log;
    GameStubGuard game;
    ImageFixtureEnv env;
    ASSERT_TRUE(env.ok);
    RwEngineInstance->stdFunc[rwSTANDARDIMAGEGETRASTER] = FillImage;

    MANAGER manager;
    MANAGER* saved = g_Manager;
    g_Manager = &manager;
    const std::string save = env.Path("");
    // Path("") ends in a separator, which is cut off because the folder is stored without one.
    std::snprintf(manager.saveFolder, sizeof(manager.saveFolder), "%s", save.substr(0, save.size() - 1).c_str());

    InteractionMode mode(&manager, 0, 0);
    // This call and the next without a camera must not use up a number either, as the first file
    // below is still screen0.bmp.
    mode.ScreenShot();  // no scene: nothing happens
    SCENE scene;
    mode.scene = &scene;
    mode.ScreenShot();  // no camera: nothing happens

    RwRaster raster;
    std::memset(&raster, 0, sizeof(raster));
    raster.width = 4;
    raster.height = 2;
    RwCamera camera;
    std::memset(&camera, 0, sizeof(camera));
    camera.frameBuffer = &raster;
    scene.camera = &camera;
    mode.ScreenShot();
    mode.ScreenShot();
    // Restored before the first ASSERT below, which could leave the test early with g_Manager
    // pointing at a local.
    g_Manager = saved;

    const std::string first = env.ReadFile("screen0.bmp");
    // The headers take 14 + 40 = 54 bytes. A row is 4 x 3 = 12 bytes, already a multiple of 4, so
    // it gets no padding, and the file has 78 bytes.
    ASSERT_EQ(first.size(), 54u + 2 * 12) << "a 24-bit BMP of 4 x 2 pixels";
    EXPECT_EQ(first.substr(54, 3), std::string("\x30\x20\x10", 3)) << "blue, green, red";
    EXPECT_EQ(env.ReadFile("screen1.bmp"), first) << "the second shot is number 1";
    const auto lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Screen Shot " + env.Path("screen0.bmp")), 1);
}

}  // namespace
