// Cost of the front end's settings and load panels on the software device at 800 x 600.
//  - BM_ShowLoadGame: showing LOADGAME over a Save folder of 10 good profiles, 5 damaged
//    ones and 2,000 other files (the folder scan, the reads and the rows). Goal: under
//    10 ms.
//  - BM_ShowOptions: showing OPTIONS (settings read, every widget built). Goal: under 5 ms.
//  - BM_ControlsFrame: one step of OPTIONS on the Controls page, which reads every row's
//    bindings and names. Goal: under 0.1 ms.
//  - BM_SliderDragFrame: one frame of dragging the view-distance slider: the pointer move,
//    the far clip and the step (the level file is written once, when the drag ends).
//    Goal: under 1 ms.
// The menus' files are written to a temporary data tree first; logging is off.

#include <benchmark/benchmark.h>

#include "app/input/keymapper.h"
#include "app/log.h"
#include "app/player_profile.h"
#include "app/ui/t_slider.h"
#include "front_end_fixture.h"
#include "game/menus/load_game.h"
#include "game/menus/options.h"

namespace {

constexpr int kGoodProfiles = 10, kDamagedProfiles = 5, kOtherFiles = 2000;

bool WriteSave(const FrontEnd& front) {
    std::vector<uint8_t> bytes(kProfileFileSize);
    for (int i = 0; i < kGoodProfiles + kDamagedProfiles; ++i) {
        PlayerProfile p;
        ResetProfile(&p);
        std::snprintf(p.name, sizeof(p.name), "p%02d", i);
        ProfileToBytes(&p, bytes.data());
        // The damaged ones are one byte short.
        const size_t size = i < kGoodProfiles ? bytes.size() : bytes.size() - 1;
        if (!WriteBytes(front.tree.Path("Save/p" + std::to_string(100 + i).substr(1) + ".pqd"),
                        std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(size))))
            return false;
    }
    for (int i = 0; i < kOtherFiles; ++i)
        front.tree.WriteFile("Save/screen" + std::to_string(i) + ".bmp", "x");
    return true;
}

struct Quiet {
    int saved = g_LoggingEnabled;
    Quiet() { g_LoggingEnabled = 0; }
    ~Quiet() { g_LoggingEnabled = saved; }
};

void BM_ShowLoadGame(benchmark::State& state) {
    Quiet quiet;
    FrontEnd front(false);
    if (!front.ok || !WriteSave(front)) {
        state.SkipWithError("no 800 x 600 device or no menu files");
        return;
    }
    LOADGAME* panel = front.menu->loadGamePanel;
    for (auto _ : state) {
        panel->OnActivate(1, front.menu->scene, -1, -1);
        panel->OnActivate(0, front.menu->scene, -1, -1);
    }
    if (panel->profiles.count != kGoodProfiles) state.SkipWithError("the listing is wrong");
}
BENCHMARK(BM_ShowLoadGame)->Unit(benchmark::kMillisecond);

// OPTIONS shown on a key mapper with its defaults.
struct OptionsBench {
    Quiet quiet;
    FrontEnd front{false};
    Keymapper keys;
    Keymapper* savedKeys = g_Keymapper;
    OPTIONS* panel = nullptr;
    OptionsBench() {
        keys.SetAllDefaults();
        g_Keymapper = &keys;
        if (front.ok) panel = front.menu->optionsPanel;
    }
    ~OptionsBench() { g_Keymapper = savedKeys; }
    bool Show() { return panel && panel->OnActivate(1, front.menu->scene, -1, -1) == 1; }
};

void BM_ShowOptions(benchmark::State& state) {
    OptionsBench bench;
    if (!bench.Show()) {
        state.SkipWithError("no 800 x 600 device or no menu files");
        return;
    }
    for (auto _ : state) {
        bench.panel->OnActivate(0, bench.front.menu->scene, -1, -1);
        bench.Show();
    }
}
BENCHMARK(BM_ShowOptions)->Unit(benchmark::kMicrosecond);

void BM_ControlsFrame(benchmark::State& state) {
    OptionsBench bench;
    if (!bench.Show()) {
        state.SkipWithError("no 800 x 600 device or no menu files");
        return;
    }
    bench.panel->DoItem(OPTIONS::ID_CONTROLS);
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.panel->Execute(kDt));
}
BENCHMARK(BM_ControlsFrame)->Unit(benchmark::kMicrosecond);

void BM_SliderDragFrame(benchmark::State& state) {
    OptionsBench bench;
    SCENE* scene = bench.front.menu ? bench.front.menu->scene : nullptr;
    if (!scene || !bench.Show()) {
        state.SkipWithError("no 800 x 600 device or no menu files");
        return;
    }
    // A level file to write into once the drag ends.
    bench.front.tree.WriteFile("Level.dat", "[General]\nClip=300\n");
    std::snprintf(scene->levelDatPath, sizeof(scene->levelDatPath), "%s", bench.front.Win("Level.dat").c_str());
    TSlider* slider = static_cast<TSlider*>(bench.panel->buttons.FindById(OPTIONS::ID_VIEW_DISTANCE));
    slider->flags |= Button::FLAG_ARMED | Button::FLAG_HELD;
    int32_t x = slider->x;
    for (auto _ : state) {
        x = x + 1 >= slider->x + TSlider::kTrackWidth ? slider->x : x + 1;
        slider->OnMouseButton(5, 0, x, slider->y);
        benchmark::DoNotOptimize(bench.panel->Execute(kDt));
    }
    slider->flags &= ~(Button::FLAG_ARMED | Button::FLAG_HELD);
    bench.panel->Execute(kDt);
    scene->levelDatPath[0] = '\0';
}
BENCHMARK(BM_SliderDragFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
