/*
 * Brings up the engine, sound, input and the mode stack in Init, runs one frame of the top mode in
 * Execute, and takes everything down again in Kill. Steps that cannot be done without end Init
 * through Error, which logs and returns 0; missing sound merely switches the music off. During a
 * frame, input events go to the top mode, its Update result decides whether the stack changes, and
 * Render draws whatever mode is on top afterwards. Mode changes go through PushMode, SwitchMode,
 * PopMode and Collapse, which also work when no stack exists yet.
 */
#include "app/manager.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <new>

#include "app/game_link.h"
#include "app/input_script.h"
#include "app/input/input_event.h"
#include "app/input/input_manager.h"
#include "app/interaction_mode.h"
#include "app/interaction_mode_list.h"
#include "app/settings.h"
#include "app/sound/sound_system.h"
#include "app/win_main.h"
#include "engine/core/rw_bmp.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_palquant.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_resources.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_tex_dictionary.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_2d.h"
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
#include "engine/world/plugins/rw_ragdoll_def.h"
#include "engine/world/plugins/rw_random.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_world.h"

MANAGER* g_Manager = nullptr;
int g_ShaderSupport = 0;
int g_DetailLevel = 1;
InteractionMode* g_StartMenu = nullptr;
InteractionMode* g_TestMenu = nullptr;
InteractionMode* g_MissionMenu = nullptr;
InteractionMode* g_Splash = nullptr;

BW_DEFINE_TYPE(MANAGER, "MANAGER", nullptr, Type::StaticType());

namespace {

// The engine's resource arena: 8 MB.
constexpr RwUInt32 kResourceArenaSize = 0x800000;
// The settings file's video mode when it names none: the game's 800 x 600.
constexpr int kDefaultMode = 5;

// The display parameters of RwEngineOpen: the main window.
HWND g_openWindow = nullptr;

// The returned pointer no longer leads to a dictionary; it serves as the non-null result that lets
// the enumeration go on.
RwTexDictionary* DestroyTexDictionaryCB(RwTexDictionary* dict, void* /*data*/) {
    RwTexDictionaryDestroy(dict);
    return dict;
}

}  // namespace

// Sets neutral values without touching the engine or any device. With initStarted at 0, deleting a
// manager whose Init was never called skips Kill.
MANAGER::MANAGER()
    : active2d(0),
      driverList(nullptr),
      musicOn(1),
      songs{},
      songCount(0),
      currentSong(0),
      window(nullptr),
      instance(nullptr),
      modeStack(nullptr),
      inputManager(nullptr),
      clickOnSound(nullptr),
      clickOffSound(nullptr),
      overSound(nullptr),
      cursor(nullptr),
      currentCursor(nullptr),
      cursorFlags(0),
      resultCallback(nullptr),
      initStarted(0),
      screenWidth(800),
      screenHeight(600),
      screenScaleX(1.0f),
      screenScaleY(1.0f),
      textManager(nullptr),
      brushes() {
    for (char* folder : {systemFolder, modelsFolder, texturesFolder, levelsFolder, soundsFolder, dataFolder,
                         videoFolder, saveFolder, shadersFolder, rootFolder})
        folder[0] = '\0';
}

// The factors are 1/800 and 1/600, so layouts made for 800 x 600 can be scaled to the real mode:
// 1024 x 768 gives 1.28 both ways, 1280 x 720 gives 1.6 and 1.2.
void MANAGER::SetScreenSize(int width, int height) {
    screenWidth = width;
    screenHeight = height;
    screenScaleX = static_cast<float>(width) * 0.00125f;
    screenScaleY = static_cast<float>(height) * 0.0016666667f;
}

namespace {

// Row i colours brush i, so the order must follow the brush numbers. A row left out at the end
// would be filled with zeros, a fully transparent brush. The USER_BRUSH row is a starting colour
// that SetUserBrush replaces.
constexpr RwRGBA kBrushColours[MANAGER::BRUSH_COUNT] = {
    {255, 255, 255, 255}, {0, 0, 0, 255},       {255, 0, 0, 255},     {0, 255, 0, 255},     {0, 0, 255, 255},
    {255, 255, 0, 255},   {200, 200, 0, 255},   {128, 128, 128, 255}, {64, 64, 64, 255},    {255, 255, 255, 200},
    {0, 0, 0, 128},       {128, 128, 128, 128}, {140, 98, 67, 255},   {128, 128, 128, 128},
};

}  // namespace

