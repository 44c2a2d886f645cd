/*
 * Brings the engine, the manager's folders, the camera manager and the sound system up inside the
 * test process, then plays a game mode frame by frame on top of them. SetUp builds these layers
 * from the bottom and TearDown takes them down in reverse, with Start, Step and Stop running
 * between the two. The tests and the game share state through globals such as g_Manager,
 * g_GameMode and g_Profile, so these must be set before a level starts. Checks on the outcome read
 * the log by line index.
 */
#include "e2e/sample_game.h"

#include <filesystem>
#include <system_error>

#include "engine/core/rw_bmp.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/plugins/anim/rw_anim.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/matfx/rw_matfx.h"
#include "engine/plugins/morph/rw_dmorph.h"
#include "engine/plugins/morph/rw_morph.h"
#include "engine/plugins/particles/rw_particle_adv.h"
#include "engine/plugins/particles/rw_particles.h"
#include "engine/plugins/ptank/rw_ptank.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/d3d9/rw_d3d9_pipeline.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_geo_flags.h"
#include "engine/world/plugins/rw_lod.h"
#include "engine/world/plugins/rw_pvs.h"
#include "engine/world/plugins/rw_random.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_world.h"
#include "game/level/object.h"
#include "platform/d3d9/d3d9_testing.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
// The manager's resource arena.
constexpr RwUInt32 kArena = 8u << 20;
// A window handle for the sound library, which only keeps it.
const HWND kSoundWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5150));

// The first exclusive 32-bit mode of the opened engine at the game's size; -1 if none.
RwInt32 GameVideoMode() {
    for (RwInt32 i = 0; i < RwEngineGetNumVideoModes(); ++i) {
        RwVideoMode m;
        if (RwEngineGetVideoModeInfo(&m, i) && m.width == kWidth && m.height == kHeight && m.depth == 32 &&
            (m.flags & rwVIDEOMODEEXCLUSIVE))
            return i;
    }
    return -1;
}

}  // namespace

bool SampleGameAttachPlugins() {
    return RwWorldPluginAttach() && RwD3D9WorldAttach() && RwCollisionPluginAttach() && RwMatFXPluginAttach() &&
           RwSkinPluginAttach() && RwPVSPluginAttach() && RwMorphPluginAttach() && RwDMorphPluginAttach() &&
           RwHAnimPluginAttach() && RwSplinePluginAttach() && RwUserDataPluginAttach() && RwRandomPluginAttach() &&
           RwLODAtomicPluginAttach() && RwPTankPluginAttach() && RwParticlePluginAttach() &&
           RwParticleAdvPluginAttach() && RwpBodyPluginAttach() && RwpRagdollPluginAttach() &&
           RwGeoFlagsGeometryPluginAttach() && RwGeoFlagsSectorPluginAttach() && RwAnimPluginAttach();
}

// The order is fixed: the driver and the texture module go in before RwEngineInit, the plugins
// attach between init and open because they extend the engine's objects, and the video mode is
// chosen between open and start. The || chain stops at the first failure, so no later stage runs
// on a half-made engine.
bool SampleGameEngineStart() {
    D3D9TestSetThreadCount(1);
    D3D9TestSetConfig(D3D9TestDefaultConfig());
    static HWND none = nullptr;
    RwD3D9InstallDriver();
    if (!RwTextureModuleRegister() || !RwEngineInit(nullptr, 0, kArena) || !SampleGameAttachPlugins() ||
        !RwEngineOpen(&none))
        return false;
    const RwInt32 videoMode = GameVideoMode();
    if (videoMode < 0 || !RwEngineSetVideoMode(videoMode) || !RwEngineStart()) return false;
    if (!RwImageRegisterImageFormat("bmp", RwImageReadBMP, RwImageWriteBMP) ||
        !RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG))
        return false;
    return RwFileSystemManagerOpen(-1) && StartFileSystems();
}

void SampleGameEngineStop() {
    RwFileSystemManagerClose();
    // The status is read again after the close, so an engine that was opened falls through to the
    // term, while one that only got as far as init skips the close and is just terminated.
    if (RwEngineInstance != nullptr && RwEngineInstance->engineStatus >= rwENGINESTATUSOPENED) RwEngineClose();
    if (RwEngineInstance != nullptr && RwEngineInstance->engineStatus == rwENGINESTATUSINITED) RwEngineTerm();
    RwEngineUnregisterModule(rwID_TEXTUREMODULE);
    D3D9TestSetThreadCount(0);
    D3D9TestResetConfig();
}

