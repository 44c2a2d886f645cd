// Time from the program's entry (WinMain) to its first frame, headless, on a small data
// tree (settings file, Data folders). The first mode owns a camera on the screen, clears
// it, and records the time when its first 2D pass runs, just before the frame is shown;
// it then ends the run. Reported as "to_first_frame_ms"; the goal is under 300 ms.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "app/game_link.h"
#include "app/interaction_mode.h"
#include "app/manager.h"
#include "app/win_main.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_rgba.h"
#include "platform/win32/win32.h"
#include "support/temp_tree.h"
#include "engine/d3d9/camera_fixture.h"

class SCENE : public SceneLink {};

namespace {

using Clock = std::chrono::steady_clock;
Clock::time_point g_firstFrame;
bool g_seenFrame = false;

class FirstFrameMode : public InteractionMode {
public:
    explicit FirstFrameMode(MANAGER* owner) : InteractionMode(owner, 0, FLAG_ACTIVE) {
        camera_ = DriverTestCamera(owner->screenWidth, owner->screenHeight, 0.1f);
        scene_.camera = camera_;
        scene = &scene_;
    }
    ~FirstFrameMode() override { DriverTestCameraDestroy(camera_); }
    int Execute(float) override { return g_seenFrame ? 0 : 2; }
    int PreRender(float) override {
        RwRGBA grey = {64, 64, 64, 255};
        if (RwCameraBeginUpdate(camera_)) {
            RwCameraClear(camera_, &grey, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
            RwCameraEndUpdate(camera_);
        }
        return 1;
    }
    int Render(float) override {
        if (!g_seenFrame) g_firstFrame = Clock::now();
        g_seenFrame = true;
        return 1;
    }

private:
    RwCamera* camera_;
    SCENE scene_;
};

void BM_ProgramStart(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("BRACKWELL_HEADLESS", "1", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    g_GameLink.sceneFields = [](SCENE* s) -> SceneLink* { return s; };
    g_GameLink.createSplash = [](MANAGER* owner) -> InteractionMode* { return new FirstFrameMode(owner); };
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TempTree tree;
        tree.MakeDir("System");
        tree.MakeDir("Data/Textures");
        tree.MakeDir("Data/Sounds");
        tree.WriteFile("System/Brackwell.ini", "[Display]\nMode=5\n[Options]\nSoundOn=1\nMusicOn=1\n");
        SetCurrentDirectoryA(WindowsPath(tree.Path("System")).c_str());
        g_seenFrame = false;
        char empty[1] = "";
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        WinMain(GetModuleHandleA(nullptr), nullptr, empty, SW_SHOWNORMAL);
        state.PauseTiming();
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
        total += std::chrono::duration<double, std::milli>(g_firstFrame - start).count();
        state.ResumeTiming();
    }
    state.counters["to_first_frame_ms"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ProgramStart)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