// A brush that cannot be created stays null and the loop carries on, so code that draws with a
// brush has to allow for null, as SetUserBrush does.
void MANAGER::CreateBrushes() {
    for (int i = 0; i < BRUSH_COUNT; ++i) {
        brushes[i] = Rw2dBrushCreate();
        if (brushes[i]) {
            const RwRGBA* c = &kBrushColours[i];
            Rw2dBrushSetRGBA(brushes[i], c, c, c, c);
        }
    }
    SetUserBrush(&kBrushColours[USER_BRUSH]);
}

void MANAGER::DestroyBrushes() {
    // The loop variable is a reference, so the null is stored in the array itself and a second
    // call finds nothing to destroy.
    for (Rw2dBrush*& brush : brushes) {
        if (brush) Rw2dBrushDestroy(brush);
        brush = nullptr;
    }
}

void MANAGER::SetUserBrush(const RwRGBA* colour) {
    if (brushes[USER_BRUSH] && colour) Rw2dBrushSetRGBA(brushes[USER_BRUSH], colour, colour, colour, colour);
}

// Keeps the low eight bits of each component, which wraps instead of clamping: 256 becomes 0 and
// -1 becomes 255.
void MANAGER::SetUserBrushColour(int r, int g, int b, int a) {
    const RwRGBA colour = {static_cast<RwUInt8>(r & 0xFF), static_cast<RwUInt8>(g & 0xFF),
                           static_cast<RwUInt8>(b & 0xFF), static_cast<RwUInt8>(a & 0xFF)};
    SetUserBrush(&colour);
}

MANAGER::~MANAGER() {
    // A manager that never started up owns no engine, sound system or devices to shut down.
    if (initStarted) Kill();
    window = nullptr;
    screenWidth = 0;
    screenHeight = 0;
    driverList = nullptr;
    // The global is cleared when it points to this manager; another manager registered there stays
    // in place.
    if (g_Manager == this) g_Manager = nullptr;
}

void MANAGER::SetResultCallback(ManagerResultCallback callback) { resultCallback = callback; }

// Returns 0 so that a failing step can log and fail in one statement, as in "return Error(...)".
// LogError formats into a 2048-byte line as well, so after the 15-character prefix at most 2032
// characters of the message reach the log.
int MANAGER::Error(const char* format, ...) {
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    LogError("ERROR::MANAGER:%s", message);
    return 0;
}

void MANAGER::GetScreenSize(int* width, int* height) {
    if (width) *width = screenWidth;
    if (height) *height = screenHeight;
}

// Changes the running value alone; the settings file gets it from SaveDetail, which Kill calls.
void MANAGER::SetDetail(int level) { g_DetailLevel = level; }

void MANAGER::SaveDetail() {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", g_DetailLevel);
    WritePrivateProfileStringA("Display", "Detail", text, g_IniPath);
}

// The driver is chosen before the mode because mode indices belong to the current driver. The
// screen size and scale are updated once both calls have succeeded, so a failure leaves the old
// values. Init calls this after opening the engine and before starting it.
int MANAGER::SetGameVMode() {
    if (!RwEngineSetSubSystem(selectedDriver.subSystemIndex)) return Error("SetGameVMode: Could not set Render Type");
    if (!RwEngineSetVideoMode(selectedMode.engineIndex)) return Error("SetGameVMode: Could not set Video Mode");
    SetScreenSize(selectedMode.width, selectedMode.height);
    Log("Set Display Mode #%i %s %ix%i", selectedDriver.number, selectedDriver.name, screenWidth, screenHeight);
    return 1;
}

