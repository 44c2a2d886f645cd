// The front end on the software device for the benchmarks: an engine full-screen at
// 800 x 600 with the texture module, a temporary data tree with the menus' pictures, font
// and background video, the MANAGER and an active start menu over the menu scene.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/game_link.h"
#include "app/manager.h"
#include "app/win_main.h"
#include "bench/bench_screen.h"
#include "bench/menu_bench.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_raster.h"
#include "game/level/scene.h"
#include "game/menus/menu_scene.h"
#include "game/menus/start_menu.h"
#include "support/temp_tree.h"
#include "support/video_writer.h"

// Declared here: the texture header and the render-state header name the same constants.
RwBool RwTextureModuleRegister(void);

namespace {

constexpr int kWidth = 800, kHeight = 600;
// Frame steps the menu by this fixed time however long the frame really took, so a run's animation
// does not depend on the machine's speed.
constexpr float kDt = 1.0f / 60.0f;

// The constructor brings everything up in order and sets ok only at its very end. Check ok before
// calling Frame: after an early return menu can still be null, and Frame uses it unchecked.
struct FrontEnd {
    TempTree tree;
    MANAGER manager;
    // Copied before the constructor body runs, so it holds the link as it was before sceneFields
    // is replaced, and the destructor can restore it after an early return too.
    GameLink savedLink = g_GameLink;
    STARTMENU* menu = nullptr;
    bool files = false, ok = false;

    FrontEnd(bool video) {
        if (!tree.ok() || !RwTextureModuleRegister()) return;
        // The chain stops at the first failure, so the files are written only with the screen and
        // the file systems up.
        if (!BenchFullScreenStart(0, kWidth, kHeight, 0x10000) || !BenchFileSystemsOpen(&files) || !WriteFiles())
            return;

        manager.SetScreenSize(kWidth, kHeight);
        std::snprintf(manager.texturesFolder, sizeof(manager.texturesFolder), "%s", Win("Data/Textures").c_str());
        std::snprintf(manager.videoFolder, sizeof(manager.videoFolder), "%s", Win("Data/Video").c_str());
        std::snprintf(manager.saveFolder, sizeof(manager.saveFolder), "%s", Win("Save").c_str());
        g_Manager = &manager;
        g_GameLink.sceneFields = [](SCENE* scene) -> SceneLink* { return scene; };
        g_Windowed = 0;
        g_DetailLevel = video ? 2 : 0;
        menu = new STARTMENU(&manager, 0, InteractionMode::FLAG_ACTIVE);
        if (!menu->OnActivate()) return;
        // With video the menu must also have its loopVideo, otherwise ok stays false; without
        // video, activation alone is enough.
        ok = !video || menu->loopVideo;
    }
    // Also runs after an early return in the constructor, hence the checks on menu and files. The
    // menu goes first, then the 2D layer and the file systems, and the engine they were set up on
    // stops last.
    ~FrontEnd() {
        if (menu) menu->Release();
        delete menu;
        manager.Term2D();
        if (files) RwFileSystemManagerClose();
        BenchEngineStop(nullptr);
        g_GameLink = savedLink;
        g_Manager = nullptr;
    }

    std::string Win(const std::string& name) const { return WindowsPath(tree.Path(name)); }

    bool WriteFiles() {
        for (const char* folder : {"Data/Textures/Cursors", "Data/Textures/Menu/Load", "Data/Textures/Menu/Start",
                                   "Data/Textures/Menu/Pause", "Data/Textures/Menu/Options", "Data/Textures/Fonts",
                                   "Data/Video", "Save", "System"})
            tree.MakeDir(folder);
        bool good = BenchWritePicture(Win("Data/Textures/Cursors/cursor0.png"), 16, 16, {255, 255, 255, 255}) &&
                    BenchWritePicture(Win("Data/Textures/Menu/Load/Load.png"), 256, 256, {30, 30, 30, 255}) &&
                    BenchWritePicture(Win("Data/Textures/Menu/Frame.png"), 128, 128, {90, 60, 30, 160}) &&
                    BenchWritePicture(Win("Data/Video/Back.png"), 1024, 1024, {0, 0, 0, 255}) &&
                    BenchWritePicture(Win("Data/Textures/Menu/Pause/Rule.png"), 216, 8, {200, 200, 200, 255}) &&
                    BenchWritePicture(Win("Data/Textures/Menu/Pause/Bar.png"), 8, 16, {250, 200, 40, 255});
        // Three names by two states make six pictures, such as Load/Up-Off.png and
        // Options/Select-On.png.
        for (const char* name : {"Load/Up", "Load/Down", "Options/Select"})
            for (const char* state : {"-Off.png", "-On.png"})
                good = good && BenchWritePicture(Win(std::string("Data/Textures/Menu/") + name + state), 64, 16,
                                                 {120, 70, 20, 255});
        for (const char* item : {"New", "Load", "Options", "Credits", "Exit"}) {
            good = good &&
                   BenchWritePicture(Win(std::string("Data/Textures/Menu/Start/") + item + "-Off.png"), 256, 64,
                                     {120, 70, 20, 255}) &&
                   BenchWritePicture(Win(std::string("Data/Textures/Menu/Start/") + item + "-On.png"), 256, 64,
                                     {250, 200, 40, 255});
        }
        good = good &&
               BenchWriteAsciiFont(tree, Win("Data/Textures/Fonts/font.png"), "Data/Textures/Fonts/font.met", "font");
        std::string list;
        // Ten sections, Font0 to Font9, all name the same font file, so one written font serves
        // every entry.
        for (int i = 0; i < 10; ++i)
            list += "[Font" + std::to_string(i) + "]\nFile=font\nSpace=0.05\n";
        tree.WriteFile("Data/Fonts.ini", list);
        // The multiplier runs from 1 to 15, so frame 0 is 0x101010, frame 14 is 0xF0F0F0 and frame
        // 15 starts again at 0x101010. A multiplier of 16 would carry out of each colour byte.
        good = good && WriteTestVideo(
                           tree.Path("Data/Video/Loop.bik"), 320, 240, 30, 30,
                           [](int f) { return 0x101010u * static_cast<uint32_t>(f % 15 + 1); }, false);
        // The text manager finds the font list from the System folder.
        return good && chdir(tree.Path("System").c_str()) == 0;
    }

    void Frame() {
        menu->Update(kDt);
        SceneLink* scene = GameLinkScene(menu->scene);
        // Without a scene or camera the frame ends after the update, with nothing drawn or
        // presented.
        if (!scene || !scene->camera) return;
        menu->PreRenderAll(kDt);
        // The pop belongs to a successful push only, which keeps the context stack balanced; the
        // present below runs either way.
        if (RwRasterPushContext(scene->camera->frameBuffer)) {
            menu->RenderAll(kDt);
            RwRasterPopContext();
        }
        RwCameraShowRaster(scene->camera, nullptr, 0);
    }
};

}  // namespace