void SampleGame::SetUp() {
    ProgramProcess::SetUp();
    // A fatal assertion in the base returns only from the base's own function, so it has to be
    // asked for here before the tree is used.
    if (HasFatalFailure()) return;
    // The game runs in the System folder, as the program does (the camera manager writes
    // Camera.ini there); the tree puts the current folder back at the end.
    std::error_code error;
    std::filesystem::current_path(tree_.Path("System"), error);
    ASSERT_FALSE(error) << "no System folder in the sample tree";
    // The log and the settings file are the System folder's, as in the program.
    std::snprintf(g_LogPath, sizeof(g_LogPath), "%s", tree_.Path("System/Brackwell.log").c_str());
    g_LoggingEnabled = 1;
    g_ErrorCount = 0;
    std::snprintf(g_IniPath, sizeof(g_IniPath), "%s", WindowsPath(tree_.Path("System/Brackwell.ini")).c_str());
    const std::string root = tree_.win();
    // Only the root keeps a trailing backslash. The other folders end without one, so whoever
    // appends a name supplies it, as the particles path below does.
    std::snprintf(manager_.rootFolder, sizeof(manager_.rootFolder), "%s\\", root.c_str());
    std::snprintf(manager_.systemFolder, sizeof(manager_.systemFolder), "%s\\System", root.c_str());
    std::snprintf(manager_.dataFolder, sizeof(manager_.dataFolder), "%s\\Data", root.c_str());
    std::snprintf(manager_.saveFolder, sizeof(manager_.saveFolder), "%s\\Save", root.c_str());
    // Inside the loop `folder` is a plain pointer whose sizeof would be that of a pointer, so the
    // bound is taken from the modelsFolder array. A smaller array among the six would break this.
    for (auto [sub, folder] : {std::pair{"Models", manager_.modelsFolder},
                               {"Textures", manager_.texturesFolder},
                               {"Levels", manager_.levelsFolder},
                               {"Sounds", manager_.soundsFolder},
                               {"Video", manager_.videoFolder},
                               {"Shaders", manager_.shadersFolder}})
        std::snprintf(folder, sizeof(manager_.modelsFolder), "%s\\Data\\%s", root.c_str(), sub);
    manager_.SetScreenSize(kWidth, kHeight);
    g_Manager = &manager_;
    engine_ = SampleGameEngineStart();
    ASSERT_TRUE(engine_) << "the engine did not start on the software device";
    ConnectGameLayers();
    char particles[300];
    std::snprintf(particles, sizeof(particles), "%s\\particles\\", manager_.texturesFolder);
    ASSERT_TRUE(g_GameLink.createCameraManager && g_GameLink.createCameraManager(particles)) << Errors();
    sound_ = new SoundSystem();
    // The global is set only when Create succeeds; sound_ owns the object either way, and TearDown
    // deletes it through that.
    if (sound_->Create(kSoundWindow)) g_SoundSystem = sound_;
    ResetProfile(&g_Profile);
    std::snprintf(g_Profile.name, sizeof(g_Profile.name), "%s", "tester");
}

// Runs even when SetUp failed part way, hence the checks. The game mode and the remaining objects
// go while the sound system, the cameras and the engine still exist, and the global sound pointer
// is cleared before its object is deleted.
void SampleGame::TearDown() {
    Stop();
    OBJECT::DestroyAll();
    g_SoundSystem = nullptr;
    delete sound_;
    sound_ = nullptr;
    if (g_GameLink.destroyCameraManager) g_GameLink.destroyCameraManager();
    if (engine_) SampleGameEngineStop();
    engine_ = false;
}

// Stops a running game first, so one test can start several levels in turn. The level, vehicle and
// save point are stored before OnActivate runs.
void SampleGame::Start(int32_t level, int32_t savePoint, int32_t startVehicle) {
    Stop();
    g_NextLevel = g_LevelIndex = level;
    g_StartVehicle = startVehicle;
    g_Profile.savePoint = savePoint;
    // The game mode is the global one, as the start menu makes it.
    g_GameMode = mode = new GAMEMODE(&manager_, 0, InteractionMode::FLAG_ACTIVE | InteractionMode::FLAG_READS_INPUT);
    if (!mode->OnActivate()) {
        // A refused start has torn itself down.
        delete mode;
        g_GameMode = mode = nullptr;
    }
}

void SampleGame::StartOrFail(int32_t level, int32_t savePoint, int32_t startVehicle) {
    Start(level, savePoint, startVehicle);
    ASSERT_NE(mode, nullptr) << "the level did not start\n" << Errors();
    ASSERT_NE(mode->player, nullptr) << Errors();
}

// A frame whose result is not 2 ends the loop undrawn and leaves `mode` in place for the caller to
// inspect or stop. After a start, Step(5) draws frames until the flush request clears and merely
// executes the rest.
bool SampleGame::Step(int frames, bool render) {
    for (int i = 0; i < frames && mode; ++i) {
        if (mode->Execute(kFrame) != 2) return false;
        // The drawn frame ends an input flush (a level start, a restart); until then every
        // step is a short one that puts the player back on his start, so such a frame is
        // drawn even where the test does not ask for it.
        if (render || mode->flushInputRequest) Render();
    }
    return mode != nullptr;
}

void SampleGame::Render() {
    if (!mode || !mode->scene) return;
    mode->PreRender(kFrame);
    if (mode->scene->camera && RwRasterPushContext(mode->scene->camera->frameBuffer)) {
        mode->Render(kFrame);
        RwRasterPopContext();
    }
    RwCameraShowRaster(mode->scene->camera, nullptr, 0);
}

// Does nothing without a game mode, so repeated calls are harmless; clearing both pointers is what
// makes that hold.
void SampleGame::Stop() {
    if (!mode) return;
    mode->Deactivate();
    delete mode;
    g_GameMode = mode = nullptr;
}

int SampleGame::FindLine(const std::string& text, int from) const {
    const std::vector<std::string> lines = Log();
    for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
}

std::string SampleGame::Errors() const {
    std::string out;
    for (const std::string& line : Log())
        if (line.find("ERROR") != std::string::npos) out += line + "\n";
    return out;
}