// Returns 1 when the manager is ready and 0 at the first step that fails. Nothing is undone on the
// way out; what was already built stays until Kill.
int MANAGER::Init(HWND appWindow, HINSTANCE appInstance) {
    Log("****MANAGER Starting Init****");
    // Set before anything can fail, so that the destructor also runs Kill after a start that
    // stopped halfway.
    initStarted = 1;
    if (!appWindow) return Error("Init: Invalid Window Handle");
    window = appWindow;
    instance = appInstance;
    if (!SetPaths()) return Error("Init: Could not set game paths");

    // The engine runs on the Direct3D 9 driver with the texture module.
    RwD3D9InstallDriver();
    RwTextureModuleRegister();
    if (!RwEngineInit(nullptr, 0, kResourceArenaSize)) return Error("Init: Could not initialize RW Engine");
    // The plugins extend the engine's own object types, so they must all be attached between
    // RwEngineInit and RwEngineOpen, before any such object exists. The world plugin comes first
    // because later ones build on its types.
    if (!RwWorldPluginAttach() || !RwD3D9WorldAttach()) return Error("Init: Could not attach World Plugin");
    if (!RwCollisionPluginAttach()) return Error("Init: Could not attach Collision Plugin");
    if (!RwMatFXPluginAttach()) return Error("Init: Could not attach Material FX Plugin");
    if (!RwSkinPluginAttach()) return Error("Init: Could not attach Skin Plugin");
    if (!RwPVSPluginAttach()) return Error("Init: Could not attach PVS Plugin");
    if (!RwMorphPluginAttach()) return Error("Init: Could not attach Morph Plugin");
    if (!RwDMorphPluginAttach()) return Error("Init: Could not attach DMorph Plugin");
    if (!RwHAnimPluginAttach()) return Error("Init: Could not attach HAnim Plugin");
    if (!RwSplinePluginAttach()) return Error("Init: Could not attach Spline Plugin");
    if (!RwUserDataPluginAttach()) return Error("Init: Could not attach User Data Plugin");
    if (!RwRandomPluginAttach()) return Error("Init: Could not attach Random Plugin");
    if (!RwLODAtomicPluginAttach()) return Error("Init: Could not attach LOD Plugin");
    if (!RwPTankPluginAttach() || !RwParticlePluginAttach() || !RwParticleAdvPluginAttach())
        return Error("Init: Could not attach Particle Plugin");
    if (!RwpBodyPluginAttach()) return Error("Init: Could not attach body Plugin");
    if (!RwpRagdollPluginAttach()) return Error("Init: Could not attach ragdoll Plugin");
    if (!RwGeoFlagsGeometryPluginAttach() || !RwGeoFlagsSectorPluginAttach())
        return Error("Init: Could not attach geo flags Plugin");
    RwAnimPluginAttach();

    // The engine receives the address of this variable, not the handle itself; a file-level
    // variable keeps that address valid after Init returns.
    g_openWindow = window;
    if (!RwEngineOpen(&g_openWindow)) return Error("Init: Could not open RW Engine");
    driverList = DriverList::Build();
    if (!driverList) return Error("Init: Could not create DriverList");
    selectedDriver.number = static_cast<int>(GetPrivateProfileIntA("Display", "Driver", 0, g_IniPath));
    selectedMode.number = static_cast<int>(GetPrivateProfileIntA("Display", "Mode", kDefaultMode, g_IniPath));
    g_Windowed = 0;
    // Settings from a machine with another driver or mode list fall back to this one's
    // (logged); only an empty list ends the start.
    if (!DriverList::SelectOrFallBack(window, driverList, &selectedDriver, &selectedMode, kDefaultMode))
        return Error("Init: Could not select Menu Driver");
    Log("MANAGER::Init:Driver System Initialized");
    if (!SetGameVMode()) return Error("Init: Could not set Menu Mode");
    if (!RwEngineStart()) return Error("Init: Could not Start RW Engine");

    // Shader support: vertex and pixel shaders of version 1.1 or later.
    g_ShaderSupport = 1;
    const D3DCAPS9* caps = RwD3D9GetCaps();
    // The low word holds the version as major and minor bytes, and the high word marks vertex or
    // pixel shaders. A vertex version of 2.0 reads 0xFFFE0200 and passes; 1.0 reads 0xFFFE0100 and
    // fails. Without caps, support counts as absent.
    if (!caps || caps->VertexShaderVersion < 0xFFFE0101u) g_ShaderSupport = 0;
    if (!caps || caps->PixelShaderVersion < 0xFFFF0101u) g_ShaderSupport = 0;
    Log(g_ShaderSupport ? "DEVICE HAS SHADER SUPPORT" : "DEVICE DOES NOT HAVE SHADER SUPPORT");
    Log("ARENA %i", static_cast<int>(RwResourcesGetArenaSize()));
    Log("Supports DXT %i", RwD3D9SupportsDXT() ? 1 : 0);
    Log("Max Texture Memory %i", static_cast<int>(RwEngineGetTextureMemorySize()));
    Log("Max Texture Size %i", static_cast<int>(RwEngineGetMaxTextureSize()));
    Log("MANAGER:Init: Created Engine");

    if (!RwImageRegisterImageFormat("bmp", RwImageReadBMP, RwImageWriteBMP))
        return Error("Init: Could not register BMP format");
    if (!RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG))
        return Error("Init: Could not register PNG format");
    RwPalQuantSetMaxDepth(7);
    if (!RwFileSystemManagerOpen(-1)) return Error("Init: Could not Start RW File System");
    if (!StartFileSystems()) return Error("Init: Could not Start Win File System");
    RwTextureSetAutoMipmapping(TRUE);
    // The current reader must be saved before it is replaced; in the other order the fallback
    // would be TextureReadCB itself.
    g_FallbackTextureReader = RwTextureGetReadCallBack();
    RwTextureSetReadCallBack(MANAGER::TextureReadCB);
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    if (g_GameLink.createCameraManager) {
        char particles[300];
        std::snprintf(particles, sizeof(particles), "%s\\particles\\", texturesFolder);
        if (!g_GameLink.createCameraManager(particles)) return Error("Init: Could not create the camera manager");
    } else {
        Log("Init: the camera manager is not part of this build yet");
    }

    musicOn = static_cast<int>(GetPrivateProfileIntA("Options", "MusicOn", 1, g_IniPath));
    g_SoundSystem = new (std::nothrow) SoundSystem();
    // A failed Create is not fatal and leaves the object allocated, which is why the code below
    // tests the pointer again and may still set the mute state.
    if (!g_SoundSystem || !g_SoundSystem->Create(window)) {
        Log("**Sounds disabled-No Sound Card detected**");
        musicOn = 0;
    }
    // The setting says "on" while the call wants "muted", hence the inversion: SoundOn 0 gives 1,
    // and any other value gives 0.
    if (g_SoundSystem) g_SoundSystem->SetMuted(GetPrivateProfileIntA("Options", "SoundOn", 1, g_IniPath) == 0 ? 1 : 0);
    songCount = 0;
    // LoadSongs decides the final value, so music that was asked for can still end up off.
    if (musicOn) musicOn = LoadSongs();
    SetDetail(static_cast<int>(GetPrivateProfileIntA("Display", "Detail", 1, g_IniPath)));

    inputManager = new (std::nothrow) InputManager();
    if (!inputManager) return Error("Activate: Could not allocate memory for Input Manager");
    // Connect and CreateDevices report success as 0, the opposite of the manager's own methods.
    if (inputManager->Connect(window) != 0) return Error("Activate: Could not connect to DInput");
    if (inputManager->CreateDevices() != 0) return Error("Activate: Could not connect devices to DInput");
    inputManager->SetMousePosition(screenWidth / 2, screenHeight / 2);
    // A stored speed below 5 would leave the pointer (nearly) frozen at every start, with no
    // way to reach the slider that sets it.
    constexpr int kMinStoredMouse = 5;
    int storedMouse = static_cast<int>(GetPrivateProfileIntA("Options", "Mouse", 50, g_IniPath));
    if (storedMouse < kMinStoredMouse) storedMouse = kMinStoredMouse;
    // Maps the stored setting to a factor: 50 gives 1.0 and the minimum of 5 gives 0.1. Kill
    // multiplies by 50 to store it again, so the two constants must stay reciprocal.
    inputManager->SetMouseSpeed(static_cast<float>(storedMouse) * 0.02f);
    inputManager->SetMouseBounds(screenWidth, screenHeight);
    cursorFlags = 0;
    // The stack has to exist before the first PushMode, which returns 0 without one.
    modeStack = new (std::nothrow) InteractionModeList(this);
    if (!modeStack) return Error("Activate: Could not allocate memory for Menu Stack");
    LoadMenuSounds();
    Log("MANAGER::Init: Menu Manager Activated");
    active2d = 0;

    if (!g_GameLink.createSplash) {
        // Without the front end there is no first mode: the loop ends at its first frame.
        Log("Init: the front end is not part of this build yet: no first mode to run");
        Log("****MANAGER Init Finished****");
        return 1;
    }
    g_Splash = g_GameLink.createSplash(this);
    if (!g_Splash) return Error("Init: Interaction mode create failed; out of memory.");
    // Activating the first mode comes last because its OnActivate may already use the sound, input
    // and screen set up above.
    if (!PushMode(g_Splash)) return Error("Init: Interaction mode Activate failed");
    Log("MANAGER::Init: Menu Created");
    Log("****MANAGER Init Finished****");
    return 1;
}

