// Cost of one menu frame at 800 x 600 on the software device: five picture buttons,
// three sliders, a pop-up box and 40 lines of text in a bitmap font, all drawn through
// the 2D toolkit inside a camera update, then shown.
//  - BM_MenuFrame/<workers>/<alpha test>: the whole frame with 0 rasterizer workers
//    (one core, the figure that counts) or 1 (two cores); the "fps" counter is frames
//    per CPU second of the calling thread. The goal on one core is at least 500.
// The text goes through the text manager (a font of 11-pixel glyphs read through the
// font list) and the box is a pop-up box filled and outlined through the MANAGER's user
// brush. The 2D pass blends by vertex alpha; with alpha test 0 it drops the engine's
// alpha test (it writes no depth, so pixels of alpha 0 change nothing either way, and
// the device's specialised loops then take every draw); 1 keeps the engine's default.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/manager.h"
#include "app/ui/button.h"
#include "app/ui/image_2d.h"
#include "app/ui/popup.h"
#include "app/ui/t_slider.h"
#include "app/ui/text_manager.h"
#include "bench/bench_screen.h"
#include "bench/menu_bench.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_rgba.h"
#include "engine/d3d9/d3d9_2d.h"
#include "engine/d3d9/d3d9_2d_font.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "support/temp_tree.h"

// Declared here: the texture header and the render-state header name the same constants.
RwBool RwTextureModuleRegister(void);

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kButtons = 5, kSliders = 3, kLines = 40;
constexpr int kYellow = 5;  // colour brush of the text

void* Value(RwUInt32 v) { return reinterpret_cast<void*>((uintptr_t)v); }

// The engine full-screen at 800 x 600 x 32 with the texture module, the 2D toolkit on a
// camera, the menu's pictures and font written to a temporary folder, and the widgets.
struct Menu {
    TempTree tree;
    MANAGER manager;
    RwCamera* camera = nullptr;
    bool files = false, toolkit = false, ok = false;
    std::vector<std::unique_ptr<Button>> buttons;
    std::vector<std::unique_ptr<TSlider>> sliders;
    Image2D* track = nullptr;
    Image2D* knob = nullptr;
    std::unique_ptr<POPUP> box;
    std::unique_ptr<TEXT_MANAGER> text;
    std::vector<std::string> lines;

    explicit Menu(int workers) {
        if (!tree.ok() || !RwTextureModuleRegister()) return;
        if (!BenchFullScreenStart(workers, kWidth, kHeight, 0x10000)) return;
        camera = DriverTestCamera(kWidth, kHeight, 0.1f);
        if (!camera || !camera->frameBuffer || !camera->zBuffer) return;

        if (!BenchFileSystemsOpen(&files)) return;
        const std::string folder = WindowsPath(tree.Path(""));
        RwImageSetPath(folder.c_str());
        toolkit = Rw2dOpen(camera);
        if (!toolkit || !Rw2dDeviceSetViewport(0, 0, (float)kWidth, (float)kHeight)) return;
        Rw2dSetLayerDepth(0.25f);
        Rw2dFontSetPath(folder.c_str());

        manager.SetScreenSize(kWidth, kHeight);
        manager.CreateBrushes();
        g_Manager = &manager;
        if (!WriteFiles()) return;
        Build();
        ok = text && text->fonts[0] && text->fonts[0]->font && track && knob && box->path && buttons.size() == kButtons;
    }
    ~Menu() {
        buttons.clear();
        sliders.clear();
        DestroyImage2D(track);
        DestroyImage2D(knob);
        box.reset();
        manager.textManager = nullptr;
        text.reset();
        manager.DestroyBrushes();
        if (toolkit) Rw2dClose();
        if (files) RwFileSystemManagerClose();
        DriverTestCameraDestroy(camera);
        g_Manager = nullptr;
        BenchEngineStop(nullptr);
    }

    std::string Win(const std::string& name) const { return WindowsPath(tree.Path(name)); }

