// The game mode's 2D pass at 800 x 600 on the software device with every HUD element on:
// the frame-rate line, the challenge counter with its bottle gauge, the weapon icon and
// its ammunition, the health gauge, the lives, the compass with its pointer, the
// countdown, three message lines and a two-line mission title, all in a bitmap font read
// through the font list. The sample level is loaded through GAMEMODE::OnActivate and the
// MANAGER's 2D layer opened on its overlay camera, as in a played game.
//  - BM_HudRender: GAMEMODE::Render alone (the 3D pass is not drawn), with no rasterizer
//    workers (one core). Target: under 300 microseconds a frame.
//  - the "blocks/frame" counter: engine allocations a steady frame makes. Target: 0.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/game_link.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/ui/text_manager.h"
#include "bench/bench_memory.h"
#include "bench/level_bench.h"
#include "bench/menu_bench.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_raster.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "platform/d3d9/d3d9_raster_quad_testing.h"
#include "support/hud_textures.h"
#include "support/level_scene_models.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kLongTime = 1.0e6f;  // seconds: the texts never fade during the run

struct Bench : LevelBench {
    bool ok = false;
    const char* why = "no device";
    GAMEMODE* mode = nullptr;

    Bench() : LevelBench("HudFrame", kWidth, kHeight, &kBenchCountingMemory, 0) {
        if (!started) return;
        // The HUD art, the font page and the cursor are PNG pictures.
        RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG);
        DataFolder("Models", manager.modelsFolder);
        DataFolder("Textures", manager.texturesFolder);
        DataFolder("Levels", manager.levelsFolder);
        DataFolder("Sounds", manager.soundsFolder);
        DataFolder("Save", manager.saveFolder);
        manager.SetScreenSize(kWidth, kHeight);
        g_Manager = &manager;
        g_GameLink.sceneFields = [](SCENE* scene) -> SceneLink* { return scene; };
        why = "the data tree could not be written";
        if (!WriteLevelSceneFiles(tree.Path("Levels"), "Level1") || !WriteSkyboxFiles(tree.Path("Models")) ||
            !WriteVehicleModelFiles(tree.Path("Models")) || !WriteHudSampleTextures(tree.Path("Textures")) ||
            !WriteFonts())
            return;
        ResetProfile(&g_Profile);
        g_NextLevel = 1;
        // The level load opens the MANAGER's 2D layer on its overlay camera; the text manager
        // then reads the font pages from the image path.
        const std::string fonts = WindowsPath(tree.Path("Textures/Fonts")) + "\\";
        RwImageSetPath(fonts.c_str());
        mode = new GAMEMODE(&manager, 0, InteractionMode::FLAG_ACTIVE | InteractionMode::FLAG_READS_INPUT);
        why = "the level did not load";
        if (!mode->OnActivate() || !mode->player) return;
        why = "the 2D layer did not open with its fonts";
        TEXT_MANAGER* text = manager.textManager;
        if (!text || !text->fonts[0] || !text->fonts[0]->font || !mode->bodyImage) return;
        TurnEverythingOn();
        ok = true;
    }
    ~Bench() {
        if (mode) mode->Deactivate();
        delete mode;
    }

    // One bitmap font in every slot of the font list, which sits in "Data" beside the
    // "System" folder the game works from.
    bool WriteFonts() {
        tree.MakeDir("Textures/Fonts");
        if (!BenchWriteAsciiFont(tree, WindowsPath(tree.Path("Textures/Fonts/hudfont.png")),
                                 "Textures/Fonts/hudfont.met", "hudfont"))
            return false;
        std::string list;
        for (int i = 0; i < 10; ++i)
            list += "[Font" + std::to_string(i) + "]\nFile=hudfont\nSpace=0.05\n";
        // The 2D layer's mouse cursor.
        tree.MakeDir("Textures/Cursors");
        if (!BenchWritePicture(WindowsPath(tree.Path("Textures/Cursors/cursor0.png")), 16, 16, {255, 255, 255, 255}))
            return false;
        tree.MakeDir("System");
        tree.MakeDir("Data");
        tree.WriteFile("Data/Fonts.ini", list);
        return chdir(tree.Path("System").c_str()) == 0;
    }

    void TurnEverythingOn() {
        mode->showFps = 1;
        mode->skipRenderFrames = mode->skipRenderSecond = 0;
        mode->challengeActive = 1;
        mode->challengeKind = CHALLENGE_BOTTLES;
        mode->challengeCount = 3;
        mode->challengeTime = 42.0f;
        mode->player->currentSlot = 0;
        mode->player->target.health = mode->player->target.maxHealth * 0.5f;
        g_Profile.lives = 3;
        mode->StartTimer(kLongTime);
        mode->SetHudMessage(0, "The first message line");
        mode->SetHudMessage(1, "The second message line");
        mode->SetHudMessage(2, "The third message line");
        mode->ShowHudMessage(kLongTime);
        mode->ShowMissionText(100);
        mode->missionTextTime = kLongTime;
    }

    void Render() {
        if (mode->scene->camera && RwRasterPushContext(mode->scene->camera->frameBuffer)) {
            mode->Render(kFrame);
            RwRasterPopContext();
        }
    }
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

void BM_HudRender(benchmark::State& state) {
    Bench& b = TheBench();
    if (!b.ok) {
        state.SkipWithError(b.why);
        return;
    }
    // BW_KNOWN_OPAQUE=0: the target's unused bytes treated as unknown (see effects_frame.cpp).
    const char* known = std::getenv("BW_KNOWN_OPAQUE");
    D3D9TestSetKnownOpaqueTargets(!known || known[0] != '0');
    // Two frames first: anything made once (glyph vertices, gauge windows) is made then.
    b.Render();
    b.Render();
    const long before = g_BenchBlocks;
    int64_t frames = 0;
    for (auto _ : state) {
        b.Render();
        ++frames;
    }
    state.counters["blocks/frame"] =
        frames > 0 ? static_cast<double>(g_BenchBlocks - before) / static_cast<double>(frames) : 0.0;
    D3D9TestSetKnownOpaqueTargets(true);
}

}  // namespace

BENCHMARK(BM_HudRender)->Unit(benchmark::kMicrosecond);