// Runs one frame and returns 1 to go on or 0 when there is no mode left to run. An update that
// pops or collapses the stack ends the frame without drawing; the new top is first updated and
// drawn in the next call.
int MANAGER::Execute(float dt) {
    g_FrameDelta = dt;
    InteractionMode* top = TopMode();
    if (!top) return 0;
    // A mode with flag bit 8 set gets no events from here, and the devices are not polled for it.
    if (!(top->flags & 8) && inputManager) {
        inputManager->Poll(dt);
        InputEvent event;
        // GetEvent returns 0 for as long as it delivers an event, so this loop empties the queue
        // within the frame.
        while (inputManager->GetEvent(&event) == 0)
            top->HandleEvent(event.deviceType, event.code, event.state, event.value1, event.value2);
    }
    // Handling an event can change the stack; if it is now empty, there is nothing to update.
    if (!TopMode()) return 0;
    const int result = top->Update(dt);
    switch (result) {
    case 0:
        // Result 0 closes the top mode and activates the one below. The flush afterwards keeps
        // input meant for the closed mode from reaching its successor.
        PopMode(1);
        if (inputManager) inputManager->Flush();
        return TopMode() ? 1 : 0;
    case 1:
        // Result 1 closes everything down to the bottom mode in one go, without activating the
        // modes in between.
        Collapse();
        if (inputManager) inputManager->Flush();
        return TopMode() ? 1 : 0;
    case 2: break;
    default:
        // Results other than 0, 1 and 2 belong to the callback, whose return value becomes the
        // frame's and replaces the drawing. Without a callback the frame is drawn as for 2.
        if (resultCallback) return resultCallback(result, dt);
        break;
    }
    // The top is fetched again because Update may itself have pushed or switched a mode.
    if (!Render(TopMode(), dt)) {
        Error("Execute: Could not Render");
        return 0;
    }
    return 1;
}