    bool WriteFiles() {
        const RwRGBA edge = {20, 20, 20, 255};
        bool good = BenchWritePicture(Win("normal.png"), 160, 40, {40, 60, 160, 255}, edge) &&
                    BenchWritePicture(Win("lit.png"), 160, 40, {80, 110, 220, 255}, edge) &&
                    BenchWritePicture(Win("pressed.png"), 160, 40, {200, 60, 40, 255}, edge) &&
                    BenchWritePicture(Win("track.png"), 216, 8, {120, 120, 120, 255}, edge) &&
                    BenchWritePicture(Win("knob.png"), 16, 16, {240, 240, 240, 255}, edge);
        good = good && BenchWriteAsciiFont(tree, Win("menufont.png"), "menufont.met", "menufont");
        // The font list sits in "Data" beside the "System" folder the game works from.
        tree.MakeDir("System");
        tree.MakeDir("Data");
        tree.WriteFile("Data/Fonts.ini", "[Font0]\nFile=menufont\nSpace=0.05\n[Font1]\nFile=menufont\nSpace=0.05\n");
        return good && chdir(tree.Path("System").c_str()) == 0;
    }

    void Build() {
        for (int i = 0; i < kButtons; ++i)
            buttons.emplace_back(new Button(i, 0, 1, 40, 60 + i * 60, 40, 60 + i * 60, 160, 40, "pressed", "lit",
                                            "normal", nullptr, nullptr, nullptr, 0.0f, 0.0f));
        // One button of each look: hovered, pressed, the rest normal.
        buttons[1]->OnMouseMove(60, 140);
        buttons[2]->Press(2, 1);
        track = CreateImage2D("track");
        knob = CreateImage2D("knob");
        for (int i = 0; i < kSliders; ++i)
            sliders.emplace_back(new TSlider(10 + i, 0, 1, nullptr, 570, 420 + i * 50, 0.25f * (float)(i + 1), 0.0f,
                                             1.0f, "Volume", track, knob, nullptr, nullptr, nullptr, 0.0f));
        box = std::make_unique<POPUP>(nullptr);
        box->CreateBox(250, 90, 460, 380, {255, 255, 255, 255}, {0, 0, 0, 160});
        box->visible = 1;
        text = std::make_unique<TEXT_MANAGER>(nullptr);
        manager.textManager = text.get();
        for (int i = 0; i < kLines; ++i) {
            char buffer[96];
            std::snprintf(buffer, sizeof(buffer), "Line %02d: The quick brown fox jumps %d", i, i * 37);
            lines.emplace_back(buffer);
        }
    }

    void Frame(bool alphaTest) {
        RwCameraBeginUpdate(camera);
        RwRGBA grey = {40, 40, 48, 255};
        RwCameraClear(camera, &grey, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
        RwD3D9RenderStateSet(rwRENDERSTATEZTESTENABLE, Value(0));
        RwD3D9RenderStateSet(rwRENDERSTATEZWRITEENABLE, Value(0));
        RwD3D9RenderStateSet(rwRENDERSTATECULLMODE, Value(rwCULLMODENONE));
        RwD3D9RenderStateSet(rwRENDERSTATEVERTEXALPHAENABLE, Value(1));
        RwD3D9RenderStateSet(rwRENDERSTATESRCBLEND, Value(rwBLENDSRCALPHA));
        RwD3D9RenderStateSet(rwRENDERSTATEDESTBLEND, Value(rwBLENDINVSRCALPHA));
        RwD3D9RenderStateSet(rwRENDERSTATEALPHATESTFUNCTION, Value(alphaTest ? rwCOMPAREGREATER : rwCOMPAREALWAYS));
        for (const auto& b : buttons)
            b->Render();
        for (const auto& s : sliders)
            s->Render();
        box->Render();
        for (int i = 0; i < kLines; ++i)
            text->DisplayText(260, 40 + i * 13, lines[(size_t)i].c_str(), 0, kYellow, 0, -1, 0.0f);
        RwCameraEndUpdate(camera);
        RwCameraShowRaster(camera, nullptr, 0);
    }
};

void BM_MenuFrame(benchmark::State& state) {
    Menu menu((int)state.range(0));
    if (!menu.ok) {
        state.SkipWithError("no 800 x 600 device or no menu files");
        return;
    }
    for (auto _ : state)
        menu.Frame(state.range(1) != 0);
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MenuFrame)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