// Returns 1 on every path, including when there is no mode, no camera or a failed show.
// PreRenderAll runs even without a camera, whereas RenderAll needs the camera's frame buffer as
// the current raster.
int MANAGER::Render(InteractionMode* top, float dt) {
    if (!top) return 1;
    top->PreRenderAll(dt);
    SceneLink* scene = GameLinkScene(top->scene);
    RwCamera* camera = scene ? scene->camera : nullptr;
    // The pop belongs to a successful push, so both stay inside this branch; popping after a
    // failed push would unbalance the raster stack.
    if (camera && RwRasterPushContext(camera->frameBuffer)) {
        top->RenderAll(dt);
        RwRasterPopContext();
    }
    // The frame is drawn: a scripted run may dump it.
    ScriptedRunAfterRender(top);
    // While either skip field is set, the frame has been drawn into the buffer but is not shown,
    // so the window keeps its previous picture.
    if (GameModeLink* game = GameLinkGameModeFields(); game && (game->skipRenderFrames || game->skipRenderSecond))
        return 1;
    if (camera && !RwCameraShowRaster(camera, window, 0)) Error("Could not show raster");
    return 1;
}

// Shuts down in an order that keeps each user ahead of what it uses: songs before the sound
// system, modes before the cameras and input, dictionaries before the engine closes. Pointers are
// tested first because Init may have stopped before they were set.
int MANAGER::Kill() {
    Log("*******************************   manager kill");
    FreeMenuSounds();
    SaveDetail();
    for (SoundRecord*& song : songs) {
        if (song && g_SoundSystem) g_SoundSystem->DestroySound(song);
        song = nullptr;
    }
    Log("Destroy Game Objects");
    DeleteGlobalModes();
    Log("Clear Stack");
    if (modeStack) {
        // The global modes have already been deleted, but these nodes do not own them, so clearing
        // frees the nodes without following the old pointers.
        modeStack->Clear();
        delete modeStack;
        modeStack = nullptr;
    }
    Log("Destroy Cameras");
    if (g_GameLink.destroyCameraManager) g_GameLink.destroyCameraManager();
    Log("Destroy Input");
    if (inputManager) {
        char text[16];
        // Rounded, not truncated: 40 x 0.02 x 50 comes back as 39.99..., and truncating
        // would lower the player's setting by one at every run.
        std::snprintf(text, sizeof(text), "%d", static_cast<int>(std::lround(inputManager->GetMouseSpeed() * 50.0f)));
        WritePrivateProfileStringA("Options", "Mouse", text, g_IniPath);
        inputManager->Disconnect();
        delete inputManager;
        inputManager = nullptr;
    }
    Log("Destroy Sound System");
    delete g_SoundSystem;
    g_SoundSystem = nullptr;
    // Only a started engine holds dictionaries (a start-up that failed earlier has none).
    if (RwEngineInstance->engineStatus == rwENGINESTATUSSTARTED)
        RwTexDictionaryForAllDictionaries(DestroyTexDictionaryCB, nullptr);
    if (driverList) {
        DriverList::Destroy(driverList);
        driverList = nullptr;
        Log("Destroyed Driver List");
    }
    RwFileSystemManagerClose();
    Log("Engine Stopped");
    // Close and Term undo Open and Init in reverse order, after everything that holds engine
    // objects has gone.
    RwEngineClose();
    Log("Engine Closed");
    RwEngineTerm();
    Log("Engine Term");
    Log("Killed All file systems");
    // Log returns 0, so Kill does too; the value does not tell a good shutdown from a bad one.
    return Log("Manager Destroyed");
}

int MANAGER::PushMode(InteractionMode* mode) {
    // The joystick repeat setting belongs to the mode that was on top, so every push, switch and
    // pop resets it before the next mode is activated, which can then choose its own.
    if (inputManager) inputManager->SetJoystickRepeat(0);
    return modeStack ? modeStack->Push(mode) : 0;
}

int MANAGER::SwitchMode(InteractionMode* mode) {
    if (inputManager) inputManager->SetJoystickRepeat(0);
    return modeStack ? modeStack->Switch(mode) : 0;
}

int MANAGER::PopMode(int activateBelow) {
    if (inputManager) inputManager->SetJoystickRepeat(0);
    Log("Poping");
    return modeStack ? modeStack->Pop(activateBelow) : 0;
}

// Pops down to the bottom mode and returns the result of that mode's own Collapse, or 0 without a
// stack or mode. With four modes it pops three, passing 0 so that none of the uncovered modes is
// activated. If one refuses, the Collapse call goes to that mode, since it is still on top.
int MANAGER::Collapse() {
    Log("Collapsing");
    if (!modeStack) return 0;
    while (modeStack->count > 1) {
        // A mode that refuses to be deactivated stops the collapse where it is.
        if (!PopMode(0)) break;
    }
    Log("Collapsing Count%i", modeStack->count);
    InteractionMode* top = modeStack->Top();
    return top ? top->Collapse() : 0;
}

// Null before Init has made the stack and after Kill has deleted it, which makes Execute return 0
// at once.
InteractionMode* MANAGER::TopMode() { return modeStack ? modeStack->Top() : nullptr; }

// Deletes the modes without deactivating them, the game mode first. Stack nodes may still point at
// them afterwards, so Top must not be used until the stack has been cleared, as Kill does next.
int DeleteGlobalModes() {
    if (GameLinkGameMode() && g_GameLink.deleteGameMode) {
        Log("Delete Gamemode");
        g_GameLink.deleteGameMode();
    }
    struct Held {
        InteractionMode** mode;
        const char* line;
    };
    // Each entry holds the address of the global, not its value, so the loop can null the variable
    // after the delete and a repeated call skips it.
    for (const Held& held : {Held{&g_TestMenu, "Delete TestMenu"}, Held{&g_MissionMenu, "Delete MissionMenu"},
                             Held{&g_StartMenu, "Delete StartMenu"}, Held{&g_Splash, "Delete Splash"}}) {
        if (*held.mode) {
            Log("%s", held.line);
            delete *held.mode;
            *held.mode = nullptr;
        }
    }
    return 1;
}
